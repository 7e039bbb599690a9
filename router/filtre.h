// filtre: CFiltre, the rendering and filtering settings of the gateway,
// stored in FILTRE.DAT in the data directory.
//
//   CFiltre filter;
//   if (!filter.LoadFiltre("")) ...          // "" = the data directory
//   if (filter.StandardHardware) ...          // TIFF pages, else DCX
//
// Members and defaults: Label "" (not read by the system), FileTypeFilter 1
// (non-zero: attachments of an unknown file type are rejected),
// StandardHardware 1 (non-zero: the standard rendering printer and TIFF
// pages; 0: the CAS-compatible printer and DCX pages), CasHardware 0
// (non-zero: the fax side checks the CAS-compatible printer), Reserved 0.
//
// FILTRE.DAT: the label in archive text form, then the four settings as
// 16-bit little-endian words; with an empty label the file is 9 bytes.
// Words load zero-extended (0xFFFF is 65535).
//
// LoadFiltre(directory) -> 1 when the file opened and was read; a file of
// 2 bytes or less also gives 1 and leaves the members as they were.  0 when
// it cannot be opened, and 0 when it is damaged (it ends inside a field or
// holds a malformed label); on 0 the members keep their values (nothing is
// half-applied).  An empty directory means router::DataDirectory(); the
// directory may end in '/' or not.  The file is read once and kept while
// its identity, size and times stay the same (platform::ReadWholeFileCached):
// a load costs one stat of it, and a changed file is read again.
// SaveFiltre(directory) -> 1 when the whole file was written, else 0 (the
// old file untouched): the image replaces the file through a temporary file
// and a rename, so no reader sees half a file.
//
// Ownership and threads: a plain value object, used by one thread at a
// time.  Nothing here throws.
#pragma once

#include <string>

namespace platform {
class Archive;
}

class CFiltre {
 public:
  CFiltre() = default;

  // Stores or loads the record (platform::ArchiveError passes through;
  // LoadFiltre catches it).
  void Serialize(platform::Archive& ar);

  int LoadFiltre(const std::string& directory);
  int SaveFiltre(const std::string& directory);

  // The file's full path for a directory argument as LoadFiltre takes it.
  static std::string FilePath(const std::string& directory);

  // Members in declaration order.
  std::string Label;
  int FileTypeFilter = 1;
  int StandardHardware = 1;
  int CasHardware = 0;
  int Reserved = 0;
};
