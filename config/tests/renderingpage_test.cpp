// The Rendering page: the printer check and installation, FILTRE.DAT,
// the profile sections of both system families, the intensity bar, and
// what OK writes.
#include <QComboBox>
#include <QScrollBar>
#include <QTimer>
#include <chrono>

#include "config/renderingpage.h"
#include "configtest.h"
#include "msgkit/sysutil_printer.h"
#include "platform/spooler.h"
#include "router/filtre.h"

namespace {

// Most tests give the page a fake printer host, so that presence and installation results are
// chosen by the test; two use the system's own printer functions. OnSetActive does the printer
// check, any installation and the FILTRE.DAT handling, and OnOK writes the profile. Results are
// read from the win, mgw and driver ini files, FILTRE.DAT and the spooler.
class RenderingPage : public configtest::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // Set after the base set-up so that each test starts with the printer check on. The test for
    // the unchecked case turns it off itself.
    router::SetVerifyConfigAtStart(true);
  }
  // A host whose printers are those named, whose installer answers
  // `installs` and counts its runs.
  RenderingPrinterHost Host(bool rendering, bool cas, int installs = 1) {
    RenderingPrinterHost host;
    // Only the two known printer names can be present. The answers are fixed, so a successful fake
    // installation does not make the printer appear later.
    host.isInstalled = [rendering, cas](const std::string& name) {
      return (name == kRenderingPrinter && rendering) || (name == kCasPrinter && cas) ? 1 : 0;
    };
    // The lambda captures the fixture to count its runs, so a page holding this host must not
    // outlive the test.
    host.install = [this, installs](const std::string&) {
      ++installRuns_;
      return installs;
    };
    return host;
  }
  std::string WinIni(const std::string& section, const std::string& key) const {
    return Ini(section, key, platform::WinIniPath());
  }
  std::string MgwIni(const std::string& key) const {
    return Ini("TrobelPrinter32", key, platform::MgwIniPath());
  }
  void AddPrinter(const std::string& name) {
    // The port and the driver are registered first because the printer entry refers to both by
    // name.
    platform::PortInfo port;
    port.name = "FAX";
    ASSERT_EQ(platform::AddPort(port), 0);
    platform::DriverInfo driver;
    driver.name = "MGW";
    driver.driverPath = driver.dataFile = driver.configFile = "mgw-faxdrv";
    ASSERT_EQ(platform::AddPrinterDriver(driver), 0);
    platform::PrinterInfo printer;
    printer.name = name;
    printer.port = "FAX";
    printer.driver = "MGW";
    ASSERT_EQ(platform::AddPrinter(printer), 0);
  }
  std::string Profile(const char* key) const { return WinIni(kRenderingPrinter, key); }

  int installRuns_ = 0;
};

TEST_F(RenderingPage, OnHScrollStepsAndLimits) {
  // Requests 0 and 1 step by 2, requests 2 and 3 by 40, and 4 and 5 take the thumb position.
  // Request 8 changes nothing. Results are held to 0..200: 1 - 2 gives 0, 190 + 40 gives 200, and
  // a thumb at 300 gives 200.
  const struct {
    int position, request, thumb, result;
  } cases[] = {{50, 0, 0, 48}, {50, 1, 0, 52}, {50, 2, 0, 10}, {50, 3, 0, 90}, {50, 4, 120, 120},
               {50, 5, 7, 7},  {1, 0, 0, 0},   {199, 1, 0, 200}, {20, 2, 0, 0}, {190, 3, 0, 200},
               {50, 5, 300, 200}, {50, 8, 0, 50}};
  for (const auto& c : cases)
    EXPECT_EQ(RenderingModel::OnHScroll(c.position, c.request, c.thumb), c.result)
        << c.position << " " << c.request;
}

TEST_F(RenderingPage, ReadsTheProfileAndLeavesAnUnknownResolutionUnselected) {
  // 150 is not one of the offered resolutions. The page must show no selection rather than pick a
  // near one, or OK would overwrite the user's value.
  SetIni(kRenderingPrinter, "Y Resolution", "150", platform::WinIniPath());
  SetIni(kRenderingPrinter, "Paper Size", "261", platform::WinIniPath());
  SetIni(kRenderingPrinter, "Intensity", "130", platform::WinIniPath());
  ASSERT_EQ(CFiltre().SaveFiltre(""), 1);
  CConfRendering page(Host(true, false));
  page.OnSetActive();
  auto* resolution = page.Widget()->findChild<QComboBox*>("210");
  EXPECT_EQ(resolution->currentIndex(), -1);
  EXPECT_EQ(page.Widget()->findChild<QComboBox*>("212")->currentIndex(), 2);
  EXPECT_EQ(page.Widget()->findChild<QScrollBar*>("209")->value(), 130);
  EXPECT_EQ(installRuns_, 0);
  EXPECT_TRUE(Messages().empty());
  page.OnOK();
  EXPECT_EQ(Profile("Y Resolution"), "150");  // nothing written
  // Quality goes with the chosen resolution, so it is left out when none is selected. The paper
  // form is still written, as "G" for paper size 261.
  EXPECT_EQ(Ini("Corvane", "Quality"), "<absent>");
  EXPECT_EQ(MgwIni("form"), "G");  // Legal has its own form code
}

