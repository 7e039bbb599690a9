// Tests of the fax server's configuration reader, its event reports, and
// the help and version services.

#include "router/faxserverconfig.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/eventlog.h"
#include "platform/fs.h"
#include "platform/osinfo.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using router::CurrentServerConfig;
using router::ServerConfig;

const std::string kData = std::string(MGW_TEST_DATA_DIR) + "/faxserverconfig/";

// Edits its own copy of the text. Each search resumes behind the inserted piece, so a replacement
// that itself contains the searched string is not expanded again. The searched string must not be
// empty: an empty one is found at every position and the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Gives each test a private directory tree, its own environment and a recording event sink. The
// reader keeps its configuration between calls, so the fixture resets it around each test, while a
// single test may read twice to see what a second read keeps or overwrites.
class FaxServerConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment overrides below already name both directories, so they must exist before a
    // test body calls the reader.
    fs::create_directories(windows_);
    fs::create_directories(dir_.file("empty"));
    router::ResetServerConfig();
  }
  // Values left by this test would otherwise still be seen by the next user of the configuration
  // in the same process.
  void TearDown() override { router::ResetServerConfig(); }

  std::string Root() const { return dir_.path(); }
  // CORVANE.INI in the Windows directory, @ROOT@ standing for the tree.
  void WriteServerIni(const std::string& text) {
    // The tree's path differs from run to run, so the texts carry a marker that becomes the real
    // path only here.
    testsupport::WriteFile(windows_ + "/CORVANE.INI", Replace(text, "@ROOT@", Root()));
  }
  void WriteSetupIni(const std::string& text) {
    // The reader looks for SETUP.INI in C-DB below SystemArea. This location therefore matches
    // only when CORVANE.INI gives SystemArea as @ROOT@/SYSTEM.
    fs::create_directories(Root() + "/SYSTEM/C-DB");
    testsupport::WriteFile(Root() + "/SYSTEM/C-DB/SETUP.INI", text);
  }
  void WriteFixtures() {
    WriteServerIni(testsupport::ReadFile(kData + "CORVANE.INI"));
    WriteSetupIni(testsupport::ReadFile(kData + "SETUP.INI"));
  }
  // The texts of the recorded events, each checked to be the reader's
  // error event.
  std::vector<std::string> ErrorTexts() const {
    std::vector<std::string> texts;
    // The checks in this loop do not stop the test, so one wrong record still lets the later texts
    // be collected and compared.
    for (const platform::EventRecord& record : events_.records()) {
      EXPECT_EQ(record.source, "Corvane Server");
      EXPECT_EQ(record.type, platform::EventType::Error);
      EXPECT_EQ(record.eventId, 0xD803u);
      EXPECT_EQ(record.category, 0);
      EXPECT_EQ(record.strings.size(), 1u);
      // The size check above is not fatal, so an event without strings must not be indexed; it
      // counts as an empty text.
      texts.push_back(record.strings.empty() ? std::string() : record.strings[0]);
    }
    return texts;
  }

  // Declaration order matters here: the members below build their paths from dir_, so it has to be
  // constructed first and destroyed last.
  testsupport::TempDir dir_;
  const std::string windows_ = dir_.file("windows");
  // Only the Windows directory may hold CORVANE.INI.
  testsupport::ScopedEnv windir_{"WINDIR", windows_};
  testsupport::ScopedEnv profile_{"USERPROFILE", std::nullopt};
  testsupport::ScopedEnv crvxinit_{"CRVXINIT", std::nullopt};
  testsupport::ScopedEnv init_{"INIT", std::nullopt};
  // PATH gets a directory with nothing in it, so a search along PATH cannot find a CORVANE.INI of
  // the host.
  testsupport::ScopedEnv path_{"PATH", dir_.file("empty")};
  platform::RecordingEventSink events_;
  // Holds the address of events_, so it must be declared after it; the sink is then withdrawn
  // before the recorder is destroyed.
  platform::ScopedEventSink sink_{&events_};
};

