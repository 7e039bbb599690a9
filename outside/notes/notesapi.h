// notesapi: the C interface of libnnotes.so, the stand-in of the Notes
// programming library.  A Notes data directory is kept in files:
//
//   <windows>/NOTES.INI   [Notes] Directory, MailServer, Ports, Domain,
//                         DateOrder (MDY, DMY or YMD); [Servers] name = dir,
//                         the name written without labels ("Hub/Acme")
//   a database            a directory: DATABASE.INI (Title, Views) and one
//                         file NNNNNNNN.NOTE per note
//
// A database is named "server!!file" (the server's directory from
// [Servers], its name compared by components, "CN="/"OU="/"O=" and letter
// case ignored), a path relative to [Notes] Directory, or an absolute path.
// Every status is 16 bits, 0 for success.  Handles are never reused.
// NOTES.INI [Faults] makes a call fail at a chosen use (faults.h).
//
// The connector binds each entry by the library's ordinal; the table below
// gives the entry of each ordinal it uses:
//
//   11 NotesInit            13 NotesTerm           16 NotesThreadInit
//   17 NotesThreadTerm      416 NotesEnvironment   707 OSLoadString
//   708 NotesDateOrder      938 NotesNetPath       2005 NSFDbOpen
//   2001 NSFDbClose         2856 NIFFindDesignNote 3832 MailOpenFile
//   3809 MailCloseFile      3813 MailListOpen      143 NotesMemFree
//   3831 MailMessageOpen    3808 MailMessageClose  3834 MailMessageDone
//   3844 MailMessageType    3828 MailIsNonDelivery 3826 MailOriginator
//   3822 MailPriority       3827 MailRoutingRecipient
//   3833 MailSplitAddress   3814 MailRemoveRoutingRecipient
//   3823 MailHeaderItem     3845 MailBodyText      3819 MailAttachment
//   3817 MailExtractAttachment 2815 NotesLookupPerson
//   2840 NotesLookupItem    (a named item of the message) MailNamedItem
//   3846 MailBodyRich       2180 NoteGetTime       165 NotesCurrentTime
//   224 NotesTimeToText     2040 FormulaCompile    2195 DbSearch
//   2009 NoteCreate         2011 NoteOpen          2008 NoteClose
//   2013 NoteUpdate         2010 NSFNoteDelete     2006 NoteAppendText,
//   NoteAppendNumber        2177 NoteGetText       2062 NoteHasItem
//   3811 MailCreateMemo     2109 NameListAlloc     2113 NameListAdd
//   3805 MailSetRecipients  3803 MailPutHeaderList 3802 MailPutHeaderItem,
//   MailPutHeaderTime       3810 MailBodyCreate    3806 MailBodyAppend
//   3801 MailBodyPut        3848 MailBodyPutRich   3804 MailAttach
//   2064 DbNewOriginatorId  2051 NoteSetInfo
//   451 NotesConstantTime   232 NotesTimeCompare   210 NotesTimeAdjust
//   2133 DbOpenByPath       2118 DbChangedNotes    182 NotesMemLock
//   183 NotesMemUnlock      320 IdTableCreate      321 IdTableInsert
//   323 IdTableScan         324 IdTableCount       327 IdTableEmpty
//   2162 DbDeleteNotes      3603 CertifierCreate   1559 CertifierOpen
//   (1568, the password's prepared form, is CertifierOpen's own work)
//   1560 CertifierFree      3601 RegisterPerson    4108 Replicate
//   2266 DbCompact
#pragma once

#include <cstdint>

#define NOTES_API extern "C" __attribute__((visibility("default")))

using NotesStatus = std::uint16_t;
using NotesHandle = std::uint32_t;

constexpr NotesStatus kNotesNotFound = 0x0103;      // no such database or file
constexpr NotesStatus kNotesBadHandle = 0x0104;
constexpr NotesStatus kNotesNotInitialised = 0x0105;
constexpr NotesStatus kNotesItemNotFound = 0x0310;
constexpr NotesStatus kNotesNoSuchNote = 0x0311;
constexpr NotesStatus kNotesWriteFailed = 0x0312;
constexpr NotesStatus kNotesBadIndex = 0x0313;
constexpr NotesStatus kNotesBadFormula = 0x0500;
constexpr NotesStatus kNotesTooBig = 0x0314;
constexpr NotesStatus kNotesDesignNotFound = 0x0404;  // 1028: no such design element
constexpr NotesStatus kNotesNoAccess = 0x0408;        // the ACL does not allow it
constexpr NotesStatus kNotesNameExists = 0x2002;     // a person of that name is registered
constexpr NotesStatus kNotesNoChanges = 572;         // no document changed in the range
constexpr NotesStatus kNotesWrongPassword = 0x0406;
constexpr NotesStatus kNotesFileExists = 0x0407;
constexpr std::uint32_t kNoteIdDeleted = 0x80000000u;  // an id table entry of a deleted note

