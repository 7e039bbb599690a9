#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <unordered_map>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/random.h"

namespace platform {
namespace {

// Offsets of the share-lock bytes past kShareLockBase.  In this order the
// bytes that the usual opens take (read or write deny-none, read deny-write,
// write or both deny-write, exclusive) and those they test are each one run
// of neighbours, so each step is one lock call.
enum ShareByte { kHasRead = 0, kDeniesWrite = 1, kHasWrite = 2, kDeniesRead = 3 };
constexpr int kShareBytes = 4;
// One read(2) gives at most this many bytes, even from a regular file.
constexpr std::size_t kLongestRead = 0x7ffff000;
// Tries of the take-then-test protocol before a conflict is reported.
constexpr int kShareAttempts = 6;

char FoldChar(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Fold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = FoldChar(c);
  return folded;
}

void SetOsError(int* osError, int err) {
  if (osError) *osError = err;
}

std::string Join(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

// Splits a native path at its last '/': directory ("" when none, "/" for
// the root) and last component.
void SplitLast(const std::string& path, std::string* directory, std::string* name) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    directory->clear();
    *name = path;
  } else {
    *directory = slash == 0 ? "/" : path.substr(0, slash);
    *name = path.substr(slash + 1);
  }
}

bool PathExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// True when `name` in `directory` has an all-lower-case spelling other
// than itself that exists: a name drawn in capitals is then taken, though
// the file system would make it.
bool LowerSpellingTaken(const std::string& directory, const std::string& name) {
  const std::string lower = Fold(name);
  return lower != name && PathExists(Join(directory, lower));
}

// ---------------------------------------------------------------- folded index
//
// Finding another spelling of a name, or the names of a stem, reads the
// directory once into a case-folded index, kept while the directory's
// identity and times stay as they were.  Our own creations, renames and
// deletions through this file update the index in place (and take the
// directory's new times), so a directory that we fill does not have to be
// read again for every name; a change by anybody else changes the times
// and the directory is read again at the next look-up.  An index that
// takes several of our changes without being looked at is dropped instead
// of kept up, and read anew should a look-up come.  A change by
// another process that the times cannot tell (in the moment between our
// look-up and our own change, or in the clock tick of the listing) is seen
// when the index is read again, at most a second later: the index serves
// only to find other spellings, never to decide whether the exact name
// exists.

struct IndexedName {
  std::string name;  // as stored
  bool directory = false;
};

struct FoldedIndex {
  FileVersion version;  // of the directory
  // Times within the tick of the listing: a change in the same tick would
  // keep them.  Such an index, and one that took our own changes, is
  // trusted for a second after its listing; then the directory is read
  // again, so that no change of another process in such a tick stays
  // unseen for longer.
  bool racy = false;
  bool noted = false;  // took our own changes since the listing
  std::int64_t listedAt = 0;  // monotonic seconds
  // Our own changes noted since the index was last looked at: each costs a
  // look at the directory's times, so an index that nobody looks at any
  // more is dropped after a few (a later look-up lists the directory anew).
  int changesSinceUse = 0;
  std::map<std::string, std::vector<IndexedName>> names;  // by folded name
};

constexpr int kUnusedChanges = 8;

constexpr std::size_t kIndexLimit = 16;
std::mutex g_indexMutex;
std::unordered_map<std::string, FoldedIndex> g_indexes;  // by directory as named

std::string IndexKey(const std::string& directory) {
  std::string key = directory.empty() ? "." : directory;
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

bool Earlier(std::int64_t sec, std::int64_t nsec, const timespec& when) {
  return sec < when.tv_sec || (sec == when.tv_sec && nsec < when.tv_nsec);
}

void AddIndexed(FoldedIndex& index, const std::string& name, bool directory) {
  std::vector<IndexedName>& spellings = index.names[Fold(name)];
  for (IndexedName& known : spellings) {
    if (known.name == name) {
      known.directory = directory;
      return;
    }
  }
  spellings.push_back({name, directory});
}

// The up-to-date index of `directory` (the lock held); null when the
// directory cannot be read.  *isDirectory (when given) tells whether it is
// a directory at all, readable or not.
FoldedIndex* CurrentIndex(const std::string& directory, bool* isDirectory = nullptr) {
  const std::string key = IndexKey(directory);
  FileVersion now;
  if (isDirectory) *isDirectory = false;
  if (!VersionOfDirectory(key, &now)) {
    g_indexes.erase(key);
    return nullptr;
  }
  if (isDirectory) *isDirectory = true;
  timespec monotonic {};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &monotonic);
  auto it = g_indexes.find(key);
  if (it != g_indexes.end() && it->second.version == now &&
      ((!it->second.racy && !it->second.noted) || monotonic.tv_sec - it->second.listedAt < 1)) {
    it->second.changesSinceUse = 0;
    return &it->second;
  }
  timespec listed {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &listed);
  DIR* dir = ::opendir(key.c_str());
  if (!dir) {
    if (it != g_indexes.end()) g_indexes.erase(it);
    return nullptr;
  }
  FoldedIndex fresh;
  fresh.version = now;
  fresh.listedAt = monotonic.tv_sec;
  fresh.racy = !(Earlier(now.mtimeSec, now.mtimeNsec, listed) &&
                 Earlier(now.ctimeSec, now.ctimeNsec, listed));
  int dirFd = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    bool isDirectory = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      struct stat st {};
      isDirectory = ::fstatat(dirFd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    AddIndexed(fresh, std::string(name), isDirectory);
  }
  ::closedir(dir);
  if (it == g_indexes.end() && g_indexes.size() >= kIndexLimit) g_indexes.clear();
  FoldedIndex& slot = g_indexes[key];
  slot = std::move(fresh);
  return &slot;
}

void ChangeIndexed(FoldedIndex& index, const std::string& name, bool added, bool directory) {
  index.noted = true;
  if (added) {
    AddIndexed(index, name, directory);
    return;
  }
  auto spellings = index.names.find(Fold(name));
  if (spellings == index.names.end()) return;
  std::erase_if(spellings->second, [&](const IndexedName& known) { return known.name == name; });
  if (spellings->second.empty()) index.names.erase(spellings);
}

// The kept index of the directory `key` with its version taken anew after
// our own change (the lock held); null when none is kept, or when the
// directory is gone or its index has not been looked at for a while (the
// index then dropped).
FoldedIndex* IndexAfterOwnChange(const std::string& key) {
  auto it = g_indexes.find(key);
  if (it == g_indexes.end()) return nullptr;
  if (++it->second.changesSinceUse > kUnusedChanges ||
      !VersionOfDirectory(key, &it->second.version)) {
    g_indexes.erase(it);
    return nullptr;
  }
  return &it->second;
}

// Records our own change of the entry `path` (added or removed) in the
// index of its directory, when one is kept.
void NoteEntry(const std::string& path, bool added, bool directory = false) {
  std::string parent, name;
  SplitLast(path, &parent, &name);
  if (name.empty()) return;
  std::lock_guard<std::mutex> lock(g_indexMutex);
  if (FoldedIndex* index = IndexAfterOwnChange(IndexKey(parent)))
    ChangeIndexed(*index, name, added, directory);
}

// Records our own rename of the file `from` to `to`: one look at the
// directory's times when both lie in one directory.
void NoteMove(const std::string& from, const std::string& to) {
  std::string fromParent, fromName, toParent, toName;
  SplitLast(from, &fromParent, &fromName);
  SplitLast(to, &toParent, &toName);
  const std::string key = IndexKey(fromParent);
  if (fromName.empty() || toName.empty() || key != IndexKey(toParent)) {
    NoteEntry(from, false);
    NoteEntry(to, true);
    return;
  }
  std::lock_guard<std::mutex> lock(g_indexMutex);
  FoldedIndex* index = IndexAfterOwnChange(key);
  if (!index) return;
  ChangeIndexed(*index, fromName, false, false);
  ChangeIndexed(*index, toName, true, false);
}

// Case-insensitive match for `name` in `directory` ("" = current): the
// exact spelling when it is listed, else the first other by byte order.
// With `exactMissing` (the caller found no entry of the exact name) only
// other spellings count.  *directoryExists (when given) tells whether
// `directory` is a directory.
bool FindFolded(const std::string& directory, const std::string& name, std::string* match,
                bool* directoryExists = nullptr, bool exactMissing = true) {
  std::lock_guard<std::mutex> lock(g_indexMutex);
  FoldedIndex* index = CurrentIndex(directory, directoryExists);
  if (!index) return false;
  auto spellings = index->names.find(Fold(name));
  if (spellings == index->names.end()) return false;
  const IndexedName* first = nullptr;
  for (const IndexedName& known : spellings->second) {
    if (known.name == name) {
      if (exactMissing) continue;
      *match = name;
      return true;
    }
    if (!first || known.name < first->name) first = &known;
  }
  if (!first) return false;
  *match = first->name;
  return true;
}

// The share bytes an open takes (its own access and denials) and the bytes
// whose holders would conflict with it.
struct ShareBytes {
  bool own[kShareBytes] = {};
  bool test[kShareBytes] = {};
};

ShareBytes BytesFor(FileAccess access, FileShare share) {
  bool reads = access != FileAccess::write;
  bool writes = access != FileAccess::read;
  bool deniesRead = share == FileShare::compat || share == FileShare::exclusive ||
                    share == FileShare::denyRead;
  bool deniesWrite = share == FileShare::compat || share == FileShare::exclusive ||
                     share == FileShare::denyWrite;
  ShareBytes bytes;
  bytes.own[kHasRead] = reads;
  bytes.own[kHasWrite] = writes;
  bytes.own[kDeniesRead] = deniesRead;
  bytes.own[kDeniesWrite] = deniesWrite;
  // My access against the others' denials, my denials against their access.
  bytes.test[kDeniesRead] = reads;
  bytes.test[kDeniesWrite] = writes;
  bytes.test[kHasRead] = deniesRead;
  bytes.test[kHasWrite] = deniesWrite;
  if (deniesRead && deniesWrite) {
    // An open that denies both conflicts with every other open, which has
    // read or write access: holding and testing all four bytes gives the
    // same results, in one run instead of two.
    for (int byte = 0; byte < kShareBytes; ++byte) bytes.own[byte] = bytes.test[byte] = true;
  }
  return bytes;
}

struct flock ShareLock(short type, int first, int count) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kShareLockBase + first;
  lock.l_len = count;
  lock.l_pid = 0;  // required for open-file-description locks
  return lock;
}

