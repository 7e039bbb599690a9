/*
 * Builds the fax side's single conversion service in memory and saves it as the only entry of its
 * service file, so each call starts from the same fixed record rather than from what was stored
 * before.
 */
#include "router/convservice.h"

#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dirs.h"
#include "router/context.h"
#include "router/listservice.h"
#include "router/trace.h"

namespace {
constexpr unsigned kOleServerText = 61480;
}  // namespace

std::unique_ptr<CService> ConversionService() {
  auto service = std::make_unique<CService>();
  const std::string work = AddBackslash(router::InstallDirectory() + "MG");
  service->ServiceName = "conversion";
  service->Description = GetString(kOleServerText);
  service->InPath = work;
  service->OutPath = work;
  service->ServiceDir = router::DataDirectory();
  service->TypeExtension = "CNV";
  service->ViaIn = MVIA_CONVERSION;
  service->ViaOut = static_cast<MVIA>(router::FaxServerCode());
  return service;
}

bool CreateServiceForTFax() {
  TraceMailLine("CreateServiceForTFax BEGIN");
  TraceMailLine("CreateServiceForTFax Path Out");
  // A missing directory is only traced; the service is saved with that path all the same.
  if (!PathExists(router::InstallDirectory() + "MG")) {
    TraceMailLine("CreateServiceForTFax Path Not Exist");
    TraceMailLine("CreateServiceForTFax Path rempace by MG");
  }
  CListService list;
  // release() hands over the raw pointer, so the unique_ptr no longer deletes the service.
  list.AddServiceList(ConversionService().release());
  const bool saved = list.SaveService(router::DataDirectory() + "SERVFAX.DAT") == 1;
  TraceMailLine("CreateServiceForTFax END");
  return saved;
}
