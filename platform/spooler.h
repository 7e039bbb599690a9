// spooler: the print spooler's stores (printers, ports, printer drivers,
// port monitors, print processors and each printer's data values), the
// printer-driver and print-processor directories, and the default printer.
//
// Storage.  Everything lives in one file, WindowsDirectory() +
// "/spool/spooler.txt" (CR LF lines, one record per line, fields separated
// by tabs, every byte that could break a line or a field escaped), so a
// printer and its data values are always written together.  Every change
// holds the spool directory's DirectoryLock around reading and replacing the
// file (ReplaceFileContents): no writer in any thread or process loses
// another's change and no reader sees half a file.  A spooler that has no
// file yet holds the port monitor "Local Port" (localspl.dll) and the print
// processor "winprint" (winprint.dll) for the environments "Windows NT x86"
// and "Windows 4.0", as a fresh system does; they can be deleted like any
// other entry.  A file that cannot be read or parsed gives FileCorrupt (or
// WriteFault) and is never overwritten.
//
// Names.  Names of printers, ports, drivers, monitors, print processors,
// environments and data values are compared without regard to ASCII letter
// case and keep the spelling they were added with.  An empty name, or one
// with a control character, is refused (InvalidPrinterName for printers,
// InvalidName for the rest); a printer name may not hold "," or "\" and has
// at most 220 characters.  Enumerations give entries in the order they were
// added.
//
// Environments.  "Windows NT x86" (directory w32x86), "Windows 4.0" (win40),
// "Windows x64" (x64) and "Windows IA64" (ia64); "" means the environment
// of the running system: "Windows 4.0" on the Windows 95 family, else
// "Windows NT x86" (platform/osinfo).  Any other text gives
// InvalidEnvironment.
//
// Checks, as Windows' spooler makes them:
//  - AddPrinter: the driver must be installed for the current environment
//    (else UnknownPrinterDriver), every port of the comma-separated port
//    text must exist (else UnknownPort), the print processor must be
//    installed for the current environment (else UnknownPrintProcessor),
//    and the name must be new (else PrinterAlreadyExists).  A port exists
//    when it was added with AddPort or when it is a key of WIN.INI [Ports],
//    as the local port monitor reads them.
//  - AddPrinterDriver: a driver of that name and environment already
//    installed gives PrinterDriverAlreadyInstalled.  DeletePrinterDriver of
//    a driver that a printer uses gives PrinterDriverInUse.
//  - AddPort needs a known monitor (UnknownPrintMonitor); DeletePort of a port
//    a printer uses gives Busy; DeleteMonitor of a monitor a port uses gives
//    PrintMonitorInUse.
//  - Unknown entries: UnknownPort, UnknownPrinterDriver,
//    UnknownPrintProcessor, UnknownPrintMonitor, InvalidPrinterName (a
//    printer, as OpenPrinter fails), FileNotFound (a data value).
//
// Printer data.  Values of any type number with their bytes, as
// SetPrinterData keeps them; the typed helpers write a string with its
// terminating NUL (and read it up to the first NUL), a double word as 4
// little-endian bytes.  Deleting a printer deletes its data.
//
// Directories.  PrinterDriverDirectory(env) is WindowsDirectory() +
// "/spool/drivers/<dir>", PrintProcessorDirectory(env) WindowsDirectory() +
// "/spool/prtprocs/<dir>"; both are created when missing and give "" for an
// unknown environment or when they cannot be created.
//
// The default printer is WIN.INI [windows] "device", "name,driver,port" as
// Windows writes it (the printer's first port).  DefaultPrinter() gives the
// name before the first comma.  SetDefaultPrinter needs an existing printer;
// deleting the default printer clears the entry.
//
// Results: 0 (SpoolerError::Success) or a Windows error number; nothing
// throws.  Thread safety: every function is safe from any thread and any
// process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Windows error numbers the spooler answers, used as plain ints:
// SpoolerError::PrinterAlreadyExists.
struct SpoolerError {
  enum : int {
    Success = 0,
    FileNotFound = 2,
    AccessDenied = 5,
    WriteFault = 29,           // the store could not be written
    InvalidParameter = 87,
    InvalidName = 123,
    Busy = 170,
    AlreadyExists = 183,       // a port of that name exists
    FileCorrupt = 1392,        // the store cannot be parsed
    PrinterDriverAlreadyInstalled = 1795,
    UnknownPort = 1796,
    UnknownPrinterDriver = 1797,
    UnknownPrintProcessor = 1798,
    InvalidPrinterName = 1801,
    PrinterAlreadyExists = 1802,
    InvalidEnvironment = 1805,
    UnknownPrintMonitor = 3000,
    PrinterDriverInUse = 3001,
    PrintProcessorAlreadyInstalled = 3005,
    PrintMonitorAlreadyInstalled = 3006,
    PrintMonitorInUse = 3008,
  };
};

