/*
 * Answers questions about printers and installs the rendering printer, going to the spooler afresh
 * on each call, so nothing is cached between calls. Installation forks on IsWindowsNT: one path
 * runs an external installer and then looks for the printer, the other copies the driver files,
 * adds the driver and then the printer. The default printer forks the same way, between the
 * registry and WIN.INI. Spooler, registry and process results are reduced to 1 or 0; only
 * InstallRenderingPrinter95 hands error numbers back.
 */
#include "msgkit/sysutil_printer.h"

#include <QComboBox>
#include <QString>

#include <filesystem>
#include <system_error>
#include <vector>

#include "msgkit/inihelpers.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dirs.h"
#include "msgkit/sysutil_expand.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/osinfo.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/spooler.h"

namespace {

constexpr char kRenderingPrinter[] = "Mail Rendering Subsystem";
constexpr char kRenderingPrinterCas[] = "Mail Rendering Subsystem VuzUva";
constexpr unsigned kPrinterNameString = 61499;
constexpr char kWindowsKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows";
constexpr char kDevicesKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices";
constexpr char kFaxPort[] = "FAXPORT:";
constexpr char kInstaller[] = "drvinst";
constexpr char kCompanion[] = "mgw-faxdrv";
constexpr std::size_t kMaxWinIniDevice = 79;

// One row holds what differs between the two printers. The name serves as printer name, driver
// name and comment alike, so the printer refers to the driver that was added under the same text.
struct Variant {
  const char* name;
  const char* location;
  const char* driverFile;
  const char* helpFile;
};
constexpr Variant kVariants[] = {
    {kRenderingPrinter, "PC MGW_PRT", "MGW_PRT.DRV", "VIRUDERU.CNT"},
    {kRenderingPrinterCas, "PC MGW_CPRT", "MGW_CPRT.DRV", "VUZUVA.CNT"},
};

// The printer name of the host's string table (the standard name when the
// table does not hold it).
std::string RenderingPrinterName() {
  // GetString gives a plain string, so an empty text has to stand for a missing one here.
  const std::string name = GetString(kPrinterNameString);
  return name.empty() ? kRenderingPrinter : name;
}

// Stops at one character, so a root "/" stays "/", while "/kit//" becomes "/kit".
std::string WithoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// Returns the spooler's own code, not 1 or 0, because the caller must tell an unknown port, which
// is worth another try, from other failures. The driver of the same name is added before this is
// called.
int AddRenderingPrinter(const Variant& variant, const std::string& port) {
  platform::PrinterInfo printer;
  printer.name = variant.name;
  printer.port = port;
  printer.driver = variant.name;
  printer.comment = variant.name;
  printer.location = variant.location;
  printer.printProcessor = "winprint";
  printer.dataType.clear();
  printer.priority = 0;
  return platform::AddPrinter(printer);
}

}  // namespace

// A failed enumeration also gives 0, so 0 does not prove that the driver is absent.
int IsPrinterDriverInstalled(const std::string& name) {
  std::vector<platform::DriverInfo> drivers;
  if (platform::EnumPrinterDrivers("", &drivers) != platform::SpoolerError::Success) return 0;
  for (const platform::DriverInfo& driver : drivers)
    if (msgkit::AnsiEqualNoCase(driver.name, name)) return 1;
  return 0;
}

// Compares whole names, ignoring case; as with the drivers, a failed enumeration looks the same as
// a missing printer.
int IsPrinterInstalled(const std::string& name) {
  std::vector<platform::PrinterInfo> printers;
  if (platform::EnumPrinters(&printers) != platform::SpoolerError::Success) return 0;
  for (const platform::PrinterInfo& printer : printers)
    if (msgkit::AnsiEqualNoCase(printer.name, name)) return 1;
  return 0;
}

int IsRenderingPrinterInstalled(const std::string& name) {
  return IsPrinterInstalled(platform::IsWindowsNT() ? RenderingPrinterName() : name);
}

