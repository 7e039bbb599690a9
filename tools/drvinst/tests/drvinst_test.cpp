// The fax printer installer on each system path, against the spooler,
// registry and service table of a private Windows directory.
#include "tools/drvinst/drvinst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/osinfo.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/spooler.h"
#include "testsupport/testsupport.h"
#include "tools/drvinst/installlog.h"

namespace {

using platform::SpoolerError;

constexpr char kPrinter[] = "Mail Rendering Subsystem";
const std::string kBin = MGW_BIN_DIR;

// Gives each test its own Windows, TEMP, output and scratch directories, a fixed clock and a
// service table with a running spooler. Tests call Install or Run, then look at the exit code, the
// console text, the log files and the spooler's state.
class DrvinstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The Windows version and the profile cache are process-wide, so what an earlier test left
    // must go before this one starts. Tests that need another version set it after this point.
    platform::ResetWindowsVersion();
    platform::FlushProfileCache();
    platform::SetCurrentClock(&clock_);
    platform::SetServiceControl(&services_);
    platform::ServiceStatus running;
    running.state = platform::ServiceState::Running;
    services_.Install("spooler", running);
    options_.kitLibrary = MGW_KIT_LIBRARY;
  }
  // The platform layer holds bare pointers to clock_ and services_. They are withdrawn here
  // because TearDown runs before the fixture's members are destroyed.
  void TearDown() override {
    platform::SetServiceControl(nullptr);
    platform::SetCurrentClock(nullptr);
    platform::ResetWindowsVersion();
  }

  // Adds the program name as argv[0] and empties the console first, so console_.str() shows the
  // latest run only. The log files are not emptied and collect the text of all runs in a test.
  int Run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"drvinst"};
    argv.insert(argv.end(), args.begin(), args.end());
    console_.str("");
    return drvinst::Run(argv, console_, options_);
  }
  // Passes the five required arguments in the order of the usage text and leaves out the optional
  // second printer. The temp dir argument is what the tests later find as "Output Directory".
  int Install(const std::string& software, const std::string& port = "FAX",
              const std::string& printer = kPrinter) {
    return Run({software, printer, output_.path(), "/opt/mgw/mgw-faxdrv", port});
  }
  std::string Log() const { return testsupport::ReadFile(temp_.path() + "/DRVINST.LOG"); }
  // The runs on NT 3.51 are checked through this log in the Windows directory, while the kit
  // path's messages are read from TEMP by Log().
  std::string SpoolerLog() const {
    return testsupport::ReadFile(windows_.path() + "/DRVINST.LOG");
  }
  static std::string DataText(const std::string& name) {
    std::string text;
    return platform::GetPrinterDataString(kPrinter, name, &text) == 0 ? text : "<none>";
  }
  static std::uint32_t DataNumber(const std::string& name) {
    std::uint32_t number = 0xFFFFFFFF;
    platform::GetPrinterDataDword(kPrinter, name, &number);
    return number;
  }
  // A copy of the shipped kit files without `left out`.
  std::string KitCopy(const std::string& leftOut) {
    // The directory is the same for each call in a test, and copy_file throws when its target
    // exists, so a test can call this only once.
    const std::string dir = scratch_.path() + "/kit";
    std::filesystem::create_directories(dir);
    for (const auto& entry : std::filesystem::directory_iterator(kBin)) {
      const std::string name = entry.path().filename().string();
      if (name == leftOut) continue;
      const std::string lower = name;
      // Nothing is folded to lower case here, so both spellings of the prefix are tested:
      // "imgfx5ui.dll" and "IMGFX5MU.DLL" are copied, "Imgfx5.dll" would not be.
      if (lower.find("img") == 0 || lower.find("IMG") == 0 || name == "UNIDRV.DLL" ||
          name == "UNIDRV.HLP" || name == "ICONLIB.DLL")
        std::filesystem::copy_file(entry.path(), dir + "/" + name);
    }
    return dir;
  }

  // The directories are declared before the environment variables that name them, since members
  // are built in this order and destroyed in reverse.
  testsupport::TempDir windows_;
  testsupport::TempDir temp_;
  testsupport::TempDir output_;
  testsupport::TempDir scratch_;
  testsupport::ScopedEnv windir_{"WINDIR", windows_.path()};
  testsupport::ScopedEnv tempEnv_{"TEMP", temp_.path()};
  // This moment is the "26-03-04 05:06:07" in the expected log lines, which lets them be compared
  // as exact text.
  platform::FakeClock clock_{platform::FromLocalTime(2026, 3, 4, 5, 6, 7)};
  platform::FileServiceTable services_;
  drvinst::Options options_;
  std::ostringstream console_;
};

