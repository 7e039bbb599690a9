// fs: files with Windows sharing rules, directory searches, unique names.
//
// Opening.  File::Open takes an access (read, write, both), a sharing mode
// and a disposition, and returns a FileCause: FileCause::none when the file
// is open, otherwise one of the class library's file-exception causes
// (values 0-14 below).  Two opens of one file, in one process or in two,
// conflict exactly as on Windows: a new open fails when
//   - it asks for an access that an existing open denies, or
//   - it denies an access that an existing open has.
// A conflict reports FileCause::accessDenied (5) with *osError = EBUSY, so
// the "retry while access is denied" rules of the callers apply.  Sharing
// "compat" is the class library's compatibility mode, which its 32-bit
// version opens as exclusive: it denies read and write.
//
//   first open's sharing   the second open may have   and must itself allow
//   denyNone               read, write or both        the first open's access:
//   denyRead               write only                 a second open that denies
//   denyWrite              read only                  read fails while the first
//   exclusive / compat     nothing                    has read, and so on
//
// How: every open carries shared open-file-description locks (F_OFD_SETLK)
// on four bytes far past any data (kShareLockBase + 0..3): "has read",
// "denies write", "has write", "denies read".  An open first takes its own
// bytes, then tests (F_OFD_GETLK) the bytes that would conflict with it:
// two lock calls for most opens.  Taking before testing means that of two
// racing conflicting opens at least one sees the other.  On a conflict the
// open drops its bytes and tests once more: a conflicting open still there
// then is kept, and the conflict is reported at once, without waiting;
// only when the other is gone by then (both backed off) does the open try
// again, a few times, before it reports the conflict.  The
// locks belong to the open file description, so two File objects of one
// process conflict like two processes, and the locks go with the last
// close.  They are advisory: only opens through this class see them.
// A file that may be written but not read by this user is opened without
// taking its own bytes (it still respects the other opens' denials).
// RenameFile and DeleteFile refuse a file that any File holds open, as
// Windows does.  Every descriptor here is an open file description of its
// own; code that takes classic per-process fcntl locks on the same files
// would lose them whenever one of these descriptors closes, so use
// open-file-description locks (or this class) for such files.
//
// Names.  Linux names are case-sensitive, Windows names are not.  Every
// open, existence test, rename, copy and delete resolves its path with
// ResolveExistingPath: the exact name when it exists, otherwise, component
// by component, a case-insensitive match in the directory (the first by
// byte order when several match).  A file that does not exist yet is
// created with the spelling it was given, in the resolved directory.  Case
// is folded for the ASCII letters only.  Other spellings are looked up in a
// case-folded index of the directory, read once and kept while the
// directory's identity and times stay the same; our own creations, renames
// and deletions update it in place (or drop it, when it has not been looked
// at for a while), any other change of the directory makes the next
// look-up read it again.
//
// Searching.  FindFiles lists a directory with a pattern of '*' and '?'
// matched without regard to case ("X.*" also matches "X", "X." matches only
// names without a dot), never "." and "..", sorted by case-folded name.
//
// Unique names.  CreateUniqueFile draws eight capitals (random.h) and
// creates directory/LETTERS+extension with O_EXCL|O_NOFOLLOW, drawing again
// while that name or its all-lower-case spelling exists, so two threads or
// processes never get the same name.
//
// Files read once.  ReadWholeFileCached gives the whole contents of a file
// (path resolved as above), kept in a process-wide cache and read again
// only when the file's identity (device, inode), size, modification or
// change time differ from the copy's; a copy whose times are too recent to
// tell a later change apart is read again at its next use.  Costs a stat
// per call while the file stays the same.  The file is read through File
// with sharing deny-none, so a writer that denies reading makes the call
// fail with accessDenied, as opening it would.
//
// Thread safety: a File object belongs to one thread at a time; all free
// functions may be called from any thread.  Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct stat;