// 0 when `count` bytes from `byte` are taken, else the errno.
int TakeShareBytes(int fd, int byte, int count) {
  struct flock lock = ShareLock(F_RDLCK, byte, count);
  while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Calls `run(first, count)` for each run of consecutive set flags: one
// lock call covers a run (a lock of a range is one lock of each byte).
// Stops at the first call that returns false; false then.
template <typename Run>
bool ForEachRun(const bool (&flags)[kShareBytes], Run run) {
  for (int byte = 0; byte < kShareBytes;) {
    if (!flags[byte]) {
      ++byte;
      continue;
    }
    int end = byte;
    while (end < kShareBytes && flags[end]) ++end;
    if (!run(byte, end - byte)) return false;
    byte = end;
  }
  return true;
}

void ReleaseShareBytes(int fd) {
  struct flock lock = ShareLock(F_UNLCK, 0, kShareBytes);
  ::fcntl(fd, F_OFD_SETLK, &lock);
}

// True when another open file description holds a lock on any of `count`
// share bytes from `first`.  A file system without locks holds none.
bool HeldByOther(int fd, int first, int count) {
  struct flock lock = ShareLock(F_WRLCK, first, count);
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

bool ConflictsWithOthers(int fd, const ShareBytes& bytes) {
  return !ForEachRun(bytes.test, [fd](int first, int count) {
    return !HeldByOther(fd, first, count);
  });
}

// A few yields of random count, so that two racing opens that both backed
// off do not meet again in step.
void Jitter() {
  static thread_local std::minstd_rand jitter{std::random_device{}()};
  int yields = static_cast<int>(jitter() % 16);
  for (int i = 0; i < yields; ++i) ::sched_yield();
}

// Takes the open's own bytes and tests the others'; true when the open may
// go on.  `canLock` is false for a descriptor that cannot hold read locks.
// Taking before testing means that of two racing conflicting opens at
// least one sees the other, so both never go on.  An open that meets a
// conflict drops its bytes and looks once more: a conflicting open that
// is still there has passed its own test, or will pass it now that ours
// are gone, so the conflict is reported at once.  Only when the other is
// gone by then (it backed off, having seen ours) is the open tried again,
// after a few yields; of two racing opens one thus goes on.
bool ApplyShareRules(int fd, bool canLock, FileAccess access, FileShare share) {
  ShareBytes bytes = BytesFor(access, share);
  for (int attempt = 0; attempt < kShareAttempts; ++attempt) {
    if (attempt > 0) Jitter();
    // Nobody takes write locks on these bytes, so a failure means the
    // file system (or the descriptor) cannot hold them: go on unlocked.
    if (canLock)
      ForEachRun(bytes.own, [fd](int first, int count) {
        return TakeShareBytes(fd, first, count) == 0;
      });
    if (!ConflictsWithOthers(fd, bytes)) return true;
    if (canLock) ReleaseShareBytes(fd);  // also a part taken before a failure
    if (ConflictsWithOthers(fd, bytes)) return false;
  }
  return false;
}

// An open file description on `path` used only to look at the share bytes;
// -1 when the file cannot be opened that way.
int OpenForInspection(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

// The cause for a path that was not found: a missing directory is a bad
// path, a missing file in an existing directory is "file not found".
FileCause NotFoundCause(const std::string& resolved) {
  std::string directory, name;
  SplitLast(resolved, &directory, &name);
  if (directory.empty()) return FileCause::fileNotFound;
  struct stat st {};
  if (::stat(directory.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return FileCause::fileNotFound;
  return FileCause::badPath;
}

// What a search for other spellings of a name found.
enum class Spelling { found, missingFile, missingDirectory };

// `found` (a path of which only the directory counts) with the last name
// of `path`: where a file listed under another spelling, but gone since,
// is created instead.
std::string Respelled(const std::string& found, const std::string& path) {
  std::string directory, name, ignored;
  SplitLast(found, &directory, &ignored);
  SplitLast(path, &ignored, &name);
  return Join(directory, name);
}

FileCause FailOpen(int err, int* osError) {
  SetOsError(osError, err);
  return CauseFromErrno(err);
}

// Renames without replacing an existing target; 0 or the errno.
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  int err = errno;
  if (err != EINVAL && err != ENOSYS) return err;
  // File systems without the flag: a hard link fails atomically when the
  // target exists.
  if (::link(from.c_str(), to.c_str()) == 0) {
    if (::unlink(from.c_str()) == 0) return 0;
    err = errno;
    ::unlink(to.c_str());
    return err;
  }
  err = errno;
  if (err != EPERM && err != EMLINK && err != ENOTSUP) return err;
  if (PathExists(to)) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// Writes all bytes.  `unblock` is asked when the descriptor answers "would
// block": true when it made the descriptor blocking, so the write goes on.
template <typename Unblock>
bool WriteAllTo(int fd, const char* data, std::size_t size, Unblock unblock) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && unblock()) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAllTo(int fd, const char* data, std::size_t size) {
  return WriteAllTo(fd, data, size, [] { return false; });
}

// Copies the open `source` into a new temporary file beside `target` and
// renames it into place.  0 or the errno.
int CopyIntoPlace(File& source, const std::string& target, bool replace) {
  // The source's mode and time as its open saw them (a look of its own
  // only for a source that the open made).
  std::uint32_t sourceMode = 0;
  timespec sourceTime {};
  std::int64_t mtimeSec = 0, mtimeNsec = 0;
  if (source.OpenedState(&sourceMode, &mtimeSec, &mtimeNsec)) {
    sourceTime.tv_sec = static_cast<time_t>(mtimeSec);
    sourceTime.tv_nsec = static_cast<long>(mtimeNsec);
  } else {
    struct stat st {};
    if (::fstat(source.Descriptor(), &st) != 0) return errno;
    sourceMode = st.st_mode & 07777;
    sourceTime = st.st_mtim;
  }
  std::string directory, name;
  SplitLast(target, &directory, &name);
  // Created with the source's mode when the creation mask leaves it whole,
  // so that no fchmod is needed; otherwise private, then set.
  const mode_t mode = static_cast<mode_t>(sourceMode);
  const bool createWithMode = CreatedWithMode(mode);
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = Join(directory, "." + name + "." + RandomCapitals(8) + ".tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                createWithMode ? mode : 0600);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  int err = 0;
  constexpr std::size_t kBlock = 65536;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);  // written before read
  for (;;) {
    FileCause cause = FileCause::none;
    long long n = source.Read(buffer.get(), kBlock, &cause);
    if (n < 0) {
      err = EIO;
      break;
    }
    if (n == 0) break;
    if (!WriteAllTo(fd, buffer.get(), static_cast<std::size_t>(n))) {
      err = errno;
      break;
    }
    // File::Read fills the buffer unless the file ends first: a short
    // block was the last, and another read would only give nothing.
    if (static_cast<std::size_t>(n) < kBlock) break;
  }
  if (err == 0 && !createWithMode && ::fchmod(fd, mode) != 0) err = errno;
  if (err == 0) {
    // The copy keeps the source's modification time, as on Windows.
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_NOW;
    times[1] = sourceTime;
    ::futimens(fd, times);
  }
  if (err == 0 && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && err == 0) err = errno;
  if (err == 0) {
    if (replace) {
      if (::rename(temp.c_str(), target.c_str()) != 0) err = errno;
    } else {
      err = RenameNoReplace(temp, target);
    }
  }
  if (err != 0) ::unlink(temp.c_str());
  return err;
}

void FillEntry(const std::string& name, const struct stat& st, FileEntry* entry) {
  entry->name = name;
  entry->directory = S_ISDIR(st.st_mode);
  entry->size = entry->directory ? 0 : static_cast<std::int64_t>(st.st_size);
  entry->modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  entry->readOnly = (st.st_mode & 0222) == 0;
  entry->hidden = !name.empty() && name[0] == '.';
}

// '*' and '?' matched without regard to case, with '*' backtracking to the
// last star only (linear in practice, never exponential).
bool MatchCore(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || FoldChar(pattern[p]) == FoldChar(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

// ResolveExistingPath with the stat of what it found (below).
bool ResolveWithStat(const std::string& path, std::string* resolved, struct stat* st);
// Another spelling of `path`, without a stat of the exact name (below).
Spelling FindSpelling(const std::string& path, bool exactMissing, std::string* resolved);

FileCause CauseFromErrno(int err) {
  switch (err) {
    case 0: return FileCause::none;
    case ENOENT: return FileCause::fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EXDEV: return FileCause::badPath;
    case EMFILE:
    case ENFILE: return FileCause::tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EEXIST:
    case EISDIR:
    case EBUSY:
    case ETXTBSY: return FileCause::accessDenied;
    case ENOTEMPTY: return FileCause::removeCurrentDir;
    case ESPIPE: return FileCause::badSeek;
    case EIO: return FileCause::hardIO;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FileCause::diskFull;
    default: return FileCause::generic;
  }
}

// ---------------------------------------------------------------- File

File::~File() { Close(); }

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      canRead_(std::exchange(other.canRead_, false)),
      canWrite_(std::exchange(other.canWrite_, false)),
      regular_(std::exchange(other.regular_, false)),
      nonblocking_(std::exchange(other.nonblocking_, false)),
      append_(std::exchange(other.append_, false)),
      looked_(std::exchange(other.looked_, false)),
      openedRegular_(other.openedRegular_),
      openedMode_(other.openedMode_),
      opened_(other.opened_),
      path_(std::move(other.path_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    canRead_ = std::exchange(other.canRead_, false);
    canWrite_ = std::exchange(other.canWrite_, false);
    regular_ = std::exchange(other.regular_, false);
    nonblocking_ = std::exchange(other.nonblocking_, false);
    append_ = std::exchange(other.append_, false);
    looked_ = std::exchange(other.looked_, false);
    openedRegular_ = other.openedRegular_;
    openedMode_ = other.openedMode_;
    opened_ = other.opened_;
    path_ = std::move(other.path_);
  }
  return *this;
}

FileCause File::Open(const std::string& path, FileAccess access, FileShare share,
                     FileCreate create, int* osError) {
  Close();
  SetOsError(osError, 0);
  if (path.empty()) return FailOpen(ENOENT, osError);
  const bool creates = create != FileCreate::openExisting && create != FileCreate::openRegular;
  // Every open starts non-blocking: a named pipe is no file, and opening
  // one would wait for its other end for ever (a FIFO planted in a gateway
  // directory would stop the gateway); it is refused below.  On a regular
  // file the flag changes nothing today (open(2)), so it stays there
  // without a call to clear it; should an operation ever answer "would
  // block", MakeBlocking clears it then and the operation is repeated.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  if (create == FileCreate::openRegular) flags |= O_NOFOLLOW;
  if (create == FileCreate::append) flags |= O_APPEND;
  // The share bytes need read locks, so writers open read-write when the
  // file allows it; reads stay refused for a write-only File.
  bool canLock = true;
  auto openAs = [&](const std::string& name, int extra) {
    int fd = -1;
    for (;;) {
      canLock = true;
      fd = ::open(name.c_str(), flags | extra | (access == FileAccess::read ? O_RDONLY : O_RDWR),
                  0666);
      if (fd < 0 && errno == EACCES && access == FileAccess::write) {
        fd = ::open(name.c_str(), flags | extra | O_WRONLY, 0666);
        canLock = false;
      }
      if (fd >= 0) break;
      if (errno == EINTR) continue;
      // A file under another process's lease refuses a non-blocking open;
      // a pipe never does, so such an open may wait for the lease.
      if (errno == EWOULDBLOCK && create != FileCreate::openRegular && (flags & O_NONBLOCK)) {
        flags &= ~O_NONBLOCK;
        continue;
      }
      break;
    }
    return fd;
  };
  // The exact name first; another spelling is looked for only when it is
  // missing, and a new file is created only when no spelling exists.
  std::string target = path;
  bool created = false;
  int fd = -1;
  if (create == FileCreate::createNew) {
    // Refused when the name exists in any spelling: the directory's index
    // tells of other spellings (a stat confirms one), O_EXCL settles the
    // exact name.
    if (FindSpelling(path, false, &target) == Spelling::found) {
      struct stat other {};
      if (::stat(target.c_str(), &other) == 0) return FailOpen(EEXIST, osError);
      target = Respelled(target, path);  // listed, but gone since
    }
    fd = openAs(target, O_CREAT | O_EXCL);
    created = fd >= 0;
  } else {
    fd = openAs(path, 0);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
      Spelling where = FindSpelling(path, true, &target);
      if (where == Spelling::found) {
        fd = openAs(target, 0);
        if (fd < 0 && errno == ENOENT) {
          target = Respelled(target, path);  // listed, but gone since
          where = Spelling::missingFile;
        }
      }
      if (where != Spelling::found) {
        if (!creates) {
          SetOsError(osError, ENOENT);
          return where == Spelling::missingDirectory ? FileCause::badPath
                                                     : FileCause::fileNotFound;
        }
        fd = openAs(target, O_CREAT);
        created = fd >= 0;
      }
    }
  }
  if (fd < 0) {
    int err = errno;
    SetOsError(osError, err);
    if (err == ENOENT) return creates ? FileCause::badPath : NotFoundCause(target);
    return CauseFromErrno(err);
  }
  // A file that this open made with O_EXCL is a new, empty regular file
  // (O_EXCL follows no link and makes nothing else): nothing to look at.
  const bool madeNew = created && create == FileCreate::createNew;
  struct stat st {};
  if (madeNew) {
    st.st_mode = S_IFREG;
  } else if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) || S_ISFIFO(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : S_ISFIFO(st.st_mode) ? ENXIO : errno;
    ::close(fd);
    return FailOpen(err, osError);
  }
  if (!S_ISREG(st.st_mode)) {
    // Checked on the open file itself, so nothing can be swapped in
    // between.
    if (create == FileCreate::openRegular) {
      ::close(fd);
      return FailOpen(EACCES, osError);
    }
    // A device reads and writes blocking, as usual.
    if (flags & O_NONBLOCK) ::fcntl(fd, F_SETFL, flags & O_APPEND);
    flags &= ~O_NONBLOCK;
  }
  if (!ApplyShareRules(fd, canLock, access, share)) {
    ::close(fd);
    return FailOpen(EBUSY, osError);
  }
  if (create == FileCreate::createAlways && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return FailOpen(err, osError);
  }
  if (created) NoteEntry(target, true);
  fd_ = fd;
  canRead_ = access != FileAccess::write;
  canWrite_ = access != FileAccess::read;
  // A file of a pseudo file system (/proc) tells no size and may come in
  // short pieces: it is read on until a read gives nothing.
  regular_ = S_ISREG(st.st_mode) && st.st_size > 0;
  nonblocking_ = (flags & O_NONBLOCK) != 0;
  append_ = create == FileCreate::append;
  looked_ = !madeNew;
  openedRegular_ = S_ISREG(st.st_mode);
  openedMode_ = static_cast<std::uint32_t>(st.st_mode & 07777);
  opened_ = VersionFrom(st);
  path_ = target;
  return FileCause::none;
}

bool File::AdoptNew(int fd, const std::string& path, FileAccess access, FileShare share) {
  if (!ApplyShareRules(fd, true, access, share)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  canRead_ = access != FileAccess::write;
  canWrite_ = access != FileAccess::read;
  regular_ = false;  // empty when made: read on until a read gives nothing
  nonblocking_ = true;
  append_ = false;
  looked_ = false;
  path_ = path;
  return true;
}

long long File::Read(void* buffer, std::size_t size, FileCause* cause) {
  if (cause) *cause = FileCause::none;
  if (fd_ < 0) {
    if (cause) *cause = FileCause::invalidFile;
    return -1;
  }
  if (!canRead_) {
    if (cause) *cause = FileCause::accessDenied;
    return -1;
  }
  char* out = static_cast<char*>(buffer);
  std::size_t done = 0;
  while (done < size) {
    const std::size_t asked = size - done;
    ssize_t n = ::read(fd_, out + done, asked);
    if (n < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && MakeBlocking()) continue;
      if (cause) *cause = CauseFromErrno(errno);
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
    // A regular file gives all it has: a short read is its end, and
    // asking again would only return 0 (one read gives at most about 2 GiB).
    if (regular_ && static_cast<std::size_t>(n) < asked && asked < kLongestRead) break;
  }
  return static_cast<long long>(done);
}

bool File::Write(const void* data, std::size_t size, FileCause* cause) {
  if (cause) *cause = FileCause::none;
  if (fd_ < 0) {
    if (cause) *cause = FileCause::invalidFile;
    return false;
  }
  if (!canWrite_) {
    if (cause) *cause = FileCause::accessDenied;
    return false;
  }
  if (!WriteAllTo(fd_, static_cast<const char*>(data), size, [this] { return MakeBlocking(); })) {
    if (cause) *cause = CauseFromErrno(errno);
    return false;
  }
  return true;
}

long long File::Seek(long long offset, From from, FileCause* cause) {
  if (cause) *cause = FileCause::none;
  if (fd_ < 0) {
    if (cause) *cause = FileCause::invalidFile;
    return -1;
  }
  int whence = from == From::begin ? SEEK_SET : from == From::current ? SEEK_CUR : SEEK_END;
  off_t position = ::lseek(fd_, static_cast<off_t>(offset), whence);
  if (position < 0) {
    if (cause) *cause = FileCause::badSeek;
    return -1;
  }
  return static_cast<long long>(position);
}

long long File::Position() const {
  if (fd_ < 0) return -1;
  return static_cast<long long>(::lseek(fd_, 0, SEEK_CUR));
}

long long File::Length() const {
  if (fd_ < 0) return -1;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

bool File::SetLength(long long length, FileCause* cause) {
  if (cause) *cause = FileCause::none;
  if (fd_ < 0 || !canWrite_ || length < 0) {
    if (cause) *cause = fd_ < 0 ? FileCause::invalidFile
                       : length < 0 ? FileCause::badSeek : FileCause::accessDenied;
    return false;
  }
  while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && MakeBlocking()) continue;
    if (cause) *cause = CauseFromErrno(errno);
    return false;
  }
  return true;
}

bool File::Flush(FileCause* cause) {
  if (cause) *cause = FileCause::none;
  if (fd_ < 0) {
    if (cause) *cause = FileCause::invalidFile;
    return false;
  }
  if (::fsync(fd_) != 0 && errno != EINVAL) {
    if (cause) *cause = CauseFromErrno(errno);
    return false;
  }
  return true;
}

FileCause File::Close() {
  if (fd_ < 0) return FileCause::none;
  int fd = std::exchange(fd_, -1);
  canRead_ = canWrite_ = regular_ = nonblocking_ = append_ = looked_ = false;
  path_.clear();
  // Closing the last descriptor of the open file description drops its
  // share bytes with it.
  if (::close(fd) != 0 && errno != EINTR) return CauseFromErrno(errno);
  return FileCause::none;
}

bool File::OpenedState(std::uint32_t* mode, std::int64_t* mtimeSec,
                       std::int64_t* mtimeNsec) const {
  if (fd_ < 0 || !looked_) return false;
  *mode = openedMode_;
  *mtimeSec = opened_.mtimeSec;
  *mtimeNsec = opened_.mtimeNsec;
  return true;
}

bool File::OpenedVersion(FileVersion* version) const {
  if (fd_ < 0 || !looked_ || !openedRegular_) return false;
  *version = opened_;
  return true;
}

bool File::MakeBlocking() {
  if (!nonblocking_) return false;
  nonblocking_ = false;
  return ::fcntl(fd_, F_SETFL, append_ ? O_APPEND : 0) == 0;
}

// ---------------------------------------------------------------- names

// True when no component of `path` is empty (a doubled or trailing '/'),
// "." or "..": the component walk below keeps such a path as spelled.
bool PlainComponents(const std::string& path) {
  std::size_t start = path[0] == '/' ? 1 : 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    const std::string_view component(path.data() + start, slash - start);
    if (component.empty() || component == "." || component == "..") return false;
    start = slash + 1;
  }
  return true;
}

// The walk of every component of `path`, each found as spelled or else by
// a case-insensitive match in its directory; true when the whole path
// exists.  *resolved as ResolveExistingPath gives it.
bool WalkComponents(const std::string& path, std::string* resolved) {
  std::string current = path[0] == '/' ? "/" : "";
  std::size_t position = 0;
  bool exists = true;
  while (position <= path.size()) {
    std::size_t slash = path.find('/', position);
    std::size_t end = slash == std::string::npos ? path.size() : slash;
    std::string component = path.substr(position, end - position);
    position = end + 1;
    if (component.empty()) continue;
    std::string exact = Join(current, component);
    if (!exists || component == "." || component == ".." || PathExists(exact)) {
      current = exact;
      continue;
    }
    std::string match;
    if (FindFolded(current, component, &match)) {
      current = Join(current, match);
    } else {
      current = exact;
      exists = false;
    }
  }
  *resolved = current;
  return exists && PathExists(current);
}

// Looks for `path` in any spelling without a stat of the exact name.  Most
// often the directory exists as spelled and only the last name is missing
// or spelled otherwise: then the directory's folded index answers, for one
// stat of the directory while the index is current; otherwise every
// component is walked.  With `exactMissing` (the caller found no file of
// the exact name) a listed exact spelling counts as none, as a stat of it
// would.  found: *resolved is a spelling that exists, or that the index
// lists (the caller's open or stat then confirms it); otherwise *resolved
// is where a new file of that name goes, and missingDirectory says that
// its directory does not exist either.
Spelling FindSpelling(const std::string& path, bool exactMissing, std::string* resolved) {
  if (PlainComponents(path)) {
    std::string parent, last;
    SplitLast(path, &parent, &last);
    std::string match;
    bool directoryExists = false;
    const bool found = FindFolded(parent, last, &match, &directoryExists, exactMissing);
    if (directoryExists) {
      *resolved = Join(parent, found ? match : last);
      return found ? Spelling::found : Spelling::missingFile;
    }
  }
  if (WalkComponents(path, resolved)) return Spelling::found;
  return NotFoundCause(*resolved) == FileCause::badPath ? Spelling::missingDirectory
                                                        : Spelling::missingFile;
}

bool ResolveExistingPath(const std::string& path, std::string* resolved) {
  if (path.empty()) {
    resolved->clear();
    return false;
  }
  if (PathExists(path)) {
    *resolved = path;
    return true;
  }
  return FindSpelling(path, true, resolved) == Spelling::found && PathExists(*resolved);
}

// ResolveExistingPath with the stat of what it found: one stat when the
// exact name exists.
bool ResolveWithStat(const std::string& path, std::string* resolved, struct stat* st) {
  if (!path.empty() && ::stat(path.c_str(), st) == 0) {
    *resolved = path;
    return true;
  }
  return ResolveExistingPath(path, resolved) && ::stat(resolved->c_str(), st) == 0;
}

bool Exists(const std::string& path) {
  std::string resolved;
  return ResolveExistingPath(path, &resolved);
}

bool IsDirectory(const std::string& path) {
  std::string resolved;
  struct stat st {};
  return ResolveWithStat(path, &resolved, &st) && S_ISDIR(st.st_mode);
}

bool IsExecutableFile(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

bool GetFileInfo(const std::string& path, FileEntry* info) {
  std::string resolved;
  struct stat st {};
  if (!ResolveWithStat(path, &resolved, &st)) return false;
  std::string directory, name;
  SplitLast(resolved, &directory, &name);
  FillEntry(name, st, info);
  return true;
}

std::int64_t FileSize(const std::string& path) {
  FileEntry info;
  return GetFileInfo(path, &info) ? info.size : -1;
}

std::int64_t FileModified(const std::string& path) {
  FileEntry info;
  return GetFileInfo(path, &info) ? info.modified : -1;
}

bool SetReadOnly(const std::string& path, bool readOnly) {
  std::string resolved;
  if (!ResolveExistingPath(path, &resolved)) return false;
  struct stat st {};
  if (::stat(resolved.c_str(), &st) != 0) return false;
  mode_t mode = st.st_mode & 07777;
  mode = readOnly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  return ::chmod(resolved.c_str(), mode) == 0;
}

// ---------------------------------------------------------------- search

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  if (MatchCore(pattern, name)) return true;
  bool nameHasDot = name.find('.') != std::string_view::npos;
  // "X.*" also matches "X"; "X." matches "X" (names without extension).
  if (pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*" && !nameHasDot)
    return MatchCore(pattern.substr(0, pattern.size() - 2), name);
  if (!pattern.empty() && pattern.back() == '.' && !nameHasDot)
    return MatchCore(pattern.substr(0, pattern.size() - 1), name);
  return false;
}

namespace {

// Opens `directory` ("" = current) for reading: as named first, another
// spelling only when it is missing.  Null when it cannot be read.
DIR* OpenDirectory(const std::string& directory) {
  const std::string named = directory.empty() ? "." : directory;
  DIR* dir = ::opendir(named.c_str());
  if (!dir && (errno == ENOENT || errno == ENOTDIR)) {
    std::string resolved;
    if (!ResolveExistingPath(named, &resolved) || resolved == named) return nullptr;
    dir = ::opendir(resolved.c_str());
  }
  return dir;
}

}  // namespace

bool FindFiles(const std::string& directory, const std::string& pattern,
               std::vector<FileEntry>* entries) {
  entries->clear();
  DIR* dir = OpenDirectory(directory);
  if (!dir) return false;
  std::vector<std::pair<std::string, FileEntry>> found;
  int dirFd = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    std::string name(entry->d_name);
    if (name == "." || name == "..") continue;
    if (!WildcardMatch(pattern, name)) continue;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, 0) != 0) continue;  // vanished or dangling
    FileEntry item;
    FillEntry(name, st, &item);
    found.emplace_back(Fold(name), std::move(item));
  }
  ::closedir(dir);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.name < b.second.name;
  });
  entries->reserve(found.size());
  for (auto& item : found) entries->push_back(std::move(item.second));
  return true;
}

