/*
 * Exercises the platform file layer on real files in a temporary directory and checks the cause,
 * the errno and what is left on disk. The sharing tests are driven by two tables with one shared
 * index order: a holder is opened in the mode of a row, then a second open is tried in the mode of
 * each column. Other tests prepare files with plain system calls or WriteFile, call the layer, and
 * read the result back by a separate route. Tests of drawn names seed the random generator, draw
 * the names themselves, seed it again with the same number, and so know which names the code under
 * test will try first.
 */
#include "platform/fs.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/random.h"
#include "testsupport/testsupport.h"

using platform::File;
using platform::FileAccess;
using platform::FileCause;
using platform::FileCreate;
using platform::FileShare;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// One way to open a file. The position of an entry in kModes serves both as row and as column
// number in kShareTable, so entries cannot be reordered without reordering the strings there too.
// The name goes into failure messages and decides nothing.
struct Mode {
  FileAccess access;
  FileShare share;
  const char* name;
};

// Rows and columns of the sharing table, in this order.
const Mode kModes[] = {
    {FileAccess::read, FileShare::compat, "read/compat"},
    {FileAccess::read, FileShare::exclusive, "read/exclusive"},
    {FileAccess::read, FileShare::denyWrite, "read/denyWrite"},
    {FileAccess::read, FileShare::denyRead, "read/denyRead"},
    {FileAccess::read, FileShare::denyNone, "read/denyNone"},
    {FileAccess::write, FileShare::compat, "write/compat"},
    {FileAccess::write, FileShare::exclusive, "write/exclusive"},
    {FileAccess::write, FileShare::denyWrite, "write/denyWrite"},
    {FileAccess::write, FileShare::denyRead, "write/denyRead"},
    {FileAccess::write, FileShare::denyNone, "write/denyNone"},
    {FileAccess::readWrite, FileShare::compat, "both/compat"},
    {FileAccess::readWrite, FileShare::exclusive, "both/exclusive"},
    {FileAccess::readWrite, FileShare::denyWrite, "both/denyWrite"},
    {FileAccess::readWrite, FileShare::denyRead, "both/denyRead"},
    {FileAccess::readWrite, FileShare::denyNone, "both/denyNone"},
};
// Three kinds of access times five kinds of sharing. The loops count up to this number and not up
// to the size of kModes, whose length is deduced, so a longer list would be tested in part and a
// shorter one read past its end.
constexpr int kModeCount = 15;

// Windows' sharing matrix: row = the open that holds the file, column = a
// second open; 'Y' = the second open succeeds, '.' = access denied.
const char* const kShareTable[kModeCount] = {
    // rc re rw rr rn wc we ww wr wn bc be bw br bn
    "..............."  /* read/compat    */,
    "..............."  /* read/exclusive */,
    "..Y.Y.........."  /* read/denyWrite */,
    ".......Y.Y....."  /* read/denyRead  */,
    "..Y.Y..Y.Y..Y.Y"  /* read/denyNone  */,
    "..............."  /* write/compat   */,
    "..............."  /* write/exclusive*/,
    "...YY.........."  /* write/denyWrite*/,
    "........YY....."  /* write/denyRead */,
    "...YY...YY...YY"  /* write/denyNone */,
    "..............."  /* both/compat    */,
    "..............."  /* both/exclusive */,
    "....Y.........."  /* both/denyWrite */,
    ".........Y....."  /* both/denyRead  */,
    "....Y....Y....Y"  /* both/denyNone  */,
};

// Fixture for tests that need a directory. The test framework builds a new fixture object for each
// test, so files that one test makes are not seen by the next and tests may reuse the same file
// names.
class FsTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // Members are initialised in the order of their declaration, and this initialiser calls
  // dir_.path(), so dir_ has to stay above it.
  testsupport::ScopedEnv windir_{"WINDIR", dir_.path()};
};

// Tries all 15 x 15 pairs with both opens in one process. This matters because POSIX record locks
// do not conflict inside the process that holds them, so a sharing scheme resting on those alone
// would pass between processes and fail here.
TEST_F(FsTest, ShareTableWithinOneProcess) {
  std::string path = dir_.file("shared.dat");
  WriteFile(path, "data");
  for (int first = 0; first < kModeCount; ++first) {
    // Declared inside the loop so that it closes at the end of the row. A holder that lived on
    // would make the first open of the next row fail.
    File holder;
    ASSERT_EQ(holder.Open(path, kModes[first].access, kModes[first].share), FileCause::none)
        << kModes[first].name;
    for (int second = 0; second < kModeCount; ++second) {
      // A second open that succeeds is closed at the end of its column. Otherwise it would be a
      // third party in the next pair and could refuse what the table allows.
      File other;
      int osError = 0;
      FileCause cause =
          other.Open(path, kModes[second].access, kModes[second].share,
                     FileCreate::openExisting, &osError);
      // For example row 2, read/denyWrite, is "..Y.Y" followed by dots: columns 2 and 4 are
      // allowed, which are read/denyWrite and read/denyNone, and the other thirteen are refused.
      bool expected = kShareTable[first][second] == 'Y';
      EXPECT_EQ(cause, expected ? FileCause::none : FileCause::accessDenied)
          << kModes[first].name << " then " << kModes[second].name;
      if (!expected) {
        // A refusal because of sharing reports EBUSY. The cause alone would not tell it from
        // missing permission, since EACCES maps to accessDenied as well.
        EXPECT_EQ(osError, EBUSY);
      }
      EXPECT_EQ(other.IsOpen(), expected);
    }
  }
}

// A file that its own open makes (createNew), or that CreateUniqueFile or
// CreateDrawnFile makes and keeps open, is held by that open's share bytes
// like any other, is not deleted while held, and reads and writes as a new
// empty file.
TEST_F(FsTest, FileMadeByItsOpenFollowsTheShareTable) {
  // Three passes over the modes in one loop: the quotient by 15 picks the way of creating, the
  // remainder picks the row. Round 33, for example, has kind 2 (drawn) and row 3 (read/denyRead).
  for (int first = 0; first < 3 * kModeCount; ++first) {
    const int kind = first / kModeCount;  // createNew, unique, drawn
    const bool unique = kind > 0;
    const Mode& mode = kModes[first % kModeCount];
    SCOPED_TRACE(std::string(kind == 0 ? "createNew " : kind == 1 ? "unique " : "drawn ") +
                 mode.name);
    // The round number keeps the names apart. Files of the createNew rounds stay in the directory,
    // so a repeated name would be refused as existing.
    std::string path = dir_.file("made" + std::to_string(first) + ".dat");
    File holder;
    if (unique) {
      if (kind == 1) {
        std::string name;
        ASSERT_EQ(platform::CreateUniqueFile(dir_.path(), ".DAT", &name, &holder, mode.access,
                                             mode.share),
                  FileCause::none);
        // CreateUniqueFile gives back the bare name without its directory, so the full path has to
        // be put together here before it can be compared or reopened.
        path = dir_.file(name);
      } else {
        path = dir_.file("DRAWN" + std::to_string(first) + ".DAT");
        ASSERT_EQ(platform::CreateDrawnFile(path, &holder, mode.access, mode.share),
                  FileCause::none);
      }
      EXPECT_EQ(holder.Path(), path);
      int osError = 0;
      // Runs for all fifteen modes, so even a holder that denies nothing to other opens keeps its
      // file from being deleted.
      EXPECT_EQ(platform::DeleteFile(path, &osError), FileCause::accessDenied);
      EXPECT_EQ(osError, EBUSY);
    } else {
      ASSERT_EQ(holder.Open(path, mode.access, mode.share, FileCreate::createNew),
                FileCause::none);
    }
    EXPECT_EQ(holder.Length(), 0);
    // Write has to succeed for write and readWrite and to fail for read. In the read rounds the
    // file therefore stays empty, which the check after closing relies on.
    EXPECT_EQ(holder.Write("fresh"), mode.access != FileAccess::read);
    if (mode.access == FileAccess::readWrite) {
      char buffer[16] = {};
      // The write left the position at 5, behind the text, so without going back to 0 the read
      // would find the end of the file.
      EXPECT_EQ(holder.Seek(0), 0);
      // The buffer is larger than the five bytes written, so the count shows that reading stops at
      // the end of the file.
      EXPECT_EQ(holder.Read(buffer, sizeof(buffer)), 5);
      EXPECT_EQ(std::string(buffer, 5), "fresh");
    }
    for (int second = 0; second < kModeCount; ++second) {
      File other;
      const bool expected = kShareTable[first % kModeCount][second] == 'Y';
      EXPECT_EQ(other.Open(path, kModes[second].access, kModes[second].share),
                expected ? FileCause::none : FileCause::accessDenied)
          << "then " << kModes[second].name;
    }
    if (unique) {
      // The holder has to go first, because DeleteFile below refuses a file that is held. Rounds
      // of kind createNew leave the closing to the destructor.
      ASSERT_EQ(holder.Close(), FileCause::none);
      EXPECT_EQ(ReadFile(path), mode.access == FileAccess::read ? "" : "fresh");
      EXPECT_EQ(platform::DeleteFile(path), FileCause::none);
    }
  }
}

// A drawn name is made only while neither it nor its all-lower-case
// spelling exists; its directory is found in another spelling.
TEST_F(FsTest, CreateDrawnFileRefusesATakenName) {
  // Two ways for a name to be taken: TAKEN.TMP exists exactly as asked for, while LOWER.TMP is
  // blocked by its lower-case spelling lower.tmp.
  WriteFile(dir_.file("TAKEN.TMP"), "taken");
  WriteFile(dir_.file("lower.tmp"), "lower");
  ASSERT_EQ(::mkdir(dir_.file("Submit").c_str(), 0755), 0);
  // The cases run in order in the same directory, so a file made by one is there for the next.
  // FREE.TMP can succeed twice because the second one goes into Submit.
  struct Case {
    std::string path;
    FileCause cause;
    int osError;
  } cases[] = {
      {dir_.file("TAKEN.TMP"), FileCause::accessDenied, EEXIST},
      {dir_.file("LOWER.TMP"), FileCause::accessDenied, EEXIST},
      {dir_.file("none/FREE.TMP"), FileCause::badPath, ENOENT},
      {dir_.file("FREE.TMP"), FileCause::none, 0},
      {dir_.file("SUBMIT/FREE.TMP"), FileCause::none, 0},
  };
  for (const Case& c : cases) {
    File file;
    // Starts at a value that no case expects, so the successful cases prove that 0 is stored and
    // not merely left standing.
    int osError = -1;
    EXPECT_EQ(platform::CreateDrawnFile(c.path, &file, FileAccess::write, FileShare::exclusive,
                                        &osError),
              c.cause)
        << c.path;
    EXPECT_EQ(osError, c.osError) << c.path;
    EXPECT_EQ(file.IsOpen(), c.cause == FileCause::none) << c.path;
  }
  // A refused creation must not have emptied or replaced the file that was in the way.
  EXPECT_EQ(ReadFile(dir_.file("TAKEN.TMP")), "taken");
  EXPECT_EQ(ReadFile(dir_.file("lower.tmp")), "lower");
  // Read through the spelling Submit, which shows that SUBMIT led to the existing directory.
  EXPECT_EQ(ReadFile(dir_.file("Submit/FREE.TMP")), "");
}

