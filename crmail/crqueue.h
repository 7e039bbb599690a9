// crqueue: request files for the fax server's queue manager (QUEUEMAN) and
// system manager (SYSMAN), and the send step that lists a message and
// asks the server to take it.
//
// A request is written as an auto file ~RQSTnnn.TMP in the request area
// and renamed to ~RQSTnnn.CTL only when complete (the rename never
// overwrites), so the server never sees half a request.  Content (CR LF):
//   [CORVANE] / Type: Request / Revision: A / (empty) / [REQUEST]
//   queue:  Server: QUEUEMAN / Type: SEND|DELETE|HOLD|RELEASE|RUSH /
//           User: <USER> / File: <NAME>.CTL / Directory: C-OUT|C-IN
//           (no Directory: line for SEND)
//   system: Server: SYSMAN / Type: SHUTDOWN|RESTART
// A failed request leaves no file behind.
//
// SendMessageRecord checks the message's files and record, adds its list
// entry (crlists.h) and writes the SEND request; when the request cannot
// be written the entry is taken out again, so the list never claims a
// message the server was not told about.  The message's own files are
// left to the caller.
//
// Errors: codes of crerrors.h, reported through the session's callback.
// Thread safety: as the session.
#pragma once

#include <string>

#include "crmail/crerrors.h"
#include "crmail/crmail.h"

namespace crmail {

struct Session;

enum class RequestKind {
  send = 1,
  remove = 2,  // "DELETE"
  hold = 3,
  release = 4,
  rush = 5,
  shutdown = 10,
  restart = 11,
};

// The text of a request (directory: 1 out, 2 in; ignored for SEND and the
// system kinds).
std::string RequestText(RequestKind kind, const std::string& user, short directory,
                        const std::string& name);

// Writes one request into the session's request area.  0, CANT_SUBMIT_REQUEST
// or the auto file's code.
CrResult WriteRequest(Session& session, RequestKind kind, short directory,
                      const std::string& name);

// The send step.  `format` is the message's format code for its list entry
// (0: the format of `extension`).  recordSize must be 114.
// Removes what a killed submission left: requests being written (with
// the message entry and files they were to send), and this session's
// user's unlisted control and data files whose writer is gone.  Runs
// once per process and user directory.
void RecoverSubmissions(Session& session);

// `madeHere`: the caller tested the server and wrote the message's files
// itself a moment ago (CrxSendSubmitFile), so neither is looked at again,
// and it holds the out directory's lock.
CrResult SendMessageRecord(Session& session, const char* extension, short recordSize,
                           const CRMSGINFOEX* record, short format = 0,
                           bool madeHere = false);

// True when the control file's [HISTORY] "MessageID:" equals id exactly.
bool MessageIdMatches(Session& session, short directory, const std::string& name,
                      const char* id);

// Test hook: called with the temporary request path after its lines are
// written; returning false makes the write count as failed (null: none).
void SetRequestWriteHook(bool (*hook)(const std::string& temporaryPath));

}  // namespace crmail
