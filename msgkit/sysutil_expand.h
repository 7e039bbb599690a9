// sysutil_expand: the expanding copy of files that setup kits ship
// compressed, the move built on it, and the roll-over of a large log file.
//
// ExpandCopyFile(src, dst) copies src to dst.  A source in the Windows
// compressed-file format (SZDD, as made by COMPRESS.EXE; also its QBasic
// variant "SZ") is expanded with libmspack's SZDD decompressor; any other
// file is copied as it is.  A dst that ends in a separator ('/' or '\')
// names a directory: the source's file name is added.  When src and dst are
// the same text, or name the same file, nothing is done and the result is 1.
// An existing dst is replaced.  The new dst is always written under a
// temporary name in dst's directory and renamed into place only when it is
// complete (an expansion must give exactly the length its header announces),
// so dst is never left half written and an old dst survives a failure.
// Result 1 on success, 0 when the copy fails (missing or unreadable source,
// corrupt compressed data, unwritable target); the source is never touched.
//
// ExpandMoveFile(src, dst) is ExpandCopyFile followed by the deletion of src,
// which happens only when the copy succeeded and src and dst are different
// files, so a failed move never loses the source.  1 when the file is now
// at dst (src deleted, or src and dst the same), 0 otherwise.
//
// RollOverLogFile(path): a log file larger than 9999 bytes is copied to
// "S-" + month, day and hour of now (two digits each, from
// platform::CurrentClock(), local time) + "." + the file's extension in
// capitals ("S-050314.LOG"), in the log's own directory, and deleted once
// the copy succeeded; its writer then starts a new file.  An existing
// roll-over copy is never overwritten: when the name is taken (another log
// with the same extension, or a second roll-over within the hour), the copy
// is named "S-050314-1.LOG", "S-050314-2.LOG" and so on.  When the copy
// fails the log stays as it is.  1 when the log was rolled over, 0 when it
// was left in place (small enough, missing, or the copy failed).
//
// Every function may be called from any thread.  Nothing here throws.
#pragma once

#include <string>

#include "msgkit/message_types.h"

MSGKIT_EXPORT int ExpandCopyFile(const std::string& src, const std::string& dst);
MSGKIT_EXPORT int ExpandMoveFile(const std::string& src, const std::string& dst);
MSGKIT_EXPORT int RollOverLogFile(const std::string& path);

namespace msgkit {

// True when the file begins with the SZDD signature (either variant).
MSGKIT_EXPORT bool IsCompressedFile(const std::string& path);
// The length the file has once expanded: the length its header announces
// for a compressed file, else its size; -1 when it cannot be read.
MSGKIT_EXPORT long long ExpandedSize(const std::string& path);

}  // namespace msgkit