bool FindFiles(const std::string& pathPattern, std::vector<FileEntry>* entries) {
  std::string directory, pattern;
  SplitLast(pathPattern, &directory, &pattern);
  return FindFiles(directory.empty() ? "." : directory, pattern, entries);
}

// ---------------------------------------------------------------- operations

namespace {

// Finds the existing file `path` (the exact name first, another spelling
// only when it is missing) and tells whether some File holds it open.
// none with *resolved and *held set, or the cause of a missing file.
FileCause FindUnheld(const std::string& path, std::string* resolved, bool* held,
                     int* osError) {
  *resolved = path;
  *held = false;
  int fd = path.empty() ? -1 : OpenForInspection(path);
  if (path.empty() || (fd < 0 && (errno == ENOENT || errno == ENOTDIR))) {
    const Spelling where =
        path.empty() ? Spelling::missingFile : FindSpelling(path, true, resolved);
    fd = where == Spelling::found ? OpenForInspection(*resolved) : -1;
    if (where != Spelling::found || (fd < 0 && errno == ENOENT)) {
      SetOsError(osError, ENOENT);
      return where == Spelling::missingDirectory ? FileCause::badPath : FileCause::fileNotFound;
    }
  }
  // A file that this user cannot open to look at (no read permission) is
  // taken as not held.
  if (fd >= 0) {
    *held = HeldByOther(fd, 0, kShareBytes);
    ::close(fd);
  }
  return FileCause::none;
}

}  // namespace