// The child holds the first open until the parent writes to the pipe.
TEST_F(FsTest, ShareTableAcrossProcesses) {
  std::string path = dir_.file("shared.dat");
  WriteFile(path, "data");
  for (int first = 0; first < kModeCount; ++first) {
    // Two pipes, one for each direction: the child reports on ready, the parent gives the signal
    // on release. The blocking reads on them put the steps of both processes in order without any
    // sleeping.
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // At this point no File is open in the parent, since those of the previous round have gone out
    // of scope. The child therefore inherits no hold on the file and makes its own.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      File holder;
      // The result travels as one byte because a failed assertion in the child would change only
      // the child's copy of the test state. The parent asserts on the byte instead.
      char status = holder.Open(path, kModes[first].access, kModes[first].share) ==
                            FileCause::none ? 'o' : 'x';
      // The child leaves through _exit, so it runs neither the rest of the tests nor any cleanup
      // of the fixture copied by fork, which would remove the directory under the parent. The
      // codes 2 and 3 tell which pipe failed.
      if (::write(ready[1], &status, 1) != 1) ::_exit(2);
      char go;
      if (::read(release[0], &go, 1) != 1) ::_exit(3);
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char status = 0;
    // Waits until the child has made its open. Without this the second opens could run before
    // there is a holder, and a refusal expected by the table would not come.
    ASSERT_EQ(::read(ready[0], &status, 1), 1);
    ASSERT_EQ(status, 'o') << kModes[first].name;
    for (int second = 0; second < kModeCount; ++second) {
      File other;
      bool expected = kShareTable[first][second] == 'Y';
      EXPECT_EQ(other.Open(path, kModes[second].access, kModes[second].share),
                expected ? FileCause::none : FileCause::accessDenied)
          << kModes[first].name << " in another process, then " << kModes[second].name;
    }
    char go = 'g';
    ASSERT_EQ(::write(release[1], &go, 1), 1);
    int wstatus = 0;
    // The child must have ended before the exclusive open below is tried. Waiting also collects
    // the process, so that the fifteen rounds leave no zombies.
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    ::close(ready[0]);
    ::close(release[1]);
    // With the holder gone, even an exclusive open succeeds.
    File after;
    // The child ended by _exit without running the destructor of its File, so this also shows that
    // a hold goes away with its process and leaves nothing behind that would lock the file.
    EXPECT_EQ(after.Open(path, FileAccess::readWrite, FileShare::exclusive), FileCause::none);
  }
}

// An exclusive hold refuses any second open in the table, so a probe that is refused proves that
// the hold still exists and a probe that succeeds proves that it is gone.
TEST_F(FsTest, ClosingOrMovingReleasesTheFile) {
  std::string path = dir_.file("a.dat");
  WriteFile(path, "x");
  File first;
  ASSERT_EQ(first.Open(path, FileAccess::read, FileShare::exclusive), FileCause::none);
  // The hold passes to the new object without a gap: the source reports itself closed, yet the
  // probe that follows is still refused.
  File moved = std::move(first);
  EXPECT_FALSE(first.IsOpen());
  File probe;
  EXPECT_EQ(probe.Open(path, FileAccess::read, FileShare::denyNone), FileCause::accessDenied);
  moved = File();  // the moved-to object's file is closed by the assignment
  EXPECT_EQ(probe.Open(path, FileAccess::read, FileShare::exclusive), FileCause::none);
  EXPECT_EQ(probe.Close(), FileCause::none);
  // Both a moved-from and a closed File can be opened again. This open is exclusive, so it also
  // proves that closing the probe released its hold.
  EXPECT_EQ(first.Open(path, FileAccess::write, FileShare::exclusive), FileCause::none);
}

// What an open saw of its file goes with the File when it is moved, and
// a file the open made has nothing to tell.
TEST_F(FsTest, TheOpensLookAtItsFileMovesWithIt) {
  const std::string path = dir_.file("seen.dat");
  WriteFile(path, "twelve bytes");
  // The yardstick is taken by name before the open. Nothing changes the file in between, so what
  // the open saw has to be equal to it.
  platform::FileVersion named;
  ASSERT_TRUE(platform::VersionOfFile(path, &named));
  File first;
  ASSERT_EQ(first.Open(path, FileAccess::read, FileShare::denyNone), FileCause::none);
  // The look passes through both kinds of move, first by construction here and then by assignment
  // below, as each has to carry it along by itself.
  File constructed(std::move(first));
  File assigned;
  // The target of the assignment already holds another file, one that its own open created.
  // Assigning must therefore also replace the state that says there is no version to tell.
  ASSERT_EQ(assigned.Open(dir_.file("other.dat"), FileAccess::write, FileShare::denyNone,
                          FileCreate::createNew),
            FileCause::none);
  platform::FileVersion version;
  EXPECT_FALSE(assigned.OpenedVersion(&version));  // made by its open
  EXPECT_FALSE(first.OpenedVersion(&version));     // moved from
  assigned = std::move(constructed);
  ASSERT_TRUE(assigned.OpenedVersion(&version));
  EXPECT_EQ(version, named);
  // "twelve bytes" is 6 + 1 + 5 = 12 characters long.
  EXPECT_EQ(version.size, 12);
  std::uint32_t mode = 0;
  std::int64_t sec = 0, nsec = 0;
  // The second view of the same look, with the time in seconds and nanoseconds. Both parts are
  // compared with what was read by name.
  ASSERT_TRUE(assigned.OpenedState(&mode, &sec, &nsec));
  EXPECT_EQ(sec, named.mtimeSec);
  EXPECT_EQ(nsec, named.mtimeNsec);
  assigned.Close();
  // Closing drops the look. A later open with the same object can thus not be mistaken for the
  // earlier file.
  EXPECT_FALSE(assigned.OpenedVersion(&version));
}

