/*
 * Connects shares to drive letters in the platform's drive table, and looks up or frees those
 * letters. Connecting first checks that the share is an existing directory, then whether the
 * letter already holds it, and assigns only a free letter.
 */
#include "msgkit/nethelpers.h"

#include "msgkit/stringhelpers.h"
#include "platform/drives.h"
#include "platform/fs.h"

namespace {

// "Z" or "Z:" (any case).
bool IsDriveLetter(const std::string& text) {
  if (text.empty() || text.size() > 2) return false;
  const char c = text[0];
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  return letter && (text.size() == 1 || text[1] == ':');
}

// A share is reachable when its mounted directory is there.
bool ShareIsMounted(const std::string& share) {
  return !share.empty() && platform::IsDirectory(share);
}

// Lets /mnt/a/ and /mnt/a compare equal; the size test keeps a lone slash from becoming an empty
// path.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

bool Holds(const std::string& letter, const std::string& share) {
  const std::string held = platform::DriveDirectory(letter);
  return !held.empty() && WithoutTrailingSlash(held) == WithoutTrailingSlash(share);
}

}  // namespace

std::string GetNetworkConnection(std::string drive) {
  if (drive.empty()) return std::string();
  if (IsDriveLetter(drive)) return platform::DriveDirectory(drive);
  return ShareIsMounted(drive) ? drive : std::string();
}

int ConnectToNetwork(std::string drive, const std::string& share) {
  if (!ShareIsMounted(share)) return 0;
  // Without a letter there is nothing to assign, so an existing share is enough and the table
  // stays untouched.
  if (!IsDriveLetter(drive)) return 1;
  if (Holds(drive, share)) return 1;
  if (!platform::DriveDirectory(drive).empty()) return 0;
  return platform::AssignDrive(drive, WithoutTrailingSlash(share)) ? 1 : 0;
}

int ConnectToNetwork2(std::string* drive, const std::string& share) {
  if (share.empty()) return 0;
  std::string letter;
  if (drive != nullptr && !drive->empty()) {
    // The upper-cased text goes back to the caller before the share is tested, so z becomes Z:
    // even when the result is 0.
    std::string upper = msgkit::AnsiUpper(*drive);
    if (upper[0] < 'A' || upper[0] > 'Z') return 0;
    if (upper.size() == 1) upper += ':';
    *drive = upper;
    letter = upper.substr(0, 1);
  }
  if (!ShareIsMounted(share)) return 0;
  auto use = [&](char c, int result) {
    if (drive != nullptr) *drive = std::string(1, c) + ":";
    return result;
  };
  // A given letter that holds another directory is not overwritten; the search below picks a
  // letter instead.
  if (!letter.empty()) {
    if (Holds(letter, share)) return use(letter[0], 2);
    if (platform::DriveDirectory(letter).empty())
      return platform::AssignDrive(letter, WithoutTrailingSlash(share)) ? use(letter[0], 1) : 0;
  }
  // The first letter from Z down that holds the share or is free.
  for (char c = 'Z'; c >= 'A'; --c) {
    // The first fit wins: with Z taken, Y free and X holding the share, Y is assigned and the
    // result is 1.
    const std::string candidate(1, c);
    if (Holds(candidate, share)) return use(c, 2);
    if (platform::DriveDirectory(candidate).empty())
      return platform::AssignDrive(candidate, WithoutTrailingSlash(share)) ? use(c, 1) : 0;
  }
  return 0;
}

int DisconnectToNetwork(std::string drive) {
  if (!IsDriveLetter(drive)) return 0;
  return platform::ReleaseDrive(drive) ? 1 : 0;
}
