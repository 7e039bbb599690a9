// messages: the registered message "ConvMail" between processes.
//
// "ConvMail" carries two integers, an event and a value, from another
// process (the rendering printer's companion) to mgw32's main thread.  It
// travels as one datagram on a Unix datagram socket:
//
//   default socket:  $XDG_RUNTIME_DIR/ConvMail.sock when XDG_RUNTIME_DIR is
//                    an absolute path to an existing directory, else
//                    <windows directory>/run/ConvMail.sock, where "run" is a
//                    0700 directory of our own (created by the receiver).
//   datagram:        16 bytes in host byte order: magic "CVML" (uint32
//                    0x4C4D5643), version uint16 (1), reserved uint16 (0),
//                    event int32, value int32.  Any other datagram is
//                    dropped and counted as malformed.
//
// Receiving (mgw32's main thread):
//
//   platform::ConvMailReceiver receiver;
//   if (receiver.Start() != platform::ConvMailStatus::kOk) ...;
//   // watch receiver.fd() for reading (e.g. a QSocketNotifier), then:
//   for (const platform::ConvMailMessage& m : receiver.ReadPending()) ...
//
// The kernel stamps each datagram with its sender's credentials (the
// receiver sets SO_PASSCRED and reads SCM_CREDENTIALS); a datagram whose
// sender has another user id than the receiver's real user id, or that comes
// without credentials, is dropped, counted, and reported to the refusal
// callback when one is set.  File descriptors passed along with a datagram
// are closed at once, never kept.
//
// Only one receiver runs per socket path: Start() holds an flock() on
// "<socket>.lock" (a 0600 file left in place) for the receiver's life and
// refuses with kAlreadyRunning while another receiver (in this or another
// process) holds it or answers on the socket.  A socket file that nobody listens on is stale and replaced;
// anything at the path that is not a socket is left alone (kSystemError).
// The socket file is created 0600 and removed by Stop() when it is still
// ours.
//
// Sending (any process of the same user):
//
//   bool delivered = platform::PostConvMail(5, 0);
//
// returns false when no receiver runs (no socket, or a stale one), or when
// the datagram could not be queued within a few seconds.
//
// Waits (ConvMailReceiver::Wait and the sender's wait for room in a full
// queue) are measured on platform::CurrentClock(): with the system clock they
// block in poll(); with an injected clock they advance it in 10 ms steps and
// look at the socket between steps, so a time-out runs in virtual time.
//
// Thread safety: a ConvMailReceiver belongs to one thread at a time (the
// thread that calls ReadPending/Wait runs the refusal callback).
// PostConvMail and ConvMailSocketPath may be called from any thread.
// Errors are reported as return values; nothing here throws.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// One "ConvMail": the event (wParam) and its value (lParam).
struct ConvMailMessage {
  std::int32_t event = 0;
  std::int32_t value = 0;
  bool operator==(const ConvMailMessage&) const = default;
};

// Why a datagram was dropped.
enum class ConvMailDropReason {
  kOtherUser,      // sent by a process of another user id
  kNoCredentials,  // arrived without the sender's credentials
  kMalformed,      // wrong size, magic or version
};

// What the refusal callback is told.  uid and pid are the sender's when the
// kernel gave them, else -1.
struct ConvMailDrop {
  ConvMailDropReason reason = ConvMailDropReason::kMalformed;
  long long uid = -1;
  long long pid = -1;
};

enum class ConvMailStatus {
  kOk,
  kAlreadyRunning,   // another receiver is alive on this socket path
  kPathTooLong,      // the socket path does not fit a Unix socket address
  kUnsafeDirectory,  // our socket directory is a symlink, not a directory,
                     // or owned by another user
  kSystemError,      // any other failure (see the error text)
};

// The socket path senders and receivers use by default (see above).  Pure:
// creates nothing except what WindowsDirectory() itself creates.
std::string ConvMailSocketPath();

// The size of the record on the wire, for tests that build their own.
inline constexpr std::size_t kConvMailRecordSize = 16;
inline constexpr std::uint32_t kConvMailMagic = 0x4C4D5643;  // "CVML"
inline constexpr std::uint16_t kConvMailVersion = 1;

