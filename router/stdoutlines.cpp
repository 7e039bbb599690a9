/*
 * Lines gather in one string under a mutex. The thread that fills it to the limit writes it out
 * itself; otherwise a writer thread, started by the first line that needs it, does so after a
 * short wait.
 */
#include "router/stdoutlines.h"

#include <cstdio>

namespace {

constexpr std::size_t kPendingLimit = 16 * 1024;
constexpr auto kLongestWait = std::chrono::milliseconds(100);

}  // namespace

StdoutLines::~StdoutLines() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Joined without holding the mutex, which the writer needs to leave its wait.
  if (writer_.joinable()) writer_.join();
  Flush();
}

void StdoutLines::LineAdded(const std::string& line, int) { Write(line); }

void StdoutLines::Write(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool first = pending_.empty();
  pending_ += line;
  pending_ += '\n';
  if (pending_.size() >= kPendingLimit) {
    FlushLocked();
    return;
  }
  if (!writer_.joinable() && !stopping_) writer_ = std::thread([this] { FlushLater(); });
  // Only the line that ends an empty buffer wakes the writer; later ones join its batch.
  if (first) wake_.notify_all();
}

void StdoutLines::Flush() {
  std::lock_guard<std::mutex> lock(mutex_);
  FlushLocked();
}

void StdoutLines::FlushLocked() {
  if (pending_.empty()) return;
  std::fwrite(pending_.data(), 1, pending_.size(), stdout);
  std::fflush(stdout);
  pending_.clear();
}

void StdoutLines::FlushLater() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // Asleep until a line waits, then a tenth of a second for more.
    wake_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
    if (stopping_) break;
    // The wait gives up the mutex, so lines can still be added meanwhile.
    wake_.wait_for(lock, kLongestWait, [this] { return stopping_; });
    FlushLocked();
  }
}
