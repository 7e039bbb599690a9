// Sessions, areas, the user lock, the server test and auto files.
#include "crmail/crsession.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <thread>

#include "crmail/crmail.h"
#include "crmail/crtrace.h"
#include "crmail/tests/server_tree.h"
#include "outside/faxserver/standin_server.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/process.h"

using namespace crmail;
using crtest::RecordReport;
using crtest::Reports;
using crtest::ServerTree;

namespace {

using Texts = std::vector<std::string>;

// The zeroed buffer makes a failed call return an empty string, and the failure is recorded here.
// 300 bytes leave room for the path of the test tree.
std::string OutDir(CrxSession* session) {
  char buffer[300] = {};
  EXPECT_EQ(CrxGetUserOutDir(session, buffer, sizeof buffer), 0);
  return buffer;
}

TEST(Session, WithoutUser) {
  ServerTree tree;
  ASSERT_TRUE(tree.built());
  CrxSession* session = nullptr;
  ASSERT_EQ(CrxAPIInit(&session, nullptr, 0, RecordReport), 0);
  ASSERT_NE(session, nullptr);
  char buffer[300];
  // A session opened without a user has no user directories, hence 0xF727 from the three user
  // getters. The system area comes from CORVANE.INI and needs no user.
  EXPECT_EQ(CrxGetUserOutDir(session, buffer, sizeof buffer), 0xF727);
  EXPECT_EQ(CrxGetUserInDir(session, buffer, sizeof buffer), 0xF727);
  EXPECT_EQ(CrxGetUserArea(session, buffer, sizeof buffer), 0xF727);
  EXPECT_EQ(CrxGetSystemArea(session, buffer, sizeof buffer), 0);
  EXPECT_EQ(std::string(buffer), tree.layout().systemArea);
  EXPECT_EQ(CrxAPIClosedown(session), 0);
  EXPECT_TRUE(Reports().empty());
}

TEST(Session, UserNamesAndDirectories) {
  ServerTree tree({"SMITH"});
  // Nine characters are too many for a user name, and a space, a dot or a slash is refused before
  // any directory is looked for. The name is folded to upper case first: "jones" is reported as
  // JONES, and "smith" opens the directory SMITH.
  struct Case {
    const char* name;
    uint16_t result;
    Texts reports;
  } cases[] = {
      {"", 0xF700, {"Invalid user name"}},
      {"ABCDEFGHI", 0xF700, {"Invalid user name"}},
      {"a b", 0xF700, {"Invalid characters in user name"}},
      {"a.b", 0xF700, {"Invalid characters in user name"}},
      {"../x", 0xF700, {"Invalid characters in user name"}},
      {"jones", 0xF704,
       {"Directory " + tree.layout().allUserArea + "JONES not found"}},
      {"smith", 0, {}},
  };
  for (const auto& c : cases) {
    Reports().clear();
    // A value other than null shows that a failed call leaves the caller's pointer alone. With
    // null, a call that stored null on failure would look the same.
    CrxSession* session = reinterpret_cast<CrxSession*>(0x1);
    EXPECT_EQ(CrxAPIInit(&session, c.name, 0, RecordReport), c.result) << c.name;
    EXPECT_EQ(Reports(), c.reports) << c.name;
    if (c.result != 0) {
      EXPECT_EQ(session, reinterpret_cast<CrxSession*>(0x1)) << c.name;
      continue;
    }
    const std::string area = tree.layout().allUserArea + "SMITH/";
    EXPECT_EQ(OutDir(session), area + "C-OUT/");
    char buffer[300];
    EXPECT_EQ(CrxGetUserInDir(session, buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), area + "C-IN/");
    EXPECT_EQ(CrxGetUserArea(session, buffer, sizeof buffer), 0);
    EXPECT_EQ(std::string(buffer), area);
    EXPECT_EQ(CrxAPIClosedown(session), 0);
  }
}

TEST(Session, EachMissingUserDirectoryIsNamed) {
  // The empty string removes the user's directory itself. C-DB and C-OUT vanish with it, yet one
  // report is expected, for the outermost missing directory.
  for (const char* sub : {"", "/C-DB", "/C-OUT"}) {
    // Every round needs a fresh tree, because the removal of the previous round would otherwise
    // still be in effect and change which directory is named.
    ServerTree tree({"SMITH"});
    const std::string missing = tree.layout().allUserArea + "SMITH" + sub;
    std::filesystem::remove_all(missing);
    CrxSession* session = nullptr;
    EXPECT_EQ(CrxAPIInit(&session, "SMITH", 0, RecordReport), 0xF704) << sub;
    EXPECT_EQ(Reports(), Texts{"Directory " + missing + " not found"}) << sub;
  }
  // The in directory is not needed to open a session.
  ServerTree tree({"SMITH"});
  std::filesystem::remove_all(tree.layout().allUserArea + "SMITH/C-IN");
  CrxSession* session = nullptr;
  ASSERT_EQ(CrxAPIInit(&session, "SMITH", 0, nullptr), 0);
  CrxAPIClosedown(session);
}

TEST(Session, StaleAndForeignHandlesAreRefused) {
  ServerTree tree;
  CrxSession* session = nullptr;
  // Opened with the user lock, so closing has to release it too. If it did not, the second opening
  // for SMITH further down would fail with 0xF705.
  ASSERT_EQ(CrxAPIInit(&session, "SMITH", 1, RecordReport), 0);
  ASSERT_EQ(CrxAPIClosedown(session), 0);
  char buffer[300];
  EXPECT_EQ(CrxAPIClosedown(session), 0xF701);
  EXPECT_EQ(CrxGetUserOutDir(session, buffer, sizeof buffer), 0xF701);
  EXPECT_EQ(CrxGetSystemArea(session, buffer, sizeof buffer), 0xF701);
  EXPECT_EQ(CrxCheckServer(session), 0xF701);
  EXPECT_EQ(CrxGetUserCoversheet(session, buffer, sizeof buffer), 0xF701);
  // The other arguments are well formed, so the stale handle alone decides the result.
  EXPECT_EQ(CrxCreateAutoFile(session, "RQST", "TMP", "/tmp", buffer), 0xF701);
  // A new session never takes over the old handle's value.
  CrxSession* next = nullptr;
  ASSERT_EQ(CrxAPIInit(&next, "SMITH", 1, RecordReport), 0);
  EXPECT_NE(next, session);
  // Asked again while another session is open: the old handle must not lead to the new session.
  EXPECT_EQ(CrxGetUserOutDir(session, buffer, sizeof buffer), 0xF701);
  // A pointer that is no handle at all.
  int notASession = 123456;
  EXPECT_EQ(CrxAPIClosedown(reinterpret_cast<CrxSession*>(&notASession)), 0xF701);
  EXPECT_EQ(CrxAPIClosedown(nullptr), 0xF701);
  EXPECT_EQ(CrxAPIClosedown(next), 0);
  EXPECT_TRUE(Reports().empty());
}

TEST(Session, BufferLengthBoundaries) {
  ServerTree tree;
  CrxSession* session = nullptr;
  ASSERT_EQ(CrxAPIInit(&session, "SMITH", 0, nullptr), 0);
  // These sizes leave out the terminating zero. A length equal to the size is therefore one too
  // short and gives 0xF715, and size + 1 is the smallest that fits: a path of 20 characters needs
  // 21 bytes.
  const short out = static_cast<short>(OutDir(session).size());
  const short system = static_cast<short>(tree.layout().systemArea.size());
  const short area = static_cast<short>(tree.layout().UserArea("SMITH").size());
  using Getter = uint16_t (*)(CrxSession*, char*, short);
  struct Case {
    Getter get;
    short length;
    uint16_t result;
  } cases[] = {
      {CrxGetUserOutDir, out, 0xF715},    {CrxGetUserOutDir, short(out + 1), 0},
      {CrxGetUserInDir, -1, 0xF715},      {CrxGetSystemArea, system, 0xF715},
      {CrxGetSystemArea, short(system + 1), 0}, {CrxGetUserArea, area, 0xF715},
      {CrxGetUserArea, short(area + 1), 0},
  };
  for (const auto& c : cases) {
    char buffer[400];
    // The fill character makes a partial copy visible when the length is refused. The row with -1
    // checks that a negative length is not turned into a huge unsigned one.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(c.get(session, buffer, c.length), c.result) << c.length;
    if (c.result != 0) {
      EXPECT_EQ(buffer[0], 'x');  // nothing copied
    }
  }
  char version[9];
  short number = 0;
  EXPECT_EQ(CrxGetAPIVersion(version, 8, &number), 0xF715);
  EXPECT_EQ(CrxGetAPIVersion(version, 9, &number), 0);
  EXPECT_STREQ(version, "7.5.0.65");
  EXPECT_EQ(number, 0x0600);
  // Every output is optional here: with null for both, the length of 0 is not held against the
  // caller.
  EXPECT_EQ(CrxGetAPIVersion(nullptr, 0, nullptr), 0);
  CrxAPIClosedown(session);
}

// --- CORVANE.INI -------------------------------------------------------

TEST(Areas, MissingFileReportsInOrder) {
  ServerTree tree;
  std::filesystem::remove(tree.layout().iniPath);
  CrxSession* session = nullptr;
  {
    // Unset for this block only. The variable comes back at its end, which is why the call after
    // the block gives just the second of the two reports.
    testsupport::ScopedEnv unset("CRVXINIT", std::nullopt);
    EXPECT_EQ(CrxAPIInit(&session, nullptr, 0, RecordReport), 0xF702);
    EXPECT_EQ(Reports(), (Texts{"CRVXINIT environment variable missing",
                                "File CORVANE.INI not found"}));
  }
  Reports().clear();
  EXPECT_EQ(CrxAPIInit(&session, nullptr, 0, RecordReport), 0xF702);
  EXPECT_EQ(Reports(), Texts{"File CORVANE.INI not found"});
  // Without a callback the same code, nothing reported.
  Reports().clear();
  EXPECT_EQ(CrxAPIInit(&session, nullptr, 0, nullptr), 0xF702);
  EXPECT_TRUE(Reports().empty());
  // Without a session the server test has to read the areas itself, so the missing file's code
  // comes through instead of "not running".
  EXPECT_EQ(CrxCheckServer(nullptr), 0xF702);
}

// The place of CORVANE.INI is kept between sessions while the file and its
// directory stay the same: a new text, a file that others may now change,
// and a file that is gone are each seen by the next session.
TEST(Areas, TheKeptIniGivesWayToAChangedOne) {
  ServerTree tree;
  const std::string users = tree.layout().allUserArea;
  auto systemArea = [](CrxSession* session) {
    char buffer[257] = {};
    CrxGetSystemArea(session, buffer, sizeof buffer);
    return std::string(buffer);
  };
  // The three paths are equally long, so the file's size is the same after each rewrite. A check
  // that compared sizes alone would keep serving the first path.
  for (const char* system : {"/sys-one/", "/sys-two/", "/sys-six/"}) {
    tree.WriteIni("[SERVER]\r\nAllUserArea: " + users + "\r\nRequestArea: /r/\r\nSystemArea: " +
                  system + "\r\n");
    // The first pass has to notice the rewritten file; the second finds it unchanged and must
    // still give the same area.
    for (int twice = 0; twice < 2; ++twice) {
      CrxSession* session = nullptr;
      ASSERT_EQ(CrxAPIInit(&session, nullptr, 0, RecordReport), 0);
      EXPECT_EQ(systemArea(session), system);
      CrxAPIClosedown(session);
    }
  }
  // A file that others may write to is treated as if it were not there, with the same code and
  // report. Taking that permission away again makes the file usable, so the refusal itself must
  // not be kept.
  CrxSession* session = nullptr;
  ::chmod(tree.layout().iniPath.c_str(), 0666);
  Reports().clear();
  EXPECT_EQ(CrxAPIInit(&session, nullptr, 0, RecordReport), 0xF702);
  EXPECT_EQ(Reports(), Texts{"File CORVANE.INI not found"});
  ::chmod(tree.layout().iniPath.c_str(), 0644);
  ASSERT_EQ(CrxAPIInit(&session, nullptr, 0, RecordReport), 0);
  CrxAPIClosedown(session);
  std::filesystem::remove(tree.layout().iniPath);
  EXPECT_EQ(CrxAPIInit(&session, nullptr, 0, RecordReport), 0xF702);
}

TEST(Areas, ParagraphsAndAreaLines) {
  ServerTree tree;
  const std::string users = tree.layout().allUserArea;
  // Missing lines are reported one by one, SystemArea before AllUserArea. A path with a drive
  // letter is reported and then counts as missing, which makes two reports. The last row shows
  // what is accepted: the paragraph [SERVER-WKN], "=" in place of ":", backslashes turned to
  // slashes and a final slash added, so \\SRV\REQ becomes //SRV/REQ/.
  struct Case {
    std::string ini;
    uint16_t result;
    Texts reports;
  } cases[] = {
      {"[OTHER]\r\nAllUserArea: /x/\r\n", 0xF703,
       {"[SERVER] Paragraph missing from CORVANE.INI file"}},
      {"[SERVER]\r\nRequestArea: /r/\r\n", 0xF703,
       {"SystemArea line missing from CORVANE.INI file",
        "AllUserArea line missing from CORVANE.INI file"}},
      {"[SERVER]\r\nAllUserArea: /u/\r\nSystemArea: /s/\r\n", 0xF703,
       {"RequestArea line missing from CORVANE.INI file"}},
      {"[SERVER]\r\nAllUserArea: C:\\CORVANE\\USERS\\\r\nRequestArea: /r/\r\nSystemArea: /s/\r\n",
       0xF703,
       {"AllUserArea path 'C:\\CORVANE\\USERS\\' has a drive letter, which is not supported",
        "AllUserArea line missing from CORVANE.INI file"}},
      {"[SERVER-WKN]\r\nAllUserArea=" + users + "\r\nRequestArea=\\\\SRV\\REQ\r\n"
       "SystemArea: /sys\r\n",
       0, {}},
  };
  for (const auto& c : cases) {
    tree.WriteIni(c.ini);
    Reports().clear();
    CrxSession* session = nullptr;
    EXPECT_EQ(CrxAPIInit(&session, nullptr, 0, RecordReport), c.result) << c.ini;
    EXPECT_EQ(Reports(), c.reports) << c.ini;
    if (c.result != 0) continue;
    // The public getters do not give out the request area, so the session's own fields are read
    // here.
    Session* s = FindSession(session);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->allUserArea, users);
    EXPECT_EQ(s->requestArea, "//SRV/REQ/");
    EXPECT_EQ(s->systemArea, "/sys/");
    // The row has no line for this area. It stays empty and, unlike the three areas above, its
    // absence is neither an error nor reported.
    EXPECT_EQ(s->serverArea, "");
    CrxAPIClosedown(session);
  }
}

