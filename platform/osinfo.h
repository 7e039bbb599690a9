// osinfo: the Windows platform the system believes it runs on, the
// computer's and the user's names, and the refusal to restart the machine.
//
// WindowsVersionInfo() reports Windows NT 5.0 (platform id 2, major 5,
// minor 0, build 2195) by default, so every Windows NT branch of the system
// runs.  Tests select another system with SelectWindowsPlatform (the 95
// family reports platform id 1, version 4.0, build 950; Win32s reports 0,
// version 3.10) or any exact version with SetWindowsVersion (NT 3.51, NT 4.0,
// Windows 98 as 4.10, ...); ResetWindowsVersion returns to the default.
// The selection is process-wide.
//
// ComputerName() is the machine's host name (gethostname) up to its first
// dot, in upper case and cut to 15 characters, as Windows gives the NetBIOS
// name of a computer ("" when the host name cannot be read).  UserName() is
// the name of the effective user (getpwuid(geteuid())), as it is spelled
// ("" when the user has no entry).
//
// RequestRestart() never restarts anything: it reports a warning event
// (source `requester`, or "mgw32" when empty) saying that a restart was asked
// and refused, and returns false.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <string>

namespace platform {

enum class WindowsPlatform { Win32s = 0, Windows95 = 1, WindowsNT = 2 };

struct WindowsVersion {
  int platformId = 2;  // 0 Win32s, 1 Windows 95 family, 2 Windows NT
  int major = 5;
  int minor = 0;
  int build = 2195;
  std::string servicePack;  // "" or e.g. "Service Pack 4"
};

// The version the system reports.
WindowsVersion WindowsVersionInfo();
// Its platform id: 0, 1 or 2.
int GetWindowsPlatform();
inline bool IsWindowsNT() { return GetWindowsPlatform() == 2; }

// Selects the standard version of a family (see above).
void SelectWindowsPlatform(WindowsPlatform platform);
// Selects an exact version.
void SetWindowsVersion(const WindowsVersion& version);
// Back to Windows NT 5.0.
void ResetWindowsVersion();

std::string ComputerName();
std::string UserName();

// Refuses a restart of the machine; always false (see above).
bool RequestRestart(const std::string& requester = "");

}  // namespace platform
