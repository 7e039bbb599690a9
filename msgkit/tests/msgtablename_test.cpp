/*
 * Checks that a language code is matched against the known ones before it becomes part of a
 * message table file name, with enu as the fallback for the rest.
 */
#include "msgkit/msgtablename.h"

#include <gtest/gtest.h>

TEST(MsgTableName, OnlyKnownLanguageCodesReachTheFileName) {
  struct Row {
    const char* in;
    const char* code;
    const char* file;
  } rows[] = {{"fra", "fra", "tablefra.msg"},   {"FRA", "fra", "tablefra.msg"},
              {"deu", "deu", "tabledeu.msg"},   {"esp", "esp", "tableesp.msg"},
              {"Ita", "ita", "tableita.msg"},   {"enu", "enu", "tableenu.msg"},
              {"", "enu", "tableenu.msg"},      {"nld", "enu", "tableenu.msg"},
              {"../../etc/x", "enu", "tableenu.msg"}, {"fra ", "enu", "tableenu.msg"}};
  // Matching ignores case but takes the whole text: "FRA" gives fra, while "fra " with its
  // trailing blank falls back to enu.
  for (const Row& row : rows) {
    EXPECT_EQ(KnownLanguageCode(row.in), row.code) << row.in;
    EXPECT_EQ(MsgTableFileName(row.in), row.file) << row.in;
  }
}
