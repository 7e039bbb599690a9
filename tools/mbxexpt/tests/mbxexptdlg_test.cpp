// The export's dialog offscreen, its start settings and command line.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "outside/faxserver/standin_tree.h"
#include "outside/mapi/addressbook.h"
#include "platform/profile.h"
#include "router/faxserverconfig.h"
#include "testsupport/testsupport.h"
#include "tools/mbxexpt/mbxexptdlg.h"
#include "tools/mbxexpt/progresswindow.h"

// fontconfig's cache stays for the life of the process; the leak checker
// is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

// Answers each question with Yes and keeps the message texts only, so that an export can run
// without a window.
struct SilentUi : ExportUi {
  void OpenProgress() override {}
  void CloseProgress() override {}
  void ProgressLine(const std::string&) override {}
  void Message(const std::string& text, Icon) override { messages.push_back(text); }
  bool Ask(const std::string&, const std::string&) override { return true; }
  std::vector<std::string> messages;
};

// Runs the dialog without showing it: the tests call its handlers directly and read its widgets.
// WINDIR points to an empty directory for each test, so a dialog starts without a settings file
// unless the test writes one.
class MbxexptDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps references to argc and argv, so both must live as long as it does. A
    // process may have only one application object; it serves all tests and is not deleted.
    static int argc = 1;
    static char name[] = "mbxexpt_dialog_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(mapi_.Open(std::string(MGW_BIN_DIR) + "/libmapi32.so", &why)) << why;
  }
  // Looks a widget up by its object name, which is its id as text. With QWidget as the type, one
  // loop can take labels and edits alike.
  template <typename W>
  W* Find(QWidget& dialog, const char* id) {
    W* w = dialog.findChild<W*>(id);
    EXPECT_NE(w, nullptr) << id;
    return w;
  }

  testsupport::TempDir windows_;
  testsupport::ScopedEnv windir_{"WINDIR", windows_.path()};
  MapiLibrary mapi_;
};

TEST_F(MbxexptDialogTest, CommandLineSwitches) {
  MbxexptOptions options;
  options.outputFile = "mailuser.dat";
  // A switch is "/" or "-", a letter in either case, and the value directly after it: "/OOrg One"
  // gives the organisation "Org One". Only the first character marks the switch, so
  // "/F/srv/C-DB/Users.dat" keeps the slashes and the case of its path. "plain", "/Zzz" and the
  // lone "/" change nothing.
  ApplyCommandLine({"/OOrg One", "-uSite1", "/F/srv/C-DB/Users.dat", "plain", "/Zzz", "-p", "/"}, &options);
  EXPECT_EQ(options.organisation, "Org One");
  EXPECT_EQ(options.site, "Site1");
  EXPECT_EQ(options.outputFile, "/srv/C-DB/Users.dat");
  EXPECT_TRUE(options.chooseProfile);
  MbxexptOptions none;
  // Without "/" or "-" in front, a known letter is no switch.
  ApplyCommandLine({"O", "xP"}, &none);
  EXPECT_FALSE(none.chooseProfile);
  EXPECT_EQ(none.organisation, "");
}

TEST_F(MbxexptDialogTest, TheOutputFileDefaultsToTheServersSystemArea) {
  testsupport::ScopedEnv path("PATH", std::string("/usr/bin:/bin"));
  router::ResetServerConfig();
  // With no server to be found the bare file name is left.
  EXPECT_EQ(DefaultOutputFile(), "mailuser.dat");
  testsupport::TempDir server;
  faxserver::TreeOptions tree;
  tree.root = server.path();
  // The server's ini files go to the directory that WINDIR names, which is how the second call
  // comes to find the tree.
  tree.iniDirectory = windows_.path();
  faxserver::TreeLayout layout;
  std::string error;
  ASSERT_TRUE(faxserver::BuildServerTree(tree, &layout, &error)) << error;
  EXPECT_EQ(DefaultOutputFile(), layout.systemArea + "C-DB/mailuser.dat");
  router::ResetServerConfig();
}

TEST_F(MbxexptDialogTest, OpeningWithoutSettingsSelectsExchange2000) {
  // An organisation given without a site does not select "Exchange 5.5".
  CMbxexptDlg dialog(mapi_, {"Org1", "", "out.dat", false});
  dialog.OnInitDialog();
  EXPECT_EQ(dialog.windowTitle(), "Corvane Exchange User Export");
  EXPECT_TRUE(Find<QRadioButton>(dialog, "1008")->isChecked());
  EXPECT_EQ(dialog.GlobalAddressList(), 1);
  for (const char* id : {"1002", "1003", "1010", "1011"}) EXPECT_FALSE(Find<QWidget>(dialog, id)->isEnabled()) << id;
  // Export can be used at once, before any edit.
  EXPECT_TRUE(Find<QPushButton>(dialog, "3")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>(dialog, "1")->isHidden());
  EXPECT_EQ(Find<QLineEdit>(dialog, "1004")->text(), "out.dat");
  EXPECT_EQ(Find<QLabel>(dialog, "1010")->text(), "&Organization");

  // setChecked emits toggled but not clicked, so the edits and labels follow here only because the
  // dialog reacts to the change of state and not to the mouse.
  Find<QRadioButton>(dialog, "1009")->setChecked(true);
  EXPECT_EQ(dialog.GlobalAddressList(), 0);
  for (const char* id : {"1002", "1003", "1010", "1011"}) EXPECT_TRUE(Find<QWidget>(dialog, id)->isEnabled()) << id;
}

