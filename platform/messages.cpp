/*
 * Passes small fixed-size "ConvMail" records between processes of one user over a Unix datagram
 * socket. PostConvMail encodes an event and a value and sends them; a started receiver takes them
 * in through ReadPending or Wait, drops what comes from another user or does not decode, and
 * counts the drops. Two flock() files stand beside the socket: one keeps a second receiver off the
 * path, the other tells whether a driver is present. Time-outs run on the process clock, so an
 * injected clock drives them too.
 */
#include "platform/messages.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/clock.h"
#include "platform/dirs.h"

namespace platform {
namespace {

constexpr char kSocketName[] = "ConvMail.sock";
constexpr char kRunDirectoryName[] = "run";
// Bounds one ReadPending call, so that a steady stream of senders cannot hold the caller; what is
// left stays queued for the next call.
constexpr int kMaxDatagramsPerRead = 256;
// How long a sender waits for room when the receiver's queue is full.
constexpr std::int64_t kSendTimeoutMillis = 5000;
// Step of a wait measured on an injected clock.
constexpr std::int64_t kVirtualStepMillis = 10;
// File descriptors a sender may have attached that we take in order to close.
constexpr int kMaxPassedFds = 32;

void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string Errno(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Fills a Unix socket address; false when the path does not fit.
bool MakeAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof(*address));
  address->sun_family = AF_UNIX;
  // One byte must stay for the terminating zero that memset() has put there: with a 108-byte
  // sun_path the longest path is 107 bytes.
  if (path.empty() || path.size() >= sizeof(address->sun_path)) return false;
  std::memcpy(address->sun_path, path.data(), path.size());
  return true;
}

// The runtime directory when the environment names a usable one.
bool RuntimeDirectory(std::string* directory) {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  if (!value || value[0] != '/') return false;
  struct stat st {};
  if (::stat(value, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  *directory = value;
  return true;
}

// Makes sure our own "run" directory exists as a 0700 directory of this user.
ConvMailStatus PrepareRunDirectory(const std::string& directory, std::string* error) {
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
    SetError(error, Errno("cannot create " + directory));
    return ConvMailStatus::kSystemError;
  }
  // From here on the descriptor is examined and changed, not the name, so the checks and fchmod()
  // meet the same directory even if the name is moved meanwhile.
  int dirFd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) {
      SetError(error, directory + " is not a directory of ours");
      return ConvMailStatus::kUnsafeDirectory;
    }
    SetError(error, Errno("cannot open " + directory));
    return ConvMailStatus::kSystemError;
  }
  struct stat st {};
  ConvMailStatus status = ConvMailStatus::kOk;
  if (::fstat(dirFd, &st) != 0) {
    SetError(error, Errno("cannot examine " + directory));
    status = ConvMailStatus::kSystemError;
  } else if (st.st_uid != ::geteuid()) {
    SetError(error, directory + " belongs to another user");
    status = ConvMailStatus::kUnsafeDirectory;
  } else if ((st.st_mode & 0777) != 0700 && ::fchmod(dirFd, 0700) != 0) {
    SetError(error, Errno("cannot restrict " + directory));
    status = ConvMailStatus::kSystemError;
  }
  ::close(dirFd);
  return status;
}

// Waits until `fd` is ready for `events` or the time-out passes, measured on
// the process clock (see the header).  True when ready.
bool WaitForFd(int fd, short events, std::int64_t timeoutMillis) {
  Clock& clock = CurrentClock();
  // poll() measures real time only, so with an injected clock it merely looks, and clock.Sleep()
  // below does the waiting.
  const bool realTime = &clock == &SystemClock();
  const std::int64_t deadline = clock.MonotonicMillis() + std::max<std::int64_t>(timeoutMillis, 0);
  for (;;) {
    const std::int64_t remaining = deadline - clock.MonotonicMillis();
    int pollMillis = 0;
    if (realTime && remaining > 0)
      pollMillis = static_cast<int>(std::min<std::int64_t>(remaining, INT_MAX));
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, pollMillis);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    // Tested after poll(), so a time-out of zero or less still gets one look.
    if (remaining <= 0) return false;
    // With 25 ms left, and a clock that moves by just what it is asked, the steps are 10, 10 and
    // 5, so the wait does not pass the deadline.
    if (!realTime) clock.Sleep(std::min(remaining, kVirtualStepMillis));
  }
}

// memcpy() writes host byte order, which both ends share because a Unix socket does not leave the
// machine.
void PutU32(char* out, std::uint32_t v) { std::memcpy(out, &v, sizeof v); }
void PutU16(char* out, std::uint16_t v) { std::memcpy(out, &v, sizeof v); }
void PutI32(char* out, std::int32_t v) { std::memcpy(out, &v, sizeof v); }

}  // namespace

