// catalogue: application definitions (".DF2" files, the older ".DEF" form
// still read) and the catalogue of the definitions found in a directory.
//
//   CListRegInstalles defs;
//   defs.LoadCatalogue("");                  // <data>/DEF/*.DF2, by name
//   for (std::size_t i = 0; i < defs.Catalogue.size(); ++i)
//     if (defs.LoadDefinition(static_cast<int>(i)) &&
//         defs.IsApplicationRegistered()) ...
//
// A definition describes one application that prints documents for the
// fax side: its document class under HKEY_CLASSES_ROOT, the extensions it
// opens ("DOC,RTF", no dot, no blanks removed), the print command appended
// to its executable (or DDE text with DdeFlag) and how it behaves while
// printing.
//
// DF2 file: the archive form (platform/archive.h) of the fields, in this
// order, with no header: signature "DF2", display name, class key,
// extension list, print command (texts); DDE, may-be-killed, start-hidden,
// printer-verb flags (one byte each); version, family, text D, DDE text,
// text A, text B, text C (texts); flag E (byte).  A flag is stored as its
// low byte and any non-zero byte read back counts as set.  The old form
// (first text not "DF2"): display name, class key, extension list, print
// command, then the DDE, may-be-killed and start-hidden bytes; loading it
// gives signature "DEF", version "0.0", text C "0", printer-verb flag and
// flag E 0, the other texts empty and the DDE text equal to the print
// command when the DDE flag is set.  Storing always writes the DF2 form.
//
// Loading never leaves half a definition: a file of 2 bytes or less, or one
// that ends early or holds a malformed text, is not taken (the object keeps
// its previous definition), is traced to the fax trace, and the load
// answers 0.  A definition file name is a plain name inside the definition
// directory: one with a '/', a '\' or ".." is refused.
//
// The catalogue (LoadCatalogue) lists "*.DF2" of a directory (found without
// regard to case), leaving out on Windows NT 4.0 and later the names that
// hold "95" and elsewhere those that hold "NT4" (compared in capitals), and
// keeps the entries in ascending byte order of their display names (equal
// names in the order found).  A file that cannot be opened is left out; a
// damaged one is left out and traced; one of 2 bytes or less is listed
// under its file name without being read.  After the walk the object holds
// the last definition read.
//
// IsApplicationRegistered: the class key exists and either names a
// document server ("protocol\StdFileEditing\server" default value), or its
// "shell\open\command" names as its program (the command's first argument)
// an executable regular file.  Every failing step writes its label
// ("Retour 1" to "Retour 7") to the fax trace.
//
// Threads: an object belongs to one thread at a time.  Nothing throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class Archive;
}  // namespace platform

// One entry of the catalogue: a definition's display name and its file
// name (without directory).
class CCatalogueEntry {
 public:
  CCatalogueEntry() = default;
  CCatalogueEntry(std::string displayName, std::string fileName)
      : DisplayName(std::move(displayName)), FileName(std::move(fileName)) {}

  std::string DisplayName;
  std::string FileName;
};

class CListRegInstalles {
 public:
  CListRegInstalles() = default;

  // The definition (every text empty but Signature "DF2" and TextC "0",
  // every flag 0 for a new object).
  std::string ClassKey;
  std::string DisplayName;
  std::string ExtensionList;
  std::string PrintCommand;
  int DdeFlag = 0;
  int MayBeKilled = 0;
  int StartHidden = 0;
  int PrinterVerb = 0;
  // Not part of the file.
  std::vector<CCatalogueEntry> Catalogue;
  std::string Signature = "DF2";
  std::string Version;
  std::string Family;
  std::string DdeText;
  std::string TextA;
  std::string TextB;
  std::string TextC = "0";
  int FlagE = 0;
  std::string TextD;

  // <data directory>/DEF/ (router::DataDirectory()).
  static std::string DefinitionDirectory();

  // Fills the catalogue from `directory`, or from the definition directory
  // when it is empty.
  void LoadCatalogue(const std::string& directory);
  // File name of the catalogue entry at `position` (0 = first); "" when
  // there is no such entry.
  std::string GetCatalogueFile(int position) const;
  // Reads the file of the catalogue entry at `position` from the
  // definition directory: 1 when a definition was read, 0 when the file
  // cannot be opened, is too short or is damaged (previous values kept).
  int LoadDefinition(int position);
  // The same for a file name of the definition directory.
  int LoadDefinitionFile(const std::string& fileName);
  // Writes the definition in the DF2 form to the definition directory
  // under `fileName` (replaced whole); 1, or 0 when it cannot be written.
  int SaveDefinition(const std::string& fileName);
  // 1 when the application is registered on this computer (see the top).
  int IsApplicationRegistered() const;
  // Loads or stores the definition's fields (the file format above); a
  // damaged image throws platform::ArchiveError.
  void Serialize(platform::Archive& ar);

  // Reads a definition from any path (no directory added): 1 when it was
  // read, else 0 with the previous values kept and the cause traced.
  int LoadDefinitionPath(const std::string& path);

 private:
  // Copies the definition fields of `other` (not the catalogue).
  void AssignDefinition(const CListRegInstalles& other);
};

// Whether `name` may name a file inside the definition directory: not
// empty, no '/' or '\', not holding "..".
bool IsPlainDefinitionFileName(const std::string& name);
