/*
 * Keeps the list of applications able to print a document for the fax side, stores it in
 * CFGAPP.DAT and finds the one for a file by its extension. Loading notes whether records are in
 * the old form; if so they are rebuilt from their definition files, saved again and registered.
 * Registration gives the registry class of an application a print verb of its own and points the
 * extensions to that class. Extensions are compared exactly, so lists and lookups must use the
 * same letter case. The walk positions and the form marker are shared by all objects here, so
 * walks must not be interleaved.
 */
#include "router/installedapps.h"

#include <atomic>
#include <optional>

#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_registry.h"
#include "platform/archive.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "router/context.h"
#include "router/settings.h"
#include "router/trace.h"

namespace {

// The first string of a record in the current form. In the old form the display name stands in
// that place.
constexpr char kSignature[] = "DF2";
constexpr char kAsciiName[] = "ASCII";
constexpr char kVerb[] = "FaxConvert";
// Stands in a definition's print command where the printer name belongs; RegisterPrintVerbs fills
// it in.
constexpr char kPrinterPlaceholder[] = "PPRRIINNTTEERR";
constexpr char kRenderingPrinter[] = "Mail Rendering Subsystem";
// The record count is stored in 16 bits, so 65535 is the most the file can hold.
constexpr std::size_t kMaxRecords = 0xFFFF;
constexpr std::size_t kMaxDriverNameLength = 100;

// Set by every record read: 1 for the old form, 0 for the DF2 form.
std::atomic<int> g_oldFormMarker{0};
// The walks of GetNextName and of the two extension lists.
std::atomic<std::size_t> g_namePosition{0};
// One position serves all records: starting a walk on a second record moves the walk of the first.
std::atomic<std::size_t> g_standardPosition{0};
std::atomic<std::size_t> g_customPosition{0};

// Only the low byte is stored, and ReadFlag takes nothing but 1 as set: a flag of 2 comes back as
// 0, so flags must be 0 or 1.
void WriteFlag(platform::Archive& ar, int flag) {
  ar.WriteByte(static_cast<std::uint8_t>(flag & 0xFF));
}
int ReadFlag(platform::Archive& ar) { return ar.ReadByte() == 1 ? 1 : 0; }

// The archive's count form: 16 bits, or 0xFFFF and 32 bits from 0xFFFF on.
void WriteCount(platform::Archive& ar, std::size_t count) {
  if (count < 0xFFFF) {
    ar.WriteWord(static_cast<std::int64_t>(count));
  } else {
    ar.WriteWord(0xFFFF);
    ar.WriteDWord(static_cast<std::uint32_t>(count));
  }
}
std::uint32_t ReadCount(platform::Archive& ar) {
  const std::uint16_t word = ar.ReadWord();
  return word == 0xFFFF ? ar.ReadDWord() : word;
}

void WriteList(platform::Archive& ar, const std::vector<std::string>& list) {
  WriteCount(ar, list.size());
  for (const std::string& item : list) ar.WriteString(item);
}
std::vector<std::string> ReadList(platform::Archive& ar) {
  std::vector<std::string> list;
  // Each item takes at least its length byte, so a damaged count runs into
  // the end of the data instead of into memory.
  for (std::uint32_t n = ReadCount(ar); n > 0; --n) list.push_back(ar.ReadString());
  return list;
}

// Mode 1 starts again at the first item, any other mode goes on. For {DOC, RTF}, mode 1 gives
// "DOC", the next call "RTF" and then "". An empty item looks the same as the end.
std::string NextOf(const std::vector<std::string>& list, std::atomic<std::size_t>& position,
                   int mode) {
  if (mode == 1) position = 0;
  const std::size_t at = position++;
  return at < list.size() ? list[at] : std::string();
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, since an empty one is found everywhere.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

std::string ResolvedPath(const std::string& path) {
  std::string resolved;
  platform::ResolveExistingPath(path, &resolved);
  // A file that does not exist yet keeps the path as given, so that it can be created there.
  return resolved.empty() ? path : resolved;
}

// The default value of a key below `key`, as text; nullopt when missing.
std::optional<std::string> DefaultValueOf(const platform::RegKey& key,
                                          const std::string& subKey) {
  platform::RegKey sub;
  std::string value;
  if (key.OpenSubKey(subKey, &sub) != platform::RegResult::Ok ||
      sub.GetString("", &value) != platform::RegResult::Ok)
    return std::nullopt;
  // An existing but empty value is returned as "", which callers can tell from a missing one.
  return value;
}

}  // namespace

// ---------------------------------------------------------------- CListeExt

void CListeExt::SetStandardExtensions(const std::string& list) {
  // The old list is replaced, not extended. Only commas separate, and nothing is trimmed:
  // "doc,,rtf" gives DOC, an empty item and RTF.
  StandardExtensions.clear();
  // Without this return an empty list would become one empty extension.
  if (list.empty()) return;
  const std::string upper = msgkit::AnsiUpper(list);
  std::size_t start = 0;
  for (std::size_t comma; (comma = upper.find(',', start)) != std::string::npos;
       start = comma + 1)
    StandardExtensions.push_back(upper.substr(start, comma - start));
  StandardExtensions.push_back(upper.substr(start));
}

void CListeExt::AddStandardExtension(const std::string& extension) {
  // Stored as given, without the capitals SetStandardExtensions applies, so the caller must pass
  // the form the lookups use.
  StandardExtensions.push_back(extension);
}

void CListeExt::AddCustomExtension(const std::string& extension) {
  CustomExtensions.push_back(extension);
}

void CListeExt::RemoveAllCustom() { CustomExtensions.clear(); }

int CListeExt::HasExtension(const std::string& extension) const {
  for (const auto* list : {&StandardExtensions, &CustomExtensions})
    for (const std::string& item : *list)
      if (item == extension) return 1;
  return 0;
}

std::string CListeExt::GetNextStandardExtension(int mode) {
  return NextOf(StandardExtensions, g_standardPosition, mode);
}

std::string CListeExt::GetNextCustomExtension(int mode) {
  return NextOf(CustomExtensions, g_customPosition, mode);
}

// The order of the fields is the file format: both branches must change together. Storing always
// writes the current form, while loading tells the two forms apart by the first string.
void CListeExt::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    // Storing also marks the record in memory as current. ConvertOldEntries would then pass over
    // it, so old records have to be converted before they are saved.
    Signature = kSignature;
    ar << Signature << DisplayName << DefinitionFile;
    WriteFlag(ar, MayBeKilled);
    WriteFlag(ar, StartHidden);
    WriteFlag(ar, PrinterVerb);
    ar << Version << Family << TextB << TextC;
    WriteFlag(ar, FlagE);
    WriteList(ar, StandardExtensions);
    WriteList(ar, CustomExtensions);
    return;
  }
  const std::string first = ar.ReadString();
  // Any other first string is the display name of an old record.
  if (first == kSignature) {
    Signature = first;
    ar >> DisplayName >> DefinitionFile;
    MayBeKilled = ReadFlag(ar);
    StartHidden = ReadFlag(ar);
    PrinterVerb = ReadFlag(ar);
    ar >> Version >> Family >> TextB >> TextC;
    FlagE = ReadFlag(ar);
    StandardExtensions = ReadList(ar);
    CustomExtensions = ReadList(ar);
    g_oldFormMarker = 0;
    return;
  }
  Signature = "DEF";
  DisplayName = first;
  ar >> DefinitionFile;
  MayBeKilled = ReadFlag(ar);
  StartHidden = ReadFlag(ar);
  StandardExtensions = ReadList(ar);
  CustomExtensions = ReadList(ar);
  // The old form has no such fields, so they get fixed values here.
  PrinterVerb = 0;
  Version = "0.0";
  Family.clear();
  TextB.clear();
  TextC = "0";
  FlagE = 0;
  g_oldFormMarker = 1;
}

