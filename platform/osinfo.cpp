/*
 * Holds one process-wide Windows version behind a mutex, and looks up host and user names afresh
 * on each call. The family selector and the reset both write through SetWindowsVersion, and
 * readers get a copy. A restart request leaves this state alone and only reports an event.
 */
#include "platform/osinfo.h"

#include "platform/eventlog.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <mutex>
#include <vector>

namespace platform {
namespace {

std::mutex g_mutex;
WindowsVersion g_version;  // Windows NT 5.0 until a test selects another

constexpr std::size_t kComputerNameLength = 15;

}  // namespace

WindowsVersion WindowsVersionInfo() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_version;
}

int GetWindowsPlatform() { return WindowsVersionInfo().platformId; }

void SelectWindowsPlatform(WindowsPlatform platform) {
  WindowsVersion version;
  switch (platform) {
    case WindowsPlatform::Win32s:
      version = WindowsVersion{0, 3, 10, 0, ""};
      break;
    case WindowsPlatform::Windows95:
      version = WindowsVersion{1, 4, 0, 950, ""};
      break;
    case WindowsPlatform::WindowsNT:
      // Keeps the member defaults, 2, 5.0 and 2195.
      break;
  }
  // Called without g_mutex held, since the setter locks it and std::mutex is not recursive.
  SetWindowsVersion(version);
}

void SetWindowsVersion(const WindowsVersion& version) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_version = version;
}

void ResetWindowsVersion() { SetWindowsVersion(WindowsVersion{}); }

std::string ComputerName() {
  char buffer[HOST_NAME_MAX + 1] = {};
  // The spare zeroed byte keeps the name terminated even if it is truncated.
  if (::gethostname(buffer, sizeof(buffer) - 1) != 0) return "";
  std::string name(buffer);
  std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  // Cut after the domain is gone: "accounting-server.lan" gives "ACCOUNTING-SERV".
  if (name.size() > kComputerNameLength) name.resize(kComputerNameLength);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::string UserName() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when there is no fixed limit.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A missing entry returns 0 with found null.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_name == nullptr) {
    return "";
  }
  // pw_name points into buffer, so it is copied out here.
  return found->pw_name;
}

bool RequestRestart(const std::string& requester) {
  ReportEvent(requester.empty() ? "mgw32" : requester, EventType::Warning, 0, 0,
              {"A restart of the machine was requested and refused: "
               "this system never restarts the machine."});
  return false;
}

}  // namespace platform
