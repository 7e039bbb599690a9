// CViaexch: construction, the slots that answer alone, the shared file
// operations and the fetch of the next message.
#include "connectors/exclink/viaexch.h"

#include "connectors/common/fetchorder.h"
#include "connectors/common/gatewaycommon.h"
#include "connectors/common/gatewayprogram.h"
#include "connectors/common/keptfiles.h"
#include "connectors/exclink/configrequests.h"
#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/passjournal.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/eventlog.h"
#include "platform/profile.h"

namespace {

// Size limit given to each ReadProfileString call here, for the directory settings as well as for
// the path of the user list.
constexpr std::size_t kSettingBytes = 128;
// The import's placeholder for a directory without a site.
constexpr const char* kNoSite = "Nothing";
// Longest first line read to recognise a gateway message.
constexpr int kLineLimit = 258;
// Record of the gateway files fetched but kept in OUT/, in the service
// directory.
constexpr const char* kKeptRecord = "EXCHKEPT.DAT";
constexpr const char* kEventSource = "exclink";

}  // namespace

// With neither service nor message the driver stays an empty shell without LinkOk or settings.
// With a message alone LinkOk is set, but the flags keep the defaults listed here, since the
// settings file is found through the service.
CViaexch::CViaexch(CService* service, CMessage* message)
    : CMovDriver(service, message),
      AliasFlag(1),
      MsFormat(0),
      LastNameFirst(1),
      CommaFlag(0),
      BodyFormat(0),
      CurrentEntry(nullptr) {
  DriverTag = "EXCH";
  if (service == nullptr && message == nullptr) return;
  LinkOk = 1;
  if (service == nullptr) return;
  const std::string ini = DriverIni();
  // An import run writes the settings and any other run reads them back, so the keys of both
  // branches have to match: Organisation is stored under "Srvr", not under "DSA", which holds
  // SvcText30.
  if (service->SvcValue14 == 2) {
    // The directory settings of this import, for later runs.
    const std::string site = service->Site == kNoSite ? std::string() : service->Site;
    platform::WriteProfileString(ini, "Exchange", "HideCorLine",
                                 "Remote,,%NAME%," + service->SvcText30 + ",\"%ADDR%\",Recipients/cn=" +
                                     service->SvcText31 + ",1");
    platform::WriteProfileString(ini, "Exchange", "AddType", service->RecipientContainer);
    platform::WriteProfileString(ini, "Exchange", "DeleteCorLine",
                                 "Remote,delete,%NAME%,/O=" + service->Organisation + "/OU=" + site +
                                     "/cn=Recipients/cn=" + service->SvcText31);
    platform::WriteProfileString(ini, "Exchange", "DSA", service->SvcText30);
    platform::WriteProfileString(ini, "Exchange", "Srvr", service->Organisation);
    platform::WriteProfileString(ini, "Exchange", "Site", site);
  } else {
    // Until an import has stored them, the service's own values stand.
    const std::string organisation =
        platform::ReadProfileString(ini, "Exchange", "Srvr", "", kSettingBytes);
    const std::string site = platform::ReadProfileString(ini, "Exchange", "Site", "", kSettingBytes);
    // An empty value means nothing has been stored, or that an import found no site and wrote
    // kNoSite as an empty string. Either way the service's own value must not be overwritten.
    if (!organisation.empty()) service->Organisation = organisation;
    if (!site.empty()) service->Site = site;
  }
  // Only the value 1 switches a flag on: Alias=2 gives 0, while a missing Alias key falls back to
  // 1. The flags are read after both branches, so an import run gets them too.
  AliasFlag = ExchangeFlag("Alias", 1) == 1 ? 1 : 0;
  MsFormat = ExchangeFlag("MsFormat", 0) == 1 ? 1 : 0;
  LastNameFirst = ExchangeFlag("LastNameFirstName", 1) == 1 ? 1 : 0;
}

CViaexch::~CViaexch() = default;

int CViaexch::RemoveMessage() { return 0; }
int CViaexch::MarkMessageAsRead() { return 0; }
int CViaexch::DoPutResult() { return 0; }
int CViaexch::TestLiaison() { return LinkOk; }
int CViaexch::TestInstall() { return 1; }
int CViaexch::CreeBp() { return 0; }
int CViaexch::DetruitBp(std::string) { return 0; }

std::string CViaexch::GetDriverName() {
  std::string name = GetString(5010);
  return name.empty() ? "Microsoft Exchange" : name;
}

std::string CViaexch::DriverIni() const { return connectors::DriverIniPath(Service); }

int CViaexch::ExchangeFlag(const char* key, int fallback) const {
  return platform::ReadProfileInt(DriverIni(), "Exchange", key, fallback);
}

// An empty result means there is no directory to work in. The callers in this file test for it
// first, because outDir + name would otherwise become a path relative to the current directory.
std::string CViaexch::OutDirectory() const {
  return Service == nullptr ? "" : connectors::GatewayDirectory(Service->GatewayPath, "OUT");
}

std::string CViaexch::InDirectory() const {
  return Service == nullptr ? "" : connectors::GatewayDirectory(Service->GatewayPath, "IN");
}

std::string CViaexch::UserListPath() const {
  return platform::ReadProfileString(DriverIni(), "CORVANE", "PathMaillist", "", kSettingBytes);
}

