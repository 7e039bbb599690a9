/*
 * Tests the print spooler's records: monitors, ports, drivers, print processors, printers and the
 * data values attached to a printer. They are kept in one text file below the private Windows
 * directory, while the default printer and some ports come from win.ini. Records refer to each
 * other by name, so a port needs its monitor and a printer needs its port and driver first, and
 * deletion has to go the other way round. Names are compared without regard to case, and an empty
 * environment stands for that of the Windows version currently selected. The closing tests cover a
 * damaged file, the escaping of fields and writers on several threads.
 */
#include "platform/spooler.h"

#include "platform/osinfo.h"
#include "platform/profile.h"
#include "testsupport/testsupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

namespace platform {
namespace {

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// Serves as the name of both the printer and its driver, which is why it appears twice in the
// default printer entry of win.ini.
const char kPrinter[] = "Mail Rendering Subsystem";

class Spooler : public ::testing::Test {
 protected:
  // The selected Windows version is shared by the whole process; left at Windows 95, it would
  // change the environment used by the tests that follow.
  void TearDown() override { ResetWindowsVersion(); }

  // The rendering printer as the installers add it: its driver and port first.
  void AddRenderingPrinter(const std::string& name = kPrinter) {
    // The environment is left unset, so the driver goes to the current one, where AddPrinter will
    // look for it.
    DriverInfo driver;
    driver.name = name;
    driver.driverPath = "MGW_PRT.DRV";
    // An ASSERT in this helper returns from the helper only; the calling test goes on and will
    // fail at its own checks.
    ASSERT_EQ(AddPrinterDriver(driver), SpoolerError::Success);
    // The helper may be called again with another printer name, and adding the shared port a
    // second time would give AlreadyExists.
    if (!PortExists("FAXPORT:")) {
      ASSERT_EQ(AddPort(PortInfo{"FAXPORT:", "Local Port", ""}), SpoolerError::Success);
    }
    PrinterInfo printer;
    printer.name = name;
    printer.port = "FAXPORT:";
    printer.driver = name;
    ASSERT_EQ(AddPrinter(printer), SpoolerError::Success);
  }
  // Compares the letters exactly, which is enough for the one spelling used here, though the
  // spooler itself ignores case.
  static bool PortExists(const std::string& name) {
    std::vector<PortInfo> ports;
    EnumPorts(&ports);
    for (const PortInfo& p : ports) {
      if (p.name == name) return true;
    }
    return false;
  }
  // For the tests that read or damage the stored text directly; the others go through the spooler
  // calls.
  std::string StoreFile() const { return windows_.file("spool/spooler.txt"); }

  // Must stay ahead of windir_, which is initialised from its path.
  TempDir windows_;
  ScopedEnv windir_{"WINDIR", windows_.path()};
};

TEST_F(Spooler, FreshSpoolerHasLocalPortMonitorAndWinprint) {
  std::vector<MonitorInfo> monitors;
  // Nothing has been written yet, so these entries are supplied by the spooler itself and not by
  // an installer.
  ASSERT_EQ(EnumMonitors(&monitors), SpoolerError::Success);
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].name, "Local Port");
  // The print processor belongs to an environment, so each of the two has its own winprint entry.
  for (const char* env : {kEnvironmentNT, kEnvironment95}) {
    std::vector<PrintProcessorInfo> processors;
    ASSERT_EQ(EnumPrintProcessors(env, &processors), SpoolerError::Success);
    ASSERT_EQ(processors.size(), 1u) << env;
    EXPECT_EQ(processors[0].name, "winprint");
  }
  std::vector<PrinterInfo> printers;
  ASSERT_EQ(EnumPrinters(&printers), SpoolerError::Success);
  EXPECT_TRUE(printers.empty());
}

