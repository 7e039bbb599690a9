#include "router/filtre.h"

#include "platform/archive.h"
#include "platform/fs.h"
#include "msgkit/sysutil_dirs.h"
#include "router/context.h"

void CFiltre::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    ar.WriteString(Label);
    ar.WriteWord(FileTypeFilter);
    ar.WriteWord(StandardHardware);
    ar.WriteWord(CasHardware);
    ar.WriteWord(Reserved);
    return;
  }
  Label = ar.ReadString();
  FileTypeFilter = ar.ReadWord();
  StandardHardware = ar.ReadWord();
  CasHardware = ar.ReadWord();
  Reserved = ar.ReadWord();
}

std::string CFiltre::FilePath(const std::string& directory) {
  std::string dir = AddBackslash(directory);
  if (dir.empty()) dir = router::DataDirectory();
  // The file by its exact name, else by a match without regard to case.
  std::string resolved;
  platform::ResolveExistingPath(dir + "FILTRE.DAT", &resolved);
  return resolved.empty() ? dir + "FILTRE.DAT" : resolved;
}

int CFiltre::LoadFiltre(const std::string& directory) {
  std::optional<platform::Archive> archive = platform::Archive::LoadFile(FilePath(directory));
  if (!archive) return 0;
  if (archive->Remaining() <= 2) return 1;
  // Read into a copy, so that a damaged file changes nothing.
  CFiltre loaded;
  try {
    loaded.Serialize(*archive);
  } catch (const platform::ArchiveError&) {
    return 0;
  }
  *this = loaded;
  return 1;
}

int CFiltre::SaveFiltre(const std::string& directory) {
  platform::Archive archive(platform::Archive::Mode::kStore);
  Serialize(archive);
  return archive.StoreToFile(FilePath(directory)) ? 1 : 0;
}