FileCause RenameFile(const std::string& from, const std::string& to, int* osError) {
  SetOsError(osError, 0);
  std::string source;
  bool held = false;
  FileCause cause = FindUnheld(from, &source, &held, osError);
  if (cause != FileCause::none) return cause;
  if (held) return FailOpen(EBUSY, osError);
  // The target in any spelling: the directory's index tells (a stat
  // confirms); an exact name that it cannot know of yet is refused by the
  // rename itself, which never replaces.
  std::string target;
  if (!to.empty() && FindSpelling(to, false, &target) == Spelling::found) {
    struct stat a {}, b {};
    if (::stat(target.c_str(), &b) != 0) {
      target = Respelled(target, to);  // listed, but gone since
    } else {
      bool same = ::stat(source.c_str(), &a) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
      if (!same) return FailOpen(EEXIST, osError);
      // The same file under another spelling: a change of case only.
      std::string respelled = Respelled(target, to);
      if (respelled == source) return FileCause::none;
      if (::rename(source.c_str(), respelled.c_str()) != 0) return FailOpen(errno, osError);
      NoteMove(source, respelled);
      return FileCause::none;
    }
  } else if (to.empty()) {
    target = to;
  }
  int err = RenameNoReplace(source, target);
  if (err == EXDEV) {
    // Another file system: copy, then remove the source.
    cause = CopyFile(source, target, true, osError);
    if (cause != FileCause::none) return cause;
    if (::unlink(source.c_str()) != 0) {
      err = errno;
      ::unlink(target.c_str());
      return FailOpen(err, osError);
    }
    NoteEntry(source, false);
    NoteEntry(target, true);
    return FileCause::none;
  }
  if (err != 0) {
    if (err == ENOENT) {
      SetOsError(osError, err);
      return FileCause::badPath;
    }
    return FailOpen(err, osError);
  }
  NoteMove(source, target);
  return FileCause::none;
}