// Header item codes.
constexpr std::uint16_t kItemSendToWritten = 0;
constexpr std::uint16_t kItemCopyTo = 1;
constexpr std::uint16_t kItemSubject = 3;
constexpr std::uint16_t kItemFailure = 8;
constexpr std::uint16_t kItemBlindCopyTo = 13;
constexpr std::uint16_t kItemSendTo = 20;
constexpr std::uint16_t kItemReturnReceipt = 23;
constexpr std::uint16_t kItemFrom = 2;
constexpr std::uint16_t kItemComposedDate = 4;
constexpr std::uint16_t kItemPostedDate = 5;
constexpr std::uint16_t kItemIntendedRecipient = 7;
constexpr std::uint16_t kItemForm = 11;
constexpr std::uint16_t kItemDeliveryPriority = 14;
constexpr std::uint16_t kItemDeliveryReport = 15;
constexpr std::uint16_t kItemFromDomain = 19;

// NoteSetInfo's items.
constexpr std::uint16_t kNoteInfoDatabase = 0;
constexpr std::uint16_t kNoteInfoId = 1;
constexpr std::uint16_t kNoteInfoOriginator = 2;

// A time value: seconds since 1970, UTC.
struct NotesTime {
  std::int64_t seconds;
};

NOTES_API NotesStatus NotesInit();
NOTES_API void NotesTerm();
NOTES_API NotesStatus NotesThreadInit();
NOTES_API void NotesThreadTerm();
// Non-zero when [Notes] `name` exists; its value (cut to length - 1).
NOTES_API int NotesEnvironment(const char* name, char* buffer, std::uint16_t length);
NOTES_API void OSLoadString(NotesHandle module, NotesStatus code, char* buffer,
                            std::uint16_t length);
// 0 month-day-year, 1 day-month-year, 2 year-month-day.
NOTES_API int NotesDateOrder();
// "server!!file", the file alone for an empty server; out holds 256.
NOTES_API NotesStatus NotesNetPath(const char* port, const char* server, const char* file,
                                   char* out);
NOTES_API NotesStatus NSFDbOpen(const char* path, NotesHandle* database);
NOTES_API NotesStatus NSFDbClose(NotesHandle database);
NOTES_API NotesStatus NIFFindDesignNote(NotesHandle database, const char* name,
                                        std::uint16_t noteClass, std::uint32_t* noteId);
// The level the database's ACL gives the user NOTES.INI [Notes] UserName
// names, else its default level (designstore.h); flags are 0.
NOTES_API NotesStatus NSFDbAccessGet(NotesHandle database, std::uint16_t* level,
                                     std::uint16_t* flags);
// A whole copy of a note, items and attachments, under a new note id;
// database and replica ids are not used.  Design notes need Designer access
// to the target, documents Author (kNotesNoAccess).
NOTES_API NotesStatus NSFDbCopyNote(NotesHandle source, const void* sourceDbId,
                                    const void* sourceReplicaId, std::uint32_t noteId,
                                    NotesHandle target, const void* targetDbId,
                                    const void* targetReplicaId, std::uint32_t* copyId,
                                    std::uint16_t* copyClass);
NOTES_API NotesStatus MailOpenFile(const char* path, NotesHandle* database);
NOTES_API NotesStatus MailCloseFile(NotesHandle database);
// Undone mail messages, oldest first.
NOTES_API NotesStatus MailListOpen(NotesHandle database, NotesHandle* list,
                                   std::uint16_t* count);
NOTES_API void NotesMemFree(NotesHandle handle);
NOTES_API NotesStatus MailMessageOpen(NotesHandle list, std::uint16_t index,
                                      NotesHandle* message);
NOTES_API NotesStatus MailMessageClose(NotesHandle message);
// Done: deleted when every routing recipient was removed, else kept read.
NOTES_API NotesStatus MailMessageDone(NotesHandle list, std::uint16_t index);
NOTES_API std::uint16_t MailMessageType(NotesHandle message);
NOTES_API int MailIsNonDelivery(NotesHandle message);
NOTES_API NotesStatus MailOriginator(NotesHandle message, char* buffer, std::uint16_t length);
NOTES_API void MailPriority(NotesHandle list, std::uint16_t index, std::uint16_t* priority,
                            std::uint16_t* routingCount);
NOTES_API NotesStatus MailRoutingRecipient(NotesHandle list, std::uint16_t index,
                                           std::uint16_t number, char* buffer,
                                           std::uint16_t length);