std::string ConvMailSocketPath() {
  std::string runtime;
  // Each side works this path out for itself, so sender and receiver meet only when both see the
  // same runtime directory, or both fall back to the same "run" directory.
  if (RuntimeDirectory(&runtime)) return JoinPath(runtime, kSocketName);
  return JoinPath(JoinPath(WindowsDirectory(), kRunDirectoryName), kSocketName);
}

std::string EncodeConvMail(const ConvMailMessage& message) {
  // The magic lies at byte 0, the version at 4, a zero reserved field at 6, the event at 8 and the
  // value at 12, 16 bytes in all. DecodeConvMail reads the same offsets, so both must change
  // together.
  std::string record(kConvMailRecordSize, '\0');
  PutU32(&record[0], kConvMailMagic);
  PutU16(&record[4], kConvMailVersion);
  PutU16(&record[6], 0);
  PutI32(&record[8], message.event);
  PutI32(&record[12], message.value);
  return record;
}

bool DecodeConvMail(const void* data, std::size_t size, ConvMailMessage* message) {
  if (!data || size != kConvMailRecordSize) return false;
  const char* bytes = static_cast<const char*>(data);
  std::uint32_t magic;
  std::uint16_t version, reserved;
  // Filled apart from *message, so a refused record leaves the caller's message as it was.
  ConvMailMessage decoded;
  std::memcpy(&magic, bytes, sizeof magic);
  std::memcpy(&version, bytes + 4, sizeof version);
  std::memcpy(&reserved, bytes + 6, sizeof reserved);
  if (magic != kConvMailMagic || version != kConvMailVersion || reserved != 0) return false;
  std::memcpy(&decoded.event, bytes + 8, sizeof decoded.event);
  std::memcpy(&decoded.value, bytes + 12, sizeof decoded.value);
  *message = decoded;
  return true;
}

ConvMailReceiver::~ConvMailReceiver() { Stop(); }

ConvMailStatus ConvMailReceiver::Start(std::string* error) {
  if (running()) return ConvMailStatus::kOk;
  std::string runtime;
  // Only the fallback directory is made and restricted; a runtime directory is used as found. This
  // comes before the other Start, which creates its lock file in that directory.
  if (!RuntimeDirectory(&runtime)) {
    ConvMailStatus prepared =
        PrepareRunDirectory(JoinPath(WindowsDirectory(), kRunDirectoryName), error);
    if (prepared != ConvMailStatus::kOk) return prepared;
  }
  return Start(ConvMailSocketPath(), error);
}

ConvMailStatus ConvMailReceiver::Start(const std::string& socketPath, std::string* error) {
  if (running()) return ConvMailStatus::kOk;
  sockaddr_un address;
  if (!MakeAddress(socketPath, &address)) {
    SetError(error, "socket path too long or empty: " + socketPath);
    return ConvMailStatus::kPathTooLong;
  }

  // One receiver per path: the lock lives as long as the receiver (and goes
  // with its process), so a crashed receiver never blocks the next one.
  const std::string lockPath = socketPath + ".lock";
  // Stop() leaves the lock file in place. Removing it would let one process hold the unlinked file
  // while another locks a new one of the same name.
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockFd < 0) {
    SetError(error, Errno("cannot open " + lockPath));
    return ConvMailStatus::kSystemError;
  }
  if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
    ConvMailStatus status = ConvMailStatus::kSystemError;
    if (errno == EWOULDBLOCK) {
      SetError(error, "another receiver is running on " + socketPath);
      status = ConvMailStatus::kAlreadyRunning;
    } else {
      SetError(error, Errno("cannot lock " + lockPath));
    }
    ::close(lockFd);
    return status;
  }

  // Each later failure goes through here, so the lock is given up too. The text is built before
  // the call, so the closes cannot change the errno it reports.
  auto fail = [&](ConvMailStatus status, const std::string& text, int fd) {
    SetError(error, text);
    if (fd >= 0) ::close(fd);
    ::close(lockFd);
    return status;
  };

  struct stat existing {};
  if (::lstat(socketPath.c_str(), &existing) == 0) {
    if (!S_ISSOCK(existing.st_mode))
      return fail(ConvMailStatus::kSystemError, socketPath + " exists and is not a socket", -1);
    // A socket file without a listener is what a killed receiver leaves.
    int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) return fail(ConvMailStatus::kSystemError, Errno("socket"), -1);
    // A datagram connect gets ECONNREFUSED when no socket is bound to the file any more, while a
    // live receiver accepts it without noticing.
    int connected = ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    int connectErrno = errno;
    ::close(probe);
    if (connected == 0)
      return fail(ConvMailStatus::kAlreadyRunning,
                  "another receiver is listening on " + socketPath, -1);
    if (connectErrno != ECONNREFUSED) {
      errno = connectErrno;
      return fail(ConvMailStatus::kSystemError, Errno("cannot probe " + socketPath), -1);
    }
    if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT)
      return fail(ConvMailStatus::kSystemError, Errno("cannot remove stale " + socketPath), -1);
  }

  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(ConvMailStatus::kSystemError, Errno("socket"), -1);
  int on = 1;
  // The kernel attaches the sender's uid and pid only when asked. This is set before bind(), so
  // that no datagram arrives without them, which ReadPending would drop.
  if (::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0)
    return fail(ConvMailStatus::kSystemError, Errno("SO_PASSCRED"), fd);
  // The mode of the socket's inode becomes the mode of the file bind()
  // creates (less the umask), so the file is never reachable by others.
  if (::fchmod(fd, 0600) != 0)
    return fail(ConvMailStatus::kSystemError, Errno("fchmod socket"), fd);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (errno == EADDRINUSE)
      return fail(ConvMailStatus::kAlreadyRunning, "another receiver took " + socketPath, fd);
    return fail(ConvMailStatus::kSystemError, Errno("cannot bind " + socketPath), fd);
  }
  // Device and inode identify the file just bound; Stop() compares them before it unlinks.
  struct stat bound {};
  if (::lstat(socketPath.c_str(), &bound) != 0) {
    ::unlink(socketPath.c_str());
    return fail(ConvMailStatus::kSystemError, Errno("cannot examine " + socketPath), fd);
  }

  fd_ = fd;
  lockFd_ = lockFd;
  path_ = socketPath;
  socketDev_ = bound.st_dev;
  socketIno_ = bound.st_ino;
  refused_ = 0;
  malformed_ = 0;
  return ConvMailStatus::kOk;
}

