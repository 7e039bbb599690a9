// nethelpers: network drives.
//
// On this system a network share is a directory where the share is already
// mounted (by the administrator, fstab, autofs); there are no drive letters
// to connect.  So these functions never mount, connect or drop anything:
// they report whether a share is reachable, which is when its directory
// exists.  Callers keep working with the share's path.
//
//   GetNetworkConnection(drive)   "" for an empty text and for a drive
//                                 letter ("Z" or "Z:", nothing is ever
//                                 connected to one); for a path, the path
//                                 itself when it is an existing directory,
//                                 else ""
//   ConnectToNetwork(drive, share)    1 when `share` is an existing
//                                 directory, 0 when it is not or is empty;
//                                 the drive is not used
//   ConnectToNetwork2(&drive, share)  0 for an empty share, for a given drive
//                                 not beginning with a letter A-Z, and when
//                                 the share is no existing directory; else 2
//                                 ("already connected": the share is
//                                 mounted, nothing was connected now, so
//                                 nothing must be released).  A given drive
//                                 is written back upper-cased, with ":"
//                                 after a single letter; an empty one stays
//                                 empty
//   DisconnectToNetwork(drive)    0: there is never a connection to cancel
//
// Stateless; safe between threads.  Nothing here throws.
#pragma once

#include <string>

#include "msgkit/message_types.h"

MSGKIT_EXPORT std::string GetNetworkConnection(std::string drive);
MSGKIT_EXPORT int ConnectToNetwork(std::string drive, const std::string& share);
MSGKIT_EXPORT int ConnectToNetwork2(std::string* drive, const std::string& share);
MSGKIT_EXPORT int DisconnectToNetwork(std::string drive);
