#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace platform {
namespace {

void SetError(std::string* error, const std::string& what, int err) {
  if (error) *error = what + ": " + std::strerror(err);
}

bool WriteAll(int fd, std::string_view data) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {  // no progress: would only loop
      errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// A temporary name beside the target that no directory search of ours
// mistakes for a real file: a leading dot and a random tail.
std::string TemporaryNameFor(const std::string& path) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string dir = DirectoryOf(path);
  std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  char tail[17];
  std::snprintf(tail, sizeof(tail), "%016llx",
                static_cast<unsigned long long>(generator()));
  return dir + "/." + base + "." + tail + ".tmp";
}

// The process's file-mode creation mask, read once: umask(2) cannot be
// asked without being changed, which would race with the creations of
// other threads, and no program here changes it.  -1 when unknown.
int CreationMask() {
  static const int mask = [] {
    int found = -1;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
      char line[256];
      while (std::fgets(line, sizeof line, status)) {
        unsigned int value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
          found = static_cast<int>(value);
          break;
        }
      }
      std::fclose(status);
    }
    return found;
  }();
  return mask;
}

}  // namespace

bool CreatedWithMode(mode_t mode) {
  const int mask = CreationMask();
  return mask >= 0 && (mode & ~static_cast<mode_t>(0777)) == 0 &&
         (mode & static_cast<mode_t>(mask)) == 0;
}

std::string DirectoryOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool ReplaceFileContents(const std::string& path, std::string_view data,
                         mode_t newMode, std::string* error) {
  mode_t mode = newMode;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;

  // Created with its final mode when the creation mask leaves that mode
  // whole, so that no fchmod is needed; otherwise private, then set.
  const bool createWithMode = CreatedWithMode(mode);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = TemporaryNameFor(path);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                createWithMode ? mode : 0600);
    if (fd < 0 && errno != EEXIST) {
      SetError(error, "cannot create " + temp, errno);
      return false;
    }
  }
  if (fd < 0) {
    SetError(error, "cannot create a temporary file beside " + path, EEXIST);
    return false;
  }
  bool ok = WriteAll(fd, data) && (createWithMode || ::fchmod(fd, mode) == 0) &&
            ::fsync(fd) == 0;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    SetError(error, "cannot write " + temp, err);
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    err = errno;
    ::unlink(temp.c_str());
    SetError(error, "cannot replace " + path, err);
    return false;
  }
  int dirfd = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
  return true;
}

bool IsOwnTemporaryName(const std::string& name) {
  if (name.size() < 2 + 4 || name[0] != '.' || name.compare(name.size() - 4, 4, ".tmp") != 0)
    return false;
  const std::string stem = name.substr(0, name.size() - 4);
  const std::size_t dot = stem.rfind('.');
  if (dot == std::string::npos || dot < 2) return false;
  const std::string tail = stem.substr(dot + 1);
  auto all = [&](int (*test)(int)) {
    for (unsigned char c : tail)
      if (!test(c)) return false;
    return true;
  };
  if (tail.size() == 16)
    return all([](int c) { return std::isdigit(c) || (c >= 'a' && c <= 'f') ? 1 : 0; });
  if (tail.size() == 8) return all([](int c) { return c >= 'A' && c <= 'Z' ? 1 : 0; });
  return false;
}

int RemoveOwnTemporaries(const std::string& directory) {
  std::vector<std::string> found;
  if (DIR* dir = ::opendir(directory.c_str())) {
    while (dirent* entry = ::readdir(dir))
      if (IsOwnTemporaryName(entry->d_name)) found.push_back(entry->d_name);
    ::closedir(dir);
  }
  int removed = 0;
  for (const std::string& name : found) {
    const std::string path = directory + (directory.empty() || directory.back() == '/' ? "" : "/") + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::unlink(path.c_str()) == 0)
      ++removed;
  }
  if (removed > 0) SyncDirectory(directory);
  return removed;
}

bool SyncFile(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, "cannot open " + path, errno);
    return false;
  }
  bool ok = ::fsync(fd) == 0;
  int err = errno;
  ::close(fd);
  if (!ok) SetError(error, "cannot flush " + path, err);
  return ok;
}

bool SyncDirectory(const std::string& directory, std::string* error) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, "cannot open " + directory, errno);
    return false;
  }
  bool ok = ::fsync(fd) == 0 || errno == EINVAL;
  int err = errno;
  ::close(fd);
  if (!ok) SetError(error, "cannot flush " + directory, err);
  return ok;
}

int RenameOwnFile(const std::string& from, const std::string& to, bool replace) {
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                        : errno;
}

int PrivateFile::CreateNew(const std::string& path, mode_t mode) {
  Close();
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  return fd_ >= 0 ? 0 : errno;
}

int PrivateFile::WriteFlushClose(std::string_view text) {
  if (fd_ < 0) return EBADF;
  int err = WriteAll(fd_, text) ? 0 : errno;
  if (err == 0 && ::fsync(fd_) != 0) err = errno;
  if (::close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  return err;
}

void PrivateFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

DirectoryHandle::DirectoryHandle(DirectoryHandle&& other) noexcept
    : fd_(other.fd_), device_(other.device_), inode_(other.inode_) {
  other.fd_ = -1;
}

DirectoryHandle& DirectoryHandle::operator=(DirectoryHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    device_ = other.device_;
    inode_ = other.inode_;
    other.fd_ = -1;
  }
  return *this;
}