TEST_F(Spooler, PrintersRoundTrip) {
  AddRenderingPrinter();
  PrinterInfo second;
  second.name = "Office Laser";
  second.port = "FAXPORT:";
  second.driver = kPrinter;
  // The tab is also what separates fields in the store, so this comment survives only if it is
  // escaped on writing and restored on reading.
  second.comment = "2nd floor\tnear the door";
  second.location = "PC MGW_PRT";
  second.attributes = kPrinterAttributeQueued | kPrinterAttributeLocal;
  second.priority = 7;
  ASSERT_EQ(AddPrinter(second), SpoolerError::Success);

  std::vector<PrinterInfo> printers;
  ASSERT_EQ(EnumPrinters(&printers), SpoolerError::Success);
  ASSERT_EQ(printers.size(), 2u);
  // Printers are listed in the order they were added, and the index of the second one relies on
  // that.
  EXPECT_EQ(printers[0].name, kPrinter);
  const PrinterInfo& got = printers[1];
  EXPECT_EQ(got.name, second.name);
  EXPECT_EQ(got.port, second.port);
  EXPECT_EQ(got.driver, second.driver);
  EXPECT_EQ(got.comment, second.comment);
  EXPECT_EQ(got.location, second.location);
  // The print processor and the data type were left unset above; these are the values filled in
  // for them.
  EXPECT_EQ(got.printProcessor, "winprint");
  EXPECT_EQ(got.dataType, "RAW");
  // The two attribute flags combined: 0x01 for queued and 0x40 for local.
  EXPECT_EQ(got.attributes, 0x41u);
  EXPECT_EQ(got.priority, 7u);

  EXPECT_TRUE(PrinterExists("mail rendering SUBSYSTEM"));
  // The stored record has mixed case, so it must be found in spite of the spelling. A repeated
  // delete below reports an unknown name instead of succeeding quietly.
  ASSERT_EQ(DeletePrinter("MAIL RENDERING SUBSYSTEM"), SpoolerError::Success);
  EXPECT_FALSE(PrinterExists(kPrinter));
  EXPECT_EQ(DeletePrinter(kPrinter), SpoolerError::InvalidPrinterName);
  ASSERT_EQ(EnumPrinters(&printers), SpoolerError::Success);
  ASSERT_EQ(printers.size(), 1u);
  EXPECT_EQ(printers[0].name, "Office Laser");
}

TEST_F(Spooler, PortsRoundTrip) {
  ASSERT_EQ(AddPort(PortInfo{"FAX:", "Local Port", "fax"}), SpoolerError::Success);
  ASSERT_EQ(AddPort(PortInfo{"FAX2:", "Local Port", ""}), SpoolerError::Success);
  EXPECT_EQ(AddPort(PortInfo{"fax:", "Local Port", ""}), SpoolerError::AlreadyExists);
  // The monitor has to be installed beforehand, and a fresh spooler knows only Local Port.
  EXPECT_EQ(AddPort(PortInfo{"X:", "Fax Monitor Port", ""}), SpoolerError::UnknownPrintMonitor);
  // A printer lists its ports separated by commas, so a port name containing one could never be
  // referred to.
  EXPECT_EQ(AddPort(PortInfo{"A:,B:", "Local Port", ""}), SpoolerError::InvalidName);
  std::vector<PortInfo> ports;
  ASSERT_EQ(EnumPorts(&ports), SpoolerError::Success);
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0].name, "FAX:");
  EXPECT_EQ(ports[0].monitor, "Local Port");
  EXPECT_EQ(ports[0].description, "fax");
  EXPECT_EQ(ports[1].name, "FAX2:");
  ASSERT_EQ(DeletePort("Fax:"), SpoolerError::Success);
  EXPECT_EQ(DeletePort("FAX:"), SpoolerError::UnknownPort);
  ASSERT_EQ(EnumPorts(&ports), SpoolerError::Success);
  ASSERT_EQ(ports.size(), 1u);
  EXPECT_EQ(ports[0].name, "FAX2:");
}

