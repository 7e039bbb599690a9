#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/testsupport.h"

namespace {

using platform::DirectoryLock;
using platform::ReadWholeFile;
using platform::ReplaceFileContents;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Names in the directory, to show that no temporary file stays behind.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicFile, ReplacementKeepsTheOldModeAndNewFilesGetTheGivenOne) {
  TempDir dir;
  const struct {
    mode_t existing;  // 0: no file yet
    mode_t requested;
    mode_t expected;
  } cases[] = {
      {0600, 0644, 0600},
      {0640, 0600, 0640},
      {0755, 0644, 0755},
      {0, 0600, 0600},
      {0, 0644, 0644},
      // Modes that a usual creation mask would cut: given whole.
      {0666, 0644, 0666},
      {0, 0666, 0666},
      {0, 0777, 0777},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string path = dir.file("f" + std::to_string(n++));
    if (c.existing != 0) {
      WriteFile(path, "old");
      ASSERT_EQ(::chmod(path.c_str(), c.existing), 0);
    }
    ASSERT_TRUE(ReplaceFileContents(path, "new\r\n", c.requested));
    EXPECT_EQ(ReadFile(path), "new\r\n");
    EXPECT_EQ(ModeOf(path), c.expected) << path;
  }
}

TEST(AtomicFile, ReadWholeFileReadsAllBytesOrFails) {
  TempDir dir;
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(ReplaceFileContents(dir.file("big"), big));
  std::string data = "stale";
  ASSERT_TRUE(ReadWholeFile(dir.file("big"), &data));
  EXPECT_EQ(data, big);
  EXPECT_FALSE(ReadWholeFile(dir.file("absent"), &data));
  EXPECT_EQ(data, big);
  WriteFile(dir.file("empty"), "");
  ASSERT_TRUE(ReadWholeFile(dir.file("empty"), &data));
  EXPECT_EQ(data, "");
  // A file that tells no size and comes in pieces is read to its end (the
  // entries of /proc/cpuinfo: their clock figures may change between two
  // reads, their number does not).
  ASSERT_TRUE(ReadWholeFile("/proc/cpuinfo", &data));
  auto entries = [](const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at + 1))
      ++count;
    return count;
  };
  EXPECT_EQ(entries(data), entries(ReadFile("/proc/cpuinfo")));
  ASSERT_TRUE(ReadWholeFile(dir.file("big"), &data));
  // Neither a directory nor a named pipe is read (the pipe would block the
  // open until a writer came; the alarm ends the test if it ever does).
  EXPECT_FALSE(ReadWholeFile(dir.path(), &data));
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  ::alarm(10);
  EXPECT_FALSE(ReadWholeFile(dir.file("pipe"), &data));
  ::alarm(0);
  EXPECT_EQ(data, big);
}

// A write cut short by the file-size limit fails, removes its temporary file
// and leaves the old contents in place.
TEST(AtomicFile, FailedWriteLeavesTargetUntouched) {
  TempDir dir;
  std::string path = dir.file("Driver.ini");
  WriteFile(path, "[General]\r\nold=1\r\n");

  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &old), 0);
  rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  bool ok = ReplaceFileContents(path, std::string(100000, 'x'), 0644, &error);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::sigaction(SIGXFSZ, &old, nullptr);

  EXPECT_FALSE(ok);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadFile(path), "[General]\r\nold=1\r\n");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"Driver.ini"});
}

TEST(AtomicFile, FailedRenameLeavesTargetUntouched) {
  TempDir dir;
  std::string target = dir.file("busy");
  std::filesystem::create_directory(target);
  WriteFile(target + "/inside", "keep");
  std::string error;
  EXPECT_FALSE(ReplaceFileContents(target, "data", 0644, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(ReadFile(target + "/inside"), "keep");
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"busy"});

  EXPECT_FALSE(ReplaceFileContents(dir.file("missing/dir/file"), "data"));
}

// Threads of this process and a child process each add one to a counter
// file many times, each under the directory lock: no increment is lost.
TEST(AtomicFile, DirectoryLockedWritersLoseNoUpdate) {
  TempDir dir;
  std::string path = dir.file("counter");
  WriteFile(path, "0");
  constexpr int kRounds = 150;
  constexpr int kThreads = 3;

  auto increment = [&path]() {
    bool ok = true;
    for (int i = 0; i < kRounds; ++i) {
      DirectoryLock lock(path);
      std::string text;
      if (!lock.held() || !ReadWholeFile(path, &text) || text.empty()) {
        ok = false;
        continue;
      }
      ok = ReplaceFileContents(path, std::to_string(std::stoi(text) + 1)) && ok;
    }
    return ok;
  };

  // The child starts before this process has any other thread.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(increment() ? 0 : 1);

  std::vector<std::thread> threads;
  std::vector<char> results(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] { results[t] = increment(); });
  }
  for (std::thread& t : threads) t.join();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (char ok : results) EXPECT_TRUE(ok);
  EXPECT_EQ(ReadFile(path), std::to_string((kThreads + 1) * kRounds));
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"counter"});
}

TEST(AtomicFile, LockOnMissingDirectoryIsNotHeld) {
  TempDir dir;
  DirectoryLock lock(dir.file("missing/file"));
  EXPECT_FALSE(lock.held());
  DirectoryLock real(dir.file("file"));
  EXPECT_TRUE(real.held());
}

