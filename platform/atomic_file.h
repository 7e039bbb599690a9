// atomic_file: replace a file's contents so that no reader ever sees half of
// it, and serialise the writers of one directory's files.
//
// ReplaceFileContents writes a temporary file in the same directory
// (created with O_EXCL), flushes it to disk, gives it the old file's mode
// (or `newMode` for a new file), renames it over the target and flushes the
// directory.  On any failure the target is untouched and the temporary file
// is removed.
//
// DirectoryLock takes an exclusive flock() on a directory: every process and
// every thread (each lock has its own open file description) that updates a
// file of that directory by read-modify-write holds it around the read and
// the replacement, so two writers never lose each other's change.  A thread
// that already holds the lock of a directory may take it again (a nested
// lock is counted, not taken twice, so it cannot wait on itself).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// Returns true on success; on failure fills *error (when given) with a
// readable reason.
bool ReplaceFileContents(const std::string& path, std::string_view data,
                         mode_t newMode = 0644, std::string* error = nullptr);

// Reads a whole file; false when it cannot be opened or read, or is not a
// regular file (a FIFO or a device is refused, never waited on).
bool ReadWholeFile(const std::string& path, std::string* data);

class DirectoryLock {
 public:
  // Blocks until the lock on the directory that holds `filePath` is held.
  // Whether it is held can be asked with held(); a directory that cannot be
  // opened gives no lock (the caller goes on unlocked, as a reader would).
  explicit DirectoryLock(const std::string& filePath);
  ~DirectoryLock();
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool nested_ = false;
};

// Durable hand-over.  SyncFile flushes a file's data to the disk;
// SyncDirectory flushes a directory, so that names created, renamed or
// removed in it survive a power cut.  LinkFile gives the file `from` a
// second name `to` (a hard link: no data is copied, and the file lives on
// while either name does); it never replaces an existing `to`.  All three
// return false on failure, with *error filled when given.
bool SyncFile(const std::string& path, std::string* error = nullptr);
bool SyncDirectory(const std::string& directory, std::string* error = nullptr);
bool LinkFile(const std::string& from, const std::string& to, std::string* error = nullptr);
// Gives the file `from` the name `to` in one step, replacing any file of
// that name (never a moment without `to`), then flushes the directory.
// False on failure, with *error filled when given; then both names stay.
bool RenameOver(const std::string& from, const std::string& to, std::string* error = nullptr);
// Renames `from` to `to` (this program's own files, no share test): with
// `replace` over any file of that name, else never over one.  0 or the
// errno; EINVAL or ENOSYS when the file system cannot rename without
// replacing (the caller then links and removes in steps of its own).
int RenameOwnFile(const std::string& from, const std::string& to, bool replace);

// A file that only this program opens (its journal and private records):
// made new with its mode, never over an existing name nor through a link,
// and written and flushed through the descriptor it was made with; no
// share bytes are taken, since no other open must see them.
class PrivateFile {
 public:
  PrivateFile() = default;
  ~PrivateFile() { Close(); }
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;
  // Creates `path`; 0 or the errno (EEXIST when the name is taken).
  int CreateNew(const std::string& path, mode_t mode);
  bool IsOpen() const { return fd_ >= 0; }
  // Writes `text` whole, flushes it to the disk and closes the file;
  // 0 or the errno of the step that failed (the file is closed either way).
  int WriteFlushClose(std::string_view text);
  void Close();

 private:
  int fd_ = -1;
};

// A directory held open so that it can be flushed many times without an
// open and a close each time; it knows which directory it holds, so the
// holder can tell when the name now means a directory made anew.
class DirectoryHandle {
 public:
  DirectoryHandle() = default;
  ~DirectoryHandle() { Close(); }
  DirectoryHandle(const DirectoryHandle&) = delete;
  DirectoryHandle& operator=(const DirectoryHandle&) = delete;
  DirectoryHandle(DirectoryHandle&& other) noexcept;
  DirectoryHandle& operator=(DirectoryHandle&& other) noexcept;
  bool Open(const std::string& directory);
  bool IsOpen() const { return fd_ >= 0; }
  // True while open on the directory of this device and inode.
  bool Holds(std::uint64_t device, std::uint64_t inode) const;
  // Flushes the directory's names to the disk (a file system that cannot
  // flush a directory counts as flushed).
  bool Sync();
  // Flushes `directory` through this handle, opening it there first when
  // the handle is not open; where it cannot be held open, as
  // SyncDirectory flushes it.
  bool SyncOpening(const std::string& directory);
  void Close();

 private:
  int fd_ = -1;
  std::uint64_t device_ = 0, inode_ = 0;
};

// True when both paths name the same file (one inode), links not followed.
bool SameFile(const std::string& a, const std::string& b);

// True for the name of a temporary file that ReplaceFileContents or
// CopyFile writes before renaming it into place (".<name>.<16 hex>.tmp",
// ".<name>.<8 capitals>.tmp"): such a file is whole only once renamed, so
// one found when no writer runs was left by a killed process.
bool IsOwnTemporaryName(const std::string& name);
// Removes those files directly in `directory`; how many went.
int RemoveOwnTemporaries(const std::string& directory);

// The directory part of a path ("." when it has none).
std::string DirectoryOf(const std::string& path);

// True when open(2) asked to create a file with `mode` gives it exactly
// that mode: the process's creation mask (read once; no program here
// changes it) takes none of its bits.  A writer can then create a file
// with its final mode instead of setting the mode afterwards.
bool CreatedWithMode(mode_t mode);

}  // namespace platform
