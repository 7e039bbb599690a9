// The trace file CRAPI.LOG, reports and the escapes.
#include "crmail/crtrace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include "crmail/crerrors.h"
#include "crmail/crmail.h"
#include "crmail/tests/server_tree.h"

using namespace crmail;
using crtest::RecordReport;
using crtest::Reports;
using crtest::ServerTree;

namespace {

// A last line without CR LF is kept and marked, so that a comparison fails visibly instead of
// passing on a half-written line.
std::vector<std::string> TraceLines(const ServerTree& tree) {
  std::string text = testsupport::ReadFile(tree.windows() + "/CRAPI.LOG");
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The text of a trace line after its time and identifiers.
std::string TextOf(const std::string& line) {
  // The identifiers have at least eight hex digits, not exactly eight, since a 64-bit handle can
  // need more. The pattern is static so that it is compiled once.
  static const std::regex form(
      R"(^\d\d-\d\d-\d\d \d\d:\d\d:\d\d  \(P=[0-9a-f]{8,},T=[0-9a-f]{8,},S=[0-9a-f]{8,}\)  (.*)$)");
  std::smatch match;
  // The whole line has to match, and the dot accepts neither CR nor LF, so a stray line break
  // inside the text shows up as malformed.
  if (!std::regex_match(line, match, form)) return "<malformed: " + line + ">";
  return match[1];
}

// The trace switch is set without a session and holds for the process, so TearDown must turn it
// off or later tests would run with it on. The tree is a member and thus exists before SetUp runs.
class Trace : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CrxEscape(nullptr, "trace", 1), 0); }
  void TearDown() override { CrxEscape(nullptr, "TRACE", 0); }
  ServerTree tree_;
};

TEST_F(Trace, LinesOfASessionsLife) {
  CrxSession* session = nullptr;
  ASSERT_EQ(CrxAPIInit(&session, "smith", 0, RecordReport), 0);
  char buffer[300];
  // The size passed here reappears in the trace as "BufLen = 300".
  ASSERT_EQ(CrxGetUserOutDir(session, buffer, sizeof buffer), 0);
  ASSERT_EQ(CrxAPIClosedown(session), 0);
  std::vector<std::string> texts;
  for (const auto& line : TraceLines(tree_)) {
    // The first session of a process also notes that it read [API].
    if (TextOf(line) != "API settings read from CORVANE.INI") texts.push_back(TextOf(line));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "CrxAPIInit - user 'smith'",
                       "...CrxAPIInit - return OK",
                       "CrxGetUserOutDir - BufLen = 300",
                       "...CrxGetUserOutDir - return OK",
                       "CrxAPIClosedown",
                       "...CrxAPIClosedown - return OK",
                   }));
  // Every line of the session names the session's handle.
  char handle[32];
  // The precision pads the handle to eight digits, so 0x1234 would be looked for as "S=00001234)".
  // The session is closed by now; its pointer is only turned into a number and not followed.
  std::snprintf(handle, sizeof handle, "S=%.8lx)",
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(session)));
  for (const auto& line : TraceLines(tree_)) EXPECT_NE(line.find(handle), std::string::npos) << line;
}

TEST_F(Trace, ReportsAreTracedAndOutsideTextStaysOnOneLine) {
  CrxSession* session = nullptr;
  // CR and LF in the name each become a blank in the trace, giving 'x  FOR'. Left as they are,
  // they would split the entry into two lines.
  EXPECT_EQ(CrxAPIInit(&session, "x\r\nFOR", 0, RecordReport), 0xF700);
  std::vector<std::string> lines = TraceLines(tree_);
  // Whether this note is present depends on whether an earlier test in the same process has
  // already opened a session.
  if (!lines.empty() && TextOf(lines[0]) == "API settings read from CORVANE.INI")
    lines.erase(lines.begin());
  // The failed call writes its report in place of a "return OK" line.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(TextOf(lines[0]), "CrxAPIInit - user 'x  FOR'");
  EXPECT_EQ(TextOf(lines[1]), "Invalid characters in user name");
  EXPECT_EQ(Reports(), std::vector<std::string>{"Invalid characters in user name"});
}

TEST_F(Trace, ReportsAreCutAt199Characters) {
  std::string received;
  // The lambda is passed as a callback without captures, so it cannot hold the local string. It
  // reaches it through this static pointer, which needs no capture.
  static std::string* sink;
  sink = &received;
  ReportError(nullptr, [](const char* text) { *sink = text; }, "%s",
              std::string(300, 'r').c_str());
  EXPECT_EQ(received, std::string(199, 'r'));
  // The trace gets the same 199 characters as the callback, not the full 300.
  EXPECT_EQ(TextOf(TraceLines(tree_).back()), std::string(199, 'r'));
}

