// crmail: the fax server's client library, its C interface.
//
// A plain shared library (libcrmail.so) that works only on files: it reads
// the fax server's configuration file CORVANE.INI, finds the server's
// shared directories (the areas) and a fax user's message directories, and
// talks to the server by dropping files there.  Every function below is
// exported by name as an extern "C" function and returns an unsigned 16-bit
// result (crerrors.h: 0 success, 0xF700-0xF727 errors).
//
// Sessions.  CrxAPIInit opens a session and stores its handle; every call
// that takes a session checks the handle against the table of live sessions
// and returns 0xF701 for a null, unknown or closed handle (a handle is never
// dereferenced, so using one after CrxAPIClosedown is harmless and always
// gives 0xF701).  A session may hold a fax user (1-8 letters, digits, '_'
// or '-', kept in upper case) and, with the lock flag, the user lock: a
// second session of the same user, in this or another process, is then
// refused with 0xF705 until the first one is closed.  A session must not be
// used by two threads at once; distinct sessions may be used in parallel.
//
// Paths.  Area paths are taken from CORVANE.INI as they are written, with
// every backslash turned into '/' (so "\\SRV\REQ" is the absolute path
// "//SRV/REQ/"); drive letters ("C:\...") are not supported and such a line
// counts as missing.  Directories handed out end in '/'.  Names that the
// library builds itself (C-DB, C-OUT, C-IN, CORVANE.LOK, auto files) are
// upper case; existing files are found without regard to case.
//
// Reports.  The report callback given to CrxAPIInit receives, on the
// caller's thread, the text of every error that the library explains in
// words (at most 199 characters, valid only during the call).  It may be
// null.  Tracing (CRAPI.LOG in the Windows directory) is switched on by
// CORVANE.INI [API] Trace: or by CrxEscape(session, "TRACE", 1).
//
// Buffers: a "short" length is the size of the caller's buffer in bytes; a
// text is copied with its NUL only when it fits (else 0xF715, nothing
// copied).  A negative length counts as too small.
//
// Messages.  A message name is the name of a control file without its
// extension: 1 to 8 characters, not "MSGDIR" (any case).  A name holding
// a wildcard ('*', '?'), a path separator ('/', '\', ':') or a dot
// is refused by every call with 0xF700 ("Body name invalid"): a name never
// leaves the user's directories.  Directories: 1 is the user's out
// directory (C-OUT), 2 the in directory (C-IN).
//
// Queue requests (CrxSendMsg, CrxAbortMsg*, CrxHoldMsg*, CrxReleaseMsg*,
// CrxRushMsgEx) write a request file into the request area for the fax
// server's queue manager; a request file appears under its ".CTL" name only
// when complete.  With the server stopped they return 0xF70C and write
// nothing.  CrxDeleteMsg needs no server for one message, and a stopped
// server for all of them.
//
// Message lists (MSGDIR.CTL) are changed only by writing a new file under
// an exclusive lock and renaming it over the old one: a reader sees the
// old or the new list, never half of one.
//
// Submit files.  CrxSendSubmitFile turns a submit file into the control
// and data files of a new message in the user's out directory, lists it
// and writes a SEND request; on failure no file of the message remains.
//
// Structures are packed (no padding); their sizes are what the functions
// check.
#pragma once

#include <stdint.h>

#if defined(__GNUC__)
#define CRX_API __attribute__((visibility("default")))
#else
#define CRX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// The opaque session handle.
typedef struct CrxSession CrxSession;

// Receives one reported error text, valid only during the call.
typedef void (*CrxReportCallback)(const char* text);

// Interface version text "7.5.0.65" (buffer may be null) and number 0x0600
// (pointer may be null).
CRX_API uint16_t CrxGetAPIVersion(char* buffer, short bufferLength,
                                  short* version);

// Opens a session.  userName may be null (a session without user: no user
// directories are checked, no lock is taken).  lockUser != 0 takes the user
// lock.  On success *session receives the handle and 0 is returned; on
// failure *session is left untouched.
CRX_API uint16_t CrxAPIInit(CrxSession** session, const char* userName,
                            short lockUser, CrxReportCallback callback);

// Ends a session (releasing the user lock).  The handle is dead afterwards.
CRX_API uint16_t CrxAPIClosedown(CrxSession* session);

// The user's out directory ("<AllUserArea><USER>/C-OUT/").
CRX_API uint16_t CrxGetUserOutDir(CrxSession* session, char* buffer,
                                  short bufferLength);
// The user's in directory ("<AllUserArea><USER>/C-IN/").
CRX_API uint16_t CrxGetUserInDir(CrxSession* session, char* buffer,
                                 short bufferLength);
// The user area ("<AllUserArea><USER>/").
CRX_API uint16_t CrxGetUserArea(CrxSession* session, char* buffer,
                                short bufferLength);
// The system area (needs no user).
CRX_API uint16_t CrxGetSystemArea(CrxSession* session, char* buffer,
                                  short bufferLength);

