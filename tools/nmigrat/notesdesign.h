// notesdesign: the calls of the Notes programming library that the template
// upgrade makes, on libnnotes.so opened by absolute path.
//
//   CNotesDesign notes;
//   if (!notes.LoadFromProgramDirectory() && !notes.LoadFromNotesDirectory(&why)) ...
//   if (notes.Init() != 0) ...
//   NotesHandle db;  notes.DbOpen("Mail1/Org1!!Mail46.Ntf", &db);
//
// The library is looked for in two places only: the program directory
// (where a load by name would look first), then the Notes program directory
// that the search of AddNotesDirToPath finds; a library found there comes
// from a setting and must pass the trust check.  It is never looked up
// through the library search path or a directory that PATH names.
//
// Each call looks its function up by name in the loaded library at the
// moment it is made; a call the library lacks answers kMissingEntry.  One
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/library.h"

namespace nmigrat {

using NotesStatus = std::uint16_t;
using NotesHandle = std::uint32_t;

// The library's file name, in the program directory or the Notes one.
inline constexpr const char kNotesLibraryName[] = "libnnotes.so";
// NIFFindDesignNote: the element is not in the database.
inline constexpr NotesStatus kDesignNotFound = 1028;
// NSFDbAccessGet: the lowest level that may change a design.
inline constexpr std::uint16_t kAccessDesigner = 5;
// What a call answers when the library lacks its entry.
inline constexpr NotesStatus kMissingEntry = 0xFFFF;

// The classes of design notes.
inline constexpr std::uint16_t kClassForm = 4;
inline constexpr std::uint16_t kClassView = 8;
inline constexpr std::uint16_t kClassAgent = 0x0200;

class CNotesDesign {
 public:
  CNotesDesign() = default;
  CNotesDesign(const CNotesDesign&) = delete;
  CNotesDesign& operator=(const CNotesDesign&) = delete;

  // <program directory>/libnnotes.so.
  bool LoadFromProgramDirectory(std::string* error = nullptr);
  // <Notes program directory>/libnnotes.so, after the trust check.
  bool LoadFromNotesDirectory(std::string* error = nullptr);
  // A library at an absolute path (tests, and the two above).
  bool LoadFrom(const std::string& path, std::string* error = nullptr);
  void Unload() { library_.Close(); }
  bool IsLoaded() const { return library_.IsOpen(); }
  const std::string& Path() const { return library_.Path(); }

  NotesStatus Init();
  void Term();
  NotesStatus DbOpen(const std::string& path, NotesHandle* database);
  void DbClose(NotesHandle database);
  NotesStatus DbAccessGet(NotesHandle database, std::uint16_t* level, std::uint16_t* flags);
  NotesStatus FindDesignNote(NotesHandle database, const std::string& name,
                             std::uint16_t noteClass, std::uint32_t* noteId);
  NotesStatus NoteDelete(NotesHandle database, std::uint32_t noteId);
  NotesStatus CopyNote(NotesHandle source, std::uint32_t noteId, NotesHandle target);
  // The status text as the log writes it: "<status> : <message>", the
  // message converted from the OEM code page, or "<status>" alone when the
  // library has no message for it.
  std::string StatusText(NotesStatus status);

 private:
  template <typename Fn>
  Fn Entry(const char* name) const {
    return library_.IsOpen() ? library_.Function<Fn>(name) : nullptr;
  }

  platform::Library library_;
};

}  // namespace nmigrat
