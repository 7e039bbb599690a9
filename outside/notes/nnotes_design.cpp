// libnnotes.so: the access level of a database and the copying of notes
// between databases, as the template upgrade uses them.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "outside/notes/designstore.h"
#include "outside/notes/faults.h"
#include "outside/notes/libstate.h"
#include "outside/notes/notesapi.h"
#include "outside/notes/notestore.h"

namespace {

using notesstandin::Note;
using notesstandin::lib::Shared;

// The database directory behind a handle; "" when the handle is not open.
std::string DirectoryOf(NotesHandle database) {
  auto it = Shared().databases.find(database);
  return it == Shared().databases.end() ? "" : it->second.directory;
}

// The user NOTES.INI names ([Notes] UserName).
std::string CurrentUser() { return notesstandin::lib::IniValue("Notes", "UserName"); }

bool CopyBytes(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  if (!in || !out) return false;
  out << in.rdbuf();
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

NotesStatus NSFDbAccessGet(NotesHandle database, std::uint16_t* level, std::uint16_t* flags) {
  if (NotesStatus fault = notesstandin::InjectedFault(0, "NSFDbAccessGet")) return fault;
  std::lock_guard lock(Shared().mutex);
  const std::string dir = DirectoryOf(database);
  if (dir.empty()) return kNotesBadHandle;
  if (level) *level = static_cast<std::uint16_t>(notesstandin::AccessLevel(dir, CurrentUser()));
  if (flags) *flags = 0;
  return 0;
}

NotesStatus NSFDbCopyNote(NotesHandle source, const void*, const void*, std::uint32_t noteId,
                          NotesHandle target, const void*, const void*, std::uint32_t* copyId,
                          std::uint16_t* copyClass) {
  if (NotesStatus fault = notesstandin::InjectedFault(0, "NSFDbCopyNote")) return fault;
  std::lock_guard lock(Shared().mutex);
  const std::string from = DirectoryOf(source);
  const std::string to = DirectoryOf(target);
  if (from.empty() || to.empty()) return kNotesBadHandle;
  Note note;
  if (!notesstandin::LoadNote(notesstandin::NotePath(from, noteId), &note)) return kNotesNoSuchNote;
  // Design needs a designer; documents an author.
  const int needed = note.noteClass == 1 ? 3 : notesstandin::kAccessDesigner;
  if (notesstandin::AccessLevel(to, CurrentUser()) < needed) return kNotesNoAccess;

  // The copy is saved first without its attachments, to learn its id; the
  // attachments' bytes then go beside it under that id.  A failure takes
  // the half-made copy away again.
  const auto attachments = note.attachments;
  note.id = 0;
  note.attachments.clear();
  if (!notesstandin::SaveNote(to, &note)) return kNotesWriteFailed;
  std::vector<std::string> written;
  bool complete = true;
  for (std::size_t k = 0; k < attachments.size() && complete; ++k) {
    char stored[32];
    std::snprintf(stored, sizeof stored, "%08X.%zu", note.id, k + 1);
    const std::string bytes = to + "/" + stored;
    complete = CopyBytes(from + "/" + attachments[k].second, bytes);
    written.push_back(bytes);
    note.attachments.emplace_back(attachments[k].first, stored);
  }
  if (complete && !attachments.empty()) complete = notesstandin::SaveNote(to, &note);
  if (!complete) {
    for (const std::string& file : written) ::unlink(file.c_str());
    notesstandin::DeleteNote(to, note.id);
    return kNotesWriteFailed;
  }
  if (copyId) *copyId = note.id;
  if (copyClass) *copyClass = static_cast<std::uint16_t>(note.noteClass);
  return 0;
}
