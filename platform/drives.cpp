/*
 * Keeps drive letters as keys of one INI section, with every look-up and change passing through
 * Key() first, so that "z", "Z" and "z:" all address the entry "Z:".
 */
#include "platform/drives.h"

#include "platform/dirs.h"
#include "platform/profile.h"

namespace platform {
namespace {

// "Z:" for "z", "Z" or "z:"; "" for anything else.
std::string Key(const std::string& letter) {
  if (letter.empty() || letter.size() > 2 || (letter.size() == 2 && letter[1] != ':')) return "";
  char c = letter[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z') return "";
  return std::string(1, c) + ":";
}

}  // namespace

std::string DriveTablePath() { return JoinPath(WindowsDirectory(), "DRIVES.INI"); }

std::string DriveDirectory(const std::string& letter) {
  const std::string key = Key(letter);
  if (key.empty()) return "";
  return ReadProfileString(DriveTablePath(), "Drives", key, "", 1024);
}

bool AssignDrive(const std::string& letter, const std::string& directory) {
  const std::string key = Key(letter);
  // An empty directory is refused because DriveDirectory() answers "" for a free letter, so the
  // two could not be told apart.
  if (key.empty() || directory.empty()) return false;
  return WriteProfileString(DriveTablePath(), "Drives", key, directory);
}

bool ReleaseDrive(const std::string& letter) {
  const std::string key = Key(letter);
  // Key() maps its own result to itself, so the normalised key can be passed on as a letter.
  if (key.empty() || DriveDirectory(key).empty()) return false;
  return WriteProfileString(DriveTablePath(), "Drives", key, std::nullopt);
}

}  // namespace platform