// On Windows NT the stored text comes back whole, as in "Laser,winspool,LPT1:", so a caller who
// wants the bare name must cut it at the first comma. A missing key or value gives an empty
// string.
std::string GetDefaultPrinterName() {
  if (platform::IsWindowsNT()) {
    platform::RegKey key;
    std::string device;
    if (platform::RegKey::Open(platform::RegRoot::CurrentUser, kWindowsKey, &key) !=
            platform::RegResult::Ok ||
        key.GetString("Device", &device) != platform::RegResult::Ok)
      return "";
    return device;
  }
  return platform::ReadProfileString(platform::WinIniPath(), "windows", "device", "",
                                     kMaxWinIniDevice + 1);
}

int SetDefaultPrinterName(const std::string& name) {
  if (name.empty()) return 0;
  if (!platform::IsWindowsNT()) {
    platform::WriteProfileString(platform::WinIniPath(), "windows", "device", name);
    return 1;
  }
  // A missing key or value under Devices is not a failure, it only selects the fallback. For the
  // name "Laser", an entry "winspool,LPT1:" gives "Laser,winspool,LPT1:"; without an entry the
  // result is "Laser,winspool,FAX".
  std::string entry;
  platform::RegKey devices;
  const bool hasEntry =
      platform::RegKey::Open(platform::RegRoot::CurrentUser, kDevicesKey, &devices) ==
          platform::RegResult::Ok &&
      devices.GetString(name, &entry) == platform::RegResult::Ok;
  const std::string device = name + "," + (hasEntry ? entry : std::string("winspool,FAX"));
  platform::RegKey windows;
  return platform::RegKey::Create(platform::RegRoot::CurrentUser, kWindowsKey, &windows) ==
                     platform::RegResult::Ok &&
                 windows.SetString("Device", device) == platform::RegResult::Ok
             ? 1
             : 0;
}

int SetPrinterGrayIntensity(const std::string& printer, int value) {
  if (!platform::IsWindowsNT()) return 1;
  // The limits themselves are kept: 0 and 100 pass, -1 and 101 both become 50. This must come
  // before the cast below, which would turn a negative value into a huge unsigned one.
  if (value < 0 || value > 100) value = 50;
  return platform::SetPrinterDataDword(printer, "Gray Intensity",
                                       static_cast<std::uint32_t>(value)) ==
                 platform::SpoolerError::Success
             ? 1
             : 0;
}

std::string GetPrinterDriverDirectoryText() { return platform::PrinterDriverDirectory(""); }

std::string GetPrintProcessorDirectoryText() { return platform::PrintProcessorDirectory(""); }

int InstallRenderingPrinter(const std::string& dir) {
  if (platform::IsWindowsNT()) return InstallRenderingPrinterNT(dir);
  // Both error numbers are dropped here; a caller who needs them calls InstallRenderingPrinter95
  // itself.
  int driverError = 0;
  int printerError = 0;
  return InstallRenderingPrinter95(1, dir, &driverError, &printerError);
}

int InstallRenderingPrinterNT(const std::string& dir) {
  const std::string directory = AddBackslash(dir);
  if (directory.empty()) return 0;
  const std::string installer = directory + kInstaller;
  const std::string companion = directory + kCompanion;
  // Both files are checked before any process is started. The installer must be executable, while
  // the companion need only exist, since it is merely passed on as an argument.
  if (!platform::IsExecutableFile(installer) || !platform::Exists(companion)) return 0;
  const std::string bare = WithoutTrailingSeparator(directory);
  // Each argument is an element of its own, so the spaces in the printer's name do not split it.
  const std::vector<std::string> argv = {installer, bare,      RenderingPrinterName(),
                                         bare,      companion, "FAX"};
  platform::ProcessOptions options;
  options.workingDirectory = bare;
  // The cast comes before the multiplication, so seconds become milliseconds in 64 bits: 60 gives
  // 60000.
  const std::int64_t timeoutMillis =
      static_cast<std::int64_t>(msgkit::ChildTimeOutSeconds(directory + "DATA/Driver.ini")) *
      1000;
  // Starts at -1 so that a run which sets no exit code cannot pass for a successful exit with 0.
  int code = -1;
  const platform::WaitStatus status =
      platform::RunHidden(argv, options, timeoutMillis, &code, nullptr);
  if (status != platform::WaitStatus::Exited || code != 0) return 0;
  return platform::PrinterExists(kRenderingPrinter) ? 1 : 0;
}