FileCause RenameNewFile(const std::string& from, const std::string& to, int* osError) {
  SetOsError(osError, 0);
  std::string directory, name;
  SplitLast(to, &directory, &name);
  if (!name.empty() && LowerSpellingTaken(directory, name)) return FailOpen(EEXIST, osError);
  const int err = from.empty() || to.empty() ? ENOENT : RenameNoReplace(from, to);
  if (err == ENOENT || err == EXDEV) return RenameFile(from, to, osError);
  if (err != 0) return FailOpen(err, osError);
  NoteMove(from, to);
  return FileCause::none;
}

FileCause CopyFile(const std::string& from, const std::string& to, bool failIfExists,
                   int* osError) {
  SetOsError(osError, 0);
  File source;
  FileCause cause = source.Open(from, FileAccess::read, FileShare::denyWrite,
                                FileCreate::openExisting, osError);
  if (cause != FileCause::none) return cause;
  std::string target;
  File holder;  // keeps others out of an existing target while it is replaced
  if (ResolveExistingPath(to, &target)) {
    if (failIfExists) return FailOpen(EEXIST, osError);
    struct stat a {}, b {};
    if (::stat(source.Path().c_str(), &a) == 0 && ::stat(target.c_str(), &b) == 0 &&
        a.st_dev == b.st_dev && a.st_ino == b.st_ino)
      return FailOpen(EBUSY, osError);  // a file cannot be copied onto itself
    cause = holder.Open(target, FileAccess::write, FileShare::exclusive,
                        FileCreate::openExisting, osError);
    if (cause != FileCause::none) return cause;
  } else {
    std::string directory, name;
    SplitLast(target, &directory, &name);
    if (!directory.empty() && !IsDirectory(directory)) {
      SetOsError(osError, ENOENT);
      return FileCause::badPath;
    }
  }
  int err = CopyIntoPlace(source, target, !failIfExists);
  if (err != 0) return FailOpen(err, osError);
  NoteEntry(target, true);
  return FileCause::none;
}