// A thread that holds a directory's lock takes it again without waiting on
// itself, and other threads still wait until the outer lock is released.
TEST(AtomicFile, NestedDirectoryLockInOneThreadDoesNotWaitOnItself) {
  TempDir dir;
  std::atomic<bool> otherHasIt{false};
  std::thread other;
  {
    DirectoryLock outer(dir.file("a"));
    ASSERT_TRUE(outer.held());
    {
      DirectoryLock inner(dir.file("b"));  // same directory, other name
      EXPECT_TRUE(inner.held());
    }
    other = std::thread([&] {
      DirectoryLock lock(dir.file("c"));
      otherHasIt = lock.held();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(otherHasIt);  // the inner release kept the outer lock
  }
  other.join();
  EXPECT_TRUE(otherHasIt);
}

// Locks on two directories taken in one thread are two real locks, each
// held until its own release (the second is not taken for a nested one).
TEST(AtomicFile, LocksOfTwoDirectoriesInOneThreadAreBothHeld) {
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("one").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(dir.file("two").c_str(), 0700), 0);
  auto lockedByOther = [&](const std::string& directory) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
  };
  {
    DirectoryLock first(dir.file("one/a"));
    ASSERT_TRUE(first.held());
    {
      DirectoryLock second(dir.file("two/b"));
      ASSERT_TRUE(second.held());
      {
        DirectoryLock again(dir.file("one/c"));  // nested in the first
        EXPECT_TRUE(again.held());
      }
      EXPECT_TRUE(lockedByOther(dir.file("one")));
      EXPECT_TRUE(lockedByOther(dir.file("two")));
    }
    EXPECT_TRUE(lockedByOther(dir.file("one")));
    EXPECT_FALSE(lockedByOther(dir.file("two")));
  }
  EXPECT_FALSE(lockedByOther(dir.file("one")));
}

TEST(AtomicFile, DirectoryOfAPath) {
  const struct {
    const char* path;
    const char* expected;
  } cases[] = {
      {"/a/b/c.ini", "/a/b"}, {"c.ini", "."}, {"/c.ini", "/"}, {"a/c.ini", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::DirectoryOf(c.path), c.expected) << c.path;
}

}  // namespace

namespace {

TEST(PrivateFile, IsMadeNewWithItsModeAndWrittenWhole) {
  TempDir dir;
  const std::string path = dir.file("ENTRY.JNW");
  platform::PrivateFile file;
  ASSERT_EQ(file.CreateNew(path, 0600), 0);
  EXPECT_TRUE(file.IsOpen());
  std::string text(200000, 'x');  // more than one write may take
  text += "end\r\n";
  EXPECT_EQ(file.WriteFlushClose(text), 0);
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(ReadFile(path), text);
  EXPECT_EQ(ModeOf(path) & 0077, 0u);
  EXPECT_EQ(file.WriteFlushClose("more"), EBADF);  // closed: nothing written
  EXPECT_EQ(ReadFile(path), text);
}

TEST(PrivateFile, NeverTakesAnExistingNameNorALink) {
  TempDir dir;
  const std::string existing = dir.file("TAKEN.JNW");
  WriteFile(existing, "kept");
  const std::string target = dir.file("elsewhere");
  const std::string link = dir.file("LINK.JNW");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  for (const std::string& path : {existing, link}) {
    platform::PrivateFile file;
    EXPECT_EQ(file.CreateNew(path, 0600), EEXIST) << path;
    EXPECT_FALSE(file.IsOpen());
  }
  EXPECT_EQ(ReadFile(existing), "kept");
  EXPECT_FALSE(std::filesystem::exists(target));  // the link was not followed
}

TEST(RenameOwnFile, ReplacesOnlyWhenAsked) {
  TempDir dir;
  const std::string from = dir.file("A.DLP"), to = dir.file("A.DLV");
  WriteFile(from, "new");
  WriteFile(to, "old");
  EXPECT_EQ(platform::RenameOwnFile(from, to, false), EEXIST);
  EXPECT_EQ(ReadFile(from), "new");
  EXPECT_EQ(ReadFile(to), "old");
  EXPECT_EQ(platform::RenameOwnFile(from, to, true), 0);
  EXPECT_EQ(ReadFile(to), "new");
  EXPECT_FALSE(std::filesystem::exists(from));
  EXPECT_EQ(platform::RenameOwnFile(from, dir.file("B"), false), ENOENT);
}

TEST(DirectoryHandle, KnowsTheDirectoryItHoldsAfterItIsMadeAnew) {
  TempDir dir;
  const std::string journal = dir.file("JOURNAL");
  ASSERT_EQ(::mkdir(journal.c_str(), 0700), 0);
  struct stat first {};
  ASSERT_EQ(::stat(journal.c_str(), &first), 0);
  platform::DirectoryHandle held;
  EXPECT_FALSE(held.Sync());  // nothing held yet
  ASSERT_TRUE(held.Open(journal));
  EXPECT_TRUE(held.Holds(first.st_dev, first.st_ino));
  EXPECT_TRUE(held.Sync());
  // Moved, it is held by its new owner alone.
  platform::DirectoryHandle moved(std::move(held));
  EXPECT_FALSE(held.IsOpen());
  EXPECT_TRUE(moved.Holds(first.st_dev, first.st_ino));
  // The name now means another directory: the handle still holds the old.
  ASSERT_EQ(::rename(journal.c_str(), dir.file("OLD").c_str()), 0);
  ASSERT_EQ(::mkdir(journal.c_str(), 0700), 0);
  struct stat second {};
  ASSERT_EQ(::stat(journal.c_str(), &second), 0);
  EXPECT_FALSE(moved.Holds(second.st_dev, second.st_ino));
  EXPECT_FALSE(platform::DirectoryHandle().Open(dir.file("missing")));
}

}  // namespace
