// libnnotes.so: the stand-in of the Notes programming library over the
// files of notestore.h.
#include "outside/notes/notesapi.h"
#include "outside/notes/designstore.h"
#include "outside/notes/faults.h"
#include "outside/notes/libstate.h"
#include "outside/notes/notestore.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dirs.h"

namespace notesstandin::lib {

// Built at the first call, which the language makes happen once even when threads race for it.
State& Shared() {
  static State state;
  return state;
}

std::string NotesIni() { return platform::JoinPath(platform::WindowsDirectory(), "NOTES.INI"); }

std::string IniValue(const std::string& section, const std::string& key) {
  std::string value;
  notesstandin::ReadIni(NotesIni(), section, key, &value);
  return value;
}

// The length includes the closing NUL: "abcdef" into 4 bytes gives "abc". A null or zero-length
// buffer is left alone, so callers may pass one on untested.
void Copy(const std::string& text, char* buffer, std::size_t length) {
  if (!buffer || length == 0) return;
  const std::size_t n = std::min(text.size(), length - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// A server name's components without their "CN=" "OU=" "O=" labels, upper case.
std::string CanonicalServer(const std::string& name) { return notesstandin::AclName(name); }

// Takes three forms of name: "server!!file", an absolute path, and a path below the Directory
// setting of [Notes]. For "CN=Hub/O=Acme!!mail.nsf" the server becomes "HUB/ACME", the [Servers]
// line equal to it gives the directory, and "mail.nsf" is resolved there. A server that is not
// listed gives an empty string, with no fallback to the local directory.
std::string DatabaseDirectory(const std::string& path) {
  const auto bang = path.find("!!");
  if (bang != std::string::npos) {
    const std::string server = CanonicalServer(path.substr(0, bang));
    for (const auto& [name, dir] : notesstandin::ReadIniSection(NotesIni(), "Servers"))
      if (CanonicalServer(name) == server) return notesstandin::ResolveFolded(dir, path.substr(bang + 2));
    return "";
  }
  if (!path.empty() && path[0] == '/') return notesstandin::ResolveFolded("/", path);
  return notesstandin::ResolveFolded(IniValue("Notes", "Directory"), path);
}

// A class 1 note without a Form item counts as mail; one with a Form must carry one of the three
// names, in any letter case.
bool IsMail(const Note& note) {
  const std::string* form = note.Item("Form");
  return note.noteClass == 1 && (!form || ::strcasecmp(form->c_str(), "Memo") == 0 ||
                                 ::strcasecmp(form->c_str(), "FaxMemo") == 0 ||
                                 ::strcasecmp(form->c_str(), "NonDelivery Report") == 0);
}

// Two codes share "SendTo". A code without a case gets "Header" and its decimal number, so it
// still names an item that can be looked up.
std::string HeaderName(std::uint16_t item) {
  switch (item) {
    case kItemSendToWritten:
    case kItemSendTo: return "SendTo";
    case kItemCopyTo: return "CopyTo";
    case kItemSubject: return "Subject";
    case kItemFailure: return "FailureReason";
    case kItemBlindCopyTo: return "BlindCopyTo";
    case kItemReturnReceipt: return "ReturnReceipt";
    case kItemFrom: return "From";
    case kItemComposedDate: return "ComposedDate";
    case kItemPostedDate: return "PostedDate";
    case kItemIntendedRecipient: return "IntendedRecipient";
    case kItemForm: return "Form";
    case kItemDeliveryPriority: return "DeliveryPriority";
    case kItemDeliveryReport: return "DeliveryReport";
    case kItemFromDomain: return "FromDomain";
    default: return "Header" + std::to_string(item);
  }
}

// The pointer leads into the shared map, so it may be used only while the caller holds the mutex;
// another thread could close the message after that.
OpenMessage* FindMessage(State& s, NotesHandle message) {
  auto it = s.messages.find(message);
  return it == s.messages.end() ? nullptr : &it->second;
}

// The note at a list's index, read afresh.
bool ListNote(State& s, NotesHandle list, std::uint16_t index, Note* note, std::string* dir) {
  auto it = s.lists.find(list);
  if (it == s.lists.end() || index >= it->second.ids.size()) return false;
  *dir = it->second.directory;
  // The list keeps ids alone, so changes saved since it was opened are seen here, and a note that
  // cannot be loaded any more makes this false.
  return notesstandin::LoadNote(notesstandin::NotePath(*dir, it->second.ids[index]), note);
}

// The listed note whose routing recipient `number` is asked for; the
// caller holds the mutex.
NotesStatus RouteEntry(NotesHandle list, std::uint16_t index, std::uint16_t number, Note* note,
                       std::string* dir) {
  if (!ListNote(Shared(), list, index, note, dir)) return kNotesNoSuchNote;
  // Recipients are numbered from 0: with two of them, 0 and 1 pass and 2 is a bad index.
  return number < note->route.size() ? 0 : kNotesBadIndex;
}

}  // namespace notesstandin::lib

using namespace notesstandin::lib;
using notesstandin::Note;

NotesStatus NotesInit() {
  // Comes before the lock and the count, so an injected failure leaves the session as it was.
  NOTES_FAULT(11, "NotesInit");
  std::lock_guard lock(Shared().mutex);
  ++Shared().processInits;
  return 0;
}

void NotesTerm() {
  std::lock_guard lock(Shared().mutex);
  // Starts and ends are counted, and the session lasts until they balance. A surplus end is
  // ignored, so the next NotesInit still brings the count to 1.
  if (Shared().processInits > 0) --Shared().processInits;
}

NotesStatus NotesThreadInit() {
  NOTES_FAULT(16, "NotesThreadInit");
  std::lock_guard lock(Shared().mutex);
  // The process must be initialised before any of its threads; a refused call leaves no entry for
  // the thread.
  if (Shared().processInits == 0) return kNotesNotInitialised;
  ++Shared().threadInits[std::this_thread::get_id()];
  return 0;
}

void NotesThreadTerm() {
  std::lock_guard lock(Shared().mutex);
  auto it = Shared().threadInits.find(std::this_thread::get_id());
  // The entry goes when its count reaches 0, as the system may give a finished thread's id to a
  // new one.
  if (it != Shared().threadInits.end() && --it->second == 0) Shared().threadInits.erase(it);
}

int NotesEnvironment(const char* name, char* buffer, std::uint16_t length) {
  std::string value;
  // The tests run in this order so that a null name never reaches ReadIni. Each failing case
  // leaves an empty string in the buffer and returns 0.
  if (notesstandin::InjectedFault(416, "NotesEnvironment") != 0 || !name || !notesstandin::ReadIni(NotesIni(), "Notes", name, &value)) {
    Copy("", buffer, length);
    return 0;
  }
  Copy(value, buffer, length);
  return 1;
}

void OSLoadString(NotesHandle, NotesStatus code, char* buffer, std::uint16_t length) {
  // The table does not change once built, so it is read without the mutex. A code that is not in
  // it gives an empty string.
  static const std::map<NotesStatus, const char*> texts = {
      {kNotesNotFound, "File does not exist"},
      {kNotesBadHandle, "Invalid handle"},
      {kNotesNotInitialised, "Notes is not initialised"},
      {kNotesItemNotFound, "Note item not found"},
      {kNotesNoSuchNote, "Invalid or nonexistent document"},
      {kNotesWriteFailed, "Could not write the document"},
      {kNotesBadIndex, "No such entry in the list"},
      {kNotesDesignNotFound, "No design element of that name"},
      {kNotesNoAccess, "You are not allowed to do that in this database"},
  };
  auto it = texts.find(code);
  Copy(it == texts.end() ? "" : it->second, buffer, length);
}

// A missing or unknown setting gives 0, the same as any order other than these two.
int NotesDateOrder() {
  const std::string order = IniValue("Notes", "DateOrder");
  if (::strcasecmp(order.c_str(), "DMY") == 0) return 1;
  if (::strcasecmp(order.c_str(), "YMD") == 0) return 2;
  return 0;
}

// Joins the parts in the form DatabaseDirectory takes apart: "Hub" and "mail.nsf" give
// "Hub!!mail.nsf", and without a server the file stands alone. The caller's buffer must hold 256
// bytes; longer results are cut at 255 characters.
NotesStatus NotesNetPath(const char*, const char* server, const char* file, char* out) {
  NOTES_FAULT(938, "NotesNetPath");
  const std::string s = server ? server : "";
  const std::string f = file ? file : "";
  Copy(s.empty() ? f : s + "!!" + f, out, 256);
  return 0;
}

namespace notesstandin::lib {

// Takes the mutex itself, and that mutex is not recursive, so a caller must not hold it. NSFDbOpen
// and MailOpenFile share this work but check for faults first, each under its own ordinal.
NotesStatus OpenDatabase(const char* path, NotesHandle* database) {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  if (s.processInits == 0) return kNotesNotInitialised;
  const std::string dir = DatabaseDirectory(path ? path : "");
  // A directory counts as a database only if it holds DATABASE.INI. No handle is used up when the
  // open fails.
  if (dir.empty() || notesstandin::FindEntry(dir, "DATABASE.INI").empty()) return kNotesNotFound;
  *database = s.nextHandle++;
  // Databases, lists, messages and lookups draw their handles from one counter, so a number given
  // to one kind is not given to another.
  s.databases[*database] = Database{dir};
  return 0;
}

}  // namespace notesstandin::lib

NotesStatus NSFDbOpen(const char* path, NotesHandle* database) {
  NOTES_FAULT(2005, "NSFDbOpen");
  return OpenDatabase(path, database);
}

NotesStatus NSFDbClose(NotesHandle database) {
  NOTES_FAULT(2001, "NSFDbClose");
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  // Closing a handle twice gives a bad handle the second time. Lists and messages opened from the
  // database go on working, since they keep their own copy of its directory.
  return s.databases.erase(database) ? 0 : kNotesBadHandle;
}

NotesStatus NIFFindDesignNote(NotesHandle database, const char* name, std::uint16_t noteClass,
                              std::uint32_t* noteId) {
  NOTES_FAULT(2856, "NIFFindDesignNote");
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  auto it = s.databases.find(database);
  if (it == s.databases.end()) return kNotesBadHandle;
  // Reads the notes from disk at each call and takes the first whose class and title both match,
  // letter case aside. The caller may pass a null noteId just to ask whether the element exists.
  for (const Note& note : notesstandin::LoadNotes(it->second.directory)) {
    const std::string* title = note.Item("$Title");
    if (note.noteClass == noteClass && title && ::strcasecmp(title->c_str(), name) == 0) {
      if (noteId) *noteId = note.id;
      return 0;
    }
  }
  return kNotesDesignNotFound;
}

NotesStatus MailOpenFile(const char* path, NotesHandle* database) {
  NOTES_FAULT(3832, "MailOpenFile");
  return OpenDatabase(path, database);
}

NotesStatus MailCloseFile(NotesHandle database) {
  NOTES_FAULT(3809, "MailCloseFile");
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  return s.databases.erase(database) ? 0 : kNotesBadHandle;
}

NotesStatus MailListOpen(NotesHandle database, NotesHandle* list, std::uint16_t* count) {
  NOTES_FAULT(3813, "MailListOpen");
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  auto it = s.databases.find(database);
  if (it == s.databases.end()) return kNotesBadHandle;
  MessageList listed{database, it->second.directory, {}};
  // Notes marked by MailMessageDone are left out. The list stops at 65535 ids because the count
  // and the indexes have 16 bits. It is a snapshot, so an index keeps meaning the same note even
  // after others are deleted.
  for (const Note& note : notesstandin::LoadNotes(listed.directory))
    if (IsMail(note) && note.done == 0 && listed.ids.size() < 0xFFFF) listed.ids.push_back(note.id);
  *count = static_cast<std::uint16_t>(listed.ids.size());
  *list = s.nextHandle++;
  s.lists[*list] = std::move(listed);
  return 0;
}

// The handle's kind is not known here, so it is erased from each map it could be in; an unknown
// one does nothing. Databases and messages are not touched, as they have their own close calls.
void NotesMemFree(NotesHandle handle) {
  std::lock_guard lock(Shared().mutex);
  Shared().lists.erase(handle);
  Shared().lookups.erase(handle);
  Shared().nameLists.erase(handle);
  Shared().bodies.erase(handle);
  Shared().formulas.erase(handle);
  Shared().idTables.erase(handle);
  Shared().idCursors.erase(handle);
}

NotesStatus MailMessageOpen(NotesHandle list, std::uint16_t index, NotesHandle* message) {
  NOTES_FAULT(3831, "MailMessageOpen");
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  OpenMessage open;
  if (!ListNote(s, list, index, &open.note, &open.directory)) return kNotesNoSuchNote;
  *message = s.nextHandle++;
  // The message holds its own copy of the note, so it outlives the list it came from and does not
  // show later changes on disk.
  s.messages[*message] = std::move(open);
  return 0;
}

NotesStatus MailMessageClose(NotesHandle message) {
  NOTES_FAULT(3808, "MailMessageClose");
  std::lock_guard lock(Shared().mutex);
  // A memo being written is dropped unsaved when it is closed.
  return Shared().messages.erase(message) || Shared().notes.erase(message) ? 0 : kNotesBadHandle;
}

NotesStatus MailMessageDone(NotesHandle list, std::uint16_t index) {
  NOTES_FAULT(3834, "MailMessageDone");
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  Note note;
  std::string dir;
  if (!ListNote(s, list, index, &note, &dir)) return kNotesNoSuchNote;
  // An empty route alone does not mean delivered, since a note may never have had one. With the
  // mark that MailRemoveRoutingRecipient leaves, it means the last recipient was taken off, and
  // the note is deleted. Other notes are kept and marked done, which hides them from the next
  // MailListOpen.
  if (note.route.empty() && note.Item("$RouteRemoved"))
    return notesstandin::DeleteNote(dir, note.id) ? 0 : kNotesWriteFailed;
  note.done = 1;
  return notesstandin::SaveNote(dir, &note) ? 0 : kNotesWriteFailed;
}

// An unknown handle, a missing $Type and one that is no number all give 0.
std::uint16_t MailMessageType(NotesHandle message) {
  std::lock_guard lock(Shared().mutex);
  OpenMessage* m = FindMessage(Shared(), message);
  const std::string* type = m ? m->note.Item("$Type") : nullptr;
  return type ? static_cast<std::uint16_t>(std::atoi(type->c_str())) : 0;
}

int MailIsNonDelivery(NotesHandle message) {
  std::lock_guard lock(Shared().mutex);
  OpenMessage* m = FindMessage(Shared(), message);
  const std::string* form = m ? m->note.Item("Form") : nullptr;
  return form && ::strcasecmp(form->c_str(), "NonDelivery Report") == 0 ? 1 : 0;
}

NotesStatus MailOriginator(NotesHandle message, char* buffer, std::uint16_t length) {
  NOTES_FAULT(3826, "MailOriginator");
  std::lock_guard lock(Shared().mutex);
  OpenMessage* m = FindMessage(Shared(), message);
  if (!m) return kNotesBadHandle;
  const std::string* from = m->note.Item("From");
  // The buffer is emptied when the item is missing, but left untouched for a bad handle.
  Copy(from ? *from : "", buffer, length);
  return from ? 0 : kNotesItemNotFound;
}

// Has no status to return, so a note that cannot be read looks like one of level 1 with no
// recipients. Either output may be null.
void MailPriority(NotesHandle list, std::uint16_t index, std::uint16_t* priority,
                  std::uint16_t* routingCount) {
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  Note note;
  std::string dir;
  const bool found = ListNote(s, list, index, &note, &dir);
  const std::string* value = found ? note.Item("DeliveryPriority") : nullptr;
  // Written as a letter (L N H), or as its number.
  std::uint16_t level = 1;
  if (value && !value->empty()) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>((*value)[0])));
    // Only the first letter counts, in either case: "High" gives 2 and "low" gives 0. Other text
    // is read as a number, so "2" gives 2 and a word such as "Fast" gives 0.
    level = c == 'L' ? 0 : c == 'N' ? 1 : c == 'H' ? 2 : static_cast<std::uint16_t>(std::atoi(value->c_str()));
  }
  if (priority) *priority = level;
  if (routingCount) *routingCount = found ? static_cast<std::uint16_t>(note.route.size()) : 0;
}