namespace {

// The extension of a drawn name becomes part of it: it may not lead
// elsewhere.
bool PlainExtension(const std::string& extension) {
  return extension.find('/') == std::string::npos && extension.find('\0') == std::string::npos;
}

// Draws names directory/XXXXXXXX<extension> (eight capitals) and hands
// each to `take(path)`, which makes the file and returns 0 or the errno;
// EEXIST (and a name whose all-lower-case spelling exists) draws again.
// The directory is tried as spelled, and looked for in another spelling
// only when it is not there.  none with *name set, or the cause.
template <typename Take>
FileCause DrawFreeName(const std::string& directory, const std::string& extension,
                       std::string* name, int* osError, Take take) {
  if (!PlainExtension(extension)) return FileCause::badPath;
  std::string resolved = directory.empty() ? "." : directory;
  bool looked = false;  // for another spelling of the directory
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::string candidate = RandomCapitals(8) + extension;
    if (LowerSpellingTaken(resolved, candidate)) continue;
    const std::string path = Join(resolved, candidate);
    int err = take(path);
    if (err == 0) {
      NoteEntry(path, true);
      *name = candidate;
      return FileCause::none;
    }
    if (err == EEXIST || err == EINTR) continue;
    if (err == ENOENT && !looked) {
      looked = true;
      std::string other;
      if (ResolveExistingPath(directory.empty() ? "." : directory, &other) && other != resolved) {
        resolved = other;
        continue;
      }
    }
    SetOsError(osError, err);
    return err == ENOENT ? FileCause::badPath : CauseFromErrno(err);
  }
  return FailOpen(EACCES, osError);
}

}  // namespace

