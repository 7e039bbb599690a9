// setup's dialog and start over a fixture program directory: connector
// files of each kind, the placeholder, SERVMAIL.DAT of three services.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QApplication>
#include <QPushButton>
#include <cstdio>
#include <filesystem>
#include <string>

#include "msgkit/alarme.h"
#include "msgkit/mvia.h"
#include "platform/instancelock.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "router/activityview.h"
#include "router/context.h"
#include "router/listservice.h"
#include "testsupport/testsupport.h"
#include "tools/setup/setupapp.h"
#include "tools/setup/setupdlg.h"

// Drawing text loads fontconfig's cache, which the library keeps for the
// life of the process; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus-1\n"; }

namespace {

namespace fs = std::filesystem;

// One application serves the whole process, because Qt allows only one at a time. It is never
// deleted. The argument count and array are static because QApplication keeps references to them
// for its whole life.
QApplication& Application() {
  static int argc = 1;
  static char name[] = "setup_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Filling 64 bytes gives a size that another test can match with different content, to tell a
// comparison of bytes from one of sizes.
const std::string kPlaceholder(64, 'Z');
const std::string kSmtpLibrary = "the SMTP connector, expanded";
const std::string kGroupWiseLibrary = "the GroupWise connector, as it ships";

// A file in the Windows compressed format: the header, then the bytes as
// literals (a flag byte of ones before each run of up to eight).
std::string Szdd(const std::string& data) {
  // The header takes 14 bytes: eight of signature, the letter A, a zero byte, and the unpacked
  // size as four bytes, lowest first. The size thus starts at offset 10, which
  // AddReportsAFailedExpansion overwrites.
  std::string out("SZDD\x88\xf0\x27\x33", 8);
  out += 'A';
  out += '\0';
  const auto n = static_cast<std::uint32_t>(data.size());
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xff);
  for (std::size_t i = 0; i < data.size(); i += 8) {
    const std::size_t run = std::min<std::size_t>(8, data.size() - i);
    // One bit is set for each literal that follows. A full run of 8 gives 255; the 28 bytes of
    // kSmtpLibrary end with a run of 4, whose flag byte is 15.
    out += static_cast<char>((1u << run) - 1);
    out += data.substr(i, run);
  }
  return out;
}

struct Service {
  int code;
  int enabled;
};

class SetupTest : public testing::Test {
 protected:
  // Builds the tree before the router and the resources are pointed at it. By default two listed
  // copies are available (GroupWise and SMTP) and nothing counts as installed. Tests change files
  // before they construct the dialog, unless they want it to hold an outdated list.
  void SetUp() override {
    Application();
    fs::create_directories(Install("DATA"));
    // The real resource library is linked in, so the titles and messages compared below are its
    // own strings.
    fs::create_symlink(std::string(MGW_BIN_DIR) + "/libenumgw32.so", Install("libenumgw32.so"));
    testsupport::WriteFile(Install("libmgw32.so"), "gateway");
    testsupport::WriteFile(Install("libzerolink.so"), kPlaceholder);
    testsupport::WriteFile(Install("libsmtplink.DL_"), Szdd(kSmtpLibrary));
    testsupport::WriteFile(Install("libgwlink.DL_"), kGroupWiseLibrary);
    // A library with the placeholder's bytes stands for an uninstalled connector and must not
    // appear as installed.
    testsupport::WriteFile(Install("libntslink.so"), kPlaceholder);
    testsupport::WriteFile(Install("libccmlink.DL_"), "cc:Mail");
    WriteServices({{MVIA_SMTP, 1}, {MVIA_GROUPWISE, 1}, {MVIA_CCMAIL, 1}});
    // Context, profile cache and changed flag outlive a single test in this process. Each is
    // cleared here, so a test does not depend on the ones run before it.
    router::ResetContext();
    router::SetInstallDirectory(install_.path());
    platform::FlushProfileCache();
    ASSERT_TRUE(platform::Resources().Load(Install("libenumgw32.so")));
    router::SetApplicationName("Gateway");
    msgkit::SetApplicationName("Gateway");
    CSetupDlg::ResetChangedFlag();
  }
  void TearDown() override { router::ResetContext(); }

  std::string Install(const std::string& name = "") const { return install_.file(name); }
  std::string Data(const std::string& name) const { return install_.file("DATA/" + name); }