NotesStatus MailRoutingRecipient(NotesHandle list, std::uint16_t index, std::uint16_t number,
                                 char* buffer, std::uint16_t length) {
  NOTES_FAULT(3827, "MailRoutingRecipient");
  std::lock_guard lock(Shared().mutex);
  Note note;
  std::string dir;
  // RouteEntry works on the shared state without locking, so the lock above has to come first.
  if (NotesStatus status = RouteEntry(list, index, number, &note, &dir)) return status;
  Copy(note.route[number], buffer, length);
  return 0;
}

// The last '@' splits the address: "Ann@Hub@Acme" gives the user "Ann@Hub" and the domain "Acme".
// Without one the domain is empty. The buffers must hold 257 and 33 bytes.
void MailSplitAddress(const char* address, char* user, char* domain) {
  const std::string text = address ? address : "";
  const auto at = text.rfind('@');
  Copy(at == std::string::npos ? text : text.substr(0, at), user, 257);
  Copy(at == std::string::npos ? "" : text.substr(at + 1), domain, 33);
}

NotesStatus MailRemoveRoutingRecipient(NotesHandle list, std::uint16_t index,
                                       std::uint16_t number) {
  NOTES_FAULT(3814, "MailRemoveRoutingRecipient");
  std::lock_guard lock(Shared().mutex);
  Note note;
  std::string dir;
  if (NotesStatus status = RouteEntry(list, index, number, &note, &dir)) return status;
  // Later recipients move down by one: after number 0 of A, B, C is removed, B is number 0. A
  // caller removing several must go from the highest number down or allow for the shift.
  note.route.erase(note.route.begin() + number);
  // Lets MailMessageDone tell a route that was emptied from one that was never there.
  note.SetItem("$RouteRemoved", "1");
  // Saved at once because the note is only a local copy; the next call on this index reads it from
  // disk again.
  return notesstandin::SaveNote(dir, &note) ? 0 : kNotesWriteFailed;
}

