// CViamsm: MS Mail address lists.
//
// Reading: IMPORT.PIF (and for the global list IMPPROFS.PIF and
// IMPMHS.PIF, when the program directory has their PIF files) write
// <work file>.out, one address a line:
//   two characters, the display name, a marker ("PCM:", in the global
//   list also "PROFS:" or "MHS:"), then <network>/<post office>/<mailbox>
// The export of an earlier run is never taken for today's list: it is
// removed before the program runs.
//
// Writing: <work file>.ade holds one 42-byte record per address (the alias
// "WST0" and six digits, a zero byte, the address in at most 30
// characters and zero bytes), which MSCRE.PIF -li adds to MS Mail.  An
// address that stays longer than 30 characters is named in adelog.err
// [MsMail] instead.
#include <cstdio>
#include <cstring>

#include "connectors/msmlink/viamsm.h"
#include "msgkit/correspondent.h"
#include "msgkit/filehelpers.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_window.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/profile.h"

using platform::File;

namespace {

constexpr std::size_t kRecordSize = 42;
constexpr std::size_t kAddressBytes = 30;
constexpr std::size_t kMostEntries = 32000;

// One export line cut into its parts.
struct ListLine {
  std::string display, marker, network, postOffice, mailbox;
};

ListLine CutListLine(const std::string& line, bool global) {
  ListLine cut;
  const std::string rest = line.size() > 2 ? line.substr(2) : "";
  std::size_t at = std::string::npos;
  for (const char* marker : {"PCM:", "PROFS:", "MHS:"}) {
    if (!global && std::strcmp(marker, "PCM:") != 0) break;
    at = rest.find(marker);
    if (at != std::string::npos) {
      cut.marker = marker;
      break;
    }
  }
  std::string address = rest;
  if (at != std::string::npos) {
    cut.display = rest.substr(0, at);
    address = rest.substr(at + cut.marker.size());
  }
  std::size_t first = address.find('/');
  if (first == std::string::npos) {
    cut.mailbox = address;
    return cut;
  }
  cut.network = address.substr(0, first);
  std::size_t second = address.find('/', first + 1);
  if (second == std::string::npos) {
    cut.mailbox = address.substr(first + 1);
    return cut;
  }
  cut.postOffice = address.substr(first + 1, second - first - 1);
  cut.mailbox = address.substr(second + 1);
  return cut;
}

// The alias of entry `number`: "WST0" and the number, ten characters.
std::string EntryAlias(std::size_t number) {
  if (number == kMostEntries) number = 0;
  if (number >= 1000000) number = 0;
  char alias[16];
  std::snprintf(alias, sizeof alias, "WST0%06zu", number);
  return alias;
}

// A key of adelog.err: no "=", "[", ";" or control byte that would change
// the file's lines.
std::string LogKey(const std::string& text) {
  std::string key;
  for (unsigned char c : text)
    if (c >= 32 && c != 127 && c != '=' && c != '[' && c != ';') key += static_cast<char>(c);
  return key;
}

}  // namespace

CorrespondentList* CViamsm::DoGetCorrListLocale(CorrespondentList* list) {
  return RunList(list, false);
}

CorrespondentList* CViamsm::DoGetCorrListGlobale(CorrespondentList* list) {
  return RunList(list, true);
}

CorrespondentList* CViamsm::RunList(CorrespondentList* list, bool global) {
  if (list == nullptr || Service == nullptr || LinkOk == 0) return nullptr;
  const std::string out = WorkDirectory() + Service->ListFile + ".out";
  platform::DeleteFile(out);
  if (RunCommand(BuildCommand(global ? CommandKind::kListGlobal : CommandKind::kListLocal, ""),
                 true) != 1)
    return nullptr;
  if (global) {
    PumpCycle(nullptr);
    const std::pair<CommandKind, const char*> parts[] = {{CommandKind::kListProfs, "IMPPROFS.PIF"},
                                                         {CommandKind::kListMhs, "IMPMHS.PIF"}};
    for (const auto& [kind, pif] : parts) {
      if (!platform::Exists(platform::JoinPath(platform::ProgramDirectory(), pif))) continue;
      if (RunCommand(BuildCommand(kind, ""), true) != 1) return nullptr;
    }
  }
  if (!platform::Exists(out)) return nullptr;
  return DoGetCorrList(list, global);
}

