// The rendering printer's checks and installers, the default printer, the
// grey intensity and the printer list, on the spooler and registry of a
// private Windows directory.
#include "msgkit/sysutil_printer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "msgkit/inihelpers.h"
#include "platform/osinfo.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "testsupport/testsupport.h"

namespace {

using platform::SpoolerError;

// Checks the printer helpers against spooler state the tests set up themselves, on the NT and the
// 95 platform. On NT installing means running a separate program, so a shell script stands in for
// it and logs how it was called, while AddPrinter supplies the printer. On 95 the library copies
// the driver files and registers driver and printer itself, so those tests look into the driver
// directory and the spooler. The selected platform outlives a single test, which is why the
// fixture resets it before and after each one.
constexpr char kPrinter[] = "Mail Rendering Subsystem";
constexpr char kTwin[] = "Mail Rendering Subsystem VuzUva";

// Records its working directory and arguments, then sleeps or exits as the
// environment asks.
constexpr char kFakeInstaller[] =
    "#!/bin/sh\n"
    "{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$FAKE_DRVINST_LOG\"\n"
    "if [ -n \"$FAKE_DRVINST_SLEEP\" ]; then\n"
    "  sleep \"$FAKE_DRVINST_SLEEP\" & echo $! > \"$FAKE_DRVINST_LOG.pid\"; wait\n"
    "fi\n"
    "exit ${FAKE_DRVINST_EXIT:-0}\n";

// Whether a process is gone or only waits to be collected (a zombie whose
// new parent has not reaped it yet), within two seconds.
bool Ended(int pid) {
  for (int i = 0; i < 200; ++i) {
    const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    // The program name stands in parentheses and may contain some itself, so the state is looked
    // for after the last one, as in "123 (sleep) Z". An empty read counts as a process that is
    // gone.
    const std::size_t paren = stat.rfind(')');
    if (stat.empty() || (paren != std::string::npos && stat.compare(paren, 3, ") Z") == 0))
      return true;
    ::usleep(10000);
  }
  return false;
}

class PrinterTest : public ::testing::Test {
 protected:
  // The fixture's members are built before this runs, so WINDIR already names the new directory.
  // Flushing the profile cache keeps settings read under an earlier test's directory from being
  // used here.
  void SetUp() override {
    platform::ResetWindowsVersion();
    platform::FlushProfileCache();
  }
  void TearDown() override { platform::ResetWindowsVersion(); }

  // A printer of the spooler, with a driver of its own name.
  static void AddPrinter(const std::string& name) {
    platform::DriverInfo driver;
    driver.name = name;
    driver.driverPath = "x.drv";
    const int added = platform::AddPrinterDriver(driver);
    // A driver may still be there from an earlier call with the same name, as when a test deletes
    // a printer and adds it again. A failed ASSERT leaves only this helper, not the test that
    // called it.
    ASSERT_TRUE(added == SpoolerError::Success ||
                added == SpoolerError::PrinterDriverAlreadyInstalled);
    platform::PortInfo port;
    port.name = "NUL:";
    platform::AddPort(port);
    platform::PrinterInfo printer;
    printer.name = name;
    printer.driver = name;
    printer.port = "NUL:";
    ASSERT_EQ(platform::AddPrinter(printer), SpoolerError::Success);
  }
  // A program directory with the fake installer and the companion.
  std::string ProgramDir(bool installer = true, bool companion = true) {
    // The returned path ends in a slash, while programs_.path() is used without one; the installer
    // test needs both forms.
    const std::string dir = programs_.path() + "/";
    std::filesystem::create_directories(dir + "DATA");
    // The flags only decide what is added. A file from an earlier call stays, so a test that wants
    // it missing has to remove it first.
    if (installer) {
      testsupport::WriteFile(dir + "drvinst", kFakeInstaller);
      ::chmod((dir + "drvinst").c_str(), 0755);
    }
    if (companion) {
      testsupport::WriteFile(dir + "mgw-faxdrv", "#!/bin/sh\nexit 0\n");
      ::chmod((dir + "mgw-faxdrv").c_str(), 0755);
    }
    return dir;
  }