NotesStatus MailHeaderItem(NotesHandle message, std::uint16_t item, char* buffer,
                           std::uint32_t length, std::uint32_t* size) {
  NOTES_FAULT(3823, "MailHeaderItem");
  std::lock_guard lock(Shared().mutex);
  OpenMessage* m = FindMessage(Shared(), message);
  if (!m) return kNotesBadHandle;
  const std::string* value = m->note.Item(HeaderName(item));
  Copy(value ? *value : "", buffer, length);
  // Gives the full length without the NUL, even when the copy was cut: a value of 300 characters
  // in a 256-byte buffer leaves 255 there and reports 300, which tells the caller to ask again
  // with more room.
  if (size) *size = value ? static_cast<std::uint32_t>(value->size()) : 0;
  return value ? 0 : kNotesItemNotFound;
}

NotesStatus MailBodyText(NotesHandle message, const char* path) {
  NOTES_FAULT(3845, "MailBodyText");
  std::lock_guard lock(Shared().mutex);
  OpenMessage* m = FindMessage(Shared(), message);
  if (!m) return kNotesBadHandle;
  const std::string* body = m->note.Item("Body");
  if (!body) return kNotesItemNotFound;
  // CR LF line ends, at most 80 characters a line, tabs as blanks.
  std::string out;
  std::size_t column = 0;
  for (char c : *body) {
    // Dropped so that a CR LF in the body, whose LF is written out as CR LF below, does not end up
    // with two CRs.
    if (c == '\r') continue;
    // A full line is broken only when another character arrives. Thus 80 characters and a line end
    // give one break, while an 81st character starts a new line and is written there with the
    // column at 1.
    if (c == '\n' || column == 80) {
      out += "\r\n";
      column = 0;
      if (c == '\n') continue;
    }
    out += c == '\t' ? ' ' : c;
    ++column;
  }
  // Closes the last line whatever came before it, so an empty body gives one blank line.
  out += "\r\n";
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << out;
  file.flush();
  return file ? 0 : kNotesWriteFailed;
}

