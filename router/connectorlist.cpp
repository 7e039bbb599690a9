// CListDriver: the installed connectors of the program directory.
#include "router/connectorlist.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

#include "msgkit/connectorloader.h"
#include "msgkit/stringhelpers.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/profile.h"
#include "router/context.h"

namespace {

struct ConnectorName {
  std::string_view base;  // the file name without its extension
  int code;
};

// The table is read in both directions: ConnectorCode goes from name to code, ConnectorFile from
// code to name. Both take the first match, so a code or name entered twice would hide the later
// row. Code 0 stands for the placeholder and also for "no connector".
constexpr std::array<ConnectorName, 10> kConnectors = {{
    {"libzerolink", 0},
    {"libccmlink", MVIA_CCMAIL},
    {"libmsmlink", MVIA_MSMAIL},
    {"libntslink", MVIA_NOTES},
    {"libgwlink", MVIA_GROUPWISE},
    {"libexclink", MVIA_EXCHANGE},
    {"libapilink", MVIA_DOSGATEWAY},
    {"libmsglink", MVIA_CONVERSION},
    {"libsrvlink", MVIA_FAXSERVER},
    {"libsmtplink", MVIA_SMTP},
}};

// The alias names the SMTP connector maps to its address options, written
// once into a Driver.ini that has none.
constexpr std::array<std::pair<const char*, const char*>, 5> kSmtpAliases = {{
    {"cov", "cover"},
    {"coversheet", "cover"},
    {"let", "letter"},
    {"letterhead", "letter"},
    {"time", "after"},
}};
constexpr const char* kSmtpFieldsSection = "SMTP fields";

std::string_view BaseName(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
}

std::string_view Extension(std::string_view fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : fileName.substr(dot);
}

// Connectors are loaded only from the program directory: the loader takes
// them from there, so a list of another directory must not name them.
bool IsProgramDirectory(const std::string& directory) {
  // equivalent() asks the file system whether both paths lead to the same directory, so a relative
  // path or a symbolic link to it also passes. With the error_code form a missing directory counts
  // as a mismatch and does not throw.
  std::error_code error;
  return std::filesystem::equivalent(directory, platform::ProgramDirectory(), error) &&
         !error;
}

void EnsureSmtpAliases() {
  const std::string ini = router::DriverIniPath();
  if (!platform::ProfileKeys(ini, kSmtpFieldsSection).empty()) return;
  for (const auto& [key, value] : kSmtpAliases)
    platform::WriteProfileString(ini, kSmtpFieldsSection, key, std::string(value));
}

}  // namespace

std::string CListDriver::ConnectorFile(int code) {
  // Without this test code 0 would match the first row and give "libzerolink.so".
  if (code == 0) return "";
  for (const ConnectorName& connector : kConnectors)
    if (connector.code == code) return std::string(connector.base) + kLibraryExtension;
  return "";
}

// The extension plays no part here: "LIBSMTPLINK.OLD" also gives 27, which is why AddDriverFile
// compares the extension itself before loading.
int CListDriver::ConnectorCode(const std::string& fileName) {
  const std::string_view base = BaseName(fileName);
  for (const ConnectorName& connector : kConnectors)
    if (msgkit::AnsiEqualNoCase(base, connector.base)) return connector.code;
  return 0;
}

void CListDriver::WriteSmtpAliases() { EnsureSmtpAliases(); }

// Narrower than kConnectors: libccmlink, for one, has a code there, but AddDriverFile turns it
// away by this test.
bool CListDriver::IsListedCode(int code) {
  return code == MVIA_MSMAIL || code == MVIA_NOTES || code == MVIA_GROUPWISE ||
         code == MVIA_EXCHANGE || code == MVIA_SMTP;
}

int CListDriver::LoadDrivers(const std::string& directory) {
  return LoadIdent(directory, kLibraryExtension);
}

int CListDriver::LoadIdent(const std::string& directory, const std::string& extension) {
  std::int64_t placeholderSize =
      platform::FileSize(platform::JoinPath(directory, kPlaceholderFile));
  if (placeholderSize < 0) placeholderSize = 0;
  // The old entries go before the search, so a directory without matching files leaves an empty
  // list, still with result 1.
  DeleteContents();
  std::vector<platform::FileEntry> files;
  platform::FindFiles(directory, "*link" + extension, &files);
  for (const platform::FileEntry& file : files) {
    // The placeholder's own name also fits the pattern "*link.so"; it drops out here because its
    // size is the one compared with.
    if (file.directory || file.size == placeholderSize) continue;
    AddDriverFile(directory, file.name);
  }
  return 1;
}

// Name, extension and directory are tested before the loader is called, since loading a library
// can already run code in it. Until AddDriver takes them over, the service and the driver belong
// to local pointers, so each early return frees them.
int CListDriver::AddDriverFile(const std::string& directory, const std::string& fileName) {
  auto service = std::make_unique<CService>();
  service->ServiceName = msgkit::AnsiUpper(fileName);
  const int code = ConnectorCode(fileName);
  if (!IsListedCode(code)) return 0;
  // Only the connector's own library name is ever opened as a library.
  if (!msgkit::AnsiEqualNoCase(Extension(fileName), kLibraryExtension) ||
      !IsProgramDirectory(directory))
    return 0;
  std::unique_ptr<CMovDriver> driver(
      msgkit::CreateConnectorDriver(fileName, nullptr, nullptr));
  if (!driver) return 0;  // not loadable, or a placeholder
  service->ViaIn = static_cast<MVIA>(code);
  // This comes before the name is asked for, so a Driver.ini without aliases gets them even when
  // the connector is then dropped for an empty name.
  if (code == MVIA_SMTP) EnsureSmtpAliases();
  // GetDriverName() runs the connector's code; an exception from it costs only this entry, and
  // LoadIdent goes on with the next file.
  try {
    service->Description = driver->GetDriverName();
  } catch (...) {
    return 0;
  }
  if (service->Description.empty()) return 0;
  AddDriver(std::move(driver), std::move(service));
  return 1;
}

int CListDriver::AddDriver(std::unique_ptr<CMovDriver> driver,
                           std::unique_ptr<CService> service) {
  if (!driver || !service) return -1;
  // The driver keeps a plain pointer, which stays valid after the move below because only the
  // ownership changes hands, not the object's address.
  driver->Service = service.get();
  Entry entry;
  entry.service = std::move(service);
  entry.driver = std::move(driver);
  entries_.push_back(std::move(entry));
  return static_cast<int>(entries_.size()) - 1;
}

int CListDriver::RemoveDriver(int index) {
  if (index < 0 || index >= GetCount()) return 0;
  auto it = entries_.begin();
  std::advance(it, index);
  entries_.erase(it);  // the driver goes before its service
  return 1;
}

std::string CListDriver::GetDriverFile(int index) const {
  if (index < 0 || index >= GetCount()) return std::string();
  auto it = entries_.begin();
  std::advance(it, index);
  return it->service->ServiceName;
}

int CListDriver::HasVia(int code) const {
  for (const Entry& entry : entries_)
    if (entry.service->ViaIn == code) return 1;
  return 0;
}

int CListDriver::HasDriverName(const CMovDriver* driver) const {
  if (driver == nullptr || driver->Service == nullptr) return 0;
  // The driver passed in need not be in the list; only the Description of its service is compared.
  const std::string& name = driver->Service->Description;
  for (const Entry& entry : entries_)
    if (msgkit::AnsiEqualNoCase(entry.service->Description, name)) return 1;
  return 0;
}

void CListDriver::DeleteContents() {
  // Each driver goes before its service (Entry's member order).
  entries_.clear();
}