namespace platform {

// The class library's file-exception causes.
enum class FileCause : int {
  none = 0,
  generic = 1,
  fileNotFound = 2,
  badPath = 3,
  tooManyOpenFiles = 4,
  accessDenied = 5,
  invalidFile = 6,
  removeCurrentDir = 7,
  directoryFull = 8,
  badSeek = 9,
  hardIO = 10,
  sharingViolation = 11,
  lockViolation = 12,
  diskFull = 13,
  endOfFile = 14,
};

// The cause the class library gives for an operating-system error
// (ENOENT 2, ENOTDIR/ENAMETOOLONG/ELOOP 3, EMFILE/ENFILE 4, EACCES/EPERM/
// EROFS/EEXIST/EISDIR/EBUSY 5, ENOSPC/EDQUOT 13, EIO 10, others 1).
FileCause CauseFromErrno(int err);

enum class FileAccess { read, write, readWrite };

enum class FileShare {
  compat,     // the class library's default: opened as exclusive
  exclusive,  // denies read and write
  denyWrite,
  denyRead,
  denyNone,
};

enum class FileCreate {
  openExisting,  // the file must exist
  createAlways,  // create, or truncate an existing file (after the share test)
  createNew,     // fail when it exists (cause 5, *osError = EEXIST)
  openAlways,    // open, creating it when missing; never truncates
  append,        // as openAlways, and every write goes to the end
  openRegular,   // as openExisting, and only a regular file: a symbolic
                 // link as the last component, a device, a FIFO or a
                 // directory is refused (accessDenied) without blocking
};

// First byte of the four share-lock bytes (see the top of this header).
inline constexpr std::int64_t kShareLockBase = 0x7FFFFFFF00000000LL;

// What tells one version of a file from a later one: identity (device,
// inode), size, modification and change times (nanoseconds).
struct FileVersion {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;
  bool operator==(const FileVersion&) const = default;
};

class File {
 public:
  File() = default;
  ~File();  // closes
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Opens `path` (closing any file this object held).  New files get mode
  // 0666 less the umask.  On failure the object stays closed, *osError
  // (when given) receives the errno (EBUSY for a share conflict).  A
  // directory gives accessDenied (EISDIR); a named pipe is refused at once
  // (generic, ENXIO) instead of waiting for its other end.
  FileCause Open(const std::string& path, FileAccess access, FileShare share,
                 FileCreate create = FileCreate::openExisting,
                 int* osError = nullptr);

  bool IsOpen() const { return fd_ >= 0; }
  // The path that was opened (after case-insensitive resolution).
  const std::string& Path() const { return path_; }

  // Reads up to `size` bytes at the current position; returns the count
  // (0 at the end of the file) or -1 on error (cause in *cause).  Reading a
  // file opened for write only fails with accessDenied.
  long long Read(void* buffer, std::size_t size, FileCause* cause = nullptr);
  // Writes all bytes; false on error (diskFull, accessDenied, ...).
  bool Write(const void* data, std::size_t size, FileCause* cause = nullptr);
  bool Write(std::string_view data, FileCause* cause = nullptr) {
    return Write(data.data(), data.size(), cause);
  }

  enum class From { begin, current, end };
  // Moves the position; returns the new position or -1 (badSeek).
  long long Seek(long long offset, From from = From::begin,
                 FileCause* cause = nullptr);
  long long SeekToEnd() { return Seek(0, From::end); }
  long long Position() const;
  // Length in bytes, -1 when closed.
  long long Length() const;
  bool SetLength(long long length, FileCause* cause = nullptr);
  // Flushes the file's data to the disk (fsync).
  bool Flush(FileCause* cause = nullptr);
  // Closes; returns none, or the cause of a failed close (data may be lost).
  FileCause Close();

  // The descriptor, for callers that need it (still owned by the File).
  int Descriptor() const { return fd_; }

  // The permission bits and modification time (seconds, nanoseconds) the
  // file had when this object opened it, from the open's own look at it;
  // false when closed or when the open made the file.
  bool OpenedState(std::uint32_t* mode, std::int64_t* mtimeSec, std::int64_t* mtimeNsec) const;
  // The whole version (device, inode, size, times) of the file as the
  // same look saw it, for a caller that names the very file it read;
  // false when closed, when the open made the file or when it is no
  // regular file.
  bool OpenedVersion(FileVersion* version) const;

 private:
  int fd_ = -1;
  bool canRead_ = false;
  bool canWrite_ = false;
  bool regular_ = false;  // a regular file with data: a short read is its end
  bool nonblocking_ = false;  // still opened with O_NONBLOCK (see Open)
  bool append_ = false;
  bool looked_ = false;  // the fields below hold the open's look at the file
  bool openedRegular_ = false;
  std::uint32_t openedMode_ = 0;
  FileVersion opened_;
  std::string path_;

  // Clears O_NONBLOCK after an operation answered "would block"; true when
  // it was set, so that the operation is worth repeating.
  bool MakeBlocking();