int MailAttachment(NotesHandle message, std::uint16_t number, char* fileName,
                   std::uint16_t nameLength, std::uint32_t* size) {
  std::lock_guard lock(Shared().mutex);
  OpenMessage* m = FindMessage(Shared(), message);
  if (!m || number >= m->note.attachments.size()) return 0;
  // Tested after the range, so only calls for an attachment that exists count as uses; the last
  // call of a loop that runs until 0 does not. The fault makes the attachment look absent.
  if (notesstandin::InjectedFault(3819, "MailAttachment") != 0) return 0;
  const auto& [name, file] = m->note.attachments[number];
  Copy(name, fileName, nameLength);
  // Opened at its end so that the position is the size. If the file cannot be opened, the
  // attachment is still reported, with size 0.
  std::ifstream in(m->directory + "/" + file, std::ios::binary | std::ios::ate);
  if (size) *size = in ? static_cast<std::uint32_t>(in.tellg()) : 0;
  return 1;
}

NotesStatus MailExtractAttachment(NotesHandle message, std::uint16_t number, const char* path) {
  NOTES_FAULT(3817, "MailExtractAttachment");
  std::lock_guard lock(Shared().mutex);
  OpenMessage* m = FindMessage(Shared(), message);
  if (!m) return kNotesBadHandle;
  if (number >= m->note.attachments.size()) return kNotesBadIndex;
  std::ifstream in(m->directory + "/" + m->note.attachments[number].second, std::ios::binary);
  // The source is opened before the target, so a missing attachment file does not create or empty
  // the file at path.
  if (!in) return kNotesNotFound;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  out.flush();
  return out ? 0 : kNotesWriteFailed;
}