void ConvMailReceiver::Stop() {
  if (fd_ < 0) return;
  // Remove the file only while it is still the one we bound: a receiver
  // started after a forced removal keeps its own.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == socketDev_ &&
      st.st_ino == socketIno_)
    ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
  ::close(lockFd_);  // after the unlink, so the next receiver's file is safe
  lockFd_ = -1;
  path_.clear();
}

void ConvMailReceiver::Drop(const ConvMailDrop& drop) {
  // Counted before the callback runs, so the total already includes this drop. Missing credentials
  // and another user both count as refused.
  if (drop.reason == ConvMailDropReason::kMalformed) ++malformed_;
  else ++refused_;
  if (onDrop_) onDrop_(drop);
}

std::vector<ConvMailMessage> ConvMailReceiver::ReadPending() {
  std::vector<ConvMailMessage> messages;
  if (fd_ < 0) return messages;
  // By default the kernel reports the sender's real uid, so the real uid is compared here, not the
  // effective one.
  const uid_t self = ::getuid();
  for (int count = 0; count < kMaxDatagramsPerRead; ++count) {
    // Larger than a record, so an oversized datagram shows as such.
    char data[kConvMailRecordSize * 4];
    // The union aligns the buffer for cmsghdr, as the CMSG macros need. It has room for the
    // credentials and up to 32 descriptors.
    union {
      char buffer[CMSG_SPACE(sizeof(ucred)) + CMSG_SPACE(sizeof(int) * kMaxPassedFds)];
      cmsghdr align;
    } control;
    iovec io{data, sizeof data};
    msghdr header{};
    header.msg_iov = &io;
    header.msg_iovlen = 1;
    header.msg_control = control.buffer;
    header.msg_controllen = sizeof control.buffer;
    // MSG_CMSG_CLOEXEC keeps a passed descriptor out of a program that another thread starts
    // before the loop below closes it.
    ssize_t size = ::recvmsg(fd_, &header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (size < 0) {
      if (errno == EINTR) continue;
      break;  // EAGAIN: nothing more; anything else: the caller will retry
    }

    bool haveCredentials = false;
    ucred credentials{};
    // Runs before the checks on the datagram, so passed descriptors are closed even when it is
    // dropped.
    for (cmsghdr* item = CMSG_FIRSTHDR(&header); item; item = CMSG_NXTHDR(&header, item)) {
      if (item->cmsg_level != SOL_SOCKET) continue;
      if (item->cmsg_type == SCM_CREDENTIALS && item->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
        std::memcpy(&credentials, CMSG_DATA(item), sizeof credentials);
        haveCredentials = true;
      } else if (item->cmsg_type == SCM_RIGHTS) {
        // Descriptors are not part of "ConvMail": never keep them.
        std::size_t count = (item->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        // cmsg_len counts the header too: two descriptors give CMSG_LEN(8), and less CMSG_LEN(0)
        // that is 8 bytes, so count is 2.
        for (std::size_t i = 0; i < count; ++i) {
          int passed;
          std::memcpy(&passed, CMSG_DATA(item) + i * sizeof(int), sizeof passed);
          ::close(passed);
        }
      }
    }

    ConvMailDrop drop;
    if (!haveCredentials) {
      drop.reason = ConvMailDropReason::kNoCredentials;
      Drop(drop);
      continue;
    }
    drop.uid = credentials.uid;
    drop.pid = credentials.pid;
    if (credentials.uid != self) {
      drop.reason = ConvMailDropReason::kOtherUser;
      Drop(drop);
      continue;
    }
    ConvMailMessage message;
    // An oversized datagram is caught either way: up to four records long it has the wrong size,
    // beyond that it carries MSG_TRUNC. An empty one fails on its size.
    if ((header.msg_flags & MSG_TRUNC) ||
        !DecodeConvMail(data, static_cast<std::size_t>(size), &message)) {
      drop.reason = ConvMailDropReason::kMalformed;
      Drop(drop);
      continue;
    }
    messages.push_back(message);
  }
  return messages;
}

std::vector<ConvMailMessage> ConvMailReceiver::Wait(std::int64_t timeoutMillis) {
  Clock& clock = CurrentClock();
  const std::int64_t deadline = clock.MonotonicMillis() + std::max<std::int64_t>(timeoutMillis, 0);
  for (;;) {
    // Read before waiting, so queued messages are returned at once even with a time-out of zero. A
    // receiver that is not running returns an empty list without waiting.
    std::vector<ConvMailMessage> messages = ReadPending();
    if (!messages.empty() || fd_ < 0) return messages;
    // Dropped datagrams wake us too: keep waiting until the same deadline.
    const std::int64_t remaining = deadline - clock.MonotonicMillis();
    // The last read picks up what came between the read above and the end of the wait; the list
    // may still be empty.
    if (remaining <= 0 || !WaitForFd(fd_, POLLIN, remaining)) return ReadPending();
  }
}

bool PostConvMail(std::int32_t event, std::int32_t value) {
  return PostConvMail(ConvMailSocketPath(), event, value);
}

bool PostConvMail(const std::string& socketPath, std::int32_t event, std::int32_t value) {
  sockaddr_un address;
  if (!MakeAddress(socketPath, &address)) return false;
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Connected, so that poll() tells when the receiver's queue has room.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return false;  // no socket, or nobody listens on it
  }
  const std::string record = EncodeConvMail({event, value});
  Clock& clock = CurrentClock();
  // One deadline covers all retries: another sender may take the room poll() reported, and the
  // loop then waits only for the time that is left.
  const std::int64_t deadline = clock.MonotonicMillis() + kSendTimeoutMillis;
  bool sent = false;
  for (;;) {
    ssize_t n = ::send(fd, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(record.size())) {
      sent = true;
      break;
    }
    if (n < 0 && errno == EINTR) continue;
    // Only a full queue is worth waiting for; another error, such as a receiver that has gone,
    // ends the attempt.
    if (n >= 0 || errno != EAGAIN) break;
    const std::int64_t remaining = deadline - clock.MonotonicMillis();
    if (remaining <= 0 || !WaitForFd(fd, POLLOUT, remaining)) {
      // One last try: room may have come just at the deadline.
      n = ::send(fd, record.data(), record.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      sent = n == static_cast<ssize_t>(record.size());
      break;
    }
  }
  ::close(fd);
  return sent;
}

std::string ConvMailDriverLockPath() { return ConvMailSocketPath() + ".driver"; }

ConvMailDriverLock::~ConvMailDriverLock() { Release(); }

bool ConvMailDriverLock::Acquire(std::string* error) {
  return Acquire(ConvMailDriverLockPath(), error);
}

bool ConvMailDriverLock::Acquire(const std::string& path, std::string* error) {
  // A lock already held is kept, even when another path is asked for.
  if (fd_ >= 0) return true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    SetError(error, Errno("cannot open " + path));
    return false;
  }
  // The lock is shared, so several drivers can hold it together. The call may wait, since
  // ConvMailDriverActive can hold the exclusive lock for a moment.
  while (::flock(fd, LOCK_SH) != 0) {
    if (errno == EINTR) continue;
    SetError(error, Errno("cannot lock " + path));
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void ConvMailDriverLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // the lock goes with the descriptor
  fd_ = -1;
}

bool ConvMailDriverActive() { return ConvMailDriverActive(ConvMailDriverLockPath()); }

bool ConvMailDriverActive(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  // An exclusive lock is refused while a driver holds its shared one. When it is granted, the
  // close() below gives it up at once, so the probe leaves nothing locked.
  bool active = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return active;
}

}  // namespace platform