TEST_F(Spooler, DriversRoundTripPerEnvironment) {
  DriverInfo nt;
  nt.version = 1;
  nt.name = "ImageMaker FAX Printer Driver";
  // Written in small letters on purpose: it is accepted and stored in the standard spelling, as
  // the comparison with kEnvironmentNT below shows.
  nt.environment = "windows nt x86";
  nt.driverPath = "imgfx3dr.dll";
  nt.dataFile = "DUMMY.DAT";
  nt.configFile = "imgfx3ui.dll";
  // The empty entry in the middle is dropped, which leaves two files when the driver is read back.
  nt.dependentFiles = {"UNIDRV.DLL", "", "UNIDRV.HLP"};
  ASSERT_EQ(AddPrinterDriver(nt), SpoolerError::Success);
  DriverInfo w95 = nt;
  w95.version = 0x400;
  w95.environment = kEnvironment95;
  ASSERT_EQ(AddPrinterDriver(w95), SpoolerError::Success);  // same name, other environment

  // A driver is identified by its name and environment together; the version plays no part in it.
  EXPECT_EQ(AddPrinterDriver(nt), SpoolerError::PrinterDriverAlreadyInstalled);
  DriverInfo upper = nt;
  upper.name = "IMAGEMAKER FAX PRINTER DRIVER";
  upper.environment = "";  // the current one: Windows NT
  EXPECT_EQ(AddPrinterDriver(upper), SpoolerError::PrinterDriverAlreadyInstalled);
  DriverInfo alien = nt;
  // A well-formed name that is not one of the supported environments is an error, not a new
  // environment.
  alien.environment = "Windows NT Alpha";
  EXPECT_EQ(AddPrinterDriver(alien), SpoolerError::InvalidEnvironment);

  std::vector<DriverInfo> drivers;
  // The empty environment means Windows NT here, so the driver of the same name for Windows 95 is
  // not listed.
  ASSERT_EQ(EnumPrinterDrivers("", &drivers), SpoolerError::Success);
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].environment, kEnvironmentNT);
  EXPECT_EQ(drivers[0].version, 1u);
  EXPECT_EQ(drivers[0].driverPath, "imgfx3dr.dll");
  EXPECT_EQ(drivers[0].dataFile, "DUMMY.DAT");
  EXPECT_EQ(drivers[0].configFile, "imgfx3ui.dll");
  EXPECT_EQ(drivers[0].dependentFiles, (std::vector<std::string>{"UNIDRV.DLL", "UNIDRV.HLP"}));
  ASSERT_EQ(EnumPrinterDrivers(kEnvironment95, &drivers), SpoolerError::Success);
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].version, 0x400u);

  ASSERT_EQ(DeletePrinterDriver(kEnvironmentNT, nt.name), SpoolerError::Success);
  EXPECT_EQ(DeletePrinterDriver(kEnvironmentNT, nt.name), SpoolerError::UnknownPrinterDriver);
  ASSERT_EQ(EnumPrinterDrivers(kEnvironmentNT, &drivers), SpoolerError::Success);
  EXPECT_TRUE(drivers.empty());
  // Deleting the NT entry must leave its namesake in the other environment alone.
  ASSERT_EQ(EnumPrinterDrivers(kEnvironment95, &drivers), SpoolerError::Success);
  EXPECT_EQ(drivers.size(), 1u);
}