// --- the user lock ------------------------------------------------------

TEST(UserLock, SecondSessionOfALockedUserIsRefused) {
  ServerTree tree;
  const std::string lock = tree.layout().UserArea("SMITH") + "C-DB/CORVANE.LOK";
  ASSERT_FALSE(platform::Exists(lock));
  CrxSession* first = nullptr;
  // The lower-case name here and the upper-case one below must meet at the same lock file, so the
  // lock cannot be avoided by spelling the user differently.
  ASSERT_EQ(CrxAPIInit(&first, "smith", 1, RecordReport), 0);
  EXPECT_TRUE(platform::Exists(lock));  // created empty
  CrxSession* second = nullptr;
  EXPECT_EQ(CrxAPIInit(&second, "SMITH", 1, RecordReport), 0xF705);
  EXPECT_EQ(Reports(), Texts{"User already logged on - cannot open " + lock});
  // The refused call leaves the pointer null, and it is used again for the openings that follow.
  EXPECT_EQ(second, nullptr);
  // Without the lock flag the user may still open a session.
  ASSERT_EQ(CrxAPIInit(&second, "SMITH", 0, RecordReport), 0);
  EXPECT_EQ(CrxAPIClosedown(second), 0);
  // Closing the first releases the lock.
  EXPECT_EQ(CrxAPIClosedown(first), 0);
  // The lock file still exists at this point from the first session. What refuses a user is
  // somebody holding it open, not its presence.
  ASSERT_EQ(CrxAPIInit(&second, "SMITH", 1, RecordReport), 0);
  EXPECT_EQ(CrxAPIClosedown(second), 0);
}

