/*
 * Looks up INI settings with a fallback to the caller's default, and keeps a bounded launch
 * counter in an INI file.
 */
#include "msgkit/inihelpers.h"

#include <mutex>

#include "platform/profile.h"

std::string GetValIniDrv(const std::string& section, const std::string& key,
                         const std::string& defaultValue, const std::string& file) {
  if (file.empty()) return defaultValue;
  // No buffer limit: a long path must come back whole, not cut.
  return platform::ReadProfileString(file, section, key, defaultValue, 0);
}

std::string DefaultGetValIniDrv(const std::string& section, const std::string& key,
                                const std::string& defaultValue, const std::string& file) {
  std::string value = GetValIniDrv(section, key, defaultValue, file);
  // A missing key has already become the default, so this test matters for a key that is present
  // but empty.
  return value.empty() ? defaultValue : value;
}

void AddOneDosProcess() {
  // Threads of this process count one after the other.
  static std::mutex mutex;
  // Reading and writing back must be one step: without the lock two threads could both read 5 and
  // both write 6.
  std::lock_guard<std::mutex> lock(mutex);
  const std::string path = platform::MgwIniPath();
  const int counter = platform::ReadProfileInt(path, "Process", "DosLaunchCounter", 0);
  if (counter < 0 || counter > 31999) return;
  platform::WriteProfileString(path, "Process", "DosLaunchCounter", std::to_string(counter + 1));
}

namespace msgkit {

int ChildTimeOutSeconds(const std::string& driverIni) {
  const int seconds =
      driverIni.empty() ? 0 : platform::ReadProfileInt(driverIni, "General", "ChildTimeOut", 0);
  // Zero stands for "not set" above, so a stored 0 or -5 gives 600 as well.
  return seconds > 0 ? seconds : kDefaultChildTimeOutSeconds;
}

}  // namespace msgkit