TEST_F(RenderingPage, OkOnWindowsNtWritesProfileFormResolutionAndHalfTheIntensity) {
  // The fake host already reports the printer as present, but the gray intensity is stored with
  // the spooler's printer entry, so a real entry is needed too.
  AddPrinter(kRenderingPrinter);
  CConfRendering page(Host(true, false));
  page.OnSetActive();
  // Index 1 stands for 98 dpi and is stored as "Draft" quality. Index 0 of the paper list below is
  // paper size 259 with form "A".
  page.Widget()->findChild<QComboBox*>("210")->setCurrentIndex(1);
  page.Widget()->findChild<QComboBox*>("212")->setCurrentIndex(0);
  page.Widget()->findChild<QScrollBar*>("209")->setValue(200);
  int restarts = 0;
  page.SetRestartQuestion([&] { ++restarts; });
  page.OnOK();
  EXPECT_EQ(Profile("Y Resolution"), "98");
  EXPECT_EQ(Profile("Paper Size"), "259");
  EXPECT_EQ(Profile("Intensity"), "200");
  EXPECT_EQ(Ini("Corvane", "Quality"), "Draft");
  EXPECT_EQ(MgwIni("form"), "A");
  EXPECT_EQ(MgwIni("Ydpi"), "98");
  std::uint32_t gray = 0;
  ASSERT_EQ(platform::GetPrinterDataDword(kRenderingPrinter, "Gray Intensity", &gray), 0);
  // The profile keeps the bar's 0..200 value, while the printer data takes half of it: 200 becomes
  // 100.
  EXPECT_EQ(gray, 100u);
  EXPECT_EQ(restarts, 0);  // never on Windows NT
  // No FILTRE.DAT existed before this page ran, so these are the values it creates: the standard
  // printer named and the CAS printer not.
  CFiltre settings;
  ASSERT_EQ(settings.LoadFiltre(""), 1);
  EXPECT_EQ(settings.FileTypeFilter, 1);
  EXPECT_EQ(settings.StandardHardware, 1);
  EXPECT_EQ(settings.CasHardware, 0);
}

TEST_F(RenderingPage, The95FamilyUsesDeviceSectionsAndAsksToRestartOnlyAfterAChange) {
  platform::SelectWindowsPlatform(platform::WindowsPlatform::Windows95);
  // On this platform the profile section is named after the printer and its port. The port is the
  // part after the comma with its colon dropped, so "MGW_PRT,FAXPORT:" gives a section ending in
  // ",FAXPORT".
  SetIni("devices", kRenderingPrinter, "MGW_PRT,FAXPORT:", platform::WinIniPath());
  const std::string section = std::string(kRenderingPrinter) + ",FAXPORT";
  SetIni(section, "Paper Size", "260", platform::WinIniPath());
  int restarts = 0;
  {
    CConfRendering page(Host(true, false));
    page.SetRestartQuestion([&] { ++restarts; });
    page.OnSetActive();
    EXPECT_EQ(page.Model().SectionA(), section);
    EXPECT_EQ(page.Model().SectionB(), "");
    // Pressing OK on untouched values must not ask for a restart, so the page has to compare with
    // what it read and not just note that it saved.
    page.OnOK();  // nothing changed
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(MgwIni("form"), "<absent>");  // NT only
  }
  CConfRendering page(Host(true, false));
  page.SetRestartQuestion([&] { ++restarts; });
  page.OnSetActive();
  // Index 2 is paper size 261 against the stored 260. That one difference is enough for a single
  // restart question.
  page.Widget()->findChild<QComboBox*>("212")->setCurrentIndex(2);
  page.OnOK();
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(WinIni(section, "Paper Size"), "261");
}

TEST_F(RenderingPage, WithTheCheckOffOnlyFiltreDatIsWritten) {
  router::SetVerifyConfigAtStart(false);
  // Both printers are absent and an installation would fail, so any attempt would show up. With
  // the check off none is made, and FILTRE.DAT is already there once the page has opened.
  CConfRendering page(Host(false, false, 0));
  page.OnSetActive();
  EXPECT_EQ(installRuns_, 0);
  EXPECT_TRUE(platform::Exists(Data("FILTRE.DAT")));
  page.OnOK();
  EXPECT_FALSE(platform::Exists(platform::WinIniPath()));
  EXPECT_EQ(MgwIni("form"), "<absent>");
  CFiltre settings;
  EXPECT_EQ(settings.LoadFiltre(""), 1);
}