// Encodes one message as the datagram defined above.
std::string EncodeConvMail(const ConvMailMessage& message);
// Decodes a datagram; false (and *message untouched) when malformed.
bool DecodeConvMail(const void* data, std::size_t size, ConvMailMessage* message);

class ConvMailReceiver {
 public:
  using DropCallback = std::function<void(const ConvMailDrop&)>;

  ConvMailReceiver() = default;
  ~ConvMailReceiver();  // Stop()
  ConvMailReceiver(const ConvMailReceiver&) = delete;
  ConvMailReceiver& operator=(const ConvMailReceiver&) = delete;

  // Binds the default socket, preparing the "run" directory when the default
  // lies under the Windows directory.  On failure fills *error (when given)
  // with a readable reason and stays stopped.  Starting a running receiver
  // answers kOk and changes nothing.
  ConvMailStatus Start(std::string* error = nullptr);
  // Binds the given socket path; its directory must exist and is used as it
  // is (its permissions are the caller's business).
  ConvMailStatus Start(const std::string& socketPath, std::string* error = nullptr);
  // Closes the socket, removes the socket file when it is still ours and
  // releases the lock.  Safe to call when stopped.
  void Stop();

  bool running() const { return fd_ >= 0; }
  // The socket (non-blocking, close-on-exec) to watch for reading; -1 when
  // stopped.  The receiver keeps ownership: do not close or read it.
  int fd() const { return fd_; }
  // The socket path bound; empty when stopped.
  const std::string& path() const { return path_; }

  // Takes every accepted message waiting now, in the order sent, without
  // blocking (at most 256 datagrams a call, so a flood cannot hold the main
  // loop; the socket stays readable for the rest).  Empty when none or when
  // stopped.
  std::vector<ConvMailMessage> ReadPending();
  // Waits at most timeoutMillis for at least one accepted message and
  // returns what is pending then; empty on time-out or when stopped.
  std::vector<ConvMailMessage> Wait(std::int64_t timeoutMillis);

  // Called for every dropped datagram (e.g. to write the trace).
  void SetDropCallback(DropCallback callback) { onDrop_ = std::move(callback); }
  // Datagrams dropped since Start(): from another user or without
  // credentials, and malformed ones.
  std::uint64_t refusedCount() const { return refused_; }
  std::uint64_t malformedCount() const { return malformed_; }

 private:
  void Drop(const ConvMailDrop& drop);

  int fd_ = -1;
  int lockFd_ = -1;
  std::string path_;
  dev_t socketDev_ = 0;
  ino_t socketIno_ = 0;
  DropCallback onDrop_;
  std::uint64_t refused_ = 0;
  std::uint64_t malformed_ = 0;
};

// The rendering driver's "loaded" mark.  While the rendering printer's
// driver works on a job it holds a shared lock (flock) on a file beside
// the socket, "<socket>.driver" (0600, left in place); the gateway asks
// ConvMailDriverActive() whether any driver holds it now.  The lock goes
// with the driver's process, so a crashed driver never looks loaded.
std::string ConvMailDriverLockPath();  // ConvMailSocketPath() + ".driver"

class ConvMailDriverLock {
 public:
  ConvMailDriverLock() = default;
  ~ConvMailDriverLock();  // Release()
  ConvMailDriverLock(const ConvMailDriverLock&) = delete;
  ConvMailDriverLock& operator=(const ConvMailDriverLock&) = delete;

  // Takes the mark on the default path, or on `path`; false (with *error)
  // when its directory does not exist or the file cannot be opened (a
  // symlink is refused).
  bool Acquire(std::string* error = nullptr);
  bool Acquire(const std::string& path, std::string* error = nullptr);
  void Release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Whether a driver holds the mark now (a missing file: no).
bool ConvMailDriverActive();
bool ConvMailDriverActive(const std::string& path);

// Posts one "ConvMail" to the receiver on the default socket; true when the
// datagram was queued for it.
bool PostConvMail(std::int32_t event, std::int32_t value);
// The same on a given socket path.
bool PostConvMail(const std::string& socketPath, std::int32_t event, std::int32_t value);

}  // namespace platform