TEST(UserLock, HeldByAnotherProcess) {
  ServerTree tree;
  // Two pipes set the order: the child tells that it has the lock, then keeps the session open
  // until the parent has tried and been refused. With one direction missing, either side could run
  // ahead and the test would depend on timing.
  int toChild[2], toParent[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(toParent), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    CrxSession* session = nullptr;
    char ok = CrxAPIInit(&session, "SMITH", 1, nullptr) == 0 ? 'y' : 'n';
    (void)!::write(toParent[1], &ok, 1);
    char go;
    (void)!::read(toChild[0], &go, 1);
    // The exit code carries the child's result, because a failed expectation in the child would
    // not reach the parent's test run. _exit also skips the child's copy of the tree's destructor,
    // so the parent keeps its files.
    _exit(CrxAPIClosedown(session) == 0 ? 0 : 1);
  }
  char ok = 0;
  ASSERT_EQ(::read(toParent[0], &ok, 1), 1);
  ASSERT_EQ(ok, 'y');
  CrxSession* session = nullptr;
  EXPECT_EQ(CrxAPIInit(&session, "SMITH", 1, RecordReport), 0xF705);
  (void)!::write(toChild[1], "g", 1);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Possible only because the child has closed its session and ended by now; the wait above
  // guarantees both.
  EXPECT_EQ(CrxAPIInit(&session, "SMITH", 1, RecordReport), 0);
  CrxAPIClosedown(session);
  for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]}) ::close(fd);
}