TEST_F(RenderingPage, InstallsAMissingPrinterAndKeepsReadableSettings) {
  CFiltre kept;
  // The label marks the file. If the installation replaced FILTRE.DAT with defaults, the text
  // would be gone.
  kept.Label = "kept";
  ASSERT_EQ(kept.SaveFiltre(""), 1);
  CConfRendering page(Host(false, false, 1));
  page.OnSetActive();
  EXPECT_EQ(installRuns_, 1);
  CFiltre settings;
  ASSERT_EQ(settings.LoadFiltre(""), 1);
  EXPECT_EQ(settings.Label, "kept");
  // An unreadable one is reset to the defaults.
  testsupport::WriteFile(Data("FILTRE.DAT"), std::string("\x09" "abc", 4));
  CConfRendering again(Host(false, false, 1));
  again.OnSetActive();
  ASSERT_EQ(settings.LoadFiltre(""), 1);
  EXPECT_EQ(settings.Label, "");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(RenderingPage, AFailedInstallationSays61461AndEndsTheSheet) {
  // Both printers are missing and the installer answers 0. The sheet is ended exactly once, and a
  // later OnOK must not write a profile for a printer that is not there.
  CConfRendering page(Host(false, false, 0));
  int ended = 0;
  page.SetSheetEnder([&] { ++ended; });
  page.OnSetActive();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(Messages().back(),
            configtest::Shown("Unable to install Mail Rendering Subsystem printer driver"));
  page.OnOK();
  EXPECT_FALSE(platform::Exists(platform::WinIniPath()));
}

TEST_F(RenderingPage, FiltreDatNamingAMissingPrinterSays24AndUnreadableSays25) {
  CFiltre settings;
  settings.CasHardware = 1;  // and the standard printer: both named
  ASSERT_EQ(settings.SaveFiltre(""), 1);
  {
    // Only the CAS printer is present, so the standard one named in the file is the missing one.
    // Comparing the whole message list also proves that nothing else was reported.
    CConfRendering page(Host(false, true));
    page.OnSetActive();
    EXPECT_EQ(Messages(), (std::vector<std::string>{configtest::Shown(
                              "Unable to locate the fax driver.")}));
  }
  std::filesystem::create_directory(Data("FILTRE.DAT.d"));
  std::filesystem::remove(Data("FILTRE.DAT"));
  // A directory under the file's name makes reading fail even for a user whom file permissions
  // would not stop.
  std::filesystem::create_directory(Data("FILTRE.DAT"));  // cannot be read
  CConfRendering page(Host(true, false));
  page.OnSetActive();
  EXPECT_EQ(Messages().back(), configtest::Shown("Unable to locate the fax driver configuration."));
}

// The real installer path: the printer installer of the program directory.
// One that hangs is ended at the child time-out and counts as a failure,
// while the window keeps running its timers.
TEST_F(RenderingPage, AHangingInstallerFailsAfterTheTimeOut) {
  SetIni("General", "ChildTimeOut", "1");
  // The script would sleep for 30 seconds. The upper bound of 20 below therefore proves that the
  // wait was cut short and did not simply run out.
  testsupport::WriteFile(Program("drvinst"), "#!/bin/sh\nsleep 30\n");
  // A newly written file has no execute permission, and without it the installer would fail at
  // once instead of hanging.
  std::filesystem::permissions(Program("drvinst"), std::filesystem::perms::owner_all);
  testsupport::WriteFile(Program("mgw-faxdrv"), "");
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  // At 100 ms the timer could fire about ten times in the one-second wait. Asking for five leaves
  // room for a busy machine, and a wait that blocked the event loop would give none.
  timer.start(100);
  int ended = 0;
  CConfRendering page;  // the system's printer functions
  page.SetSheetEnder([&] { ++ended; });
  // The steady clock is not moved by changes to the system time. The lower bound of 900 ms allows
  // a little slack below the one-second time-out.
  const auto start = std::chrono::steady_clock::now();
  page.OnSetActive();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(20));
  EXPECT_GE(ticks, 5);  // the window was alive while it waited
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(Messages().back(),
            configtest::Shown("Unable to install Mail Rendering Subsystem printer driver"));
}

TEST_F(RenderingPage, InstallsThePrinterThroughThePrinterInstaller) {
  // The installer with the printer kit's files it installs from.
  for (const auto& entry : std::filesystem::directory_iterator(MGW_BIN_DIR)) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 can match only at the start, so these are prefix tests for both
    // spellings. The shared library needs its own comparison because its name begins with "lib".
    if (name == "drvinst" || name == "mgw-faxdrv" || name.rfind("img", 0) == 0 ||
        name.rfind("IMG", 0) == 0 || name == "libimginstl.so")
      std::filesystem::copy_file(entry.path(), Program(name));
  }
  CConfRendering page;
  int ended = 0;
  page.SetSheetEnder([&] { ++ended; });
  page.OnSetActive();
  // Should the installation fail, the page's last message is printed with the result, since the
  // sheet ending says nothing about the cause.
  EXPECT_EQ(ended, 0) << (Messages().empty() ? "" : Messages().back());
  // The printer is checked twice: the spooler must really have it, and the page's model must have
  // noticed it after the installation.
  EXPECT_TRUE(platform::PrinterExists(kRenderingPrinter));
  EXPECT_TRUE(page.Model().RenderingPresent());
}

}  // namespace
