// nethelpers: network drives.
//
// On this system a network share is a directory where the share is already
// mounted (by the administrator, fstab, autofs).  Programs that address a
// share by a drive letter find it in the drive table (platform/drives.h,
// <windows>/DRIVES.INI): connecting a share to a letter writes the table,
// nothing is mounted.
//
//   GetNetworkConnection(drive)   for a drive letter ("Z" or "Z:") the
//                                 directory the table connects on it, ""
//                                 when free; for a path, the path itself
//                                 when it is an existing directory, else ""
//   ConnectToNetwork(drive, share)    1 when `share` is an existing
//                                 directory and (for a letter) the letter
//                                 now holds it; 0 when the share is no
//                                 directory or the letter holds another
//   ConnectToNetwork2(&drive, share)  0 for an empty share, a given drive
//                                 not beginning with a letter A-Z, a share
//                                 that is no existing directory, or no
//                                 letter left.  Otherwise the letter that
//                                 holds the share: the given one when it
//                                 holds the share (2) or is free (1, now
//                                 connected), else the first from Z down
//                                 that holds it (2) or is free (1).  The
//                                 drive receives that letter and ":"
//   DisconnectToNetwork(drive)    1 when the letter was connected and is
//                                 now free, else 0
//
// Safe between threads of one process as far as the table's file is.
// Nothing here throws.
#pragma once

#include <string>

#include "msgkit/message_types.h"

MSGKIT_EXPORT std::string GetNetworkConnection(std::string drive);
MSGKIT_EXPORT int ConnectToNetwork(std::string drive, const std::string& share);
MSGKIT_EXPORT int ConnectToNetwork2(std::string* drive, const std::string& share);
MSGKIT_EXPORT int DisconnectToNetwork(std::string drive);