TEST(UserLock, UnreadableLockFile) {
  // File permissions do not stop root, so the refusal tested here could not happen.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  ServerTree tree;
  const std::string lock = tree.layout().UserArea("SMITH") + "C-DB/CORVANE.LOK";
  testsupport::WriteFile(lock, "");
  ::chmod(lock.c_str(), 0200);
  CrxSession* session = nullptr;
  // The code is the same as for a user already logged on. Only the report tells the two apart, so
  // its text is part of what is tested.
  EXPECT_EQ(CrxAPIInit(&session, "SMITH", 1, RecordReport), 0xF705);
  EXPECT_EQ(Reports(), Texts{"Cannot access file " + lock});
}

// --- the server test ----------------------------------------------------

TEST(ServerCheck, StandInInThisProcess) {
  ServerTree tree;
  CrxSession* session = nullptr;
  ASSERT_EQ(CrxAPIInit(&session, nullptr, 0, RecordReport), 0);
  // Asked before any server exists. With a null session the answer must be the same, as the areas
  // then come from CORVANE.INI directly.
  EXPECT_EQ(CrxCheckServer(session), 0xF70C);
  EXPECT_EQ(CrxCheckServer(nullptr), 0xF70C);
  {
    faxserver::Server server(tree.layout());
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    EXPECT_EQ(CrxCheckServer(session), 0);
    EXPECT_EQ(CrxCheckServer(nullptr), 0);
    // A second stand-in on the same tree cannot start.
    faxserver::Server other(tree.layout());
    // The first server still holds the lock file, which is what keeps a second one on the same
    // tree from starting.
    EXPECT_FALSE(other.Start(&error));
    // Stopped explicitly, so that the next check sees the effect of Stop and not that of the
    // destructor at the end of the block.
    server.Stop();
    EXPECT_EQ(CrxCheckServer(session), 0xF70C);
  }
  EXPECT_TRUE(Reports().empty());  // "not running" is not reported
  CrxAPIClosedown(session);
}

