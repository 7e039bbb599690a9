#include "router/filtre.h"

#include <memory>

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

namespace {

// The directory of the file: "" is the data directory.
std::string FiltreDirectory(const std::string& directory) {
  std::string dir = AddBackslash(directory);
  return dir.empty() ? router::DataDirectory() : dir;
}

}  // namespace

std::string CFiltre::FilePath(const std::string& directory) {
  const std::string dir = FiltreDirectory(directory);
  // The file by its exact name, else by a match without regard to case.
  std::string resolved;
  platform::ResolveExistingPath(dir + "FILTRE.DAT", &resolved);
  return resolved.empty() ? dir + "FILTRE.DAT" : resolved;
}

int CFiltre::LoadFiltre(const std::string& directory) {
  // Read once and kept while the file stays the same: a stat per load.
  std::shared_ptr<const std::string> bytes;
  if (platform::ReadWholeFileCached(FiltreDirectory(directory) + "FILTRE.DAT", &bytes) != platform::FileCause::none)
    return 0;
  platform::Archive archive(platform::Archive::Mode::kLoad, *bytes);
  if (archive.Remaining() <= 2) return 1;
  // Read into a copy, so that a damaged file changes nothing.
  CFiltre loaded;
  try {
    loaded.Serialize(archive);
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