// Racing exclusive opens: never two holders at once, and the file is not
// locked out for good.
TEST_F(FsTest, RacingExclusiveOpensNeverBothSucceed) {
  std::string path = dir_.file("race.dat");
  WriteFile(path, "");
  // Counts the threads that are between a successful open and the release of the file. It can
  // exceed one only if two exclusive opens succeeded at the same time.
  std::atomic<int> holders{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> successes{0};
  auto worker = [&] {
    for (int i = 0; i < 5000; ++i) {
      // Built anew for each try, so its destructor closes the file at the end of the round and
      // gives the other threads their turn.
      File file;
      if (file.Open(path, FileAccess::readWrite, FileShare::exclusive) != FileCause::none)
        continue;
      // fetch_add returns the value from before the addition, so anything but 0 means that another
      // thread was already inside.
      if (holders.fetch_add(1) != 0) overlaps.fetch_add(1);
      successes.fetch_add(1);
      // Offers the processor to the other threads while the file is held, so that more of their
      // opens fall into this window.
      std::this_thread::yield();
      // Has to come before the file closes at the end of the scope. If the count went down after
      // the release, another thread could open the file properly, still find the count at 1 and
      // report an overlap that never happened.
      holders.fetch_sub(1);
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(worker);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  // Guards against the opposite failure: if the racing opens kept refusing one another in all
  // 20000 tries, there would be no overlap either and the check above would pass for nothing.
  EXPECT_GT(successes.load(), 0);
}

// A file this user may write but not read cannot carry the share bytes of
// its own open, yet the open still respects the denials of others.  Run in
// a child that is not root (as root, permissions would not bite).
TEST_F(FsTest, WriteOnlyPermissionFileStillRespectsDenials) {
  std::string path = dir_.file("writeonly.dat");
  WriteFile(path, "x");
  if (::geteuid() == 0) {
    // Root passes the permission checks, so the child will change to user and group 65534. The
    // file has to belong to that user for the owner's permission bits to apply.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    // Gives other users search permission on the directory. The child needs it to reach the file
    // by its path once it is no longer root.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0711), 0);
  }
  // The owner may write but not read.
  ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
  auto openInChild = [&] {
    // Runs in a process of its own because giving up root cannot be undone. The test process keeps
    // its rights for the next call and for the cleanup.
    pid_t child = ::fork();
    if (child == 0) {
      // The group has to change first: once the user is no longer root, the process may not set
      // its group. Exit code 100 marks a failure of this preparation.
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
      File file;
      FileCause cause = file.Open(path, FileAccess::write, FileShare::denyNone);
      // Checks that the file obtained can really be written, not merely opened. The cause itself
      // comes back as the exit status, and 101 stands for a failed write.
      if (cause == FileCause::none && !file.Write("y")) ::_exit(101);
      ::_exit(static_cast<int>(cause));
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // An exit status lies between 0 and 255, so -1 for a child ended by a signal cannot be
    // confused with one that exited.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  {
    File holder;
    // Denies writing to others for as long as this block lasts. The child asks for write access
    // and must be refused even though the permission bits would let it in.
    ASSERT_EQ(holder.Open(path, FileAccess::read, FileShare::denyWrite), FileCause::none);
    EXPECT_EQ(openInChild(), static_cast<int>(FileCause::accessDenied));
  }
  EXPECT_EQ(openInChild(), static_cast<int>(FileCause::none));
  ::chmod(path.c_str(), 0600);
  // The child's default open neither truncates nor appends, so its "y" replaced the single old
  // byte. The chmod just before gives the owner read permission back for this check.
  EXPECT_EQ(ReadFile(path), "y");
}

// The sharing check has to come before the file is emptied. Passing O_TRUNC to the system's open
// would destroy the contents first and find out about the holder afterwards.
TEST_F(FsTest, CreateAlwaysDoesNotTruncateAFileItCannotHave) {
  std::string path = dir_.file("keep.dat");
  WriteFile(path, "precious");
  File holder;
  ASSERT_EQ(holder.Open(path, FileAccess::read, FileShare::denyWrite), FileCause::none);
  File writer;
  EXPECT_EQ(writer.Open(path, FileAccess::write, FileShare::exclusive, FileCreate::createAlways),
            FileCause::accessDenied);
  EXPECT_EQ(ReadFile(path), "precious");
  holder.Close();
  ASSERT_EQ(writer.Open(path, FileAccess::write, FileShare::exclusive, FileCreate::createAlways),
            FileCause::none);
  EXPECT_EQ(writer.Length(), 0);
}

// Keeps apart a missing file in an existing directory (fileNotFound) and a missing directory
// (badPath). The system reports ENOENT for both, so errno alone does not decide the cause.
TEST_F(FsTest, OpenErrorsGiveTheirCauses) {
  File file;
  int osError = 0;
  EXPECT_EQ(file.Open(dir_.file("missing.txt"), FileAccess::read, FileShare::denyNone,
                      FileCreate::openExisting, &osError),
            FileCause::fileNotFound);
  EXPECT_EQ(osError, ENOENT);
  EXPECT_EQ(file.Open(dir_.file("nodir/missing.txt"), FileAccess::read, FileShare::denyNone),
            FileCause::badPath);
  EXPECT_EQ(file.Open(dir_.file("nodir/new.txt"), FileAccess::write, FileShare::exclusive,
                      FileCreate::createAlways),
            FileCause::badPath);
  // Opening a directory for reading succeeds at system level on POSIX, so the refusal has to be
  // made by the layer.
  EXPECT_EQ(file.Open(dir_.path(), FileAccess::read, FileShare::denyNone),
            FileCause::accessDenied);
  // One File object went through all the failed opens, and none of them may leave it looking open.
  EXPECT_FALSE(file.IsOpen());
}

// A named pipe in a directory we read would otherwise block the open until
// some writer appears; the alarm ends the test if it ever blocks again.
TEST_F(FsTest, NamedPipeIsRefusedWithoutWaiting) {
  const std::string fifo = dir_.file("MSG00001.DAT");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::alarm(10);
  // The kinds of access can block in different ways: a plain open for reading waits for a writer,
  // one for writing waits for a reader. Each kind must be refused with ENXIO, whatever the caller
  // asks for.
  for (FileAccess access : {FileAccess::read, FileAccess::write, FileAccess::readWrite}) {
    File file;
    int osError = 0;
    EXPECT_NE(file.Open(fifo, access, FileShare::exclusive, FileCreate::openExisting, &osError),
              FileCause::none);
    EXPECT_EQ(osError, ENXIO);
    EXPECT_FALSE(file.IsOpen());
    // Found without regard to case too.
    EXPECT_NE(file.Open(dir_.file("msg00001.dat"), access, FileShare::denyNone,
                        FileCreate::openAlways),
              FileCause::none);
  }
  ::alarm(0);
}

// On a file system that tells case apart, O_CREAT with O_EXCL would make exist.txt beside
// EXIST.TXT without complaint. The refusal of the second spelling therefore depends on a search of
// the directory for other spellings.
TEST_F(FsTest, CreateNewRefusesAnExistingFileInAnySpelling) {
  WriteFile(dir_.file("EXIST.TXT"), "old");
  for (const char* name : {"EXIST.TXT", "exist.txt"}) {
    File file;
    int osError = 0;
    EXPECT_EQ(file.Open(dir_.file(name), FileAccess::readWrite, FileShare::exclusive,
                        FileCreate::createNew, &osError),
              FileCause::accessDenied)
        << name;
    EXPECT_EQ(osError, EEXIST);
  }
  // Neither refusal may have touched the contents.
  EXPECT_EQ(ReadFile(dir_.file("EXIST.TXT")), "old");
  File fresh;
  ASSERT_EQ(fresh.Open(dir_.file("New.Txt"), FileAccess::readWrite, FileShare::exclusive,
                       FileCreate::createNew),
            FileCause::none);
  EXPECT_EQ(fresh.Path(), dir_.file("New.Txt"));  // new files keep their spelling
}

TEST_F(FsTest, OpensExistingFilesWithoutRegardToCase) {
  ASSERT_EQ(::mkdir(dir_.file("Data").c_str(), 0755), 0);
  WriteFile(dir_.file("Data/Driver.ini"), "[x]\r\n");
  File file;
  // Both parts of the path are spelt differently from the disk, so the directory has to be found
  // before the file can be looked for in it.
  ASSERT_EQ(file.Open(dir_.file("DATA/DRIVER.INI"), FileAccess::read, FileShare::denyNone),
            FileCause::none);
  // Path() gives the spelling found on disk, not the one that was asked for. A caller that uses it
  // afterwards reaches the file with plain system calls.
  EXPECT_EQ(file.Path(), dir_.file("Data/Driver.ini"));
  char buffer[16];
  // Three characters plus CR and LF make five, so line ends are not translated.
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 5);
  file.Close();

  // createAlways on another spelling rewrites the existing file, as on
  // Windows, instead of making a second one.
  ASSERT_EQ(file.Open(dir_.file("data/driver.INI"), FileAccess::write, FileShare::exclusive,
                      FileCreate::createAlways),
            FileCause::none);
  EXPECT_TRUE(file.Write("new"));
  file.Close();
  EXPECT_EQ(ReadFile(dir_.file("Data/Driver.ini")), "new");
  std::vector<platform::FileEntry> entries;
  ASSERT_TRUE(platform::FindFiles(dir_.file("Data"), "*", &entries));
  // The directory is listed because a second file under the other spelling would not show in the
  // checks above, which look at the original name.
  EXPECT_EQ(entries.size(), 1u);
}

// Needs a file system that tells case apart, since a.txt and A.TXT have to exist side by side.
TEST_F(FsTest, ResolverPrefersTheExactName) {
  WriteFile(dir_.file("a.txt"), "lower");
  WriteFile(dir_.file("A.TXT"), "upper");
  WriteFile(dir_.file("b.TXT"), "b");
  std::string resolved;
  EXPECT_TRUE(platform::ResolveExistingPath(dir_.file("a.txt"), &resolved));
  EXPECT_EQ(resolved, dir_.file("a.txt"));
  EXPECT_TRUE(platform::ResolveExistingPath(dir_.file("A.TXT"), &resolved));
  EXPECT_EQ(resolved, dir_.file("A.TXT"));
  // No entry has exactly this name, but two match when case is ignored. The one that sorts first
  // by bytes wins, and 'A' (0x41) comes before 'a' (0x61), so the answer does not depend on the
  // order in which the directory is read.
  EXPECT_TRUE(platform::ResolveExistingPath(dir_.file("A.txt"), &resolved));
  EXPECT_EQ(resolved, dir_.file("A.TXT"));  // first by byte order
  EXPECT_TRUE(platform::ResolveExistingPath(dir_.file("B.txt"), &resolved));
  EXPECT_EQ(resolved, dir_.file("b.TXT"));
  EXPECT_FALSE(platform::ResolveExistingPath(dir_.file("c.txt"), &resolved));
  // On failure the output is filled all the same, with the path as asked for, so a caller can go
  // on to create the file under that spelling.
  EXPECT_EQ(resolved, dir_.file("c.txt"));
  // Exists ignores case in the same way as the resolver.
  EXPECT_TRUE(platform::Exists(dir_.file("B.TXT")));
  EXPECT_FALSE(platform::IsDirectory(dir_.file("B.TXT")));
  EXPECT_TRUE(platform::IsDirectory(dir_.path()));
  EXPECT_FALSE(platform::Exists(dir_.file("nothing")));
}

// Every disposition on a name that exists only in another spelling, and on
// one that exists in none: the existing file is used (or refused) in its
// own spelling, a new one is created as spelled, never a second file.
TEST_F(FsTest, EachDispositionOnANameFoundOnlyInAnotherSpelling) {
  ASSERT_EQ(::mkdir(dir_.file("Sub").c_str(), 0755), 0);
  // One row for each disposition, tried on two names: one that exists in another spelling and one
  // that exists in none. The directory is misspelt in both, so the creating dispositions also have
  // to find Sub first.
  const struct {
    FileCreate create;
    const char* name;
    FileCause existing;     // on SUB/other.DAT while Sub/Other.Dat exists
    const char* contents;   // of Sub/Other.Dat afterwards ("old" + what was written)
    FileCause missing;      // on SUB/New.Dat, which exists in no spelling
  } cases[] = {
      {FileCreate::openExisting, "openExisting", FileCause::none, "oldX", FileCause::fileNotFound},
      {FileCreate::openRegular, "openRegular", FileCause::none, "oldX", FileCause::fileNotFound},
      {FileCreate::createNew, "createNew", FileCause::accessDenied, "old", FileCause::none},
      {FileCreate::createAlways, "createAlways", FileCause::none, "X", FileCause::none},
      {FileCreate::openAlways, "openAlways", FileCause::none, "oldX", FileCause::none},
      {FileCreate::append, "append", FileCause::none, "oldX", FileCause::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Put back in each round, because the end of the round removes it and the rounds change its
    // contents.
    WriteFile(dir_.file("Sub/Other.Dat"), "old");
    {
      File file;
      int osError = 0;
      ASSERT_EQ(file.Open(dir_.file("SUB/other.DAT"), FileAccess::readWrite,
                          FileShare::exclusive, c.create, &osError),
                c.existing);
      if (c.existing == FileCause::none) {
        EXPECT_EQ(file.Path(), dir_.file("Sub/Other.Dat"));
        // Moves behind what is there, so that the contents tell whether the open emptied the file:
        // "oldX" if it was kept, "X" if createAlways cut it to nothing.
        file.SeekToEnd();
        EXPECT_TRUE(file.Write("X"));
      } else {
        EXPECT_EQ(osError, EEXIST);
      }
    }
    EXPECT_EQ(ReadFile(dir_.file("Sub/Other.Dat")), c.contents);

    // The second half of the round: the name exists in no spelling. The dispositions that create
    // must use the spelling New.Dat inside the existing Sub, and the two that do not must report
    // ENOENT.
    File fresh;
    int osError = 0;
    EXPECT_EQ(fresh.Open(dir_.file("SUB/New.Dat"), FileAccess::readWrite, FileShare::exclusive,
                         c.create, &osError),
              c.missing);
    if (c.missing == FileCause::none) {
      EXPECT_EQ(fresh.Path(), dir_.file("Sub/New.Dat"));
    } else {
      EXPECT_EQ(osError, ENOENT);
    }
    fresh.Close();
    std::vector<platform::FileEntry> entries;
    ASSERT_TRUE(platform::FindFiles(dir_.file("Sub"), "*", &entries));
    ASSERT_EQ(entries.size(), c.missing == FileCause::none ? 2u : 1u);
    // Entries come sorted, so New.Dat stands before Other.Dat when it was made. With the count
    // checked above, this also shows that there is no file named other.DAT.
    EXPECT_EQ(entries[0].name, c.missing == FileCause::none ? "New.Dat" : "Other.Dat");
    // Plain unlink brings the directory back to empty for the next round. The second call goes
    // unchecked, because after openExisting and openRegular there is no New.Dat to remove.
    ASSERT_EQ(::unlink(dir_.file("Sub/Other.Dat").c_str()), 0);
    ::unlink(dir_.file("Sub/New.Dat").c_str());
  }
  // In a directory that exists in no spelling the path is bad.
  File file;
  EXPECT_EQ(file.Open(dir_.file("None/x.dat"), FileAccess::read, FileShare::denyNone),
            FileCause::badPath);
  EXPECT_EQ(file.Open(dir_.file("None/x.dat"), FileAccess::write, FileShare::exclusive,
                      FileCreate::createNew),
            FileCause::badPath);
  // A file used as a directory is a bad path too.
  WriteFile(dir_.file("plain"), "x");
  int osError = 0;
  EXPECT_EQ(file.Open(dir_.file("plain/x.dat"), FileAccess::read, FileShare::denyNone,
                      FileCreate::openExisting, &osError),
            FileCause::badPath);
  // The system's own answer for a path through a plain file is ENOTDIR. Here the caller gets
  // ENOENT, the same as for a directory that does not exist.
  EXPECT_EQ(osError, ENOENT);
}

// Opened non-blocking to refuse pipes; a device still blocks as usual, and
// a regular file reads whole in one call and then reports its end.
TEST_F(FsTest, DevicesBlockAndRegularFilesReadToTheirEnd) {
  File device;
  ASSERT_EQ(device.Open("/dev/zero", FileAccess::read, FileShare::denyNone), FileCause::none);
  // O_NONBLOCK must be gone once the open has succeeded, or reads from a slow device would fail
  // with EAGAIN instead of waiting.
  EXPECT_EQ(::fcntl(device.Descriptor(), F_GETFL) & O_NONBLOCK, 0);
  char zeros[100000];
  // /dev/zero has no end, so a Read of 100000 bytes has to come back full.
  EXPECT_EQ(device.Read(zeros, sizeof zeros), static_cast<long long>(sizeof zeros));
  File appender;
  ASSERT_EQ(appender.Open("/dev/null", FileAccess::write, FileShare::denyNone,
                          FileCreate::append),
            FileCause::none);
  // F_SETFL replaces the whole set of status flags. Taking O_NONBLOCK away must therefore keep
  // O_APPEND, and the mask checks both bits in one comparison.
  EXPECT_EQ(::fcntl(appender.Descriptor(), F_GETFL) & (O_NONBLOCK | O_APPEND), O_APPEND);

  std::string data(70000, 'd');
  WriteFile(dir_.file("data.bin"), data);
  File file;
  ASSERT_EQ(file.Open(dir_.file("data.bin"), FileAccess::read, FileShare::denyNone),
            FileCause::none);
  std::string buffer(100000, '\0');
  // The buffer has room for 30000 bytes more than the file holds, so the count shows one call
  // reading up to the end and not up to the size of the buffer.
  EXPECT_EQ(file.Read(buffer.data(), buffer.size()), 70000);
  EXPECT_EQ(buffer.substr(0, 70000), data);
  EXPECT_EQ(file.Read(buffer.data(), buffer.size()), 0);
  // A file that grows after its end was seen is read on.
  File writer;
  // Can be opened beside the reader because both deny nothing: the table allows write/denyNone
  // after read/denyNone.
  ASSERT_EQ(writer.Open(dir_.file("data.bin"), FileAccess::write, FileShare::denyNone,
                        FileCreate::append),
            FileCause::none);
  ASSERT_TRUE(writer.Write("more"));
  // The earlier Read returned 0 at offset 70000. The end must not be remembered, so the next call
  // delivers the four bytes added since.
  EXPECT_EQ(file.Read(buffer.data(), buffer.size()), 4);

  // A file that tells no size and comes in pieces is read on to its end
  // (the processor entries of /proc/cpuinfo, one page or so each; their
  // clock figures may change between two reads, their number does not).
  auto processors = [](const std::string& text) {
    // Counts how often the label occurs. Searching on from one character behind each hit keeps the
    // loop moving forward.
    std::size_t count = 0;
    for (std::size_t at = text.find("processor\t"); at != std::string::npos;
         at = text.find("processor\t", at + 1))
      ++count;
    return count;
  };
  const std::string pieces = ReadFile("/proc/cpuinfo");
  File proc;
  ASSERT_EQ(proc.Open("/proc/cpuinfo", FileAccess::read, FileShare::denyNone), FileCause::none);
  // The extra room makes sure that Read stops because the file ends and not because the buffer is
  // full, even if the text has grown since the first reading.
  std::string whole(pieces.size() + 100000, '\0');
  long long got = proc.Read(whole.data(), whole.size());
  ASSERT_GT(got, 0);
  whole.resize(static_cast<std::size_t>(got));
  EXPECT_EQ(processors(whole), processors(pieces));
}

// One File object is opened and closed again and again, and each part builds on the contents left
// by the one before: "hello world", then "hello", then "hello!".
TEST_F(FsTest, ReadWriteSeekLengthAndAccessChecks) {
  std::string path = dir_.file("rw.dat");
  File file;
  ASSERT_EQ(file.Open(path, FileAccess::readWrite, FileShare::exclusive,
                      FileCreate::createAlways),
            FileCause::none);
  EXPECT_TRUE(file.Write("hello world"));
  EXPECT_EQ(file.Length(), 11);
  EXPECT_EQ(file.Seek(6), 6);
  char buffer[32] = {};
  // From offset 6 of 11 bytes there are five left, the word "world". The request for 32 is
  // answered with a short count, and the next read gives 0 at the end.
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0);  // end of file
  FileCause cause = FileCause::none;
  // A position before the start gives -1 and badSeek. The cause goes through a parameter because
  // the return value is taken up by the position.
  EXPECT_EQ(file.Seek(-1, File::From::begin, &cause), -1);
  EXPECT_EQ(cause, FileCause::badSeek);
  EXPECT_TRUE(file.SetLength(5));
  // Cutting at 5 leaves "hello", and the end is found at the new length and not at the old 11.
  EXPECT_EQ(file.SeekToEnd(), 5);
  EXPECT_TRUE(file.Flush());
  file.Close();
  EXPECT_EQ(ReadFile(path), "hello");

  ASSERT_EQ(file.Open(path, FileAccess::write, FileShare::exclusive), FileCause::none);
  // Access is held to what the open asked for. The failure is -1 and not 0, as 0 would read as the
  // end of the file.
  EXPECT_EQ(file.Read(buffer, 1, &cause), -1);
  EXPECT_EQ(cause, FileCause::accessDenied);
  file.Close();
  ASSERT_EQ(file.Open(path, FileAccess::read, FileShare::exclusive), FileCause::none);
  EXPECT_FALSE(file.Write("x", 1, &cause));
  EXPECT_EQ(cause, FileCause::accessDenied);
  file.Close();

  // Append: every write lands at the end, whatever the position.
  ASSERT_EQ(file.Open(path, FileAccess::write, FileShare::denyWrite, FileCreate::append),
            FileCause::none);
  // Tries to spoil the append: in any other mode the "!" would now overwrite the "h".
  file.Seek(0);
  EXPECT_TRUE(file.Write("!"));
  file.Close();
  EXPECT_EQ(ReadFile(path), "hello!");

  // openAlways creates a missing file and never truncates an existing one.
  ASSERT_EQ(file.Open(path, FileAccess::readWrite, FileShare::exclusive,
                      FileCreate::openAlways),
            FileCause::none);
  // Six bytes are "hello!", so opening with openAlways has cut nothing.
  EXPECT_EQ(file.Length(), 6);
  file.Close();
  ASSERT_EQ(file.Open(dir_.file("fresh.dat"), FileAccess::write, FileShare::exclusive,
                      FileCreate::openAlways),
            FileCause::none);
  EXPECT_EQ(file.Length(), 0);
}

// The rules shown by the table: case is ignored, '?' takes exactly one character, "*.*" also takes
// names without a dot, and a name without an extension matches as if it ended in a dot. That last
// rule is why "ABC.*" takes "abc" and "*." takes "noext" but not "has.ext".
TEST(FsWildcard, MatchTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "anything.txt", true},
      {"*", ".hidden", true},
      {"*.*", "noext", true},
      {"*.*", "a.b.c", true},
      {"*.txt", "NOTE.TXT", true},
      {"*.TXT", "note.txt", true},
      {"*.txt", "note.txt.bak", false},
      {"*.txt", "notetxt", false},
      {"ABC.*", "abc", true},
      {"ABC.*", "abc.doc", true},
      {"ABC.*", "abcd", false},
      {"*.", "noext", true},
      {"*.", "has.ext", false},
      {"?", "a", true},
      {"?", "", false},
      {"?", "ab", false},
      {"A?C.TXT", "abc.txt", true},
      {"A?C.TXT", "ac.txt", false},
      {"TGW*.NEW", "TGWABCDE.NEW", true},
      {"TGW*.NEW", "TGWABCDE.OLD", false},
      {"~FAX???.*", "~faxa0Z.sub", true},
      {"~FAX???.*", "~faxa0.sub", false},
      {"*a*b*c", "xxaxxbxxc", true},
      {"*a*b*c", "xxaxxcxxb", false},
      {"exact.ini", "EXACT.INI", true},
      {"exact.ini", "exact.in", false},
      {"", "", true},
      {"", "x", false},
  };
  // As an example of the stars, "*a*b*c" against "xxaxxcxxb" finds the 'a' at 2 and the 'b' at 8,
  // which is the last character. The 'c' at 5 lies before the 'b' and does not count, so there is
  // no match.
  for (const Case& c : cases) {
    EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.match)
        << "'" << c.pattern << "' against '" << c.name << "'";
  }
}

