// The kit stand-in: its installer calls on the spooler of a private Windows
// directory, with the shipped kit files and damaged ones, and the
// registration of the applications' document classes.
#include "outside/imaging/imginstl.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "testsupport/testsupport.h"

namespace {

const std::string kBin = MGW_BIN_DIR;

// Stores only the address, so the text has to outlive the call that reads the field. Literals do,
// and so does the monitor buffer of the test below.
InsField F(const char* text) { return reinterpret_cast<InsField>(text); }

// The vector is a temporary in most calls; it lives to the end of the full expression, which is
// long enough for the data() pointer handed to insAddPort.
std::vector<InsField> PortDescription(const char* port, const char* monitor) {
  return {1, F(port), F(monitor), F(""), F(""), F(""), F(""), -1, -1};
}

std::vector<InsField> PrinterDescription(const char* name, const char* ports) {
  // Fields not set below stay 0, which insAddPrinter would read as an empty text.
  std::vector<InsField> d(kInsPrinterFields, 0);
  d[0] = 3;
  d[2] = F(name);
  d[3] = F(ports);
  d[4] = F("ImageMaker FAX Printer Driver");
  d[5] = F("winprint");
  d[7] = F("/opt/mgw/mgw-faxdrv");
  d[8] = F("/var/spool/mgw");
  d[9] = F("AAAA");
  // From here on the values fill fields that insAddPrinter does not read; it looks only at 0, 2 to
  // 5 and 7 to 9, so changing these does not affect the results.
  for (int i = 13; i <= 17; ++i) d[i] = -1;
  d[22] = -1;
  d[23] = 60;
  d[24] = 300;
  d[25] = 2;
  d[26] = 1;
  d[32] = 95;
  d[34] = F("");
  d[35] = F("");
  return d;
}

// Gives each test its own Windows directory, so what one test installs is not there for the next.
// windows_ has to be declared before windir_, whose initializer takes its path.
class ImagingKitTest : public ::testing::Test {
 protected:
  testsupport::TempDir windows_;
  testsupport::ScopedEnv windir_{"WINDIR", windows_.path()};
  testsupport::TempDir scratch_;
};

TEST_F(ImagingKitTest, InstallsMonitorPortDriverPrinterAndItsData) {
  char monitor[256] = "";
  ASSERT_EQ(insAddMonitor((kBin + "/imgfx5mn.dll").c_str(), monitor, sizeof monitor), 0);
  EXPECT_STREQ(monitor, "Fax Monitor Port");
  // The spooler reports the monitor as installed already, and the library turns that into 0.
  EXPECT_EQ(insAddMonitor((kBin + "/imgfx5mn.dll").c_str(), monitor, sizeof monitor), 0);

  for (const char* port : {"FAX:", "FAX2:"})
    ASSERT_EQ(insAddPort(PortDescription(port, monitor).data()), 0);
  EXPECT_EQ(insAddPort(PortDescription("FAX:", monitor).data()), 0);  // same port again
  // The port is found by name but belongs to another monitor, so the call ends in the comparison
  // and does not depend on whether "Local Port" exists.
  EXPECT_EQ(insAddPort(PortDescription("FAX:", "Local Port").data()),
            platform::SpoolerError::AlreadyExists);

  // The explicit NUL ends the only file name, and the one that c_str() adds forms the empty text
  // that ends the list.
  const std::string dependents = kBin + "/IMGFX5MU.DLL" + std::string(1, '\0');
  char driver[256] = "";
  ASSERT_EQ(insAddPrintDriverEx((kBin + "/imgfx5dr.dll").c_str(),
                                (kBin + "/imgfx5ui.dll").c_str(), "", dependents.c_str(),
                                driver, sizeof driver),
            0);
  EXPECT_STREQ(driver, "ImageMaker FAX Printer Driver");
  const std::string driverDir = platform::PrinterDriverDirectory("Windows NT x86");
  // The monitor's file is expected here too, since insAddMonitor copies into the same directory as
  // the driver call.
  for (const char* file : {"imgfx5mn.dll", "imgfx5dr.dll", "imgfx5ui.dll", "IMGFX5MU.DLL"})
    EXPECT_TRUE(std::filesystem::exists(driverDir + "/" + file)) << file;

  // The port field may name several ports, separated by commas; it is passed on as one text and
  // read back unchanged.
  ASSERT_EQ(insAddPrinter(PrinterDescription("Mail Rendering Subsystem", "FAX:,FAX2:").data()),
            0);
  platform::PrinterInfo printer;
  ASSERT_EQ(platform::GetPrinter("Mail Rendering Subsystem", &printer), 0);
  EXPECT_EQ(printer.port, "FAX:,FAX2:");
  EXPECT_EQ(printer.driver, "ImageMaker FAX Printer Driver");
  const struct {
    const char* name;
    const char* text;
  } texts[] = {{"Fax Dialog Loc", "/opt/mgw/mgw-faxdrv"},
               {"Output Directory", "/var/spool/mgw"},
               {"Output Prefix", "AAAA"},
               {"File Type", "TIFF Group 3"}};
  for (const auto& t : texts) {
    std::string value;
    ASSERT_EQ(platform::GetPrinterDataString("Mail Rendering Subsystem", t.name, &value), 0)
        << t.name;
    EXPECT_EQ(value, t.text);
  }
  std::uint32_t gray = 0;
  ASSERT_EQ(platform::GetPrinterDataDword("Mail Rendering Subsystem", "Gray Intensity", &gray), 0);
  EXPECT_EQ(gray, 50u);
  // The refusal comes from AddPrinter itself, before any printer data is written.
  EXPECT_EQ(insAddPrinter(PrinterDescription("Mail Rendering Subsystem", "FAX:").data()),
            platform::SpoolerError::PrinterAlreadyExists);
}

TEST_F(ImagingKitTest, RefusesMissingDamagedAndMalformedInput) {
  const std::string notKit = scratch_.file("notkit.dll");
  testsupport::WriteFile(notKit, "\x7F" "ELF not a descriptor");
  char name[256] = "";
  // Three ways to fail in ReadKitFile: no such file gives 2, a file without the descriptor section
  // gives 13, and a proper descriptor of kind Driver where Monitor is wanted also gives 13.
  EXPECT_EQ(insAddMonitor(scratch_.file("none.dll").c_str(), name, sizeof name), 2);
  EXPECT_EQ(insAddMonitor(notKit.c_str(), name, sizeof name), 13);
  EXPECT_EQ(insAddMonitor((kBin + "/imgfx5dr.dll").c_str(), name, sizeof name), 13);
  char small[4] = "";
  // The descriptor is good, so the failure comes from the last step: four bytes cannot hold the
  // declared name. The monitor itself is installed by then.
  EXPECT_EQ(insAddMonitor((kBin + "/imgfx5mn.dll").c_str(), small, sizeof small), 122);
  EXPECT_EQ(insAddPrintProc((kBin + "/imgfx5mn.dll").c_str(), name, sizeof name), 13);
  // No port exists yet, so the search finds nothing and the spooler's own check of the monitor
  // gives the error.
  EXPECT_EQ(insAddPort(PortDescription("FAX:", "No Such Monitor").data()),
            platform::SpoolerError::UnknownPrintMonitor);
  auto badKind = PortDescription("FAX:", "Local Port");
  // The kind is tested before the texts, so the valid names do not matter.
  badKind[0] = 2;
  EXPECT_EQ(insAddPort(badKind.data()), 87);

  // A missing dependent file installs nothing of the driver.
  const std::string dependents = scratch_.file("IMGFX5MU.DLL") + std::string(1, '\0');
  EXPECT_EQ(insAddPrintDriverEx((kBin + "/imgfx5dr.dll").c_str(),
                                (kBin + "/imgfx5ui.dll").c_str(), "", dependents.c_str(), name,
                                sizeof name),
            2);
  std::vector<platform::DriverInfo> drivers;
  platform::EnumPrinterDrivers("Windows NT x86", &drivers);
  // The driver and interface files were readable, but the dependents are checked before
  // AddPrinterDriver is reached.
  EXPECT_TRUE(drivers.empty());

  auto version = PrinterDescription("P", "FAX:");
  version[0] = 2;
  EXPECT_EQ(insAddPrinter(version.data()), 87);
  // Unknown port and driver: the spooler refuses, no printer remains.
  EXPECT_NE(insAddPrinter(PrinterDescription("P", "LPT1:").data()), 0);
  EXPECT_FALSE(platform::PrinterExists("P"));
}

class RegisterAppsTest : public ImagingKitTest {
 protected:
  // A directory of fake programs for PATH.
  std::string FakePath(std::initializer_list<const char*> programs) {
    const std::string dir = scratch_.file("bin");
    std::filesystem::create_directories(dir);
    for (const char* program : programs) {
      // Only the file's presence and its execute permission count, because the program under test
      // looks it up on PATH without running it.
      testsupport::WriteFile(dir + "/" + program, "#!/bin/sh\n");
      ::chmod((dir + "/" + program).c_str(), 0755);
    }
    return dir;
  }
  int Run(const std::vector<std::string>& args, const std::string& path) {
    std::vector<std::string> argv = {MGW_IMAGING_STANDIN};
    argv.insert(argv.end(), args.begin(), args.end());
    platform::ProcessOptions options;
    // The child gets the same WINDIR as this process, so Command can read back the classes it
    // registers. PATH holds only what the test passes, which keeps programs installed on the
    // machine from being found.
    options.environment = {{"PATH", path}, {"WINDIR", windows_.path()}};
    // No expected exit code is -1, so a run that never sets the code cannot pass for a good one.
    int code = -1;
    EXPECT_EQ(platform::RunHidden(argv, options, 30000, &code), platform::WaitStatus::Exited);
    return code;
  }
  static std::string Command(const std::string& key) {
    platform::RegKey k;
    std::string value;
    if (platform::RegKey::Open(platform::RegRoot::ClassesRoot, key, &k) !=
            platform::RegResult::Ok ||
        k.GetString("", &value) != platform::RegResult::Ok)
      return "<none>";
    return value;
  }
};

TEST_F(RegisterAppsTest, RegistersTheClassesOfTheProgramsFound) {
  const std::string path = FakePath({"soffice"});
  // The closing slash is dropped by the program, so the command expected below has a single one
  // before mgw-print.
  ASSERT_EQ(Run({"register-apps", "/opt/mgw/"}, path), 0);
  const std::string command = "\"/opt/mgw/mgw-print\" \"%1\"";
  EXPECT_EQ(Command("LibreOffice.WriterDocument\\shell\\open\\command"), command);
  EXPECT_EQ(Command("LibreOffice.WriterDocument\\shell\\print\\command"), command);
  EXPECT_EQ(Command("LibreOffice.CalcDocument\\shell\\open\\command"), command);
  EXPECT_EQ(Command("Ghostscript.Document\\shell\\open\\command"), "<none>");

  // Adds to the same directory, so soffice is still there beside gs and path stays valid.
  FakePath({"gs"});
  // The first PATH directory does not exist; the search has to go on to the second to find gs.
  ASSERT_EQ(Run({"register-apps", "/opt/mgw"}, "/nonexistent:" + path), 0);
  EXPECT_EQ(Command("Ghostscript.Document\\shell\\print\\command"), command);
}

TEST_F(RegisterAppsTest, RefusesABadCommandLine) {
  // An empty directory is enough: each of these runs ends while the arguments are checked, before
  // PATH is searched.
  const std::string path = FakePath({});
  EXPECT_EQ(Run({}, path), 1);
  EXPECT_EQ(Run({"register-apps"}, path), 1);
  EXPECT_EQ(Run({"register-apps", "relative/dir"}, path), 1);
  EXPECT_EQ(Run({"unknown", "/opt/mgw"}, path), 1);
}

}  // namespace
