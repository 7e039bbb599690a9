// The built program over an install tree, without a screen: both lists on
// standard output, a stop on SIGTERM or "ConvMail" 6 with exit 0, a second
// router on the same install refused, and a refused start on standard
// error with exit 1.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "apptest.h"
#include "msgkit/mvia.h"
#include "platform/messages.h"
#include "router/filtre.h"
#include "router/listservice.h"

namespace {

namespace fs = std::filesystem;

class ProcessTest : public apptest::AppTest {
 public:
  void SetUp() override {
    AppTest::SetUp();
    // The program's own copy, beside links to the rest of the program
    // directory, so that its install directory is this tree.
    for (const auto& entry : fs::directory_iterator(MGW_BIN_DIR)) {
      const std::string name = entry.path().filename().string();
      if (fs::exists(fs::symlink_status(Install(name)))) continue;
      if (name == "mgw32") {
        fs::copy_file(entry.path(), Install(name));
      } else {
        fs::create_symlink(entry.path(), Install(name));
      }
    }
    router::SetInstallDirectory(install_.path());
    WriteGoodDriverIni("[General]\r\nPollingSec=1\r\n");
    ASSERT_EQ(CFiltre().SaveFiltre(""), 1);
  }

  struct Child {
    pid_t pid = -1;
    std::string out, err;
  };

  Child Spawn(const std::string& tag) {
    Child child;
    child.out = install_.file(tag + ".out");
    child.err = install_.file(tag + ".err");
    const std::string program = Install("mgw32");
    child.pid = ::fork();
    if (child.pid == 0) {
      ::unsetenv("DISPLAY");
      ::unsetenv("WAYLAND_DISPLAY");
      ::unsetenv("QT_QPA_PLATFORM");
      const int out = ::open(child.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int err = ::open(child.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return child;
  }
  static std::string Read(const std::string& path) {
    return fs::exists(path) ? testsupport::ReadFile(path) : std::string();
  }
  // Waits until the file holds `text`; false after `seconds`.
  static bool WaitFor(const std::string& path, const std::string& text, int seconds = 15) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (Read(path).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // The exit code, or -1 when the child did not end within `seconds` (it
  // is then killed).
  static int WaitExit(pid_t pid, int seconds = 15) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
};

TEST_F(ProcessTest, HeadlessItWritesTheListsToStandardOutputAndStopsOnSigterm) {
  Child child = Spawn("first");
  // The check's logged line, then the first pass's lines.
  ASSERT_TRUE(WaitFor(child.out, "Configuration incomplete: no mail service")) << Read(child.err);
  ASSERT_TRUE(WaitFor(child.out, "MGWMAIL")) << Read(child.out);
  EXPECT_EQ(platform::ReadProfileString(platform::MgwIniPath(), "TrobelPrinter32", "Thread", "", 0),
            std::to_string(child.pid));
  ::kill(child.pid, SIGTERM);
  EXPECT_EQ(WaitExit(child.pid), 0) << Read(child.err);
  EXPECT_EQ(platform::ReadProfileString(platform::MgwIniPath(), "TrobelPrinter32", "Thread",
                                        "<absent>", 0),
            "<absent>");
  // SERVFAX.DAT holds the conversion service.
  CListService fax;
  ASSERT_EQ(fax.LoadService(Data("SERVFAX.DAT")), 1);
  EXPECT_EQ(fax.GetCount(), 1);
}

TEST_F(ProcessTest, ConvMailSixEndsTheProgram) {
  Child child = Spawn("first");
  ASSERT_TRUE(WaitFor(child.out, "Configuration incomplete")) << Read(child.err);
  const std::string socket = runtime_.path() + "/ConvMail.sock";
  ASSERT_TRUE(platform::PostConvMail(socket, 6, 0));
  EXPECT_EQ(WaitExit(child.pid), 0) << Read(child.err);
}

TEST_F(ProcessTest, ASecondRouterOnTheSameInstallIsRefused) {
  Child first = Spawn("first");
  ASSERT_TRUE(WaitFor(first.out, "Configuration incomplete")) << Read(first.err);
  Child second = Spawn("second");
  EXPECT_EQ(WaitExit(second.pid), 1);
  EXPECT_NE(Read(second.err).find("another router runs on this install"), std::string::npos)
      << Read(second.err);
  EXPECT_EQ(::kill(first.pid, 0), 0);  // the first one runs on
  ::kill(first.pid, SIGTERM);
  EXPECT_EQ(WaitExit(first.pid), 0);
}

TEST_F(ProcessTest, ARefusedStartExitsOneWithItsMessageOnStandardError) {
  testsupport::WriteFile(Data("Driver.ini"), "[VidavadOza]\r\nViaOut=23\r\n");
  Child child = Spawn("first");
  EXPECT_EQ(WaitExit(child.pid), 1);
  EXPECT_NE(Read(child.err).find("The Corvane E-Mail Gateway is not correctly installed."),
            std::string::npos)
      << Read(child.err);
}

}  // namespace
