#include "router/stdoutlines.h"

#include <cstdio>

namespace {

constexpr std::size_t kPendingLimit = 16 * 1024;
constexpr auto kLongestWait = std::chrono::milliseconds(100);

}  // namespace

StdoutLines::~StdoutLines() { Flush(); }

void StdoutLines::LineAdded(const std::string& line, int) { Write(line); }

void StdoutLines::Write(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (pending_.empty()) oldest_ = now;
  pending_ += line;
  pending_ += '\n';
  if (pending_.size() >= kPendingLimit || now - oldest_ >= kLongestWait) FlushLocked();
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
