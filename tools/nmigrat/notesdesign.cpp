/*
 * Opens the Notes library at run time and passes work on databases and their design notes to its C
 * functions. One of the Load functions has to succeed first, then Init; Term comes last. Each call
 * looks its function up by name in the opened library. If it is not there, calls with a status
 * return kMissingEntry, while Term and DbClose do nothing.
 */
#include "tools/nmigrat/notesdesign.h"

#include <cstdio>

#include "platform/codepage.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "tools/common/notesdirectory.h"

namespace nmigrat {

bool CNotesDesign::LoadFromProgramDirectory(std::string* error) {
  return LoadFrom(platform::JoinPath(platform::ProgramDirectory(), kNotesLibraryName), error);
}

bool CNotesDesign::LoadFromNotesDirectory(std::string* error) {
  const std::string directory = notesdir::FindNotesProgramDirectory();
  // A relative directory counts as not found, because it would depend on the current directory.
  if (directory.empty() || directory[0] != '/') {
    if (error) *error = "no Notes program directory was found";
    return false;
  }
  const std::string path = platform::JoinPath(directory, kNotesLibraryName);
  // Checked before the load, since opening a library already runs its start-up code.
  if (!platform::TrustedLocation(path, error)) return false;
  return LoadFrom(path, error);
}

bool CNotesDesign::LoadFrom(const std::string& path, std::string* error) {
  return library_.Open(path, error);
}

NotesStatus CNotesDesign::Init() {
  auto fn = Entry<NotesStatus (*)()>("NotesInit");
  return fn ? fn() : kMissingEntry;
}

void CNotesDesign::Term() {
  if (auto fn = Entry<void (*)()>("NotesTerm")) fn();
}

NotesStatus CNotesDesign::DbOpen(const std::string& path, NotesHandle* database) {
  auto fn = Entry<NotesStatus (*)(const char*, NotesHandle*)>("NSFDbOpen");
  return fn ? fn(path.c_str(), database) : kMissingEntry;
}

void CNotesDesign::DbClose(NotesHandle database) {
  if (auto fn = Entry<NotesStatus (*)(NotesHandle)>("NSFDbClose")) fn(database);
}

NotesStatus CNotesDesign::DbAccessGet(NotesHandle database, std::uint16_t* level,
                                      std::uint16_t* flags) {
  auto fn = Entry<NotesStatus (*)(NotesHandle, std::uint16_t*, std::uint16_t*)>("NSFDbAccessGet");
  return fn ? fn(database, level, flags) : kMissingEntry;
}

NotesStatus CNotesDesign::FindDesignNote(NotesHandle database, const std::string& name,
                                         std::uint16_t noteClass, std::uint32_t* noteId) {
  auto fn = Entry<NotesStatus (*)(NotesHandle, const char*, std::uint16_t, std::uint32_t*)>(
      "NIFFindDesignNote");
  return fn ? fn(database, name.c_str(), noteClass, noteId) : kMissingEntry;
}

NotesStatus CNotesDesign::NoteDelete(NotesHandle database, std::uint32_t noteId) {
  auto fn = Entry<NotesStatus (*)(NotesHandle, std::uint32_t, std::uint16_t)>("NSFNoteDelete");
  return fn ? fn(database, noteId, 1) : kMissingEntry;
}

NotesStatus CNotesDesign::CopyNote(NotesHandle source, std::uint32_t noteId, NotesHandle target) {
  using CopyFn = NotesStatus (*)(NotesHandle, const void*, const void*, std::uint32_t, NotesHandle,
                                 const void*, const void*, std::uint32_t*, std::uint16_t*);
  auto fn = Entry<CopyFn>("NSFDbCopyNote");
  // The last two nulls give up the results the function can return about the copy.
  return fn ? fn(source, nullptr, nullptr, noteId, target, nullptr, nullptr, nullptr, nullptr)
            : kMissingEntry;
}

// Gives "number : text", or the number alone when no text is found. The text is looked up without
// the two top bits of the 16-bit status, but the number keeps them: 0x4103 looks up 0x0103 and
// prints 16643.
std::string CNotesDesign::StatusText(NotesStatus status) {
  char buffer[256] = {};
  if (auto fn = Entry<void (*)(NotesHandle, NotesStatus, char*, std::uint16_t)>("OSLoadString"))
    fn(0, static_cast<NotesStatus>(status & 0x3FFF), buffer, 255);
  buffer[255] = '\0';
  // Notes returns the text in the OEM code page.
  const std::string message = platform::OemToAnsi(buffer);
  char number[16];
  std::snprintf(number, sizeof number, "%d", static_cast<int>(status & 0xFFFF));
  return message.empty() ? std::string(number) : std::string(number) + " : " + message;
}

}  // namespace nmigrat
