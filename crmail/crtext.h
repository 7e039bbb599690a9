// crtext: the fax server's text files and directories, read the way the
// server writes them.
//
// Syntax.  Files are 8-bit text read byte by byte; lines end with LF and
// lose trailing blanks, tabs, CR and LF; every byte below 32 and 127
// becomes a blank; a reader keeps 280 characters of a line and skips the
// rest of it.  A paragraph starts at a line whose first character is '[',
// named by the start of that line (compared without regard to case).  In a
// paragraph, an empty line or one beginning with a blank or ';' is a
// comment; any other line is a key line, matched by its start against a key
// that includes its separator ("AllUserArea:" and "AllUserArea=" are two
// keys).  The value is the text behind the first ':' or '=' of the line,
// leading blanks skipped.
//
// Reading.  The readers work on a ByteReader: a SharedFile (an open file,
// see OpenShared) or a MemoryReader over bytes already read.  Positions
// are byte offsets.  A key search starts at a paragraph's start offset (0:
// the current position) and returns there when the key is missing, so the
// keys of one paragraph can be read in any order from one offset.
//
// Opening against other processes.  OpenShared(wait, path, mode) opens
// with the sharing that the mode implies (see below) through platform::File
// and, while another open's sharing refuses it, tries again every 50 ms on
// platform::CurrentClock() until `wait` seconds have passed.  Only a sharing
// conflict is retried; a missing file or a permission error fails at once.
//
// CORVANE.INI.  FindServerIni searches, in this order: $USERPROFILE/WINDOWS,
// the Windows directory (platform::WindowsDirectory), $WINDIR, $CRVXINIT,
// $INIT and the entries of $PATH.  Every value may be a list separated by
// ';' or ':'.  The first directory holding CORVANE.INI (any case) wins,
// except that a directory or file that another user may change (a
// world-writable directory without the sticky bit, or a directory or file
// owned by another user than this one and root, or a world-writable file)
// is skipped.  The directory is returned as written with a trailing '/'.
//
// Paths in the server's files.  MapServerPath turns a path as the server's
// files write it into ours: backslashes become '/'.  A path with a drive
// letter cannot be mapped (false).
//
// Nothing here throws or reports; results are bool or the codes named.
// Thread safety: a reader or file belongs to one thread at a time; the free
// functions are safe from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fs.h"

namespace crmail {

// The longest line the readers keep.
inline constexpr std::size_t kLineLength = 280;

// A source of bytes with a position.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // The next byte (0-255), or -1 at the end or on a read error.
  virtual int Get() = 0;
  // The current offset.
  virtual long long Tell() const = 0;
  // Moves to an offset; false when it cannot.
  virtual bool Seek(long long offset) = 0;
  // True after a read error (as opposed to the end of the data).
  virtual bool Failed() const { return false; }
};

// Bytes in memory (the reader does not own them; keep them alive).
class MemoryReader : public ByteReader {
 public:
  explicit MemoryReader(std::string_view data) : data_(data) {}
  int Get() override;
  long long Tell() const override { return static_cast<long long>(pos_); }
  bool Seek(long long offset) override;

 private:
  std::string_view data_;
  std::size_t pos_ = 0;
};

// An open file with buffered reads.  Mode texts (letters read in order):
// "r" read, sharing deny-none; "r+" read-write, deny-read-write; "w" write,
// create, truncate, deny-read-write ("w+" read-write); "a" append, create,
// deny-write ("a+" read-write); "c" create-new (fails when the file
// exists), write, deny-read-write ("c+" read-write).  A "t" or "b" after
// them is accepted and changes nothing.  New files get mode 0666 less the
// umask.
class SharedFile : public ByteReader {
 public:
  SharedFile() = default;
  int Get() override;
  long long Tell() const override;
  bool Seek(long long offset) override;
  bool Failed() const override { return failed_; }

