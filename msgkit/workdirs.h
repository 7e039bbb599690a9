// workdirs: the gateway's work directories, the only places where a
// message's temporary files may be deleted.
//
// A message's file items come from outside (a connector, a stored message
// file anyone with access to the hand-over directory could plant), so
// CMessage::ClearMsg deletes a Temporary item's file only when the file
// lies inside one of these directories (after resolving ".." and symbolic
// links of its directory); anything else is left on disk.
//
// The program sets them once at start:
//   msgkit::SetWorkDirectories({install + "/MG", install + "/DATA",
//                               msgkit::SystemTemporaryDirectory()});
// Until it does, the defaults are those three for the program directory
// (platform::ProgramDirectory()).  Tests set their own.
//
// Threads: safe between threads (a mutex guards the list); setting the
// list while another thread clears a message is allowed but pointless.
#pragma once

#include <string>
#include <vector>

#include "msgkit/message_types.h"

namespace msgkit {

// Replaces the list of work directories.  Empty entries are ignored; an
// empty list means no directory, so nothing is ever deleted.
MSGKIT_EXPORT void SetWorkDirectories(const std::vector<std::string>& directories);
// The list in force (the defaults until SetWorkDirectories was called).
MSGKIT_EXPORT std::vector<std::string> WorkDirectories();
// The system's temporary directory ($TMPDIR, else /tmp).
MSGKIT_EXPORT std::string SystemTemporaryDirectory();

// True when `path` names an entry directly or further down inside one of
// the work directories (never a work directory itself).  The check resolves
// the path's directory part; the last component must be a plain name.
MSGKIT_EXPORT bool IsInWorkDirectory(const std::string& path);

// Deletes the file `path` when IsInWorkDirectory(path) holds, through the
// same resolved directory that the check used (a symbolic link as the last
// component is removed itself, never its target; a directory is never
// removed).  True when a file was deleted; false otherwise (outside every
// work directory, missing, or not deletable), with nothing changed.
MSGKIT_EXPORT bool DeleteFileInWorkDirectory(const std::string& path);

}  // namespace msgkit