NotesStatus MailNamedItem(NotesHandle message, const char* name, char* buffer,
                          std::uint16_t length) {
  // Ordinal 0 is never looked up by InjectedFault, so a fault for this entry can be set by name
  // only.
  NOTES_FAULT(0, "MailNamedItem");
  std::lock_guard lock(Shared().mutex);
  OpenMessage* m = FindMessage(Shared(), message);
  if (!m) return kNotesBadHandle;
  const std::string* value = name ? m->note.Item(name) : nullptr;
  Copy(value ? *value : "", buffer, length);
  return value ? 0 : kNotesItemNotFound;
}

NotesStatus NotesLookupPerson(const char* server, const char* commonName, NotesHandle* matches,
                              std::uint16_t* count) {
  NOTES_FAULT(2815, "NotesLookupPerson");
  State& s = Shared();
  std::lock_guard lock(s.mutex);
  if (s.processInits == 0) return kNotesNotInitialised;
  // The address book is looked for under the server's name, even when that is empty, so it is
  // found only through a [Servers] line.
  const std::string dir = DatabaseDirectory(std::string(server ? server : "") + "!!names.nsf");
  if (dir.empty()) return kNotesNotFound;
  const std::string wanted = commonName ? commonName : "";
  std::vector<Note> found;
  for (Note& note : notesstandin::LoadNotes(dir)) {
    const std::string* form = note.Item("Form");
    const std::string* full = note.Item("FullName");
    if (!form || ::strcasecmp(form->c_str(), "Person") != 0 || !full) continue;
    // FullName may list several names; only the first is compared, cut to its common name. "CN=Ann
    // Lee/O=Acme,Ann" becomes "CN=Ann Lee/O=Acme", then "Ann Lee/O=Acme", then "Ann Lee".
    std::string first = full->substr(0, full->find(','));
    if (first.rfind("CN=", 0) == 0) first = first.substr(3);
    first = first.substr(0, first.find('/'));
    if (!wanted.empty() && ::strcasecmp(first.c_str(), wanted.c_str()) == 0)
      found.push_back(std::move(note));
  }
  *count = static_cast<std::uint16_t>(std::min<std::size_t>(found.size(), 0xFFFF));
  *matches = s.nextHandle++;
  // No match is still a success: the caller gets a count of 0 and a handle that has to be released
  // with NotesMemFree like any other.
  s.lookups[*matches] = std::move(found);
  return 0;
}