TEST_F(FaxServerConfigTest, ReadsAreasAndLogSettings) {
  WriteFixtures();
  std::unique_ptr<crmail::SharedFile> setup;
  ASSERT_EQ(ReadServerConfig(&setup), 0);
  EXPECT_TRUE(ErrorTexts().empty());

  const ServerConfig config = CurrentServerConfig();
  const std::string root = Root();
  // Each area is expected with forward slashes and one trailing slash, the form to which "C-DB/"
  // and a file name can simply be appended.
  EXPECT_EQ(config.AllUserArea, root + "/USERS/");
  EXPECT_EQ(config.RequestArea, root + "/REQUEST/");
  EXPECT_EQ(config.ServerArea, root + "/SERVER/");
  EXPECT_EQ(config.SystemArea, root + "/SYSTEM/");
  EXPECT_EQ(config.MailArea, root + "/POST/");
  EXPECT_TRUE(config.MailAreaGiven);
  EXPECT_EQ(config.ManualODBC, 1);
  EXPECT_EQ(config.ServerLogFile, root + "/SERVER/C-DB/FAX.LOG");
  EXPECT_EQ(config.LogKeepDays, 7);
  EXPECT_EQ(config.Language, "DEU");

  // The caller gets SETUP.INI open at its start.
  ASSERT_NE(setup, nullptr);
  std::string line;
  ASSERT_TRUE(crmail::ReadTextLine(*setup, &line));
  EXPECT_EQ(line, "[SERVER]");
  EXPECT_TRUE(setup->Close());
}

// A second read runs over the values of the first, which shows what is replaced and what is kept.
// It also covers the [SERVER-WKN] paragraph, "=" in place of ":", optional blanks after it, and
// backslashes turned into slashes.
TEST_F(FaxServerConfigTest, SecondParagraphEqualsFormAndDerivedMailArea) {
  WriteFixtures();
  ASSERT_EQ(ReadServerConfig(), 0);  // Language "DEU" from the first read

  WriteServerIni(
      "[SERVER-WKN]\r\n"
      "AllUserArea= @ROOT@\\USERS\r\n"
      "RequestArea=@ROOT@\\REQUEST\r\n"
      "ServerArea=@ROOT@\\CORV\\SERVER\r\n"
      "SystemArea=@ROOT@/SYSTEM\r\n"
      "ManualODBC: maybe\r\n");
  // Without the blank after the colon the key does not match, so the 9 must not be taken over.
  WriteSetupIni("[OPTIONS]\r\nLogKeepDays:9\r\n");
  std::unique_ptr<crmail::SharedFile> setup;
  ASSERT_EQ(ReadServerConfig(&setup), 0);
  EXPECT_NE(setup, nullptr);
  EXPECT_TRUE(ErrorTexts().empty());

  const ServerConfig config = CurrentServerConfig();
  const std::string root = Root();
  EXPECT_EQ(config.AllUserArea, root + "/USERS/");
  EXPECT_EQ(config.RequestArea, root + "/REQUEST/");
  EXPECT_EQ(config.ServerArea, root + "/CORV/SERVER/");
  // With no MailArea line, the last directory of ServerArea is exchanged for MAIL:
  // root/CORV/SERVER/ gives root/CORV/MAIL/. MailAreaGiven stays false, which tells a derived area
  // from a configured one.
  EXPECT_EQ(config.MailArea, root + "/CORV/MAIL/");
  EXPECT_FALSE(config.MailAreaGiven);
  EXPECT_EQ(config.ManualODBC, 0);  // neither yes nor no
  // No LogFile line either, so the name falls back to SERVER.LOG in C-DB below ServerArea.
  EXPECT_EQ(config.ServerLogFile, root + "/CORV/SERVER/C-DB/SERVER.LOG");
  // The fixture files give 1 for ManualODBC and 7 for this value, so both go back to 0 in a new
  // read instead of keeping the earlier result. Language behaves differently.
  EXPECT_EQ(config.LogKeepDays, 0);  // the key is "LogKeepDays: "
  EXPECT_EQ(config.Language, "DEU");  // kept: no Language line
}