  // The order of these members matters: windir_ uses windows_, log_ uses programs_, and logEnv_
  // uses log_ in their initializers. Destruction runs the other way, so the environment entries go
  // before the directories they name.
  testsupport::TempDir windows_;
  testsupport::TempDir programs_;
  testsupport::TempDir sources_;
  testsupport::ScopedEnv windir_{"WINDIR", windows_.path()};
  std::string log_ = programs_.path() + "/installer.log";
  testsupport::ScopedEnv logEnv_{"FAKE_DRVINST_LOG", log_};
};

TEST_F(PrinterTest, ChecksFindPrintersAndDriversWithoutRegardToCase) {
  EXPECT_EQ(IsPrinterInstalled(kPrinter), 0);
  EXPECT_EQ(IsRenderingPrinterInstalled("anything"), 0);
  AddPrinter(kPrinter);
  EXPECT_EQ(IsPrinterInstalled("mail rendering SUBSYSTEM"), 1);
  EXPECT_EQ(IsPrinterDriverInstalled("MAIL RENDERING SUBSYSTEM"), 1);
  EXPECT_EQ(IsPrinterDriverInstalled("Other"), 0);
  // Windows NT asks for its own name whatever it is given.
  EXPECT_EQ(IsRenderingPrinterInstalled("anything"), 1);
  platform::SelectWindowsPlatform(platform::WindowsPlatform::Windows95);
  // The 95 family looks for the name it is given, so an unknown name now gives 0 although the
  // rendering printer is there.
  EXPECT_EQ(IsRenderingPrinterInstalled("anything"), 0);
  EXPECT_EQ(IsRenderingPrinterInstalled(kPrinter), 1);
}

TEST_F(PrinterTest, GrayIntensityTable) {
  AddPrinter(kPrinter);
  // Values from 0 to 100 are written as given, both ends included; anything outside becomes 50, so
  // 101 and -5 both end as 50.
  const struct {
    int given;
    std::uint32_t written;
  } cases[] = {{150, 50}, {-5, 50}, {0, 0}, {100, 100}, {101, 50}, {35, 35}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(SetPrinterGrayIntensity(kPrinter, c.given), 1);
    // 999 is no value the table expects, so a query that leaves the variable alone cannot pass.
    std::uint32_t value = 999;
    ASSERT_EQ(platform::GetPrinterDataDword(kPrinter, "Gray Intensity", &value),
              SpoolerError::Success);
    EXPECT_EQ(value, c.written);
  }
  EXPECT_EQ(SetPrinterGrayIntensity("No Such Printer", 40), 0);

  platform::SelectWindowsPlatform(platform::WindowsPlatform::Windows95);
  // On 95 the call reports success without writing. The 35 checked below comes from the last row
  // of the table, so the order of the rows matters.
  EXPECT_EQ(SetPrinterGrayIntensity(kPrinter, 70), 1);
  std::uint32_t value = 0;
  platform::GetPrinterDataDword(kPrinter, "Gray Intensity", &value);
  EXPECT_EQ(value, 35u);  // unchanged
}

TEST_F(PrinterTest, DefaultPrinterOnBothSystems) {
  EXPECT_EQ(SetDefaultPrinterName(""), 0);
  EXPECT_EQ(GetDefaultPrinterName(), "");
  // The printer is not in the spooler and has no Devices entry yet, so the stored text falls back
  // to "winspool,FAX". Once the entry below exists, its own text follows the name instead.
  EXPECT_EQ(SetDefaultPrinterName("Laser"), 1);
  EXPECT_EQ(GetDefaultPrinterName(), "Laser,winspool,FAX");
  {
    platform::RegKey devices;
    ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::CurrentUser,
                                       "Software\\Microsoft\\Windows NT\\CurrentVersion\\Devices",
                                       &devices),
              platform::RegResult::Ok);
    devices.SetString("Laser", "winspool,LPT1:");
  }
  EXPECT_EQ(SetDefaultPrinterName("Laser"), 1);
  EXPECT_EQ(GetDefaultPrinterName(), "Laser,winspool,LPT1:");

  platform::SelectWindowsPlatform(platform::WindowsPlatform::Windows95);
  EXPECT_EQ(SetDefaultPrinterName("Ink"), 1);
  // Here the name stands alone, with no driver or port, and is kept in the [windows] section of
  // WIN.INI.
  EXPECT_EQ(GetDefaultPrinterName(), "Ink");
  EXPECT_EQ(platform::ReadProfileString(platform::WinIniPath(), "windows", "device", "", 0),
            "Ink");
}