NOTES_API void MailSplitAddress(const char* address, char* user, char* domain);
NOTES_API NotesStatus MailRemoveRoutingRecipient(NotesHandle list, std::uint16_t index,
                                                 std::uint16_t number);
// Item text, whole or cut to length - 1; *size its full length.
NOTES_API NotesStatus MailHeaderItem(NotesHandle message, std::uint16_t item, char* buffer,
                                     std::uint32_t length, std::uint32_t* size);
NOTES_API NotesStatus MailBodyText(NotesHandle message, const char* path);
NOTES_API int MailAttachment(NotesHandle message, std::uint16_t number, char* fileName,
                             std::uint16_t nameLength, std::uint32_t* size);
NOTES_API NotesStatus MailExtractAttachment(NotesHandle message, std::uint16_t number,
                                            const char* path);
// A named text item of the open message (kNotesItemNotFound when absent).
NOTES_API NotesStatus MailNamedItem(NotesHandle message, const char* name, char* buffer,
                                    std::uint16_t length);
// The persons of the server's address book ("names.nsf", view "$Users")
// whose full name's common name (the text after "CN=" up to the first "/")
// is `commonName`, letter case ignored; freed with NotesMemFree.
NOTES_API NotesStatus NotesLookupPerson(const char* server, const char* commonName,
                                        NotesHandle* matches, std::uint16_t* count);
// A text item of match `number` (kNotesItemNotFound when absent).
NOTES_API NotesStatus NotesLookupItem(NotesHandle matches, std::uint16_t number, const char* item,
                                      char* buffer, std::uint16_t length);
// The open message's note id (names it in a journal).
NOTES_API std::uint32_t MailMessageId(NotesHandle message);
// For tests: open handles and calls made.
NOTES_API int NotesOpenHandles();

// ---- rich text, times, documents, formulas
// The message's rich-text body (RTF in the stand-in) into `path`.
NOTES_API NotesStatus MailBodyRich(NotesHandle message, const char* path, std::uint32_t* size);
// A time item of an open message or document; non-zero when present.
NOTES_API int NoteGetTime(NotesHandle note, const char* name, NotesTime* time);
NOTES_API void NotesCurrentTime(NotesTime* time);
// "MM/DD/YYYY HH:MM:SS" in the [Notes] DateOrder, local time.
NOTES_API NotesStatus NotesTimeToText(const NotesTime* time, char* buffer, std::uint16_t length);
// Only Form="X" and (Form = "X"); kNotesBadFormula otherwise.
NOTES_API NotesStatus FormulaCompile(const char* text, NotesHandle* formula);
using NotesSearchRoutine = NotesStatus (*)(void* context, std::uint32_t noteId);
// Calls `routine` for each note of `noteClass` the formula selects; a
// routine's non-zero status ends the search with that status.
NOTES_API NotesStatus DbSearch(NotesHandle database, NotesHandle formula, std::uint16_t noteClass,
                               NotesSearchRoutine routine, void* context);
NOTES_API NotesStatus NoteCreate(NotesHandle database, NotesHandle* note);
NOTES_API NotesStatus NoteOpen(NotesHandle database, std::uint32_t noteId, NotesHandle* note);
NOTES_API NotesStatus NoteClose(NotesHandle note);
// Saves the note whole into its database.
NOTES_API NotesStatus NoteUpdate(NotesHandle note, std::uint16_t flags);
NOTES_API NotesStatus NSFNoteDelete(NotesHandle database, std::uint32_t noteId, std::uint16_t flags);
NOTES_API NotesStatus NoteAppendText(NotesHandle note, std::uint16_t flags, const char* name,
                                     const char* text, std::uint16_t length);
NOTES_API NotesStatus NoteAppendNumber(NotesHandle note, std::uint16_t flags, const char* name,
                                       double value);
// The item's text cut to length - 1; its length, 0 when absent.
NOTES_API std::uint16_t NoteGetText(NotesHandle note, const char* name, char* buffer,
                                    std::uint16_t length);
NOTES_API int NoteHasItem(NotesHandle note, const char* name);

// ---- memos
NOTES_API NotesStatus MailCreateMemo(NotesHandle mailFile, NotesHandle* memo);
NOTES_API NotesStatus NameListAlloc(NotesHandle* list, std::uint16_t* size);
NOTES_API NotesStatus NameListAdd(NotesHandle list, std::uint16_t* size, std::uint16_t entry,
                                  const char* text, std::uint16_t length);
// The memo takes the list.
NOTES_API NotesStatus MailSetRecipients(NotesHandle memo, NotesHandle list, std::uint16_t size);
NOTES_API NotesStatus MailPutHeaderList(NotesHandle memo, std::uint16_t item, NotesHandle list,
                                        std::uint16_t size, std::uint16_t flags);
