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
// The queue requests, message lists and histories, server status and
// control, and the submit-file conversion are added to this interface by
// their own modules.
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
// characters; extension: 1-3; directory: 1-256 characters.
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

#ifdef __cplusplus
}  // extern "C"
#endif
