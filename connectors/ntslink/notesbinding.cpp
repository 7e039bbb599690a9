/*
 * Loads the Notes library on the first call to Notes and fills one table of function pointers that
 * the whole process shares. Later calls skip the loading and return the same table, or null with
 * the same stored reason if the first attempt failed. Threads that arrive during the first call
 * wait for it, so none sees a half-filled table. The table is handed out only when each lookup in
 * the list succeeded, which lets callers use its slots without testing them one by one.
 */
#include "connectors/ntslink/notesbinding.h"

#include <mutex>

#include "platform/dirs.h"
#include "platform/library.h"

namespace ntslink {

const NotesEntries* Notes(std::string* error) {
  static std::once_flag once;
  // Static like the table, so the library object lives as long as the pointers taken from it.
  static platform::Library library;
  // The braces set each slot to null. A field added to NotesEntries without a bind line below
  // would stay null while `complete` still became true, so the two lists must grow together.
  static NotesEntries entries{};
  static bool complete = false;
  static std::string reason;
  // The lambda captures nothing because all it touches is static. It returns normally on failure
  // too, which marks the flag as done: a library installed later is found only after a restart of
  // the process.
  std::call_once(once, [] {
    if (!library.Open(platform::JoinPath(platform::ProgramDirectory(), "libnnotes.so"), &reason))
      return;
    bool all = true;
    // The slot's own type gives the type of the pointer; the reference is stripped since `slot` is
    // bound by reference. The name is plain text that the compiler cannot compare with the slot,
    // so a wrong pairing would compile. A miss clears `all`, but the remaining names are still
    // tried.
    auto bind = [&](auto& slot, const char* name) {
      slot = library.Function<std::remove_reference_t<decltype(slot)>>(name, &reason);
      if (!slot) all = false;
    };
    bind(entries.init, "NotesInit");
    bind(entries.term, "NotesTerm");
    bind(entries.threadInit, "NotesThreadInit");
    bind(entries.threadTerm, "NotesThreadTerm");
    bind(entries.environment, "NotesEnvironment");
    bind(entries.loadString, "OSLoadString");
    bind(entries.dateOrder, "NotesDateOrder");
    bind(entries.netPath, "NotesNetPath");
    bind(entries.dbOpen, "NSFDbOpen");
    bind(entries.dbClose, "NSFDbClose");
    bind(entries.findDesignNote, "NIFFindDesignNote");
    bind(entries.mailOpen, "MailOpenFile");
    bind(entries.mailClose, "MailCloseFile");
    bind(entries.listOpen, "MailListOpen");
    bind(entries.memFree, "NotesMemFree");
    bind(entries.messageOpen, "MailMessageOpen");
    bind(entries.messageClose, "MailMessageClose");
    bind(entries.messageDone, "MailMessageDone");
    bind(entries.messageType, "MailMessageType");
    bind(entries.isNonDelivery, "MailIsNonDelivery");
    bind(entries.originator, "MailOriginator");
    bind(entries.priority, "MailPriority");
    bind(entries.routingRecipient, "MailRoutingRecipient");
    bind(entries.splitAddress, "MailSplitAddress");
    bind(entries.removeRoutingRecipient, "MailRemoveRoutingRecipient");
    bind(entries.headerItem, "MailHeaderItem");
    bind(entries.bodyText, "MailBodyText");
    bind(entries.attachment, "MailAttachment");
    bind(entries.extractAttachment, "MailExtractAttachment");
    bind(entries.namedItem, "MailNamedItem");
    bind(entries.lookupPerson, "NotesLookupPerson");
    bind(entries.lookupItem, "NotesLookupItem");
    bind(entries.messageId, "MailMessageId");
    bind(entries.bodyRich, "MailBodyRich");
    bind(entries.getTime, "NoteGetTime");
    bind(entries.currentTime, "NotesCurrentTime");
    bind(entries.timeToText, "NotesTimeToText");
    bind(entries.formulaCompile, "FormulaCompile");
    bind(entries.search, "DbSearch");
    bind(entries.noteCreate, "NoteCreate");
    bind(entries.noteOpen, "NoteOpen");
    bind(entries.noteClose, "NoteClose");
    bind(entries.noteUpdate, "NoteUpdate");
    bind(entries.noteDelete, "NSFNoteDelete");
    bind(entries.appendText, "NoteAppendText");
    bind(entries.appendNumber, "NoteAppendNumber");
    bind(entries.getText, "NoteGetText");
    bind(entries.hasItem, "NoteHasItem");
    bind(entries.createMemo, "MailCreateMemo");
    bind(entries.listAlloc, "NameListAlloc");
    bind(entries.listAdd, "NameListAdd");
    bind(entries.setRecipients, "MailSetRecipients");
    bind(entries.putHeaderList, "MailPutHeaderList");
    bind(entries.putHeaderItem, "MailPutHeaderItem");
    bind(entries.putHeaderTime, "MailPutHeaderTime");
    bind(entries.bodyCreate, "MailBodyCreate");
    bind(entries.bodyAppend, "MailBodyAppend");
    bind(entries.bodyPut, "MailBodyPut");
    bind(entries.bodyPutRich, "MailBodyPutRich");
    bind(entries.attach, "MailAttach");
    bind(entries.newOriginator, "DbNewOriginatorId");
    bind(entries.setInfo, "NoteSetInfo");
    bind(entries.constantTime, "NotesConstantTime");
    bind(entries.timeCompare, "NotesTimeCompare");
    bind(entries.timeAdjust, "NotesTimeAdjust");
    bind(entries.dbOpenByPath, "DbOpenByPath");
    bind(entries.changedNotes, "DbChangedNotes");
    bind(entries.memLock, "NotesMemLock");
    bind(entries.memUnlock, "NotesMemUnlock");
    bind(entries.idCreate, "IdTableCreate");
    bind(entries.idInsert, "IdTableInsert");
    bind(entries.idScan, "IdTableScan");
    bind(entries.idCount, "IdTableCount");
    bind(entries.idEmpty, "IdTableEmpty");
    bind(entries.deleteNotes, "DbDeleteNotes");
    bind(entries.certifierCreate, "CertifierCreate");
    bind(entries.certifierOpen, "CertifierOpen");
    bind(entries.certifierFree, "CertifierFree");
    bind(entries.registerPerson, "RegisterPerson");
    bind(entries.replicate, "Replicate");
    bind(entries.compact, "DbCompact");
    complete = all;
  });
  // The reason is copied out on each failed call, not just the first. On success *error is left
  // untouched.
  if (!complete && error) *error = reason;
  return complete ? &entries : nullptr;
}

}  // namespace ntslink