TEST_F(PrinterTest, DirectoriesAreTheSpoolers) {
  EXPECT_EQ(GetPrinterDriverDirectoryText(), platform::PrinterDriverDirectory(""));
  // Without this, two empty answers would satisfy the comparison above.
  EXPECT_FALSE(GetPrinterDriverDirectoryText().empty());
  EXPECT_EQ(GetPrintProcessorDirectoryText(), platform::PrintProcessorDirectory(""));
}

TEST_F(PrinterTest, NtInstallRunsTheInstallerWithItsArguments) {
  const std::string dir = ProgramDir();
  AddPrinter(kPrinter);  // what the installer would have added
  EXPECT_EQ(InstallRenderingPrinter(dir), 1);
  const std::string bare = programs_.path();
  // The first line is the script's working directory, then come its five arguments, one to a line.
  // The brackets would show an argument that was empty or had been split at a blank. The directory
  // is passed without its final slash.
  EXPECT_EQ(testsupport::ReadFile(log_),
            bare + "\n[" + bare + "]\n[Mail Rendering Subsystem]\n[" + bare + "]\n[" + dir +
                "mgw-faxdrv]\n[FAX]\n");
}

TEST_F(PrinterTest, NtInstallAnswersOneOnlyForExitZeroAndAPrinter) {
  // Each row that expects 0 breaks a single condition and keeps the others met, so its failure can
  // come only from that one. The last row meets them all.
  const struct {
    const char* name;
    bool installer;
    bool companion;
    const char* exitCode;
    bool printer;
    int expected;
  } cases[] = {
      {"NoInstaller", false, true, "0", true, 0},
      {"NoCompanion", true, false, "0", true, 0},
      {"ExitZeroNoPrinter", true, true, "0", false, 0},
      {"ExitFiveWithPrinter", true, true, "5", true, 0},
      {"ExitZeroWithPrinter", true, true, "0", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ProgramDir only adds files, and the directory is shared by all rows, so both programs are
    // removed before the row's flags apply.
    std::filesystem::remove_all(programs_.path() + "/drvinst");
    std::filesystem::remove_all(programs_.path() + "/mgw-faxdrv");
    platform::DeletePrinter(kPrinter);
    if (c.printer) AddPrinter(kPrinter);
    const std::string dir = ProgramDir(c.installer, c.companion);
    // Lives for one pass of the loop, so an exit code does not carry over to the next row.
    testsupport::ScopedEnv exitCode("FAKE_DRVINST_EXIT", std::string(c.exitCode));
    EXPECT_EQ(InstallRenderingPrinterNT(dir), c.expected);
  }
}

TEST_F(PrinterTest, HungInstallerIsEndedAtTheChildTimeOut) {
  const std::string dir = ProgramDir();
  testsupport::WriteFile(dir + "DATA/Driver.ini", "[General]\r\nChildTimeOut=1\r\n");
  EXPECT_EQ(msgkit::ChildTimeOutSeconds(dir + "DATA/Driver.ini"), 1);
  // With the printer present, the answer 0 below comes from the time-out and not from a missing
  // printer.
  AddPrinter(kPrinter);
  testsupport::ScopedEnv sleep("FAKE_DRVINST_SLEEP", std::string("60"));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(InstallRenderingPrinterNT(dir), 0);
  // The limit is 1 second and the script would sleep for 60, so anything under 20 shows that it
  // was cut short and still leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // The installer's own child went with its group.
  const int pid = std::stoi(testsupport::ReadFile(log_ + ".pid"));
  // The script notes the number of its background sleep before waiting for it. Ending just the
  // shell would leave that sleep running.
  EXPECT_TRUE(Ended(pid));
}

// An empty path, a missing file and a negative value all give 600 seconds.
TEST_F(PrinterTest, ChildTimeOutDefaults) {
  EXPECT_EQ(msgkit::ChildTimeOutSeconds(""), 600);
  EXPECT_EQ(msgkit::ChildTimeOutSeconds(programs_.path() + "/none.ini"), 600);
  testsupport::WriteFile(programs_.path() + "/d.ini", "[General]\r\nChildTimeOut=-4\r\n");
  EXPECT_EQ(msgkit::ChildTimeOutSeconds(programs_.path() + "/d.ini"), 600);
}

class Printer95Test : public PrinterTest {
 protected:
  // The base has to run first: it resets the platform and would undo the switch to 95. Each source
  // file holds its own name, so a copied file can be told from one already installed.
  void SetUp() override {
    PrinterTest::SetUp();
    platform::SelectWindowsPlatform(platform::WindowsPlatform::Windows95);
    source_ = sources_.path() + "/";
    for (const char* file : {"MGW_PRT.DRV", "VIRUDERU.CNT", "MGW_CPRT.DRV", "VUZUVA.CNT"})
      testsupport::WriteFile(source_ + file, std::string("source ") + file);
    target_ = platform::PrinterDriverDirectory("") + "/";
  }
  std::string source_;
  std::string target_;
};

TEST_F(Printer95Test, InstallsDriverAndPrinterOnFaxPort) {
  int driverError = -1;
  int printerError = -1;
  // The first argument selects the set: 1 stands for MGW_PRT.DRV, VIRUDERU.CNT and the plain
  // printer name, 2 for MGW_CPRT.DRV, VUZUVA.CNT and the twin. Both error variables start at -1,
  // so the zeros below must have been written by the call.
  ASSERT_EQ(InstallRenderingPrinter95(1, source_, &driverError, &printerError), 1);
  EXPECT_EQ(driverError, 0);
  EXPECT_EQ(printerError, 0);
  EXPECT_EQ(testsupport::ReadFile(target_ + "MGW_PRT.DRV"), "source MGW_PRT.DRV");
  EXPECT_EQ(testsupport::ReadFile(target_ + "VIRUDERU.CNT"), "source VIRUDERU.CNT");
  platform::PrinterInfo printer;
  ASSERT_EQ(platform::GetPrinter(kPrinter, &printer), SpoolerError::Success);
  EXPECT_EQ(printer.port, "FAXPORT:");
  EXPECT_EQ(printer.location, "PC MGW_PRT");
  EXPECT_EQ(printer.comment, kPrinter);
  EXPECT_EQ(printer.printProcessor, "winprint");
  std::vector<platform::DriverInfo> drivers;
  platform::EnumPrinterDrivers("", &drivers);
  ASSERT_EQ(drivers.size(), 1u);
  EXPECT_EQ(drivers[0].dataFile, target_ + "MGW_PRT.DRV");

  // Again: driver and printer exist already; both count as done.
  EXPECT_EQ(InstallRenderingPrinter95(1, source_, &driverError, &printerError), 1);
  EXPECT_EQ(driverError, 0);
  EXPECT_EQ(printerError, 0);
  // The 95 family's InstallRenderingPrinter gives that path's answer.
  EXPECT_EQ(InstallRenderingPrinter(source_), 1);
}

TEST_F(Printer95Test, FilesInTheDriverDirectoryAreNotCopiedAgain) {
  testsupport::WriteFile(target_ + "MGW_CPRT.DRV", "installed");
  testsupport::WriteFile(target_ + "VUZUVA.CNT", "installed");
  // With its source gone, any attempt to copy this driver again would fail, so success shows that
  // the installed file was enough.
  std::filesystem::remove(source_ + "MGW_CPRT.DRV");
  int driverError = -1;
  int printerError = -1;
  EXPECT_EQ(InstallRenderingPrinter95(2, source_, &driverError, &printerError), 1);
  EXPECT_EQ(testsupport::ReadFile(target_ + "MGW_CPRT.DRV"), "installed");
  EXPECT_EQ(platform::PrinterExists(kTwin), true);
}

TEST_F(Printer95Test, MissingSourceFileFails) {
  std::filesystem::remove(source_ + "VIRUDERU.CNT");
  int driverError = -1;
  int printerError = -1;
  EXPECT_EQ(InstallRenderingPrinter95(1, source_, &driverError, &printerError), 0);
  // The copy comes before the registration, so a missing file must leave no printer behind.
  EXPECT_FALSE(platform::PrinterExists(kPrinter));
  EXPECT_EQ(InstallRenderingPrinter(source_), 0);
}

TEST_F(Printer95Test, UnknownPortFallsBackInOrder) {
  // WIN.INI cannot hold the fax port (a directory in its place), so
  // "FAXPORT:" stays unknown.
  std::filesystem::create_directories(platform::WinIniPath());
  // The ports add up: in the second pass CORVANE.SPL is still there and LPT1: is chosen all the
  // same. The order is therefore FAXPORT:, LPT1:, CORVANE.SPL.
  for (const char* port : {"CORVANE.SPL", "LPT1:"}) {
    SCOPED_TRACE(port);
    // A printer that already exists counts as installed, so the one from the previous pass has to
    // go for the port to be chosen anew.
    platform::DeletePrinter(kPrinter);
    platform::PortInfo info;
    info.name = port;
    ASSERT_EQ(platform::AddPort(info), SpoolerError::Success);
    int driverError = -1;
    int printerError = -1;
    EXPECT_EQ(InstallRenderingPrinter95(1, source_, &driverError, &printerError), 1);
    platform::PrinterInfo printer;
    ASSERT_EQ(platform::GetPrinter(kPrinter, &printer), SpoolerError::Success);
    EXPECT_EQ(printer.port, port);
  }
  platform::DeletePrinter(kPrinter);
  platform::DeletePort("LPT1:");
  platform::DeletePort("CORVANE.SPL");
  int driverError = -1;
  int printerError = -1;
  EXPECT_EQ(InstallRenderingPrinter95(1, source_, &driverError, &printerError), 0);
  // With none of the three ports known the printer cannot be added, and the spooler's reason comes
  // back in the second error variable.
  EXPECT_EQ(printerError, SpoolerError::UnknownPort);
}

TEST_F(PrinterTest, ComboLeavesOutBothRenderingPrinters) {
  static int argc = 1;
  static char name[] = "test";
  static char* argv[] = {name, nullptr};
  // A QComboBox needs a QApplication first. QApplication goes on using argc and argv, so they are
  // static like the object itself, which is never deleted.
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  AddPrinter(kPrinter);
  AddPrinter(kTwin);
  QComboBox only;
  FillPrinterCombo(&only);
  EXPECT_EQ(only.count(), 0);
  EXPECT_EQ(only.currentIndex(), -1);

  AddPrinter("Laser");
  // The spooler holds the name in a single-byte character set, where 0xFC is the u with two dots.
  // The combo box must show the same letter, which is C3 BC in UTF-8.
  AddPrinter("Druckerei M\xFC" "nchen");
  QComboBox box;
  FillPrinterCombo(&box);
  ASSERT_EQ(box.count(), 2);
  EXPECT_EQ(box.itemText(0), "Laser");
  EXPECT_EQ(box.itemText(1), QString::fromUtf8("Druckerei M\xC3\xBCnchen"));
  EXPECT_EQ(box.currentIndex(), 0);
}

}  // namespace
