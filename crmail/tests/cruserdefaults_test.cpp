// Message defaults from the system's and the user's USER.INI.
#include "crmail/cruserdefaults.h"

#include <gtest/gtest.h>

#include <cstring>

#include "crmail/crmail.h"
#include "crmail/crsession.h"
#include "crmail/crtext.h"
#include "crmail/tests/server_tree.h"
#include "platform/clock.h"

using namespace crmail;
using crtest::RecordReport;
using crtest::Reports;
using crtest::ServerTree;

namespace {

// Checks how message defaults come out of the [OPTIONS] paragraph of USER.INI text. The first
// tests work on strings in memory through Read and on the single normalising rules. The
// SessionDefaults tests write real files into a ServerTree and ask through an open session, so
// reading, merging of the two files and error codes are covered together. Send times are resolved
// against one fixed noon, which keeps the expected dates independent of the day the tests run.
std::int64_t Noon5Jan2021() { return *MakeTime(2021, 1, 5, 12, 0, 0); }

// The options come in by value and are the starting point: a key missing from the text keeps what
// was passed in. Passing an earlier result therefore layers one file over another.
MessageOptions Read(const std::string& ini, MessageOptions options = LibraryDefaults(2)) {
  MemoryReader in(ini);
  ReadOptionsParagraph(in, Noon5Jan2021(), &options);
  return options;
}

TEST(UserDefaults, LibraryDefaults) {
  MessageOptions o = LibraryDefaults(8);
  EXPECT_EQ(o.format, 8);
  EXPECT_EQ(o.priority, "NORMAL");
  EXPECT_EQ(o.header, "NoToFrDaTi");
  EXPECT_EQ(o.quality, "NORMAL");
  EXPECT_TRUE(o.preview);
  EXPECT_FALSE(o.hold || o.deleteOk || o.deleteMessage || o.abortAfterPreview);
  EXPECT_TRUE(o.from.empty() && o.coversheet.empty() && o.after.empty());
}

TEST(UserDefaults, OptionsKeys) {
  MessageOptions o = Read(
      "[OTHER]\r\nFrom: not this\r\n"
      "[OPTIONS]\r\n"
      "From: " + std::string(35, 'f') + "\r\n"
      "Telephone: 0123\r\nFax: 0456\r\nEmail: a@b.c\r\nFromParam: p\r\n"
      "Coversheet: form1.epn\r\nLetterhead: head.epn\r\n"
      "Priority: URGENT\r\nQuality: HIGH\r\nHeader: NoDt\r\nAfter: OFFPEAK later\r\n");
  // From holds at most 30 characters: 35 go in, the first 30 stay.
  EXPECT_EQ(o.from, std::string(30, 'f'));
  EXPECT_EQ(o.fromTelephone, "0123");
  EXPECT_EQ(o.fromFax, "0456");
  EXPECT_EQ(o.fromEmail, "a@b.c");
  EXPECT_EQ(o.fromParam, "p");
  EXPECT_EQ(o.coversheet, "FORM1.EPN");
  EXPECT_EQ(o.letterhead, "HEAD.EPN");
  EXPECT_EQ(o.priority, "URGENT");
  EXPECT_EQ(o.quality, "HIGH");
  // Dt is taken as another spelling of Da, so NoDt is stored as NoDa.
  EXPECT_EQ(o.header, "NoDa");
  EXPECT_EQ(o.after, "OFFPEAK");
}

TEST(UserDefaults, TheFirstLineOfAKeyCountsUpToTheNextParagraph) {
  // A blank line does not end the paragraph, only the next bracketed name does: "from: first"
  // still counts, while Fax and Quality under [NEXT] do not. Keys match in either case, but a
  // leading space or semicolon stops a line from being a key.
  MessageOptions o = Read(
      "[OPTIONS]\r\n"
      "; Fax: a comment\r\n"
      " Email: a comment too\r\n"
      "\r\n"
      "from: first\r\nFrom: second\r\nFromParam: p\r\nFrom:x\r\n"
      "Header=To\r\nCoversheet: c1\r\ncoversheet: c2\r\n"
      "[NEXT]\r\nFax: 9\r\nQuality: HIGH\r\n");
  EXPECT_EQ(o.from, "first");
  EXPECT_EQ(o.fromParam, "p");
  EXPECT_EQ(o.fromFax, "");
  EXPECT_EQ(o.fromEmail, "");
  EXPECT_EQ(o.header, "NoToFrDaTi");  // "Header=" is not the key "Header:"
  EXPECT_EQ(o.coversheet, "C1");
  EXPECT_EQ(o.quality, "NORMAL");
}

// An unknown or empty priority becomes BACKGROUND and an unknown quality DRAFT, not the library
// default NORMAL. Header codes are picked out by exact case and put in the fixed order No, To, Fr,
// Da, Ti: "Ti,To" gives "ToTi", and "no to" gives nothing.
TEST(UserDefaults, NormalisingRules) {
  struct Case {
    std::string (*rule)(std::string_view);
    const char* value;
    const char* result;
  } cases[] = {
      {UserPriority, "urgent", "URGENT"},   {UserPriority, "Background", "BACKGROUND"},
      {UserPriority, "HIGH", "BACKGROUND"}, {UserPriority, "", "BACKGROUND"},
      {UserQuality, "draft", "DRAFT"},      {UserQuality, "normal", "NORMAL"},
      {UserQuality, "best", "DRAFT"},       {UserHeader, "Ti,To", "ToTi"},
      {UserHeader, "NoToFrDaTi", "NoToFrDaTi"}, {UserHeader, "no to", ""},
      {UserHeader, "DtFr", "FrDa"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.rule(c.value), c.result) << c.value;
}

// A time needs its seconds and may stand inside other text; a one-digit hour is padded. The date
// is that of the given moment even when the time has already passed: at noon, 7:05:09 still yields
// the same day. Hour 24 is refused, and a refused value gives an empty string.
TEST(UserDefaults, SendTimes) {
  struct Case {
    const char* value;
    const char* result;
  } cases[] = {
      {"18:30:00", "21-01-05 18:30:00"}, {"at 7:05:09 please", "21-01-05 07:05:09"},
      {"18:30", ""},                     {"24:00:00", ""},
      {"offpeak", "OFFPEAK"},            {"OFFPEAKS", "OFFPEAK"},
      {"soon", ""},                      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UserSendTime(c.value, Noon5Jan2021()), c.result) << c.value;
}

TEST(UserDefaults, PresentKeysReplaceEmptyIncluded) {
  MessageOptions system = Read("[OPTIONS]\r\nFrom: System\r\nCoversheet: SYS.EPN\r\n");
  // "From:" without a value is still a present key, so a user can blank out a system value, while
  // the coversheet, not named here, survives.
  MessageOptions merged = Read("[OPTIONS]\r\nFrom:\r\n", system);
  EXPECT_EQ(merged.from, "");
  EXPECT_EQ(merged.coversheet, "SYS.EPN");
  // A file without the paragraph leaves everything.
  MessageOptions same = Read("[OTHER]\r\nFrom: x\r\n", system);
  EXPECT_EQ(same.from, "System");
}

// The tree is a member, so its environment is in place before SetUp opens the session.
class SessionDefaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.built());
    ASSERT_EQ(CrxAPIInit(&session_, "SMITH", 0, RecordReport), 0);
  }
  void TearDown() override { CrxAPIClosedown(session_); }
  std::string SystemIni() const { return tree_.layout().systemArea + "C-DB/USER.INI"; }
  std::string UserIni() const { return tree_.layout().UserArea("SMITH") + "C-DB/USER.INI"; }
  ServerTree tree_;
  CrxSession* session_ = nullptr;
};