// Each row pairs one broken configuration with the returned code and the exact events in their
// order. The configuration is not reset between rows: "two areas missing" reads an AllUserArea,
// and the next row must still report that area missing, so a value kept from an earlier read does
// not count as given.
TEST_F(FaxServerConfigTest, EachFailureIsReportedAndReturned) {
  struct Case {
    const char* name;
    const char* serverIni;  // nullptr: no CORVANE.INI
    int expected;
    std::vector<std::string> events;
  };
  // Names must match in full: [SERVERS] is not [SERVER], and ServerAreas is not ServerArea. Lines
  // after the next paragraph heading do not count, which is why the areas under [OTHER] are
  // reported missing. Missing areas come in a fixed order, ServerArea, SystemArea, AllUserArea,
  // RequestArea. A path with a drive letter is refused and then also counts as missing, so it
  // yields two events.
  const std::vector<Case> cases = {
      {"no CORVANE.INI", nullptr, 0xF018, {"ERROR - File CORVANE.INI not found"}},
      {"no paragraph",
       "[SERVERS]\r\nServerArea: @ROOT@/SERVER\r\n[API]\r\nTrace: no\r\n",
       0xF019,
       {"ERROR - [SERVER] Paragraph missing from CORVANE.INI file"}},
      {"two areas missing",
       "[SERVER]\r\nAllUserArea: @ROOT@/USERS\r\nRequestArea: @ROOT@/REQUEST\r\n"
       "ServerAreas: @ROOT@/X\r\n[OTHER]\r\nServerArea: @ROOT@/SERVER\r\n"
       "SystemArea: @ROOT@/SYSTEM\r\n",
       0xF025,
       {"ServerArea line missing from CORVANE.INI file",
        "SystemArea line missing from CORVANE.INI file"}},
      {"every area missing",
       "[SERVER]\r\nMailArea: @ROOT@/MAIL\r\n",
       0xF025,
       {"ServerArea line missing from CORVANE.INI file",
        "SystemArea line missing from CORVANE.INI file",
        "AllUserArea line missing from CORVANE.INI file",
        "RequestArea line missing from CORVANE.INI file"}},
      {"drive letter",
       "[SERVER]\r\nAllUserArea: @ROOT@/USERS\r\nRequestArea: @ROOT@/REQUEST\r\n"
       "ServerArea: C:\\CORV\\SERVER\r\nSystemArea: @ROOT@/SYSTEM\r\n",
       0xF025,
       {"ERROR - ServerArea path 'C:\\CORV\\SERVER' in CORVANE.INI has a drive letter, "
        "which is not supported",
        "ServerArea line missing from CORVANE.INI file"}},
      {"no SETUP.INI",
       "[SERVER]\r\nAllUserArea: @ROOT@/USERS\r\nRequestArea: @ROOT@/REQUEST\r\n"
       "ServerArea: @ROOT@/SERVER\r\nSystemArea: @ROOT@/NOSYSTEM\r\n",
       0xF026,
       {"ERROR - Unable to open file " + Root() + "/NOSYSTEM/C-DB/SETUP.INI"}},
  };
  // A valid SETUP.INI is in place for all rows, so the last one fails only because its SystemArea
  // points to a directory without that file.
  WriteSetupIni(testsupport::ReadFile(kData + "SETUP.INI"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events_.Clear();
    // Removes the file of the previous row, so the row with a null text really runs without one.
    // Removing a file that does not exist is no error.
    fs::remove(windows_ + "/CORVANE.INI");
    if (c.serverIni) WriteServerIni(c.serverIni);
    std::unique_ptr<crmail::SharedFile> setup;
    EXPECT_EQ(ReadServerConfig(&setup), c.expected);
    // On failure the caller must not be handed an open file.
    EXPECT_EQ(setup, nullptr);
    EXPECT_EQ(ErrorTexts(), c.events);
  }
}

// Areas are stored as their lines are read, not together at the end, so a read that fails with
// 0xF025 still leaves the areas it found.
TEST_F(FaxServerConfigTest, ValuesReadBeforeAFailureStay) {
  WriteServerIni(
      "[SERVER]\r\nAllUserArea: @ROOT@/USERS\r\nRequestArea: @ROOT@/REQUEST\r\n");
  EXPECT_EQ(ReadServerConfig(), 0xF025);
  const ServerConfig config = CurrentServerConfig();
  EXPECT_EQ(config.AllUserArea, Root() + "/USERS/");
  EXPECT_EQ(config.RequestArea, Root() + "/REQUEST/");
  EXPECT_EQ(config.ServerArea, "");
  EXPECT_EQ(config.MailArea, "");  // nothing to derive it from
  EXPECT_EQ(config.ServerLogFile, "");
}

// A locked file is tried again for a while before it is reported. The waiting is measured on a
// fake clock, so the limits of 10 and 30 seconds can be checked without spending that time.
TEST_F(FaxServerConfigTest, LockedFilesAreWaitedForThenReported) {
  WriteFixtures();
  platform::FakeClock clock;
  // Withdraws the clock even when an ASSERT leaves the test early. As it is declared after the
  // clock, it does so before the clock is destroyed.
  struct ScopedClock {
    explicit ScopedClock(platform::Clock* clock) { platform::SetCurrentClock(clock); }
    ~ScopedClock() { platform::SetCurrentClock(nullptr); }
  } scopedClock(&clock);
  struct Case {
    std::string locked;
    int expected;
    std::int64_t waitMillis;
    std::string event;
  };
  // A locked CORVANE.INI has a code of its own, 0xF00C, where a missing one gives 0xF018.
  // SETUP.INI answers 0xF026 whether it is locked or missing.
  const std::vector<Case> cases = {
      {windows_ + "/CORVANE.INI", 0xF00C, 10000,
       "ERROR - Can't open file " + windows_ + "/CORVANE.INI"},
      {Root() + "/SYSTEM/C-DB/SETUP.INI", 0xF026, 30000,
       "ERROR - Unable to open file " + Root() + "/SYSTEM/C-DB/SETUP.INI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locked);
    events_.Clear();
    platform::File holder;
    // The exclusive open is what makes the reader's own open fail. It asks for an existing file,
    // so a missing fixture stops the test here.
    ASSERT_EQ(holder.Open(c.locked, platform::FileAccess::readWrite,
                          platform::FileShare::exclusive, platform::FileCreate::openExisting),
              platform::FileCause::none);
    // The slept time adds up over the rows, so only the difference belongs to this read.
    const std::int64_t before = clock.SleptMillis();
    EXPECT_EQ(ReadServerConfig(), c.expected);
    const std::int64_t waited = clock.SleptMillis() - before;
    EXPECT_GE(waited, c.waitMillis);
    // Up to a second more is accepted, so for the first row a total from 10000 to 10999
    // milliseconds passes.
    EXPECT_LT(waited, c.waitMillis + 1000);
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{c.event});
    // Must be released before the next row; otherwise the reader would still stop at CORVANE.INI
    // and never reach SETUP.INI.
    holder.Close();
  }
  // With both locks gone the same files read normally, so the failures above left nothing behind
  // that blocks a later read.
  EXPECT_EQ(ReadServerConfig(), 0);
}

TEST_F(FaxServerConfigTest, LogFileNames) {
  WriteServerIni(testsupport::ReadFile(kData + "CORVANE.INI"));
  const std::string serverDb = Root() + "/SERVER/C-DB/";
  // A bare name as long as the whole path may be.
  const std::string longest(268 - serverDb.size(), 'L');
  struct Case {
    std::string logFileLine;
    std::string expected;
    std::string event;  // empty: none
  };
  // A bare name is placed in C-DB below ServerArea, a path starting with either kind of slash is
  // used as it is, and an empty value means SERVER.LOG. In the refused row the leading double
  // quote is the extra character that makes 269, and the report shows it as a single quote.
  const std::vector<Case> cases = {
      {"LogFile: \r\n", serverDb + "SERVER.LOG", ""},
      {"LogFile: SRV.LOG\r\n", serverDb + "SRV.LOG", ""},
      {"LogFile: \\var\\log\\fax.log\r\n", "/var/log/fax.log", ""},
      {"LogFile: /var/log/fax.log\r\n", "/var/log/fax.log", ""},
      {"LogFile: " + longest + "\r\n", serverDb + longest, ""},
      // One more character is refused; the report is cut to 199 characters.
      {"LogFile: \"" + longest + "\r\n", "",
       ("Invalid log file name '" + serverDb + "'" + longest + "'").substr(0, 199)},
      {"LogFile: D:\\LOGS\\FAX.LOG\r\n", "", "Invalid log file name 'D:\\LOGS\\FAX.LOG'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logFileLine);
    events_.Clear();
    // Language follows the LogFile line on purpose: a refused log file name must neither end the
    // reading nor change the result 0.
    WriteSetupIni("[OPTIONS]\r\n" + c.logFileLine + "Language: fr\r\n");
    EXPECT_EQ(ReadServerConfig(), 0);
    EXPECT_EQ(CurrentServerConfig().ServerLogFile, c.expected);
    EXPECT_EQ(CurrentServerConfig().Language, "fr");
    const std::vector<std::string> texts = ErrorTexts();
    if (c.event.empty()) {
      EXPECT_TRUE(texts.empty());
    } else {
      EXPECT_EQ(texts, std::vector<std::string>{c.event});
    }
  }
}

// Of the levels tried, 6 is reported while 5 and 0 are dropped. Double quotes become single ones,
// and CR and LF each become a blank, so "no\r\nway" ends up with two blanks. Text beyond 199
// characters is cut off.
TEST_F(FaxServerConfigTest, ServerMessagesAreShortOneLineErrorEvents) {
  LogServerMessage(6, "ERROR - File %s said \"%s\"", "A.INI", "no\r\nway");
  const std::string longText(300, 'x');
  LogServerMessage(6, "%s", longText.c_str());
  LogServerMessage(5, "not reported %d", 5);
  LogServerMessage(0, "not reported either");
  const std::vector<std::string> texts = ErrorTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "ERROR - File A.INI said 'no  way'");
  EXPECT_EQ(texts[1], std::string(199, 'x'));
}

// Bits 15 and 14 choose the type: 11 is an error, 10 a warning, 01 and 00 information. So 0xBFFF
// is still a warning and 0xC000 already an error. The last row shows that only the low 16 bits are
// reported: 0x1D803 becomes 0xD803.
TEST_F(FaxServerConfigTest, EventTypeFollowsTheTopBitsOfTheId) {
  struct Case {
    std::uint32_t id;
    std::uint32_t reported;
    platform::EventType type;
  };
  for (const Case& c : {Case{0xD803, 0xD803, platform::EventType::Error},
                        Case{0xC000, 0xC000, platform::EventType::Error},
                        Case{0x8001, 0x8001, platform::EventType::Warning},
                        Case{0xBFFF, 0xBFFF, platform::EventType::Warning},
                        Case{0x4001, 0x4001, platform::EventType::Information},
                        Case{0x0007, 0x0007, platform::EventType::Information},
                        Case{0x1D803, 0xD803, platform::EventType::Error}}) {
    SCOPED_TRACE(c.id);
    events_.Clear();
    EXPECT_EQ(ReportServerEvent(c.id, "event %u", 1u), 1);
    const auto records = events_.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].source, "Corvane Server");
    EXPECT_EQ(records[0].eventId, c.reported);
    EXPECT_EQ(records[0].type, c.type);
    EXPECT_EQ(records[0].category, 0);
    EXPECT_EQ(records[0].strings, std::vector<std::string>{"event 1"});
  }
}

