// profile: INI profile files ("[Section]" lines and "key=value" lines), read
// and written with the rules the gateway's settings files have always had.
//
// Reading
//   ReadProfileString(path, "General", "AppName", "E-Mail Gateway", 256)
//   - Section and key names match without regard to case (Windows-1252 case
//     folding) and without the blanks around them; the first matching
//     section and, in it, the first matching key win.  Later sections of the
//     same name are shadowed.
//   - The value is the text after the first '=', blanks around it dropped;
//     a value enclosed in one pair of matching quotes (" or ') loses them,
//     so a quoted value keeps its inner blanks.
//   - A missing file, section or key, or a key line without '=', gives the
//     caller's default.  A key present with an empty value gives "".
//   - bufferSize as the profile functions' buffer: the result (value or
//     default) holds at most bufferSize - 1 bytes; 0 means no limit.
//   - Lines end in LF or CR LF; lines starting with ';' are comments.
//   ReadProfileInt: the value's optional sign and leading decimal digits
//   ("12abc" is 12, "-3" is -3, "abc" is 0); a missing key or an empty value
//   gives the default.  Values beyond the range of int are held at INT_MAX
//   or INT_MIN.
//   ProfileKeys / ProfileSections: names in file order, each name once (in
//   its first spelling), comments left out.  With a bufferSize, only the
//   names that fit whole in a list of NUL-ended names followed by one more
//   NUL in that many bytes are returned.
//
// Writing
//   WriteProfileString(path, section, key, "value") creates the file and the
//   section when needed and replaces the first matching key's value (its
//   name keeps its old spelling) or adds the key at the end of the section;
//   std::nullopt deletes the key (every line of it in that section).
//   DeleteProfileSection removes every section of that name with its lines.
//   Comments, blank lines and the order of everything else are kept; the
//   file is written with CR LF line ends.  CR, LF and NUL in a value become
//   blanks (a value is one line).  A write that changes nothing leaves the
//   file alone (and does not create it).  Returns false, with the file
//   untouched, when a name is empty or cannot be written as one (CR, LF or
//   NUL in it; '=' in a key, or a key starting with ';' or '['), when the
//   existing file cannot be read, or when the replacement fails.
//
// Files
//   A path names the file by its exact name; when no such file exists, the
//   names are matched without regard to case as platform::fs does
//   (ResolveExistingPath: "DRIVER.INI" finds "Driver.ini", "data/x.ini"
//   finds "DATA/X.INI"); a new file gets the caller's spelling of its name,
//   in the directory found.  Bytes are stored unchanged (Windows-1252).
//
// Threads and processes
//   Every function is safe between threads.  A write holds the lock of the
//   file's directory (DirectoryLock) around reading and replacing the file
//   and replaces it whole through a flushed temporary file and a rename, so
//   concurrent writers in any process lose no update and a reader never
//   sees half a file.  Reads take no lock.
//   A file once parsed is kept in a process-wide cache and parsed again only
//   when its identity (device, inode), size, modification or change time
//   differ; a file whose times are too recent to tell a later change apart
//   is compared byte for byte instead.  Our own writes drop the cached copy.
//   That check costs a stat of the file per read.  A ProfileReadScope makes
//   it once per file and scope instead: while one is open in a thread, that
//   thread's reads of a path check its file at the first read only and then
//   use what they found (a missing file stays missing), until the scope
//   ends or is renewed, or until this process writes or flushes any
//   profile.  Changes that other processes make meanwhile are seen at the
//   next check.  The mail pass opens one per message, so that the settings
//   it reads at every use cost one stat per file and message.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

std::string ReadProfileString(const std::string& path, const std::string& section,
                              const std::string& key, const std::string& defaultValue,
                              std::size_t bufferSize = 0);

int ReadProfileInt(const std::string& path, const std::string& section,
                   const std::string& key, int defaultValue);

// std::nullopt deletes the key.
bool WriteProfileString(const std::string& path, const std::string& section,
                        const std::string& key, const std::optional<std::string>& value);

bool DeleteProfileSection(const std::string& path, const std::string& section);

std::vector<std::string> ProfileKeys(const std::string& path, const std::string& section,
                                     std::size_t bufferSize = 0);
std::vector<std::string> ProfileSections(const std::string& path,
                                         std::size_t bufferSize = 0);

// Reads in this thread check each file once (see the top).  Scopes nest;
// the outermost one decides.  Renew starts afresh: the next read of each
// file checks it again.
class ProfileReadScope {
 public:
  ProfileReadScope();
  ~ProfileReadScope();
  ProfileReadScope(const ProfileReadScope&) = delete;
  ProfileReadScope& operator=(const ProfileReadScope&) = delete;
  void Renew();
};

// Drops every cached file, as the profile functions' cache flush does; later
// reads parse the files again.  Never needed for correctness.
void FlushProfileCache();

// The two well-known profiles in the Windows directory.
std::string WinIniPath();  // <windows>/WIN.INI
std::string MgwIniPath();  // <windows>/MGW.INI

// How many times a file has been parsed by this process (for tests of the
// cache).
std::size_t ProfileParseCount();

}  // namespace platform
