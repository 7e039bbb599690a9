// Private job directories and the trust check (see fs.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/random.h"

namespace platform {
namespace {

// Root is accepted beside the effective user, since root can change a file whoever owns it.
bool OwnedSafely(const struct stat& st) {
  return st.st_uid == ::geteuid() || st.st_uid == 0;
}

bool Refuse(std::string* reason, const std::string& text) {
  if (reason) *reason = text;
  return false;
}

}  // namespace

// Lets mkdir() itself decide whether a name is free, so no other process can slip in between a
// check and the creation. With prefix "job" and parent "/" a candidate looks like "/jobQWERTYUI".
// *path is written only on success.
FileCause CreatePrivateDirectory(const std::string& parent, const std::string& prefix,
                                 std::string* path) {
  if (prefix.find('/') != std::string::npos || prefix.find('\0') != std::string::npos)
    return FileCause::badPath;
  std::string resolved;
  if (!ResolveExistingPath(parent.empty() ? "." : parent, &resolved) || !IsDirectory(resolved))
    return FileCause::badPath;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = resolved + (resolved.back() == '/' ? "" : "/") + prefix + RandomCapitals(8);
    if (::mkdir(candidate.c_str(), 0700) == 0) {
      *path = candidate;
      return FileCause::none;
    }
    // A taken name or an interrupted call uses up one of the 1000 attempts and draws new letters;
    // other errors are final.
    if (errno == EEXIST || errno == EINTR) continue;
    return errno == ENOENT ? FileCause::badPath : FileCause::accessDenied;
  }
  return FileCause::accessDenied;
}

bool RemoveDirectoryTree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  // symlink_status() looks at the name itself, so a dangling link left behind still counts as not
  // removed.
  return !error && !std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

bool TrustedLocation(const std::string& file, std::string* reason) {
  struct stat dirStat{};
  struct stat fileStat{};
  const std::string directory = DirectoryOf(file);
  if (::stat(file.c_str(), &fileStat) != 0) return Refuse(reason, file + " does not exist");
  if (::stat(directory.c_str(), &dirStat) != 0)
    return Refuse(reason, directory + " cannot be examined");
  // The sticky bit stops users from renaming or deleting each other's files, so mode 1777 passes
  // here and 0777 is refused.
  if ((dirStat.st_mode & S_IWOTH) && !(dirStat.st_mode & S_ISVTX))
    return Refuse(reason, directory + " is writable by other users");
  if (!OwnedSafely(dirStat)) return Refuse(reason, directory + " belongs to another user");
  if (fileStat.st_mode & (S_IWGRP | S_IWOTH))
    return Refuse(reason, file + " is writable by other users");
  if (!OwnedSafely(fileStat)) return Refuse(reason, file + " belongs to another user");
  return true;
}

bool TrustedPeerFile(const std::string& file, std::string* reason) {
  struct stat dirStat{};
  struct stat fileStat{};
  const std::string directory = DirectoryOf(file);
  // lstat() examines the name itself, so a symbolic link is judged by its own owner and not by its
  // target's.
  if (::lstat(file.c_str(), &fileStat) != 0) return Refuse(reason, file + " does not exist");
  if (::stat(directory.c_str(), &dirStat) != 0)
    return Refuse(reason, directory + " cannot be examined");
  if ((dirStat.st_mode & S_IWOTH) && !(dirStat.st_mode & S_ISVTX))
    return Refuse(reason, directory + " is writable by all users");
  // The directory's owner may be someone else: a file passes when it belongs to that owner or to
  // the effective user.
  if (fileStat.st_uid != dirStat.st_uid && fileStat.st_uid != ::geteuid())
    return Refuse(reason, file + " belongs to another user");
  return true;
}

}  // namespace platform
