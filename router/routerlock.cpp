/*
 * Ties the lock to the data directory's path; a null lock returns false without setting *error.
 */
#include "router/routerlock.h"

#include "router/context.h"

namespace router {

std::string RouterLockPath() { return DataDirectory() + "ROUTER.LCK"; }

bool TakeRouterLock(platform::InstanceLock* lock, std::string* error) {
  return lock && lock->Acquire(RouterLockPath(), error);
}

}  // namespace router
