// The instance lock: one holder at a time, and a holder that was killed
// never blocks the next one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/instancelock.h"
#include "testsupport/testsupport.h"

namespace {

TEST(InstanceLock, SecondHolderIsRefusedUntilTheFirstReleases) {
  testsupport::TempDir dir;
  const std::string path = dir.file("ROUTER.LCK");
  platform::InstanceLock first;
  std::string error;
  ASSERT_TRUE(first.Acquire(path, &error)) << error;
  platform::InstanceLock second;
  // Both objects live in one process, so the lock must refuse a second holder even when the pid is
  // the same, and the pid expected in the message is this test's own.
  EXPECT_FALSE(second.Acquire(path, &error));
  EXPECT_NE(error.find("another router"), std::string::npos) << error;
  EXPECT_NE(error.find(std::to_string(::getpid())), std::string::npos) << error;
  EXPECT_FALSE(second.held());
  first.Release();
  EXPECT_TRUE(second.Acquire(path, &error)) << error;
}

TEST(InstanceLock, LockOfAKilledProcessDoesNotBlock) {
  testsupport::TempDir dir;
  const std::string path = dir.file("ROUTER.LCK");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child never leaves this block: after reporting 1 for a lock it got, or 0, it sleeps until
  // killed and so never runs the parent's checks.
  if (child == 0) {
    platform::InstanceLock lock;
    const char byte = lock.Acquire(path) ? 1 : 0;
    [[maybe_unused]] ssize_t n = ::write(ready[1], &byte, 1);
    for (;;) ::pause();
  }
  char byte = 0;
  // Blocks until the child has tried the lock, so the parent's attempt below cannot come first.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  // One object is refused here and succeeds after the kill, so a failed Acquire must leave it fit
  // for another try. Waiting for the child matters because kill only sends the signal.
  platform::InstanceLock mine;
  std::string error;
  EXPECT_FALSE(mine.Acquire(path, &error));
  EXPECT_NE(error.find(std::to_string(child)), std::string::npos) << error;
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // The lock file is still there; its lock went with the process.
  EXPECT_TRUE(mine.Acquire(path, &error)) << error;
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(InstanceLock, MissingDirectoryIsAReadableFailure) {
  testsupport::TempDir dir;
  platform::InstanceLock lock;
  std::string error;
  EXPECT_FALSE(lock.Acquire(dir.file("no/such/ROUTER.LCK"), &error));
  EXPECT_NE(error.find("no/such/ROUTER.LCK"), std::string::npos) << error;
}

}  // namespace
