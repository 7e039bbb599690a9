// drives: the table of drive letters.  Programs that address a share by a
// drive letter (the MS Mail gateway programs take "-d<letter>") find it
// here: <windows directory>/DRIVES.INI, section [Drives], one key per
// connected letter, "Z:=<share directory>".
//
//   platform::DriveDirectory("Z")          the share on Z:, "" when none
//   platform::AssignDrive("Z", "/srv/po")  Z: now names that directory
//   platform::ReleaseDrive("Z")            Z: is free again
//
// Letters are given as "Z" or "Z:", in any case.  The file is rewritten
// whole for each change (platform/profile.h).  Nothing here throws.
#pragma once

#include <string>

namespace platform {

// The table's file.
std::string DriveTablePath();
// The directory connected on `letter`; "" when it is free.
std::string DriveDirectory(const std::string& letter);
// Connects `directory` on `letter`; false when the letter is no letter or
// the table cannot be written.
bool AssignDrive(const std::string& letter, const std::string& directory);
// Frees `letter`; false when it was not connected.
bool ReleaseDrive(const std::string& letter);

}  // namespace platform