TEST_F(Spooler, MonitorsAndPrintProcessorsRoundTrip) {
  // The fields are name, environment and library. The empty environment is filled in when the
  // record is stored, as checked below.
  ASSERT_EQ(AddMonitor(MonitorInfo{"Fax Monitor Port", "", "imgfaxmn.dll"}), SpoolerError::Success);
  EXPECT_EQ(AddMonitor(MonitorInfo{"fax monitor port", "", "x.dll"}),
            SpoolerError::PrintMonitorAlreadyInstalled);
  std::vector<MonitorInfo> monitors;
  ASSERT_EQ(EnumMonitors(&monitors), SpoolerError::Success);
  ASSERT_EQ(monitors.size(), 2u);
  // The built-in Local Port stays at index 0 and the added monitor follows it.
  EXPECT_EQ(monitors[1].name, "Fax Monitor Port");
  EXPECT_EQ(monitors[1].environment, kEnvironmentNT);
  EXPECT_EQ(monitors[1].dll, "imgfaxmn.dll");
  ASSERT_EQ(DeleteMonitor("", "Fax Monitor Port"), SpoolerError::Success);
  EXPECT_EQ(DeleteMonitor("", "Fax Monitor Port"), SpoolerError::UnknownPrintMonitor);

  ASSERT_EQ(AddPrintProcessor(PrintProcessorInfo{"faxprint", "", "imgfx3pr.dll"}),
            SpoolerError::Success);
  // Clashes with the entry above although that one was given an empty environment, since both mean
  // Windows NT.
  EXPECT_EQ(AddPrintProcessor(PrintProcessorInfo{"FAXPRINT", kEnvironmentNT, "x.dll"}),
            SpoolerError::PrintProcessorAlreadyInstalled);
  std::vector<PrintProcessorInfo> processors;
  ASSERT_EQ(EnumPrintProcessors("", &processors), SpoolerError::Success);
  ASSERT_EQ(processors.size(), 2u);
  EXPECT_EQ(processors[1].name, "faxprint");
  EXPECT_EQ(processors[1].dll, "imgfx3pr.dll");
  ASSERT_EQ(DeletePrintProcessor("", "faxprint"), SpoolerError::Success);
  EXPECT_EQ(DeletePrintProcessor("", "faxprint"), SpoolerError::UnknownPrintProcessor);
  ASSERT_EQ(EnumPrintProcessors("", &processors), SpoolerError::Success);
  // The built-in winprint is what remains.
  EXPECT_EQ(processors.size(), 1u);
}

TEST_F(Spooler, AddPrinterChecksWhatItRefersTo) {
  AddRenderingPrinter();
  PrinterInfo base;
  base.name = "Second";
  base.port = "FAXPORT:";
  base.driver = kPrinter;
  // Each case copies base and changes one field, so there is a single reason for its refusal. In a
  // list of ports every name must be known: "FAXPORT:, CORVANE.SPL" fails on its second part, and
  // " , " holds no name at all.
  struct Case {
    const char* what;
    PrinterInfo printer;
    int rc;
  } cases[] = {
      {"duplicate", [&] { PrinterInfo p = base; p.name = "MAIL Rendering Subsystem"; return p; }(),
       SpoolerError::PrinterAlreadyExists},
      {"unknown port", [&] { PrinterInfo p = base; p.port = "LPT1:"; return p; }(),
       SpoolerError::UnknownPort},
      {"one port of two unknown",
       [&] { PrinterInfo p = base; p.port = "FAXPORT:, CORVANE.SPL"; return p; }(),
       SpoolerError::UnknownPort},
      {"no port", [&] { PrinterInfo p = base; p.port = " , "; return p; }(),
       SpoolerError::UnknownPort},
      {"unknown driver", [&] { PrinterInfo p = base; p.driver = "Nope"; return p; }(),
       SpoolerError::UnknownPrinterDriver},
      {"unknown processor", [&] { PrinterInfo p = base; p.printProcessor = "faxprint"; return p; }(),
       SpoolerError::UnknownPrintProcessor},
      {"empty name", [&] { PrinterInfo p = base; p.name = ""; return p; }(),
       SpoolerError::InvalidPrinterName},
      {"comma", [&] { PrinterInfo p = base; p.name = "a,b"; return p; }(),
       SpoolerError::InvalidPrinterName},
      {"backslash", [&] { PrinterInfo p = base; p.name = "\\\\server\\fax"; return p; }(),
       SpoolerError::InvalidPrinterName},
      {"line end", [&] { PrinterInfo p = base; p.name = "a\r\nb"; return p; }(),
       SpoolerError::InvalidPrinterName},
      {"too long", [&] { PrinterInfo p = base; p.name = std::string(221, 'p'); return p; }(),
       SpoolerError::InvalidPrinterName},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AddPrinter(c.printer), c.rc) << c.what;
  }
  std::vector<PrinterInfo> printers;
  ASSERT_EQ(EnumPrinters(&printers), SpoolerError::Success);
  // A refused printer must leave no record behind; the one left is the rendering printer.
  EXPECT_EQ(printers.size(), 1u);  // none of them was added

  // Base with a second known port is accepted, which also shows that the cases above failed
  // through their changed field and not through base itself.
  PrinterInfo twoPorts = base;
  ASSERT_EQ(AddPort(PortInfo{"FAX2:", "Local Port", ""}), SpoolerError::Success);
  twoPorts.port = "FAXPORT:,FAX2:";
  EXPECT_EQ(AddPrinter(twoPorts), SpoolerError::Success);
}

