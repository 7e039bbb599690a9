// installlock: the one-router-per-install lock.  Two routers on one
// install would share one queue (the same DATA/ and MG/ directories and
// gateway files) and hand the same message on twice, so every program that
// runs a router side over an install holds this lock for its whole run.
//
//   router::InstallLock lock;
//   std::string error;
//   if (!lock.Acquire(router::DataDirectory(), &error)) { refuse; }
//
// The lock is the file "ROUTER.LCK" in the data directory (created when
// missing, left in place), held open exclusively through platform::File
// (open-file-description locks), so it is released by the kernel when the
// holder ends, also by a crash: a stale file never blocks a later start.
// Acquire fails while another holder, in this process or another, has it;
// *error then says that another router runs on this install, naming the
// file.  Release() (and the destructor) let it go.
//
// Thread safety: an InstallLock belongs to one thread at a time.
#pragma once

#include <string>

#include "platform/fs.h"

namespace router {

inline constexpr const char kInstallLockName[] = "ROUTER.LCK";

class InstallLock {
 public:
  InstallLock() = default;
  ~InstallLock() = default;
  InstallLock(const InstallLock&) = delete;
  InstallLock& operator=(const InstallLock&) = delete;

  bool Acquire(const std::string& dataDirectory, std::string* error = nullptr);
  void Release();
  bool Held() const { return file_.IsOpen(); }

 private:
  platform::File file_;
};

}  // namespace router