inline constexpr const char* kEnvironmentNT = "Windows NT x86";
inline constexpr const char* kEnvironment95 = "Windows 4.0";

// Printer attributes (PRINTER_ATTRIBUTE_*) the installers set.
inline constexpr std::uint32_t kPrinterAttributeQueued = 0x1;
inline constexpr std::uint32_t kPrinterAttributeLocal = 0x40;

struct PrinterInfo {
  std::string name;
  std::string port;            // one port, or several separated by ","
  std::string driver;
  std::string comment;
  std::string location;
  std::string printProcessor = "winprint";
  std::string dataType = "RAW";
  std::string parameters;
  std::uint32_t attributes = 0;
  std::uint32_t priority = 1;
};

struct PortInfo {
  std::string name;
  std::string monitor = "Local Port";
  std::string description;
};

struct DriverInfo {
  std::uint32_t version = 3;
  std::string name;
  std::string environment;     // "" the current one
  std::string driverPath;
  std::string dataFile;
  std::string configFile;
  std::string helpFile;
  std::vector<std::string> dependentFiles;
  std::string monitorName;
  std::string defaultDataType;
};

struct MonitorInfo {
  std::string name;
  std::string environment;     // "" the current one
  std::string dll;
};

struct PrintProcessorInfo {
  std::string name;
  std::string environment;     // "" the current one
  std::string dll;
};

// Printer data value types, with Windows' numbers.
inline constexpr std::uint32_t kPrinterDataString = 1;
inline constexpr std::uint32_t kPrinterDataBinary = 3;
inline constexpr std::uint32_t kPrinterDataDword = 4;

struct PrinterDataValue {
  std::string name;
  std::uint32_t type = kPrinterDataString;
  std::string data;  // the value's bytes
};

// The environment of the running system, and the canonical spelling of an
// environment ("" for an unknown one; "" as input gives the current one).
std::string CurrentEnvironment();
std::string CanonicalEnvironment(const std::string& environment);

// Printers.
int EnumPrinters(std::vector<PrinterInfo>* printers);
int GetPrinter(const std::string& name, PrinterInfo* printer);
// Whether a printer of that name exists (OpenPrinter would succeed).
bool PrinterExists(const std::string& name);
int AddPrinter(const PrinterInfo& printer);
int DeletePrinter(const std::string& name);

// Ports (those added here; WIN.INI [Ports] keys are not listed).
int EnumPorts(std::vector<PortInfo>* ports);
int AddPort(const PortInfo& port);
int DeletePort(const std::string& name);

// Printer drivers of one environment ("" the current one).
int EnumPrinterDrivers(const std::string& environment,
                       std::vector<DriverInfo>* drivers);
int AddPrinterDriver(const DriverInfo& driver);
int DeletePrinterDriver(const std::string& environment, const std::string& name);

// Port monitors (of every environment).
int EnumMonitors(std::vector<MonitorInfo>* monitors);
int AddMonitor(const MonitorInfo& monitor);
int DeleteMonitor(const std::string& environment, const std::string& name);

// Print processors of one environment ("" the current one).
int EnumPrintProcessors(const std::string& environment,
                        std::vector<PrintProcessorInfo>* processors);
int AddPrintProcessor(const PrintProcessorInfo& processor);
int DeletePrintProcessor(const std::string& environment, const std::string& name);

// Printer data values.
int SetPrinterData(const std::string& printer, const std::string& valueName,
                   std::uint32_t type, const std::string& data);
int GetPrinterData(const std::string& printer, const std::string& valueName,
                   std::uint32_t* type, std::string* data);
int EnumPrinterData(const std::string& printer,
                    std::vector<PrinterDataValue>* values);
int DeletePrinterData(const std::string& printer, const std::string& valueName);
int SetPrinterDataString(const std::string& printer,
                         const std::string& valueName, const std::string& text);
int SetPrinterDataDword(const std::string& printer,
                        const std::string& valueName, std::uint32_t number);
// InvalidParameter when the stored value has another type (or size).
int GetPrinterDataString(const std::string& printer,
                         const std::string& valueName, std::string* text);
int GetPrinterDataDword(const std::string& printer,
                        const std::string& valueName, std::uint32_t* number);

// Directories of an environment ("" the current one); "" on failure.
std::string PrinterDriverDirectory(const std::string& environment = "");
std::string PrintProcessorDirectory(const std::string& environment = "");

// The default printer.
std::string DefaultPrinter();
int SetDefaultPrinter(const std::string& name);

}  // namespace platform
