/*
 * Keeps an exclusive flock() through one open descriptor, fd_, which is set only once the lock is
 * taken and whose closing gives it up.
 */
#include "platform/instancelock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace platform {

InstanceLock::~InstanceLock() { Release(); }

void InstanceLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // drops the flock
  fd_ = -1;
}

bool InstanceLock::AcquireExisting(const std::string& path) {
  Release();
  // flock() needs no write access, and O_NONBLOCK keeps the open from waiting for a writer when
  // the path is a FIFO.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool InstanceLock::Acquire(const std::string& path, std::string* error) {
  // Two opens of one file conflict even within a process, so an old lock kept here would refuse a
  // second Acquire on the same path.
  Release();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = "cannot open the lock file " + path + ": " + std::strerror(errno);
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // pread() and close() may change errno, which is needed below.
    const int err = errno;
    std::string holder;
    char text[32] = {};
    ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
    if (got > 0) holder.assign(text, static_cast<std::size_t>(got));
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\r'))
      holder.pop_back();
    ::close(fd);
    if (error) {
      if (err == EWOULDBLOCK)
        *error = "another router runs on this install (lock " + path +
                 (holder.empty() ? std::string(")") : ", process " + holder + ")");
      else
        *error = "cannot lock " + path + ": " + std::strerror(err);
    }
    return false;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  // Emptied first, so that an old "12345" leaves no digits behind a new "77". A failure here costs
  // only the process id in messages; the lock holds regardless.
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
  }
  fd_ = fd;
  return true;
}

}  // namespace platform
