// The fax server stand-in: the tree it builds and the lock it holds.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "outside/faxserver/standin_server.h"
#include "outside/faxserver/standin_tree.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "testsupport/testsupport.h"

using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// The probe a client makes: read-only, denying writers.
enum class Probe { free, held, missing };
// Returns free when a read-only, writer-denying open succeeds and held when the open meets a lock.
// Other failures come back as missing, so a result of missing does not prove that the file is
// absent.
Probe ProbeLock(const std::string& path) {
  platform::File probe;
  int osError = 0;
  platform::FileCause cause = probe.Open(path, platform::FileAccess::read,
                                         platform::FileShare::denyWrite,
                                         platform::FileCreate::openExisting, &osError);
  if (cause == platform::FileCause::none) return Probe::free;
  // Both the cause and EBUSY must match. A refusal for some other reason, such as file
  // permissions, is then not mistaken for a held lock.
  if (cause == platform::FileCause::accessDenied && osError == EBUSY) return Probe::held;
  return Probe::missing;
}

TEST(StandinTree, BuildsEveryFileAndFolder) {
  TempDir dir;
  faxserver::TreeOptions options;
  // The root is not created beforehand, so BuildServerTree has to make it inside the temporary
  // folder.
  options.root = dir.file("srv");
  options.iniDirectory = dir.file("etc");
  // The lower-case name is expected back as the folder SMITH; the second name shows that an
  // underscore, a hyphen and a digit are accepted.
  options.users = {"smith", "J_DOE-2"};
  // The CR and the LF must each become a blank, so the value below reads "John  From: forged" on
  // one line.
  options.userDefaults.from = "John\r\nFrom: forged";
  options.userDefaults.coversheet = "FORM1.EPN";
  faxserver::TreeLayout layout;
  std::string error;
  ASSERT_TRUE(faxserver::BuildServerTree(options, &layout, &error)) << error;

  const std::string root = dir.file("srv") + "/";
  EXPECT_EQ(layout.iniPath, dir.file("etc") + "/CORVANE.INI");
  // The whole file is compared, so the order of the keys, the CR LF endings and the slash closing
  // each area path are all fixed here.
  EXPECT_EQ(ReadFile(layout.iniPath),
            "[SERVER]\r\n"
            "AllUserArea: " + root + "USERS/\r\n"
            "RequestArea: " + root + "REQUEST/\r\n"
            "SystemArea: " + root + "SYSTEM/\r\n"
            "ServerArea: " + root + "SERVER/\r\n"
            "\r\n[API]\r\nTrace: no\r\n");
  for (const char* user : {"SMITH", "J_DOE-2"}) {
    const std::string area = root + "USERS/" + user + "/";
    EXPECT_EQ(ReadFile(area + "C-OUT/MSGDIR.CTL"),
              "[CORVANE]\r\nType: SendDir\r\nRevision: A\r\n");
    EXPECT_EQ(ReadFile(area + "C-IN/MSGDIR.CTL"),
              "[CORVANE]\r\nType: ReceiveDir\r\nRevision: A\r\n");
    EXPECT_TRUE(platform::IsDirectory(area + "C-OUT/G3F"));
    EXPECT_TRUE(platform::IsDirectory(area + "C-OUT/PREVIEW"));
    // Outside text cannot add a line to USER.INI.
    EXPECT_EQ(ReadFile(area + "C-DB/USER.INI"),
              "[OPTIONS]\r\nFrom: John  From: forged\r\nCoversheet: FORM1.EPN\r\n"
              "Priority: NORMAL\r\nHeader: NoToFrDaTi\r\nQuality: NORMAL\r\n");
  }
  // The lock file has to exist after a build, with no bytes in it, before a server starts;
  // ProbeLock opens existing files only.
  EXPECT_EQ(platform::FileSize(layout.ServerLockPath()), 0);
  EXPECT_TRUE(platform::Exists(root + "SYSTEM/C-DB/USER.INI"));
  // The leading CR LF ties the key to the start of a line. What follows the opening quote is left
  // open.
  EXPECT_NE(ReadFile(root + "SYSTEM/C-DB/SETUP.INI").find("\r\nSysman: SYSMAN \""),
            std::string::npos);
  EXPECT_TRUE(platform::IsDirectory(root + "SERVER/C-DB"));
  // Building again over the tree gives the same tree.
  ASSERT_TRUE(faxserver::BuildServerTree(options, &layout, &error)) << error;
  // Reading the file after the second build would show content that was appended rather than
  // written anew.
  EXPECT_EQ(ReadFile(root + "USERS/SMITH/C-OUT/MSGDIR.CTL"),
            "[CORVANE]\r\nType: SendDir\r\nRevision: A\r\n");
}

