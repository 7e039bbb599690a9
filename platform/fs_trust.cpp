// The trust check on files the system runs, loads or takes orders from.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs.h"

namespace platform {

namespace {

bool OwnedSafely(const struct stat& st) {
  return st.st_uid == ::geteuid() || st.st_uid == 0;
}

// The directory part of a path ("." for a bare name).
std::string DirectoryPart(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool Refuse(std::string* reason, const std::string& text) {
  if (reason != nullptr) *reason = text;
  return false;
}

}  // namespace

bool TrustedLocation(const std::string& file, std::string* reason) {
  struct stat dirStat{};
  struct stat fileStat{};
  const std::string directory = DirectoryPart(file);
  if (::stat(file.c_str(), &fileStat) != 0)
    return Refuse(reason, file + ": " + std::strerror(errno));
  if (::stat(directory.c_str(), &dirStat) != 0)
    return Refuse(reason, directory + ": " + std::strerror(errno));
  if ((dirStat.st_mode & S_IWOTH) && !(dirStat.st_mode & S_ISVTX))
    return Refuse(reason, directory + ": writable by other users");
  if (!OwnedSafely(dirStat)) return Refuse(reason, directory + ": owned by another user");
  if (fileStat.st_mode & (S_IWOTH | S_IWGRP))
    return Refuse(reason, file + ": writable by other users");
  if (!OwnedSafely(fileStat)) return Refuse(reason, file + ": owned by another user");
  return true;
}

}  // namespace platform