TEST(ServerCheck, StandInInAChildProcess) {
  ServerTree tree;
  platform::Process standin;
  std::string reason;
  ASSERT_TRUE(platform::Process::Start({MGW_FAXSERVER_STANDIN, "run", tree.path("srv")}, {},
                                      &standin, &reason))
      << reason;
  bool running = false;
  // Starting the process returns before the server has taken its lock, so the check is repeated up
  // to 500 times with a pause of 10 ms, about 5 seconds at most.
  for (int i = 0; i < 500 && !running; ++i) {
    running = CrxCheckServer(nullptr) == 0;
    if (!running) platform::SystemClock().Sleep(10);
  }
  EXPECT_TRUE(running);
  standin.Terminate(5000);
  // The lock file may remain after the process has ended, but nobody holds it open any more, and
  // that reads as not running.
  EXPECT_EQ(CrxCheckServer(nullptr), 0xF70C);
}

TEST(ServerCheck, OnlyASharingConflictMeansRunning) {
  ServerTree tree;
  const std::string lock = tree.layout().ServerLockPath();
  CrxSession* session = nullptr;
  ASSERT_EQ(CrxAPIInit(&session, nullptr, 0, RecordReport), 0);
  // Missing lock file.
  std::filesystem::remove(lock);
  EXPECT_EQ(CrxCheckServer(session), 0xF70C);
  // Something that cannot be opened as a file.
  std::filesystem::create_directory(lock);
  // Opening a directory as the lock file fails too, but not through a sharing conflict, so the
  // failure must not be taken for a running server.
  EXPECT_EQ(CrxCheckServer(session), 0xF70C);
  std::filesystem::remove(lock);
  // Held by a reader only: the server is not the one holding it.
  testsupport::WriteFile(lock, "");
  // Stays open until the end of the test with read access and no denial, which does not conflict
  // with the server test's own open.
  platform::File reader;
  ASSERT_EQ(reader.Open(lock, platform::FileAccess::read, platform::FileShare::denyNone),
            platform::FileCause::none);
  EXPECT_EQ(CrxCheckServer(session), 0xF70C);
  // The escape switches the test off, even for a bad handle.
  EXPECT_EQ(CrxEscape(nullptr, "DisableCheckServer", 1), 0);
  // With the test switched off, 0 comes back before the handle is even looked at: 0x99 was never a
  // session.
  EXPECT_EQ(CrxCheckServer(reinterpret_cast<CrxSession*>(0x99)), 0);
  // The name is accepted in any case. Switching the test on again matters beyond this test, since
  // the escape was set without a session and would go on answering 0 for later ones.
  EXPECT_EQ(CrxEscape(nullptr, "DISABLECHECKSERVER", 0), 0);
  EXPECT_EQ(CrxCheckServer(reinterpret_cast<CrxSession*>(0x99)), 0xF701);
  CrxAPIClosedown(session);
}

