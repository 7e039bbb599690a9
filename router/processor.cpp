// CMessageProcessor: service preparation, the connector factory and the
// choice of a message's treatment.  The treatments and helpers live in
// their own files (processor_*.cpp).
#include "router/processor.h"

#include <mutex>
#include <string>

#include "msgkit/connectorloader.h"
#include "msgkit/message.h"
#include "msgkit/movdriver.h"
#include "msgkit/service.h"
#include "msgkit/sysutil_dirs.h"
#include "router/context.h"
#include "router/settings.h"
#include "router/trace.h"

namespace {

// One row of the factory: which library serves a mail-system code, the
// character mode for each direction, and the type text each direction sets
// once the driver is built (nullptr: the service's text is kept).
struct ConnectorRow {
  // Matched against the service's ViaIn when fetching and its ViaOut when delivering. Codes must
  // stay unique in the table, because FindConnector returns the first row that matches.
  int code;
  const char* library;
  int oemFetching;
  int oemDelivering;
  const char* typeFetching;
  const char* typeDelivering;
};

// A row is read by direction. For MVIA_CONVERSION, fetching takes OemMode 0 and type "$CP",
// delivering OemMode 0 and "$CV"; for MVIA_NOTES, fetching takes OemMode 2, delivering 1, and the
// nullptr types leave TypeExtension alone in both.
constexpr ConnectorRow kConnectors[] = {
    {MVIA_CCMAIL, "libccmlink.so", 0, 0, nullptr, nullptr},
    {MVIA_MSMAIL, "libmsmlink.so", 2, 1, nullptr, nullptr},
    {MVIA_NOTES, "libntslink.so", 2, 1, nullptr, nullptr},
    {MVIA_GROUPWISE, "libgwlink.so", 2, 1, nullptr, nullptr},
    {MVIA_EXCHANGE, "libexclink.so", 0, 0, nullptr, nullptr},
    {MVIA_DOSGATEWAY, "libapilink.so", 0, 0, "TRO", nullptr},
    {MVIA_CONVERSION, "libmsglink.so", 0, 0, "$CP", "$CV"},
    {MVIA_FAXSERVER, "libsrvlink.so", 0, 0, nullptr, nullptr},
    {MVIA_SMTP, "libsmtplink.so", 0, 0, nullptr, nullptr},
};

// The result points into the constant table, so it stays valid for the whole run and is never
// freed. Callers must test for nullptr, which is how a code without a connector shows up.
const ConnectorRow* FindConnector(int code) {
  for (const ConnectorRow& row : kConnectors) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

constexpr const char* kDefaultMsMailVersion = "3.00";

// The MS Mail gateway version that the last PrepareService found; copied
// into an MS Mail service by the factory.
std::mutex& VersionMutex() {
  // A function-local static is built on first use, so the lock is ready whatever the order in
  // which other static objects start up.
  static std::mutex mutex;
  return mutex;
}
// Hands out a reference to the shared text itself, so call it only with VersionMutex held, as
// SetMsMailVersion and MsMailVersion do.
std::string& MsMailVersionText() {
  static std::string version = kDefaultMsMailVersion;
  return version;
}
void SetMsMailVersion(const std::string& version) {
  std::lock_guard<std::mutex> lock(VersionMutex());
  MsMailVersionText() = version;
}
// Returns by value: the copy is made before the lock is released, so the caller's text cannot
// change under a later SetMsMailVersion.
std::string MsMailVersion() {
  std::lock_guard<std::mutex> lock(VersionMutex());
  return MsMailVersionText();
}

// Builds the driver for `code` in the given direction (see processor.h).
int BuildDriver(CMovDriver** driverOut, CService* service, CMessage* message,
                int code, bool fetching) {
  const char* what = fetching ? "GetDriverIn" : "GetDriverOut";
  if (!driverOut || !service) return 0;
  // Set before the connector lookup, so ServiceDir stays changed even when the call ends with 0.
  service->ServiceDir = router::DataDirectory();
  const ConnectorRow* row = FindConnector(code);
  if (!row) {
    TraceMailValue(std::string(what) + " -> no connector for mail system ",
                   code);
    return 0;
  }

  // The constructor sees the connector's character mode (and, for MS Mail,
  // the gateway version); a driver that cannot be built leaves both as
  // they were.
  const int oldOemMode = service->OemMode;
  // Saved for every code although only MS Mail replaces it, so the failure path can restore both
  // fields without a further test.
  const std::string oldVersion = service->MailVersion;
  service->OemMode = fetching ? row->oemFetching : row->oemDelivering;
  // Depends on the last PrepareService, whose version follows ViaIn. A service that fetches from
  // Notes and delivers to MS Mail therefore gets "3.00" here, not the Driver.ini value.
  if (code == MVIA_MSMAIL) service->MailVersion = MsMailVersion();

  msgkit::ConnectorStatus status = msgkit::ConnectorStatus::kOk;
  std::string error;
  CMovDriver* driver = msgkit::CreateConnectorDriver(row->library, service,
                                                     message, &status, &error);
  if (!driver) {
    service->OemMode = oldOemMode;
    service->MailVersion = oldVersion;
    TraceMailLine(std::string(what) + " -> connector not available : ",
                  row->library, " : ",
                  msgkit::ConnectorStatusText(status));
    return 0;
  }

  // Applied only after the driver exists, so a failed build leaves TypeExtension untouched and
  // needs no restore for it.
  const char* type = fetching ? row->typeFetching : row->typeDelivering;
  if (type) service->TypeExtension = type;
  *driverOut = driver;
  return 1;
}

}  // namespace

CMessageProcessor::CMessageProcessor() = default;
CMessageProcessor::~CMessageProcessor() = default;

int CMessageProcessor::FaxServerType() {
  int code = router::FaxServerCode();
  return code != 0 ? code : MVIA_FAXSERVER;
}

// Must run before GetDriverIn and GetDriverOut for the same service, since BuildDriver takes the
// MS Mail version stored here.
void CMessageProcessor::PrepareService(int /*fileTypeFilter*/,
                                       CService* service) {
  TraceMailLine("PrepareService -> BEGIN : ");
  if (!service) return;
  // No separator is inserted, so the path relies on InstallDirectory ending in one.
  std::string post = router::InstallDirectory() + "MG/";
  TraceMailLine("PrepareService -> post path for service: ", post);
  service->OutPath = post;
  service->OutPath = AddBackslash(service->OutPath);
  TraceMailLine("PrepareService -> post path for service outpath: ",
                service->OutPath);
  service->ServiceDir = router::DataDirectory();

  // Starting from the default each time keeps a version read for an earlier MS Mail service from
  // carrying over to the next service.
  std::string version = kDefaultMsMailVersion;
  if (service->ViaIn == MVIA_MSMAIL) {
    // An absent and an empty key both give the default.
    version = GetDriverIniString("MsMail", "Version", kDefaultMsMailVersion, "");
  }
  SetMsMailVersion(version);
}

int CMessageProcessor::GetDriverIn(CMovDriver** driverOut, CService* service,
                                   CMessage* message) {
  // ViaIn is read in the call below, before BuildDriver makes its own null test, so the service
  // has to be checked here too.
  if (!service) return 0;
  return BuildDriver(driverOut, service, message, service->ViaIn, true);
}

int CMessageProcessor::GetDriverOut(CMovDriver** driverOut, CService* service,
                                    CMessage* message) {
  if (!service) return 0;
  return BuildDriver(driverOut, service, message, service->ViaOut, false);
}

// Settles the pass-through cases first, then turns mode 0 into a concrete mode, and last
// dispatches. The treatment's own result is returned unchanged.
int CMessageProcessor::TraitementMessage(CListBoxActivity* list,
                                         CService* service, CMessage* message,
                                         int mode) {
  if (!service || !message) return 0;
  // Tested ahead of the mode, so even an unknown mode returns 1 for this service.
  if (service->ViaOut == MVIA_DOSGATEWAY) {
    TraceMailLine("TraitementMessage : test service for receit gateway dos");
    TraceMailLine("TraitementMessage : no traitment for this service");
    return 1;
  }
  if (mode == -1) return 1;
  // The tests are separate ifs, not an else chain: a service named "reception" whose ViaOut is the
  // fax server first gets 1, then 5. When none matches, mode stays 0 and ends in the default
  // branch, which returns 0.
  if (mode == 0) {
    if (service->ViaOut == FaxServerType()) mode = 1;
    if (service->ServiceName == "reception") mode = 5;
    if (service->ServiceName == "cptrendu") mode = 6;
    if (service->ServiceName == "cptrenduconversion") mode = 7;
  }
  switch (mode) {
    case 1:
      TraceMailLine("TraitementMessage : Call ProcessEmissionFax");
      return ProcessEmissionFax(list, service, message);
    case 2:
      TraceMailLine("TraitementMessage : Call ProcessEmissionDti");
      return ProcessEmissionDti(list, service, message);
    case 3:
      TraceMailLine("TraitementMessage : Call ProcessEmissionPag");
      return ProcessEmissionPag(list, service, message);
    case 4:
      TraceMailLine("TraitementMessage : Call ProcessEmissionAsler");
      return ProcessEmissionAslerDti(list, service, message);
    case 5:
      TraceMailLine("TraitementMessage : Call ProcessReceptionFax");
      return ProcessReceptionFax(list, service, message);
    case 6:
      TraceMailLine("TraitementMessage : Call ProcessStatusBack");
      return ProcessStatusBack(list, service, message);
    case 7:
      TraceMailLine("TraitementMessage : Call ProcessStatusBackFoTFax");
      return ProcessStatusBackForTFax(list, service, message);
    default:
      // The pass drops the message; say so where the administrator looks.
      TraceMailValue("TraitementMessage : no treatment for mode ", mode);
      return 0;
  }
}

// Mode 0 is only ever turned into 1, 5, 6 or 7, so TraitementMessage gets here only when its
// caller passes mode 2. The message goes on unchanged.
int CMessageProcessor::ProcessEmissionDti(CListBoxActivity*, CService*,
                                          CMessage*) {
  TraceMailLine("ProcessEmissionDti : Begin");
  return 1;
}

// Reached from TraitementMessage only with an explicit mode 3; the result 1 sends the message on
// to delivery as it is.
int CMessageProcessor::ProcessEmissionPag(CListBoxActivity*, CService*,
                                          CMessage*) {
  TraceMailLine("ProcessEmissionPag : Begin");
  return 1;
}

// Reached from TraitementMessage only with an explicit mode 4, and like the two above it leaves
// service and message alone.
int CMessageProcessor::ProcessEmissionAslerDti(CListBoxActivity*, CService*,
                                               CMessage*) {
  TraceMailLine("ProcessEmissionAslerDti : Begin");
  return 1;
}