TEST_F(DrvinstTest, WrongArgumentCountPrintsUsage) {
  // The usage text allows five or six arguments; 0 and 4 lie below that and 7 above.
  for (std::size_t count : {0u, 4u, 7u}) {
    SCOPED_TRACE(count);
    EXPECT_EQ(Run(std::vector<std::string>(count, "x")), 1);
    const std::string out = console_.str();
    EXPECT_EQ(out.rfind("usage:\ndrvinst <software path> <printer> <temp dir> <app path> "
                        "<port> [<printer2>]\n",
                        0),
              0u);
    EXPECT_NE(out.find("\n    as \"\" for none)\n"), std::string::npos);
  }
  // A call refused for its argument count must leave no log behind, not even the separator line.
  EXPECT_FALSE(std::filesystem::exists(temp_.path() + "/DRVINST.LOG"));
}

TEST_F(DrvinstTest, KitPathInstallsPrinterPortsAndData) {
  // No version is set, so this runs on the default one. The port list has a leading blank and an
  // empty entry: blanks are trimmed, the empty entry is dropped and a colon is added, giving
  // "FAX:,FAX2:".
  ASSERT_EQ(Install(kBin, " FAX, , FAX2"), 0);
  platform::PrinterInfo printer;
  ASSERT_EQ(platform::GetPrinter(kPrinter, &printer), SpoolerError::Success);
  EXPECT_EQ(printer.port, "FAX:,FAX2:");
  EXPECT_EQ(printer.driver, "ImageMaker FAX Printer Driver");
  EXPECT_EQ(DataText("Fax Dialog Loc"), "/opt/mgw/mgw-faxdrv");
  EXPECT_EQ(DataText("Output Directory"), output_.path());
  EXPECT_EQ(DataText("Output Prefix"), "AAAA");
  EXPECT_EQ(DataText("File Type"), "TIFF Group 3");
  EXPECT_EQ(DataNumber("Gray Intensity"), 50u);
  // Comparing the whole log also shows that a successful installation logs no warning: it holds
  // the separator and the version line, nothing else.
  EXPECT_EQ(Log(), "26-03-04 05:06:07 - -------------------------\r\n"
                   "26-03-04 05:06:07 - Corvane Mail rendering subsystem installation program "
                   "- version 7.5.0.65\r\n");

  // Installed: the printer opens and the spooler knows its ports.
  EXPECT_EQ(Install(kBin, "FAX"), 0);
  EXPECT_NE(Log().find("Printer already installed - no action"), std::string::npos);
  EXPECT_NE(console_.str().find("Printer already installed - no action"), std::string::npos);

  // A printer whose port the spooler has lost is installed again; the kit
  // refuses the existing printer, which fails the kit path.
  platform::PrinterInfo moved = printer;
  ASSERT_EQ(platform::DeletePrinter(kPrinter), 0);
  moved.port = "COM9:";  // a WIN.INI port, not one of the spooler's own
  platform::WriteProfileString(platform::WinIniPath(), "Ports", "COM9:", std::string());
  ASSERT_EQ(platform::AddPrinter(moved), 0);
  // The printer exists, yet its port is unknown, so the run goes past the "already installed"
  // check and fails later. 1802 is the Windows error for a printer that already exists.
  EXPECT_EQ(Install(kBin, "FAX"), 3);
  EXPECT_NE(Log().find("DRVINST WARNING (Printer driver installation): error #1802"),
            std::string::npos);
}

