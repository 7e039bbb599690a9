#include "router/startcleanup.h"

#include <set>
#include <string>

#include "msgkit/message.h"
#include "msgkit/passjournal.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/atomic_file.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/random.h"
#include "router/context.h"
#include "router/settings.h"

namespace router {
namespace {

std::string Slashed(std::string directory) {
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory;
}

// "XXXXXXXX.<ext>" with eight capitals: a name our unique-name builder made.
bool UniqueName(const std::string& name, std::string* ext) {
  if (name.size() < 10 || name[8] != '.' || !platform::AreCapitals(name.substr(0, 8), 8)) return false;
  *ext = name.substr(9);
  return true;
}

bool Remove(const std::string& path) {
  return platform::DeleteFile(path) == platform::FileCause::none;
}

// `handedOver`: files that the pass journal noted as being published
// (passjournal.h): each is whole and only its rename may be missing, so
// it stays for the replay.
void CleanSubmitDirectory(const std::string& directory, const std::set<std::string>& handedOver) {
  std::vector<platform::FileEntry> files;
  if (!platform::FindFiles(directory, "*", &files)) return;
  auto handed = [&](const std::string& name) { return handedOver.count(name) != 0; };
  // Copies named by a submit file (published or handed over) stay.
  std::set<std::string> named;
  for (const platform::FileEntry& file : files) {
    std::string ext;
    if (file.directory || !UniqueName(file.name, &ext)) continue;
    if (ext != "SUB" && !(ext == "TMP" && handed(file.name))) continue;
    std::string text;
    if (!platform::ReadWholeFile(directory + file.name, &text)) continue;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      named.insert(text.substr(at, end - at));
      at = end + 2;
    }
  }
  bool removed = false;
  for (const platform::FileEntry& file : files) {
    std::string ext;
    if (file.directory || !UniqueName(file.name, &ext) || ext == "SUB") continue;
    // A submit file being written: its mail is still in the journal.
    if (ext == "TMP" && handed(file.name)) continue;
    if (ext == "TMP" || named.count(file.name) == 0) removed = Remove(directory + file.name) || removed;
  }
  if (removed) platform::SyncDirectory(directory);
}

// Owner files "~msglink-XXXXXXXX.lck" of the conversion queue that no
// process holds open (their process was killed), and the unfinished
// "*_XXXXXXXX.*.~t" writes of that owner.
void CleanQueueOwners(const std::string& directory) {
  std::vector<platform::FileEntry> owners;
  if (!platform::FindFiles(directory, "~msglink-*.lck", &owners)) return;
  for (const platform::FileEntry& owner : owners) {
    if (owner.directory || owner.name.size() != 21 || !platform::AreCapitals(owner.name.substr(9, 8), 8))
      continue;
    const std::string path = directory + owner.name;
    platform::File probe;
    if (probe.Open(path, platform::FileAccess::read, platform::FileShare::exclusive,
                   platform::FileCreate::openExisting) != platform::FileCause::none)
      continue;  // held: its process runs
    probe.Close();
    std::vector<platform::FileEntry> leftovers;
    platform::FindFiles(directory, "*_" + owner.name.substr(9, 8) + ".*.~t", &leftovers);
    for (const platform::FileEntry& leftover : leftovers)
      if (!leftover.directory) Remove(directory + leftover.name);
    Remove(path);
  }
}

// The files named by the stored messages in `directory` (`pattern`): a
// message waiting in the conversion queue, or a returned one kept, names
// its files where they lie.
void AddNamedFiles(const std::string& directory, const std::string& pattern,
                   std::set<std::string>* named) {
  std::vector<platform::FileEntry> stored;
  platform::FindFiles(directory, pattern, &stored);
  for (const platform::FileEntry& file : stored) {
    if (file.directory) continue;
    CMessage message;
    if (message.ChargeMessage(directory + file.name) != 1) continue;
    for (const auto& item : message.Files) {
      if (item) named->insert(FindFileName(item->Path));
      if (item) item->Temporary = 0;  // clearing the message must not delete it
    }
  }
}

// In the work directory: submit files and receipts half written
// ("XXXXXXXX.TMP"), and the files a killed pass made for a mail before
// the pass journal held it (connector copies, report texts, "XXXXXXXX.<ext>"
// from our unique-name builder) that no stored message names: the mail
// itself is still in its mail system or in the journal, which keeps copies
// of its own.
void CleanWorkDirectory(const std::string& directory) {
  platform::RemoveOwnTemporaries(directory);
  CleanQueueOwners(directory);
  std::vector<platform::FileEntry> files;
  if (!platform::FindFiles(directory, "*", &files)) return;
  std::set<std::string> named;
  AddNamedFiles(directory, "*_*", &named);
  AddNamedFiles(DataDirectory() + "RETURNED/", "*.$CP", &named);
  bool removed = false;
  for (const platform::FileEntry& file : files) {
    std::string ext;
    if (file.directory || !UniqueName(file.name, &ext)) continue;
    if (ext == "TMP" || named.count(file.name) == 0) removed = Remove(directory + file.name) || removed;
  }
  if (removed) platform::SyncDirectory(directory);
}

// A receipt being written, TGWxxxxx.NEW, and its attachments TGWxxxxx.<n>.
void CleanGatewayIn(const std::string& directory, const std::set<std::string>& handedOver) {
  platform::RemoveOwnTemporaries(directory);
  std::vector<platform::FileEntry> files;
  if (!platform::FindFiles(directory, "TGW?????.NEW", &files)) return;
  for (const platform::FileEntry& file : files) {
    if (file.directory || file.name.size() != 12 || file.name.compare(0, 3, "TGW") != 0 ||
        handedOver.count(file.name) != 0)
      continue;
    std::vector<platform::FileEntry> parts;
    platform::FindFiles(directory, file.name.substr(0, 8) + ".*", &parts);
    for (const platform::FileEntry& part : parts) {
      const std::string ext = part.name.substr(part.name.find('.') + 1);
      if (!part.directory && !ext.empty() &&
          ext.find_first_not_of("0123456789") == std::string::npos)
        Remove(directory + part.name);
    }
    Remove(directory + file.name);
  }
  platform::SyncDirectory(directory);
}

}  // namespace

void CleanUpAtStart(const std::vector<const CService*>& services) {
  platform::RemoveOwnTemporaries(DataDirectory());
  platform::RemoveOwnTemporaries(platform::WindowsDirectory());
  CleanWorkDirectory(InstallDirectory() + "MG/");
  std::set<std::string> handedOver;
  if (!services.empty()) {
    const std::string journal = msgkit::PassJournal(*services.front()).Directory();
    std::vector<platform::FileEntry> notes;
    platform::FindFiles(journal, "*.DLV", &notes);
    for (const platform::FileEntry& note : notes) {
      std::string name;
      if (platform::ReadWholeFile(journal + note.name, &name)) handedOver.insert(name);
    }
  }
  const std::string submit = GetIniString("Corvane", "PathSubmit", DriverIniPath());
  if (!submit.empty() && platform::IsDirectory(submit)) {
    platform::RemoveOwnTemporaries(submit);
    CleanSubmitDirectory(Slashed(submit), handedOver);
  }
  for (const CService* service : services) {
    if (!service || service->GatewayPath.empty()) continue;
    std::string in;
    if (platform::ResolveExistingPath(platform::JoinPath(service->GatewayPath, "IN"), &in) &&
        platform::IsDirectory(in))
      CleanGatewayIn(Slashed(in), handedOver);
  }
}

}  // namespace router
