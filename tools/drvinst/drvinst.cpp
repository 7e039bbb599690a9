/*
 * Installs a fax printer by one of two routes that Run selects from the argument count and the
 * Windows version. RunKitPath gives paths and names to functions loaded from a kit library and
 * ends at the first failure, ports excepted; RunSpoolerPath does the removing, copying and
 * registering itself through the platform layer and mostly logs failures and goes on. Both take
 * their file and component names from a constant Record chosen by version. Order matters
 * throughout: monitor, ports, print processor and driver have to be in place before the printer
 * that names them.
 */
#include "tools/drvinst/drvinst.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dirs.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/osinfo.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/spooler.h"
#include "tools/drvinst/installlog.h"
#include "tools/drvinst/kitlibrary.h"

namespace drvinst {
namespace {

constexpr char kVersion[] = "7.5.0.65";
constexpr char kLogName[] = "DRVINST.LOG";
constexpr char kSpooler[] = "spooler";
constexpr char kDummy[] = "DUMMY.DAT";
constexpr char kAlreadyInstalled[] = "Printer already installed - no action";
constexpr char kOnlyNt351And40[] =
    "This printer driver installation utility will work only on Windows NT 3.51 and 4.0";
constexpr char kPortsKey351[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports";
// Longest text taken over from a printer's stored data; longer text is cut to this length, not
// rejected.
constexpr std::size_t kMaxValueText = 2048;

// RunSpoolerPath returns these codes directly. RunKitPath returns raw error numbers instead, and
// Run turns any nonzero one into kKitFailed.
enum ExitCode { kDone = 0, kUsage = 1, kSpoolerStuck = 2, kKitFailed = 3, kNoDirectory = 4,
                kUnsupported = 5 };

// One installation record.
struct Record {
  const char* environment;
  const char* driverFile;
  const char* interfaceFile;
  const char* printProcessorFile;  // nullptr: none
  const char* monitorFile;         // nullptr: none
  // Passed on in DriverInfo and also used as the name of a subdirectory when the dummy file is
  // cleaned up, so it has to match the driver.
  std::uint32_t version;
  const char* printProcessor;
  const char* monitor;
  const char* driverName;
  // On the spooler path these go to the Windows directory and the dependent files to the system
  // directory. The kit path passes dependent files as paths inside the software directory.
  std::vector<std::string> dataFiles;
  std::vector<std::string> dependentFiles;
};

// Has a print processor file but no monitor file, so the spooler path copies and registers the
// processor and skips each monitor step.
const Record kRecordNt351 = {"Windows NT x86", "imgfx3dr.dll", "imgfx3ui.dll", "imgfx3pr.dll",
                             nullptr, 1, "faxprint", "localmon",
                             "ImageMaker FAX Printer Driver", {}, {}};
// Driver and interface are the same file here; the copy step compares the two names so that it is
// copied once.
const Record kRecord95 = {"Windows 4.0", "IMGFAX.DRV", "IMGFAX.DRV", nullptr, nullptr, 0x400,
                          "WinPrint", "", "Image Maker Print Driver", {"IMGFAX.INI"},
                          {"UNIDRV.DLL", "UNIDRV.HLP", "ICONLIB.DLL"}};
// Without a print processor file nothing is installed for "winprint"; the name alone is passed on
// for the printer.
const Record kRecordNt4 = {"Windows NT x86", "imgfaxdr.dll", "imgfaxui.dll", nullptr,
                           "imgfaxmn.dll", 2, "winprint", "Fax Monitor Port",
                           "ImageMaker FAX Printer Driver", {}, {}};
const Record kRecord2000 = {"Windows NT x86", "imgfx5dr.dll", "imgfx5ui.dll", nullptr,
                            "imgfx5mn.dll", 3, "winprint", "Fax Monitor Port",
                            "ImageMaker FAX Printer Driver", {}, {"IMGFX5MU.DLL"}};

// One entry of the printer's driver data.
struct DataValue {
  const char* name;
  bool number;
  std::string value;
};

// Returns a fresh list on each call, so the caller can overlay it with stored values. The first
// three entries are empty because RunSpoolerPath fills them from the command line just before
// writing.
std::vector<DataValue> DefaultValues() {
  return {{"Fax Dialog Loc", false, ""},
          {"Logfile", false, ""},
          {"Output Directory", false, ""},
          {"Debug Flag", true, "0"},
          {"Erase Log Flag", true, "0"},
          {"File Type", false, "TIFF Group 3"},
          {"MPPF Flag", true, "1"},
          {"Output Prefix", false, "AAAA"},
          {"Reverse Fill Flag", true, "1"},
          {"Color Mode", false, "Color - Dither from 256 Colors"},
          {"Dither Pattern", false, "Big 8x8 (65 shades)"},
          {"Gray Intensity", true, "50"},
          {"Driver Timeout", true, "3600"},
          {"Permission", true, "1"}};
}

// The command-line values, kept for the run.
struct Arguments {
  std::string softwarePath;
  std::string printer;
  std::string temporaryDirectory;
  std::string applicationPath;
  std::string port;
  std::string secondPrinter;
};

void PrintUsage(std::ostream& console) {
  console << "usage:\n"
             "drvinst <software path> <printer> <temp dir> <app path> <port> [<printer2>]\n"
             "  <software path> is the full path of the directory where the fax software is\n"
             "    to be installed *from*\n"
             "  <printer name> is the name of the fax 'printer' that will be created (specify\n"
             "    as \"\" for none)\n"
             "  <temp dir> is the full path of the directory to be used by the fax software\n"
             "    for temporary files\n"
             "  <app path> is the full path of the application invoked by the fax driver\n"
             "  <port> is the name of the port to be associated with the printer\n"
             "  [<printer2>] (optional) is the name to be used for a FaxBatch printer\n"
             "\n"
             "  drvinst /opt/mgw \"Mail Rendering Subsystem\" /opt/mgw /opt/mgw/mgw-faxdrv FAX\n"
             "  drvinst /opt/mgw \"\" /opt/mgw /opt/mgw/mgw-faxdrv FAX \"Fax Batch\"\n";
}

std::string MainLogPath() {
  // A variable that is set but empty counts as unset, so an empty TEMP still lets TMP be used.
  for (const char* variable : {"TEMP", "TMP"}) {
    const char* value = std::getenv(variable);
    if (value && *value) return AddBackslash(value) + kLogName;
  }
  return AddBackslash(platform::WindowsDirectory()) + kLogName;
}

void Banner(InstallLog& log) {
  // Empty text makes InstallLog write a dashed rule to the file and nothing to the console, which
  // sets this run apart from earlier ones in the same log.
  log.Write("");
  log.Write(std::string("Corvane Mail rendering subsystem installation program - version ") +
            kVersion);
}

// Cuts at commas, strips leading blanks and drops empty items: "LPT1:, FAX,," gives "LPT1:" and
// "FAX". Callers rely on no item being empty, since RunKitPath calls back() on each. Trailing
// blanks are kept.
std::vector<std::string> SplitPorts(const std::string& text) {
  std::vector<std::string> ports;
  std::size_t start = 0;
  // After a trailing comma `start` equals the text's size; substr accepts that position and yields
  // an empty item, which is dropped.
  while (start <= text.size()) {
    const std::size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos
                                                                     : comma - start);
    item.erase(0, item.find_first_not_of(' ') == std::string::npos
                      ? item.size()
                      : item.find_first_not_of(' '));
    if (!item.empty()) ports.push_back(item);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return ports;
}

// Puts the comma only before items that follow another: "A:" and "B:" give "A:,B:", without a
// blank. This relies on a nonempty first item.
std::string Join(const std::vector<std::string>& items) {
  std::string joined;
  for (const std::string& item : items) joined += (joined.empty() ? "" : ",") + item;
  return joined;
}

// Asks the spooler for its ports anew on each call, so ports added in the meantime are seen; names
// match without regard to case.
bool PortKnownToSpooler(const std::string& name) {
  std::vector<platform::PortInfo> ports;
  platform::EnumPorts(&ports);
  for (const platform::PortInfo& port : ports)
    if (msgkit::AnsiEqualNoCase(port.name, name)) return true;
  return false;
}

// Windows NT 4.0 and later: the printer opens and the spooler knows every
// port it prints to.
bool InstalledOnNt4(const std::string& printerName) {
  platform::PrinterInfo printer;
  // Whatever the error, a printer that cannot be read counts as not installed, and the
  // installation goes ahead.
  if (platform::GetPrinter(printerName, &printer) != platform::SpoolerError::Success)
    return false;
  const std::vector<std::string> ports = SplitPorts(printer.port);
  // A printer without ports would pass the loop below with nothing checked, so it is ruled out
  // first.
  if (ports.empty()) return false;
  for (const std::string& port : ports)
    if (!PortKnownToSpooler(port)) return false;
  return true;
}

// Windows NT 3.51: the printer opens and its port is registered; the 95
// family: the printer opens.
bool InstalledForSpoolerPath(const std::string& printerName, const std::string& port) {
  if (!platform::PrinterExists(printerName)) return false;
  if (!platform::IsWindowsNT()) return true;
  platform::RegKey ports;
  platform::RegValue value;
  // Only the presence of the value counts, as ports are registered with empty text. `port` must
  // already have the form in which it is registered, on NT without the trailing colon.
  return platform::RegKey::Open(platform::RegRoot::LocalMachine, kPortsKey351, &ports) ==
             platform::RegResult::Ok &&
         ports.QueryValue(port, &value) == platform::RegResult::Ok;
}

// ------------------------------------------------------------- kit path

int RunKitPath(const Arguments& args, const Options& options, InstallLog& log) {
  const platform::WindowsVersion version = platform::WindowsVersionInfo();
  if (GetSystemDirectoryText().empty() || GetWindowsDirectoryText().empty()) {
    log.Warning("GetPaths - GetWindowsDirectory", 2);
    return 2;
  }
  // With no printer to create this succeeds before the library is opened, so neither monitor nor
  // ports are installed. The directory check above still applies.
  if (args.printer.empty()) return 0;
  // Run lets only major versions 4 and 5 through to here, so the second choice means 5.
  const Record& record = version.major == 4 ? kRecordNt4 : kRecord2000;
  const bool windows2000 = version.major >= 5;

  KitLibrary kit;
  std::string error;
  const std::string library =
      options.kitLibrary.empty() ? platform::ProgramDirectory() + "/libimginstl.so"
                                 : options.kitLibrary;
  if (!kit.Open(library, &error)) {
    log.Write("ERROR - " + error);
    log.Warning("Printer driver installation", 2, 0, 0, library);
    return 2;
  }
  const std::string software = AddBackslash(args.softwarePath);

  char monitor[256] = "";
  // The buffer starts zeroed and at most 255 characters are copied, so the name stays terminated.
  // The same buffer goes to addMonitor and then into each port description, so both use one name.
  std::strncpy(monitor, record.monitor, sizeof monitor - 1);
  if (record.monitorFile) {
    const int result = kit.addMonitor((software + record.monitorFile).c_str(), monitor,
                                      sizeof monitor);
    // Ports refer to the monitor by name, so there is no point in going on without it.
    if (result) {
      log.Warning("Monitor install error", result, 0, 0, software + record.monitorFile);
      return result;
    }
  }

  std::vector<std::string> ports;
  int portError = 0;
  for (std::string port : SplitPorts(args.port)) {
    // Version 5 gets port names with a colon, "FAX" becoming "FAX:"; version 4 keeps them as
    // given. The loop variable is a copy, so the change also reaches the joined list below.
    if (windows2000 && port.back() != ':') port += ':';
    // Numbers and string addresses share one array of KitField. The addresses point into `port`
    // and `monitor`, which both outlive the call.
    const KitField description[9] = {1,
                                     reinterpret_cast<KitField>(port.c_str()),
                                     reinterpret_cast<KitField>(monitor),
                                     reinterpret_cast<KitField>(""),
                                     reinterpret_cast<KitField>(""),
                                     reinterpret_cast<KitField>(""),
                                     reinterpret_cast<KitField>(""),
                                     -1,
                                     -1};
    // A failed port does not end the run: it stays in the list, the printer is still attempted,
    // and the last port error is returned if all else succeeds. With error 5 on the first of two
    // ports the printer may be created, yet Run reports kKitFailed.
    if (const int result = kit.addPort(description)) {
      log.Warning("insAddPort", result, 0, 0, port);
      portError = result;
    }
    ports.push_back(port);
  }
  const std::string portText = Join(ports);

  char processor[256] = "";
  std::strncpy(processor, record.printProcessor, sizeof processor - 1);
  if (record.printProcessorFile) {
    const int result = kit.addPrintProc((software + record.printProcessorFile).c_str(),
                                        processor, sizeof processor);
    if (result) {
      log.Warning("winprint not found", result);
      return result;
    }
  }

  // Builds a list in which each path ends in a null character and c_str() supplies the one that
  // closes the list: one file gives "path\0\0", no file an empty string. push_back is needed
  // because appending "\0" as a C string would add nothing.
  std::string dependents;
  for (const std::string& file : record.dependentFiles) {
    dependents += software + file;
    dependents.push_back('\0');
  }
  char driver[256] = "";
  std::strncpy(driver, record.driverName, sizeof driver - 1);
  int result = kit.addPrintDriverEx((software + record.driverFile).c_str(),
                                    (software + record.interfaceFile).c_str(), "",
                                    dependents.c_str(), driver, sizeof driver);
  if (!result) {
    // Fields not assigned below stay 0.
    std::vector<KitField> d(36, 0);
    // Stores only the address of the characters, so each string passed here must be a named object
    // that lives until addPrinter returns. A temporary would compile but leave a dangling address,
    // hence the named copies below.
    auto text = [](const std::string& s) { return reinterpret_cast<KitField>(s.c_str()); };
    static const std::string kPrefix = "AAAA";
    static const std::string kEmpty;
    const std::string printerName = args.printer;
    // Taken from the buffer after addPrintDriverEx has had it, so the printer names the driver as
    // that call left it.
    const std::string driverName = driver;
    const std::string processorName = processor;
    d[0] = 3;
    d[1] = 0;
    d[2] = text(printerName);
    d[3] = text(portText);
    d[4] = text(driverName);
    d[5] = text(processorName);
    d[7] = text(args.applicationPath);
    d[8] = text(args.temporaryDirectory);
    d[9] = text(kPrefix);
    for (int i = 13; i <= 17; ++i) d[i] = -1;
    d[22] = -1;
    d[23] = 60;
    d[24] = 300;
    d[25] = 2;
    d[26] = 1;
    d[32] = 95;
    d[34] = text(kEmpty);
    d[35] = text(kEmpty);
    result = kit.addPrinter(d.data());
  }
  if (result) log.Warning("Printer driver installation", result);
  // A driver or printer error takes precedence over a port error.
  return result ? result : portError;
}

// --------------------------------------------------------- spooler path

// Waits until the spooler reports `wanted`, polling every `stepMillis` for
// up to `limitMillis`; prints " ." each second when asked.
bool WaitForSpooler(platform::ServiceState wanted, std::int64_t stepMillis,
                    std::int64_t limitMillis, std::ostream* dots) {
  platform::Clock& clock = platform::CurrentClock();
  for (std::int64_t waited = 0;; waited += stepMillis) {
    platform::ServiceStatus status;
    if (platform::QueryService(kSpooler, &status) == platform::ServiceError::Success &&
        status.state == wanted)
      return true;
    if (waited >= limitMillis) return false;
    clock.Sleep(stepMillis);
    if (dots) *dots << " .";
  }
}

std::string WithoutTrailingColon(std::string port) {
  if (!port.empty() && port.back() == ':') port.pop_back();
  return port;
}

// Keeps its own log in the Windows directory, apart from the one Run has opened. Up to the stop of
// the spooler a problem can end the run with an exit code; after that, failures are logged and the
// next step follows.
int RunSpoolerPath(const Arguments& args, std::ostream& console) {
  InstallLog log(AddBackslash(platform::WindowsDirectory()) + kLogName, console);
  Banner(log);
  const platform::WindowsVersion version = platform::WindowsVersionInfo();
  const bool nt = version.platformId == 2;
  if (nt && !(version.major == 3 && version.minor == 51)) {
    log.Write(kOnlyNt351And40);
    return kUnsupported;
  }
  const Record& record = nt ? kRecordNt351 : kRecord95;
  const std::string environment = record.environment;

  std::string port = args.port;
  // Brings the port to the one form used for lookup and registration: "FAX" becomes "FAX:" on the
  // 95 family, "LPT1:" becomes "LPT1" on NT. Commas are not split here; the argument is taken as
  // one port.
  if (!nt && (port.empty() || port.back() != ':')) port += ':';
  if (nt) port = WithoutTrailingColon(port);

  // (No administrator check: there is no SETUPAPI to ask; the spooler's
  // store refuses a user who may not change it.)

  std::vector<DataValue> values = DefaultValues();
  // Has to come before DeletePrinter below, so that the earlier settings are in memory before the
  // printer holding them is removed.
  if (nt && !args.printer.empty()) {
    std::vector<platform::PrinterDataValue> stored;
    platform::EnumPrinterData(args.printer, &stored);
    for (DataValue& value : values) {
      for (const platform::PrinterDataValue& s : stored) {
        if (!msgkit::AnsiEqualNoCase(s.name, value.name)) continue;
        // A stored value of another type or size is passed over and the default stays.
        if (value.number && s.type == platform::kPrinterDataDword && s.data.size() == 4) {
          std::uint32_t n = 0;
          // The bytes are stored lowest first, so the loop runs from the top one down: 10 0E 00 00
          // gives 0x0E10, which is 3600. The cast keeps bytes of 0x80 and above from being
          // sign-extended.
          for (int i = 3; i >= 0; --i) n = (n << 8) | static_cast<unsigned char>(s.data[i]);
          value.value = std::to_string(n);
        } else if (!value.number && s.type == platform::kPrinterDataString) {
          // Keeps the text before the first null character; without one, find returns npos and the
          // whole text is taken.
          value.value = s.data.substr(0, s.data.find('\0')).substr(0, kMaxValueText);
        }
      }
    }
  }

  // All four directories are settled before anything is removed, so a missing one ends the run
  // with the earlier installation untouched.
  const std::string driverDir = platform::PrinterDriverDirectory(environment);
  if (driverDir.empty()) {
    log.Warning("GetPaths - GetPrinterDriverDirectory", 2);
    return kNoDirectory;
  }
  const std::string processorDir = platform::PrintProcessorDirectory(environment);
  if (processorDir.empty()) {
    log.Warning("GetPaths - GetPrintProcessorDirectory", 2);
    return kNoDirectory;
  }
  const std::string windowsDir = GetWindowsDirectoryText();
  if (windowsDir.empty()) {
    log.Warning("GetPaths - GetWindowsDirectory", 2);
    return kNoDirectory;
  }
  const std::string systemDir = GetSystemDirectoryText();
  // This is the one directory that is created when it does not exist; failure to create it counts
  // as unavailable.
  if (systemDir.empty() || (!platform::IsDirectory(systemDir) &&
                            platform::MakeDirectory(systemDir) != platform::FileCause::none)) {
    log.Warning("GetPaths - GetSystemDirectory", 2);
    return kNoDirectory;
  }

  // Needs the port in its final form, and has to precede the removal, which would otherwise take
  // away a working printer.
  if (!args.printer.empty() && InstalledForSpoolerPath(args.printer, port)) {
    log.Write(kAlreadyInstalled);
    return kDone;
  }

  // Remove an earlier installation.
  bool removing = true;
  if (!args.printer.empty()) {
    const int deleted = platform::DeletePrinter(args.printer);
    // A printer that does not exist is the normal case on a first installation, so these two
    // errors count as success.
    const bool expected = deleted == platform::SpoolerError::Success ||
                          deleted == platform::SpoolerError::InvalidPrinterName ||
                          deleted == platform::SpoolerError::InvalidParameter;
    log.Warning("OpenPrinter", deleted, platform::SpoolerError::InvalidPrinterName,
                platform::SpoolerError::InvalidParameter);
    // If the printer could not be removed, it may still use its driver, so the components are left
    // in place and only the later steps run. With no printer name `removing` stays true and the
    // components are removed anyway.
    removing = expected;
  }
  if (removing) {
    log.Warning("DeletePrinterDriver",
                platform::DeletePrinterDriver(environment, record.driverName),
                platform::SpoolerError::UnknownPrinterDriver);
    if (record.printProcessorFile)
      log.Warning("DeletePrintProcessor",
                  platform::DeletePrintProcessor(environment, record.printProcessor),
                  platform::SpoolerError::UnknownPrintProcessor);
    if (record.monitorFile)
      log.Warning("DeleteMonitor", platform::DeleteMonitor(environment, record.monitor),
                  platform::SpoolerError::UnknownPrintMonitor);
  }

  // The NT spooler is stopped before its driver and print processor files are replaced and started
  // again after the port is registered.
  if (nt) {
    log.Write("Stopping spooler service to flush printer");
    const int stopped = platform::StopService(kSpooler);
    // A service that was not running is as good as stopped.
    if (stopped != platform::ServiceError::Success &&
        stopped != platform::ServiceError::ServiceNotActive) {
      log.Warning("ControlService - stop spooler", stopped);
      return kSpoolerStuck;
    }
    // A successful stop request does not mean that the service is down yet, so its state is polled
    // each second for up to 30 seconds.
    const bool down = WaitForSpooler(platform::ServiceState::Stopped, 1000, 30000, &console);
    console << " done.\n";
    if (!down) {
      log.Warning("QueryServiceStatus - spooler stop", 1053);
      return kSpoolerStuck;
    }
  }

  // Copy the files.
  const std::string software = AddBackslash(args.softwarePath);
  // Copies under the same name from the software directory. A failure is logged with both paths
  // and the other files are still copied; when no system error number is given, 2 stands in so
  // that the warning is not suppressed as success.
  auto copy = [&](const std::string& file, const std::string& directory) {
    const std::string from = software + file;
    const std::string to = AddBackslash(directory) + file;
    int osError = 0;
    if (platform::CopyFile(from, to, false, &osError) != platform::FileCause::none) {
      log.Write("ERROR - unable to copy file " + from + " to " + to);
      log.Warning("copy_files - CopyFile", osError ? osError : 2);
    }
  };
  copy(record.driverFile, driverDir);
  if (std::strcmp(record.interfaceFile, record.driverFile) != 0)
    copy(record.interfaceFile, driverDir);
  {
    platform::File dummy;
    dummy.Open(AddBackslash(driverDir) + kDummy, platform::FileAccess::write,
               platform::FileShare::denyNone, platform::FileCreate::createAlways);
  }
  if (record.printProcessorFile) copy(record.printProcessorFile, processorDir);
  if (record.monitorFile) copy(record.monitorFile, systemDir);
  for (const std::string& file : record.dataFiles) copy(file, windowsDir);
  for (const std::string& file : record.dependentFiles) copy(file, systemDir);

  // Register the port.
  if (!nt) {
    platform::WriteProfileString(platform::WinIniPath(), "Ports", port, std::string(" "));
  } else {
    platform::RegKey ports;
    // Failure of either registry step is reported as 5, "Access is denied.", whatever the
    // registry's own result was.
    int error = platform::RegKey::Create(platform::RegRoot::LocalMachine, kPortsKey351, &ports) ==
                            platform::RegResult::Ok &&
                        ports.SetString(port, "") == platform::RegResult::Ok
                    ? 0
                    : 5;
    log.Warning("RegSetValueEx - Ports", error, 0, 0, port);
    // Our spooler keeps its local ports itself.
    platform::PortInfo info;
    info.name = port;
    log.Warning("AddPort", platform::AddPort(info), platform::SpoolerError::AlreadyExists, 0,
                port);
  }

  if (!nt) {
    if (!args.printer.empty()) {
      // The section name is printer and port without the colon: printer "Fax" on "FAX:" gives
      // "Fax,FAX".
      const std::string section = args.printer + "," + WithoutTrailingColon(port);
      const std::string ini = platform::WinIniPath();
      platform::WriteProfileString(ini, section, "Intensity", std::string("135"));
      platform::WriteProfileString(ini, section, "Y Resolution", std::string("196"));
      platform::WriteProfileString(ini, section, "Paper Size", std::string("1"));
      platform::WriteProfileString(ini, section, "Orientation", std::string("1"));
    }
  } else {
    platform::RegKey windows;
    std::uint32_t csd = 0;
    // The pause applies only if the key opens and the value is readable and large enough; a
    // missing key or value means no wait.
    if (platform::RegKey::Open(platform::RegRoot::LocalMachine,
                               "SYSTEM\\CURRENTCONTROLSET\\CONTROL\\WINDOWS",
                               &windows) == platform::RegResult::Ok &&
        windows.GetDword("CSDVersion", &csd) == platform::RegResult::Ok && csd >= 0x500)
      platform::CurrentClock().Sleep(5000);
    log.Write("Re-starting spooler service");
    bool running = false;
    // Tries up to seven starts, each followed by up to 5 seconds of polling, so at most 35 seconds
    // of sleep. The wait also follows a failed start request, which covers a service that is
    // already coming up.
    for (int attempt = 0; attempt < 7 && !running; ++attempt) {
      const int started = platform::StartService(kSpooler);
      log.Warning("StartService - spooler", started,
                  platform::ServiceError::ServiceAlreadyRunning);
      running = WaitForSpooler(platform::ServiceState::Running, 500, 5000, nullptr);
    }
    console << " done.\n";
  }

  // Monitor, print processor and driver are added after the restart and before the printer, which
  // refers to processor and driver by name. Finding one already registered is not worth a warning.
  if (record.monitorFile) {
    platform::MonitorInfo monitor;
    monitor.name = record.monitor;
    monitor.environment = environment;
    monitor.dll = record.monitorFile;
    log.Warning("AddMonitor", platform::AddMonitor(monitor),
                platform::SpoolerError::PrintMonitorAlreadyInstalled);
  }
  if (record.printProcessorFile) {
    platform::PrintProcessorInfo processor;
    processor.name = record.printProcessor;
    processor.environment = environment;
    processor.dll = record.printProcessorFile;
    log.Warning("AddPrintProcessor", platform::AddPrintProcessor(processor),
                platform::SpoolerError::PrintProcessorAlreadyInstalled);
  }
  platform::DriverInfo driver;
  driver.version = record.version;
  driver.name = record.driverName;
  driver.environment = environment;
  driver.driverPath = AddBackslash(driverDir) + record.driverFile;
  // On the 95 family driver, data and configuration paths all end in IMGFAX.DRV, because its
  // record names that file twice.
  driver.dataFile = nt ? AddBackslash(driverDir) + kDummy
                       : AddBackslash(driverDir) + record.interfaceFile;
  driver.configFile = AddBackslash(driverDir) + record.interfaceFile;
  // These paths must point to the system directory, where the copy step put the files.
  for (const std::string& file : record.dependentFiles)
    driver.dependentFiles.push_back(AddBackslash(systemDir) + file);
  log.Warning("AddPrinterDriver", platform::AddPrinterDriver(driver),
              platform::SpoolerError::PrinterDriverAlreadyInstalled);

  if (!args.printer.empty()) {
    platform::PrinterInfo printer;
    printer.name = args.printer;
    printer.port = port;
    printer.driver = record.driverName;
    printer.printProcessor = record.printProcessor;
    printer.dataType = "RAW";
    printer.attributes = platform::kPrinterAttributeQueued | platform::kPrinterAttributeLocal;
    printer.priority = 1;
    log.Warning("AddPrinter", platform::AddPrinter(printer), 0, 0, args.printer);

    if (nt) {
      // Done after the stored values were overlaid, so the command line wins for these three
      // entries, while the others keep the stored value or else the default.
      for (DataValue& value : values) {
        if (!std::strcmp(value.name, "Fax Dialog Loc")) value.value = args.applicationPath;
        if (!std::strcmp(value.name, "Logfile"))
          value.value = AddBackslash(args.temporaryDirectory) + "faxdll.log";
        if (!std::strcmp(value.name, "Output Directory")) value.value = args.temporaryDirectory;
      }
      for (const DataValue& value : values) {
        const int error =
            value.number
                ? platform::SetPrinterDataDword(
                      args.printer, value.name,
                      static_cast<std::uint32_t>(std::strtoul(value.value.c_str(), nullptr, 0)))
                : platform::SetPrinterDataString(args.printer, value.name, value.value);
        log.Warning("SetPrinterData", error, 0, 0, value.name);
      }
    }
  }
  if (nt) {
    // The dummy is looked for in the driver directory and in its subdirectory named after the
    // driver version, "1" for NT 3.51. AddPrinterDriver has to be finished with it by now.
    for (const std::string& dummy :
         {AddBackslash(driverDir) + kDummy,
          AddBackslash(driverDir) + std::to_string(record.version) + "/" + kDummy}) {
      int osError = 0;
      if (platform::DeleteFile(dummy, &osError) != platform::FileCause::none)
        log.Warning("DeleteFile", osError == ENOENT ? 2 : osError, 2, 0, dummy);
    }
  }
  console << "NT 3.51: Any copies of the Print Manager that are currently running are\n"
             "      no longer functional and should be quit and restarted.\n"
             "NT4 / Win95: The Printers window will update properly; select the window\n"
             "      and press F5 to force the update.\n";
  // Means that the sequence ran to its end; which single steps failed is told by the log.
  return kDone;
}

}  // namespace

int Run(const std::vector<std::string>& argv, std::ostream& console, const Options& options) {
  // The count includes the program's name, so five or six real arguments are accepted. The check
  // precedes the log, so a usage error leaves no trace in the file.
  if (argv.size() != 6 && argv.size() != 7) {
    PrintUsage(console);
    return kUsage;
  }
  InstallLog log(MainLogPath(), console);
  Banner(log);
  Arguments args;
  args.softwarePath = argv[1];
  args.printer = argv[2];
  args.temporaryDirectory = argv[3];
  args.applicationPath = argv[4];
  args.port = argv[5];
  if (argv.size() == 7) args.secondPrinter = argv[6];

  const platform::WindowsVersion version = platform::WindowsVersionInfo();
  // Other 3.x versions of NT fall through to the check below and are refused.
  if (version.platformId == 1 || (version.platformId == 2 && version.major == 3 &&
                                  version.minor == 51))
    return RunSpoolerPath(args, console);
  if (version.platformId == 2) {
    if (version.major != 4 && version.major != 5) {
      log.Write(kOnlyNt351And40);
      return kUnsupported;
    }
    if (!args.printer.empty() && InstalledOnNt4(args.printer)) {
      log.Write(kAlreadyInstalled);
      return kDone;
    }
    // Any nonzero result counts as failure, including a port error after the printer itself was
    // added.
    return RunKitPath(args, options, log) == 0 ? kDone : kKitFailed;
  }
  log.Write("This printer driver installation utility will work only on Windows NT and "
            "Windows 95");
  return kUnsupported;
}

}  // namespace drvinst