TEST_F(DrvinstTest, KitPathOnNt4KeepsPortNamesAndSkipsAnEmptyPrinter) {
  platform::SetWindowsVersion({2, 4, 0, 1381, "Service Pack 6"});
  // An empty printer name is no error: the run ends with 0 but leaves neither a printer nor a
  // driver.
  ASSERT_EQ(Install(kBin, "FAX", ""), 0);
  std::vector<platform::PrinterInfo> printers;
  platform::EnumPrinters(&printers);
  EXPECT_TRUE(printers.empty());
  std::vector<platform::DriverInfo> drivers;
  platform::EnumPrinterDrivers("", &drivers);
  EXPECT_TRUE(drivers.empty());

  ASSERT_EQ(Install(kBin, "FAX"), 0);
  platform::PrinterInfo printer;
  ASSERT_EQ(platform::GetPrinter(kPrinter, &printer), SpoolerError::Success);
  // Here the port stays "FAX", where the same argument on the default version becomes "FAX:".
  EXPECT_EQ(printer.port, "FAX");
  EXPECT_TRUE(std::filesystem::exists(platform::PrinterDriverDirectory("") + "/imgfaxdr.dll"));
}

TEST_F(DrvinstTest, KitPathFailuresExitThree) {
  // With only this one file left out the warning comes from the driver step; the empty directory
  // below already fails at the monitor. Error 2 is the Windows code for a file not found.
  const std::string kit = KitCopy("imgfx5ui.dll");
  EXPECT_EQ(Install(kit), 3);
  EXPECT_FALSE(platform::PrinterExists(kPrinter));
  EXPECT_NE(Log().find("DRVINST WARNING (Printer driver installation): error #2"),
            std::string::npos);

  const std::string noMonitor = scratch_.path() + "/empty";
  std::filesystem::create_directories(noMonitor);
  EXPECT_EQ(Install(noMonitor), 3);
  EXPECT_NE(Log().find("DRVINST WARNING (Monitor install error): error #2 for value"),
            std::string::npos);

  // The kit files in kBin are complete this time; it is the installer library that cannot be
  // opened, and that also ends with 3.
  options_.kitLibrary = scratch_.path() + "/libimginstl.so";
  EXPECT_EQ(Install(kBin), 3);
  EXPECT_FALSE(platform::PrinterExists(kPrinter));
}

TEST_F(DrvinstTest, UnsupportedSystemsExitFive) {
  const struct {
    platform::WindowsVersion version;
    const char* message;
  } cases[] = {
      {{2, 6, 0, 6000, ""}, "will work only on Windows NT 3.51 and 4.0"},
      {{2, 3, 10, 528, ""}, "will work only on Windows NT 3.51 and 4.0"},
      {{0, 3, 10, 0, ""}, "will work only on Windows NT and Windows 95"},
  };
  // The first two cases are NT versions on either side of those supported. The third has version
  // 3.10 like the second but another platform number, and that alone selects the other message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    platform::SetWindowsVersion(c.version);
    EXPECT_EQ(Install(kBin), 5);
    EXPECT_NE(Log().find(c.message), std::string::npos);
  }
}

// Runs the installer as NT 3.51, where it works through the spooler itself, stopping and starting
// the service, instead of the kit's library.
class SpoolerPathTest : public DrvinstTest {
 protected:
  void SetUp() override {
    // The base SetUp resets the version, so it has to run before 3.51 is set.
    DrvinstTest::SetUp();
    platform::SetWindowsVersion({2, 3, 51, 1057, ""});
  }
};

