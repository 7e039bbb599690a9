// Whole files kept in memory while they stay the same (fs.h, "Files read
// once").
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/fs.h"

namespace platform {

FileVersion VersionFrom(const struct stat& st) {
  FileVersion version;
  version.device = st.st_dev;
  version.inode = st.st_ino;
  version.size = st.st_size;
  version.mtimeSec = st.st_mtim.tv_sec;
  version.mtimeNsec = st.st_mtim.tv_nsec;
  version.ctimeSec = st.st_ctim.tv_sec;
  version.ctimeNsec = st.st_ctim.tv_nsec;
  return version;
}

namespace {

struct Cached {
  FileVersion version;
  // File times come from a coarse clock: a change within the tick of our
  // read may keep every field above.  A "racy" copy is read again at the
  // next use instead of trusted, until a read happens after the tick.
  bool racy = false;
  std::shared_ptr<const std::string> bytes;
};

constexpr std::size_t kCacheLimit = 32;

std::mutex g_mutex;
std::unordered_map<std::string, Cached> g_files;
std::atomic<std::size_t> g_reads{0};

bool Before(std::int64_t sec, std::int64_t nsec, const timespec& when) {
  return sec < when.tv_sec || (sec == when.tv_sec && nsec < when.tv_nsec);
}

}  // namespace

bool VersionOfFile(const std::string& path, FileVersion* version) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  *version = VersionFrom(st);
  return true;
}

bool VersionOfDirectory(const std::string& path, FileVersion* version) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  *version = VersionFrom(st);
  return true;
}

FileCause ReadWholeFileCached(const std::string& path,
                              std::shared_ptr<const std::string>* bytes) {
  bytes->reset();
  // The exact name first: one stat while the file stays the same.
  std::string resolved = path;
  struct stat st {};
  bool found = ::stat(path.c_str(), &st) == 0;
  if (!found && ResolveExistingPath(path, &resolved)) found = ::stat(resolved.c_str(), &st) == 0;
  if (!found) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_files.erase(path);
    return FileCause::fileNotFound;
  }
  if (S_ISREG(st.st_mode)) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_files.find(path);
    if (it != g_files.end() && !it->second.racy && it->second.version == VersionFrom(st)) {
      *bytes = it->second.bytes;
      return FileCause::none;
    }
  }

  timespec readStart {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &readStart);
  File file;
  FileCause cause = file.Open(resolved, FileAccess::read, FileShare::denyNone);
  if (cause != FileCause::none) return cause;
  if (::fstat(file.Descriptor(), &st) != 0) return FileCause::generic;
  auto data = std::make_shared<std::string>();
  // Room for a byte more than the file holds: a read that comes short has
  // reached the end, so a file that stayed the same is read at once, and
  // one that grew meanwhile is read on to its end.
  std::size_t chunk = static_cast<std::size_t>(st.st_size) + 1;
  for (;;) {
    const std::size_t have = data->size();
    data->resize(have + chunk);
    long long got = file.Read(data->data() + have, chunk, &cause);
    if (got < 0) return cause;
    data->resize(have + static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < chunk) break;
    chunk = 4096;
  }
  g_reads.fetch_add(1, std::memory_order_relaxed);

  Cached entry;
  entry.version = VersionFrom(st);
  entry.racy = static_cast<std::size_t>(st.st_size) != data->size() ||
               !(Before(entry.version.mtimeSec, entry.version.mtimeNsec, readStart) &&
                 Before(entry.version.ctimeSec, entry.version.ctimeNsec, readStart));
  entry.bytes = data;
  *bytes = std::move(data);
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_files.size() >= kCacheLimit && g_files.count(path) == 0) g_files.clear();
  g_files[path] = std::move(entry);
  return FileCause::none;
}

std::size_t WholeFileReadCount() { return g_reads.load(std::memory_order_relaxed); }

}  // namespace platform