// Running means: a read-only open that denies writing would be refused,
// because an open has write access or denies reading; a lock file spelled
// otherwise is found too.
TEST(ServerCheck, EachHolderAsItsSharingSays) {
  ServerTree tree;
  const std::string lock = tree.layout().ServerLockPath();
  CrxSession* session = nullptr;
  ASSERT_EQ(CrxAPIInit(&session, nullptr, 0, RecordReport), 0);
  using platform::FileAccess;
  using platform::FileShare;
  // Trace of two rows: a reader that denies reading blocks the test's read access, so it counts as
  // running; a reader that denies writing conflicts with nothing, as the test wants to read and
  // the holder does not write.
  struct Case {
    FileAccess access;
    FileShare share;
    bool running;
  } cases[] = {
      {FileAccess::write, FileShare::denyNone, true},
      {FileAccess::readWrite, FileShare::denyWrite, true},
      {FileAccess::read, FileShare::denyRead, true},
      {FileAccess::read, FileShare::exclusive, true},
      {FileAccess::read, FileShare::denyWrite, false},
      {FileAccess::read, FileShare::denyNone, false},
  };
  const std::string lower = platform::DirectoryOf(lock) + "/corvane.lok";
  for (const std::string& path : {lock, lower}) {
    // Both spellings are removed, so exactly one lock file exists in each round and the result
    // cannot come from the other one.
    std::filesystem::remove(lock);
    std::filesystem::remove(lower);
    testsupport::WriteFile(path, "");
    for (const Case& c : cases) {
      SCOPED_TRACE(path + " " + std::to_string(static_cast<int>(c.access)) + " " +
                   std::to_string(static_cast<int>(c.share)));
      // Closed at the end of each row, so that one holder's sharing does not mix with the next
      // one's.
      platform::File holder;
      ASSERT_EQ(holder.Open(path, c.access, c.share), platform::FileCause::none);
      EXPECT_EQ(CrxCheckServer(session), c.running ? 0 : 0xF70C);
    }
    // With the last holder gone the file alone is left, and that does not count as running.
    EXPECT_EQ(CrxCheckServer(session), 0xF70C);
  }
  CrxAPIClosedown(session);
}

// --- auto files ---------------------------------------------------------

class AutoFile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CrxAPIInit(&session_, nullptr, 0, RecordReport), 0);
    // A directory of its own, empty at the start, so that the numbering in each test begins at
    // 000.
    dir_ = tree_.path("req");
    std::filesystem::create_directory(dir_);
  }
  void TearDown() override { CrxAPIClosedown(session_); }
  uint16_t Create(const char* prefix, const char* ext, const std::string& dir,
                  std::string* name = nullptr) {
    // Nine bytes hold the whole name: the tilde, four characters of prefix, three of number and
    // the end. Zeroed first, so a refused call hands back an empty name unless something was
    // written.
    char buffer[9] = {};
    uint16_t result = CrxCreateAutoFile(session_, prefix, ext, dir.c_str(), buffer);
    if (name) *name = buffer;
    return result;
  }
  ServerTree tree_;
  CrxSession* session_ = nullptr;
  std::string dir_;
};