TEST_F(SpoolerPathTest, Nt351KeepsStoredValuesAndRegistersThePort) {
  // An earlier printer of that name whose port is not registered.
  platform::DriverInfo old;
  old.name = "Old Driver";
  old.driverPath = "old.dll";
  ASSERT_EQ(platform::AddPrinterDriver(old), 0);
  platform::PortInfo lpt;
  lpt.name = "LPT1:";
  ASSERT_EQ(platform::AddPort(lpt), 0);
  platform::PrinterInfo earlier;
  earlier.name = kPrinter;
  earlier.driver = "Old Driver";
  earlier.port = "LPT1:";
  // The driver and the port are added first because the printer refers to both by name.
  ASSERT_EQ(platform::AddPrinter(earlier), 0);
  // These three values show which stored data survives: the intensity 80 and the prefix "BBBB" are
  // kept, while "/old/place" gives way to the directory of the new run.
  platform::SetPrinterDataDword(kPrinter, "Gray Intensity", 80);
  platform::SetPrinterDataString(kPrinter, "Output Directory", "/old/place");
  platform::SetPrinterDataString(kPrinter, "Output Prefix", "BBBB");

  // The colon is given on purpose: on this version the port is stored and registered without it,
  // as "FAX". The earlier printer is taken over, so its driver and port change too.
  ASSERT_EQ(Install(kBin, "FAX:"), 0);
  platform::PrinterInfo printer;
  ASSERT_EQ(platform::GetPrinter(kPrinter, &printer), SpoolerError::Success);
  EXPECT_EQ(printer.port, "FAX");
  EXPECT_EQ(printer.driver, "ImageMaker FAX Printer Driver");
  EXPECT_EQ(printer.printProcessor, "faxprint");
  EXPECT_EQ(DataNumber("Gray Intensity"), 80u);
  EXPECT_EQ(DataText("Output Prefix"), "BBBB");
  EXPECT_EQ(DataText("Output Directory"), output_.path());
  EXPECT_EQ(DataText("Fax Dialog Loc"), "/opt/mgw/mgw-faxdrv");
  EXPECT_EQ(DataText("Logfile"), output_.path() + "/faxdll.log");
  EXPECT_EQ(DataNumber("Driver Timeout"), 3600u);

  const std::string driverDir = platform::PrinterDriverDirectory("");
  EXPECT_TRUE(std::filesystem::exists(driverDir + "/imgfx3dr.dll"));
  EXPECT_TRUE(std::filesystem::exists(platform::PrintProcessorDirectory("") + "/imgfx3pr.dll"));
  EXPECT_FALSE(std::filesystem::exists(driverDir + "/DUMMY.DAT"));

  platform::RegKey ports;
  platform::RegValue value;
  ASSERT_EQ(platform::RegKey::Open(platform::RegRoot::LocalMachine,
                                   "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Ports",
                                   &ports),
            platform::RegResult::Ok);
  EXPECT_EQ(ports.QueryValue("FAX", &value), platform::RegResult::Ok);

  platform::ServiceStatus status;
  ASSERT_EQ(platform::QueryService("spooler", &status), 0);
  // The service has to be running again at the end, although the log shows that it was stopped on
  // the way.
  EXPECT_EQ(status.state, platform::ServiceState::Running);
  EXPECT_NE(SpoolerLog().find("Stopping spooler service to flush printer"), std::string::npos);
  EXPECT_NE(SpoolerLog().find("Re-starting spooler service"), std::string::npos);
  EXPECT_NE(console_.str().find("NT4 / Win95: The Printers window will update properly"),
            std::string::npos);

  // Now the printer opens and its port is registered.
  EXPECT_EQ(Install(kBin, "FAX"), 0);
  EXPECT_NE(SpoolerLog().find("Printer already installed - no action"), std::string::npos);
}

TEST_F(SpoolerPathTest, SpoolerThatCannotStopExitsTwo) {
  platform::ServiceStatus running;
  running.state = platform::ServiceState::Running;
  // Replaces the running service with one whose stop never completes, so the installer waits until
  // it gives up.
  services_.Install("spooler", running, /*staysPending=*/true);
  EXPECT_EQ(Install(kBin), 2);
  EXPECT_FALSE(platform::PrinterExists(kPrinter));
  // The wait of at least 30 seconds is counted by the fake clock.
  EXPECT_GE(clock_.SleptMillis(), 30000);
  EXPECT_NE(console_.str().find(" . . ."), std::string::npos);

  // Without the service there is nothing to wait for: error 1060, the Windows code for a service
  // that does not exist, leads to the same exit code 2.
  services_.Remove("spooler");
  EXPECT_EQ(Install(kBin), 2);
  EXPECT_NE(SpoolerLog().find("error #1060"), std::string::npos);
}

