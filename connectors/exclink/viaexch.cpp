// CViaexch: construction, the slots that answer alone, the shared file
// operations and the fetch of the next message.
#include "connectors/exclink/viaexch.h"

#include "connectors/common/gatewaycommon.h"
#include "connectors/exclink/configrequests.h"
#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/profile.h"

namespace {

constexpr std::size_t kSettingBytes = 128;
// The import's placeholder for a directory without a site.
constexpr const char* kNoSite = "Nothing";

}  // namespace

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
    if (!organisation.empty()) service->Organisation = organisation;
    if (!site.empty()) service->Site = site;
  }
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

std::string CViaexch::OutDirectory() const {
  return Service == nullptr ? "" : connectors::GatewayDirectory(Service->GatewayPath, "OUT");
}

std::string CViaexch::InDirectory() const {
  return Service == nullptr ? "" : connectors::GatewayDirectory(Service->GatewayPath, "IN");
}

std::string CViaexch::UserListPath() const {
  return platform::ReadProfileString(DriverIni(), "CORVANE", "PathMaillist", "", kSettingBytes);
}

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
    out.clear();
    return;
  }
  connectors::MakeMHSPath(*Service, out, ext);
}

int CViaexch::IsRtfUsed() {
  return platform::ReadProfileInt(DriverIni(), "General", "RTF_Used", 0) != 0 ? 1 : 0;
}

// ------------------------------------------------------------ fetching

int CViaexch::IsGatewayMessage(const std::string&) { return 0; }

void CViaexch::ReportUntrusted(const std::string&, const std::string&) {}

void CViaexch::ProcessConfigRequests() {}

int CViaexch::GetNextMessage() { return 0; }
