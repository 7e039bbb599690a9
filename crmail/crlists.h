// crlists: a fax user's message lists (MSGDIR.CTL of C-OUT and C-IN) and
// the history paragraph of a message's control file.
//
// Message list.  A header ("[CORVANE]", "Type: SendDir" or "ReceiveDir",
// "Revision: A") and one entry per message: "[DOCUMENT]" with "File:
// NAME.EXT" and "Comment:", then "[MESSAGE]" with at least "Type:" and a
// two-letter "Status:" and optionally "Subject:".  ReadListEntry walks the
// entries of a list held in memory; FindMessageEntry looks one name up.
// A damaged entry of another message never hides or blocks the one looked
// for: the lookup reports the damage once and goes on behind it.
//
// Updates.  AddMessageEntry, RemoveMessageEntry and ResetMessageList hold
// the list directory's DirectoryLock (an exclusive lock that every writer
// of the list, the fax server stand-in included, takes).  An addition
// appends its entry whole, in one synced write that never crosses a page
// boundary (empty lines fill up to the boundary when it would), so its cost
// does not grow with the list, and a reader or a kill at any moment sees
// the list without or with the entry, never part of it; the names already
// listed are known without reading the list while it stays the version
// this process last added to.  A removal or a reset reads the list, builds
// the new text and puts it in place with platform::ReplaceFileContents: a
// new file renamed over the old one.  Readers never hold writers up.
//
// History.  ParseHistoryLine reads one line of a control file's
// "[HISTORY]" paragraph into a CRMSGHISTORYEX (see crmail.h).
//
// Message names.  ValidMessageName is the one check every call makes: 1
// to 8 characters, none of them a wildcard, a path separator, a dot or a
// control character (names are auto-file names like "~MAIL00A").
//
// Errors are the codes of crerrors.h, reported through the session's
// callback where the text says so.  Thread safety: as the session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "crmail/crerrors.h"
#include "crmail/crmail.h"
#include "crmail/crtext.h"
#include "crmail/cruserdefaults.h"

namespace crmail {

struct Session;

inline constexpr std::size_t kSubjectLength = 60;
inline constexpr const char* kListName = "MSGDIR.CTL";

// 1 to 8 characters without '*', '?', '/', '\', ':', '.' or control bytes.
bool ValidMessageName(const char* name);
// "MSGDIR" in any case.
bool IsListName(const char* name);

// Status text to code ("Su" 1 ... "Fa" 31; unknown 0); preview maps 30/31
// to 32/33.
short StatusCode(std::string_view status, bool preview);
// Codes 30 to 33.
inline bool IsCompleted(short status) { return status >= 30 && status <= 33; }

struct ListEntry {
  std::string name;     // upper case
  std::string comment;  // at most 40
  std::string subject;  // at most 60
  short status = 0;
  long long start = 0;  // offset of the "[DOCUMENT]" line
  long long end = 0;    // offset of the next "[DOCUMENT]" line, or the size
};

// Reads the entry that follows the reader's position.  0 with *entry,
// MESSAGE_NOT_FOUND at the end, MSGDIR_FORMAT_ERROR with *damage (the
// text to report) for a damaged entry; the reader then stands at the next
// "[DOCUMENT]" line (or the end), so a walk may go on.
CrResult ReadListEntry(MemoryReader& in, std::string_view list, ListEntry* entry,
                       std::string* damage);

// Looks `name` up in a list's text.  0 with *entry, MESSAGE_NOT_FOUND,
// or MSGDIR_FORMAT_ERROR when the entry of that very name is damaged.
// Damage elsewhere is reported (session may be null: not reported).
CrResult FindMessageEntry(Session* session, std::string_view list,
                          const std::string& name, ListEntry* entry);

// The path of the list of a directory (ends in '/').
inline std::string ListPath(const std::string& directory) {
  return directory + kListName;
}
// The header of a list.
std::string ListHeader(bool sendDirectory);
// An entry as the library appends it (leading empty line included).
std::string ListEntryText(const std::string& name, short format,
                          const char* comment, const std::string& subject);

// Reads a list with sharing deny-none (10 s wait).  0, or MSGDIR_OPEN_ERROR
// with the report "Unable to open file %s".
CrResult ReadList(Session& session, const std::string& directory,
                  std::string* list);

// The updates (see the top).  Add appends an entry (out directory) unless
// the name is listed already (MESSAGE_ALREADY_EXISTS, "Message %s already
// in info file"; a damaged entry of that name counts as listed);
// Remove drops a completed message's entry (MESSAGE_NOT_FOUND reported
// "Message %s not found", MESSAGE_NOT_COMPLETED "Message %s not
// completed", nothing changed); forceRemove drops it whatever its status
// (used to undo an Add whose request could not be written).  Reset writes
// the header alone, creating the list when missing.
// `lockHeld`: the caller holds the directory's lock already (for one
// that makes the message's files and lists it under one lock).
CrResult AddMessageEntry(Session& session, const std::string& directory,
                         const std::string& name, short format,
                         const char* comment, const std::string& subject,
                         bool lockHeld = false);
CrResult RemoveMessageEntry(Session& session, const std::string& directory,
                            const std::string& name, bool forceRemove = false);
CrResult ResetMessageList(Session& session, const std::string& directory,
                          bool sendDirectory);

// Test hook: called while an update holds its locks, after the new text
// is built and before it is put in place (null: none).
void SetListUpdateHook(void (*hook)());

// History kinds 1 to 10 (0: not a history line).  Kinds 7-10 count only
// with allKinds.
int HistoryKind(std::string_view line, bool allKinds, std::size_t* keywordLength);
// Route name to code (0 when unknown).
short RouteCode(std::string_view route);
// Parses the words behind the keyword into *record (kind set by caller).
void ParseHistoryWords(std::string_view words, CRMSGHISTORYEX* record);

}  // namespace crmail
