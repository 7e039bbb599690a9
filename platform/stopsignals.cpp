/*
 * Turns SIGTERM and SIGINT into bytes in a pipe: Install publishes the write end in g_writeFd and
 * sets the handlers, OnStopSignal writes there, and Drain empties the read end.
 */
#include "platform/stopsignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {
std::atomic<int> g_writeFd{-1};

void OnStopSignal(int) {
  // write() may change errno, which the interrupted code could be about to test.
  const int saved = errno;
  const int fd = g_writeFd.load();
  if (fd >= 0) {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved;
}
}  // namespace

StopSignals::~StopSignals() {
  if (readFd_ < 0) return;
  int expected = writeFd_;
  g_writeFd.compare_exchange_strong(expected, -1);
  ::close(readFd_);
  ::close(writeFd_);
}

bool StopSignals::Install(std::string* error) {
  if (readFd_ >= 0) return true;
  if (g_writeFd.load() >= 0) {
    if (error) *error = "stop signals are already watched";
    return false;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (error) *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  readFd_ = fds[0];
  writeFd_ = fds[1];
  // Published before the handlers are set, so the first signal already finds the pipe.
  g_writeFd = writeFd_;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  return true;
}

bool StopSignals::Drain() {
  if (readFd_ < 0) return false;
  bool any = false;
  char buffer[32];
  // Reads up to 32 bytes a turn; because the pipe is non-blocking, an empty one ends the loop with
  // EAGAIN instead of waiting.
  for (;;) {
    const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
    if (n > 0) {
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  return any;
}

}  // namespace platform