TEST_F(Spooler, WinIniPortsCountAsPorts) {
  DriverInfo driver;
  driver.name = kPrinter;
  ASSERT_EQ(AddPrinterDriver(driver), SpoolerError::Success);
  PrinterInfo printer;
  printer.name = kPrinter;
  printer.port = "FAXPORT:";
  printer.driver = kPrinter;
  // Neither the spooler's store nor win.ini knows the port yet. The same record is accepted once
  // the key is there.
  EXPECT_EQ(AddPrinter(printer), SpoolerError::UnknownPort);
  // The port is the key in the Ports section; its value is empty and carries nothing that the
  // check needs.
  ASSERT_TRUE(WriteProfileString(WinIniPath(), "Ports", "FAXPORT:", std::string()));
  EXPECT_EQ(AddPrinter(printer), SpoolerError::Success);
}

TEST_F(Spooler, EntriesInUseAreNotDeleted) {
  AddRenderingPrinter();
  // The printer holds on to its driver and its port, and the port to its monitor. Once the printer
  // is gone, the port and the driver can go, and after the port the monitor, even though it was
  // there from the start.
  EXPECT_EQ(DeletePrinterDriver("", kPrinter), SpoolerError::PrinterDriverInUse);
  EXPECT_EQ(DeletePort("faxport:"), SpoolerError::Busy);
  EXPECT_EQ(DeleteMonitor("", "Local Port"), SpoolerError::PrintMonitorInUse);
  ASSERT_EQ(DeletePrinter(kPrinter), SpoolerError::Success);
  EXPECT_EQ(DeletePort("FAXPORT:"), SpoolerError::Success);
  EXPECT_EQ(DeletePrinterDriver("", kPrinter), SpoolerError::Success);
  EXPECT_EQ(DeleteMonitor("", "Local Port"), SpoolerError::Success);
}