// -------------------------------------------------------------- CListeAppli

std::string CListeAppli::StoreFilePath() { return router::DataDirectory() + "CFGAPP.DAT"; }

// Loading appends to the list, so LoadApplications empties it first.
void CListeAppli::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    ar.WriteWord(static_cast<std::int64_t>(applications_.size()));
    for (const auto& record : applications_) record->Serialize(ar);
    return;
  }
  const unsigned count = ar.ReadWord();
  for (unsigned i = 0; i < count; ++i) {
    auto record = std::make_unique<CListeExt>();
    record->Serialize(ar);
    // Added only once it is completely read, so an error in the middle of a record leaves just
    // whole records in the list.
    applications_.push_back(std::move(record));
  }
}

// Answers 0 only when the file can neither be opened nor created. An empty or damaged file still
// gives 1, with the records that could be read.
int CListeAppli::LoadApplications() {
  DeleteContents();
  const std::string path = ResolvedPath(StoreFilePath());
  std::optional<platform::Archive> archive = platform::Archive::LoadFile(path);
  if (!archive) {
    // A missing file is created empty and loaded again; openAlways keeps the content of one that
    // has appeared meanwhile.
    platform::File created;
    if (created.Open(path, platform::FileAccess::write, platform::FileShare::exclusive,
                     platform::FileCreate::openAlways) != platform::FileCause::none ||
        created.Close() != platform::FileCause::none)
      return 0;
    archive = platform::Archive::LoadFile(path);
    if (!archive) return 0;
  }
  // The marker is global and may still hold the result of an earlier load.
  g_oldFormMarker = 0;
  // Two bytes are just the record count, so such a file holds no record.
  if (archive->Remaining() > 2) {
    try {
      Serialize(*archive);
    } catch (const platform::ArchiveError& e) {
      // The records after a damaged one cannot be found: keep those before.
      TraceFaxLine("Damaged record in", path, e.what(),
                   "records kept: " + std::to_string(applications_.size()));
    }
  }
  // The marker tells the form of the last record read. The steps keep this order: conversion
  // replaces the records, saving puts them into the current form, and the verbs are then
  // registered from the new definition files.
  if (g_oldFormMarker == 1) {
    ConvertOldEntries();
    SaveApplications();
    RegisterPrintVerbs();
  }
  return 1;
}

