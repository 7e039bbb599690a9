// crsession: sessions of the client library, the areas of CORVANE.INI,
// the user lock, the server-running test and auto file names.
//
// A Session is owned by the session table; callers of the C interface hold
// only its handle (an opaque number, never an address).  FindSession turns
// a handle into the live session, or nullptr for a null, unknown or closed
// handle; the other modules of the library call it at the top of every
// export that takes a session.  Sessions are independent; one session must
// not be used by two threads at once.  The table itself is safe between
// threads.
//
// Areas.  ReadServerAreas reads [SERVER] (else [SERVER-WKN]) of CORVANE.INI
// into the session: AllUserArea, RequestArea, SystemArea, ServerArea, each
// with ':' or '=', mapped with MapServerPath and ending in '/'.  It returns
// 0, NO_CR_INIT_FILE or INVALID_CR_INIT_FILE after reporting through the
// session's callback.
//
// User lock: <AllUserArea><USER>/C-DB/CORVANE.LOK, created empty when
// missing, held open read-only with sharing exclusive for the session's
// life.
//
// Server test: the server runs while it holds <RequestArea>CORVANE.LOK
// open for writing.  Only a sharing conflict of a read-only deny-write open
// means "running"; a missing or unreadable file, or any other error, means
// "not running".
//
// Errors are the codes of crerrors.h; nothing throws.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "crmail/crerrors.h"
#include "crmail/crmail.h"
#include "platform/fs.h"

namespace crmail {

inline constexpr std::int32_t kSessionMarker = 123456;

struct Session {
  std::int32_t marker = kSessionMarker;
  CrxReportCallback callback = nullptr;
  // Message-list watch of the out and in directories (modification time
  // seen, and when it was looked at, seconds since 1970).
  std::int64_t outCheckStamp = 0;
  std::int64_t outCheckTime = 0;
  std::int64_t inCheckStamp = 0;
  std::int64_t inCheckTime = 0;
  platform::File userLock;  // open while the user lock is held
  std::string allUserArea;  // each ends in '/'
  std::string requestArea;
  std::string systemArea;
  std::string serverArea;  // may be empty
  std::string userName;    // upper case; empty for a session without user
  std::string outDirectory;  // allUserArea + user + "/C-OUT/"
  std::string inDirectory;   // allUserArea + user + "/C-IN/"
  bool lockWanted = false;
  bool live = false;
  bool areasRead = false;
  CrxSession* handle = nullptr;  // the handle callers hold (for traces)

  // allUserArea + userName + "/" (empty without user).
  std::string UserArea() const;
};

// The live session of a handle, or nullptr.
Session* FindSession(CrxSession* handle);

// A fresh handle value, never given before in this process (a closed
// handle therefore never names a later session).
CrxSession* ReserveHandle();
// Puts a session into the table under session->handle (the table owns it
// from now on).
void RegisterSession(std::unique_ptr<Session> session);
// Removes a session from the table and destroys it; false for a handle
// that is not live.
bool DestroySession(CrxSession* handle);

// Reads the areas once per session (see the top).
CrResult ReadServerAreas(Session& session);

// A user name is 1-8 letters, digits, '_' or '-'.
enum class UserNameCheck { ok, badLength, badCharacter };
UserNameCheck CheckUserName(const char* name);

// Takes and releases the user lock (reports and returns CANT_LOG_ON).
CrResult LockUser(Session& session);
void UnlockUser(Session& session);

// The server test on a session's request area: true when running.
bool ServerLockHeld(const std::string& requestArea);

// The auto-file generator: creates directory + "~" + prefix + 3 characters
// + "." + extension and stores "~PPPPnnn" in *name.  Results: 0 success,
// 2 too many open files, 3 path not found, 4 every name taken, 5 another
// create error.  `directory` ends in '/'.
// With `keep`, the new file stays open in *keep (read-write, sharing
// exclusive, as it was created), for a caller that writes it at once.
// `lockHeld`: the caller holds the directory's lock already.
int MakeAutoFileName(const std::string& directory, const std::string& prefix,
                     const std::string& extension, std::string* name,
                     platform::File* keep = nullptr, bool lockHeld = false);

// CrxCreateAutoFile, with the new file left open in *keep when given.
uint16_t CreateAutoFile(CrxSession* handle, const char* prefix, const char* extension,
                        const char* directory, char* fileName, platform::File* keep,
                        bool lockHeld = false);

// Copies `text` into a caller's buffer of `length` bytes when it fits
// (length > text size); BUFFER_TOO_SMALL otherwise (negative counts small).
CrResult CopyToBuffer(const std::string& text, char* buffer, short length);

}  // namespace crmail
