// Sealed passwords: libsodium secretbox under the gateway's key file.

#include "msgkit/secrets.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dirs.h"

namespace msgkit {
namespace {

constexpr std::size_t kKeyBytes = crypto_secretbox_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_secretbox_NONCEBYTES;
constexpr std::size_t kMacBytes = crypto_secretbox_MACBYTES;
constexpr int kBase64 = sodium_base64_VARIANT_ORIGINAL;
constexpr const char* kKeyFileName = "secret.key";

static_assert(kKeyBytes == 32 && kNonceBytes == 24 && kMacBytes == 16);

bool StartSodium() {
  static const bool started = sodium_init() >= 0;
  return started;
}

// The key of the last Windows directory used, kept for the process.
struct KeyCache {
  std::mutex mutex;
  std::string path;
  unsigned char key[kKeyBytes] = {};
  bool valid = false;
};

KeyCache& Cache() {
  static KeyCache* cache = new KeyCache;  // never destroyed: used at exit too
  return *cache;
}

enum class KeyFile { kRead, kMissing, kUnusable };

bool ReadExactly(int fd, unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, out + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<std::size_t>(got);
  }
  // Nothing may follow the key.
  unsigned char extra;
  return ::read(fd, &extra, 1) == 0;
}

bool WriteExactly(int fd, const unsigned char* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t put = ::write(fd, data + done, size - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

KeyFile ReadKeyFile(const std::string& path, unsigned char* key) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? KeyFile::kMissing : KeyFile::kUnusable;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size == static_cast<off_t>(kKeyBytes);
  // A key that others may read is narrowed to its owner (when it is ours).
  if (ok && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
    ::fchmod(fd, 0600);
  if (ok) ok = ReadExactly(fd, key, kKeyBytes);
  ::close(fd);
  if (!ok) sodium_memzero(key, kKeyBytes);
  return ok ? KeyFile::kRead : KeyFile::kUnusable;
}

void SyncDirectory(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes a new key into a private temporary file and links it under the
// final name, which fails when another process was first: its key wins.
bool CreateKeyFile(const std::string& directory, const std::string& path,
                   unsigned char* key) {
  std::string temp = path + ".XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // O_EXCL, mode 0600
  if (fd < 0) return false;
  randombytes_buf(key, kKeyBytes);
  bool ok = ::fchmod(fd, 0600) == 0 && WriteExactly(fd, key, kKeyBytes) &&
            ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(temp.c_str());
    sodium_memzero(key, kKeyBytes);
    return false;
  }
  const bool linked = ::link(temp.c_str(), path.c_str()) == 0;
  const int linkError = errno;
  ::unlink(temp.c_str());
  if (linked) {
    SyncDirectory(directory);
    return true;
  }
  sodium_memzero(key, kKeyBytes);
  if (linkError == EEXIST) return ReadKeyFile(path, key) == KeyFile::kRead;
  return false;
}

// Copies the key of the current Windows directory into `key`; creates the
// key file when it is missing and `create` is set.
bool GetKey(bool create, unsigned char* key) {
  const std::string directory = platform::WindowsDirectory();
  const std::string path = platform::JoinPath(directory, kKeyFileName);
  KeyCache& cache = Cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  if (cache.valid && cache.path == path) {
    std::memcpy(key, cache.key, kKeyBytes);
    return true;
  }
  KeyFile found = ReadKeyFile(path, key);
  bool ok = found == KeyFile::kRead;
  if (found == KeyFile::kMissing && create) ok = CreateKeyFile(directory, path, key);
  if (!ok) return false;
  std::memcpy(cache.key, key, kKeyBytes);
  cache.path = path;
  cache.valid = true;
  return true;
}

// Holds a key copy on the stack and wipes it when the scope ends.
struct ScopedKey {
  unsigned char bytes[kKeyBytes] = {};
  ~ScopedKey() { sodium_memzero(bytes, sizeof bytes); }
};

}  // namespace

bool IsSealedSecret(std::string_view stored) {
  return stored.substr(0, kSealedMarker.size()) == kSealedMarker;
}

std::string SecretKeyPath() {
  return platform::JoinPath(platform::WindowsDirectory(), kKeyFileName);
}

bool SealSecret(std::string_view clear, std::string* sealed) {
  if (sealed == nullptr) return false;
  sealed->clear();
  if (clear.empty()) return true;
  if (!StartSodium()) return false;
  ScopedKey key;
  if (!GetKey(true, key.bytes)) return false;

  std::vector<unsigned char> box(kNonceBytes + kMacBytes + clear.size());
  randombytes_buf(box.data(), kNonceBytes);
  if (crypto_secretbox_easy(box.data() + kNonceBytes,
                            reinterpret_cast<const unsigned char*>(clear.data()),
                            clear.size(), box.data(), key.bytes) != 0)
    return false;

  std::string text(sodium_base64_ENCODED_LEN(box.size(), kBase64), '\0');
  sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), kBase64);
  text.resize(std::strlen(text.c_str()));
  sealed->reserve(kSealedMarker.size() + text.size());
  sealed->append(kSealedMarker);
  sealed->append(text);
  return true;
}

bool OpenSecret(std::string_view stored, std::string* clear) {
  if (clear == nullptr) return false;
  clear->clear();
  if (!IsSealedSecret(stored)) {
    clear->assign(stored);  // stored in the clear by an older version
    return true;
  }
  if (!StartSodium()) return false;
  std::string_view text = stored.substr(kSealedMarker.size());
  std::vector<unsigned char> box(text.size());
  std::size_t boxSize = 0;
  if (sodium_base642bin(box.data(), box.size(), text.data(), text.size(),
                        nullptr, &boxSize, nullptr, kBase64) != 0)
    return false;
  if (boxSize < kNonceBytes + kMacBytes) return false;
  ScopedKey key;
  if (!GetKey(false, key.bytes)) return false;
  std::string opened(boxSize - kNonceBytes - kMacBytes, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(opened.data()),
                                 box.data() + kNonceBytes, boxSize - kNonceBytes,
                                 box.data(), key.bytes) != 0)
    return false;
  *clear = std::move(opened);
  return true;
}

}  // namespace msgkit
