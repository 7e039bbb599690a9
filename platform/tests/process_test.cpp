/*
 * Runs a helper program as a child and checks how it is started, waited for, ended and collected,
 * and how command templates are split into arguments. The helper's first argument picks its
 * behaviour, and it answers through its exit code or a file that the test reads back. RunHidden
 * does start, wait and time-out in one call, while Process::Start leaves Wait and Terminate to the
 * caller. Some time-outs run on a fake clock, but the polling helpers use real time because they
 * depend on other processes making progress.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "testsupport/testsupport.h"

namespace {

using platform::Process;
using platform::ProcessOptions;
using platform::WaitStatus;
using testsupport::ReadFile;
using testsupport::TempDir;

const std::string kChild = MGW_TEST_CHILD;

// The arguments the child wrote, each ended by a NUL.
std::vector<std::string> SplitNul(const std::string& bytes) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // Empty arguments are kept and bytes after the last NUL are dropped: "a", NUL, NUL, "b" gives
  // "a" and "".
  for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
    parts.push_back(bytes.substr(start, end - start));
  return parts;
}

// Waits in real time for a file that a child writes.
bool WaitForFile(const std::string& path, int millis = 5000) {
  // The check comes before the limit, so millis = 0 means one look without sleeping.
  for (int waited = 0;; waited += 10) {
    if (std::filesystem::exists(path)) return true;
    if (waited >= millis) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// True once a process is gone or only a zombie (its parent is not us, so
// it may linger unreaped for a moment).
bool ProcessGone(pid_t pid, int millis = 5000) {
  for (int waited = 0;; waited += 10) {
    std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    if (stat.empty()) return true;
    // The program name stands in parentheses and may itself contain spaces or ')', so the search
    // runs from the right. In "812 (a) b) Z 1" the state letter is two places after the last ')'.
    std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')
      return true;
    if (waited >= millis) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Installs a FakeClock for one test.
class FakeClockScope {
 public:
  FakeClockScope() { platform::SetCurrentClock(&clock_); }
  // Runs before clock_ is destroyed, so the process-wide pointer does not outlive its target.
  ~FakeClockScope() { platform::SetCurrentClock(nullptr); }
  platform::FakeClock& clock() { return clock_; }

 private:
  platform::FakeClock clock_{1000};
};

TEST(Process, ExitCodeOfTheChildIsReported) {
  for (int expected : {0, 3, 255}) {
    // A value no case expects, so an exit code that was not written shows up.
    int code = -7;
    std::string error;
    EXPECT_EQ(platform::RunHidden({kChild, "exit", std::to_string(expected)}, {}, -1, &code,
                                  &error),
              WaitStatus::Exited)
        << error;
    EXPECT_EQ(code, expected);
  }
}

TEST(Process, ArgumentsReachTheChildUnchanged) {
  TempDir dir;
  std::string out = dir.file("argv");
  // Quotes, wildcards, an empty string and a byte that is not valid UTF-8 must pass as they are.
  // If a shell were involved, the $(touch ...) argument would create the file whose absence is
  // checked below.
  std::vector<std::string> args = {
      "two words", "\"quoted\"", "back\\slash\\\"", "", "-rf", "$(touch " + dir.file("pwned") + ")",
      "*", "semi;colon && echo", "tab\there", "\xE9t\xE9"};
  std::vector<std::string> argv = {kChild, "argv", out};
  argv.insert(argv.end(), args.begin(), args.end());
  int code = -1;
  ASSERT_EQ(platform::RunHidden(argv, {}, 10000, &code), WaitStatus::Exited);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(SplitNul(ReadFile(out)), args);
  EXPECT_FALSE(std::filesystem::exists(dir.file("pwned")));
}

TEST(Process, ChildGetsItsOwnGroupNullInputAndNoInheritedDescriptors) {
  TempDir dir;
  std::filesystem::create_directory(dir.file("work dir"));
  // A descriptor opened without close-on-exec, as another library might.
  int leaky = ::open("/dev/null", O_RDONLY);
  // A number below 3 would be hidden among the standard streams, and the "fds=0,1,2" check would
  // prove nothing.
  ASSERT_GE(leaky, 3);
  testsupport::ScopedEnv replaced("MGW_TEST_REPLACED", std::string("old"));
  ProcessOptions options;
  options.workingDirectory = dir.file("work dir");
  // With a repeated name the last entry wins, and it also replaces the "old" value inherited from
  // this process.
  options.environment = {{"MGW_TEST_REPLACED", "first"}, {"MGW_TEST_REPLACED", "new value"}};
  std::string out = dir.file("report");
  int code = -1;
  WaitStatus status =
      platform::RunHidden({kChild, "report", out, "MGW_TEST_REPLACED"}, options, 10000, &code);
  ::close(leaky);
  ASSERT_EQ(status, WaitStatus::Exited);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(ReadFile(out), "cwd=" + dir.file("work dir") +
                               "\npgid_is_pid=1\nstdin_bytes=0\nfds=0,1,2\nenv=new value\n");
}

TEST(Process, ChildInTheCallersGroupIsEndedAlone) {
  TempDir dir;
  ProcessOptions options;
  options.sameProcessGroup = true;
  std::string out = dir.file("report");
  int code = -1;
  ASSERT_EQ(platform::RunHidden({kChild, "report", out, "X"}, options, 10000, &code),
            WaitStatus::Exited);
  EXPECT_NE(ReadFile(out).find("pgid_is_pid=0\n"), std::string::npos);

  Process sleeper;
  ASSERT_TRUE(Process::Start({kChild, "sleep", "30"}, options, &sleeper));
  EXPECT_EQ(::getpgid(sleeper.pid()), ::getpgrp());
  // The child shares the test runner's group, so the signal must go to its pid alone; a group
  // signal would end the tests as well.
  EXPECT_TRUE(sleeper.Terminate(2000));
  EXPECT_EQ(sleeper.Wait(0, &code), WaitStatus::Signalled);
  EXPECT_EQ(code, SIGTERM);
}

TEST(Process, WrapperEndsItsOwnGroupWithoutReachingItsCaller) {
  TempDir dir;
  std::string out = dir.file("report");
  int code = -1;
  // The wrapper's own end is SIGKILL from its group kill; we, its caller,
  // live on.
  ASSERT_EQ(platform::RunHidden({kChild, "groupend", out}, {}, 20000, &code),
            WaitStatus::Signalled);
  EXPECT_EQ(code, SIGKILL);
  std::string report = ReadFile(out);
  // The first line tells how the wrapper's own child ended: by SIGTERM, unlike the wrapper itself.
  EXPECT_EQ(report.substr(0, report.find('\n')), "signalled " + std::to_string(SIGTERM));
  std::size_t at = report.find("second=");
  ASSERT_NE(at, std::string::npos);
  // Skips the 7 characters of "second="; stoi stops at the first character that is not a digit.
  EXPECT_TRUE(ProcessGone(std::stoi(report.substr(at + 7))));
}

TEST(Process, StartFailsCleanly) {
  TempDir dir;
  testsupport::WriteFile(dir.file("not-executable"), "#!/bin/sh\nexit 0\n");
  // Covers failures of lookup, permission, file type and working directory, plus an empty argument
  // list and an empty program name. They must come back from Start with a message, not later as an
  // exit code.
  struct Case {
    std::vector<std::string> argv;
    std::string workingDirectory;
  } cases[] = {
      {{dir.file("missing-program")}, ""},
      {{"mgw-no-such-program-anywhere"}, ""},
      {{dir.file("not-executable")}, ""},
      {{dir.path()}, ""},
      {{kChild, "exit", "0"}, dir.file("no-such-dir")},
      {{}, ""},
      {{""}, ""},
  };
  for (const Case& c : cases) {
    ProcessOptions options;
    options.workingDirectory = c.workingDirectory;
    Process process;
    std::string error;
    EXPECT_FALSE(Process::Start(c.argv, options, &process, &error))
        << (c.argv.empty() ? "(none)" : c.argv[0]);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(process.started());
    EXPECT_FALSE(process.IsRunning());
    EXPECT_EQ(process.Wait(100), WaitStatus::Failed);
    // Starts at 0, so the -1 expected below has to be written by the failing call.
    int code = 0;
    EXPECT_EQ(platform::RunHidden(c.argv, options, 100, &code), WaitStatus::Failed);
    EXPECT_EQ(code, -1);
  }
}

TEST(Process, TimeOutEndsTheChildAndItsOwnChildren) {
  TempDir dir;
  std::string pidFile = dir.file("grandchild");
  auto begin = std::chrono::steady_clock::now();
  std::string error;
  WaitStatus status =
      platform::RunHidden({kChild, "family", pidFile, "30"}, {}, 1500, nullptr, &error);
  EXPECT_EQ(status, WaitStatus::TimedOut);
  EXPECT_FALSE(error.empty());
  // The helper was asked for 30 seconds, so finishing within 10 shows that the time-out ended it.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
  // With 0 there is a single look: the helper must have written the file before it was ended.
  ASSERT_TRUE(WaitForFile(pidFile, 0));
  pid_t grandchild = std::stoi(ReadFile(pidFile));
  EXPECT_TRUE(ProcessGone(grandchild));
}

TEST(Process, TimeOutIsMeasuredOnTheInjectedClock) {
  FakeClockScope fake;
  Process process;
  ASSERT_TRUE(Process::Start({kChild, "sleep", "30"}, {}, &process));
  auto begin = std::chrono::steady_clock::now();
  int code = 0;
  // A minute passes on the fake clock while the child's 30-second sleep runs in real time, so it
  // is still alive afterwards.
  EXPECT_EQ(process.Wait(60000, &code), WaitStatus::TimedOut);
  EXPECT_EQ(code, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
  EXPECT_GE(fake.clock().SleptMillis(), 60000);
  EXPECT_TRUE(process.IsRunning());
  // A time-out is not an end: the program runs on until ended.
  EXPECT_TRUE(process.Terminate(1000));
  EXPECT_FALSE(process.IsRunning());
  // The end was collected during Terminate; Wait with 0 returns the remembered result without
  // waiting.
  EXPECT_EQ(process.Wait(0, &code), WaitStatus::Signalled);
  EXPECT_EQ(code, SIGTERM);
}

TEST(Process, WaitWithoutLimitSeesAnExitUnderAFakeClock) {
  FakeClockScope fake;
  TempDir dir;
  int code = -1;
  // With -1 there is no deadline to reach, so the wait can end only by noticing the real exit
  // while fake time runs ahead.
  EXPECT_EQ(platform::RunHidden({kChild, "exit", "9"}, {}, -1, &code), WaitStatus::Exited);
  EXPECT_EQ(code, 9);
}

TEST(Process, ChildThatIgnoresTerminationIsKilledAfterTheGrace) {
  TempDir dir;
  Process process;
  ASSERT_TRUE(Process::Start({kChild, "stubborn", "30"}, {}, &process));
  // Let it install its handler before it is asked to end.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The child survives SIGTERM, so after the 300 ms grace it takes SIGKILL, which then becomes the
  // reported signal.
  EXPECT_TRUE(process.Terminate(300));
  int code = 0;
  EXPECT_EQ(process.Wait(0, &code), WaitStatus::Signalled);
  EXPECT_EQ(code, SIGKILL);
}

TEST(Process, TerminateAfterTheLeaderEndedStillEndsWhatItLeftInItsGroup) {
  TempDir dir;
  std::string pidFile = dir.file("grandchild");
  Process process;
  // The leader exits at once; its child stays in the group.
  ASSERT_TRUE(Process::Start({kChild, "family", pidFile, "0", "30"}, {}, &process));
  ASSERT_TRUE(WaitForFile(pidFile));
  int code = -1;
  ASSERT_EQ(process.Wait(10000, &code), WaitStatus::Exited);
  EXPECT_EQ(code, 0);
  pid_t grandchild = std::stoi(ReadFile(pidFile));
  // One look without waiting confirms that the grandchild is still alive, or the check after
  // Terminate would mean nothing.
  EXPECT_FALSE(ProcessGone(grandchild, 0));
  // The leader has already been collected, so Terminate must still signal the group rather than
  // return early because the process has ended.
  EXPECT_TRUE(process.Terminate(1000));
  EXPECT_TRUE(ProcessGone(grandchild));
  // The leader's own end stays what it was.
  EXPECT_EQ(process.Wait(0, &code), WaitStatus::Exited);
  EXPECT_EQ(code, 0);
}

TEST(Process, DestroyingARunningProcessEndsAndCollectsIt) {
  pid_t pid = -1;
  {
    Process process;
    ASSERT_TRUE(Process::Start({kChild, "sleep", "30"}, {}, &process));
    pid = process.pid();
    EXPECT_TRUE(process.IsRunning());
    // The move hands over the child and leaves the source not started, so just one destructor ends
    // and collects it.
    Process moved(std::move(process));
    EXPECT_FALSE(process.started());
    EXPECT_EQ(moved.pid(), pid);
  }
  // Collected, so not even a zombie is left.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(pid)));
}

TEST(Process, CommandTemplatesSplitAsWindowsCommandLines) {
  struct Case {
    // Backslashes count only before a quote: 2n of them give n and the quote opens or closes, 2n+1
    // give n and a literal quote. So four before "f g" leave two, three before a quote leave one
    // plus the quote, and the two in h\\i stay as they are.
    std::string commandTemplate;
    // The file replaces %1 after the split, so its blanks and quotes cannot create new arguments,
    // and a %1 inside it is not expanded again. A file starting with "-" that forms a whole
    // argument gets "./" in front, so it is not read as an option. Without %1 a non-empty file is
    // appended.
    std::string file;
    bool ok;
    std::vector<std::string> argv;
  } cases[] = {
      {R"("/opt/My Apps/mgw-print" --verb print "%1")", "/tmp/a b.doc", true,
       {"/opt/My Apps/mgw-print", "--verb", "print", "/tmp/a b.doc"}},
      {R"(/usr/bin/prog %1)", R"(/tmp/a "b" c;d.doc)", true, {"/usr/bin/prog", R"(/tmp/a "b" c;d.doc)"}},
      {R"(prog "%1" %1)", "x \"y\" z", true, {"prog", "x \"y\" z", "x \"y\" z"}},
      {R"(prog -f %1 -x)", "-rf", true, {"prog", "-f", "./-rf", "-x"}},
      {R"(prog --file=%1)", "x y", true, {"prog", "--file=x y"}},
      {R"(prog %1)", "a%1b", true, {"prog", "a%1b"}},
      {R"(prog /p)", "/tmp/f g", true, {"prog", "/p", "/tmp/f g"}},
      {R"(prog /p)", "", true, {"prog", "/p"}},
      {R"("C:\Program Files\App\app.exe" /p "%1")", "f", true,
       {R"(C:\Program Files\App\app.exe)", "/p", "f"}},
      {R"(prog a\"b "c d" e\\\\"f g" h\\i j\\\"k)", "", true,
       {"prog", R"(a"b)", "c d", R"(e\\f g)", R"(h\\i)", R"(j\"k)"}},
      {R"(prog "say ""hi""")", "", true, {"prog", R"(say "hi")"}},
      {"  prog\targ  ", "", true, {"prog", "arg"}},
      {R"("/usr/bin/x y)", "", true, {"/usr/bin/x y"}},
      {"", "f", false, {}},
      {"   ", "f", false, {}},
      {R"("" %1)", "f", false, {}},
  };
  for (const Case& c : cases) {
    // The old content must be gone in each case, including the failing ones, which expect an empty
    // list.
    std::vector<std::string> argv = {"stale"};
    EXPECT_EQ(platform::SplitCommandTemplate(c.commandTemplate, c.file, &argv), c.ok)
        << c.commandTemplate;
    EXPECT_EQ(argv, c.argv) << c.commandTemplate;
  }
}

TEST(Process, FileFromATemplateReachesTheChildAsOneArgument) {
  TempDir dir;
  std::string out = dir.file("argv");
  std::string file = "/tmp/report \"final\" v2; rm -rf x.doc";
  std::vector<std::string> argv;
  ASSERT_TRUE(platform::SplitCommandTemplate("\"" + kChild + "\" argv \"" + out + "\" \"%1\"",
                                             file, &argv));
  int code = -1;
  ASSERT_EQ(platform::RunHidden(argv, {}, 10000, &code), WaitStatus::Exited);
  EXPECT_EQ(code, 0);
  // The quotes, semicolon and blanks of the file name arrive in a single argument, so neither the
  // split nor the start interpreted them.
  EXPECT_EQ(SplitNul(ReadFile(out)), std::vector<std::string>{file});
}

}  // namespace