// The name has no 'b', so the match is bound to fail. A matcher that tried each way of spreading
// the name over the stars would need a number of steps that grows as a high power of the length.
// No time is measured: such a matcher would show itself by not coming back.
TEST(FsWildcard, LongNamesStayFast) {
  std::string name(5000, 'a');
  std::string pattern = "*a*a*a*a*a*a*a*a*b";
  EXPECT_FALSE(platform::WildcardMatch(pattern, name));
}

TEST_F(FsTest, SearchReturnsSortedEntriesWithAttributes) {
  WriteFile(dir_.file("beta.TXT"), "12345");
  WriteFile(dir_.file("Alpha.txt"), "1");
  WriteFile(dir_.file("gamma.doc"), "");
  WriteFile(dir_.file(".Hidden.txt"), "");
  // Stands beside Alpha.txt to test how names that differ only in case are ordered. Their
  // different sizes and times tell the two entries apart below.
  WriteFile(dir_.file("ALPHA.TXT"), "22");
  ASSERT_EQ(::mkdir(dir_.file("Dir.txt").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir_.file("beta.TXT").c_str(), 0444), 0);
  // The first entry is the access time, left as it is by UTIME_OMIT. The second sets the
  // modification time to a known value.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir_.file("Alpha.txt").c_str(), times, 0), 0);

  std::vector<platform::FileEntry> entries;
  ASSERT_TRUE(platform::FindFiles(dir_.path(), "*.TXT", &entries));
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  // Sorted without regard to case, with ties settled by bytes. Thus beta.TXT comes before Dir.txt,
  // which plain byte order would turn round, and ALPHA.TXT comes before Alpha.txt.
  EXPECT_EQ(names, (std::vector<std::string>{".Hidden.txt", "ALPHA.TXT", "Alpha.txt",
                                             "beta.TXT", "Dir.txt"}));
  ASSERT_EQ(entries.size(), 5u);
  // A leading dot makes a file hidden, but the search still returns it, and "*.TXT" matches it
  // like the others.
  EXPECT_TRUE(entries[0].hidden);
  EXPECT_FALSE(entries[1].hidden);
  EXPECT_EQ(entries[1].size, 2);
  EXPECT_EQ(entries[2].modified, 1000000000);
  // Follows from the mode 0444 set above.
  EXPECT_TRUE(entries[3].readOnly);
  EXPECT_FALSE(entries[2].readOnly);
  EXPECT_EQ(entries[3].size, 5);
  EXPECT_TRUE(entries[4].directory);
  EXPECT_FALSE(entries[3].directory);

  // The same search through a path whose directory is spelt otherwise.
  std::vector<platform::FileEntry> again;
  // The two-argument form takes the pattern as the last part of the path. The directory before it
  // leads through Dir.txt, spelt differently, and back up again.
  ASSERT_TRUE(platform::FindFiles(dir_.file("dir.TXT/../g*"), &again));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].name, "gamma.doc");

  EXPECT_FALSE(platform::FindFiles(dir_.file("nowhere"), "*", &entries));
  // The list still held the five earlier entries. A failed search has to empty it, so that a
  // caller does not take old results for new ones.
  EXPECT_TRUE(entries.empty());
}