TEST_F(Spooler, PrinterDataRoundTripsStringDwordAndBinary) {
  AddRenderingPrinter();
  // The length is given because the first byte is a NUL. The literals have 9 and 7 bytes, so 17
  // also takes in the closing NUL. The text "\x41" at the end looks like an escape of the store
  // and must not come back as the letter A, and the literal is split because the 'e' of "end"
  // would otherwise be read as a hex digit.
  const std::string binary("\0\x01\tA\\\r\n\xFF\x7F" "end\\x41", 17);
  ASSERT_EQ(SetPrinterDataString(kPrinter, "Output Directory", "/var/spool/mgw/MG dir"),
            SpoolerError::Success);
  ASSERT_EQ(SetPrinterDataString(kPrinter, "Output Prefix", "AAAA"), SpoolerError::Success);
  ASSERT_EQ(SetPrinterDataDword(kPrinter, "Driver Timeout", 3600), SpoolerError::Success);
  // The largest 32-bit value, which would be lost if the number passed through a signed type on
  // the way.
  ASSERT_EQ(SetPrinterDataDword(kPrinter, "Debug Flag", 0xFFFFFFFFu), SpoolerError::Success);
  ASSERT_EQ(SetPrinterData(kPrinter, "Dev Mode", kPrinterDataBinary, binary),
            SpoolerError::Success);

  std::string text;
  // Value names ignore case just as printer names do.
  ASSERT_EQ(GetPrinterDataString(kPrinter, "output directory", &text), SpoolerError::Success);
  EXPECT_EQ(text, "/var/spool/mgw/MG dir");
  std::uint32_t number = 0;
  ASSERT_EQ(GetPrinterDataDword(kPrinter, "Driver Timeout", &number), SpoolerError::Success);
  EXPECT_EQ(number, 3600u);
  ASSERT_EQ(GetPrinterDataDword(kPrinter, "Debug Flag", &number), SpoolerError::Success);
  EXPECT_EQ(number, 0xFFFFFFFFu);
  std::uint32_t type = 0;
  std::string data;
  ASSERT_EQ(GetPrinterData(kPrinter, "Dev Mode", &type, &data), SpoolerError::Success);
  EXPECT_EQ(type, kPrinterDataBinary);
  EXPECT_EQ(data, binary);
  ASSERT_EQ(GetPrinterData(kPrinter, "Output Prefix", &type, &data), SpoolerError::Success);
  EXPECT_EQ(type, kPrinterDataString);
  EXPECT_EQ(data, std::string("AAAA\0", 5));  // stored with its terminator
  ASSERT_EQ(GetPrinterData(kPrinter, "Driver Timeout", &type, &data), SpoolerError::Success);
  // 3600 is 0x0E10, so the low byte 0x10 is stored first, then 0x0E and two zero bytes.
  EXPECT_EQ(data, std::string("\x10\x0E\0\0", 4));  // little-endian

  // A replaced value keeps its place; the order is the order of first writing.
  ASSERT_EQ(SetPrinterDataString(kPrinter, "OUTPUT PREFIX", "BBBB"), SpoolerError::Success);
  std::vector<PrinterDataValue> values;
  ASSERT_EQ(EnumPrinterData(kPrinter, &values), SpoolerError::Success);
  ASSERT_EQ(values.size(), 5u);
  // The value was rewritten as "OUTPUT PREFIX", yet the entry keeps both its index and the
  // spelling it was first given.
  EXPECT_EQ(values[1].name, "Output Prefix");
  EXPECT_EQ(values[1].data, std::string("BBBB\0", 5));
  EXPECT_EQ(values[4].name, "Dev Mode");
}

TEST_F(Spooler, PrinterDataErrors) {
  AddRenderingPrinter();
  ASSERT_EQ(SetPrinterDataDword(kPrinter, "Gray Intensity", 50), SpoolerError::Success);
  std::string text;
  std::uint32_t number = 0;
  // The value exists but is a number, and it is not converted to text. A missing value and an
  // unknown printer each have an error of their own below.
  EXPECT_EQ(GetPrinterDataString(kPrinter, "Gray Intensity", &text), SpoolerError::InvalidParameter);
  EXPECT_EQ(GetPrinterDataDword(kPrinter, "Missing", &number), SpoolerError::FileNotFound);
  EXPECT_EQ(GetPrinterDataDword("Other", "Gray Intensity", &number),
            SpoolerError::InvalidPrinterName);
  EXPECT_EQ(SetPrinterDataDword("Other", "Gray Intensity", 1), SpoolerError::InvalidPrinterName);
  // An empty value name is refused even though the printer exists.
  EXPECT_EQ(SetPrinterDataDword(kPrinter, "", 1), SpoolerError::InvalidName);
  ASSERT_EQ(DeletePrinterData(kPrinter, "gray intensity"), SpoolerError::Success);
  EXPECT_EQ(DeletePrinterData(kPrinter, "Gray Intensity"), SpoolerError::FileNotFound);

  // Deleting the printer deletes its data: a new printer of that name has none.
  ASSERT_EQ(SetPrinterDataDword(kPrinter, "Permission", 1), SpoolerError::Success);
  ASSERT_EQ(DeletePrinter(kPrinter), SpoolerError::Success);
  PrinterInfo again;
  again.name = kPrinter;
  again.port = "FAXPORT:";
  again.driver = kPrinter;
  // Deleting the printer left its port and driver in place, so the same name can be added again
  // without setting them up.
  ASSERT_EQ(AddPrinter(again), SpoolerError::Success);
  std::vector<PrinterDataValue> values;
  ASSERT_EQ(EnumPrinterData(kPrinter, &values), SpoolerError::Success);
  EXPECT_TRUE(values.empty());
}

