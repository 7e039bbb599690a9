// libnnotes.so: documents, items, formulas, searches, times and memos.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "outside/notes/faults.h"
#include "outside/notes/libstate.h"
#include "outside/notes/notesapi.h"
#include "outside/notes/notestore.h"
#include "outside/notes/richtext.h"

using namespace notesstandin::lib;
using notesstandin::Note;

namespace {

// The note of a handle: a document or memo, else an open mail message.
Note* AnyNote(State& s, NotesHandle handle) {
  // The pointer leads into the map itself, so it holds only while the caller keeps the mutex and
  // the entry is not erased.
  if (auto it = s.notes.find(handle); it != s.notes.end()) return &it->second.note;
  if (auto it = s.messages.find(handle); it != s.messages.end()) return &it->second.note;
  return nullptr;
}

// Looks at documents and memos only, so the functions that change a note answer kNotesBadHandle
// for an open mail message, though AnyNote can read it.
OpenNote* Writable(State& s, NotesHandle handle) {
  auto it = s.notes.find(handle);
  return it == s.notes.end() ? nullptr : &it->second;
}

std::string ReadWhole(const std::string& path, bool* ok) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  *ok = static_cast<bool>(in) || in.eof();
  // An empty file still counts as read: copying no characters marks out as failed, not in, and the
  // result is an empty string.
  if (!in.is_open()) *ok = false;
  return out.str();
}

// The form of `Form="X"` or `(Form = "X")`; false for any other text.
bool ParseFormula(const std::string& text, std::string* form) {
  // The read position, moved past each part as it is matched. Only spaces are skipped, so a tab
  // makes the text fail.
  std::size_t at = 0;
  auto blanks = [&] {
    while (at < text.size() && text[at] == ' ') ++at;
  };
  // The parenthesis must be the very first character; a space before it makes the keyword test
  // below fail.
  const bool parenthesised = !text.empty() && text[0] == '(';
  if (parenthesised) ++at;
  blanks();
  // The keyword matches in any letter case.
  if (text.compare(at, 4, "Form") != 0 && ::strncasecmp(text.c_str() + at, "Form", 4) != 0)
    return false;
  at += 4;
  blanks();
  if (at >= text.size() || text[at] != '=') return false;
  ++at;
  blanks();
  if (at >= text.size() || text[at] != '"') return false;
  // There is no escape for a quote, so the name ends at the next one. In Form="Memo" the quotes
  // stand at 5 and 10, and the four characters from 6 are taken.
  const auto close = text.find('"', at + 1);
  if (close == std::string::npos) return false;
  *form = text.substr(at + 1, close - at - 1);
  at = close + 1;
  blanks();
  if (parenthesised) {
    if (at >= text.size() || text[at] != ')') return false;
    ++at;
  }
  // Nothing may follow, so a formula with a second condition is refused, as is an empty name. By
  // now *form may be set although the result is false, so callers must test the result first.
  return at == text.size() && !form->empty();
}

}  // namespace

// Writes the body of a memo or mail message to path as a rich text envelope, replacing the file's
// contents. A stored $RichBody wins; a plain Body is turned into RTF first, and only a note with
// neither gives kNotesItemNotFound.
NotesStatus MailBodyRich(NotesHandle message, const char* path, std::uint32_t* size) {
  NOTES_FAULT(3846, "MailBodyRich");
  std::lock_guard lock(Shared().mutex);
  Note* note = AnyNote(Shared(), message);
  if (!note) return kNotesBadHandle;
  const std::string* rich = note->Item("$RichBody");
  const std::string* text = note->Item("Body");
  if (!rich && !text) return kNotesItemNotFound;
  const std::string envelope =
      notesstandin::WrapRichText(rich ? *rich : notesstandin::PlainTextToRtf(*text));
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << envelope;
  // Flushing before the test brings out write errors that would otherwise stay hidden in the
  // buffer.
  file.flush();
  if (!file) return kNotesWriteFailed;
  // Counts the whole envelope as written, not just the RTF inside it.
  if (size) *size = static_cast<std::uint32_t>(envelope.size());
  return 0;
}

