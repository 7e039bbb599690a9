// mgw32dll: the DOS-gateway library libmgw32.so (the outside MGW32.DLL),
// a small working stand-in that turns the fax server's result and
// reception records into mail messages and keeps what it is asked to
// transmit in a spool directory of its own.
//
// Who calls what.
//   apilink (linked at load time, and opened by name around the last two):
//     int TroSubmitToMessage(_tagInData*, CMessage*)       reception record
//     int TroResultToMessage(TRORESULT*, CMessage*, int)   result record
//     int TransmetMessage(CMessage*, int isResult)         hand a message on
//     extern "C" int TroResult2(TRORESULT*)                record straight on
//     extern "C" int TroSubmitToEmail2(_tagInData*)        record straight on
//   launchr (opened by name, resolved with dlsym; C names):
//     MGWFTroEmailConfig, MGWFTroEmailConfig2, MGWFTroImportUserEMail,
//     MGWFTroImportOneUserEMail (types below: the Mgwf*Function aliases).
//
// The records.  Both are packed little-endian images (the layouts that the
// fax server's record files are read into, offsets in the comments); texts
// are NUL-terminated within their field.
//
// Meaning of the fields (this library's own choice):
//   TRORESULT (the result of one sent fax):
//     ts        when the fax was sent (seconds since 1970)
//     user      the fax-server user who sent it
//     status    0 sent, any other value the fax server's failure code
//     addressee the addressee's name
//     email     the mail address of the original sender (who is told)
//     pages     pages sent               lastTry  1: the last try was made
//     duration  seconds on the line      tries    number of tries
//     faxNumber the number dialled       station  the remote station (CSID)
//     subject   the subject of the fax   messageNumber the server's number
//   _tagInData (one received fax):
//     ts        when it was received     user     the fax-server user
//     status    0 received, else failure code
//     email     the mail address the fax is for
//     station   the sending station's identifier (CSID) or description
//     pages     pages received           channel  line number, -1 unknown
//
// Turning records into messages.  TroResultToMessage fills the message
// with: Sender "Fax server", one recipient (the mail address of `email`
// when the flag says line 5 is not empty, else the fax-server user alone),
// Subject "Fax sent: <subject>" or "Fax rejected: <subject>", Status 0 or
// 2, Priority 1, DateTime ts, RecipientName the addressee, and the Result
// (StatusText the decimal status, Code pages, Duration, Detail date and
// time, Remark station, FaxNumber, Extra the subject).  It returns 1, or 0
// (message untouched) when the record names nobody to tell (an empty user
// and, with the flag, an empty mail address).  TroSubmitToMessage fills
// Status 4, Subject "Incoming fax from <station>", the recipient `email`
// (else the user), Result StatusText the decimal status, Code pages,
// Remark station; it returns 1, or 0 when the record names nobody.  Texts
// from the records are read up to their NUL within their field, with CR
// and LF made blanks.  Both empty the message first but keep its four QS
// texts, which the caller took from the record file.
//
// Transmitting.  TransmetMessage stores the message, whole, as a new file
// SpoolDirectory()/XXXXXXXX.RES (isResult 1) or XXXXXXXX.RCV (0) through
// CMessage::SauvegardeMessage (eight capitals, created with O_EXCL, so two
// calls never share a name); it returns 1 when the file was written, 0
// otherwise (nothing is then left in the spool).  A message whose MailRef
// is eight capitals (the sender's own reference of the hand-over) is
// stored as MailRef.RES / MailRef.RCV instead, written whole under a
// temporary name first; when that file is there already the call stores
// nothing and returns 1, so a sender that hands one message over again
// (it was killed before it could note the first hand-over) spools it once.  TroResult2 and
// TroSubmitToEmail2 convert their record into a message of their own and
// transmit it: 1 when stored, 0 when the record was refused or not stored.
//
// The e-mail configuration functions (launchr).  They take the caller's
// window (a handle launchr passes through; never used here) and return 1
// on success, 0 on failure (launchr does not read the results).
//   MGWFTroEmailConfig2(window, variant): records the configuration asked
//     for in StandInDirectory()/MGW32DLL.INI [EmailConfig]: Variant (3
//     reception side, 4 sending side, -1 both; any other value is refused
//     with 0 and nothing written) and Configured=1.
//   MGWFTroEmailConfig(window): the same with the variant -1.
//   MGWFTroImportOneUserEMail(window, path, mailCode): writes the mail
//     users of one mail system into `path` (replacing it whole, atomically):
//     one line per user, "name" TAB "<prefix>:<address>" CR LF, in the order
//     of the system's user source.  The source is the text file
//     StandInDirectory()/USERS<code>.TXT, one user per line "name" TAB
//     "address" (LF or CR LF; lines without TAB or with an empty name or
//     address are skipped).  Prefixes: 10 "ex", 3 "notes", 2 "msmail",
//     1 "ccmail", 4 "gwise", 27 "smtp".  An unknown code or a missing source
//     writes an empty file (so an older list is kept by the caller's rule:
//     an empty result keeps the old user file).  0 for an empty or
//     unwritable path.
//   MGWFTroImportUserEMail(window, path): the users of every system above,
//     in the order Exchange, Notes, MS Mail, cc:Mail, GroupWise, SMTP, into
//     one file.
//
// Where it keeps its files.  StandInDirectory() is
// platform::WindowsDirectory() + "/MGW32DLL" unless a test set another;
// SpoolDirectory() is its "SPOOL" subdirectory.  Both are created on use.
//
// Test controls (C++ only, namespace mgw32dll).  ScriptResult makes the
// next `times` calls of one function return `value` without doing their
// work (the message is left untouched, nothing is stored); Calls() lists
// every call made since ResetStandIn(), which also drops every script.
//
// Thread safety: every function may be called from any thread; the call
// list and the scripts are guarded by a mutex.  A message belongs to its
// caller, who keeps ownership.  Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CMessage;

