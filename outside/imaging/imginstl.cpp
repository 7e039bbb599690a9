/*
 * Checks descriptor files, copies them into the printer-driver directory and records the result
 * with the spooler, through five C entry points. Monitors and print processors share one path in
 * InstallNamedFile; the driver call follows the same steps for several files. Ports and printers
 * involve no files and are built from arrays of fields. Nothing is kept here between calls: the
 * state lives in the spooler and on disk, so the monitor goes in before its port, and port and
 * driver before the printer. Steps hand back 0 or an error number, and a failing step ends the
 * call.
 */
#include "outside/imaging/imginstl.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "platform/profile.h"
#include "platform/spooler.h"

namespace {

constexpr int kErrorFileNotFound = 2;
constexpr int kErrorInvalidData = 13;
constexpr int kErrorInvalidParameter = 87;
constexpr int kErrorBufferTooSmall = 122;
constexpr char kEnvironment[] = "Windows NT x86";

// Filled only after the file has passed the kind check in ReadKitFile. declaredName is what the
// spooler registers, while name becomes the file name in the driver directory; the two need not
// resemble each other.
struct KitFile {
  std::string path;
  std::string name;  // the file name alone
  std::string declaredName;
};

// Either slash counts as a separator, so "C:\kit\a.dll" and "kit/a.dll" both give "a.dll". A path
// that ends in a slash gives an empty name.
std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads a kit file of the kind wanted; 0 or the error.
int ReadKitFile(const char* path, const char* kind, KitFile* file) {
  if (!path || !*path) return kErrorInvalidParameter;
  // A directory counts as a missing file, so it gives 2 and not 13.
  if (!platform::Exists(path) || platform::IsDirectory(path)) return kErrorFileNotFound;
  // The fallback is an empty text, and no caller wants an empty kind, so a file without the key
  // ends in 13.
  const std::string declared = platform::ReadProfileString(path, "ImageMaker", "Kind", "", 0);
  if (declared != kind) return kErrorInvalidData;
  file->path = path;
  file->name = BaseName(path);
  // An absent Name is no error at this point: interface and dependent files are used by file name
  // alone, and the callers that need the declared name check it themselves.
  file->declaredName = platform::ReadProfileString(path, "ImageMaker", "Name", "", 0);
  return 0;
}

// Copies a kit file into the driver directory; 0 or the error.
int CopyIntoDriverDirectory(const KitFile& file, std::string* target) {
  const std::string directory = platform::PrinterDriverDirectory(kEnvironment);
  if (directory.empty()) return kErrorFileNotFound;
  *target = directory + "/" + file.name;
  int osError = 0;
  // osError can still be 0 after a failed copy; the fallback keeps such a failure from being
  // returned as success.
  if (platform::CopyFile(file.path, *target, false, &osError) != platform::FileCause::none)
    return osError ? osError : kErrorInvalidData;
  return 0;
}

int WriteName(const std::string& name, char* buffer, std::size_t size) {
  if (!buffer || size == 0) return kErrorInvalidParameter;
  // The size has to cover the closing NUL: "Fax Monitor Port" has 16 characters and needs 17
  // bytes. A buffer that is too small is left as it was, not filled with a shortened name.
  if (name.size() + 1 > size) return kErrorBufferTooSmall;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return 0;
}

// Installs a kit file that declares the name it is installed under (a
// monitor, a print processor): read, copy, add to the spooler, name back.
template <typename Add>
int InstallNamedFile(const char* path, const char* kind, char* name, std::size_t nameSize,
                     Add add) {
  KitFile file;
  if (int error = ReadKitFile(path, kind, &file)) return error;
  // Tested before the copy, so a descriptor without a name leaves nothing in the driver directory.
  if (file.declaredName.empty()) return kErrorInvalidData;
  std::string target;
  if (int error = CopyIntoDriverDirectory(file, &target)) return error;
  if (int error = add(file)) return error;
  // Since the name is written last, 122 means that the file is copied and the spooler has the
  // item; a repeat with a larger buffer passes through the same steps again.
  return WriteName(file.declaredName, name, nameSize);
}

// A zero field becomes an empty text, so the std::string built from the result never starts from a
// null pointer.
const char* Text(InsField field) {
  const char* text = reinterpret_cast<const char*>(field);
  return text ? text : "";
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int insAddMonitor(const char* monitorFile,
                                                          char* monitorName,
                                                          std::size_t nameSize) {
  return InstallNamedFile(monitorFile, "Monitor", monitorName, nameSize,
                          [](const KitFile& file) {
                            platform::MonitorInfo monitor;
                            monitor.name = file.declaredName;
                            monitor.environment = kEnvironment;
                            monitor.dll = file.name;
                            const int added = platform::AddMonitor(monitor);
                            // Mapped to 0 inside the callback, because InstallNamedFile writes the
                            // name back only when add gives 0.
                            return added == platform::SpoolerError::PrintMonitorAlreadyInstalled
                                       ? 0
                                       : added;
                          });
}

__attribute__((visibility("default"))) int insAddPort(const InsField* description) {
  if (!description || description[0] != 1) return kErrorInvalidParameter;
  const std::string name = Text(description[1]);
  const std::string monitor = Text(description[2]);
  if (name.empty() || monitor.empty()) return kErrorInvalidParameter;
  std::vector<platform::PortInfo> ports;
  platform::EnumPorts(&ports);
  // Names are compared without regard to case, so "fax:" finds "FAX:". The first match settles the
  // result and AddPort is not reached.
  for (const platform::PortInfo& port : ports) {
    if (strcasecmp(port.name.c_str(), name.c_str()) != 0) continue;
    return strcasecmp(port.monitor.c_str(), monitor.c_str()) == 0
               ? 0
               : platform::SpoolerError::AlreadyExists;
  }
  platform::PortInfo port;
  port.name = name;
  port.monitor = monitor;
  port.description = "Fax port";
  return platform::AddPort(port);
}

__attribute__((visibility("default"))) int insAddPrintProc(const char* processorFile,
                                                            char* processorName,
                                                            std::size_t nameSize) {
  return InstallNamedFile(
      processorFile, "PrintProcessor", processorName, nameSize, [](const KitFile& file) {
        platform::PrintProcessorInfo processor;
        processor.name = file.declaredName;
        processor.environment = kEnvironment;
        processor.dll = file.name;
        const int added = platform::AddPrintProcessor(processor);
        return added == platform::SpoolerError::PrintProcessorAlreadyInstalled ? 0 : added;
      });
}

__attribute__((visibility("default"))) int insAddPrintDriverEx(
    const char* driverFile, const char* interfaceFile, const char* helpFile,
    const char* dependentFiles, char* driverName, std::size_t nameSize) {
  KitFile driver;
  KitFile ui;
  if (int error = ReadKitFile(driverFile, "Driver", &driver)) return error;
  if (int error = ReadKitFile(interfaceFile, "Interface", &ui)) return error;
  if (driver.declaredName.empty()) return kErrorInvalidData;
  std::vector<KitFile> dependents;
  // Each step passes one text and its NUL: in "a.dll\0b.dll\0\0" item moves 6 characters to
  // "b.dll", then 6 more to the empty text that ends the list. All dependents are read before the
  // first copy, so a bad one leaves no part of the driver behind.
  for (const char* item = dependentFiles; item && *item; item += std::strlen(item) + 1) {
    KitFile dependent;
    if (int error = ReadKitFile(item, "Dependent", &dependent)) return error;
    dependents.push_back(dependent);
  }
  (void)helpFile;  // the kit has no help file

  platform::DriverInfo info;
  info.version = 3;
  info.name = driver.declaredName;
  info.environment = kEnvironment;
  if (int error = CopyIntoDriverDirectory(driver, &info.driverPath)) return error;
  if (int error = CopyIntoDriverDirectory(ui, &info.configFile)) return error;
  // The driver file doubles as the data file; no separate one is copied.
  info.dataFile = info.driverPath;
  for (const KitFile& dependent : dependents) {
    std::string target;
    if (int error = CopyIntoDriverDirectory(dependent, &target)) return error;
    info.dependentFiles.push_back(target);
  }
  const int added = platform::AddPrinterDriver(info);
  if (added != platform::SpoolerError::Success &&
      added != platform::SpoolerError::PrinterDriverAlreadyInstalled)
    return added;
  return WriteName(driver.declaredName, driverName, nameSize);
}

__attribute__((visibility("default"))) int insAddPrinter(const InsField* description) {
  if (!description || description[0] != 3) return kErrorInvalidParameter;
  platform::PrinterInfo printer;
  printer.name = Text(description[2]);
  printer.port = Text(description[3]);
  printer.driver = Text(description[4]);
  printer.printProcessor = Text(description[5]);
  printer.comment = printer.name;
  printer.dataType = "RAW";
  printer.attributes = platform::kPrinterAttributeQueued | platform::kPrinterAttributeLocal;
  const std::string application = Text(description[7]);
  const std::string outputDirectory = Text(description[8]);
  const std::string prefix = Text(description[9]);
  // The print processor is the one text read above that may be empty; it goes to the spooler as
  // given.
  if (printer.name.empty() || printer.port.empty() || printer.driver.empty() ||
      application.empty() || outputDirectory.empty() || prefix.empty())
    return kErrorInvalidParameter;
  // A printer that exists already returns here, so the DeletePrinter below can only remove the one
  // this call added.
  if (int added = platform::AddPrinter(printer)) return added;

  // After the first failed write the others are skipped, and error keeps that failure as the
  // result even though the printer is then deleted.
  int error = platform::SetPrinterDataString(printer.name, "Fax Dialog Loc", application);
  if (!error) error = platform::SetPrinterDataString(printer.name, "Output Directory", outputDirectory);
  if (!error) error = platform::SetPrinterDataString(printer.name, "Output Prefix", prefix);
  if (!error) error = platform::SetPrinterDataString(printer.name, "File Type", "TIFF Group 3");
  if (!error) error = platform::SetPrinterDataDword(printer.name, "Gray Intensity", 50);
  if (error) platform::DeletePrinter(printer.name);  // never half a printer
  return error;
}

}  // extern "C"
