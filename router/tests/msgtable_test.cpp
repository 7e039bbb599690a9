/*
 * Checks how a status or code is turned into a subject and text from an ini-style message table,
 * and how the language setting picks that table's file. LookupCode matches the whole section name
 * held in Code, while LookupStatusText tries the first four characters of a status and then all of
 * it, leaving the last key tried in Code. TableFile must be set before either lookup can find
 * anything. One group of tests works on a small table written in SetUp, another on the shipped
 * tables in MGW_BIN_DIR.
 */
#include "router/msgtable.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/profile.h"
#include "routertest.h"

namespace {

using routertest::RouterTest;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The sections differ on purpose: [0301] has no Subject, [-8000] has no Item, and [Empty] has both
// keys without a value, which counts as not found.
const char kTable[] =
    "[0]\r\nSubject=Sent to <NOM> (<DUREE>)\r\nItem=Your fax has been sent.\r\n"
    "[0200]\r\nSubject=Attachment excluded\r\nItem=An attachment type is excluded.\r\n"
    "[0290]\r\nSubject=Bad number <NUM> for <NOM>\r\nItem=The fax number is not valid.\r\n"
    "[0301]\r\nItem=Attachment could not be converted:\r\n"
    "[-8000]\r\nSubject=Unknown user\r\n"
    "[Received]\r\nSubject=Fax from <CSID> (<NBRE> pages)\r\n"
    "[StatusNonOk]\r\nSubject=Rejected\r\nItem=Unknown status\r\n"
    "[Empty]\r\nSubject=\r\nItem=\r\n";

class MsgTableTest : public RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    table_.TableFile = install_.file("tableenu.msg");
    WriteFile(table_.TableFile, kTable);
  }
  CMsgCodeTable table_;
};

// One non-empty value, Subject or Item, is enough for a result of 1; the missing one comes back
// empty.
TEST_F(MsgTableTest, LookupCodeFindsSectionsByTheirExactName) {
  struct Row {
    const char* code;
    int found;
    const char* subject;
    const char* item;
  } rows[] = {
      {"0290", 1, "Bad number <NUM> for <NOM>", "The fax number is not valid."},
      {"0301", 1, "", "Attachment could not be converted:"},  // Item only
      {"-8000", 1, "Unknown user", ""},
      {"RECEIVED", 1, "Fax from <CSID> (<NBRE> pages)", ""},  // names without case
      {"200", 0, "", ""},  // "0200" is another code
      {"0201", 0, "", ""},
      {"Empty", 0, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.code);
    table_.Code = row.code;
    // Stale texts show that a lookup overwrites both fields even when it finds nothing, so a
    // reused table cannot show the text of the previous code.
    table_.Subject = table_.Item = "stale";
    EXPECT_EQ(table_.LookupCode(), row.found);
    EXPECT_EQ(table_.Subject, row.subject);
    EXPECT_EQ(table_.Item, row.item);
  }
}

TEST_F(MsgTableTest, AnEmptyCodeReadsNothing) {
  // With the cache flushed, any read has to parse the file and raise the counter. Without the
  // flush, a cached table could hide a read for the empty code and keep "0" from raising the
  // count.
  platform::FlushProfileCache();
  const std::size_t parses = platform::ProfileParseCount();
  table_.Code = "";
  EXPECT_EQ(table_.LookupCode(), 0);
  EXPECT_EQ(platform::ProfileParseCount(), parses);
  table_.Code = "0";
  EXPECT_EQ(table_.LookupCode(), 1);
  EXPECT_GT(platform::ProfileParseCount(), parses);
}

TEST_F(MsgTableTest, WithoutATableFileNothingIsFound) {
  // The settings file has a matching [0290] section, so a lookup that fell back to it would return
  // 1 here.
  WriteDriverIni("[0290]\r\nSubject=from the settings\r\n");
  CMsgCodeTable table;
  table.Code = "0290";
  EXPECT_EQ(table.LookupCode(), 0);
  EXPECT_EQ(table.Subject, "");
}