// MsFormat and LastNameFirst were fixed when the driver was built, whereas PseudoConverter and
// NoSharp are read afresh at each call. A change to the settings file therefore reaches a living
// driver only for the latter two.
exclink::AddressSettings CViaexch::AddressSettings() const {
  exclink::AddressSettings settings;
  if (Service != nullptr) settings.outgoingVia = Service->ViaOut;
  settings.msFormat = MsFormat;
  settings.nameOrder = LastNameFirst;
  settings.pseudoConverter = ExchangeFlag("PseudoConverter", 0) == 1 ? 1 : 0;
  settings.noSharp = platform::ReadProfileInt(DriverIni(), "General", "NoSharp", 0) == 1 ? 1 : 0;
  return settings;
}

int CViaexch::OpenWithRetry(platform::File* file, const std::string& path) {
  return connectors::OpenWithRetry(Service, file, path);
}

void CViaexch::MakeMHSPath(std::string& out, const std::string& ext) {
  if (Service == nullptr) {
    // Cleared so that the caller does not go on with whatever path the string held before.
    out.clear();
    return;
  }
  connectors::MakeMHSPath(*Service, out, ext);
}

// ------------------------------------------------------------ fetching

int CViaexch::IsGatewayMessage(const std::string& name) {
  // Returns 0 for a file that cannot be opened or read just as for one of another kind, so the
  // fetch simply moves on. The line is compared in upper case: "X-Tnef-Attach:" becomes
  // "X-TNEF-ATTACH:" and matches.
  const std::string outDir = OutDirectory();
  if (outDir.empty()) return 0;
  platform::File file;
  if (OpenWithRetry(&file, outDir + name) != 0) return 0;
  std::string line;
  const bool read = connectors::ReadGatewayLine(&file, line, kLineLimit) >= 0;
  // Closed before the answer is given, because FetchGatewayFile works on the same file next.
  file.Close();
  return read && msgkit::AnsiUpper(line).rfind("X-TNEF", 0) == 0 ? 1 : 0;
}

void CViaexch::ReportUntrusted(const std::string& path, const std::string& why) {
  // Once per file (its identity, so a new file under the name counts anew)
  // in this process: the file stays, and every poll meets it again.
  static connectors::ReportedOnce reported;
  // Without an identity the path serves as the key, so the warning is still given once. The record
  // is static and thus shared by all drivers of the process.
  const std::string key = msgkit::PassJournal::FileSource(path);
  if (!reported.First(key.empty() ? path : key)) return;
  platform::ReportEvent(kEventSource, platform::EventType::Warning, 0, 0, {why});
}

void CViaexch::ProcessConfigRequests() {
  const std::string outDir = OutDirectory();
  if (outDir.empty()) return;
  exclink::ProcessConfigRequests(outDir, UserListPath(), platform::CurrentClock().Now(),
                                 [&](const std::string& text) { ReportUntrusted(text, text); });
}

// Fetches at most one message per call. 0 means that none was fetched; any other value comes from
// FetchGatewayFile and need not be 1. Configuration requests and command files in OUT/ are dealt
// with first, before the message files are visited.
int CViaexch::GetNextMessage() {
  if (Service == nullptr || Message == nullptr) return 0;
  const std::string outDir = OutDirectory();
  if (outDir.empty()) return 0;
  ProcessConfigRequests();
  ProcessCommandFiles();

  // TypeExtension is written without its dot: "TMP" gives "*.TMP".
  const std::string pattern =
      Service->TypeExtension.empty() ? "*.*" : "*." + Service->TypeExtension;
  // When files are kept in OUT/ after the fetch, the record in kKeptRecord is what stops the next
  // call from fetching the same message again.
  const bool keep = Service->SvcValue9 != 0;
  connectors::KeptFiles kept(
      platform::JoinPath(Service->ServiceDir.empty() ? "." : Service->ServiceDir, kKeptRecord));
  msgkit::PassJournal journal(*Service);
  int result = 0;
  // Oldest first (equal times by name), from a listing kept between the
  // drivers of this service (connectors/common/fetchorder.h): OUT/ is not
  // listed for every message, and a file that cannot be read is passed
  // over for the next.
  auto order = connectors::GatewayFetchOrder::For(outDir, pattern);
  order->Visit(
      [&](const std::vector<platform::FileEntry>& listing) { kept.Forget(outDir, listing); },
      [&](const platform::FileEntry& entry) {
        // In this callback false passes on to the next file and true ends the visit. The name is
        // checked first, as it needs no file access, and ToFetch next, so that files already
        // fetched are not opened again.
        if (connectors::HasControlByte(entry.name)) return false;
        const std::string path = outDir + entry.name;
        if (!kept.ToFetch(&journal, path, entry, kKeptSource)) return false;
        if (IsGatewayMessage(entry.name) != 1) return false;
        std::string why;
        // Tested after IsGatewayMessage, so that a file which is no gateway message is passed over
        // without a warning in the event log.
        if (!platform::TrustedPeerFile(path, &why)) {
          ReportUntrusted(path, "gateway message " + path + " passed over: " + why);
          return false;
        }
        result = FetchGatewayFile(entry.name, keep);
        // A failed fetch is not entered through kept.Fetched, so the file can come up again at a
        // later call while this one goes on to the next file.
        if (result == 0) return false;
        kept.Fetched(&journal, path, entry, keep, kKeptSource);
        return true;
      });
  // Saved even when nothing was fetched, because Forget may have changed the record as well.
  kept.Save();
  return result;
}
