/*
 * Reads and writes application definition files, lists those of a directory sorted by name, and
 * checks in the registry whether the defined application is installed. Loading by position or file
 * name ends in LoadDefinitionPath, which parses into a temporary object and takes it over only
 * when the whole file was readable. The object is both one definition and the holder of the
 * catalogue, so AssignDefinition keeps the list while the other fields change. LoadCatalogue must
 * run before positions mean anything, and a new run may change them.
 */
#include "router/catalogue.h"

#include <optional>

#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dirs.h"
#include "platform/archive.h"
#include "platform/fs.h"
#include "platform/osinfo.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "router/context.h"
#include "router/trace.h"

namespace {

constexpr char kSignature[] = "DF2";
constexpr char kOldSignature[] = "DEF";

void WriteFlag(platform::Archive& ar, int flag) {
  // Only the low byte is stored: 256 would come back as 0 and -1 as 255.
  ar.WriteByte(static_cast<std::uint8_t>(flag & 0xFF));
}

// Whether the catalogue leaves out this file name on the system reported:
// Windows NT 4.0 and later skip the definitions of the 95 family, every
// other system those of NT 4.
bool SkippedOnThisSystem(const std::string& fileName) {
  // Upper case makes the test ignore case. On NT 4.0 or later "Write95.df2" is left out; on other
  // systems a name containing "nt4" is.
  const std::string upper = msgkit::AnsiUpper(fileName);
  const platform::WindowsVersion version = platform::WindowsVersionInfo();
  const bool nt4OrLater = version.platformId == 2 && version.major >= 4;
  return upper.find(nt4OrLater ? "95" : "NT4") != std::string::npos;
}

}  // namespace

// Keeps a name within the definition directory, to which callers simply append it. Two dots in a
// row are refused anywhere, so "A..DF2" fails too.
bool IsPlainDefinitionFileName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find("..") == std::string::npos;
}

std::string CListRegInstalles::DefinitionDirectory() {
  return router::DataDirectory() + "DEF/";
}

// The order of the fields is the file format, so the storing and the loading branch must change
// together.
void CListRegInstalles::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    // Storing always uses the newer format, so a definition loaded from an old file is converted
    // when it is saved.
    Signature = kSignature;
    ar << Signature << DisplayName << ClassKey << ExtensionList << PrintCommand;
    WriteFlag(ar, DdeFlag);
    WriteFlag(ar, MayBeKilled);
    WriteFlag(ar, StartHidden);
    WriteFlag(ar, PrinterVerb);
    ar << Version << Family << TextD << DdeText << TextA << TextB << TextC;
    WriteFlag(ar, FlagE);
    return;
  }
  const std::string first = ar.ReadString();
  if (first == kSignature) {
    Signature = first;
    ar >> DisplayName >> ClassKey >> ExtensionList >> PrintCommand;
    DdeFlag = ar.ReadByte();
    MayBeKilled = ar.ReadByte();
    StartHidden = ar.ReadByte();
    PrinterVerb = ar.ReadByte();
    ar >> Version >> Family >> TextD >> DdeText >> TextA >> TextB >> TextC;
    FlagE = ar.ReadByte();
    return;
  }
  // The older format has no signature: the string just read is already the display name. It holds
  // three flags and no further texts, so the remaining fields get fixed values, which also clears
  // what an earlier load left.
  Signature = kOldSignature;
  DisplayName = first;
  ar >> ClassKey >> ExtensionList >> PrintCommand;
  DdeFlag = ar.ReadByte();
  MayBeKilled = ar.ReadByte();
  StartHidden = ar.ReadByte();
  PrinterVerb = 0;
  Version = "0.0";
  Family.clear();
  TextD.clear();
  TextA.clear();
  TextB.clear();
  TextC = "0";
  FlagE = 0;
  // Must follow the reading of both fields: with the flag set, an old file's print command also
  // serves as the DDE text.
  DdeText = DdeFlag ? PrintCommand : std::string();
}

void CListRegInstalles::AssignDefinition(const CListRegInstalles& other) {
  // The list is set aside because the assignment copies every field, and a freshly read definition
  // has an empty catalogue that would replace it.
  std::vector<CCatalogueEntry> catalogue = std::move(Catalogue);
  *this = other;
  Catalogue = std::move(catalogue);
}

int CListRegInstalles::LoadDefinitionPath(const std::string& path) {
  std::string resolved;
  platform::ResolveExistingPath(path, &resolved);
  std::string error;
  // An empty `resolved` means no existing path was found, and the path is then tried as given.
  std::optional<platform::Archive> archive =
      platform::Archive::LoadFile(resolved.empty() ? path : resolved, &error);
  if (!archive) return 0;
  if (archive->Remaining() <= 2) {
    TraceFaxLine("Application definition too short, not read:", path);
    return 0;
  }
  // Reading into a separate object leaves this one unchanged when the archive throws halfway.
  CListRegInstalles read;
  try {
    read.Serialize(*archive);
  } catch (const platform::ArchiveError& e) {
    TraceFaxLine("Damaged application definition, not read:", path, e.what());
    return 0;
  }
  AssignDefinition(read);
  return 1;
}