int CListeAppli::SaveApplications() {
  // A larger count would not fit the 16-bit word that Serialize writes.
  if (applications_.size() > kMaxRecords) return 0;
  platform::Archive archive(platform::Archive::Mode::kStore);
  try {
    Serialize(archive);
  } catch (const platform::ArchiveError&) {
    return 0;
  }
  return archive.StoreToFile(ResolvedPath(StoreFilePath())) ? 1 : 0;
}

std::unique_ptr<CListeExt> CListeAppli::RecordFor(const CListRegInstalles& definition,
                                                  const std::string& definitionFile) {
  auto record = std::make_unique<CListeExt>();
  record->DisplayName = definition.DisplayName;
  record->DefinitionFile = definitionFile;
  record->StartHidden = definition.StartHidden;
  record->PrinterVerb = definition.PrinterVerb;
  record->MayBeKilled = definition.MayBeKilled;
  // Goes through the setter, which splits the list and turns it into capitals. The custom
  // extensions of a new record start empty.
  record->SetStandardExtensions(definition.ExtensionList);
  record->Signature = definition.Signature;
  record->Version = definition.Version;
  record->Family = definition.Family;
  record->TextB = definition.TextB;
  record->TextC = definition.TextC;
  record->FlagE = definition.FlagE;
  return record;
}

// The display name identifies a record, so a second one with the same name is refused with 0.
int CListeAppli::AddApplication(const CListRegInstalles& definitions, int position) {
  if (FindApplication(definitions.DisplayName)) return 0;
  applications_.push_back(RecordFor(definitions, definitions.GetCatalogueFile(position)));
  return 1;
}

void CListeAppli::RemoveApplication(const std::string& displayName) {
  for (auto it = applications_.begin(); it != applications_.end(); ++it) {
    if ((*it)->DisplayName == displayName) {
      // Frees the record, so pointers to it from the Find methods end here.
      applications_.erase(it);
      return;
    }
  }
}

// The record still belongs to the list. Adding others does not move it, because the list holds
// pointers; removing it or loading again makes the result invalid.
CListeExt* CListeAppli::FindApplication(const std::string& displayName) const {
  for (const auto& record : applications_)
    if (record->DisplayName == displayName) return record.get();
  return nullptr;
}

// When several records have the extension, the first in list order is chosen.
CListeExt* CListeAppli::FindApplicationForFile(const std::string& path) const {
  const std::string extension = FileExtensionOf(path);
  // Keeps a file without extension from matching an empty item in a record's list.
  if (extension.empty()) return nullptr;
  for (const auto& record : applications_)
    if (record->HasExtension(extension)) return record.get();
  return nullptr;
}

// Asks the ASCII record directly, so its answer holds even when another application earlier in the
// list has the same extension.
int CListeAppli::IsAsciiFile(const std::string& path) const {
  const std::string extension = FileExtensionOf(path);
  if (extension.empty()) return 0;
  const CListeExt* ascii = FindApplication(kAsciiName);
  return ascii && ascii->HasExtension(extension) ? 1 : 0;
}

// The record passed as except is left out, so that it does not collide with itself; null checks
// them all.
int CListeAppli::IsExtensionUsed(const std::string& extension, const CListeExt* except) const {
  for (const auto& record : applications_)
    if (record.get() != except && record->HasExtension(extension)) return 1;
  return 0;
}

