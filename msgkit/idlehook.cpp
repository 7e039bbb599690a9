/*
 * Keeps one process-wide callback behind a mutex and lends each run a shared reference to it, so
 * the callback works without the lock held.
 */
#include "msgkit/idlehook.h"

#include <memory>
#include <mutex>

namespace msgkit {

namespace {
std::mutex g_mutex;
std::shared_ptr<IdleHook> g_hook;
}  // namespace

void SetApplicationIdleHook(IdleHook hook) {
  std::shared_ptr<IdleHook> replacement;
  if (hook) replacement = std::make_shared<IdleHook>(std::move(hook));
  std::lock_guard<std::mutex> lock(g_mutex);
  g_hook = std::move(replacement);
}

int RunApplicationIdle(int count) {
  std::shared_ptr<IdleHook> hook;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    hook = g_hook;
  }
  // The lock is already released here, so a hook may itself install another without deadlock.
  return hook ? (*hook)(count) : 0;
}

}  // namespace msgkit