TEST_F(FsTest, FileInfoSizeTimeAndReadOnly) {
  std::string path = dir_.file("Info.Dat");
  WriteFile(path, "abcdef");
  struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(platform::FileSize(dir_.file("INFO.DAT")), 6);
  EXPECT_EQ(platform::FileModified(dir_.file("info.dat")), 1234567890);
  // Size and time use -1 for a file that is not there, as 0 is a valid size.
  EXPECT_EQ(platform::FileSize(dir_.file("none.dat")), -1);
  EXPECT_EQ(platform::FileModified(dir_.file("none.dat")), -1);
  ASSERT_TRUE(platform::SetReadOnly(path, true));
  platform::FileEntry info;
  ASSERT_TRUE(platform::GetFileInfo(path, &info));
  EXPECT_TRUE(info.readOnly);
  // The name comes from the disk and without its directory.
  EXPECT_EQ(info.name, "Info.Dat");
  ASSERT_TRUE(platform::SetReadOnly(path, false));
  ASSERT_TRUE(platform::GetFileInfo(path, &info));
  EXPECT_FALSE(info.readOnly);
  std::uint64_t free = 0;
  EXPECT_TRUE(platform::FreeSpace(dir_.path(), &free));
  EXPECT_GT(free, 0u);
  EXPECT_FALSE(platform::FreeSpace(dir_.file("none"), &free));
}

// A file of our own takes a new name: never over a file, nor beside its
// all-lower-case spelling; a source in another spelling is still found.
TEST_F(FsTest, RenameNewFileTakesOnlyAFreeName) {
  // The same file is the source of all the refused renames that follow, so each refusal has to
  // leave it in place for the next case and for the rename that succeeds.
  WriteFile(dir_.file("A.TMP"), "mine");
  WriteFile(dir_.file("TAKEN.SUB"), "taken");
  WriteFile(dir_.file("lower.sub"), "lower");
  struct Case {
    std::string to;
    FileCause cause;
    int osError;
  } cases[] = {
      {"TAKEN.SUB", FileCause::accessDenied, EEXIST},
      {"LOWER.SUB", FileCause::accessDenied, EEXIST},
      {"none/A.SUB", FileCause::badPath, ENOENT},
  };
  for (const Case& c : cases) {
    int osError = 0;
    EXPECT_EQ(platform::RenameNewFile(dir_.file("A.TMP"), dir_.file(c.to), &osError), c.cause)
        << c.to;
    EXPECT_EQ(osError, c.osError) << c.to;
  }
  // Plain rename(2) replaces an existing target without a word, so the contents are checked as
  // well as the cause.
  EXPECT_EQ(ReadFile(dir_.file("TAKEN.SUB")), "taken");
  EXPECT_EQ(ReadFile(dir_.file("lower.sub")), "lower");
  EXPECT_EQ(platform::RenameNewFile(dir_.file("A.TMP"), dir_.file("A.SUB")), FileCause::none);
  EXPECT_EQ(ReadFile(dir_.file("A.SUB")), "mine");
  EXPECT_FALSE(platform::Exists(dir_.file("A.TMP")));
  // The source is spelt a.sub while the disk has A.SUB. Only the target is held to the strict rule
  // about free names.
  EXPECT_EQ(platform::RenameNewFile(dir_.file("a.sub"), dir_.file("B.SUB")), FileCause::none);
  EXPECT_EQ(ReadFile(dir_.file("B.SUB")), "mine");
  EXPECT_EQ(platform::RenameNewFile(dir_.file("gone.tmp"), dir_.file("C.SUB")),
            FileCause::fileNotFound);
}

TEST_F(FsTest, RenameRefusesAnExistingTarget) {
  WriteFile(dir_.file("from.txt"), "from");
  WriteFile(dir_.file("TO.TXT"), "to");
  // The first target exists as spelt, the second only in another spelling. Both have to be refused
  // with EEXIST.
  for (const char* target : {"TO.TXT", "to.txt"}) {
    int osError = 0;
    EXPECT_EQ(platform::RenameFile(dir_.file("from.txt"), dir_.file(target), &osError),
              FileCause::accessDenied)
        << target;
    EXPECT_EQ(osError, EEXIST);
  }
  EXPECT_EQ(ReadFile(dir_.file("TO.TXT")), "to");
  EXPECT_EQ(ReadFile(dir_.file("from.txt")), "from");

  EXPECT_EQ(platform::RenameFile(dir_.file("FROM.TXT"), dir_.file("moved.txt")),
            FileCause::none);
  EXPECT_EQ(ReadFile(dir_.file("moved.txt")), "from");
  EXPECT_FALSE(platform::Exists(dir_.file("from.txt")));
  EXPECT_EQ(platform::RenameFile(dir_.file("gone.txt"), dir_.file("x.txt")),
            FileCause::fileNotFound);

  // A change of case of one file is allowed.
  EXPECT_EQ(platform::RenameFile(dir_.file("moved.txt"), dir_.file("MOVED.TXT")),
            FileCause::none);
  std::vector<platform::FileEntry> entries;
  ASSERT_TRUE(platform::FindFiles(dir_.path(), "moved.*", &entries));
  // The new name finds an existing file without regard to case, but that file is the source
  // itself, so this is no collision. One entry in the new spelling shows that the file was renamed
  // and not doubled.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "MOVED.TXT");
}

TEST_F(FsTest, RenameAcrossFileSystemsMovesTheFile) {
  // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
  char pattern[] = "/dev/shm/mgwfs.XXXXXX";
  if (::mkdtemp(pattern) == nullptr) GTEST_SKIP() << "no second file system at /dev/shm";
  std::string other = pattern;
  struct stat here {}, there {};
  ASSERT_EQ(::stat(dir_.path().c_str(), &here), 0);
  ASSERT_EQ(::stat(other.c_str(), &there), 0);
  // rename(2) cannot cross file systems and fails with EXDEV, so moving there takes a copy
  // followed by a removal. If both directories are on one device that path would not be reached,
  // and the test is skipped rather than passed for nothing.
  if (here.st_dev == there.st_dev) {
    ::rmdir(other.c_str());
    GTEST_SKIP() << "/dev/shm is on the same file system";
  }
  WriteFile(dir_.file("travel.txt"), "payload");
  WriteFile(other + "/taken.txt", "stay");
  // The target exists only as taken.txt, so the search for other spellings has to work on the
  // other file system too. The refused source must survive, because the next call moves it.
  EXPECT_EQ(platform::RenameFile(dir_.file("travel.txt"), other + "/TAKEN.TXT"),
            FileCause::accessDenied);
  EXPECT_EQ(platform::RenameFile(dir_.file("travel.txt"), other + "/travel.txt"),
            FileCause::none);
  EXPECT_EQ(ReadFile(other + "/travel.txt"), "payload");
  EXPECT_EQ(ReadFile(other + "/taken.txt"), "stay");
  EXPECT_FALSE(platform::Exists(dir_.file("travel.txt")));
  std::error_code ignored;
  // The form with an error code does not throw, so trouble in clearing up cannot fail the test.
  std::filesystem::remove_all(other, ignored);
}