// Finds the first record that shares any extension with the definition. For "DOC,RTF" all records
// are tried with DOC before any is tried with RTF.
CListeExt* CListeAppli::FindByExtensions(const CListRegInstalles& definition) const {
  const std::string& list = definition.ExtensionList;
  if (list.empty()) return nullptr;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    const std::string item = list.substr(start, comma == std::string::npos ? std::string::npos
                                                                           : comma - start);
    for (const auto& record : applications_)
      if (record->HasExtension(item)) return record.get();
    if (comma == std::string::npos) return nullptr;
    start = comma + 1;
  }
}

// Walks like NextOf. The position is an index, so removing a record during a walk makes the walk
// skip one.
std::string CListeAppli::GetNextName(int mode) const {
  if (mode == 1) g_namePosition = 0;
  const std::size_t at = g_namePosition++;
  return at < applications_.size() ? applications_[at]->DisplayName : std::string();
}

// Builds the FaxConvert verb for each application by copying its normal print verb and then
// writing its own command. Records without a readable definition or an existing class are passed
// over and do not count as failures. A failure makes the answer 0, but the remaining records are
// still treated.
int CListeAppli::RegisterPrintVerbs() {
  using platform::RegResult;
  using platform::RegRoot;
  int answer = 1;
  for (const auto& record : applications_) {
    CListRegInstalles definition;
    if (!definition.LoadDefinitionFile(record->DefinitionFile)) continue;
    const std::string& k = definition.ClassKey;
    platform::RegKey classKey;
    if (k.empty() || platform::RegKey::Open(RegRoot::ClassesRoot, k, &classKey) != RegResult::Ok)
      continue;

    const std::string verbKey = k + "\\shell\\" + kVerb;
    std::string printCommand = definition.PrintCommand;
    // The printto verb is the one that takes a printer name, so it is preferred, with print as the
    // fallback. A command ending in "-p PPRRIINNTTEERR" then ends in "-p Mail Rendering
    // Subsystem".
    if (record->PrinterVerb) {
      printCommand = ReplaceAll(printCommand, kPrinterPlaceholder, kRenderingPrinter);
      if (!CopyRegTree(RegRoot::ClassesRoot, k + "\\shell\\printto", RegRoot::ClassesRoot,
                       verbKey, ""))
        CopyRegTree(RegRoot::ClassesRoot, k + "\\shell\\print", RegRoot::ClassesRoot, verbKey,
                    "");
    } else {
      CopyRegTree(RegRoot::ClassesRoot, k + "\\shell\\print", RegRoot::ClassesRoot, verbKey, "");
    }

    bool failed = false;
    platform::RegKey verb;
    if (!definition.DdeFlag) {
      std::string command;
      if (GetOpenCommand(classKey, &command)) {
        platform::RegKey commandKey;
        // The program text from GetOpenCommand ends in a space, so the print command can follow it
        // directly.
        failed = classKey.CreateSubKey(std::string("shell\\") + kVerb + "\\command",
                                       &commandKey) != RegResult::Ok ||
                 commandKey.SetString("", command + printCommand) != RegResult::Ok;
        // The copied verb may bring a ddeexec key, and with one present the shell would use DDE
        // instead of the plain command.
        if (classKey.OpenSubKey(std::string("shell\\") + kVerb, &verb) == RegResult::Ok)
          verb.DeleteTree("ddeexec");
      } else {
        failed = true;
      }
    } else {
      platform::RegKey ddeKey;
      failed = classKey.CreateSubKey(std::string("shell\\") + kVerb + "\\ddeexec", &ddeKey) !=
                   RegResult::Ok ||
               ddeKey.SetString("", printCommand) != RegResult::Ok;
      // The shell sends ifexec instead of the main command when the application is not running
      // yet. Without that key the same command is used in both cases.
      if (!failed) ddeKey.DeleteTree("ifexec");
    }

    if (failed) {
      answer = 0;
      // An application without a working verb does not get its extensions assigned.
      continue;
    }
    for (const auto* list : {&record->StandardExtensions, &record->CustomExtensions}) {
      for (const std::string& extension : *list) {
        platform::RegKey extensionKey;
        // Replaces the class the extension had before, since the verb is only found through the
        // class it points to.
        if (platform::RegKey::Create(RegRoot::ClassesRoot, "." + extension, &extensionKey) !=
                RegResult::Ok ||
            extensionKey.SetString("", k) != RegResult::Ok)
          answer = 0;
      }
    }
  }
  return answer;
}

