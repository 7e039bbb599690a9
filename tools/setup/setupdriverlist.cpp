/*
 * Decides by name alone whether a file becomes a driver entry, so no connector is opened. The
 * number that ConnectorCode finds in the name drives the listing check, the alias defaults and the
 * display string.
 */
#include "tools/setup/setupdriverlist.h"

#include <memory>

#include "msgkit/stringhelpers.h"

namespace {
constexpr unsigned kDriverNameBase = 5000;
}

int CSetupDriverList::AddDriverFile(const std::string& /*directory*/, const std::string& fileName) {
  const int code = ConnectorCode(fileName);
  if (!IsListedCode(code)) return 0;
  auto service = std::make_unique<CService>();
  service->ServiceName = msgkit::AnsiUpper(fileName);
  service->ViaIn = static_cast<MVIA>(code);
  if (code == MVIA_SMTP) WriteSmtpAliases();
  service->Description = GetString(kDriverNameBase + static_cast<unsigned>(code));
  // The SMTP aliases may already be written when this drops the file.
  if (service->Description.empty()) return 0;
  AddDriver(std::make_unique<CMovDriver>(nullptr, nullptr), std::move(service));
  return 1;
}