  // Takes over `fd`, a regular file that was just made at `path` with
  // O_EXCL (read-write, non-blocking), once the share rules of `access` and
  // `share` let it; false (fd closed) when another open conflicts.
  bool AdoptNew(int fd, const std::string& path, FileAccess access, FileShare share);
  friend FileCause CreateUniqueFile(const std::string& directory, const std::string& extension,
                                    std::string* name, File* file, FileAccess access,
                                    FileShare share, int* osError);
  friend FileCause CreateDrawnFile(const std::string& path, File* file, FileAccess access,
                                   FileShare share, int* osError);
};

// Resolves a path to an existing file or directory: the exact path when it
// exists, otherwise each missing component by a case-insensitive match in
// its directory.  True and *resolved set when found; false when not (then
// *resolved holds the path with the directories resolved as far as they
// exist and the rest as given, which is where a new file would be created).
bool ResolveExistingPath(const std::string& path, std::string* resolved);

bool Exists(const std::string& path);       // file or directory
bool IsDirectory(const std::string& path);  // existing directory
// An existing regular file (links followed) that this user may execute;
// the path is taken as it is, without case-insensitive resolution, since a
// program is started by its exact name.
bool IsExecutableFile(const std::string& path);

// Attributes as the directory search reports them.
struct FileEntry {
  std::string name;       // name only, as stored
  std::int64_t size = 0;  // bytes (0 for directories)
  std::int64_t modified = 0;  // seconds since 1970 (UTC)
  bool directory = false;
  bool readOnly = false;  // no write permission bit set
  bool hidden = false;    // name begins with '.'
};

// Size, time and attributes of one file or directory (path resolved as
// above); false when it does not exist.
bool GetFileInfo(const std::string& path, FileEntry* info);
// Size in bytes, or -1 when the file does not exist.
std::int64_t FileSize(const std::string& path);
// Modification time in seconds since 1970, or -1 when it does not exist.
std::int64_t FileModified(const std::string& path);
// Sets or clears the read-only attribute (all write bits / the owner's).
bool SetReadOnly(const std::string& path, bool readOnly);

// True when `name` matches the pattern (case-insensitive '*' and '?').
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Lists `directory` entries matching `pattern` into *entries, sorted by
// case-folded name (then by exact name).  Returns false when the directory
// cannot be read (*entries is then empty).
bool FindFiles(const std::string& directory, const std::string& pattern,
               std::vector<FileEntry>* entries);
// The same with a path whose last component is the pattern ("dir/*.TXT").
bool FindFiles(const std::string& pathPattern, std::vector<FileEntry>* entries);

// Makes the new file `path`, whose name this process drew as
// CreateUniqueFile draws one (eight capitals + extension), and keeps it
// open in *file with `access` and `share`: refused (accessDenied,
// *osError = EEXIST) when the name or its all-lower-case spelling exists,
// as a drawn name is.  A directory not found as spelled is looked for in
// another spelling, as File::Open with createNew does.
FileCause CreateDrawnFile(const std::string& path, File* file, FileAccess access,
                          FileShare share, int* osError = nullptr);

// Renames `from` to `to`; refuses (accessDenied, *osError = EEXIST) when
// `to` exists, in any spelling, unless it is `from` itself.  Across file
// systems the file is copied and the source removed.
FileCause RenameFile(const std::string& from, const std::string& to,
                     int* osError = nullptr);
// Renames this process's own file `from` (made and written by it, and
// held open by no one else, so no share test is needed) to the new name
// `to` in the same directory, as a name drawn by CreateUniqueFile is
// taken: refused (accessDenied, *osError = EEXIST) when `to` or its
// all-lower-case spelling exists.  A `from` that is not found as spelled
// is renamed as RenameFile renames it.
FileCause RenameNewFile(const std::string& from, const std::string& to, int* osError = nullptr);

// Copies a file.  With failIfExists an existing target is refused
// (accessDenied, EEXIST); otherwise it is replaced, unless another open
// denies writing it (accessDenied, EBUSY).  The copy is written under a
// temporary name and renamed into place, so the target is never half
// written.  The source is read with sharing deny-write.
FileCause CopyFile(const std::string& from, const std::string& to,
                   bool failIfExists, int* osError = nullptr);
// Copies a file to a new name of its own in `directory`, drawn as
// CreateUniqueFile draws it (eight capitals + extension), and stores the
// name, without directory, in *name.  The copy is written and synced under
// a temporary name and renamed to the drawn name, never over a file, so no
// empty placeholder or half-written copy ever carries the name.  Returns
// none, or the cause (the source's as CopyFile gives it).
FileCause CopyToUniqueFile(const std::string& from, const std::string& directory,
                           const std::string& extension, std::string* name,
                           int* osError = nullptr);

// Gives the finished file `from` a second name of its own in `directory`,
// drawn as CopyToUniqueFile draws it: a hard link, so the new name shares
// the file and its data are not copied.  Only for a file that no one
// writes any more (a work file this process made and closed), whose names
// are all removed or left alone from then on.  Its data are flushed before
// the new name appears.  Where `directory` takes no link to it (another
// file system, or one without hard links) the file is copied as
// CopyToUniqueFile copies it.  Returns none, or the cause.
FileCause LinkToUniqueFile(const std::string& from, const std::string& directory,
                           const std::string& extension, std::string* name,
                           int* osError = nullptr);

// Deletes a file; refused (accessDenied, EBUSY) while any File holds it
// open, as Windows refuses to delete an open file.
FileCause DeleteFile(const std::string& path, int* osError = nullptr);

// Creates one directory (mode 0777 less the umask); an existing one gives
// accessDenied with *osError = EEXIST.
FileCause MakeDirectory(const std::string& path, int* osError = nullptr);

// Bytes free for this user on the file system that holds `directory`;
// false when it cannot be asked.
bool FreeSpace(const std::string& directory, std::uint64_t* bytesFree);

// The version of the regular file `path` (exact name, links followed);
// false when there is none.
bool VersionOfFile(const std::string& path, FileVersion* version);
// The version that a look at a file (stat, fstat) gave.
FileVersion VersionFrom(const struct stat& st);
// The same for the directory `path` (its times change with every entry
// made, removed or renamed in it); false when it is no directory.
bool VersionOfDirectory(const std::string& path, FileVersion* version);

// The whole file (see "Files read once" at the top): none and *bytes set,
// or the cause of the failed open or read (*bytes then null).
FileCause ReadWholeFileCached(const std::string& path,
                              std::shared_ptr<const std::string>* bytes);
// How many times ReadWholeFileCached has read a file (for tests).
std::size_t WholeFileReadCount();

// How many files (not directories) of `directory` are named stem + "." +
// any extension, without regard to case, counting up to `limit`; -1 when
// the directory cannot be read.  From the directory's case-folded index
// (see "Names" at the top), not a listing per call.
int CountNamesWithStem(const std::string& directory, std::string_view stem, int limit);
// For each of `stems`, whether a file (not a directory) of `directory` is
// named that stem + "." + any extension, without regard to case: one look
// at the same index for all of them, for a generator that tries many
// stems in turn.  False when the directory cannot be read.
bool StemsInUse(const std::string& directory, const std::vector<std::string>& stems,
                std::vector<bool>* used);

// Creates a new empty file directory/XXXXXXXX<extension> (eight capitals
// from Rand15, extension as given, e.g. ".TMP" or "" for none) and stores
// the file name, without directory, in *name.  Returns none, or the cause
// when the directory does not allow it (after 1000 draws: accessDenied).
FileCause CreateUniqueFile(const std::string& directory,
                           const std::string& extension, std::string* name);
// The same, and the new file is kept open in *file with `access` and
// `share`, as File::Open(createNew) would open it: for a caller that writes
// the file at once, without opening it again.  Another open's denials are
// honoured as by File::Open: when one conflicts, the file stays in place,
// empty and closed, *name is set and the result is accessDenied (EBUSY).
FileCause CreateUniqueFile(const std::string& directory, const std::string& extension,
                           std::string* name, File* file, FileAccess access, FileShare share,
                           int* osError = nullptr);

// Creates a new directory parent/<prefix>XXXXXXXX (eight capitals), mode
// 0700, that no other user can enter, and stores its full path in *path.
// For a job's private working files.  Returns none, or the cause.
FileCause CreatePrivateDirectory(const std::string& parent,
                                 const std::string& prefix, std::string* path);

// Deletes a directory with everything in it (symbolic links inside are
// removed, never followed).  True when nothing is left.
bool RemoveDirectoryTree(const std::string& path);

// Trust check for a file that the system will run, load or take orders
// from when its path comes from a setting or a shared directory: no other
// user can change it.  The file exists, is not writable by group or others
// and belongs to this user or root; its directory is not writable by
// others unless it is sticky, and belongs to this user or root.  On a
// refusal *reason (when given) says why, with the path.
bool TrustedLocation(const std::string& file, std::string* reason = nullptr);

// Trust check for a file that a peer program drops into a shared directory
// and that the system takes orders from: the directory is not writable by
// all users unless it is sticky, and the file belongs to the directory's
// owner or to this user.  On a refusal *reason (when given) says why.
bool TrustedPeerFile(const std::string& file, std::string* reason = nullptr);

// Removes the file `path` by its exact name, without the share test of
// DeleteFile: for a program's own files in its own directory, which no
// other program opens.  True when the file is gone, also when it was not
// there; false (nothing changed) when it cannot be removed.
bool RemoveOwnFile(const std::string& path);

// The names in `directory` (path resolved as above; "." and ".." left
// out), as stored, in no particular order, without a look at any entry:
// for a caller that picks by name and looks only at what it picks.  False
// when the directory cannot be read.
bool ListNames(const std::string& directory, std::vector<std::string>* names);

// Whether another open's sharing refuses an open of the existing file
// `path` (exact name) with `access` and `share` at this moment, found
// without opening it through File (one look at the share bytes).  True
// with *refused set when the file could be looked at; false when it could
// not (missing, unreadable: an open through File then says why).
bool OpenRefusedNow(const std::string& path, FileAccess access, FileShare share,
                    bool* refused);

}  // namespace platform
