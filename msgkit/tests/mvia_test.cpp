// Mail-system codes as texts and back, with and without a [Via] section.
#include "msgkit/mvia.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/testsupport.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// One digit is padded to two and 100 keeps its three. Zero and negative codes give an empty text,
// and so does 65535, which is -1 cut to 16 bits.
TEST(ViaToStr, CodeAsTwoDigitNumber) {
  struct {
    int code;
    const char* text;
  } cases[] = {{1, "01"}, {7, "07"}, {23, "23"}, {27, "27"}, {100, "100"},
               {0, ""},   {-1, ""}, {-27, ""}, {65535, "65535"}};
  for (const auto& c : cases) EXPECT_EQ(ViaToStr(c.code), c.text) << c.code;
}

// Leading blanks are skipped and reading stops at the first non-digit, so "12abc" gives 12. Zero,
// a negative number, no digits and a number too large for an int all end as -1.
TEST(StrToVia, NumberAboveZeroElseMinusOne) {
  struct {
    const char* text;
    int code;
  } cases[] = {{"7", 7},   {"27", 27},  {"01", 1},   {" 5", 5},   {"12abc", 12},
               {"0", -1},  {"-3", -1},  {"abc", -1}, {"", -1},    {"99999999999", -1}};
  for (const auto& c : cases) EXPECT_EQ(StrToVia(std::string(c.text)), c.code) << c.text;
}

class ViaNames : public ::testing::Test {
 protected:
  // The counter gives each call its own file name, so a test can hold several ini files at once
  // and compare them.
  std::string Ini(const std::string& contents) {
    const std::string path = dir_.file("Driver" + std::to_string(++count_) + ".ini");
    WriteFile(path, contents);
    return path;
  }
  TempDir dir_;
  int count_ = 0;
};

// A missing file must act like a file without the section. Codes 14, 15 and 23 are known but have
// no built-in name, so they come out as numbers; 7 becomes "unk" here, not "07" as without an ini
// path.
TEST_F(ViaNames, BuiltInNamesWhenTheSectionIsMissing) {
  const std::string ini = Ini("[General]\r\nDebug=0\r\n");
  struct {
    int code;
    const char* name;
  } cases[] = {{1, "ccm"},  {2, "msm"},  {3, "not"},  {4, "grw"},  {5, "mhs"},
               {10, "ex"},  {27, "smtp"}, {14, "14"}, {15, "15"},  {23, "23"},
               {7, "unk"},  {0, "unk"},  {-1, "unk"}, {99, "unk"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ViaToStr(c.code, ini), c.name) << c.code;
    EXPECT_EQ(ViaToStr(c.code, dir_.file("missing.ini")), c.name) << c.code;
  }
}

TEST_F(ViaNames, SectionRenamesOrSwitchesNamesOff) {
  // The lower-case header shows that the section name ignores case. Codes 27 and 7 have no line
  // here and keep their built-in results.
  const std::string renamed = Ini("[via]\r\n01=lotus\r\n02=\r\n23=fax\r\nlotus=1\r\nfax=23\r\n");
  EXPECT_EQ(ViaToStr(1, renamed), "lotus");
  EXPECT_EQ(ViaToStr(2, renamed), "");  // present but empty stays empty
  EXPECT_EQ(ViaToStr(23, renamed), "fax");
  EXPECT_EQ(ViaToStr(27, renamed), "smtp");
  EXPECT_EQ(ViaToStr(7, renamed), "unk");

  // Format=0 outranks the 01=lotus line and brings back the plain number form, where -1 is empty
  // and not "unk". An empty ini path does the same.
  const std::string off = Ini("[Via]\r\nFormat=0\r\n01=lotus\r\n");
  EXPECT_EQ(ViaToStr(1, off), "01");
  EXPECT_EQ(ViaToStr(-1, off), "");
  EXPECT_EQ(ViaToStr(1, ""), "01");
}

TEST_F(ViaNames, StrToViaReadsNamesAndNumbers) {
  const std::string plain = Ini("[General]\r\n");
  // Reading uses the name=code lines, a separate set from the code=name lines used for writing. A
  // line such as bad=0 gives -1, since a code must be above zero.
  const std::string renamed = Ini("[Via]\r\nlotus=1\r\nfax=23\r\nbad=0\r\n");
  const std::string off = Ini("[Via]\r\nFormat=0\r\nlotus=1\r\n");
  struct {
    const char* name;
    const std::string* ini;
    int code;
  } cases[] = {
      {"SMTP", &plain, 27}, {"ccm", &plain, 1},   {"Msm", &plain, 2},    {"not", &plain, 3},
      {"grw", &plain, 4},   {"mhs", &plain, 5},   {"ex", &plain, 10},    {"unk", &plain, -1},
      {"lotus", &plain, -1}, {"", &plain, -1},    {"7", &plain, 7},      {"0", &plain, -1},
      {"lotus", &renamed, 1}, {"FAX", &renamed, 23}, {"bad", &renamed, -1},
      {"smtp", &renamed, 27}, {"smtp", &off, -1}, {"lotus", &off, -1},  {"27", &off, 27},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToVia(c.name, *c.ini), c.code) << c.name;
  // An empty path still reads built-in names, although writing with an empty path gives numbers.
  EXPECT_EQ(StrToVia("smtp", ""), 27);
}

// A renamed code needs both lines to survive the round trip: 1 is written as "lotus" through
// 01=lotus and read back through lotus=1. Code 7 could not pass, as "unk" reads as -1.
TEST_F(ViaNames, EveryCodeWrittenReadsBack) {
  const std::string plain = Ini("[General]\r\n");
  const std::string renamed = Ini("[Via]\r\n01=lotus\r\nlotus=1\r\n23=fax\r\nfax=23\r\n");
  for (const std::string* ini : {&plain, &renamed})
    for (int code : {1, 2, 3, 4, 5, 10, 14, 15, 23, 27})
      EXPECT_EQ(StrToVia(ViaToStr(code, *ini), *ini), code) << code;
}

}  // namespace