TEST_F(AutoFile, CountsUpAndAnyExtensionBlocks) {
  std::string name;
  ASSERT_EQ(Create("RQST", "TMP", dir_, &name), 0);
  EXPECT_EQ(name, "~RQST000");
  EXPECT_TRUE(platform::Exists(dir_ + "/~RQST000.TMP"));
  EXPECT_EQ(platform::FileSize(dir_ + "/~RQST000.TMP"), 0);
  // The final slash makes no difference: the second call continues the numbering of the first.
  ASSERT_EQ(Create("RQST", "TMP", dir_ + "/", &name), 0);
  EXPECT_EQ(name, "~RQST001");
  testsupport::WriteFile(dir_ + "/~rqst002.ctl", "");  // any case, any extension
  ASSERT_EQ(Create("RQST", "TMP", dir_, &name), 0);
  // 002 is passed over although no ~RQST002.TMP exists, because the stem is taken by the
  // lower-case .ctl file.
  EXPECT_EQ(name, "~RQST003");
  EXPECT_TRUE(Reports().empty());
}

TEST_F(AutoFile, AfterFortyNamesATimeDerivedRun) {
  // A clock that stands still makes the time-derived part repeatable and also forces the last five
  // names to differ without any help from passing time.
  platform::FakeClock clock(1700000000);
  platform::SetCurrentClock(&clock);
  std::set<std::string> names;
  for (int i = 0; i < 45; ++i) {
    std::string name;
    ASSERT_EQ(Create("MAIL", "CTL", dir_, &name), 0);
    names.insert(name);
    if (i < 40) {
      char expected[9];
      std::snprintf(expected, sizeof expected, "~MAIL%03d", i);
      EXPECT_EQ(name, expected);
    } else {
      // Skips the five characters "~MAIL" and reads the number. From the 41st name on the exact
      // value depends on the clock, so the test checks its range, and below the loop that no name
      // came twice.
      int n = std::atoi(name.c_str() + 5);
      EXPECT_GE(n, 40);
      EXPECT_LE(n, 999);
    }
  }
  EXPECT_EQ(names.size(), 45u);
  // The fake clock is a local variable, so the pointer to it has to be withdrawn before the test
  // returns.
  platform::SetCurrentClock(nullptr);
}

TEST_F(AutoFile, EveryDecimalNameTakenGivesFreeRadix36Names) {
  // The third phase passes over every taken stem, also the decimal ones it
  // meets ("010" to "019" are 36 to 45 in radix 36) whether or not the
  // first two phases looked at them, and never hands out a name twice.
  // The clock makes the third phase start at 36 ("010").
  platform::FakeClock clock(46646LL * 36000 + 26);
  platform::SetCurrentClock(&clock);
  // Takes every number from 000 to 999, in lower case and with two extensions in turn, so the test
  // also relies on stems being compared without regard to case or extension.
  for (int n = 0; n < 1000; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "/~mail%03d.%s", n, n % 2 ? "ctl" : "txt");
    testsupport::WriteFile(dir_ + name, "");
  }
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    std::string name;
    ASSERT_EQ(Create("MAIL", "CTL", dir_, &name), 0);
    if (i == 0) {
      // Counting from 36, the stems 010 to 019 are taken (36 to 45). The next is 46 = 1 * 36 + 10,
      // written 01A, which is the first free one.
      EXPECT_EQ(name, "~MAIL01A");
    }
    ASSERT_EQ(name.size(), 8u);
    // The suffix starts at position 5. As all decimal suffixes are taken, a free one must contain
    // something other than a digit.
    EXPECT_NE(name.find_first_not_of("0123456789", 5), std::string::npos) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 50u);
  EXPECT_TRUE(Reports().empty());
  platform::SetCurrentClock(nullptr);
}