// Replaces each old record by one made from a definition in the current form. The index stays put
// after an erase, because the next record moves into that place. New records are appended, so the
// loop meets them later and passes them by their signature.
int CListeAppli::ConvertOldEntries() {
  using platform::RegRoot;
  for (std::size_t i = 0; i < applications_.size();) {
    if (applications_[i]->Signature == kSignature) {
      ++i;
      continue;
    }
    // A copy, because the record itself is erased before its name is last used.
    const CListeExt old = *applications_[i];
    // Cut at the first dot: "WORD.DEF" gives "WORD", and a name without a dot stays whole.
    const std::string base = old.DefinitionFile.substr(0, old.DefinitionFile.find('.'));
    // The driver's ini file may name another definition; without an entry the old base name is
    // kept.
    std::string driver = GetDriverIniString("App_drv", base, base, "");
    if (driver.size() > kMaxDriverNameLength) driver.resize(kMaxDriverNameLength);
    std::string newFile = driver + ".DF2";
    // The value becomes part of a file name, so anything but a plain name is refused and the old
    // base name is used.
    if (!IsPlainDefinitionFileName(newFile)) {
      TraceFaxLine("[App_drv] value refused:", msgkit::OneLineText(driver));
      newFile = base + ".DF2";
    }

    CListRegInstalles definition;
    bool loaded = definition.LoadDefinitionFile(newFile) != 0;
    if (!loaded && definition.LoadDefinitionFile(old.DefinitionFile)) {
      // Needed for the loop as well: the appended record takes this signature, and with the old
      // one it would be converted again.
      definition.Signature = kSignature;
      definition.SaveDefinition(newFile);
      loaded = true;
    }

    if (loaded && msgkit::AnsiUpper(definition.DisplayName).find("INSO") != std::string::npos) {
      platform::RegKey classKey;
      if (!definition.ClassKey.empty() &&
          platform::RegKey::Open(RegRoot::ClassesRoot, definition.ClassKey, &classKey) ==
              platform::RegResult::Ok) {
        const std::string viewer = GetRegString(
            RegRoot::LocalMachine,
            "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\qvp32.exe", "");
        // Writes the viewer's path to the server value that GetOpenCommand looks at first, so the
        // print verb will start that program.
        if (!viewer.empty())
          SetRegString(RegRoot::ClassesRoot,
                       definition.ClassKey + "\\protocol\\StdFileEditing\\Server", "", viewer);
      }
    }

    // Erased before the duplicate checks below, which would otherwise find the old record itself.
    applications_.erase(applications_.begin() + static_cast<std::ptrdiff_t>(i));

    if (!loaded) {
      TraceFaxLine("Old application record dropped, no definition:",
                   msgkit::OneLineText(old.DisplayName));
      continue;
    }
    // The ASCII entry is accepted without being registered as an application.
    if (definition.IsApplicationRegistered() || definition.DisplayName == kAsciiName) {
      if (FindApplication(definition.DisplayName)) {
        TraceFaxLine("Old application record installed twice:",
                     msgkit::OneLineText(definition.DisplayName));
      } else if (!FindByExtensions(definition)) {
        applications_.push_back(RecordFor(definition, newFile));
      }
    }
  }
  return 1;
}

// ----------------------------------------------------------------- helpers

int GetOpenCommand(const platform::RegKey& classKey, std::string* command) {
  std::string program;
  platform::RegKey editing;
  std::optional<std::string> server;
  if (classKey.OpenSubKey("protocol\\StdFileEditing", &editing) == platform::RegResult::Ok)
    server = DefaultValueOf(editing, "server");
  if (server) {
    program = *server;
  } else {
    const std::optional<std::string> open = DefaultValueOf(classKey, "shell\\open\\command");
    if (!open) return 0;
    std::vector<std::string> argv;
    if (!platform::SplitCommandTemplate(*open, "", &argv) || argv.empty() ||
        !platform::IsExecutableFile(argv.front()))
      return 0;
    // Only the program is kept; the arguments of the open command do not belong to printing.
    program = argv.front();
  }
  // Quotes already present are removed first, so the result has exactly one pair around it.
  std::string unquoted;
  for (char c : program)
    if (c != '"') unquoted += c;
  *command = "\"" + unquoted + "\" ";
  return 1;
}

std::string FileExtensionOf(const std::string& path) {
  std::string extension;
  return GetExtension(path, extension) ? extension : std::string();
}