TEST_F(FsTest, RenameAndDeleteRefuseAFileHeldOpen) {
  WriteFile(dir_.file("held.txt"), "held");
  File holder;
  // denyNone is the most generous sharing there is, and renaming and deleting are refused all the
  // same. Any open File stands in their way, whatever it denies to other opens.
  ASSERT_EQ(holder.Open(dir_.file("held.txt"), FileAccess::read, FileShare::denyNone),
            FileCause::none);
  int osError = 0;
  EXPECT_EQ(platform::RenameFile(dir_.file("held.txt"), dir_.file("other.txt"), &osError),
            FileCause::accessDenied);
  EXPECT_EQ(osError, EBUSY);
  EXPECT_EQ(platform::DeleteFile(dir_.file("held.txt"), &osError), FileCause::accessDenied);
  EXPECT_EQ(osError, EBUSY);
  EXPECT_TRUE(platform::Exists(dir_.file("held.txt")));
  holder.Close();
  // The same call that was refused works as soon as the holder has closed, here also in another
  // spelling.
  EXPECT_EQ(platform::DeleteFile(dir_.file("HELD.TXT")), FileCause::none);
  EXPECT_FALSE(platform::Exists(dir_.file("held.txt")));
  EXPECT_EQ(platform::DeleteFile(dir_.file("held.txt")), FileCause::fileNotFound);
  // DeleteFile removes no directories.
  EXPECT_EQ(platform::DeleteFile(dir_.path()), FileCause::accessDenied);
}

// Found in another spelling, a file held open is still refused; a rename
// onto an existing file of the exact target name is refused even when that
// name is another spelling of the source's.
TEST_F(FsTest, RenameAndDeleteInAnotherSpelling) {
  WriteFile(dir_.file("Held.Txt"), "held");
  {
    // The hold ends with this block, and the file is needed again further down, where it is
    // renamed towards a missing directory and finally deleted.
    File holder;
    ASSERT_EQ(holder.Open(dir_.file("Held.Txt"), FileAccess::read, FileShare::denyNone),
              FileCause::none);
    int osError = 0;
    EXPECT_EQ(platform::RenameFile(dir_.file("HELD.TXT"), dir_.file("other.txt"), &osError),
              FileCause::accessDenied);
    EXPECT_EQ(osError, EBUSY);
    EXPECT_EQ(platform::DeleteFile(dir_.file("held.txt"), &osError), FileCause::accessDenied);
    EXPECT_EQ(osError, EBUSY);
  }
  EXPECT_EQ(ReadFile(dir_.file("Held.Txt")), "held");

  WriteFile(dir_.file("A.TXT"), "upper");
  WriteFile(dir_.file("a.txt"), "lower");
  int osError = 0;
  // Differs from a mere change of case: both spellings exist as separate files, so the rename
  // would destroy the other one. It is tried in both directions.
  EXPECT_EQ(platform::RenameFile(dir_.file("A.TXT"), dir_.file("a.txt"), &osError),
            FileCause::accessDenied);
  EXPECT_EQ(osError, EEXIST);
  EXPECT_EQ(platform::RenameFile(dir_.file("a.txt"), dir_.file("A.TXT"), &osError),
            FileCause::accessDenied);
  EXPECT_EQ(ReadFile(dir_.file("A.TXT")), "upper");
  EXPECT_EQ(ReadFile(dir_.file("a.txt")), "lower");

  // Not found: in an existing directory, and in a missing one.
  EXPECT_EQ(platform::DeleteFile(dir_.file("none.txt"), &osError), FileCause::fileNotFound);
  EXPECT_EQ(osError, ENOENT);
  EXPECT_EQ(platform::DeleteFile(dir_.file("nodir/none.txt"), &osError), FileCause::badPath);
  // The errno is ENOENT here as well as for the missing file above. What differs is the cause,
  // which depends on whether the directory exists.
  EXPECT_EQ(osError, ENOENT);
  EXPECT_EQ(platform::RenameFile(dir_.file("nodir/none.txt"), dir_.file("x.txt")),
            FileCause::badPath);
  EXPECT_EQ(platform::RenameFile(dir_.file("Held.Txt"), dir_.file("nodir/x.txt")),
            FileCause::badPath);
  // A symbolic link that leads nowhere is no file to delete.
  ASSERT_EQ(::symlink("nowhere", dir_.file("dangling").c_str()), 0);
  // The link is judged by where it leads. With no file at the other end the answer is
  // fileNotFound, and Exists agrees even in another spelling.
  EXPECT_EQ(platform::DeleteFile(dir_.file("dangling")), FileCause::fileNotFound);
  EXPECT_FALSE(platform::Exists(dir_.file("DANGLING")));

  EXPECT_EQ(platform::DeleteFile(dir_.file("HELD.txt")), FileCause::none);
  EXPECT_FALSE(platform::Exists(dir_.file("Held.Txt")));
}

TEST_F(FsTest, CopyRefusesOrReplacesAsAsked) {
  std::string source = dir_.file("src.bin");
  std::string big(200000, '\0');
  // Multiples of 7 cut down to one byte run through all 256 values before they repeat, so the data
  // includes zero bytes and line ends that a text-minded copy would spoil.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  WriteFile(source, big);
  struct timespec times[2] = {{0, UTIME_OMIT}, {1500000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);

  // The last argument, true, asks for a refusal if the target exists. With false the target is
  // replaced.
  EXPECT_EQ(platform::CopyFile(source, dir_.file("copy.bin"), true), FileCause::none);
  EXPECT_EQ(ReadFile(dir_.file("copy.bin")), big);
  // The copy carries the modification time of its source and not the time of copying.
  EXPECT_EQ(platform::FileModified(dir_.file("copy.bin")), 1500000000);

  WriteFile(dir_.file("target.bin"), "old");
  int osError = 0;
  EXPECT_EQ(platform::CopyFile(source, dir_.file("TARGET.BIN"), true, &osError),
            FileCause::accessDenied);
  EXPECT_EQ(osError, EEXIST);
  EXPECT_EQ(ReadFile(dir_.file("target.bin")), "old");

  {
    File holder;
    // The holder denies writing. A replacement has to respect that like an ordinary open for
    // writing and must leave the old contents whole.
    ASSERT_EQ(holder.Open(dir_.file("target.bin"), FileAccess::read, FileShare::denyWrite),
              FileCause::none);
    EXPECT_EQ(platform::CopyFile(source, dir_.file("target.bin"), false),
              FileCause::accessDenied);
    EXPECT_EQ(ReadFile(dir_.file("target.bin")), "old");
  }
  EXPECT_EQ(platform::CopyFile(source, dir_.file("TARGET.bin"), false), FileCause::none);
  EXPECT_EQ(ReadFile(dir_.file("target.bin")), big);
  std::vector<platform::FileEntry> targets;  // replaced in its own spelling
  ASSERT_TRUE(platform::FindFiles(dir_.path(), "target.*", &targets));
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].name, "target.bin");

  EXPECT_EQ(platform::CopyFile(dir_.file("none.bin"), dir_.file("x.bin"), false),
            FileCause::fileNotFound);
  EXPECT_EQ(platform::CopyFile(source, dir_.file("nodir/x.bin"), false), FileCause::badPath);
  // Copying a file onto itself is refused before anything is emptied, as the check of the contents
  // after it shows.
  EXPECT_EQ(platform::CopyFile(source, source, false), FileCause::accessDenied);
  EXPECT_EQ(ReadFile(source), big);

  // No temporary files are left behind.
  std::vector<platform::FileEntry> entries;
  ASSERT_TRUE(platform::FindFiles(dir_.path(), "*", &entries));
  // The three are src.bin, copy.bin and target.bin. The failed copies above must not have added
  // anything.
  EXPECT_EQ(entries.size(), 3u);
}

// A copy has its source's mode, whether or not the creation mask would cut it.
TEST_F(FsTest, CopiesKeepTheSourceMode) {
  int n = 0;
  // With the common mask 022, a file created with 0666 would come out as 0644, so the mode has to
  // be set separately from creation. 0444 adds a source whose copy must end up read-only although
  // it had to be written first.
  for (mode_t mode : {0600, 0644, 0666, 0444, 0755}) {
    SCOPED_TRACE(mode);
    const std::string source = dir_.file("m" + std::to_string(n++) + ".src");
    WriteFile(source, "data");
    ASSERT_EQ(::chmod(source.c_str(), mode), 0);
    ASSERT_EQ(platform::CopyFile(source, source + ".copy", true), FileCause::none);
    std::string name;
    ASSERT_EQ(platform::CopyToUniqueFile(source, dir_.path(), ".CPY", &name), FileCause::none);
    for (const std::string& copy : {source + ".copy", dir_.file(name)}) {
      struct stat st {};
      ASSERT_EQ(::stat(copy.c_str(), &st), 0);
      // The mask keeps the permission bits with set-user, set-group and sticky, and drops the file
      // type.
      EXPECT_EQ(st.st_mode & 07777, mode) << copy;
      EXPECT_EQ(ReadFile(copy), "data");
    }
  }
}

TEST_F(FsTest, MakeDirectory) {
  EXPECT_EQ(platform::MakeDirectory(dir_.file("Out")), FileCause::none);
  EXPECT_TRUE(platform::IsDirectory(dir_.file("OUT")));
  int osError = 0;
  // The directory exists as Out, so another spelling of it counts as taken and no second directory
  // is made.
  EXPECT_EQ(platform::MakeDirectory(dir_.file("out"), &osError), FileCause::accessDenied);
  EXPECT_EQ(osError, EEXIST);
  // The parent is found as Out, and the new last part keeps its own spelling.
  EXPECT_EQ(platform::MakeDirectory(dir_.file("out/In")), FileCause::none);
  EXPECT_TRUE(platform::IsDirectory(dir_.file("Out/In")));
  EXPECT_EQ(platform::MakeDirectory(dir_.file("none/deeper")), FileCause::badPath);
}

// Fixes the exact sequence. The tests that seed the generator to foretell a drawn name only need
// it to repeat, but the letters checked further down follow from these very numbers.
TEST(FsRandom, FirstValuesForSeedOne) {
  platform::SeedRand15(1);
  std::vector<int> values;
  for (int i = 0; i < 5; ++i) values.push_back(platform::Rand15());
  EXPECT_EQ(values, (std::vector<int>{41, 18467, 6334, 26500, 19169}));
}