TEST_F(Spooler, DefaultPrinterLivesInWinIni) {
  AddRenderingPrinter();
  EXPECT_EQ(DefaultPrinter(), "");
  // The printer must exist before it can be made the default; win.ini is still without an entry at
  // this point.
  EXPECT_EQ(SetDefaultPrinter("Unknown"), SpoolerError::InvalidPrinterName);
  ASSERT_EQ(SetDefaultPrinter("mail rendering subsystem"), SpoolerError::Success);
  // The entry holds printer, driver and port, separated by commas. The name appears as stored, not
  // in the small letters passed in.
  EXPECT_EQ(ReadProfileString(WinIniPath(), "windows", "device", ""),
            "Mail Rendering Subsystem,Mail Rendering Subsystem,FAXPORT:");
  EXPECT_EQ(DefaultPrinter(), kPrinter);

  // Another program may have written it.
  ASSERT_TRUE(WriteProfileString(WinIniPath(), "windows", "device", std::string("HP,winspool,Ne00:")));
  // Only the part before the first comma is returned, and the printer need not be known to the
  // spooler.
  EXPECT_EQ(DefaultPrinter(), "HP");
  // Makes the printer the default once more, so that the delete below removes the current default
  // and has to clear the entry.
  ASSERT_EQ(SetDefaultPrinter(kPrinter), SpoolerError::Success);

  ASSERT_EQ(DeletePrinter(kPrinter), SpoolerError::Success);
  EXPECT_EQ(DefaultPrinter(), "");
}