TEST_F(SessionDefaults, SystemThenUser) {
  testsupport::WriteFile(SystemIni(),
                         "[OPTIONS]\r\nFrom: Fax Server\r\nPriority: URGENT\r\n"
                         "Coversheet: sys.epn\r\nQuality: HIGH\r\n");
  // Only Priority and Coversheet are overridden here; From and Quality must come through from the
  // system file.
  testsupport::WriteFile(UserIni(), "[OPTIONS]\r\nPriority: normal\r\nCoversheet: form1.epn\r\n");
  MessageOptions o;
  ASSERT_EQ(ReadUserDefaults(*FindSession(session_), 2, &o), 0);
  EXPECT_EQ(o.from, "Fax Server");
  EXPECT_EQ(o.priority, "NORMAL");
  EXPECT_EQ(o.coversheet, "FORM1.EPN");
  EXPECT_EQ(o.quality, "HIGH");
  char buffer[256];
  ASSERT_EQ(CrxGetUserCoversheet(session_, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "FORM1.EPN");
  ASSERT_EQ(CrxGetUserFromname(session_, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "Fax Server");
  // "Fax Server" has 10 characters and needs 11 bytes with its terminator, so size 10 fails and 11
  // is the smallest that fits.
  EXPECT_EQ(CrxGetUserFromname(session_, buffer, 10), 0xF715);
  EXPECT_EQ(CrxGetUserFromname(session_, buffer, 11), 0);
  // The refusal of the short buffer is told by the return code alone, without a report.
  EXPECT_TRUE(Reports().empty());
}

TEST_F(SessionDefaults, BothFilesMustExist) {
  for (const std::string& file : {SystemIni(), UserIni()}) {
    // Each pass has a tree of its own with just one file removed. Building it also empties the
    // report list, so the comparison below sees this pass's report only.
    ServerTree tree;
    CrxSession* session = nullptr;
    ASSERT_EQ(CrxAPIInit(&session, "SMITH", 0, RecordReport), 0);
    // The loop's path belongs to the fixture's tree and only selects which file is meant; the path
    // is formed again for the inner tree.
    const std::string missing = file == SystemIni()
                                    ? tree.layout().systemArea + "C-DB/USER.INI"
                                    : tree.layout().UserArea("SMITH") + "C-DB/USER.INI";
    std::filesystem::remove(missing);
    char buffer[256];
    EXPECT_EQ(CrxGetUserCoversheet(session, buffer, sizeof buffer), 0xF717);
    EXPECT_EQ(Reports(), std::vector<std::string>{"Cannot open file " + missing});
    CrxAPIClosedown(session);
  }
}

// The files are kept between calls: a kept copy must give way to the file
// as it is now, also after a rewrite of the same size in the same moment,
// and a file that a writer holds denied is waited for, then read.
TEST_F(SessionDefaults, AChangedFileIsReadAgain) {
  char buffer[256];
  // The names are all four letters long, so each rewrite leaves the file size unchanged. The
  // second call in each pass asks again with the file untouched.
  for (const char* from : {"Anna", "Bert", "Cleo"}) {
    testsupport::WriteFile(UserIni(), std::string("[OPTIONS]\r\nFrom: ") + from + "\r\n");
    ASSERT_EQ(CrxGetUserFromname(session_, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, from);
    ASSERT_EQ(CrxGetUserFromname(session_, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, from);
  }
  // A kept copy must not hide that the file is gone.
  std::filesystem::remove(UserIni());
  EXPECT_EQ(CrxGetUserFromname(session_, buffer, sizeof buffer), 0xF717);
  testsupport::WriteFile(UserIni(), "[OPTIONS]\r\nFrom: Dora\r\n");
  {
    // A writer that denies reading: the read waits its five seconds on
    // the clock, then fails.
    platform::File writer;
    ASSERT_EQ(writer.Open(UserIni(), platform::FileAccess::write, platform::FileShare::exclusive,
                          platform::FileCreate::openExisting),
              platform::FileCause::none);
    platform::FakeClock clock(Noon5Jan2021());
    platform::SetCurrentClock(&clock);
    EXPECT_EQ(CrxGetUserFromname(session_, buffer, sizeof buffer), 0xF717);
    EXPECT_GE(clock.SleptMillis(), 5000);
    // The clock is a local of this block, so it must be unset before it is destroyed.
    platform::SetCurrentClock(nullptr);
  }
  ASSERT_EQ(CrxGetUserFromname(session_, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "Dora");
}

// Opening a session without a user succeeds; it is the request for user defaults that is refused.
TEST_F(SessionDefaults, NeedsAUser) {
  CrxSession* noUser = nullptr;
  ASSERT_EQ(CrxAPIInit(&noUser, nullptr, 0, RecordReport), 0);
  char buffer[256];
  EXPECT_EQ(CrxGetUserFromname(noUser, buffer, sizeof buffer), 0xF727);
  CrxAPIClosedown(noUser);
}

}  // namespace
