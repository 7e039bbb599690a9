// The expanding copy (SZDD through libmspack), the move built on it, and
// the roll-over of log files.
#include "msgkit/sysutil_expand.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include <mspack.h>

#include "msgkit/filehelpers.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dirs.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/fs.h"

namespace {

constexpr unsigned char kSzddSignature[8] = {'S', 'Z', 'D', 'D',
                                             0x88, 0xF0, 0x27, 0x33};
constexpr unsigned char kQbasicSignature[8] = {'S', 'Z', ' ', 0x88,
                                               0xF0, 0x27, 0x33, 0xD1};

enum class CopyOutcome { copied, same, failed };

bool EndsInSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

// True when both paths exist and are one file (another spelling, a link).
bool SameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  return std::filesystem::equivalent(a, b, error) && !error;
}

struct DecompressorDeleter {
  void operator()(msszdd_decompressor* d) const {
    mspack_destroy_szdd_decompressor(d);
  }
};

// Removes a temporary file when the expansion is done with it.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) platform::DeleteFile(path_);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Expands the compressed file `source` (resolved) into `target`: first into
// a temporary file beside the target, which must come out exactly as long
// as the header says, then into place with a copy that replaces the target
// only once it is whole.
bool ExpandCompressed(const std::string& source, const std::string& target) {
  std::string resolvedTarget;
  platform::ResolveExistingPath(target, &resolvedTarget);
  const std::string directory = platform::DirectoryOf(resolvedTarget);
  std::string name;
  if (platform::CreateUniqueFile(directory, ".tmp", &name) !=
      platform::FileCause::none) {
    return false;
  }
  TemporaryFile expanded(platform::JoinPath(directory, name));

  std::unique_ptr<msszdd_decompressor, DecompressorDeleter> decompressor(
      mspack_create_szdd_decompressor(nullptr));
  if (!decompressor) return false;
  msszddd_header* header = decompressor->open(decompressor.get(), source.c_str());
  if (header == nullptr) return false;
  const long long announced = static_cast<long long>(header->length);
  const int error =
      decompressor->extract(decompressor.get(), header, expanded.path().c_str());
  decompressor->close(decompressor.get(), header);
  if (error != MSPACK_ERR_OK) return false;
  // The format has no end mark: a cut-off file expands without an error,
  // only shorter than its header announces.
  if (platform::FileSize(expanded.path()) != announced) return false;
  return platform::CopyFile(expanded.path(), target, false) ==
         platform::FileCause::none;
}

CopyOutcome ExpandCopy(const std::string& src, std::string dst) {
  if (EndsInSeparator(dst)) {
    dst.pop_back();
    dst = platform::JoinPath(dst, FindFileName(src));
  }
  if (src == dst) return CopyOutcome::same;
  std::string source;
  if (src.empty() || !platform::ResolveExistingPath(src, &source) ||
      platform::IsDirectory(source)) {
    return CopyOutcome::failed;
  }
  std::string target;
  if (platform::ResolveExistingPath(dst, &target) && SameFile(source, target)) {
    return CopyOutcome::same;
  }
  if (msgkit::IsCompressedFile(source)) {
    return ExpandCompressed(source, dst) ? CopyOutcome::copied
                                         : CopyOutcome::failed;
  }
  return platform::CopyFile(source, dst, false) == platform::FileCause::none
             ? CopyOutcome::copied
             : CopyOutcome::failed;
}

}  // namespace

namespace msgkit {

bool IsCompressedFile(const std::string& path) {
  platform::File file;
  if (file.Open(path, platform::FileAccess::read, platform::FileShare::denyNone) !=
      platform::FileCause::none) {
    return false;
  }
  unsigned char head[8] = {};
  if (file.Read(head, sizeof head) != static_cast<long long>(sizeof head)) {
    return false;
  }
  return std::memcmp(head, kSzddSignature, sizeof head) == 0 ||
         std::memcmp(head, kQbasicSignature, sizeof head) == 0;
}

long long ExpandedSize(const std::string& path) {
  std::string resolved;
  if (!platform::ResolveExistingPath(path, &resolved) || platform::IsDirectory(resolved)) return -1;
  if (!IsCompressedFile(resolved)) return platform::FileSize(resolved);
  std::unique_ptr<msszdd_decompressor, DecompressorDeleter> decompressor(
      mspack_create_szdd_decompressor(nullptr));
  if (!decompressor) return -1;
  msszddd_header* header = decompressor->open(decompressor.get(), resolved.c_str());
  if (header == nullptr) return -1;
  const long long length = static_cast<long long>(header->length);
  decompressor->close(decompressor.get(), header);
  return length;
}

}  // namespace msgkit

int ExpandCopyFile(const std::string& src, const std::string& dst) {
  return ExpandCopy(src, dst) == CopyOutcome::failed ? 0 : 1;
}

int ExpandMoveFile(const std::string& src, const std::string& dst) {
  switch (ExpandCopy(src, dst)) {
    case CopyOutcome::same:
      return 1;
    case CopyOutcome::failed:
      return 0;  // the source stays where it was
    case CopyOutcome::copied:
      break;
  }
  return platform::DeleteFile(src) == platform::FileCause::none ? 1 : 0;
}

int RollOverLogFile(const std::string& path) {
  if (GetSizeFile(path) <= 9999) return 0;
  std::string extension;
  GetExtension(path, extension);
  const platform::LocalTime now =
      platform::ToLocalTime(platform::CurrentClock().Now());
  char stamp[16];
  std::snprintf(stamp, sizeof stamp, "S-%2.2d%2.2d%2.2d", now.month, now.day,
                now.hour);
  const std::string directory = AddBackslash(GetPathFrom(path));

  // Reserve a name that no earlier roll-over holds, so none is overwritten.
  std::string copy;
  for (int number = 0; number < 1000 && copy.empty(); ++number) {
    std::string candidate = directory + stamp;
    if (number > 0) candidate += "-" + std::to_string(number);
    candidate += "." + extension;
    platform::File reserved;
    int osError = 0;
    const platform::FileCause cause =
        reserved.Open(candidate, platform::FileAccess::write,
                      platform::FileShare::denyNone,
                      platform::FileCreate::createNew, &osError);
    if (cause == platform::FileCause::none) {
      reserved.Close();
      copy = candidate;
    } else if (osError != EEXIST) {
      return 0;  // the directory takes no new file
    }
  }
  if (copy.empty()) return 0;
  if (!ExpandCopyFile(path, copy)) {
    platform::DeleteFile(copy);
    return 0;
  }
  return platform::DeleteFile(path) == platform::FileCause::none ? 1 : 0;
}