TEST_F(Spooler, DirectoriesExistPerEnvironment) {
  // Called without an environment, it uses the current one, which is Windows NT until a platform
  // is selected.
  std::string drivers = PrinterDriverDirectory();
  EXPECT_EQ(drivers, windows_.path() + "/spool/drivers/w32x86");
  std::string processors = PrintProcessorDirectory(kEnvironmentNT);
  EXPECT_EQ(processors, windows_.path() + "/spool/prtprocs/w32x86");
  struct stat st {};
  // Nothing in this test has created the directories, so asking for a path must also create it.
  EXPECT_EQ(::stat(drivers.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(::stat(processors.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // An unsupported environment has no directory, and the empty string is the only sign of the
  // error.
  EXPECT_EQ(PrinterDriverDirectory("Windows NT Alpha"), "");

  // The environment is looked up at each call, so the same call now gives win40 in place of
  // w32x86.
  SelectWindowsPlatform(WindowsPlatform::Windows95);
  EXPECT_EQ(PrinterDriverDirectory(), windows_.path() + "/spool/drivers/win40");
}

TEST_F(Spooler, TheWindows95FamilyUsesItsOwnEnvironment) {
  SelectWindowsPlatform(WindowsPlatform::Windows95);
  EXPECT_EQ(CurrentEnvironment(), kEnvironment95);
  DriverInfo driver;
  driver.name = "Image Maker Print Driver";
  // The driver names no environment and is filed under Windows 95, because that platform was
  // selected before the call.
  ASSERT_EQ(AddPrinterDriver(driver), SpoolerError::Success);
  std::vector<DriverInfo> drivers;
  ASSERT_EQ(EnumPrinterDrivers(kEnvironment95, &drivers), SpoolerError::Success);
  EXPECT_EQ(drivers.size(), 1u);
  ASSERT_EQ(EnumPrinterDrivers(kEnvironmentNT, &drivers), SpoolerError::Success);
  EXPECT_TRUE(drivers.empty());
  // A printer needs a driver of the running system's environment.
  ASSERT_EQ(AddPort(PortInfo{"FAXPORT:", "Local Port", ""}), SpoolerError::Success);
  PrinterInfo printer;
  printer.name = "Fax";
  printer.port = "FAXPORT:";
  printer.driver = driver.name;
  EXPECT_EQ(AddPrinter(printer), SpoolerError::Success);
  // Back to Windows NT, where the driver was never installed. The printer gets a new name so that
  // the refusal cannot come from a duplicate.
  ResetWindowsVersion();
  printer.name = "Fax NT";
  EXPECT_EQ(AddPrinter(printer), SpoolerError::UnknownPrinterDriver);
}

TEST_F(Spooler, DamagedStoreIsReportedAndNeverOverwritten) {
  ::mkdir(windows_.file("spool").c_str(), 0700);
  // A printer record with too few fields to be complete, followed by a proper line end.
  const std::string damaged = "printer\tonly three\tfields\r\n";
  WriteFile(StoreFile(), damaged);
  std::vector<PrinterInfo> printers;
  EXPECT_EQ(EnumPrinters(&printers), SpoolerError::FileCorrupt);
  // Adding a port means changing the store, and a store that cannot be read is not replaced by one
  // holding just the new port.
  EXPECT_EQ(AddPort(PortInfo{"FAX:", "Local Port", ""}), SpoolerError::FileCorrupt);
  // This call returns only true or false, so an unreadable store looks the same as a missing
  // printer.
  EXPECT_FALSE(PrinterExists("only three"));
  EXPECT_EQ(ReadFile(StoreFile()), damaged);
}

TEST_F(Spooler, StoreIsOneLinePerRecordWithEscapedFields) {
  AddRenderingPrinter();
  // Seven bytes, counting the NUL at the end, chosen so that line ends, a tab and a NUL all have
  // to be escaped.
  ASSERT_EQ(SetPrinterData(kPrinter, "Bin", kPrinterDataBinary, std::string("a\r\nb\tc\0", 7)),
            SpoolerError::Success);
  std::string store = ReadFile(StoreFile());
  // The fields are the record kind, printer, value name, type number and data. Carriage return,
  // line feed and NUL become \x0D, \x0A and \x00, and the tab becomes \t, so real tabs only
  // separate fields and a real line end only closes the record.
  EXPECT_NE(store.find("data\tMail Rendering Subsystem\tBin\t3\ta\\x0D\\x0Ab\\tc\\x00\r\n"),
            std::string::npos)
      << store;
}

TEST_F(Spooler, ConcurrentWritersLoseNothing) {
  constexpr int kThreads = 6;
  constexpr int kEach = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied, because the loop variable changes while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) {
        DriverInfo driver;
        // Every name is different, from "Driver 0-0" to "Driver 5-7", so no add can be refused as
        // a duplicate.
        driver.name = "Driver " + std::to_string(t) + "-" + std::to_string(i);
        EXPECT_EQ(AddPrinterDriver(driver), SpoolerError::Success);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<DriverInfo> drivers;
  ASSERT_EQ(EnumPrinterDrivers("", &drivers), SpoolerError::Success);
  // 6 threads with 8 drivers each make 48. A writer that saved the store from an outdated copy
  // would drop another's record and lower the count.
  EXPECT_EQ(drivers.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
}  // namespace platform