FileCause CopyToUniqueFile(const std::string& from, const std::string& directory,
                           const std::string& extension, std::string* name, int* osError) {
  SetOsError(osError, 0);
  if (!PlainExtension(extension)) return FileCause::badPath;
  File source;
  FileCause cause = source.Open(from, FileAccess::read, FileShare::denyWrite,
                                FileCreate::openExisting, osError);
  if (cause != FileCause::none) return cause;
  bool first = true;
  return DrawFreeName(directory, extension, name, osError, [&](const std::string& path) {
    if (!first && source.Seek(0) != 0) return EIO;
    first = false;
    return CopyIntoPlace(source, path, false);
  });
}

namespace {

// The file cannot be linked there: the copy serves instead.
bool NoLinkThere(int err) {
  return err == EXDEV || err == EPERM || err == EMLINK || err == ENOTSUP ||
         err == EOPNOTSUPP || err == ENOSYS;
}

}  // namespace

FileCause LinkToUniqueFile(const std::string& from, const std::string& directory,
                           const std::string& extension, std::string* name, int* osError) {
  SetOsError(osError, 0);
  if (!PlainExtension(extension)) return FileCause::badPath;
  // The name as given, never through a symbolic link; another spelling,
  // or a name that is no file, is the copy's to find or refuse (a
  // directory takes no hard link).
  const int fd =
      from.empty() ? -1 : ::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return CopyToUniqueFile(from, directory, extension, name, osError);
  // The data are on disk before any other name can hand them to a reader.
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    SetOsError(osError, err);
    return CauseFromErrno(err);
  }
  // The file opened and flushed is the file linked (through its
  // descriptor, whatever became of its name meanwhile); without /proc, by
  // its name.
  const std::string opened = "/proc/self/fd/" + std::to_string(fd);
  bool linked = true;
  FileCause cause = DrawFreeName(directory, extension, name, osError, [&](const std::string& path) {
    if (::linkat(AT_FDCWD, opened.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
        (errno == ENOENT && ::link(from.c_str(), path.c_str()) == 0))
      return 0;
    const int err = errno;
    if (NoLinkThere(err)) linked = false;
    return err;
  });
  ::close(fd);
  if (!linked) return CopyToUniqueFile(from, directory, extension, name, osError);
  return cause;
}