int InstallRenderingPrinter95(int variant, const std::string& sourceDir, int* driverError,
                              int* printerError) {
  int ignoredDriver = 0;
  int ignoredPrinter = 0;
  // Null pointers are redirected to locals, so the code below can write through both without
  // testing them again.
  if (!driverError) driverError = &ignoredDriver;
  if (!printerError) printerError = &ignoredPrinter;
  platform::WriteProfileString(platform::WinIniPath(), "Ports", kFaxPort, std::string());
  // Only 2 selects the second row; any other number, 0 or 3 included, falls back to the first.
  const Variant& names = kVariants[variant == 2 ? 1 : 0];

  std::string source = sourceDir;
  if (source.empty()) {
    std::error_code error;
    // With an error_code argument, current_path returns an empty path on failure instead of
    // throwing.
    source = std::filesystem::current_path(error).string();
  }
  source = AddBackslash(source);
  const std::string driverDirectory = GetPrinterDriverDirectoryText();
  if (source.empty() || driverDirectory.empty()) return 0;
  const std::string target = AddBackslash(driverDirectory);

  for (const char* file : {names.driverFile, names.helpFile}) {
    // A file already in the driver directory is kept as it is, whatever its age or content, and
    // then need not exist in the source directory. A file that is missing and cannot be copied
    // ends the installation before the spooler is asked for anything.
    if (platform::Exists(target + file)) continue;
    if (!ExpandCopyFile(source + file, target + file)) return 0;
  }

  platform::DriverInfo driver;
  driver.version = 0;
  driver.name = names.name;
  driver.environment = "";
  driver.driverPath = target + names.driverFile;
  driver.dataFile = target + names.driverFile;
  driver.configFile = target + names.driverFile;
  // A driver that is already installed counts as success. Another error is only recorded: the
  // printer is still tried, and its result alone decides the return value.
  const int added = platform::AddPrinterDriver(driver);
  *driverError = (added == platform::SpoolerError::Success ||
                  added == platform::SpoolerError::PrinterDriverAlreadyInstalled)
                     ? 0
                     : added;

  int result = platform::SpoolerError::UnknownPort;
  // Only UnknownPort moves on to the next port; success or another error ends the loop. If
  // "FAXPORT:" is unknown and "LPT1:" is accepted, "CORVANE.SPL" is never tried. If all three are
  // unknown, UnknownPort is what gets reported.
  for (const char* port : {kFaxPort, "LPT1:", "CORVANE.SPL"}) {
    result = AddRenderingPrinter(names, port);
    if (result != platform::SpoolerError::UnknownPort) break;
  }
  // An existing printer counts as installed, so running the installation again still answers 1.
  if (result == platform::SpoolerError::Success ||
      result == platform::SpoolerError::PrinterAlreadyExists) {
    *printerError = 0;
    return 1;
  }
  *printerError = result;
  return 0;
}

// A null box is ignored. Entries already in the box are not cleared, so a second call adds the
// names again, and index 0 may be an entry that was there before.
void FillPrinterCombo(QComboBox* combo) {
  if (!combo) return;
  std::vector<platform::PrinterInfo> printers;
  platform::EnumPrinters(&printers);
  for (const platform::PrinterInfo& printer : printers) {
    if (msgkit::AnsiEqualNoCase(printer.name, kRenderingPrinter) ||
        msgkit::AnsiEqualNoCase(printer.name, kRenderingPrinterCas))
      continue;
    // fromStdString expects UTF-8, so the ANSI name is converted first; otherwise accented letters
    // would be garbled.
    combo->addItem(QString::fromStdString(platform::AnsiToUtf8(printer.name)));
  }
  if (combo->count() > 0) combo->setCurrentIndex(0);
}
