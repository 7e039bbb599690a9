// notesbinding: the entries of the Notes programming library that the
// connector calls, resolved once per process from libnnotes.so in the
// program directory (platform/library.h).  Null when the library or one of
// its entries is missing; the reason is in *error.
#pragma once

#include <string>

#include "outside/notes/notesapi.h"

namespace ntslink {

// One pointer for each library entry the connector uses. Taking the type with decltype from the
// declarations in notesapi.h keeps the signatures in one place, and since decltype does not
// evaluate its operand, it creates no link-time need for the library. The slots are filled by name
// in notesbinding.cpp, so their order here has no effect on the lookup. A new entry needs a field
// here and a bind line there; without the second it stays null although Notes reports success.
struct NotesEntries {
  decltype(&::NotesInit) init;                      // 11
  decltype(&::NotesTerm) term;                      // 13
  decltype(&::NotesThreadInit) threadInit;          // 16
  decltype(&::NotesThreadTerm) threadTerm;          // 17
  decltype(&::NotesEnvironment) environment;        // 416
  decltype(&::OSLoadString) loadString;             // 707
  decltype(&::NotesDateOrder) dateOrder;            // 708
  decltype(&::NotesNetPath) netPath;                // 938
  // The slot names are the connector's own and need not resemble the library's: this one is looked
  // up as "NSFDbOpen", while dbOpenByPath below is a separate entry with its own type.
  decltype(&::NSFDbOpen) dbOpen;                    // 2005
  decltype(&::NSFDbClose) dbClose;                  // 2001
  decltype(&::NIFFindDesignNote) findDesignNote;    // 2856
  decltype(&::MailOpenFile) mailOpen;               // 3832
  decltype(&::MailCloseFile) mailClose;             // 3809
  decltype(&::MailListOpen) listOpen;               // 3813
  decltype(&::NotesMemFree) memFree;                // 143
  decltype(&::MailMessageOpen) messageOpen;         // 3831
  decltype(&::MailMessageClose) messageClose;       // 3808
  decltype(&::MailMessageDone) messageDone;         // 3834
  decltype(&::MailMessageType) messageType;         // 3844
  decltype(&::MailIsNonDelivery) isNonDelivery;     // 3828
  decltype(&::MailOriginator) originator;           // 3826
  decltype(&::MailPriority) priority;               // 3822
  decltype(&::MailRoutingRecipient) routingRecipient;  // 3827
  decltype(&::MailSplitAddress) splitAddress;       // 3833
  decltype(&::MailRemoveRoutingRecipient) removeRoutingRecipient;  // 3814
  decltype(&::MailHeaderItem) headerItem;           // 3823
  decltype(&::MailBodyText) bodyText;               // 3845
  decltype(&::MailAttachment) attachment;           // 3819
  decltype(&::MailExtractAttachment) extractAttachment;  // 3817
  decltype(&::MailNamedItem) namedItem;
  decltype(&::NotesLookupPerson) lookupPerson;      // 2815
  decltype(&::NotesLookupItem) lookupItem;          // 2840
  decltype(&::MailMessageId) messageId;
  decltype(&::MailBodyRich) bodyRich;          // 3846
  decltype(&::NoteGetTime) getTime;            // 2180
  decltype(&::NotesCurrentTime) currentTime;   // 165
  decltype(&::NotesTimeToText) timeToText;     // 224
  decltype(&::FormulaCompile) formulaCompile;  // 2040
  decltype(&::DbSearch) search;                // 2195
  decltype(&::NoteCreate) noteCreate;          // 2009
  decltype(&::NoteOpen) noteOpen;              // 2011
  decltype(&::NoteClose) noteClose;            // 2008
  decltype(&::NoteUpdate) noteUpdate;          // 2013
  // The prefix differs from the neighbouring note entries. The text given to bind has to match the
  // exported name exactly, so it cannot be derived from the slot name.
  decltype(&::NSFNoteDelete) noteDelete;       // 2010
  // Text and number items have separate slots, each with the type of its own declaration, so the
  // compiler checks the arguments of either call.
  decltype(&::NoteAppendText) appendText;      // 2006
  decltype(&::NoteAppendNumber) appendNumber;  // 2006
  decltype(&::NoteGetText) getText;            // 2177
  decltype(&::NoteHasItem) hasItem;            // 2062
  decltype(&::MailCreateMemo) createMemo;      // 3811
  decltype(&::NameListAlloc) listAlloc;        // 2109
  decltype(&::NameListAdd) listAdd;            // 2113
  decltype(&::MailSetRecipients) setRecipients; // 3805
  decltype(&::MailPutHeaderList) putHeaderList; // 3803
  decltype(&::MailPutHeaderItem) putHeaderItem; // 3802
  decltype(&::MailPutHeaderTime) putHeaderTime; // 3802
  decltype(&::MailBodyCreate) bodyCreate;      // 3810
  decltype(&::MailBodyAppend) bodyAppend;      // 3806
  decltype(&::MailBodyPut) bodyPut;            // 3801
  decltype(&::MailBodyPutRich) bodyPutRich;    // 3848
  decltype(&::MailAttach) attach;              // 3804
  decltype(&::DbNewOriginatorId) newOriginator; // 2064
  decltype(&::NoteSetInfo) setInfo;            // 2051
  decltype(&::NotesConstantTime) constantTime; // 451
  decltype(&::NotesTimeCompare) timeCompare;   // 232
  decltype(&::NotesTimeAdjust) timeAdjust;     // 210
  decltype(&::DbOpenByPath) dbOpenByPath;      // 2133
  decltype(&::DbChangedNotes) changedNotes;    // 2118
  decltype(&::NotesMemLock) memLock;           // 182
  decltype(&::NotesMemUnlock) memUnlock;       // 183
  decltype(&::IdTableCreate) idCreate;         // 320
  decltype(&::IdTableInsert) idInsert;         // 321
  decltype(&::IdTableScan) idScan;             // 323
  decltype(&::IdTableCount) idCount;           // 324
  decltype(&::IdTableEmpty) idEmpty;           // 327
  decltype(&::DbDeleteNotes) deleteNotes;      // 2162
  decltype(&::CertifierCreate) certifierCreate; // 3603
  decltype(&::CertifierOpen) certifierOpen;    // 1559
  decltype(&::CertifierFree) certifierFree;    // 1560
  decltype(&::RegisterPerson) registerPerson;  // 3601
  decltype(&::Replicate) replicate;            // 4108
  decltype(&::DbCompact) compact;              // 2266
};

// The first call does the loading and may take noticeably longer than the rest. The result points
// to a static table: callers must test it for null, must not free it, and may keep it for the life
// of the process. A caller that does not need the reason can leave out `error`, which is written
// only on failure. Calls from several threads are allowed, as the loading runs under
// std::call_once.
const NotesEntries* Notes(std::string* error = nullptr);

}  // namespace ntslink