  // Reads everything from the current position to the end into *data;
  // false on a read error.
  bool ReadAll(std::string* data);
  // Writes all bytes at the current position (at the end in append mode).
  bool Write(std::string_view data);
  bool Flush();
  // Closes; false when the close reported an error.
  bool Close();
  const std::string& Path() const { return file_.Path(); }

 private:
  friend std::unique_ptr<SharedFile> OpenShared(int, const std::string&,
                                                const std::string&,
                                                platform::FileCause*);
  bool Fill();
  // Reads up to `size` bytes at the end of what was read into *into.
  bool ReadChunk(std::size_t size, std::string* into);
  platform::File file_;
  std::string buffer_;
  std::size_t bufferPos_ = 0;
  long long bufferStart_ = 0;  // file offset of buffer_[0]
  long long filePos_ = -1;     // the descriptor's offset, -1 when unknown
  bool atEnd_ = false;         // a read found the end (until a seek)
  bool append_ = false;
  bool failed_ = false;
};

// Opens `path` as the mode says, waiting up to waitSeconds (negative: 5)
// while another open's sharing refuses it.  nullptr on failure, with the
// last cause in *cause when given (accessDenied for a conflict that lasted).
std::unique_ptr<SharedFile> OpenShared(int waitSeconds, const std::string& path,
                                       const std::string& mode,
                                       platform::FileCause* cause = nullptr);

// The whole file, as OpenShared(waitSeconds, path, "rb") and ReadAll give
// it, but kept in memory while the file stays the same
// (platform::ReadWholeFileCached: one stat then).  An open refused by
// another open's sharing waits as OpenShared does.  False when the file
// cannot be opened or read.  For the server's small settings files that
// every submission reads.
bool ReadWholeShared(int waitSeconds, const std::string& path, std::string* content);

// Reads one cleaned line (see the top) into *line.  When lineStart is given
// it receives the line's start offset.  False at the end of the data.
// maxLength is the number of characters kept of a line.
bool ReadTextLine(ByteReader& in, std::string* line,
                  std::size_t maxLength = kLineLength,
                  long long* lineStart = nullptr);

// The line-cleaning rule alone: control bytes and 127 to blanks, trailing
// blanks, tabs, CR and LF cut.
void CleanTextLine(std::string* line);

// Finds the paragraph `name` (e.g. "[SERVER]"; empty: any paragraph) from
// the current position.  Found: true, *line holds the paragraph line, the
// reader stands behind it and *behind (when given) receives that offset.
// Not found: false, the reader is put back and *line emptied.
bool FindParagraph(ByteReader& in, std::string_view name, std::string* line,
                   long long* behind = nullptr);

// Finds a key line of the paragraph that starts at paragraphStart (0: the
// current position).  The search stops at a line beginning with '[' or
// with stopChar (when not 0).  An empty key takes any key line.  Found: true
// with the line in *line, the reader behind it, *lineOffset its start.  Not
// found: false, the reader back at the start, *line emptied.
bool ReadKeyLine(ByteReader& in, std::string_view key, std::string* line,
                 long long paragraphStart = 0, long long* lineOffset = nullptr,
                 char stopChar = 0);

// The value of a key line: the text behind its first ':' or '=', leading
// blanks, tabs, CR and LF skipped (empty when nothing follows; nullopt when
// the line has no separator).
std::optional<std::string_view> ValueOf(std::string_view line);

// The value of `key`, at most maxLength characters; false when the key line
// is missing (then *value is left untouched).
bool ReadKeyText(ByteReader& in, std::string_view key, std::string* value,
                 std::size_t maxLength, long long paragraphStart = 0);
// The value as a decimal 16-bit number; false when missing or empty.
bool ReadKeyShort(ByteReader& in, std::string_view key, short* value,
                  long long paragraphStart = 0);