int CListRegInstalles::LoadDefinitionFile(const std::string& fileName) {
  if (!IsPlainDefinitionFileName(fileName)) {
    // The refused name is reduced to one line so that it cannot break up the trace.
    TraceFaxLine("Application definition name refused:", msgkit::OneLineText(fileName));
    return 0;
  }
  return LoadDefinitionPath(DefinitionDirectory() + fileName);
}

int CListRegInstalles::LoadDefinition(int position) {
  if (position < 0 || static_cast<std::size_t>(position) >= Catalogue.size()) return 0;
  return LoadDefinitionFile(Catalogue[static_cast<std::size_t>(position)].FileName);
}

int CListRegInstalles::SaveDefinition(const std::string& fileName) {
  if (!IsPlainDefinitionFileName(fileName)) return 0;
  // Everything is serialized in memory first, so an archive error returns before the file on disk
  // is touched.
  platform::Archive archive(platform::Archive::Mode::kStore);
  try {
    Serialize(archive);
  } catch (const platform::ArchiveError&) {
    return 0;
  }
  std::string resolved;
  const std::string path = DefinitionDirectory() + fileName;
  platform::ResolveExistingPath(path, &resolved);
  return archive.StoreToFile(resolved.empty() ? path : resolved) ? 1 : 0;
}

std::string CListRegInstalles::GetCatalogueFile(int position) const {
  if (position < 0 || static_cast<std::size_t>(position) >= Catalogue.size()) return "";
  return Catalogue[static_cast<std::size_t>(position)].FileName;
}

void CListRegInstalles::LoadCatalogue(const std::string& directory) {
  const std::string dir = directory.empty() ? DefinitionDirectory() : AddBackslash(directory);
  Catalogue.clear();
  std::vector<platform::FileEntry> files;
  platform::FindFiles(dir, "*.DF2", &files);
  for (const platform::FileEntry& file : files) {
    // The system test needs only the name, so these files are skipped before being opened.
    if (file.directory || SkippedOnThisSystem(file.name)) continue;
    const std::string path = dir + file.name;
    std::string name;
    if (file.size <= 2) {
      // Too short to hold a definition: listed under its file name, unread.
      if (!platform::Exists(path)) continue;
      name = file.name;
    } else {
      // Uses this object as the reading buffer: after the loop its fields hold the last definition
      // read successfully, not the one from before the call. The entries collected so far survive
      // because AssignDefinition keeps Catalogue. An unreadable file is left out.
      if (!LoadDefinitionPath(path)) continue;
      name = DisplayName;
    }
    // Insertion keeps the list sorted by byte order. With "Draw" and "Write" held, "Paint" goes
    // between them; an equal name goes after those already there, in the order the files were
    // found.
    auto before = Catalogue.begin();
    while (before != Catalogue.end() && before->DisplayName <= name) ++before;
    Catalogue.insert(before, CCatalogueEntry(name, file.name));
  }
}

int CListRegInstalles::IsApplicationRegistered() const {
  platform::RegKey classKey;
  if (ClassKey.empty() ||
      platform::RegKey::Open(platform::RegRoot::ClassesRoot, ClassKey, &classKey) !=
          platform::RegResult::Ok) {
    TraceFaxLine("Retour 1");
    return 0;
  }
  // The program of an open command: its first argument, an executable file.
  auto namesProgram = [](const std::string& command) {
    std::vector<std::string> argv;
    // The test for an empty argv must come before front(), which needs at least one element.
    return platform::SplitCommandTemplate(command, "", &argv) && !argv.empty() &&
           platform::IsExecutableFile(argv.front());
  };
  // The labels of the three failures of the open command's check.
  auto checkOpen = [&](const char* noOpen, const char* noCommand, const char* noProgram) {
    platform::RegKey open;
    if (classKey.OpenSubKey("shell\\open", &open) != platform::RegResult::Ok) {
      TraceFaxLine(noOpen);
      return 0;
    }
    platform::RegKey commandKey;
    std::string command;
    if (open.OpenSubKey("command", &commandKey) != platform::RegResult::Ok ||
        commandKey.GetString("", &command) != platform::RegResult::Ok) {
      TraceFaxLine(noCommand);
      return 0;
    }
    if (namesProgram(command)) return 1;
    TraceFaxLine(noProgram);
    return 0;
  };
  platform::RegKey editing;
  if (classKey.OpenSubKey("protocol\\StdFileEditing", &editing) == platform::RegResult::Ok) {
    platform::RegKey server;
    std::string value;
    // A readable default value of the server key is enough here; the program it names is not
    // checked. Without one the open command decides.
    if (editing.OpenSubKey("server", &server) == platform::RegResult::Ok &&
        server.GetString("", &value) == platform::RegResult::Ok) {
      return 1;
    }
    return checkOpen("Retour 5", "Retour 7", "Retour 6");
  }
  // For example, a class with shell\open but no command value traces "Retour 4", and one whose
  // program is not an executable file traces "Retour 3".
  return checkOpen("Retour 2", "Retour 4", "Retour 3");
}