TEST_F(Trace, SwitchedOffWritesNothing) {
  ASSERT_EQ(CrxEscape(nullptr, "TRACE", 0), 0);
  CrxGetAPIVersion(nullptr, 0, nullptr);
  // SetUp had switched tracing on, so this also shows that switching alone does not create the
  // file.
  EXPECT_FALSE(std::filesystem::exists(tree_.windows() + "/CRAPI.LOG"));
}

TEST_F(Trace, UnusableWindowsDirectoryFailsNothing) {
  // A Windows directory that cannot exist: its parent is a plain file.
  testsupport::WriteFile(tree_.path("plain"), "");
  // No directory can be made below a plain file, so every attempt to write the trace fails while
  // the calls must still succeed.
  testsupport::ScopedEnv windir("WINDIR", tree_.path("plain") + "/windows");
  CrxSession* session = nullptr;
  EXPECT_EQ(CrxAPIInit(&session, "SMITH", 0, RecordReport), 0);
  char buffer[300];
  EXPECT_EQ(CrxGetUserOutDir(session, buffer, sizeof buffer), 0);
  EXPECT_EQ(CrxAPIClosedown(session), 0);
  // A refused call keeps its own result and its report as well, even though the trace line is
  // lost.
  EXPECT_EQ(CrxAPIInit(&session, "A.B", 0, RecordReport), 0xF700);
  EXPECT_EQ(Reports(), std::vector<std::string>{"Invalid characters in user name"});
  // For std::filesystem::exists a path that leads through a plain file does not exist; it returns
  // false and does not throw.
  EXPECT_FALSE(std::filesystem::exists(tree_.path("plain") + "/windows/CRAPI.LOG"));
}

TEST(Escape, NamesAndValues) {
  struct Case {
    const char* name;
    int32_t value;
    uint16_t result;
  } cases[] = {
      {"trace", 1, 0},  {"TRACE", 0, 0},        {"DisableCheckServer", 0, 0},
      {"foo", 1, 0xF700}, {"", 1, 0xF700},      {nullptr, 1, 0xF700},
  };
  // The list of reports is shared between tests and no fixture is used here, so it is emptied
  // first.
  Reports().clear();
  for (const auto& c : cases)
    EXPECT_EQ(CrxEscape(nullptr, c.name, c.value), c.result) << (c.name ? c.name : "null");
  // The table turns tracing on and then off, in that order, so it has to be off at the end.
  EXPECT_FALSE(TraceEnabled());
  // An unknown, empty or null name is told by the result 0xF700 alone, without a report.
  EXPECT_TRUE(Reports().empty());
}

// The [API] switch is read by the first area reading of a process only:
// run in a fresh process of its own.
TEST(IniTrace, ReadOnceByTheFirstSessionOfTheProcess) {
  // In this style the child process runs the test program anew, so the [API] switch has not been
  // read yet, whatever tests ran before. The lengths 9 and 10 in the replacements are those of
  // "Trace: no" and "Trace: yes". The child passes its verdict back as the exit code.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ServerTree tree;
        std::string ini = testsupport::ReadFile(tree.layout().iniPath);
        ini.replace(ini.find("Trace: no"), 9, "Trace: yes");
        tree.WriteIni(ini);
        CrxSession* session = nullptr;
        bool ok = CrxAPIInit(&session, nullptr, 0, nullptr) == 0 && TraceEnabled();
        CrxAPIClosedown(session);
        // Later changes of the file do not count in this process.
        ini.replace(ini.find("Trace: yes"), 10, "Trace: no");
        tree.WriteIni(ini);
        ok = ok && CrxAPIInit(&session, nullptr, 0, nullptr) == 0 && TraceEnabled();
        CrxAPIClosedown(session);
        std::vector<std::string> lines = TraceLines(tree);
        ok = ok && !lines.empty() && TextOf(lines[0]) == "API settings read from CORVANE.INI";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// Codes without a shown name, 0 among them, give a null pointer, so a caller must test the result
// before printing it.
TEST(ResultNames, ShownNames) {
  EXPECT_STREQ(ShownResultName(0xF705), "CANT_LOG_ON");
  EXPECT_STREQ(ShownResultName(0xF70D), "INVALID_PARAMETERS");
  EXPECT_STREQ(ShownResultName(3), "UNABLE_TO_REGISTERAUTO");
  EXPECT_EQ(ShownResultName(0xF716), nullptr);
  EXPECT_EQ(ShownResultName(0), nullptr);
}

}  // namespace
