/*
 * Takes the lock by opening one file exclusively and drops it by closing that file. The open
 * handle is the whole state, so nothing is written to the file.
 */
#include "router/installlock.h"

#include <cerrno>
#include <cstring>

#include "platform/dirs.h"

namespace router {

bool InstallLock::Acquire(const std::string& dataDirectory, std::string* error) {
  if (file_.IsOpen()) return true;
  const std::string path = platform::JoinPath(dataDirectory, kInstallLockName);
  int osError = 0;
  const platform::FileCause cause =
      file_.Open(path, platform::FileAccess::readWrite, platform::FileShare::exclusive,
                 platform::FileCreate::openAlways, &osError);
  if (cause == platform::FileCause::none) return true;
  if (error) {
    // Only accessDenied together with EBUSY counts as another holder; other failures, such as
    // missing permissions, get the general message with the system's text.
    if (cause == platform::FileCause::accessDenied && osError == EBUSY) {
      *error = "Another router is already running on this installation (" + path + " is held).";
    } else {
      *error = "Cannot take the router lock " + path + ": " +
               (osError ? std::string(std::strerror(osError)) : std::string("open failed"));
    }
  }
  return false;
}

void InstallLock::Release() { file_.Close(); }

}  // namespace router
