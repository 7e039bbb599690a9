// sysutil_dirs: checks and edits of directory paths, directory creation,
// the write test of a directory, and where the Windows directories are.
//
// Paths are native ('/'); every function that looks at a path's separators
// takes '/' and '\' alike, so a path written the Windows way ("dir\") is
// understood.  Separators that these functions add are '/'.  Existence
// tests go through platform/fs (exact name first, then without regard to
// case).
//
//   AddBackslash("/data/in")   -> "/data/in/"      AddBackslash("")    -> ""
//   AddBackslash("/data/in\\") -> "/data/in/"      AddBackslash("   ") -> ""
//   GetDirectoryPart("/a/b.txt", 0) -> "/a/"   (1 -> "/a", no separator: "")
//   MakeDirectory("/data/new/")  creates "/data/new" (one level)
//   IsDirectoryWritable("/data") -> 1 when a test file can be written and
//                                   removed there
//
// A text of blanks only is no directory: AddBackslash gives "" for it,
// never the root "/", so a blank setting cannot send files to the root.
//
// Drive paths.  There are no drive letters here: a "drive path" is an
// absolute path ("/..."), and the Windows form letter, ':', separator is
// still recognised as one.
//
// Results are 1 (true) or 0 (false) as the callers test them; nothing is
// shown, nothing throws.  Every function may be called from any thread.
#pragma once

#include <string>

#include "msgkit/message_types.h"

// 1 when the text is not empty, holds only the digits 0-9 and is above 0.
MSGKIT_EXPORT int IsPositiveNumber(const std::string& text);
// The path up to its last separator: mode 0 with it, mode 1 without; any
// other mode, an empty path or a path without separator gives "".
MSGKIT_EXPORT std::string GetDirectoryPart(const std::string& path, char mode);
// 1 when the path, with one trailing separator removed, exists; failing
// that, when the path with '/' appended exists.  "" gives 0 (not the root).
MSGKIT_EXPORT int PathExists(const std::string& path);
// Removes one trailing separator; 1 when that directory exists already or
// was created (one level: a missing parent is not created), else 0.
MSGKIT_EXPORT int MakeDirectory(const std::string& path);
// 1 when the file or directory exists.
MSGKIT_EXPORT int FileExists(const std::string& path);
// "" stays ""; trailing blanks are cut; blanks only give ""; a trailing '\'
// becomes '/'; otherwise exactly one '/' is ensured at the end.
MSGKIT_EXPORT std::string AddBackslash(const std::string& path);
// 1 when AddBackslash(dir) + name exists.
MSGKIT_EXPORT int FileExistsInDir(const std::string& dir, const std::string& name);
// Creates the file empty when nothing of that name exists; 1 when it exists
// afterwards (it was there or was created), 0 when it could not be created.
MSGKIT_EXPORT int CreateFileIfMissing(const std::string& path);
// 1 when IsDrivePath(path) and the path (one trailing separator removed,
// unless it is the root) exists.
MSGKIT_EXPORT int IsExistingDrivePath(const std::string& path);
// 1 when the path is absolute ("/..."), or is longer than 2 characters and
// begins with a letter, ':' and a separator.
MSGKIT_EXPORT int IsDrivePath(const std::string& path);
// Writes "Test" into a new uniquely named ".tmp" file of the directory and
// deletes it; 1 when both succeed.
MSGKIT_EXPORT int IsDirectoryWritable(const std::string& dir);

// Appends '/' to a non-empty path that ends in neither '/' nor '\'.
MSGKIT_EXPORT void AppendBackslash(std::string& path);
// Removes one trailing separator unless the path is that separator alone
// or a drive root ("C:\").
MSGKIT_EXPORT void StripBackslash(std::string& path);

// The Windows directory (platform::WindowsDirectory(), created on first
// use); "" when it cannot be found.
MSGKIT_EXPORT std::string GetWindowsDirectoryText();
// Its "system32" subdirectory (not created); "" when the Windows directory
// cannot be found.  GetSystemDir gives the same.
MSGKIT_EXPORT std::string GetSystemDirectoryText();
MSGKIT_EXPORT std::string GetSystemDir();