CorrespondentList* CViamsm::DoGetCorrList(CorrespondentList* list, bool global) {
  if (list == nullptr || Service == nullptr) return nullptr;
  const std::string out = WorkDirectory() + Service->ListFile + ".out";
  File in;
  if (OpenRead(&in, out) != 0) return nullptr;
  std::string local;
  bool localKnown = false;
  std::uint16_t handled = 0;
  std::string line;
  while (OemReadaLine(&in, &line) >= 0) {
    ListLine cut = CutListLine(line, global);
    bool take;
    if (global) {
      take = !cut.mailbox.empty();
    } else {
      const std::string postOffice = msgkit::AnsiUpper(cut.postOffice);
      if (!localKnown && !postOffice.empty()) {
        local = postOffice;
        localKnown = true;
      }
      take = postOffice == local;
    }
    if (take) {
      std::string network = cut.network;
      if (global && cut.marker != "PCM:") network = cut.marker + network;
      auto address = std::make_unique<CCorrespondent>();
      address->PutCorrespondent(cut.mailbox, MVIA_MSMAIL, cut.mailbox, cut.postOffice, "",
                                network, "", "", cut.display, COPY_TO, "", "", "",
                                ADRESS_PLAIN);
      address->Handled = 1;
      SplitName(address.get());
      FormatAliasName(address.get());
      list->push_back(std::move(address));
    }
    // The global list lets the rest of the system breathe every twenty
    // lines.
    if (global && ++handled % 20 == 1) platform::CurrentClock().Sleep(5);
  }
  in.Close();
  if (NoRemove() == 0) platform::DeleteFile(out);
  return list;
}

int CViamsm::ADEListRecipientInAdressBook(CorrespondentList* list) {
  if (list == nullptr || Service == nullptr || LinkOk == 0) return 0;
  // Nothing to add: MS Mail is not asked.
  if (list->empty()) return 1;
  // More entries would repeat the aliases.
  if (list->size() > kMostEntries) return 0;
  // The program gets the last address's network and post office inside
  // an argument.
  const CCorrespondent* last = list->back().get();
  if (last == nullptr || !SafeName(last->Network) || !SafeName(last->PostOffice)) return 0;

  const std::string work = WorkDirectory();
  const std::string logPath = work + "adelog.err";
  const bool cutAtDial = MsMail("NoAdr", 0) == 1;
  File file;
  if (OpenWrite(&file, work + Service->ListFile + ".ade") != 0) return 0;
  platform::DeleteProfileSection(logPath, "MsMail");
  std::string records;
  std::size_t number = 0;
  for (auto& address : *list) {
    if (!address) continue;
    if (cutAtDial) EnleveDial(address->Address);
    std::string text3 = address->Address;
    if (text3.size() > kAddressBytes) {
      EnleveDial(text3);
      if (text3.size() > kAddressBytes) {
        const std::string key = LogKey(text3);
        if (!key.empty()) platform::WriteProfileString(logPath, "MsMail", key, "0");
        continue;
      }
    }
    if (text3.empty() || address->Name.empty()) continue;
    OemAnsiConvert(&text3);
    std::string record(kRecordSize, '\0');
    const std::string alias = EntryAlias(number++);
    record.replace(0, alias.size(), alias);
    record.replace(11, text3.size(), text3);
    records += record;
  }
  const bool written = file.Write(records) && file.Flush();
  file.Close();
  if (!written) return 0;

  const std::string errade = work + "errade.msm";
  platform::DeleteFile(errade);
  if (RunCommand(BuildCommand(CommandKind::kAddList, last->Network + "/" + last->PostOffice),
                 true) != 1)
    return 0;
  File err;
  if (OpenRead(&err, errade) != 0) return 0;
  const long long length = err.SeekToEnd();
  err.Close();
  if (NoRemove() == 0) platform::DeleteFile(errade);
  return length == 0 ? 1 : 0;
}
