// CViaexch: the Exchange directory (reading mailboxes, writing fax
// recipients) through the directory tools (exchdirectory.h).
#include "connectors/exclink/viaexch.h"

#include "connectors/common/gatewaycommon.h"
#include "connectors/exclink/exchdirectory.h"
#include "msgkit/inihelpers.h"
#include "msgkit/service.h"
#include "platform/profile.h"

namespace {

// The directory operations on the driver's service and settings.
exclink::ExchangeDirectory DirectoryOf(CViaexch* driver, const CService& service) {
  // Settings are gathered anew for each directory operation, so a changed service field or
  // Driver.ini value counts from the next call.
  const std::string ini = connectors::DriverIniPath(&service);
  const exclink::AddressSettings address = driver->AddressSettings();
  exclink::DirectorySettings settings;
  settings.workDirectory = service.OutPath;
  settings.workFileName = service.ListFile;
  settings.organisation = service.Organisation;
  settings.site = service.Site;
  settings.directoryServer = service.SvcText30;
  settings.recipientsContainer = service.SvcText31;
  settings.containerDisplayName = service.SvcText32;
  // Despite the field's name, RecipientContainer fills the address qualifier; the recipients
  // container comes from SvcText31 above.
  settings.addressQualifier = service.RecipientContainer;
  // Only the value 1 turns this on: a missing key reads as 1, while 0 or 2 both give 0.
  settings.apiLaunch = platform::ReadProfileInt(ini, "Exchange", "ApiLaunch", 1) == 1 ? 1 : 0;
  settings.lastNameFirst = address.nameOrder;
  settings.msFormat = address.msFormat;
  settings.pseudoConverter = address.pseudoConverter;
  settings.timeoutSeconds = msgkit::ChildTimeOutSeconds(ini);
  // The callback keeps the bare driver pointer, so the returned object must not outlive the
  // driver; the callers below use it as a temporary within one statement.
  return exclink::ExchangeDirectory(settings, [driver](std::string* text) { driver->OemAnsiConvert(text); });
}

}  // namespace

// Without a service the result is null, not the caller's list, so the caller must keep its own
// pointer to it. A null list is passed on unchecked.
CorrespondentList* CViaexch::DoGetCorrListGlobale(CorrespondentList* list) {
  if (Service == nullptr) return nullptr;
  return DirectoryOf(this, *Service).DoGetCorrListGlobale(list);
}

CorrespondentList* CViaexch::DoGetCorrListLocale(CorrespondentList* list) {
  if (Service == nullptr) return nullptr;
  return DirectoryOf(this, *Service).DoGetCorrListLocale(list);
}

// The address is dereferenced for the call, so null is answered here with 0.
int CViaexch::ADERecipientInAdressBook(CCorrespondent* address) {
  if (Service == nullptr || address == nullptr) return 0;
  return DirectoryOf(this, *Service).ADERecipientInAdressBook(*address);
}

// An empty list is still passed on; only a null one, or a missing service, gives 0 here.
int CViaexch::ADEListRecipientInAdressBook(CorrespondentList* list) {
  if (Service == nullptr || list == nullptr) return 0;
  return DirectoryOf(this, *Service).ADEListRecipientInAdressBook(*list);
}