TEST(FsRandom, CapitalsStayInTheAlphabetAndReachBothEnds) {
  platform::SeedRand15(12345);
  std::set<char> seen;
  // The many draws are needed for 'Z'. With the division by 1310 shown below, letter 25 takes a
  // value of at least 25 x 1310 = 32750, which leaves 18 of the 32768 values of a 15-bit number.
  // Over 200000 draws that makes about 110.
  for (int i = 0; i < 200000; ++i) {
    char c = platform::RandomCapital();
    ASSERT_GE(c, 'A');
    ASSERT_LE(c, 'Z');
    seen.insert(c);
  }
  EXPECT_EQ(seen.size(), 26u);
  // The mapping of the first values for seed 1: 41/1310 = 0, 18467/1310 = 14.
  platform::SeedRand15(1);
  EXPECT_EQ(platform::RandomCapitals(2), "AO");
}

// If the threads shared one state, the other thread would use up the first three values and the
// main thread would go on with the fourth, 26500. Getting 41 proves that its own sequence has not
// begun.
TEST(FsRandom, StateIsPerThread) {
  platform::SeedRand15(1);
  int other = -1;
  std::thread t([&] {
    platform::SeedRand15(1);
    platform::Rand15();
    platform::Rand15();
    other = platform::Rand15();
  });
  // The thread has to finish before other is read. This gives the order and makes the plain int
  // sufficient.
  t.join();
  EXPECT_EQ(other, 6334);
  EXPECT_EQ(platform::Rand15(), 41);  // untouched by the other thread
}

TEST_F(FsTest, UniqueFilesInTwoThreadsNeverCollide) {
  constexpr int kPerThread = 300;
  std::vector<std::string> names[2];
  // Each thread writes only to its own slot and its own list, and both are read after the joins,
  // so no lock is needed.
  FileCause causes[2] = {FileCause::none, FileCause::none};
  auto worker = [&](int index) {
    // Together with the generator's state being kept per thread, the same seed makes both threads
    // try the same names in the same order. Collisions are thus forced, and the creation must
    // refuse a name that exists and draw again.
    platform::SeedRand15(7);  // both threads draw the same letters
    for (int i = 0; i < kPerThread; ++i) {
      // One thread keeps its files open, the other does not: both draw
      // through one loop.
      std::string name;
      File kept;
      FileCause cause = index == 0 ? platform::CreateUniqueFile(dir_.path(), ".TMP", &name)
                                   : platform::CreateUniqueFile(dir_.path(), ".TMP", &name, &kept,
                                                                FileAccess::write,
                                                                FileShare::exclusive);
      if (cause != FileCause::none) causes[index] = cause;
      else names[index].push_back(name);
    }
  };
  std::thread a(worker, 0), b(worker, 1);
  a.join();
  b.join();
  EXPECT_EQ(causes[0], FileCause::none);
  EXPECT_EQ(causes[1], FileCause::none);
  std::set<std::string> all(names[0].begin(), names[0].end());
  all.insert(names[1].begin(), names[1].end());
  // Two times 300 names, and a set drops duplicates, so a smaller number would mean that both
  // threads were given the same file.
  EXPECT_EQ(all.size(), 2u * kPerThread);
  for (const std::string& name : all) {
    // Eight drawn capitals and the four characters of the extension.
    ASSERT_EQ(name.size(), 12u) << name;
    EXPECT_EQ(name.substr(8), ".TMP");
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(name[i] >= 'A' && name[i] <= 'Z') << name;
    EXPECT_EQ(platform::FileSize(dir_.file(name)), 0);
  }
}

TEST_F(FsTest, UniqueFileAvoidsTheLowerCaseSpelling) {
  platform::SeedRand15(99);
  // Learns the name that the function will try first: the seed is set again below, so the same
  // eight letters come out.
  std::string first = platform::RandomCapitals(8);
  std::string lower = first;
  for (char& c : lower) c = static_cast<char>(c - 'A' + 'a');
  WriteFile(dir_.file(lower + ".txt"), "taken");
  platform::SeedRand15(99);
  std::string name;
  ASSERT_EQ(platform::CreateUniqueFile(dir_.path(), ".TXT", &name), FileCause::none);
  // The drawn name itself is free, only its lower-case spelling exists. That is enough to make the
  // function go on to another draw.
  EXPECT_NE(name, first + ".TXT");
  EXPECT_EQ(ReadFile(dir_.file(lower + ".txt")), "taken");

  // An extension with a slash in it would lead out of the directory and is refused as a bad path.
  EXPECT_EQ(platform::CreateUniqueFile(dir_.path(), "/../x", &name), FileCause::badPath);
  EXPECT_EQ(platform::CreateUniqueFile(dir_.file("none"), ".TXT", &name), FileCause::badPath);
}

