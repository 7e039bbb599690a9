// Test helpers for the open-retry rules: another thread that holds a file
// open share-exclusive until told to let it go, and a fake clock that lets
// it go once the waits through the clock have lasted long enough.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/fs.h"

namespace testsupport {

class FileHolder {
 public:
  explicit FileHolder(const std::string& path) {
    thread_ = std::thread([this, path] {
      platform::File file;
      const platform::FileCause cause = file.Open(
          path, platform::FileAccess::readWrite, platform::FileShare::exclusive);
      std::unique_lock<std::mutex> lock(mutex_);
      opened_ = cause == platform::FileCause::none;
      ready_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return release_; });
      file.Close();
      closed_ = true;
      changed_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return ready_; });
  }
  // Lets the file go (if not done yet) and ends the thread.
  ~FileHolder() {
    Release();
    thread_.join();
  }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  bool opened() const { return opened_; }
  // Lets the file go and returns once it is closed.
  void Release() {
    std::unique_lock<std::mutex> lock(mutex_);
    release_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return closed_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ready_ = false, opened_ = false, release_ = false, closed_ = false;
  std::thread thread_;
};

// Makes a holder let go once the waits through this clock have lasted
// `releaseAfterMillis` of virtual time.
class ReleasingClock : public platform::FakeClock {
 public:
  ReleasingClock(std::int64_t now, std::int64_t releaseAfterMillis)
      : FakeClock(now), releaseAfter_(releaseAfterMillis) {}
  void SetHolder(FileHolder* holder) { holder_ = holder; }
  void Sleep(std::int64_t millis) override {
    FakeClock::Sleep(millis);
    if (holder_ != nullptr && SleptMillis() >= releaseAfter_) {
      holder_->Release();
      holder_ = nullptr;
    }
  }

 private:
  std::int64_t releaseAfter_;
  FileHolder* holder_ = nullptr;
};

}  // namespace testsupport