// Returns 1 when a time was found and 0 otherwise; an injected fault also shows as 0, since there
// is no status to return.
int NoteGetTime(NotesHandle note, const char* name, NotesTime* time) {
  if (notesstandin::InjectedFault(2180, "NoteGetTime") != 0) return 0;
  std::lock_guard lock(Shared().mutex);
  Note* n = AnyNote(Shared(), note);
  const std::string* value = n && name ? n->Item(name) : nullptr;
  if (!value || value->empty()) return 0;
  char* end = nullptr;
  // Times are kept as decimal seconds, the form MailPutHeaderTime writes. The whole value must
  // parse: "1700000000" is a time, "12 May" is not.
  const long long seconds = std::strtoll(value->c_str(), &end, 10);
  if (*end != '\0') return 0;  // a text item, not a time
  if (time) time->seconds = seconds;
  return 1;
}

void NotesCurrentTime(NotesTime* time) {
  if (time) time->seconds = static_cast<std::int64_t>(std::time(nullptr));
}

NotesStatus NotesTimeToText(const NotesTime* time, char* buffer, std::uint16_t length) {
  NOTES_FAULT(224, "NotesTimeToText");
  if (!time) return kNotesBadHandle;
  const std::time_t when = static_cast<std::time_t>(time->seconds);
  std::tm local{};
  // Gives local time, so the same NotesTime reads differently under another time zone setting.
  localtime_r(&when, &local);
  // For 5 March 2024, order 1 gives 05/03/2024, order 2 gives 2024/03/05, and any other value
  // gives 03/05/2024.
  const int order = NotesDateOrder();
  char text[40];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024.
  const int y = local.tm_year + 1900, m = local.tm_mon + 1, d = local.tm_mday;
  if (order == 1)
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", d, m, y);
  else if (order == 2)
    std::snprintf(text, sizeof text, "%04d/%02d/%02d", y, m, d);
  else
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", m, d, y);
  char clock[16];
  std::snprintf(clock, sizeof clock, " %02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
  Copy(std::string(text) + clock, buffer, length);
  return 0;
}

NotesStatus FormulaCompile(const char* text, NotesHandle* formula) {
  NOTES_FAULT(2040, "FormulaCompile");
  std::string form;
  // Parsing touches no shared state and so needs no lock. On failure no handle is taken and
  // *formula stays unset.
  if (!text || !ParseFormula(text, &form)) return kNotesBadFormula;
  std::lock_guard lock(Shared().mutex);
  *formula = Shared().nextHandle++;
  Shared().formulas[*formula] = form;
  return 0;
}

// Calls the routine once for each note of the class whose Form item equals the compiled form name.
// A nonzero status from the routine ends the search and becomes the result.
NotesStatus DbSearch(NotesHandle database, NotesHandle formula, std::uint16_t noteClass,
                     NotesSearchRoutine routine, void* context) {
  NOTES_FAULT(2195, "DbSearch");
  // Ids are gathered under the lock and outlive it. The list is a snapshot, so the routine may
  // meet an id whose note has been deleted since.
  std::vector<std::uint32_t> ids;
  {
    std::lock_guard lock(Shared().mutex);
    State& s = Shared();
    auto db = s.databases.find(database);
    auto f = s.formulas.find(formula);
    if (db == s.databases.end() || f == s.formulas.end()) return kNotesBadHandle;
    for (const Note& note : notesstandin::LoadNotes(db->second.directory)) {
      const std::string* form = note.Item("Form");
      // A note without a Form item does not match; the names are compared without regard to case.
      if (note.noteClass == noteClass && form && ::strcasecmp(form->c_str(), f->second.c_str()) == 0)
        ids.push_back(note.id);
    }
  }
  // The routine runs without the lock: it opens and closes notes itself.
  for (std::uint32_t id : ids)
    if (routine)
      if (NotesStatus status = routine(context, id)) return status;
  return 0;
}

namespace {

// Serves both NoteCreate and MailCreateMemo. The note exists only in memory until NoteUpdate saves
// it.
NotesStatus CreateNote(NotesHandle database, NotesHandle* note) {
  std::lock_guard lock(Shared().mutex);
  State& s = Shared();
  auto db = s.databases.find(database);
  if (db == s.databases.end()) return kNotesBadHandle;
  OpenNote open;
  // The directory is copied, so the note does not need the database handle again when it is saved.
  open.directory = db->second.directory;
  open.note.modified = static_cast<long long>(std::time(nullptr));
  *note = s.nextHandle++;
  s.notes[*note] = std::move(open);
  return 0;
}

}  // namespace

NotesStatus NoteCreate(NotesHandle database, NotesHandle* note) {
  NOTES_FAULT(2009, "NoteCreate");
  return CreateNote(database, note);
}

// Loads a private copy of the note. Two handles on one note do not see each other's changes, and
// the later NoteUpdate writes its whole copy over the earlier one.
NotesStatus NoteOpen(NotesHandle database, std::uint32_t noteId, NotesHandle* note) {
  NOTES_FAULT(2011, "NoteOpen");
  std::lock_guard lock(Shared().mutex);
  State& s = Shared();
  auto db = s.databases.find(database);
  if (db == s.databases.end()) return kNotesBadHandle;
  OpenNote open;
  open.directory = db->second.directory;
  if (!notesstandin::LoadNote(notesstandin::NotePath(open.directory, noteId), &open.note))
    return kNotesNoSuchNote;
  *note = s.nextHandle++;
  s.notes[*note] = std::move(open);
  return 0;
}

// Drops whatever NoteUpdate has not saved, attachments waiting in pendingFiles included.
NotesStatus NoteClose(NotesHandle note) {
  NOTES_FAULT(2008, "NoteClose");
  std::lock_guard lock(Shared().mutex);
  return Shared().notes.erase(note) ? 0 : kNotesBadHandle;
}

NotesStatus NoteUpdate(NotesHandle note, std::uint16_t) {
  NOTES_FAULT(2013, "NoteUpdate");
  std::lock_guard lock(Shared().mutex);
  OpenNote* open = Writable(Shared(), note);
  if (!open) return kNotesBadHandle;
  // The database may have gone since the note was opened; its DATABASE.INI is the sign that it is
  // still there.
  if (open->directory.empty() || notesstandin::FindEntry(open->directory, "DATABASE.INI").empty())
    return kNotesNotFound;
  // The work is done on a copy, so a failed save leaves the open note as it was.
  Note saved = open->note;
  saved.modified = static_cast<long long>(std::time(nullptr));
  // Saved before the attachments because a new note gets its id here, and their file names are
  // built from it.
  if (!notesstandin::SaveNote(open->directory, &saved)) return kNotesWriteFailed;
  // The attachments' bytes beside the note, then the note naming them.
  if (!open->pendingFiles.empty()) {
    for (const auto& [name, bytes] : open->pendingFiles) {
      char stored[32];
      // Numbering goes on from the attachments already present: note 1A2 with one of them stores
      // the next as 000001A2.2.
      std::snprintf(stored, sizeof stored, "%08X.%zu", saved.id, saved.attachments.size() + 1);
      std::ofstream out(open->directory + "/" + stored, std::ios::binary | std::ios::trunc);
      out << bytes;
      out.flush();
      if (!out) return kNotesWriteFailed;
      saved.attachments.emplace_back(name, stored);
    }
    if (!notesstandin::SaveNote(open->directory, &saved)) return kNotesWriteFailed;
    // Cleared only after the note naming the files is saved; left in place, they would be attached
    // again by the next update.
    open->pendingFiles.clear();
  }
  // Brings the id, time and attachment list back, so that the next update writes this same note
  // again.
  open->note = saved;
  return 0;
}

NotesStatus NSFNoteDelete(NotesHandle database, std::uint32_t noteId, std::uint16_t) {
  NOTES_FAULT(2010, "NSFNoteDelete");
  std::lock_guard lock(Shared().mutex);
  auto db = Shared().databases.find(database);
  if (db == Shared().databases.end()) return kNotesBadHandle;
  // Works on the stored note only; a handle that already holds the note keeps its copy.
  return notesstandin::DeleteNote(db->second.directory, noteId) ? 0 : kNotesNoSuchNote;
}

NotesStatus NoteAppendText(NotesHandle note, std::uint16_t, const char* name, const char* text,
                           std::uint16_t length) {
  NOTES_FAULT(2006, "NoteAppendText");
  std::lock_guard lock(Shared().mutex);
  OpenNote* open = Writable(Shared(), note);
  if (!open || !name) return kNotesBadHandle;
  // The length decides, not a terminator, so text must have that many readable bytes. A null text
  // gives an empty item.
  open->note.SetItem(name, std::string(text ? text : "", text ? length : 0));
  return 0;
}

NotesStatus NoteAppendNumber(NotesHandle note, std::uint16_t, const char* name, double value) {
  NOTES_FAULT(2006, "NoteAppendNumber");
  std::lock_guard lock(Shared().mutex);
  OpenNote* open = Writable(Shared(), note);
  if (!open || !name) return kNotesBadHandle;
  char text[40];
  // %g keeps six significant digits and drops trailing zeros: 2.50 is stored as "2.5" and 1234567
  // as "1.23457e+06".
  std::snprintf(text, sizeof text, "%g", value);
  open->note.SetItem(name, text);
  return 0;
}

// Returns how many characters fit: a value of 300 in a buffer of 256 gives 255. A missing item and
// an empty one both give 0; NoteHasItem tells them apart.
std::uint16_t NoteGetText(NotesHandle note, const char* name, char* buffer, std::uint16_t length) {
  std::lock_guard lock(Shared().mutex);
  Note* n = AnyNote(Shared(), note);
  const std::string* value = n && name ? n->Item(name) : nullptr;
  Copy(value ? *value : "", buffer, length);
  // A length of 0 must leave here, since length - 1u would wrap round to a huge limit.
  if (!value || length == 0) return 0;
  return static_cast<std::uint16_t>(std::min<std::size_t>(value->size(), length - 1u));
}

int NoteHasItem(NotesHandle note, const char* name) {
  std::lock_guard lock(Shared().mutex);
  Note* n = AnyNote(Shared(), note);
  return n && name && n->Item(name) ? 1 : 0;
}

// ------------------------------------------------------------------ memos

NotesStatus MailCreateMemo(NotesHandle mailFile, NotesHandle* memo) {
  NOTES_FAULT(3811, "MailCreateMemo");
  return CreateNote(mailFile, memo);
}

NotesStatus NameListAlloc(NotesHandle* list, std::uint16_t* size) {
  NOTES_FAULT(2109, "NameListAlloc");
  std::lock_guard lock(Shared().mutex);
  *list = Shared().nextHandle++;
  Shared().nameLists[*list] = {};
  // The caller carries this running size through the NameListAdd calls and hands it to
  // MailPutHeaderList. Each entry adds 2 and its length, so a first entry "Ann" makes it 7.
  if (size) *size = 2;
  return 0;
}

NotesStatus NameListAdd(NotesHandle list, std::uint16_t* size, std::uint16_t entry,
                        const char* text, std::uint16_t length) {
  NOTES_FAULT(2113, "NameListAdd");
  std::lock_guard lock(Shared().mutex);
  auto it = Shared().nameLists.find(list);
  if (it == Shared().nameLists.end()) return kNotesBadHandle;
  // An index equal to the number of entries appends; a greater one would leave a gap.
  if (entry > it->second.size()) return kNotesBadIndex;
  // Summed in size_t, as 16 bits could wrap and pass the test below. The test comes before the
  // insert, so a refused entry changes neither list nor size.
  const std::size_t grown = (size ? *size : 0) + 2u + length;
  if (grown > 0xFFFF) return kNotesTooBig;
  it->second.insert(it->second.begin() + entry, std::string(text ? text : "", text ? length : 0));
  if (size) *size = static_cast<std::uint16_t>(grown);
  return 0;
}

NotesStatus MailSetRecipients(NotesHandle memo, NotesHandle list, std::uint16_t) {
  NOTES_FAULT(3805, "MailSetRecipients");
  std::lock_guard lock(Shared().mutex);
  OpenNote* open = Writable(Shared(), memo);
  auto it = Shared().nameLists.find(list);
  if (!open || it == Shared().nameLists.end()) return kNotesBadHandle;
  // The entries move into the memo and the list handle ends here, so the caller must not use it
  // again. After an error the list is still there.
  open->note.route = std::move(it->second);
  Shared().nameLists.erase(it);
  return 0;
}

NotesStatus MailPutHeaderList(NotesHandle memo, std::uint16_t item, NotesHandle list,
                              std::uint16_t size, std::uint16_t flags) {
  NOTES_FAULT(3803, "MailPutHeaderList");
  std::lock_guard lock(Shared().mutex);
  OpenNote* open = Writable(Shared(), memo);
  auto it = Shared().nameLists.find(list);
  if (!open || it == Shared().nameLists.end()) return kNotesBadHandle;
  // A list of 8000 bytes or more must be marked as a large item.
  if (size >= 8000 && (flags & 32) == 0) return kNotesTooBig;
  // Reached only when the size is accepted; a list refused above survives and can be put again
  // with the flag set. Entries are joined with commas, "Ann" and "Bob" giving "Ann,Bob", and the
  // list is then used up.
  std::string joined;
  for (const std::string& entry : it->second) joined += (joined.empty() ? "" : ",") + entry;
  open->note.SetItem(HeaderName(item), joined);
  Shared().nameLists.erase(it);
  return 0;
}

NotesStatus MailPutHeaderItem(NotesHandle memo, std::uint16_t item, const char* text,
                              std::uint16_t length) {
  NOTES_FAULT(3802, "MailPutHeaderItem");
  std::lock_guard lock(Shared().mutex);
  OpenNote* open = Writable(Shared(), memo);
  if (!open) return kNotesBadHandle;
  open->note.SetItem(HeaderName(item), std::string(text ? text : "", text ? length : 0));
  return 0;
}

NotesStatus MailPutHeaderTime(NotesHandle memo, std::uint16_t item, const NotesTime* time) {
  NOTES_FAULT(3802, "MailPutHeaderTime");
  std::lock_guard lock(Shared().mutex);
  OpenNote* open = Writable(Shared(), memo);
  if (!open || !time) return kNotesBadHandle;
  // Stored as decimal seconds so that NoteGetTime can parse it back.
  open->note.SetItem(HeaderName(item), std::to_string(time->seconds));
  return 0;
}

NotesStatus MailBodyCreate(NotesHandle* body, std::uint32_t* size) {
  NOTES_FAULT(3810, "MailBodyCreate");
  std::lock_guard lock(Shared().mutex);
  *body = Shared().nextHandle++;
  Shared().bodies[*body] = "";
  if (size) *size = 0;
  return 0;
}

NotesStatus MailBodyAppend(NotesHandle body, std::uint32_t* size, const char* line,
                           std::uint16_t length) {
  NOTES_FAULT(3806, "MailBodyAppend");
  std::lock_guard lock(Shared().mutex);
  auto it = Shared().bodies.find(body);
  if (it == Shared().bodies.end()) return kNotesBadHandle;
  it->second.append(line ? line : "", line ? length : 0);
  // Every line gets a newline, which the size counts: "Hi" and then an empty line give 3 and then
  // 4.
  it->second += '\n';
  if (size) *size = static_cast<std::uint32_t>(it->second.size());
  return 0;
}

NotesStatus MailBodyPut(NotesHandle memo, NotesHandle body, std::uint32_t, void*) {
  NOTES_FAULT(3801, "MailBodyPut");
  std::lock_guard lock(Shared().mutex);
  OpenNote* open = Writable(Shared(), memo);
  auto it = Shared().bodies.find(body);
  if (!open || it == Shared().bodies.end()) return kNotesBadHandle;
  // The text is copied and the body handle stays valid, unlike a name list, so it can be extended
  // and put again.
  open->note.SetItem("Body", it->second);
  return 0;
}

// The reverse of MailBodyRich: the envelope is taken off and the bare RTF stored. A file that does
// not unwrap gives kNotesBadFormula. Reading and unwrapping come before the lock, so a slow disk
// holds up no other call.
NotesStatus MailBodyPutRich(NotesHandle memo, std::uint16_t, const char* path) {
  NOTES_FAULT(3848, "MailBodyPutRich");
  bool ok = false;
  const std::string envelope = ReadWhole(path ? path : "", &ok);
  if (!ok) return kNotesNotFound;
  std::string rtf;
  if (!notesstandin::UnwrapRichText(envelope, &rtf)) return kNotesBadFormula;
  std::lock_guard lock(Shared().mutex);
  OpenNote* open = Writable(Shared(), memo);
  if (!open) return kNotesBadHandle;
  open->note.SetItem("$RichBody", rtf);
  return 0;
}

// Reads the file at once, so it may change or vanish afterwards; the bytes wait in memory until
// NoteUpdate writes them beside the note. A null path counts as a file that cannot be opened.
NotesStatus MailAttach(NotesHandle memo, const char* path, const char* name) {
  NOTES_FAULT(3804, "MailAttach");
  bool ok = false;
  std::string bytes = ReadWhole(path ? path : "", &ok);
  if (!ok) return kNotesNotFound;
  std::lock_guard lock(Shared().mutex);
  OpenNote* open = Writable(Shared(), memo);
  if (!open) return kNotesBadHandle;
  open->pendingFiles.emplace_back(name ? name : "", std::move(bytes));
  return 0;
}

NotesStatus DbNewOriginatorId(NotesHandle database, std::uint32_t* originator) {
  NOTES_FAULT(2064, "DbNewOriginatorId");
  std::lock_guard lock(Shared().mutex);
  if (!Shared().databases.count(database)) return kNotesBadHandle;
  // The counter moves on only when the caller takes the number, so each one handed out is new
  // until the counter wraps.
  if (originator) *originator = Shared().nextOriginator++;
  return 0;
}

// The type behind value depends on what: a NotesHandle for the database, a 32-bit number for the
// id and the originator. Changes stay in memory until NoteUpdate.
NotesStatus NoteSetInfo(NotesHandle note, std::uint16_t what, const void* value) {
  NOTES_FAULT(2051, "NoteSetInfo");
  std::lock_guard lock(Shared().mutex);
  OpenNote* open = Writable(Shared(), note);
  if (!open || !value) return kNotesBadHandle;
  if (what == kNoteInfoDatabase) {
    auto db = Shared().databases.find(*static_cast<const NotesHandle*>(value));
    if (db == Shared().databases.end()) return kNotesBadHandle;
    // Redirects the note: the next NoteUpdate saves it in this database instead.
    open->directory = db->second.directory;
  } else if (what == kNoteInfoId) {
    // The id decides which stored note the next save writes; 0 makes it a new note, as
    // NSFDbCopyNote does for its copies.
    open->note.id = *static_cast<const std::uint32_t*>(value);
  } else if (what == kNoteInfoOriginator) {
    open->note.SetItem("$Originator", std::to_string(*static_cast<const std::uint32_t*>(value)));
  } else {
    return kNotesBadIndex;
  }
  return 0;
}