FileCause DeleteFile(const std::string& path, int* osError) {
  SetOsError(osError, 0);
  std::string resolved;
  bool held = false;
  FileCause cause = FindUnheld(path, &resolved, &held, osError);
  if (cause != FileCause::none) return cause;
  if (held) return FailOpen(EBUSY, osError);
  if (::unlink(resolved.c_str()) != 0) return FailOpen(errno, osError);
  NoteEntry(resolved, false);
  return FileCause::none;
}

FileCause MakeDirectory(const std::string& path, int* osError) {
  SetOsError(osError, 0);
  std::string resolved;
  if (ResolveExistingPath(path, &resolved)) return FailOpen(EEXIST, osError);
  if (::mkdir(resolved.c_str(), 0777) != 0) {
    int err = errno;
    SetOsError(osError, err);
    return err == ENOENT ? FileCause::badPath : CauseFromErrno(err);
  }
  NoteEntry(resolved, true, true);
  return FileCause::none;
}

bool FreeSpace(const std::string& directory, std::uint64_t* bytesFree) {
  std::string resolved;
  if (!ResolveExistingPath(directory.empty() ? "." : directory, &resolved)) return false;
  struct statvfs vfs {};
  if (::statvfs(resolved.c_str(), &vfs) != 0) return false;
  *bytesFree = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return true;
}

FileCause CreateUniqueFile(const std::string& directory, const std::string& extension,
                           std::string* name) {
  return DrawFreeName(directory, extension, name, nullptr, [](const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  });
}

namespace {

// Makes the new file `path` to be kept open by a File (AdoptNew): a file
// that open makes may be opened read-write whatever its mode, so the share
// bytes (read locks) can always be taken.  The descriptor, or -1 (errno).
int OpenNewForAdoption(const std::string& path) {
  return ::open(path.c_str(),
                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
}

}  // namespace

FileCause CreateUniqueFile(const std::string& directory, const std::string& extension,
                           std::string* name, File* file, FileAccess access, FileShare share,
                           int* osError) {
  SetOsError(osError, 0);
  if (file == nullptr) return FileCause::generic;
  file->Close();
  int made = -1;
  std::string madePath;
  FileCause cause = DrawFreeName(directory, extension, name, osError, [&](const std::string& path) {
    made = OpenNewForAdoption(path);
    if (made < 0) return errno;
    madePath = path;
    return 0;
  });
  if (cause != FileCause::none) return cause;
  if (!file->AdoptNew(made, madePath, access, share)) return FailOpen(EBUSY, osError);
  return FileCause::none;
}

FileCause CreateDrawnFile(const std::string& path, File* file, FileAccess access,
                          FileShare share, int* osError) {
  SetOsError(osError, 0);
  if (file == nullptr) return FileCause::generic;
  file->Close();
  std::string directory, name;
  SplitLast(path, &directory, &name);
  if (name.empty()) return file->Open(path, access, share, FileCreate::createNew, osError);
  if (LowerSpellingTaken(directory, name)) return FailOpen(EEXIST, osError);
  const int made = OpenNewForAdoption(path);
  if (made < 0) {
    const int err = errno;
    if (err == ENOENT) return file->Open(path, access, share, FileCreate::createNew, osError);
    return FailOpen(err, osError);
  }
  NoteEntry(path, true);
  if (!file->AdoptNew(made, path, access, share)) return FailOpen(EBUSY, osError);
  return FileCause::none;
}

namespace {

// The files (not directories) of `index` named `stem` + "." + any
// extension, without regard to case, counted up to `limit`.
int FilesWithStem(const FoldedIndex& index, std::string_view stem, int limit) {
  const std::string prefix = Fold(stem) + ".";
  int found = 0;
  for (auto it = index.names.lower_bound(prefix);
       it != index.names.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it) {
    for (const IndexedName& known : it->second) {
      if (known.directory) continue;
      if (++found >= limit) return found;
    }
  }
  return found;
}

// Runs `use` on the up-to-date index of `directory` ("" = current), the
// index lock held: the directory as named first (one stat), another
// spelling of it only when that is not there.  False when the directory
// cannot be read (`use` then not run).
template <typename Use>
bool WithIndexOf(const std::string& directory, Use use) {
  const std::string named = directory.empty() ? "." : directory;
  {
    std::lock_guard<std::mutex> lock(g_indexMutex);
    if (FoldedIndex* index = CurrentIndex(named)) {
      use(*index);
      return true;
    }
  }
  // Another spelling of it (resolving takes the index lock itself).
  std::string resolved;
  if (!ResolveExistingPath(named, &resolved)) return false;
  std::lock_guard<std::mutex> lock(g_indexMutex);
  FoldedIndex* index = CurrentIndex(resolved);
  if (!index) return false;
  use(*index);
  return true;
}

}  // namespace

int CountNamesWithStem(const std::string& directory, std::string_view stem, int limit) {
  int found = -1;
  WithIndexOf(directory, [&](const FoldedIndex& index) {
    found = FilesWithStem(index, stem, limit);
  });
  return found;
}

bool StemsInUse(const std::string& directory, const std::vector<std::string>& stems,
                std::vector<bool>* used) {
  used->assign(stems.size(), false);
  return WithIndexOf(directory, [&](const FoldedIndex& index) {
    for (std::size_t i = 0; i < stems.size(); ++i)
      (*used)[i] = FilesWithStem(index, stems[i], 1) > 0;
  });
}

bool RemoveOwnFile(const std::string& path) {
  if (path.empty()) return false;
  if (::unlink(path.c_str()) != 0) return errno == ENOENT;
  NoteEntry(path, false);
  return true;
}

bool ListNames(const std::string& directory, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = OpenDirectory(directory);
  if (!dir) return false;
  while (dirent* entry = ::readdir(dir)) {
    std::string name(entry->d_name);
    if (name != "." && name != "..") names->push_back(std::move(name));
  }
  ::closedir(dir);
  return true;
}

bool OpenRefusedNow(const std::string& path, FileAccess access, FileShare share,
                    bool* refused) {
  // A directory or a device holds no share bytes: never refused, as an
  // open through File of such a thing never meets a sharing conflict.
  const int fd = OpenForInspection(path);
  if (fd < 0) return false;
  *refused = ConflictsWithOthers(fd, BytesFor(access, share));
  ::close(fd);
  return true;
}

}  // namespace platform