bool DirectoryHandle::Open(const std::string& directory) {
  Close();
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  device_ = static_cast<std::uint64_t>(st.st_dev);
  inode_ = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool DirectoryHandle::Holds(std::uint64_t device, std::uint64_t inode) const {
  return fd_ >= 0 && device == device_ && inode == inode_;
}

bool DirectoryHandle::Sync() { return fd_ >= 0 && (::fsync(fd_) == 0 || errno == EINVAL); }

bool DirectoryHandle::SyncOpening(const std::string& directory) {
  if (!IsOpen() && !Open(directory)) return SyncDirectory(directory);
  return Sync();
}

void DirectoryHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool LinkFile(const std::string& from, const std::string& to, std::string* error) {
  if (::link(from.c_str(), to.c_str()) != 0) {
    SetError(error, "cannot link " + from + " to " + to, errno);
    return false;
  }
  return true;
}

bool RenameOver(const std::string& from, const std::string& to, std::string* error) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    SetError(error, "cannot rename " + from + " to " + to, errno);
    return false;
  }
  return SyncDirectory(DirectoryOf(to), error);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool ReadWholeFile(const std::string& path, std::string* data) {
  // Only a regular file has a whole: a FIFO would block the open (and a
  // device the read) for ever.  Opened non-blocking and looked at before
  // any read; on a regular file the flag changes nothing (a read
  // that would block clears it).
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // A file under another process's lease refuses a non-blocking open; a
  // pipe never does, so such an open may wait for the lease.
  if (fd < 0 && errno == EWOULDBLOCK) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // Room for a byte more than the file holds: a read that comes short has
  // reached the end, so a file read whole costs one read.
  std::string result;
  bool blocking = false;
  std::size_t chunk = static_cast<std::size_t>(st.st_size) + 1;
  for (;;) {
    const std::size_t have = result.size();
    result.resize(have + chunk);
    ssize_t n = ::read(fd, result.data() + have, chunk);
    if (n < 0) {
      result.resize(have);
      if (errno == EINTR) continue;
      // Should a regular file ever answer "would block", block as usual.
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && !blocking) {
        blocking = ::fcntl(fd, F_SETFL, 0) == 0;
        if (blocking) continue;
      }
      ::close(fd);
      return false;
    }
    result.resize(have + static_cast<std::size_t>(n));
    // A file that tells no size (/proc) may come in short pieces: read on
    // until a read gives nothing.
    if (n == 0 || (st.st_size > 0 && static_cast<std::size_t>(n) < chunk && chunk < 0x7ffff000))
      break;
    chunk = 65536;
  }
  ::close(fd);
  *data = std::move(result);
  return true;
}

namespace {

// The directories whose lock this thread holds, with how often it took
// each: flock() on a second descriptor of the same directory would wait
// for the first one for ever.  Which directory a held lock is on is looked
// up only when the thread asks for a second lock while holding it.
struct HeldDirectory {
  int fd;
  bool known;  // device and inode looked up
  dev_t device;
  ino_t inode;
  int depth;
};
thread_local std::vector<HeldDirectory> directoriesHeldByThisThread;

HeldDirectory* FindHeld(dev_t device, ino_t inode) {
  for (HeldDirectory& held : directoriesHeldByThisThread) {
    if (!held.known) {
      struct stat st {};
      if (::fstat(held.fd, &st) != 0) continue;
      held.device = st.st_dev;
      held.inode = st.st_ino;
      held.known = true;
    }
    if (held.device == device && held.inode == inode) return &held;
  }
  return nullptr;
}

}  // namespace

DirectoryLock::DirectoryLock(const std::string& filePath) {
  fd_ = ::open(DirectoryOf(filePath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) return;
  // A thread that holds no directory lock takes this one without asking
  // which directory it is: no lock of its own can be in the way.
  bool known = false;
  struct stat st {};
  if (!directoriesHeldByThisThread.empty() && ::fstat(fd_, &st) == 0) {
    known = true;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    if (HeldDirectory* held = FindHeld(device_, inode_)) {
      ++held->depth;
      nested_ = true;
      return;
    }
  }
  while (::flock(fd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
  directoriesHeldByThisThread.push_back({fd_, known, device_, inode_, 1});
}

DirectoryLock::~DirectoryLock() {
  if (fd_ < 0) return;
  if (nested_) {
    if (HeldDirectory* held = FindHeld(device_, inode_)) --held->depth;
    ::close(fd_);
    return;
  }
  auto& held = directoriesHeldByThisThread;
  for (auto it = held.begin(); it != held.end(); ++it) {
    if (it->fd == fd_) {
      held.erase(it);
      break;
    }
  }
  ::flock(fd_, LOCK_UN);
  ::close(fd_);
}

}  // namespace platform
