// inihelpers: settings read from Driver.ini and other INI files, and the
// counter of started DOS gateway programs.
//
//   std::string dir = GetValIniDrv("Corvane", "PathFaxin", "", driverIni);
//   std::string app = DefaultGetValIniDrv("General", "AppName",
//                                         "E-Mail Gateway", driverIni);
//
// Both read `file` through platform/profile.h (section and key without
// regard to case, value trimmed and unquoted, first match wins).  A missing
// file, section or key gives the default.  A key present with an empty
// value gives "" from GetValIniDrv and the default from
// DefaultGetValIniDrv.  Values are returned whole, however long: nothing is
// cut at 255 bytes.  `file` is used as given (a full path).
//
// AddOneDosProcess adds 1 to MGW.INI (in the Windows directory)
// [Process] DosLaunchCounter when it holds 0 to 31999 (a missing key counts
// as 0): the counter stops at 32000, and a value outside that range is left
// as it is.  Increments from threads of one process are never lost; two
// processes counting at the same moment may still lose one.
//
// ChildTimeOutSeconds(driverIni): how long the gateway waits for a child
// program it blocks on (an installer, a converter): `driverIni` [General]
// ChildTimeOut in seconds, 600 when absent, empty, zero or negative.
//
// Safe between threads.  Nothing here throws.
#pragma once

#include <string>

#include "msgkit/message_types.h"

MSGKIT_EXPORT std::string GetValIniDrv(const std::string& section,
                                       const std::string& key,
                                       const std::string& defaultValue,
                                       const std::string& file);
MSGKIT_EXPORT std::string DefaultGetValIniDrv(const std::string& section,
                                              const std::string& key,
                                              const std::string& defaultValue,
                                              const std::string& file);
MSGKIT_EXPORT void AddOneDosProcess();

namespace msgkit {
inline constexpr int kDefaultChildTimeOutSeconds = 600;
MSGKIT_EXPORT int ChildTimeOutSeconds(const std::string& driverIni);
}  // namespace msgkit
