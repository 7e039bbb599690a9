// notestore: the stand-in's own files.  A database is a directory holding
// DATABASE.INI and one NNNNNNNN.NOTE per note:
//
//   Class=1
//   Modified=<seconds since 1970>
//   Done=0                       1 once a mail reader finished with it
//   Item=<name>|<escaped text>   once per item, in order
//   Route=<address>              once per routing recipient
//   Attach=<name>|<file beside>  the attachment's bytes in NNNNNNNN.<k>
//
// Texts are escaped: "%" "|" CR LF and other control characters as %XX.
// A note is written whole under a temporary name and renamed, under the
// database's lock file, so a reader never sees half a note.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace notesstandin {

struct Note {
  std::uint32_t id = 0;
  int noteClass = 1;
  long long modified = 0;
  int done = 0;
  std::vector<std::pair<std::string, std::string>> items;
  std::vector<std::string> route;
  std::vector<std::pair<std::string, std::string>> attachments;  // name, file

  const std::string* Item(const std::string& name) const;
  void SetItem(const std::string& name, const std::string& value);
};

std::string Escape(const std::string& text);
std::string Unescape(const std::string& text);

// The database directory's entries, letter case ignored; empty when none.
std::string FindEntry(const std::string& directory, const std::string& name);
// `relative` below `base`, each component found with its letter case
// ignored; empty when one is missing or the path climbs out ("..").
std::string ResolveFolded(const std::string& base, const std::string& relative);
bool LoadNote(const std::string& path, Note* note);
bool SaveNote(const std::string& database, Note* note);  // new id when 0
bool DeleteNote(const std::string& database, std::uint32_t id);
std::vector<Note> LoadNotes(const std::string& database);
// The ids (8 hex digits) of the database's deletion stubs.
std::vector<std::string> DeletedNotes(const std::string& database);
std::string NotePath(const std::string& database, std::uint32_t id);
// A small INI reader: the value of section/key, letter case ignored.
bool ReadIni(const std::string& path, const std::string& section, const std::string& key,
             std::string* value);
std::vector<std::pair<std::string, std::string>> ReadIniSection(const std::string& path,
                                                                const std::string& section);

}  // namespace notesstandin