NOTES_API NotesStatus MailPutHeaderItem(NotesHandle memo, std::uint16_t item, const char* text,
                                        std::uint16_t length);
NOTES_API NotesStatus MailPutHeaderTime(NotesHandle memo, std::uint16_t item, const NotesTime* time);
NOTES_API NotesStatus MailBodyCreate(NotesHandle* body, std::uint32_t* size);
NOTES_API NotesStatus MailBodyAppend(NotesHandle body, std::uint32_t* size, const char* line,
                                     std::uint16_t length);
NOTES_API NotesStatus MailBodyPut(NotesHandle memo, NotesHandle body, std::uint32_t size,
                                  void* progress);
NOTES_API NotesStatus MailBodyPutRich(NotesHandle memo, std::uint16_t flags, const char* path);
// Attaches a copy of the file at `path`, named `name`, when the memo is saved.
NOTES_API NotesStatus MailAttach(NotesHandle memo, const char* path, const char* name);
NOTES_API NotesStatus DbNewOriginatorId(NotesHandle database, std::uint32_t* originator);
// kNoteInfoDatabase: *(NotesHandle*)value; kNoteInfoId: *(uint32*)value;
// kNoteInfoOriginator: *(uint32*)value.
NOTES_API NotesStatus NoteSetInfo(NotesHandle note, std::uint16_t what, const void* value);

// ---- address book, certifier, registration, replication
// Which 2: the earliest time there is.
NOTES_API void NotesConstantTime(std::uint16_t which, NotesTime* time);
// -1, 0 or 1 as a is before, at or after b.
NOTES_API int NotesTimeCompare(const NotesTime* a, const NotesTime* b);
NOTES_API void NotesTimeAdjust(NotesTime* time, int years);
// Opens a database by its path (a local one: relative to [Notes] Directory).
NOTES_API NotesStatus DbOpenByPath(const char* path, NotesHandle* database);
// An id table of the notes of `noteClass` modified in [start, end]; deleted
// ones carry kNoteIdDeleted.  kNotesNoChanges when there is none.
NOTES_API NotesStatus DbChangedNotes(NotesHandle database, std::uint16_t noteClass,
                                     const NotesTime* start, const NotesTime* end,
                                     NotesHandle* table);
NOTES_API NotesStatus NotesMemLock(NotesHandle handle);
NOTES_API void NotesMemUnlock(NotesHandle handle);
NOTES_API NotesStatus IdTableCreate(NotesHandle* table);
NOTES_API NotesStatus IdTableInsert(NotesHandle table, std::uint32_t id, int* inserted);
// The first (first != 0) or next id, in ascending order; 0 at the end.
NOTES_API int IdTableScan(NotesHandle table, int first, std::uint32_t* id);
NOTES_API std::uint32_t IdTableCount(NotesHandle table);
NOTES_API NotesStatus IdTableEmpty(NotesHandle table);
// Deletes the notes of the table's ids (stubs stay).
NOTES_API NotesStatus DbDeleteNotes(NotesHandle database, NotesHandle table);
// Writes a new certifier file (mode 0600) of `organisation` whose password
// is kept as a hash; kNotesFileExists when there is one.
NOTES_API NotesStatus CertifierCreate(const char* password, const char* server,
                                      const char* organisation, const char* idPath,
                                      char* errorText, std::uint16_t errorLength);
// A certifier context valid until `expiry`; kNotesWrongPassword when the
// password does not open the file.  `name` (128 bytes) gets "/O=" + its
// organisation.
NOTES_API NotesStatus CertifierOpen(const NotesTime* expiry, const char* idPath,
                                    const char* password, char* name, NotesHandle* context);
NOTES_API void CertifierFree(NotesHandle context);
// Registers a person certified by `context` in the server's names.nsf, or
// the local one for an empty server: a Person document (FullName
// "CN=first last/OU=unit/O=organisation", FirstName, LastName, MailAddress
// `forward`, Comment).  No ID file and no password are made.
// kNotesNameExists when that full name is registered.
NOTES_API NotesStatus RegisterPerson(NotesHandle context, const char* server, const char* unit,
                                     const char* lastName, const char* firstName,
                                     const char* comment, const char* forward, std::uint16_t flags,
                                     char* errorText, std::uint16_t errorLength);
// Replication and compaction are written to <windows>/NOTESLOG.TXT.
NOTES_API NotesStatus Replicate(const char* server, std::uint16_t options, std::uint16_t count,
                                const char* const* files);
NOTES_API NotesStatus DbCompact(const char* path);