// A flag word: Y, YES, TRUE, ON, 1 and the empty value give 1; N, NO,
// FALSE, OFF, 0 give 0 (any case).  False (and *value untouched) when the
// line is missing or the word is neither.
bool ReadKeyFlag(ByteReader& in, std::string_view key, int* value,
                 long long paragraphStart = 0);
// The flag word rule alone: 1, 0, or nullopt for another word.
std::optional<int> FlagWordValue(std::string_view word);

// One word of a list: it runs to the first comma, blank, tab, CR, LF or the
// end; a word that begins with '"' first runs to the closing quote (kept).
// `next` is the start of the following word (behind blanks and at most one
// comma), or npos at the end of the text.
struct Word {
  std::string_view text;
  std::size_t next = std::string_view::npos;
};
Word NextWord(std::string_view text);

// Hexadecimal digits after leading blanks and tabs, up to a non-digit or
// until one more digit would overflow 32 bits.
std::uint32_t ParseHex(std::string_view text);

// The directory holding CORVANE.INI (see the top), ending in '/'; nullopt
// when no candidate holds a trusted one.
std::optional<std::string> FindServerIni();

// Whether an existing file may be trusted to say what to open or run:
// platform::TrustedLocation.
bool TrustedLocation(const std::string& file);

// Backslashes to '/'; false for a path with a drive letter ("C:...").
bool MapServerPath(std::string_view path, std::string* mapped);

// Appends '/' to a non-empty directory that ends in neither '/' nor '\'.
std::string WithTrailingSlash(std::string directory);

// Replaces CR, LF and NUL with blanks: for texts from outside that go into
// a line of one of our files.
std::string OneLine(std::string_view text);

// The file name part (behind the last '/', '\' or ':').
std::string_view PathFileName(std::string_view path);
// The extension (behind the last '.' of the file name part), empty when the
// name has no dot.
std::string_view FileExtensionOf(std::string_view path);

// The fax-server message formats: code, name, data file extension.
struct FormatEntry {
  short code;
  const char* name;
  const char* extension;
};
inline constexpr short kFormatBinary = 1;
inline constexpr short kFormatAscii = 2;
inline constexpr short kFormatEpson = 8;
// A known code (listed and not 0).
bool FormatByCode(short code);
// Name and extension of a code ("invalid" and "???" for an unknown one).
const char* FormatName(short code);
const char* FormatExtension(short code);
// The code of a name or an extension (any case, first match); 0 when none.
short FormatByName(std::string_view name);
short FormatByExtension(std::string_view extension);

// Local time to seconds since 1970.  Years 0-99 (below 80: 2000-2079,
// else 1980-1999) or 1980-2080; month 1-12, day 1-31, hour 0-23, minute and
// second 0-59.  nullopt when out of range or not representable.
std::optional<std::int64_t> MakeTime(int year, int month, int day, int hour,
                                     int minute, int second);
struct SplitTimeFields {
  int year, month, day, hour, minute, second;  // four-digit year
};
// Seconds since 1970 to local fields; nullopt for time 0.
std::optional<SplitTimeFields> SplitTime(std::int64_t seconds);

// Directory scans.  The pattern ('*', '?', any case) is matched against the
// names of `directory`; when its extension holds a wildcard, a name must
// have a dot and an extension that starts with the pattern's extension up
// to its first wildcard ("MSG*.C*" never matches a name without a dot).
// Hidden (dot) entries, "." and ".." are skipped; wantDirectories selects
// directories instead of files.  Names are returned as stored, sorted.
std::vector<std::string> ScanFiles(const std::string& directory,
                                   const std::string& pattern,
                                   bool wantDirectories = false);
// Deletes every file ScanFiles returns; the number of failed deletions.
int DeleteMatchingFiles(const std::string& directory,
                        const std::string& pattern);
// Counts the files of `directory` named stem + "." + any extension (any
// case), at most `limit`; -1 when the directory cannot be read.
int CountStemFiles(const std::string& directory, const std::string& stem,
                   int limit = 1000);

}  // namespace crmail