TEST_F(MbxexptDialogTest, TheSettingsFileFillsTheDialogAndAnEditEnablesExport) {
  platform::WriteProfileString(MbxexptIniPath(), "Environment", "Organisation", std::string("Org1"));
  platform::WriteProfileString(MbxexptIniPath(), "Environment", "Site", std::string("Site1"));
  // "Other" must lose: the organisation in the settings file goes before the one in the options.
  CMbxexptDlg dialog(mapi_, {"Other", "", "out.dat", false});
  dialog.OnInitDialog();
  EXPECT_EQ(Find<QLineEdit>(dialog, "1002")->text(), "Org1");
  EXPECT_EQ(Find<QLineEdit>(dialog, "1003")->text(), "Site1");
  EXPECT_TRUE(Find<QRadioButton>(dialog, "1009")->isChecked());
  auto* exportButton = Find<QPushButton>(dialog, "3");
  // Switched off by hand first, or the check below would pass without the edit having done
  // anything.
  exportButton->setEnabled(false);
  // Qt emits textEdited only for input by the user, not for setText, so the test emits the signal
  // itself.
  Find<QLineEdit>(dialog, "1003")->textEdited("Site2");
  EXPECT_TRUE(exportButton->isEnabled());
}

TEST_F(MbxexptDialogTest, BrowseStartsFromTheCurrentPath) {
  CMbxexptDlg dialog(mapi_, {"", "", "/srv/C-DB/mailuser.dat\\", false});
  dialog.OnInitDialog();
  std::string initial, extension;
  dialog.SetFileChooser([&](const std::string& i, const std::string& e) {
    initial = i;
    extension = e;
    return std::string("/tmp/users.txt");
  });
  dialog.OnBrowse();
  // The backslash at the end of the path is cut off before the chooser gets it.
  EXPECT_EQ(initial, "/srv/C-DB/mailuser.dat");
  EXPECT_EQ(extension, "dat");
  EXPECT_EQ(Find<QLineEdit>(dialog, "1004")->text(), "/tmp/users.txt");
  // An empty result means cancelled and leaves the path chosen before in place.
  dialog.SetFileChooser([](const std::string&, const std::string&) { return std::string(); });
  dialog.OnBrowse();
  EXPECT_EQ(Find<QLineEdit>(dialog, "1004")->text(), "/tmp/users.txt");
}

TEST_F(MbxexptDialogTest, ACompletedExportEndsTheDialog) {
  mapistandin::AddressBook book;
  book.profiles = {{"Default", true}};
  book.containers = {{"GAL", "", "Global Address List", 0x20000, 4}};
  mapistandin::Entry user;
  user.container = "GAL";
  user.displayName = "Bob Brown";
  user.emailAddress = "/o=O/cn=bbrown";
  user.addressType = "EX";
  book.entries = {user};
  std::string error;
  ASSERT_TRUE(mapistandin::SaveAddressBook(mapistandin::AddressBookPath(), book, &error));
  testsupport::TempDir out;
  // The start selection depends on the settings file, so the test first makes sure that there is
  // none.
  ASSERT_FALSE(std::filesystem::exists(MbxexptIniPath()));
  CMbxexptDlg dialog(mapi_, {"", "", out.file("mailuser.dat"), false});
  SilentUi ui;
  dialog.SetUi(&ui);
  dialog.OnInitDialog();
  dialog.OnExport();
  // The dialog was never run with exec(); accepting it still sets the result.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The user has neither surname nor given name, so the display name stands in both places.
  EXPECT_EQ(testsupport::ReadFile(out.file("mailuser.dat")), "Bob Brown\tex:Bob Brown[bbrown]@/o=O\r\n");
  EXPECT_EQ(ui.messages.back(), "Export of mail users complete");
  // Started without settings file and switches: Exchange 2000, and empty
  // settings afterwards.
  EXPECT_EQ(dialog.GlobalAddressList(), 1);
  // The keys are listed as well, since a key with an empty value and a missing key can look the
  // same when read.
  EXPECT_EQ(platform::ProfileKeys(MbxexptIniPath(), "Environment"),
            (std::vector<std::string>{"Organisation", "Site"}));
  EXPECT_EQ(platform::ReadProfileString(MbxexptIniPath(), "Environment", "Organisation", "x"), "");
  EXPECT_EQ(platform::ReadProfileString(MbxexptIniPath(), "Environment", "Site", "x"), "");
}

// The window is never shown, so AddLine only stores the lines and paints nothing.
TEST_F(MbxexptDialogTest, TheProgressWindowKeepsItsLines) {
  CMBXEXPTdbg window;
  EXPECT_EQ(window.windowTitle(), "MAPI user export");
  EXPECT_EQ(window.geometry(), QRect(50, 50, 500, 200));
  window.AddLine("one");
  window.AddLine("two");
  EXPECT_EQ(window.Lines(), (std::vector<std::string>{"one", "two"}));
}

// Without a screen the dialog cannot be shown: the program says so and
// exits 1 instead of aborting in Qt.
TEST(MbxexptProgram, WithoutAScreenItSaysSoAndExitsOne) {
  std::string standardError;
  // The program runs as a process of its own, so an abort in Qt would not take the tests down with
  // it.
  EXPECT_EQ(testsupport::RunWithoutScreen(MGW_MBXEXPT, &standardError), 1);
  EXPECT_NE(standardError.find("mbxexpt: no screen"), std::string::npos) << standardError;
}

}  // namespace