TEST_F(AutoFile, ArgumentChecks) {
  // Wildcards and slashes are refused in the prefix and the extension, since both become part of a
  // file name. A path that is malformed gives 0xF700, while a well-formed one that does not exist
  // has its own code, 0xF706.
  struct Case {
    const char* prefix;
    const char* ext;
    std::string dir;
    uint16_t result;
    const char* report;
  } cases[] = {
      {"RQS", "TMP", dir_, 0xF700, "Prefix name must be 4 characters"},
      {"R/ST", "TMP", dir_, 0xF700, "Prefix name must be 4 characters"},
      {nullptr, "TMP", dir_, 0xF700, "Prefix name must be 4 characters"},
      {"RQST", "", dir_, 0xF700, "Extension name invalid"},
      {"RQST", "TEMP", dir_, 0xF700, "Extension name invalid"},
      {"RQST", "/", dir_, 0xF700, "Extension name invalid"},
      {"R*ST", "TMP", dir_, 0xF700, "Prefix name must be 4 characters"},
      {"RQ?T", "TMP", dir_, 0xF700, "Prefix name must be 4 characters"},
      {"RQST", "T*", dir_, 0xF700, "Extension name invalid"},
      {"RQST", "TMP", "", 0xF700, "Path name invalid"},
      {"RQST", "TMP", std::string(256, 'a'), 0xF700, "Path name invalid"},
      {"RQST", "TMP", "C:\\REQ", 0xF700, "Path name invalid"},
      {"RQST", "TMP", dir_ + "/missing", 0xF706, "Path not found"},
  };
  for (const auto& c : cases) {
    Reports().clear();
    EXPECT_EQ(Create(c.prefix, c.ext, c.dir), c.result) << c.report;
    // Exactly one report per row: checking stops at the first argument found wrong.
    EXPECT_EQ(Reports(), Texts{c.report});
  }
}

TEST_F(AutoFile, ReadOnlyDirectoryCannotCreate) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes every directory";
  ::chmod(dir_.c_str(), 0555);
  // Names are free here but none can be created, so the call has to give up with 0xF708 instead of
  // trying number after number. The permissions are put back afterwards so the tree can be
  // removed.
  EXPECT_EQ(Create("RQST", "TMP", dir_), 0xF708);
  EXPECT_EQ(Reports(), Texts{"Unable to create file"});
  ::chmod(dir_.c_str(), 0755);
}

TEST_F(AutoFile, TwoProcessesNeverShareAName) {
  constexpr int kPerProcess = 60;
  pid_t children[2];
  // Both children are started before either is waited for, so they compete for the same numbers.
  // They use the session opened by SetUp, inherited through the fork.
  for (pid_t& child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int failures = 0;
      for (int i = 0; i < kPerProcess; ++i)
        if (Create("RQST", "TMP", dir_) != 0) ++failures;
      _exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<platform::FileEntry> entries;
  ASSERT_TRUE(platform::FindFiles(dir_, "~RQST*.TMP", &entries));
  // If both processes had been given one name, they would share a file and the count would fall
  // below 120. The total is also well past the forty counted names, so the time-derived ones are
  // contested too.
  EXPECT_EQ(entries.size(), 2u * kPerProcess);
}

// Names are found by trying, with the directory's folded index instead of
// a listing per name: two threads in each of two processes, asking for
// names of one prefix with two extensions, never get one stem, and every
// request gets a name.
TEST_F(AutoFile, ThreadsAndProcessesWithTwoExtensionsNeverShareAStem) {
  constexpr int kPerThread = 40;
  // Calls the name maker below the public interface, without a session, and therefore passes the
  // directory with its final slash. It returns the number of failures, as the expectation macros
  // are of no use in a child.
  auto run = [&](const char* ext) {
    int failures = 0;
    std::string name;
    for (int i = 0; i < kPerThread; ++i)
      if (crmail::MakeAutoFileName(dir_ + "/", "MAIL", ext, &name) != 0) ++failures;
    return failures;
  };
  pid_t children[2];
  for (pid_t& child : children) {
    child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      int ctl = 0, txt = 0;
      // Each thread writes its own counter, and both are read after the joins, so no further
      // locking is needed.
      std::thread a([&] { ctl = run("CTL"); });
      std::thread b([&] { txt = run("TXT"); });
      a.join();
      b.join();
      _exit(ctl + txt == 0 ? 0 : 1);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<platform::FileEntry> entries;
  ASSERT_TRUE(platform::FindFiles(dir_, "~MAIL*.*", &entries));
  std::set<std::string> stems;
  for (const auto& entry : entries) stems.insert(entry.name.substr(0, entry.name.find('.')));
  EXPECT_EQ(entries.size(), 4u * kPerThread);
  // 160 files must have 160 different stems. ~MAIL007.CTL beside ~MAIL007.TXT would be two files
  // but one stem, which the file count alone would not reveal.
  EXPECT_EQ(stems.size(), entries.size());
}

}  // namespace