// The answer of the sink decides the result: one that returns false turns the usual 1 into 0.
TEST_F(FaxServerConfigTest, RefusedEventReportsZero) {
  class RefusingSink : public platform::EventSink {
   public:
    bool Write(const platform::EventRecord&) override { return false; }
  } refusing;
  platform::ScopedEventSink scoped(&refusing);
  EXPECT_EQ(ReportServerEvent(0xD803, "%s", "lost"), 0);
}

TEST(WinHelpToHtmlHelp, CommandsMapToHtmlHelp) {
  struct Call {
    void* window;
    std::string file;
    int command;
    std::uintptr_t data;
  };
  // The viewer below refers to this vector, so it has to be withdrawn before the vector goes out
  // of scope.
  std::vector<Call> calls;
  router::SetHtmlHelpViewer([&calls](void* window, const std::string& file, int command,
                                     std::uintptr_t data) {
    calls.push_back({window, file, command, data});
    // A false answer must come back as 0, which is the expected result in the row for command 5.
    return command != 3;  // the search page "fails"
  });
  int window = 0;
  struct Case {
    unsigned command;
    int result;
    int htmlCommand;  // -1: no call
    bool plain;       // window, file and data dropped
  };
  // Commands 3 and 11 share one target. Command 2 is the one row that drops its window, file and
  // data. Commands 4 and 257 have no counterpart and must not reach the viewer; they answer 1 here
  // because the data, 5060, is not zero.
  for (const Case& c : {Case{1, 1, 15, false}, Case{2, 1, 18, true}, Case{3, 1, 0, false},
                        Case{11, 1, 0, false}, Case{5, 0, 3, false}, Case{10, 1, 16, false},
                        Case{4, 1, -1, false}, Case{257, 1, -1, false}}) {
    SCOPED_TRACE(c.command);
    calls.clear();
    EXPECT_EQ(WinHelpToHtmlHelp(&window, "MGW32.CHM", c.command, 5060), c.result);
    if (c.htmlCommand < 0) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].command, c.htmlCommand);
    EXPECT_EQ(calls[0].window, c.plain ? nullptr : &window);
    EXPECT_EQ(calls[0].file, c.plain ? "" : "MGW32.CHM");
    EXPECT_EQ(calls[0].data, c.plain ? 0u : 5060u);
  }
  // Unmapped commands answer by their data alone.
  EXPECT_EQ(WinHelpToHtmlHelp(&window, "MGW32.CHM", 4, 0), 0);
  // Without a viewer, command 1, which succeeded above, answers 0. This also lets go of the
  // function that refers to the local vector.
  router::SetHtmlHelpViewer(nullptr);
  EXPECT_EQ(WinHelpToHtmlHelp(&window, "MGW32.CHM", 1, 5060), 0);
}

