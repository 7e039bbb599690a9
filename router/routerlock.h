// routerlock: one router per install.  Both router programs (mgw-mailpass
// and the resident mgw32) take DATA/ROUTER.LCK for their whole life, so
// two passes never fetch and submit the same mail:
//
//   platform::InstanceLock lock;
//   std::string error;
//   if (!router::TakeRouterLock(&lock, &error)) {
//     std::fprintf(stderr, "%s\n", error.c_str());
//     return 3;
//   }
//
// The lock goes with the process, however it ends (platform/instancelock.h).
#pragma once

#include <string>

#include "platform/instancelock.h"

namespace router {

// DataDirectory() + "ROUTER.LCK".
std::string RouterLockPath();
// Takes the lock without waiting; false with a readable *error while
// another router of this install runs.
bool TakeRouterLock(platform::InstanceLock* lock, std::string* error);

}  // namespace router
