// filehelpers: opening gateway files while other programs hold them, text
// lines, file copies and sizes, the RTF complexity test, unique file names
// and the sort of directory-search records.
//
// Opening.  Gateway files are shared with other programs (mail-system
// gateways, the fax server), so every open for reading or writing goes
// through OpenRead or OpenWrite:
//   platform::File file;
//   if (int cause = OpenRead(&file, path); cause != 0) return ...;  // not open
//   std::string line;
//   while (ReadaLine(&file, line, 255) >= 0) { ... }
// Both open share-exclusive and try up to 30 times while the open is denied
// (cause 5: another open holds the file, or permission is lacking), waiting
// with WaitASec between tries; any other cause (2 file not found, 3 bad
// path, ...) is returned at once.  After the 30th denied try they beep once
// (see SetBeepFunction) and return 5.  The result is 0 when the file is
// open, else the class library's file-exception cause (platform::FileCause
// as an int).  On failure the File stays closed.  OpenWrite creates the
// file or truncates it, but only once the share test has passed: a file
// that another open holds is never cut.
//
// Waiting.  WaitASec returns when the seconds value of platform's process
// clock (platform::CurrentClock()) has changed: it sleeps through the
// clock in short steps, never spins, and sleeps at most about one second.
// With a FakeClock installed the 30-try retry runs in virtual time.
//
// Lines.  ReadaLine reads one line (ended by LF; CR, tabulators and other
// bytes below 32 are dropped, bytes from 128 up kept), at most `max` stored
// bytes, then cuts the trailing blanks of the text.  It returns the number
// of bytes stored before that cut, or -1 at the end of the file (or on a
// read error) when nothing was stored.  A line longer than `max` comes back
// in pieces: the rest is left for the next call.  The file position after
// the call is just behind the bytes the line used.  A `max` below 1 stores
// nothing but still uses up the line.  fputline writes the
// line's bytes and CR LF.
//
// Copies and sizes.  CopyFileA copies src to dst (OpenRead / OpenWrite,
// so both retry rules apply) and returns the number of bytes copied; 0 when
// either file cannot be opened, for an empty source, and after a read or
// write error (then the half-written destination is removed).  It has
// nothing in common with the operating system's function of that name.
// GetSizeFile gives the size of the first file a directory search for the
// path finds (the last component may hold '*' and '?'), 0 when none.
//
// RTF.  Is_Rtf_Format(path, pictures) is 1 when the RTF body uses more than
// plain paragraphs: a control word outside the plain list, a change of font
// or font size, or more than `pictures` pictures; 0 when the body is plain,
// has no paragraph-defaults word ("pard"), or the file cannot be opened.
//
// Unique names.  MakeUniqueTxtName, MakeUniqueFileName, MakeUniqueBaseName
// and MakeFileName draw eight capitals from platform's 15-bit generator and
// create the file at once with O_EXCL (platform::CreateUniqueFile), drawing
// again while the name is taken in any spelling, so two threads or
// processes never get the same name.  The file is left in place, empty:
// the caller owns it (it opens it for writing, or deletes it).  The
// MakeUnique* builders return the name without the directory in lower case
// (the file on disk is spelled in capitals; platform::fs opens it by either
// spelling); MakeUniqueBaseName reserves LETTERS.TXT and returns the eight
// letters.  On failure (missing or unwritable directory) they return an
// empty text, and MakeFileName returns false with `out` empty.  A directory
// may end in '/' (or '\'), or not.
//
// SortDir sorts directory-search records by last-write time, oldest first,
// keeping the order of records with equal times.
//
// Thread safety: every function may be called from any thread; a File
// object belongs to one thread at a time.  Nothing here throws.
#pragma once

#include <string>
#include <string_view>

#include "msgkit/message_types.h"
#include "platform/fs.h"

// Opens `path` for reading, share-exclusive.  0, or the cause.
MSGKIT_EXPORT int OpenRead(platform::File* file, const std::string& path);
// Creates or truncates `path` for writing, share-exclusive.  0, or the cause.
MSGKIT_EXPORT int OpenWrite(platform::File* file, const std::string& path);
// Returns when the process clock's seconds value has changed.
MSGKIT_EXPORT void WaitASec();

// Reads one line into `line` (replacing its contents); see the top.
MSGKIT_EXPORT int ReadaLine(platform::File* file, std::string& line, int max);
// Writes `line` and CR LF; false when the write failed.
MSGKIT_EXPORT bool fputline(std::string_view line, platform::File* file);

// Size of the first file found for `path`; 0 when none.
MSGKIT_EXPORT long GetSizeFile(const std::string& path);
// Copies src to dst; bytes copied, 0 on failure (see the top).
MSGKIT_EXPORT long CopyFileA(const std::string& src, const std::string& dst);

// 1 when the RTF file needs real RTF rendering, else 0.
MSGKIT_EXPORT int Is_Rtf_Format(const std::string& path, int pictures);

// dir + 8 capitals + ".TXT", created; returns "letters.txt".
MSGKIT_EXPORT std::string MakeUniqueTxtName(const std::string& dir);
// dir + 8 capitals + ext (ext as given, e.g. ".tmp"), created; returns
// the name in lower case.
MSGKIT_EXPORT std::string MakeUniqueFileName(const std::string& dir,
                                             const std::string& ext);
// Reserves dir + 8 capitals + ".TXT"; returns the 8 letters in lower case.
MSGKIT_EXPORT std::string MakeUniqueBaseName(const std::string& dir);
// Creates dir + 8 capitals + "." + ext and writes that whole path into
// `out`: the directory as given, then '/' unless it ends in '/' (a
// trailing '\' is taken as that separator and written as '/').
MSGKIT_EXPORT bool MakeFileName(const std::string& dir, std::string& out,
                                const std::string& ext);
// The same, and the new file stays open in *file for writing, exclusive,
// as OpenWrite would open it: for a caller that writes it at once.  On
// failure *file is closed and no file is left.
MSGKIT_EXPORT bool MakeFileName(const std::string& dir, std::string& out,
                                const std::string& ext, platform::File* file);

// Sorts `count` records by last-write time (FileEntry::modified), oldest
// first, stable.  A null array or a count below 2 changes nothing.
MSGKIT_EXPORT void SortDir(platform::FileEntry* records, int count);

namespace msgkit {

// The message beep (value 0xFFFF) that OpenRead and OpenWrite sound after
// their 30th denied try.  The default rings the terminal bell on standard
// error when that is a terminal, and does nothing otherwise.  Set another
// function (tests count beeps); nullptr restores the default.  Returns the
// function that was set before.  Safe between threads.
using BeepFunction = void (*)();
MSGKIT_EXPORT BeepFunction SetBeepFunction(BeepFunction beep);
// Sounds the message beep (value 0xFFFF) through the function set above;
// connectors beep so when a gateway program cannot be started.
MSGKIT_EXPORT void MessageBeep();

}  // namespace msgkit