// Creates an empty file directory/~PPPPnnn.EXT with a name no other file
// of that stem (any extension) has, and copies "~PPPPnnn" (8 characters and
// NUL) into fileName, which must hold at least 9 bytes.  prefix: exactly 4
// characters; extension: 1-3 (neither may hold '/', '\', '*' or '?', nor
// the extension a dot); directory: 1-256 characters.
CRX_API uint16_t CrxCreateAutoFile(CrxSession* session, const char* prefix,
                                   const char* extension,
                                   const char* directory, char* fileName);

// 0 when the fax server runs (its lock file in the request area is held),
// 0xF70C when not.  session may be null: the areas are then read for this
// one call.
CRX_API uint16_t CrxCheckServer(CrxSession* session);

// The user's default cover sheet and sender name (USER.INI of the system
// and of the user).
CRX_API uint16_t CrxGetUserCoversheet(CrxSession* session, char* buffer,
                                      short bufferLength);
CRX_API uint16_t CrxGetUserFromname(CrxSession* session, char* buffer,
                                    short bufferLength);

// Process-wide switches; the session is not read.  Names (any case):
// "DISABLECHECKSERVER" (CrxCheckServer answers 0 while value != 0) and
// "TRACE" (forces tracing while value != 0).  Other names: 0xF700.
CRX_API uint16_t CrxEscape(CrxSession* session, const char* name,
                           int32_t value);

// ---- Message lists and histories ----------------------------------------

#pragma pack(push, 1)
// One message of a list (52 bytes).
typedef struct CRMSGINFO {
  char name[9];      // upper case, NUL-terminated
  char comment[41];
  int16_t status;    // status code (1 submitted ... 30 sent OK, 31 failed)
} CRMSGINFO;

// The extended message record (114 bytes), the send step's record.
typedef struct CRMSGINFOEX {
  int16_t status;
  char name[9];
  char comment[41];
  char subject[61];
  char filler;
} CRMSGINFOEX;

// One history line (80 bytes).
typedef struct CRMSGHISTORY {
  int16_t kind;      // 1 SentOK ... 6 ScanEr; 7-10 only with all kinds
  int16_t year, month, day, hour, minute, second;
  int16_t itemNumber;
  int16_t routeCode;
  char text[41];
  char filler1;
  int16_t code;
  int16_t count;
  int16_t duration;  // seconds
  char firstName[13];
  char filler2;
} CRMSGHISTORY;

// The extended history record (94 bytes).
typedef struct CRMSGHISTORYEX {
  int16_t kind;
  int16_t year, month, day, hour, minute, second;
  int16_t itemNumber;
  int16_t routeCode;
  char text[41];
  char filler1;
  int16_t code;
  int16_t count;
  int16_t duration;
  char firstName[13];
  char filler2;
  char secondName[13];
  char filler3;
} CRMSGHISTORYEX;

// ---- Server status --------------------------------------------------------

// Totals (14 bytes): the first seven counts of CRSERVERINFOEX.
typedef struct CRSERVERINFO {
  int16_t deferred, waitingResend, waitingConvert, converting,
      waitingDevice, sending, scanning;
} CRSERVERINFO;

// Totals (18 bytes), in the order of STATUS.LOG's [TOTALS] keys.
typedef struct CRSERVERINFOEX {
  int16_t deferred, waitingResend, waitingConvert, converting,
      waitingDevice, sending, scanning, routerSubmitted, remoteAccept;
} CRSERVERINFOEX;

// One device (44 bytes).
typedef struct CRDEVICEINFOEX {
  char name[13];     // upper case
  char filler;
  int16_t status;    // device status code
  char user[9];      // upper case
  char message[9];   // upper case
  int16_t totalPages, currentPage, connectFails, sendFails, sentOk;
} CRDEVICEINFOEX;

// One link to a remote server (38 bytes).
typedef struct CRLINKINFOEX {
  char name[13];
  char filler;
  int16_t remoteState, localState;
  int16_t connection;  // -1 not given, 0 off, 1 on
  int16_t overall;     // -1 not known, 0 not working, 1 working
  int16_t sentOk, timedOut, rejected, deviceErrors, remoteServerErrors,
      unacknowledged, acknowledged, received;
} CRLINKINFOEX;
#pragma pack(pop)

// Whether directory's MSGDIR.CTL changed since the last look (*changed 1)
// or not (0); it also answers 1 when 120 s passed since the last 1.  A
// null flag pointer resets the watch.
CRX_API uint16_t CrxCheckNewMsgStatus(CrxSession* session, short directory,
                                      short* changed);
// The list entry of one message (0xF70E not listed, 0xF713 damaged list).
// info may be null.
CRX_API uint16_t CrxGetMsgInfo(CrxSession* session, short directory,
                               const char* messageName, CRMSGINFO* info);
// The list: *count receives the number of entries (even beyond
// maxEntries); the first min(count, maxEntries) go into list (may be null).
CRX_API uint16_t CrxGetMsgList(CrxSession* session, short directory,
                               short maxEntries, short* count,
                               CRMSGINFO* list);
// The history of one message's control file.  itemFilter 0 takes all
// items; allKinds != 0 adds the Tried/Router lines.  reserved is unused.
CRX_API uint16_t CrxGetMsgHistory(CrxSession* session, short directory,
                                  const char* messageName, short itemFilter,
                                  short allKinds, short maxEntries,
                                  short* count, void* reserved,
                                  CRMSGHISTORY* history);