  // Returns void because ASSERT_EQ needs that; a failed save ends only this helper, not the
  // calling test.
  void WriteServices(std::initializer_list<Service> services) {
    CListService list;
    for (const Service& s : services) {
      auto* service = new CService;
      service->ServiceName = "service" + std::to_string(s.code);
      service->ViaIn = static_cast<MVIA>(s.code);
      service->SvcValue10 = s.enabled;
      list.AddServiceList(service);
    }
    ASSERT_EQ(list.SaveService(Data("SERVMAIL.DAT")), 1);
  }
  // code -> enabled flag, in file order.
  std::vector<Service> Services() const {
    // Reads the file afresh through a new list, so a test sees what was saved and not what a
    // dialog holds in memory.
    CListService list;
    list.LoadService(Data("SERVMAIL.DAT"));
    std::vector<Service> out;
    for (const auto& s : list.Services) out.push_back({static_cast<int>(s->ViaIn), s->SvcValue10});
    return out;
  }
  // Leading line breaks are cut off so that expectations hold only the text. The order is that of
  // showing, and messages pile up over all dialogs of one test.
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& shown : alerts_.shown()) {
      std::string m = shown.message;
      while (!m.empty() && (m.front() == '\r' || m.front() == '\n')) m.erase(0, 1);
      out.push_back(m);
    }
    return out;
  }
  QPushButton* Button(CSetupDlg& dialog, const char* id) { return dialog.findChild<QPushButton*>(id); }
  static std::vector<std::string> Lines(CActivityListView* view) {
    std::vector<std::string> out;
    for (int i = 0; i < view->count(); ++i) out.push_back(view->item(i)->text().toStdString());
    return out;
  }
  // Goes through the real button, so its signal connection is tested too. In the default tree row
  // 0 is GroupWise and row 1 is SMTP.
  void Add(CSetupDlg& dialog, int row) {
    dialog.AvailableList()->setCurrentRow(row);
    Button(dialog, "1000")->click();
  }

  // The order of these members matters: windir_ takes its path from windows_, and alertScope_
  // points to alerts_. Destruction runs backwards, so each scope ends before the object it uses.
  testsupport::TempDir install_;
  testsupport::TempDir windows_;
  testsupport::ScopedEnv windir_{"WINDIR", windows_.path()};
  msgkit::RecordingAlertSink alerts_;
  msgkit::ScopedAlertSink alertScope_{&alerts_};
};

using Texts = std::vector<std::string>;