NotesStatus NotesLookupItem(NotesHandle matches, std::uint16_t number, const char* item,
                            char* buffer, std::uint16_t length) {
  NOTES_FAULT(2840, "NotesLookupItem");
  std::lock_guard lock(Shared().mutex);
  auto it = Shared().lookups.find(matches);
  if (it == Shared().lookups.end()) return kNotesBadHandle;
  if (number >= it->second.size()) return kNotesBadIndex;
  // Reads the notes kept by the lookup, so changes saved in the address book since then do not
  // show. A null item name is answered as a missing item.
  const std::string* value = item ? it->second[number].Item(item) : nullptr;
  Copy(value ? *value : "", buffer, length);
  return value ? 0 : kNotesItemNotFound;
}

// Gives 0 for a handle that is not an open message.
std::uint32_t MailMessageId(NotesHandle message) {
  std::lock_guard lock(Shared().mutex);
  OpenMessage* m = FindMessage(Shared(), message);
  return m ? m->note.id : 0;
}

// Lets a caller check that all it opened was released: the sum is 0 when no handle is left. Scan
// positions in idCursors and the init counts are not part of it.
int NotesOpenHandles() {
  std::lock_guard lock(Shared().mutex);
  const State& s = Shared();
  return static_cast<int>(s.databases.size() + s.lists.size() + s.messages.size() +
                          s.lookups.size() + s.notes.size() + s.nameLists.size() +
                          s.bodies.size() + s.formulas.size() + s.idTables.size() +
                          s.certifiers.size());
}