TEST_F(SpoolerPathTest, MissingDriverDirectoryExitsFour) {
  // A file where the spooler's driver directories belong.
  std::filesystem::create_directories(windows_.path() + "/spool");
  // A plain file cannot hold subdirectories, so the driver directory cannot be provided, and the
  // run ends with 4 before a printer is added.
  testsupport::WriteFile(windows_.path() + "/spool/drivers", "not a directory");
  EXPECT_EQ(Install(kBin), 4);
  EXPECT_NE(SpoolerLog().find("DRVINST WARNING (GetPaths - GetPrinterDriverDirectory)"),
            std::string::npos);
  EXPECT_FALSE(platform::PrinterExists(kPrinter));
}

TEST_F(SpoolerPathTest, Windows95FamilyUsesWinIni) {
  // Overrides the 3.51 chosen in SetUp. On this family the port gets its colon back and the driver
  // has another name.
  platform::SelectWindowsPlatform(platform::WindowsPlatform::Windows95);
  ASSERT_EQ(Install(kBin, "FAX"), 0);
  platform::PrinterInfo printer;
  ASSERT_EQ(platform::GetPrinter(kPrinter, &printer), SpoolerError::Success);
  EXPECT_EQ(printer.port, "FAX:");
  EXPECT_EQ(printer.driver, "Image Maker Print Driver");
  const std::string ini = platform::WinIniPath();
  const std::vector<std::string> ports = platform::ProfileKeys(ini, "Ports", 0);
  EXPECT_NE(std::find(ports.begin(), ports.end(), "FAX:"), ports.end());
  // The settings lie in a WIN.INI section named by printer and port, joined by a comma, with the
  // port written without its colon.
  EXPECT_EQ(platform::ReadProfileString(ini, "Mail Rendering Subsystem,FAX", "Intensity", "", 0),
            "135");
  EXPECT_EQ(platform::ReadProfileString(ini, "Mail Rendering Subsystem,FAX", "Y Resolution", "",
                                        0),
            "196");
  EXPECT_TRUE(std::filesystem::exists(windows_.path() + "/IMGFAX.INI"));
  EXPECT_EQ(DataText("Fax Dialog Loc"), "<none>");  // no driver data on this family
  // The spooler service is not touched.
  EXPECT_EQ(SpoolerLog().find("Stopping spooler"), std::string::npos);
}

TEST_F(DrvinstTest, LogRotatesAboveEightKilobytes) {
  const std::string log = temp_.path() + "/DRVINST.LOG";
  testsupport::WriteFile(log, std::string(9000, 'x'));
  testsupport::WriteFile(temp_.path() + "/DRVINST.BAK", "older");
  drvinst::InstallLog writer(log, console_);
  writer.Write("next line");
  // 9000 bytes exceed the limit of 8192, so the old log becomes the BAK file, replacing "older",
  // and the new log starts with the one line.
  EXPECT_EQ(testsupport::ReadFile(temp_.path() + "/DRVINST.BAK"), std::string(9000, 'x'));
  EXPECT_EQ(testsupport::ReadFile(log), "26-03-04 05:06:07 - next line\r\n");

  // At the limit the log grows on.
  testsupport::WriteFile(log, std::string(8192, 'y'));
  writer.Write("more");
  // Exactly 8192 bytes is not above the limit. The 26 bytes added are the 20 of "26-03-04 05:06:07
  // - ", the 4 of "more" and CR LF.
  EXPECT_EQ(testsupport::ReadFile(log).size(), 8192u + 26u);

  // A log name without a dot is deleted instead.
  const std::string bare = temp_.path() + "/drvlog";
  testsupport::WriteFile(bare, std::string(9000, 'z'));
  drvinst::InstallLog plain(bare, console_);
  // The CR and the LF in the value each become a blank, hence the two blanks in 'x  y', so a value
  // cannot break the log line.
  plain.Warning("Step", 1797, 0, 0, "x\r\ny");
  EXPECT_EQ(testsupport::ReadFile(bare),
            "26-03-04 05:06:07 - DRVINST WARNING (Step): error #1797 for value 'x  y'\r\n"
            "26-03-04 05:06:07 - The printer driver is unknown.\r\n");
  plain.Warning("Step", 1797, 1797);
  plain.Warning("Step", 0);
  EXPECT_EQ(drvinst::ErrorText(4242), "Unable to format error message; error code 4242");
}

}  // namespace
