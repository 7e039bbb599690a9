// CListNTService: the gateway's own system service, looked up by name.
#include "router/winservicelist.h"

#include <iterator>

#include "msgkit/inihelpers.h"
#include "platform/services.h"
#include "router/context.h"

namespace {

// Folds only A to Z, so the result doesn't depend on the locale and bytes above 127 must match
// exactly. The length test lets one index serve both strings.
bool EqualAsciiNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

CListNTService::CListNTService()
    : GatewayServiceName(GetValIniDrv("General", "AppName", kDefaultServiceName,
                                      router::DriverIniPath())) {}

CListNTService::~CListNTService() { DeleteEntries(); }

void CListNTService::DeleteEntries() {
  // Destroys the entries, so pointers obtained from FindService are invalid after this, and
  // therefore after every LoadService.
  Services.clear();
  ServiceCount = 0;
}

int CListNTService::LoadService() {
  // Emptying first keeps a repeated call from listing the service twice.
  DeleteEntries();
  Manager = &platform::CurrentServiceControl();
  AddServiceByName(GatewayServiceName);
  return ServiceCount > 0 ? 1 : 0;
}

void CListNTService::AddServiceByName(const std::string& name) {
  if (Manager == nullptr) return;
  platform::ServiceStatus status;
  // Stored on success too, so an earlier failure doesn't linger in LastError().
  lastError_ = Manager->Query(name, &status);
  if (lastError_ != platform::ServiceError::Success) return;
  auto entry = std::make_unique<CNTService>();
  // The display name must be the name looked up, because IndexOfService compares DisplayName.
  entry->Set(name, name, static_cast<int>(status.state), status.serviceType);
  AddServiceList(std::move(entry));
}

void CListNTService::AddServiceList(std::unique_ptr<CNTService> entry) {
  if (!entry) return;
  Services.push_back(std::move(entry));
  ++ServiceCount;
}

int CListNTService::IndexOfService(const std::string& name) const {
  int index = 0;
  for (const auto& entry : Services) {
    if (EqualAsciiNoCase(entry->DisplayName, name)) return index;
    ++index;
  }
  return -1;
}

CNTService* CListNTService::FindService(const std::string& name) const {
  const int index = IndexOfService(name);
  if (index < 0) return nullptr;
  auto it = Services.begin();
  // A std::list has no random access, so the iterator is walked forward; the negative index has to
  // be turned away before this.
  std::advance(it, index);
  return it->get();
}

int CListNTService::IsGatewayServiceActive() {
  // The service is queried anew at each call, so the answer reflects its present state and not an
  // earlier load.
  if (!LoadService()) return 0;
  const CNTService* entry = FindService(GatewayServiceName);
  return entry != nullptr && entry->IsRunning() ? 1 : 0;
}