// A copy under a drawn name: whole before it carries the name, never over
// a file that has it (seeded draws meet a taken name and its lower-case
// spelling), nothing else left in the directory.
TEST_F(FsTest, CopyToUniqueFileDrawsAFreeNameAndLeavesNothingElse) {
  const std::string source = dir_.file("body.txt");
  WriteFile(source, "the body\r\n");
  struct timespec times[2] = {{0, UTIME_OMIT}, {1500000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
  const std::string out = dir_.file("submit");
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  platform::SeedRand15(7);
  // The first two draws are both made unusable, one by a file of exactly that name and the other
  // by its lower-case spelling. The copy can succeed at the third draw at the earliest.
  const std::string first = platform::RandomCapitals(8) + ".TXT";
  const std::string second = platform::RandomCapitals(8);
  std::string lower = second + ".txt";
  // The cast to unsigned char is the usual precondition of tolower, which is undefined for
  // negative values other than EOF.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  WriteFile(out + "/" + first, "taken");
  WriteFile(out + "/" + lower, "taken too");
  platform::SeedRand15(7);
  std::string name;
  ASSERT_EQ(platform::CopyToUniqueFile(source, out, ".TXT", &name), FileCause::none);
  EXPECT_NE(name, first);
  EXPECT_NE(name, second + ".TXT");
  EXPECT_EQ(name.size(), 12u);
  EXPECT_EQ(ReadFile(out + "/" + name), "the body\r\n");
  EXPECT_EQ(platform::FileModified(out + "/" + name), 1500000000);
  EXPECT_EQ(ReadFile(out + "/" + first), "taken");
  std::vector<platform::FileEntry> entries;
  ASSERT_TRUE(platform::FindFiles(out, "*", &entries));
  // The two files in the way and the copy. A temporary file left over would be the fourth.
  EXPECT_EQ(entries.size(), 3u);

  struct Case {
    std::string from, directory, extension;
    FileCause cause;
  } cases[] = {
      {dir_.file("none.txt"), out, ".TXT", FileCause::fileNotFound},
      {source, dir_.file("nodir"), ".TXT", FileCause::badPath},
      {source, out, "/../x", FileCause::badPath},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::CopyToUniqueFile(c.from, c.directory, c.extension, &name), c.cause)
        << c.from << " " << c.directory << " " << c.extension;
  ASSERT_TRUE(platform::FindFiles(out, "*", &entries));
  // Still the same three, so none of the failed copies left a part of its work in the directory.
  EXPECT_EQ(entries.size(), 3u);
}

// A link draws its name as the copy does and shares the file; what it
// cannot link (another spelling, a directory, another file system) is
// copied or refused as the copy would.
TEST_F(FsTest, LinkToUniqueFileSharesTheFileUnderAFreeName) {
  const std::string source = dir_.file("BODY.TXT");
  WriteFile(source, "the body\r\n");
  const std::string out = dir_.file("submit");
  ASSERT_EQ(::mkdir(out.c_str(), 0755), 0);
  platform::SeedRand15(7);
  // Takes the first name of the seeded sequence away, so that linking has to meet an existing name
  // and draw another.
  const std::string first = platform::RandomCapitals(8) + ".TXT";
  WriteFile(out + "/" + first, "taken");
  platform::SeedRand15(7);
  std::string name;
  ASSERT_EQ(platform::LinkToUniqueFile(source, out, ".TXT", &name), FileCause::none);
  EXPECT_NE(name, first);
  EXPECT_EQ(name.size(), 12u);
  EXPECT_EQ(ReadFile(out + "/" + first), "taken");
  struct stat a {}, b {};
  ASSERT_EQ(::stat(source.c_str(), &a), 0);
  ASSERT_EQ(::stat((out + "/" + name).c_str(), &b), 0);
  // The same inode number and a link count of 2 mean one file under two names. A copy would have
  // an inode of its own and a count of 1.
  EXPECT_EQ(a.st_ino, b.st_ino);
  EXPECT_EQ(b.st_nlink, 2u);
  // Removing the source leaves the server's name whole.
  ASSERT_EQ(platform::DeleteFile(source), FileCause::none);
  EXPECT_EQ(ReadFile(out + "/" + name), "the body\r\n");

  // Another spelling of the source: found and copied.
  WriteFile(dir_.file("Other.txt"), "other");
  ASSERT_EQ(platform::LinkToUniqueFile(dir_.file("OTHER.TXT"), out, ".TXT", &name),
            FileCause::none);
  EXPECT_EQ(ReadFile(out + "/" + name), "other");
  ASSERT_EQ(::stat((out + "/" + name).c_str(), &b), 0);
  // The contents alone could not tell a link from a copy. The count of 1 shows that this time the
  // file was copied.
  EXPECT_EQ(b.st_nlink, 1u);

  struct Case {
    std::string from, directory, extension;
  } cases[] = {
      {dir_.file("none.txt"), out, ".TXT"},
      {dir_.file("Other.txt"), dir_.file("nodir"), ".TXT"},
      {dir_.file("Other.txt"), out, "/../x"},
      {out, dir_.path(), ".TXT"},  // a directory
  };
  std::vector<platform::FileEntry> before, after;
  ASSERT_TRUE(platform::FindFiles(out, "*", &before));
  for (const Case& c : cases) {
    std::string copied;
    // The expected cause is asked from CopyToUniqueFile with the same arguments instead of being
    // written into the table. The two functions are thus held to the same answers, and the check
    // that follows makes sure that the case really is a failure.
    const FileCause expected =
        platform::CopyToUniqueFile(c.from, c.directory, c.extension, &copied);
    EXPECT_NE(expected, FileCause::none) << c.from;
    EXPECT_EQ(platform::LinkToUniqueFile(c.from, c.directory, c.extension, &name), expected)
        << c.from << " " << c.directory << " " << c.extension;
  }
  ASSERT_TRUE(platform::FindFiles(out, "*", &after));
  // Listed before and after, so whatever the failing links and copies left in this directory would
  // show.
  EXPECT_EQ(after.size(), before.size());
}

// Onto another file system the file is copied.
TEST_F(FsTest, LinkToUniqueFileCopiesAcrossFileSystems) {
  const std::string source = dir_.file("body.txt");
  WriteFile(source, "body");
  struct stat here {}, there {};
  ASSERT_EQ(::stat(dir_.path().c_str(), &here), 0);
  // A hard link cannot cross file systems, so the test needs a second one that can be written to
  // and is skipped where there is none.
  if (::stat("/dev/shm", &there) != 0 || there.st_dev == here.st_dev || ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second writable file system";
  char other[] = "/dev/shm/mgw-link-XXXXXX";
  ASSERT_NE(::mkdtemp(other), nullptr);
  std::string name;
  EXPECT_EQ(platform::LinkToUniqueFile(source, other, ".TXT", &name), FileCause::none);
  const std::string copy = std::string(other) + "/" + name;
  EXPECT_EQ(ReadFile(copy), "body");
  struct stat st {};
  EXPECT_EQ(::stat(source.c_str(), &st), 0);
  // The source is still there and has one name, so it was neither moved nor linked.
  EXPECT_EQ(st.st_nlink, 1u);
  ::unlink(copy.c_str());
  ::rmdir(other);
}

// The directory is used as spelled, else found in another spelling.
TEST_F(FsTest, UniqueNamesInADirectoryFoundInAnotherSpelling) {
  ASSERT_EQ(::mkdir(dir_.file("Submit").c_str(), 0755), 0);
  WriteFile(dir_.file("body.txt"), "body");
  std::string created, copied;
  // The two calls spell the directory in different ways, and both have to arrive in Submit.
  ASSERT_EQ(platform::CreateUniqueFile(dir_.file("SUBMIT"), ".TMP", &created), FileCause::none);
  ASSERT_EQ(platform::CopyToUniqueFile(dir_.file("body.txt"), dir_.file("submit"), ".TXT", &copied),
            FileCause::none);
  EXPECT_EQ(ReadFile(dir_.file("Submit/" + created)), "");
  EXPECT_EQ(ReadFile(dir_.file("Submit/" + copied)), "body");
  std::vector<platform::FileEntry> entries;
  ASSERT_TRUE(platform::FindFiles(dir_.path(), "*", &entries));
  EXPECT_EQ(entries.size(), 2u);  // Submit and body.txt, no second directory
  ASSERT_TRUE(platform::FindFiles(dir_.file("SUBMIT"), "*", &entries));
  EXPECT_EQ(entries.size(), 2u);
  EXPECT_FALSE(platform::FindFiles(dir_.file("nothing"), "*", &entries));
  // A plain file is not a directory to search, even with a pattern that matches everything.
  EXPECT_FALSE(platform::FindFiles(dir_.file("body.txt"), "*", &entries));
}

// The mapping sees the error number and nothing else, so ENOENT is fileNotFound here. The badPath
// that opens report for a missing directory, also with ENOENT, needs knowledge of the path and
// cannot come from this function.
TEST(FsCauses, ErrnoMapping) {
  struct Case {
    int err;
    FileCause cause;
  } cases[] = {
      {0, FileCause::none},           {ENOENT, FileCause::fileNotFound},
      {ENOTDIR, FileCause::badPath},  {ENAMETOOLONG, FileCause::badPath},
      {EMFILE, FileCause::tooManyOpenFiles}, {EACCES, FileCause::accessDenied},
      {EROFS, FileCause::accessDenied},      {EEXIST, FileCause::accessDenied},
      {ENOSPC, FileCause::diskFull},  {EIO, FileCause::hardIO},
      {EINVAL, FileCause::generic},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::CauseFromErrno(c.err), c.cause) << "errno " << c.err;
}

}  // namespace

namespace {

TEST_F(FsTest, ExecutableFileIsARegularFileThisUserMayRun) {
  const std::string program = dir_.file("prog");
  const std::string data = dir_.file("data");
  WriteFile(program, "#!/bin/sh\n");
  WriteFile(data, "x");
  ::chmod(program.c_str(), 0755);
  ::chmod(data.c_str(), 0644);
  const std::string link = dir_.file("link");
  ASSERT_EQ(::symlink(program.c_str(), link.c_str()), 0);
  // The link counts because its target is judged. A directory does not, although its execute bits
  // are set, since it is no regular file. Unlike Exists, this check does not look for other
  // spellings, so PROG is not found.
  const struct {
    std::string path;
    bool executable;
  } cases[] = {
      {program, true}, {link, true},         {data, false},
      {dir_.path(), false}, {dir_.file("missing"), false}, {"", false},
      {dir_.file("PROG"), false},  // exact names only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::IsExecutableFile(c.path), c.executable);
  }
}

}  // namespace
TEST(FsPrivateDirectory, IsNewAndOnlyOurs) {
  testsupport::TempDir dir;
  std::string first, second;
  ASSERT_EQ(platform::CreatePrivateDirectory(dir.path(), "job-", &first), FileCause::none);
  // The same parent and prefix twice, so the rest of the name has to differ for both calls to
  // succeed.
  ASSERT_EQ(platform::CreatePrivateDirectory(dir.path(), "job-", &second), FileCause::none);
  EXPECT_NE(first, second);
  struct stat st {};
  ASSERT_EQ(::stat(first.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Full rights for the owner and none for the group or others.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // rfind limited to position 0 tests whether the path begins with the given text.
  EXPECT_EQ(first.rfind(dir.path() + "/job-", 0), 0u);
  EXPECT_EQ(platform::CreatePrivateDirectory(dir.file("missing"), "job-", &first),
            FileCause::badPath);

  testsupport::WriteFile(second + "/inner", "x");
  // The tree to be removed contains a link back to its own parent. A removal that followed links
  // would empty the parent as well.
  ASSERT_EQ(::symlink(dir.path().c_str(), (second + "/link").c_str()), 0);
  EXPECT_TRUE(platform::RemoveDirectoryTree(second));
  EXPECT_TRUE(platform::IsDirectory(dir.path()));  // the link was not followed
}

TEST(FsTrustedLocation, RefusesWhatAnotherUserCouldChange) {
  struct Case {
    const char* what;
    mode_t dirMode;
    mode_t fileMode;
    bool trusted;
  };
  const Case cases[] = {
      {"private file and directory", 0755, 0755, true},
      {"file writable by the group", 0755, 0775, false},
      {"file writable by everyone", 0755, 0757, false},
      {"directory writable by everyone", 0777, 0755, false},
      {"sticky directory writable by everyone", 01777, 0755, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    std::string sub = dir.file("d");
    // The final modes are set by chmod further down because mkdir's mode is cut by the creation
    // mask, which would take the write bits for group and others away.
    ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
    std::string file = sub + "/prog";
    testsupport::WriteFile(file, "#!/bin/sh\n");
    ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
    ASSERT_EQ(::chmod(sub.c_str(), c.dirMode), 0);
    std::string reason;
    // A directory open to writing by everyone is refused, since others could replace the file in
    // it. With the sticky bit, as in 01777, only the owner of an entry or of the directory, or
    // root, may rename or remove it, so that case is accepted.
    EXPECT_EQ(platform::TrustedLocation(file, &reason), c.trusted) << reason;
    // The reason has to name the path at fault. 022 picks the write bits for group and others:
    // 0775 leaves 020, so the file is expected, while 0755 leaves 0 and the directory is.
    if (!c.trusted) EXPECT_NE(reason.find(c.fileMode & 022 ? file : sub), std::string::npos);
  }
  std::string reason;
  EXPECT_FALSE(platform::TrustedLocation("/nonexistent/prog", &reason));
  EXPECT_NE(reason.find("does not exist"), std::string::npos);
}

// A program's own file goes without the share test; a missing one counts
// as gone; a directory is never removed.  The name index sees the change.
TEST(RemoveOwnFile, RemovesByExactNameAndCountsAMissingFileAsGone) {
  TempDir dir;
  WriteFile(dir.file("OWN.JNL"), "x");
  File held;
  // An exclusive hold, under which DeleteFile would answer EBUSY. RemoveOwnFile takes the file
  // away nevertheless.
  ASSERT_EQ(held.Open(dir.file("OWN.JNL"), FileAccess::read, FileShare::exclusive),
            FileCause::none);
  EXPECT_TRUE(platform::RemoveOwnFile(dir.file("OWN.JNL")));
  EXPECT_FALSE(platform::Exists(dir.file("OWN.JNL")));
  // The other spelling goes through the search of names, which must not answer from what it knew
  // before the removal.
  EXPECT_FALSE(platform::Exists(dir.file("own.jnl")));
  // The second call finds nothing and still reports success, so a caller may repeat it without
  // checking first.
  EXPECT_TRUE(platform::RemoveOwnFile(dir.file("OWN.JNL")));
  ASSERT_EQ(::mkdir(dir.file("SUB").c_str(), 0700), 0);
  EXPECT_FALSE(platform::RemoveOwnFile(dir.file("SUB")));
  EXPECT_TRUE(platform::IsDirectory(dir.file("SUB")));
  EXPECT_FALSE(platform::RemoveOwnFile(""));
}

// Names only, every one of them, without "." and "..".
TEST(ListNames, GivesEveryNameOfTheDirectory) {
  TempDir dir;
  WriteFile(dir.file("b.txt"), "b");
  WriteFile(dir.file(".hidden"), "h");
  ASSERT_EQ(::mkdir(dir.file("Sub").c_str(), 0700), 0);
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListNames(dir.path(), &names));
  // Sorted here so that the comparison does not depend on the order in which ListNames returns
  // them. By bytes '.' comes before 'S' and 'S' before 'b'.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "Sub", "b.txt"}));
  // A directory named in another spelling is found as well.
  WriteFile(dir.file("Sub/inner.dat"), "i");
  ASSERT_TRUE(platform::ListNames(dir.file("SUB"), &names));
  // The list held three names from the first call. Its contents are replaced and not added to.
  EXPECT_EQ(names, (std::vector<std::string>{"inner.dat"}));
  EXPECT_FALSE(platform::ListNames(dir.file("b.txt"), &names));
  EXPECT_FALSE(platform::ListNames(dir.file("missing"), &names));
  // Failure leaves an empty list, not the name found by the earlier call.
  EXPECT_TRUE(names.empty());
}