TEST_F(SetupTest, ListsShowOnlySetupsConnectorsAndNoPlaceholder) {
  CSetupDlg dialog("");
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Gateway Services Configuration");
  // cc:Mail's copy is never listed; the Notes library is the placeholder.
  ASSERT_EQ(dialog.Available().GetCount(), 2);
  // Names come back in upper case though the files are in mixed case, so comparisons must use the
  // upper-case form.
  EXPECT_EQ(dialog.Available().GetDriverFile(0), "LIBGWLINK.DL_");
  EXPECT_EQ(dialog.Available().GetDriverFile(1), "LIBSMTPLINK.DL_");
  EXPECT_EQ(Lines(dialog.AvailableList()).size(), 2u);
  EXPECT_EQ(dialog.Installed().GetCount(), 0);
  // OK stays disabled as long as no connector is installed.
  EXPECT_FALSE(Button(dialog, "1")->isEnabled());
  EXPECT_FALSE(Button(dialog, "294")->isEnabled());  // no help file
  // The SMTP copy gave a new Driver.ini its alias defaults.
  EXPECT_EQ(platform::ReadProfileString(Data("Driver.ini"), "SMTP fields", "letterhead", "", 0), "letter");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(SetupTest, AConnectorOfThePlaceholdersSizeIsListedAPlaceholderCopyIsNot) {
  // Same size as the placeholder, other bytes: a connector, installed and
  // as a distribution copy; libntslink.so stays a copy of the placeholder.
  const std::string sameSize(kPlaceholder.size(), 'C');
  testsupport::WriteFile(Install("libexclink.so"), sameSize);
  testsupport::WriteFile(Install("libmsmlink.DL_"), sameSize);
  CSetupDlg dialog("");
  ASSERT_TRUE(dialog.OnInitDialog());
  ASSERT_EQ(dialog.Installed().GetCount(), 1);
  EXPECT_EQ(dialog.Installed().GetDriverFile(0), "LIBEXCLINK.SO");
  ASSERT_EQ(dialog.Available().GetCount(), 3);
  // The new copy lands between GroupWise and SMTP, so the list follows the order of the file names
  // and row numbers shift with the files present.
  EXPECT_EQ(dialog.Available().GetDriverFile(1), "LIBMSMLINK.DL_");
}

TEST_F(SetupTest, AddExpandsTheCopyAndAskedForTheEmailPage) {
  CSetupDlg dialog("");
  ASSERT_TRUE(dialog.OnInitDialog());
  Add(dialog, 1);
  EXPECT_EQ(testsupport::ReadFile(Install("libsmtplink.so")), kSmtpLibrary);
  ASSERT_EQ(dialog.Installed().GetCount(), 1);
  EXPECT_EQ(dialog.Installed().GetDriverFile(0), "LIBSMTPLINK.SO");
  EXPECT_EQ(dialog.InstalledList()->count(), 1);
  EXPECT_TRUE(Button(dialog, "1")->isEnabled());
  EXPECT_EQ(CSetupDlg::ChangedFlag(), 1);
  // The key can be written because listing the SMTP copy has already created Driver.ini; the next
  // test covers the case without that file.
  EXPECT_EQ(platform::ReadProfileString(Data("Driver.ini"), "General", "Menu", "", 0), "1");
  // The same connector again, or nothing selected: nothing copied.
  fs::remove(Install("libsmtplink.so"));
  Add(dialog, 1);
  dialog.AvailableList()->setCurrentRow(-1);
  Button(dialog, "1000")->click();
  EXPECT_FALSE(fs::exists(Install("libsmtplink.so")));
  EXPECT_EQ(dialog.Installed().GetCount(), 1);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(SetupTest, AddWithoutDriverIniWritesNoMenuKey) {
  // Only an SMTP file makes the listing create Driver.ini. Without this copy GroupWise is the sole
  // entry, at row 0.
  fs::remove(Install("libsmtplink.DL_"));
  CSetupDlg dialog("");
  ASSERT_TRUE(dialog.OnInitDialog());
  Add(dialog, 0);
  // This distribution copy is not compressed and must arrive byte for byte.
  EXPECT_EQ(testsupport::ReadFile(Install("libgwlink.so")), kGroupWiseLibrary);
  EXPECT_FALSE(fs::exists(Data("Driver.ini")));
}

TEST_F(SetupTest, AddRefusesACopyOthersCanChange) {
  ::chmod(Install("libgwlink.DL_").c_str(), 0666);
  CSetupDlg dialog("");
  ASSERT_TRUE(dialog.OnInitDialog());
  Add(dialog, 0);
  EXPECT_FALSE(fs::exists(Install("libgwlink.so")));
  EXPECT_EQ(Messages(), Texts{"Unable to configure this driver."});
  // The flag is set only after a copy, so a refusal leaves it at 0.
  EXPECT_EQ(CSetupDlg::ChangedFlag(), 0);
}

TEST_F(SetupTest, AddReportsAFailedExpansion) {
  // A compressed copy that announces more than it holds.
  std::string broken = Szdd(kSmtpLibrary);
  // The lowest size byte changes from 28 to 100, so the data ends 72 bytes short of the announced
  // size. No partial library may remain under the final name.
  broken[10] = 100;
  testsupport::WriteFile(Install("libsmtplink.DL_"), broken);
  CSetupDlg dialog("");
  ASSERT_TRUE(dialog.OnInitDialog());
  Add(dialog, 1);
  EXPECT_FALSE(fs::exists(Install("libsmtplink.so")));
  EXPECT_EQ(Messages(), Texts{"Unable to copy some DLL files, May be there is a sharing violation because Gateway is running"});
  EXPECT_EQ(dialog.Installed().GetCount(), 0);
}

TEST_F(SetupTest, DeleteReplacesTheLibraryByANewPlaceholderFile) {
  testsupport::WriteFile(Install("libgwlink.so"), kGroupWiseLibrary);
  CSetupDlg dialog("");
  ASSERT_TRUE(dialog.OnInitDialog());
  ASSERT_EQ(dialog.Installed().GetCount(), 1);
  struct stat before {};
  ::stat(Install("libgwlink.so").c_str(), &before);
  // No row is chosen here, so the click depends on the dialog having selected the only installed
  // entry itself.
  Button(dialog, "1001")->click();
  struct stat after {};
  ASSERT_EQ(::stat(Install("libgwlink.so").c_str(), &after), 0);
  // A new file: a program that maps the old one keeps its pages.
  EXPECT_NE(before.st_ino, after.st_ino);
  EXPECT_EQ(testsupport::ReadFile(Install("libgwlink.so")), kPlaceholder);
  EXPECT_EQ(dialog.Installed().GetCount(), 0);
  EXPECT_FALSE(Button(dialog, "1")->isEnabled());
  // Cancel now asks for a mail system and the dialog stays.
  dialog.show();
  // Nothing is installed any more, which keeps Cancel from closing the dialog. The exact match
  // also shows that the deletion itself raised no message.
  Button(dialog, "2")->click();
  EXPECT_EQ(Messages(), Texts{"Please select an E-mail system"});
  EXPECT_TRUE(dialog.isVisible());
  // The next start no longer lists it.
  CSetupDlg next("");
  EXPECT_EQ(next.Installed().GetCount(), 0);
}

TEST_F(SetupTest, DeleteOfAMissingFileIsRefused) {
  testsupport::WriteFile(Install("libgwlink.so"), kGroupWiseLibrary);
  CSetupDlg dialog("");
  ASSERT_TRUE(dialog.OnInitDialog());
  // Removed after the lists were filled, so the selected entry names a file that no longer exists.
  // The entry must survive the refusal.
  fs::remove(Install("libgwlink.so"));
  Button(dialog, "1001")->click();
  EXPECT_EQ(Messages(), Texts{"Unable to disable this driver."});
  EXPECT_EQ(dialog.Installed().GetCount(), 1);
}

// How the dialog ends after installing GroupWise; SERVMAIL.DAT then.
struct Ending {
  const char* name;
  // A plain function pointer is enough, since the lambdas below capture nothing and get the dialog
  // as their argument.
  void (*end)(CSetupDlg&);
  std::vector<std::pair<int, int>> services;  // code, enabled
};

// SMTP has no library and loses its flag, while GroupWise keeps it because Add has just installed
// it. cc:Mail has no library either but stays enabled, as its code is not one that setup lists.
// Cancel leaves the file as it was.
TEST_F(SetupTest, OkAndCloseDisableServicesOfMissingConnectorsCancelDoesNot) {
  const std::vector<Ending> endings = {
      {"OK", [](CSetupDlg& d) { d.findChild<QPushButton*>("1")->click(); },
       {{MVIA_SMTP, 0}, {MVIA_GROUPWISE, 1}, {MVIA_CCMAIL, 1}}},
      {"close", [](CSetupDlg& d) { d.close(); }, {{MVIA_SMTP, 0}, {MVIA_GROUPWISE, 1}, {MVIA_CCMAIL, 1}}},
      {"Cancel", [](CSetupDlg& d) { d.findChild<QPushButton*>("2")->click(); },
       {{MVIA_SMTP, 1}, {MVIA_GROUPWISE, 1}, {MVIA_CCMAIL, 1}}},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    // Every round needs the same start: no GroupWise library, or Add would find it installed and
    // copy nothing; all services enabled; and the changed flag at 0, so that only this round's Add
    // can set it.
    fs::remove(Install("libgwlink.so"));
    WriteServices({{MVIA_SMTP, 1}, {MVIA_GROUPWISE, 1}, {MVIA_CCMAIL, 1}});
    CSetupDlg::ResetChangedFlag();
    CSetupDlg dialog("");
    ASSERT_TRUE(dialog.OnInitDialog());
    dialog.show();
    Add(dialog, 0);
    ending.end(dialog);
    EXPECT_FALSE(dialog.isVisible());
    // Copied into pairs because Service has no comparison operator.
    std::vector<std::pair<int, int>> now;
    for (const Service& s : Services()) now.emplace_back(s.code, s.enabled);
    EXPECT_EQ(now, ending.services);
  }
  EXPECT_TRUE(Messages().empty());
}

TEST_F(SetupTest, OkRemindsOfTheSmtpServer) {
  CSetupDlg dialog("");
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.show();
  Add(dialog, 1);
  Button(dialog, "1")->click();
  EXPECT_EQ(Messages(), Texts{"Remember to install the Corvane SMTP server"});
  // The next run uninstalls it again.
  CSetupDlg next("");
  ASSERT_TRUE(next.OnInitDialog());
  next.show();
  // GroupWise is added first so that one connector remains after SMTP is deleted; otherwise OK
  // would be disabled and the click would do nothing.
  Add(next, 0);
  next.InstalledList()->setCurrentRow(0);
  // The added connector goes to the end of the list, behind SMTP, although its name sorts earlier.
  // This check guards the row chosen above.
  ASSERT_EQ(next.Installed().GetDriverFile(0), "LIBSMTPLINK.SO");
  Button(next, "1001")->click();
  Button(next, "1")->click();
  // Only the last message is compared, because the reminder from the first dialog is still
  // recorded.
  EXPECT_EQ(Messages().back(), "Remember to uninstall the Corvane SMTP server");
  // SMTP's service was disabled; a later Add does not enable it.
  EXPECT_EQ(Services()[0].enabled, 0);
}

TEST_F(SetupTest, DialogEndsWithoutPlaceholderOrCopies) {
  {
    fs::remove(Install("libzerolink.so"));
    CSetupDlg dialog("");
    EXPECT_FALSE(dialog.OnInitDialog());
  }
  testsupport::WriteFile(Install("libzerolink.so"), kPlaceholder);
  // The cc:Mail copy stays in the directory, yet it does not count as an available driver.
  for (const char* copy : {"libsmtplink.DL_", "libgwlink.DL_"}) fs::remove(Install(copy));
  {
    CSetupDlg dialog("");
    EXPECT_FALSE(dialog.OnInitDialog());
  }
  EXPECT_EQ(Messages(), (Texts{"A DLL is missing - please reinstall.",
                               "There are no drivers available, please reinstall Gateway."}));
}

TEST_F(SetupTest, StartRefusesWhileTheGatewayRunsOrItsLibraryIsMissing) {
  platform::InstanceLock router;
  ASSERT_TRUE(router.Acquire(Data("ROUTER.LCK")));
  {
    CSetupApp app;
    bool ran = false;
    // The runner takes the place of showing the dialog. The assignment both records the call and
    // returns true.
    app.SetDialogRunner([&](CSetupDlg&) { return ran = true; });
    EXPECT_EQ(app.InitInstance(), 1);
    EXPECT_FALSE(ran);
  }
  router.Release();
  fs::remove(Install("libmgw32.so"));
  {
    CSetupApp app;
    // No runner is set, because the start must fail before it reaches the dialog.
    EXPECT_EQ(app.InitInstance(), 1);
  }
  // The start takes the name from the resource library's rule.
  EXPECT_EQ(Messages(), (Texts{"You must stop the E-Mail Gateway service first.",
                               "You must stop the E-Mail Gateway service first."}));
  testsupport::WriteFile(Install("libmgw32.so"), "gateway");
  // Makes sure the directory found after the start was created by that start.
  fs::remove_all(Install("MG"));
  {
    CSetupApp app;
    bool ran = false;
    app.SetDialogRunner([&](CSetupDlg&) { return ran = true; });
    EXPECT_EQ(app.InitInstance(), 0);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(fs::is_directory(Install("MG")));
  }
  EXPECT_EQ(platform::ReadProfileString(platform::MgwIniPath(), "MGW32", "Directory", "", 0), Install(""));
}

TEST_F(SetupTest, TheBuiltProgramExitsOneWhileTheLockIsHeld) {
  // The program is copied into the tree whose lock this test holds. It runs as a process of its
  // own, so the lock is tried across processes, as in real use.
  fs::copy_file(MGW_SETUP, Install("setup"));
  ::chmod(Install("setup").c_str(), 0755);
  platform::InstanceLock router;
  ASSERT_TRUE(router.Acquire(Data("ROUTER.LCK")));
  const std::string command = "QT_QPA_PLATFORM=offscreen " + Install("setup") + " 2>" + Install("stderr.txt");
  const int status = std::system(command.c_str());
  // The status from std::system is a wait status. Its exit code means something only if the
  // program ended by itself and not by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(testsupport::ReadFile(Install("stderr.txt")).find("You must stop the"), std::string::npos)
      << testsupport::ReadFile(Install("stderr.txt"));
}

// Without a screen the dialog cannot be shown: the program says so and
// exits 1 instead of aborting in Qt.
TEST(SetupProgram, WithoutAScreenItSaysSoAndExitsOne) {
  // Uses no fixture: the check for a screen has to answer without an install tree prepared here.
  std::string standardError;
  EXPECT_EQ(testsupport::RunWithoutScreen(MGW_SETUP, &standardError), 1);
  EXPECT_NE(standardError.find("setup: no screen"), std::string::npos) << standardError;
}

}  // namespace
