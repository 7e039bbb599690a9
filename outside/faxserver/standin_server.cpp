// The stand-in's running state: its lock file held open for writing.
#include "outside/faxserver/standin_server.h"

#include <cerrno>

namespace faxserver {

// Represents a running server by one open file: Start takes the lock and Stop gives it back. A
// repeated Start returns at once, since a second open would conflict with the object's own lock.
// EBUSY together with accessDenied is reported as another holder.
bool Server::Start(std::string* error) {
  if (lock_.IsOpen()) return true;
  int osError = 0;
  platform::FileCause cause =
      lock_.Open(layout_.ServerLockPath(), platform::FileAccess::write,
                 platform::FileShare::denyWrite, platform::FileCreate::openAlways, &osError);
  if (cause == platform::FileCause::none) return true;
  if (error) {
    if (cause == platform::FileCause::accessDenied && osError == EBUSY)
      *error = "another server holds " + layout_.ServerLockPath();
    else
      *error = "cannot open " + layout_.ServerLockPath() + " (cause " +
               std::to_string(static_cast<int>(cause)) + ")";
  }
  return false;
}

void Server::Stop() {
  if (lock_.IsOpen()) lock_.Close();
}

}  // namespace faxserver