// The platform id separates equal version numbers: 4.0 is 5 on platform 2 and 4 on platform 1.
// Versions outside the table give negative codes that also depend on the platform: 2.0 gives -6 or
// -5, and 6.0 gives -4 or -3.
TEST(WindowsVersionCode, FollowsTheVersionTable) {
  struct Case {
    int platformId, major, minor;
    int code;
  };
  for (const Case& c : {Case{2, 2, 0, -6}, Case{1, 2, 0, -5}, Case{2, 3, 51, 3},
                        Case{0, 3, 11, 2}, Case{0, 3, 10, 1}, Case{2, 4, 0, 5},
                        Case{1, 4, 0, 4}, Case{1, 4, 10, 6}, Case{1, 4, 90, 9},
                        Case{2, 5, 0, 7}, Case{2, 5, 1, 8}, Case{2, 5, 2, -4},
                        Case{1, 5, 0, -3}, Case{2, 6, 0, -4}, Case{1, 6, 0, -3}}) {
    SCOPED_TRACE(::testing::Message() << c.platformId << " " << c.major << "." << c.minor);
    platform::WindowsVersion version;
    version.platformId = c.platformId;
    version.major = c.major;
    version.minor = c.minor;
    platform::SetWindowsVersion(version);
    EXPECT_EQ(GetWindowsVersionCode(), c.code);
    // Code 7 alone counts, so 5.1 and 5.2 on the same platform must answer 0.
    EXPECT_EQ(IsWindows2000(), c.code == 7 ? 1 : 0);
  }
  // Drops the version set by the last row, which would otherwise stay in force for later tests in
  // the process.
  platform::ResetWindowsVersion();
  EXPECT_EQ(GetWindowsVersionCode(), 7);  // the system reports Windows 2000
  EXPECT_EQ(IsWindows2000(), 1);
}

}  // namespace