TEST(StandinTree, RefusesBadUserNames) {
  // The cases are an empty name, one of eleven characters, one that climbs out of its folder and
  // one with a blank inside.
  for (const char* user : {"", "TOOLONGNAME", "../ETC", "A B"}) {
    // A new folder for each name keeps one case from leaving anything behind for the next.
    TempDir dir;
    faxserver::TreeOptions options;
    options.root = dir.file("srv");
    options.users = {user};
    std::string error;
    // The layout pointer is null here, so the refusal must work without one.
    EXPECT_FALSE(faxserver::BuildServerTree(options, nullptr, &error)) << user;
    EXPECT_NE(error.find("invalid fax user name"), std::string::npos) << user;
    EXPECT_FALSE(platform::Exists(dir.file("srv") + "/USERS/ETC")) << user;
  }
}

TEST(StandinServer, HoldsTheLockWhileRunning) {
  TempDir dir;
  faxserver::TreeOptions options;
  options.root = dir.file("srv");
  faxserver::TreeLayout layout;
  ASSERT_TRUE(faxserver::BuildServerTree(options, &layout, nullptr));
  const std::string lock = layout.ServerLockPath();
  faxserver::Server server(layout);
  // Constructing the server must not take the lock; that is left to Start.
  EXPECT_EQ(ProbeLock(lock), Probe::free);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  EXPECT_TRUE(server.Running());
  EXPECT_EQ(ProbeLock(lock), Probe::held);
  // Both servers share one layout and one process, so the lock has to shut out a second holder
  // even within the same process.
  faxserver::Server second(layout);
  EXPECT_FALSE(second.Start(&error));
  EXPECT_NE(error.find("another server"), std::string::npos);
  server.Stop();
  EXPECT_FALSE(server.Running());
  // The probe after Stop shows that the lock is released while the server object still exists.
  EXPECT_EQ(ProbeLock(lock), Probe::free);
  // Without a request area there is nothing to hold.
  faxserver::Server nowhere(faxserver::LayoutFor(dir.file("none"), ""));
  // LayoutFor is given a folder that was not built, so Start has no lock file to open and must
  // report failure.
  EXPECT_FALSE(nowhere.Start(&error));
}

TEST(StandinCommand, BuildsAndRunsUntilStopped) {
  TempDir dir;
  platform::Process build;
  std::string reason;
  ASSERT_TRUE(platform::Process::Start(
      {MGW_FAXSERVER_STANDIN, "build", dir.file("srv"), "--ini-dir", dir.file("etc"), "smith"},
      {}, &build, &reason))
      << reason;
  int code = -1;
  ASSERT_EQ(build.Wait(30000, &code), platform::WaitStatus::Exited);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(platform::Exists(dir.file("etc") + "/CORVANE.INI"));
  EXPECT_TRUE(platform::IsDirectory(dir.file("srv") + "/USERS/SMITH/C-DB"));

  // The path is spelled out because the tree was built by another process, which hands back no
  // layout.
  const std::string lock = dir.file("srv") + "/REQUEST/CORVANE.LOK";
  platform::Process run;
  ASSERT_TRUE(platform::Process::Start({MGW_FAXSERVER_STANDIN, "run", dir.file("srv")}, {},
                                       &run, &reason))
      << reason;
  Probe seen = Probe::free;
  // The child needs time to take the lock, so it is probed up to 500 times with 10 ms between
  // tries, about 5 seconds in sleeps. The loop ends at the first held.
  for (int i = 0; i < 500 && seen != Probe::held; ++i) {
    seen = ProbeLock(lock);
    if (seen != Probe::held) platform::SystemClock().Sleep(10);
  }
  EXPECT_EQ(seen, Probe::held);
  EXPECT_TRUE(run.Terminate(5000));
  // The probe comes after Terminate has returned, since the lock may still be held while the child
  // is ending.
  EXPECT_EQ(ProbeLock(lock), Probe::free);

  platform::Process usage;
  ASSERT_TRUE(platform::Process::Start({MGW_FAXSERVER_STANDIN, "fly"}, {}, &usage, &reason));
  ASSERT_EQ(usage.Wait(30000, &code), platform::WaitStatus::Exited);
  // An unknown verb ends with 2, while the refused run below ends with 1, so callers can tell
  // wrong usage from failed work.
  EXPECT_EQ(code, 2);

  // A result directory that is not there is refused before the server
  // starts, so no result would be lost to it.
  platform::Process noResults;
  ASSERT_TRUE(platform::Process::Start(
      {MGW_FAXSERVER_STANDIN, "run", dir.file("srv"), "--results", dir.file("none")}, {},
      &noResults, &reason));
  ASSERT_EQ(noResults.Wait(30000, &code), platform::WaitStatus::Exited);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(ProbeLock(lock), Probe::free);
}

}  // namespace