#define MGW32DLL_EXPORT __attribute__((visibility("default")))

#pragma pack(push, 1)
// A result record (a record file of 7 lines or more).
struct TRORESULT {
  std::int32_t ts;          //   0 line 1: time stamp or decimal value
  char user[36];            //   4 line 2: at most 34 characters
  std::int16_t status;      //  40 line 3
  char addressee[255];      //  42 line 4: at most 254
  char email[263];          // 297 line 5: at most 262
  std::int32_t pages;       // 560 line 6
  std::int32_t lastTry;     // 564 line 7: 1 when the line is exactly "1"
  std::int32_t duration;    // 568 line 8
  std::int16_t tries;       // 572 line 9
  char faxNumber[33];       // 574 line 10: at most 32
  char station[33];         // 607 line 11: at most 32
  char subject[256];        // 640 line 12: at most 255
  std::int32_t messageNumber;  // 896 line 13
};
// A reception record (a record file of at most 6 lines).
struct _tagInData {
  std::int32_t ts;          //   0 line 1: time stamp or decimal value
  char user[36];            //   4 line 2: at most 34 characters
  std::int16_t status;      //  40 line 3
  char email[255];          //  42 line 4: at most 254
  char station[261];        // 297 line 5: at most 260
  std::int16_t pages;       // 558 line 6 before the first '/'
  std::int16_t channel;     // 560 line 6 after the first '/', -1 if none
};
#pragma pack(pop)

static_assert(sizeof(TRORESULT) == 900);
static_assert(sizeof(_tagInData) == 562);

// ---- the five functions apilink binds ----
MGW32DLL_EXPORT int TroSubmitToMessage(_tagInData* record, CMessage* message);
MGW32DLL_EXPORT int TroResultToMessage(TRORESULT* record, CMessage* message,
                                       int line5NotEmpty);
MGW32DLL_EXPORT int TransmetMessage(CMessage* message, int isResult);
extern "C" MGW32DLL_EXPORT int TroResult2(TRORESULT* record);
extern "C" MGW32DLL_EXPORT int TroSubmitToEmail2(_tagInData* record);

// ---- the four functions launchr resolves by name ----
extern "C" MGW32DLL_EXPORT int MGWFTroEmailConfig(void* window);
extern "C" MGW32DLL_EXPORT int MGWFTroEmailConfig2(void* window,
                                                   std::int16_t variant);
extern "C" MGW32DLL_EXPORT int MGWFTroImportUserEMail(void* window,
                                                      const char* path);
extern "C" MGW32DLL_EXPORT int MGWFTroImportOneUserEMail(void* window,
                                                         const char* path,
                                                         int mailCode);

// Their types, for callers that resolve them with dlsym.
using MgwfEmailConfigFunction = int (*)(void* window);
using MgwfEmailConfig2Function = int (*)(void* window, std::int16_t variant);
using MgwfImportUserEMailFunction = int (*)(void* window, const char* path);
using MgwfImportOneUserEMailFunction = int (*)(void* window, const char* path,
                                               int mailCode);

namespace mgw32dll {

// The functions, for scripts and the call list.
enum class Function {
  kTroSubmitToMessage,
  kTroResultToMessage,
  kTransmetMessage,
  kTroResult2,
  kTroSubmitToEmail2,
  kEmailConfig,
  kEmailConfig2,
  kImportUserEMail,
  kImportOneUserEMail,
};

struct Call {
  Function function;
  int argument = 0;    // the flag, variant or mail code (0 when none)
  int result = 0;
  std::string stored;  // the spool file or user file written, else ""
};

// The stand-in's directory and its spool (see the top); created on use.
MGW32DLL_EXPORT std::string StandInDirectory();
MGW32DLL_EXPORT std::string SpoolDirectory();
// Replaces the stand-in's directory (tests); "" restores the default.
MGW32DLL_EXPORT void SetStandInDirectory(const std::string& directory);

// The next `times` calls of `function` return `value` and do nothing else.
MGW32DLL_EXPORT void ScriptResult(Function function, int value, int times = 1);
// Every call since the last reset, in order.
MGW32DLL_EXPORT std::vector<Call> Calls();
// Forgets the calls and the scripts (the directory setting stays).
MGW32DLL_EXPORT void ResetStandIn();

}  // namespace mgw32dll