// ---- Queue requests ---------------------------------------------------------

// Sends a message whose control file name.CTL and data file name.extension
// the caller placed in the out directory: lists it and writes a SEND
// request.  comment may be null (at most 40 characters).
CRX_API uint16_t CrxSendMsg(CrxSession* session, const char* messageName,
                            const char* extension, const char* comment);
// DELETE (abort: directory 1 or 2), HOLD, RELEASE, RUSH (directory 1)
// requests.  messageId null: no check; otherwise it must equal the
// control file's "MessageID:" (else 0xF70E, nothing written).
CRX_API uint16_t CrxAbortMsgEx(CrxSession* session, short directory,
                               const char* messageName,
                               const char* messageId);
CRX_API uint16_t CrxHoldMsgEx(CrxSession* session, short directory,
                              const char* messageName,
                              const char* messageId);
CRX_API uint16_t CrxReleaseMsgEx(CrxSession* session, short directory,
                                 const char* messageName,
                                 const char* messageId);
CRX_API uint16_t CrxRushMsgEx(CrxSession* session, short directory,
                              const char* messageName,
                              const char* messageId);
CRX_API uint16_t CrxAbortMsg(CrxSession* session, short directory,
                             const char* messageName);
CRX_API uint16_t CrxHoldMsg(CrxSession* session, short directory,
                            const char* messageName);
CRX_API uint16_t CrxReleaseMsg(CrxSession* session, short directory,
                               const char* messageName);
// Removes a completed message's list entry (messageName given; a message
// not listed is reported and the delete goes on) or resets the whole list
// (messageName null; the server must be stopped, else 0xF71B).  With
// deleteFiles != 0 the message's files are deleted too.
CRX_API uint16_t CrxDeleteMsg(CrxSession* session, short directory,
                              const char* messageName, short deleteFiles);

// ---- Server status and control ------------------------------------------

// Totals and devices from <SystemArea>C-DB/STATUS.LOG.  infoSize must be
// 14.  *deviceCount receives the number of devices (even beyond
// maxDevices); the first min(count, maxDevices) go into devices.  A null
// deviceCount returns no device records.  reserved is unused.
CRX_API uint16_t CrxGetServerStatus(CrxSession* session, short infoSize,
                                    CRSERVERINFO* info, short maxDevices,
                                    short* deviceCount, void* reserved,
                                    CRDEVICEINFOEX* devices);
// Starts the system manager named by SETUP.INI's paragraph (null or empty:
// "[SERVER]") "Sysman:" line; 0xF71B when the server already runs.
CRX_API uint16_t CrxStartServer(CrxSession* session, void* reserved,
                                const char* paragraphName);
// SHUTDOWN and RESTART requests to the system manager; reserved must be 0.
CRX_API uint16_t CrxStopServer(CrxSession* session, short reserved);
CRX_API uint16_t CrxRestartServer(CrxSession* session, short reserved);

// ---- Submit files --------------------------------------------------------

// Turns the submit file at submitPath into a new message of the session's
// user: control file, data files, list entry, SEND request.  prefix: 4
// characters of the message name "~PPPPnnn"; messageName (at least 9
// bytes) receives it on success.  On failure no file of the message
// remains (except a NAME.TMP marker when the name was still listed).
CRX_API uint16_t CrxSendSubmitFile(CrxSession* session,
                                   const char* submitPath, const char* prefix,
                                   char* messageName);
// The same in a session of its own for userName (no lock, no callback);
// the message name is not passed back.
CRX_API uint16_t CrxVBSendSubmitFile(const char* userName,
                                     const char* submitPath,
                                     const char* prefix);
// Finds the message of the session's user that an earlier submission
// made from a submit file whose addressee lines held "Field: <field>":
// what killed submissions left is removed first (so a half-made one is
// never found), then every listed message of the out directory whose
// control file holds that very line is a match.  messageName (at least 9
// bytes) receives the first one's name.  0, MESSAGE_NOT_FOUND, or the
// list's error.  For a caller that lost track of a submission it made
// (killed before it noted the result) and must not make it twice; it
// reads every listed control file, so it is not for every submission.
CRX_API uint16_t CrxFindSubmittedMsg(CrxSession* session, const char* field,
                                     char* messageName);
// Writes only the control file of a submit file.  dataExtension (1-3,
// known) or null; extensionBuffer (at least 4 bytes) receives the message
// format's extension; comment (at most 40) or null is only checked.
CRX_API uint16_t CrxCreateCtlFile(CrxSession* session, const char* submitPath,
                                  const char* controlPath,
                                  const char* messageName,
                                  const char* dataExtension,
                                  char* extensionBuffer, const char* comment);
// Writes one data file from the data section at the start of the submit
// file, in the format of dataExtension.
CRX_API uint16_t CrxCreateDataFile(CrxSession* session,
                                   const char* submitPath,
                                   const char* dataPath,
                                   const char* dataExtension);

#ifdef __cplusplus
}  // extern "C"
#endif