// "0200REPORT.EXE" is cut to "0200" and found. "0201FILE.EXE" misses as "0201" and again as a
// whole, so Code ends up holding the full status.
TEST_F(MsgTableTest, StatusTextsByTheirFirstFourCharactersThenWhole) {
  struct Row {
    const char* status;
    int found;
    const char* code;
    const char* subject;
  } rows[] = {
      {"0290", 1, "0290", "Bad number <NUM> for <NOM>"},
      {"0200REPORT.EXE", 1, "0200", "Attachment excluded"},
      {"0301PLAN.DOC", 1, "0301", ""},
      {"-8000", 1, "-8000", "Unknown user"},  // "-800" misses first
      {"0", 1, "0", "Sent to <NOM> (<DUREE>)"},
      {"XYZ", 0, "XYZ", ""},
      {"0201FILE.EXE", 0, "0201FILE.EXE", ""},
      {"", 0, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    CMsgCodeTable table;
    table.TableFile = table_.TableFile;
    EXPECT_EQ(table.LookupStatusText(row.status), row.found);
    EXPECT_EQ(table.Code, row.code);
    EXPECT_EQ(table.Subject, row.subject);
  }
}

// The setting is compared without case and goes into the file name only if it is a known language.
// Anything else, even a relative path, gives the English table, so the result stays in the install
// directory.
TEST_F(MsgTableTest, TablePathTakesOnlyKnownLanguages) {
  struct Row {
    const char* setting;  // nullptr: no key
    const char* name;
  } rows[] = {{nullptr, "tableenu.msg"}, {"fra", "tablefra.msg"}, {"DEU", "tabledeu.msg"},
              {"nld", "tableenu.msg"},   {"../../tmp/x", "tableenu.msg"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteDriverIni(row.setting ? std::string("[intl]\r\nsLanguage=") + row.setting + "\r\n" : "");
    EXPECT_EQ(MsgTablePath(), router::InstallDirectory() + row.name);
  }
}

class ShippedTableTest : public RouterTest,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(ShippedTableTest, HoldsEveryKeyTheGatewayLooksUp) {
  const std::string shipped = std::string(MGW_BIN_DIR) + "/" + GetParam();
  ASSERT_TRUE(std::filesystem::exists(shipped));
  const std::string before = ReadFile(shipped);
  // Found through the lower-case name the router builds.
  std::string lower = GetParam();
  // The cast to unsigned char is needed because std::tolower is undefined for negative char values
  // other than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The copy keeps its upper-case name while path uses the lower-case one, so on a case-sensitive
  // file system the lookup must match file names without case.
  std::filesystem::copy_file(shipped, install_.file(GetParam()));
  const std::string path = router::InstallDirectory() + lower;

  for (const char* code : {"0", "PREVIEW", "0000", "0200", "0201", "0290", "0291", "-8000",
                           "0300", "0301", "0302", "0303", "Received", "StatusNonOk"}) {
    SCOPED_TRACE(code);
    CMsgCodeTable table;
    table.TableFile = path;
    table.Code = code;
    EXPECT_EQ(table.LookupCode(), 1);
    EXPECT_FALSE(table.Subject.empty());
    EXPECT_FALSE(table.Item.empty());
  }
  // "PREVIEW" must be found as itself, never through a "PREV" entry.
  CMsgCodeTable preview;
  preview.TableFile = path;
  // The four-character cut of this status is "PREV", which is tried first; a section of that name
  // in a shipped table would win and leave "PREV" in Code.
  EXPECT_EQ(preview.LookupStatusText("PREVIEW"), 1);
  EXPECT_EQ(preview.Code, "PREVIEW");

  for (const char* label : {"The", "At", "StatusCode", "Duration", "Pages", "FaxNumber",
                            "NbPages", "Secondes", "Minutes", "UnknownValue", "Subject", "Csid",
                            "FaxSent", "FaxRejected", "Csid_Sender", "FaxReceived",
                            "FaxPreview"}) {
    EXPECT_FALSE(GetIniString("key", label, path).empty()) << label;
  }
  // Lines end in CR LF; reading changed nothing.
  std::size_t lf = 0, crlf = 0;
  // Equal counts mean that no line feed stands without a carriage return: "a\r\nb\n" would give lf
  // 2 and crlf 1.
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == '\n') ++lf;
    if (before.compare(i, 2, "\r\n") == 0) ++crlf;
  }
  // An empty file would pass the comparison below with 0 and 0.
  EXPECT_GT(lf, 0u);
  EXPECT_EQ(lf, crlf);
  EXPECT_EQ(ReadFile(shipped), before);
}

TEST(ShippedEnglishTable, KeepsTheReportLabelsWithTheirBlanks) {
  const std::string shipped = std::string(MGW_BIN_DIR) + "/TABLEENU.MSG";
  // The blank is the whole value here, and "Fax number " ends in one; a reader that trimmed values
  // would lose both.
  EXPECT_EQ(GetIniString("key", "The", shipped), " ");
  EXPECT_EQ(GetIniString("key", "FaxNumber", shipped), "Fax number ");
  EXPECT_EQ(GetIniString("key", "Csid", shipped), "Recipient");
}

INSTANTIATE_TEST_SUITE_P(Languages, ShippedTableTest,
                         ::testing::Values("TABLEENU.MSG", "TABLEFRA.MSG"));

}  // namespace
