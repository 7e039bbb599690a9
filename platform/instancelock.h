// instancelock: one running router per install.
//
// The router programs (mgw-mailpass and the resident mgw32) take the lock
// file <install>/DATA/ROUTER.LCK for their whole life:
//
//   platform::InstanceLock lock;
//   std::string error;
//   if (!lock.Acquire(install + "DATA/ROUTER.LCK", &error)) {
//     std::fprintf(stderr, "%s\n", error.c_str());   // another one runs
//     return 3;
//   }
//
// The lock is an exclusive flock() on the open file, so the kernel drops
// it when the holder ends in any way (kill -9 included): a lock file left
// behind by a killed process never blocks.  The holder writes its process
// id into the file, so a refusal can say who holds it.  The descriptor is
// close-on-exec: programs the router starts do not inherit the lock.
#pragma once

#include <string>

namespace platform {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();  // releases
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock without waiting.  False when another process (or
  // another InstanceLock of this one) holds it, or the file cannot be
  // made; *error then says which, with the holder's process id when known.
  bool Acquire(const std::string& path, std::string* error = nullptr);
  // The same lock on an existing file whose contents are not ours to
  // change (nothing is written into it, nothing created): a writer holds
  // it on a file it is still making, so that a recovery can tell a file
  // being made from one a killed writer left.
  bool AcquireExisting(const std::string& path);
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace platform
