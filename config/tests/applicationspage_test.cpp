// The Applications page: installing each kind of definition, deleting,
// the RTF switch at OK, double clicks, and the update-disk loop.
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "config/applicationspage.h"
#include "config/associationsdlg.h"
#include "config/updatedlgs.h"
#include "configtest.h"
#include "msgkit/sysutil_registry.h"

namespace {

// Drives the Applications page through its own list widgets, in a temporary program directory.
// Define and Register prepare definition files and class keys before OnSetActive fills the
// available list. InstallLine then picks a line there and runs Install, and the results are read
// back from the installed list, the alerts, the registry and the ini file. The update-disk tests
// reuse this setup but call the copy functions and dialogs directly, since they need no page.
class ApplicationsPage : public configtest::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    // The base SetUp makes only DATA. SaveDefinition is given a bare file name and writes into
    // DATA/DEF, so that directory must exist before Define runs.
    std::filesystem::create_directories(Data("DEF"));
  }
  // A definition file in the definition directory.
  void Define(const std::string& file, const std::string& name, const std::string& classKey,
              const std::string& extensions) {
    // ExtensionList is one comma-separated string, such as "DOC,RTF". The ASSERT at the end leaves
    // only this helper, so a test goes on after a failed save, though it is marked failed.
    CListRegInstalles definition;
    definition.DisplayName = name;
    definition.ClassKey = classKey;
    definition.ExtensionList = extensions;
    definition.PrintCommand = "/p %1";
    ASSERT_EQ(definition.SaveDefinition(file), 1);
  }
  // A document class whose open command names an executable program.
  void Register(const std::string& classKey) {
    // Installing checks that the class is present in the environment, so the command names a
    // program that exists. A test that wants the refusal simply leaves this call out.
    ASSERT_EQ(SetRegString(platform::RegRoot::ClassesRoot, classKey + "\\shell\\open\\command",
                           "", "/bin/true %1"),
              1);
  }
  // Widgets are found by object name, which is the control id: 218 holds the available lines and
  // 217 the installed ones. The result is null when the id does not exist.
  static QListWidget* List(CConfApplications& page, const char* id) {
    return page.Widget()->findChild<QListWidget*>(id);
  }
  static QPushButton* Button(CConfApplications& page, const char* id) {
    return page.Widget()->findChild<QPushButton*>(id);
  }
  // Installs the available line whose text is `name`.
  static void InstallLine(CConfApplications& page, const QString& name) {
    // Exact matching matters because "Writer" is also part of "Other Writer". The check for an
    // empty result must come before front(), and the line must be current before Install, which
    // takes no argument and works on the selection.
    auto found = List(page, "218")->findItems(name, Qt::MatchExactly);
    ASSERT_FALSE(found.isEmpty()) << name.toStdString();
    List(page, "218")->setCurrentItem(found.front());
    page.Install();
  }
};

TEST_F(ApplicationsPage, ListsTheCatalogueAfterTheUpdateLine) {
  Define("WRITER.DF2", "Writer", "Writer.Document", "DOC,RTF");
  Define("ASCII.DF2", "ASCII", "", "TXT");
  CConfApplications page;
  page.OnSetActive();
  auto* available = List(page, "218");
  // Two definitions plus the fixed update line give three rows. ASCII comes before Writer although
  // it was defined second, so the order of creation does not decide.
  ASSERT_EQ(available->count(), 3);
  EXPECT_EQ(available->item(0)->text(), "New application or update");
  EXPECT_EQ(available->item(1)->text(), "ASCII");
  EXPECT_EQ(available->item(2)->text(), "Writer");
  EXPECT_EQ(available->currentRow(), 0);
  // Both buttons act on installed applications, so they stay disabled while nothing is installed.
  EXPECT_FALSE(Button(page, "191")->isEnabled());
  EXPECT_FALSE(Button(page, "259")->isEnabled());
}

// One page goes through all the cases in turn, and the order counts: the duplicate and the RTF
// conflict further down need Writer to be installed already.
TEST_F(ApplicationsPage, InstallsEachKindOfDefinitionAsItShould) {
  Define("ASCII.DF2", "ASCII", "", "TXT");
  Define("WRITER.DF2", "Writer", "Writer.Document", "DOC,RTF");
  Define("OTHER.DF2", "Other Writer", "Other.Document", "RTF");
  Define("ABSENT.DF2", "Absent", "Absent.Document", "ABS");
  Define("WANG.DF2", "Wang Imaging", "Wang.Image", "TIF");
  testsupport::WriteFile(Data("DEF/BROKEN.DF2"), "xx");  // listed, never loads
  Register("Writer.Document");
  Register("Other.Document");
  CConfApplications page;
  page.OnSetActive();
  InstallLine(page, "ASCII");  // no registry check
  InstallLine(page, "Writer");
  // A successful install makes the new line the current one, which is why Writer and not ASCII is
  // expected here.
  auto* installed = List(page, "217");
  ASSERT_EQ(installed->count(), 2);
  EXPECT_EQ(installed->currentItem()->text(), "Writer");
  EXPECT_TRUE(Button(page, "191")->isEnabled());

  InstallLine(page, "Writer");  // installed already
  EXPECT_EQ(configtest::Beeps().load(), 1);
  // Other.Document is registered, so the only obstacle left is the extension: its RTF is already
  // in Writer's "DOC,RTF". The alert names the application that holds it.
  InstallLine(page, "Other Writer");  // RTF belongs to Writer
  EXPECT_EQ(alerts_.shown().back().message,
            configtest::Shown("This application is conflicting with:\n\nWriter"));
  InstallLine(page, "Absent");
  EXPECT_EQ(Messages().back(),
            configtest::Shown("This application is not currently installed in your environment."));
  InstallLine(page, "Wang Imaging");  // the default system is Windows 2000
  // Only the first 40 characters are compared: CR LF and then the text as far as "on this ". The
  // rest of the message is left open.
  EXPECT_EQ(Messages().back().substr(0, 40),
            configtest::Shown("Wang Imaging is not available on this machine.").substr(0, 40));
  // The same line now gets past the platform check and fails the next one, as Wang.Image was never
  // registered. The changed message shows that the platform is checked before the registry.
  // TearDown resets the Windows version.
  platform::SelectWindowsPlatform(platform::WindowsPlatform::Windows95);
  InstallLine(page, "Wang Imaging");
  EXPECT_EQ(Messages().back(),
            configtest::Shown("This application is not currently installed in your environment."));
  // A definition that does not load installs nothing, not the one before.
  const std::size_t before = page.Model().Store().Applications().size();
  // A file that cannot be read has no display name, so its line shows the file name instead.
  InstallLine(page, "BROKEN.DF2");
  EXPECT_EQ(Messages().back(), configtest::Shown("Error reading disk."));
  EXPECT_EQ(page.Model().Store().Applications().size(), before);
  EXPECT_EQ(installed->count(), 2);
}

TEST_F(ApplicationsPage, AnInsoViewerGetsItsServerPathFromTheRegistry) {
  Define("INSO.DF2", "Inso Quick View", "Inso.Document", "QVW");
  Register("Inso.Document");
  // The path found under App Paths must arrive unchanged in the class's StdFileEditing server key.
  // The class itself is registered first, or the install would stop at the environment check.
  ASSERT_EQ(SetRegString(platform::RegRoot::LocalMachine,
                         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\qvp32.exe",
                         "", "/opt/inso/qvp32"),
            1);
  CConfApplications page;
  page.OnSetActive();
  InstallLine(page, "Inso Quick View");
  EXPECT_EQ(GetRegString(platform::RegRoot::ClassesRoot,
                         "Inso.Document\\protocol\\StdFileEditing\\Server", ""),
            "/opt/inso/qvp32");
  EXPECT_EQ(List(page, "217")->count(), 1);
}

TEST_F(ApplicationsPage, OkWritesRtfUsedAndTheLastDeleteDisablesTheButtons) {
  Define("WRITER.DF2", "Writer", "Writer.Document", "DOC,RTF");
  Register("Writer.Document");
  {
    // The inner block destroys the first page before the second is made, so the second can know of
    // Writer only through what OnOK saved.
    CConfApplications page;
    page.OnSetActive();
    InstallLine(page, "Writer");
    page.OnOK();
  }
  EXPECT_EQ(Ini("General", "RTF_Used"), "1");
  platform::RegKey verb;
  EXPECT_EQ(platform::RegKey::Open(platform::RegRoot::ClassesRoot,
                                   "Writer.Document\\shell\\FaxConvert", &verb),
            platform::RegResult::Ok);
  CConfApplications page;
  page.OnSetActive();
  auto* installed = List(page, "217");
  ASSERT_EQ(installed->count(), 1);
  // The test selects no line first, so the Delete key has to work on the line that activation left
  // current.
  QTest::keyClick(installed, Qt::Key_Delete);
  EXPECT_EQ(installed->count(), 0);
  EXPECT_FALSE(Button(page, "191")->isEnabled());
  EXPECT_FALSE(Button(page, "259")->isEnabled());
  // RTF_Used follows what is installed when OK runs: "1" while Writer holds RTF, and "0", written
  // out, once the list is empty.
  page.OnOK();
  EXPECT_EQ(Ini("General", "RTF_Used"), "0");
}

TEST_F(ApplicationsPage, DoubleClicksInstallUpdateAndAssociate) {
  Define("ASCII.DF2", "ASCII", "", "TXT");
  CConfApplications page;
  int askedPath = 0;
  UpdateDialogs dialogs;
  // Returning false stands for a cancelled path dialog. The update loop must then end, so one
  // double click gives exactly one question.
  dialogs.askPath = [&](QWidget*, std::string*) {
    ++askedPath;
    return false;
  };
  page.SetUpdateDialogs(dialogs);
  page.OnSetActive();
  // The page is shown so that the lists are laid out and visualItemRect gives a usable position to
  // click.
  page.Widget()->show();
  auto* available = List(page, "218");
  // Item views take mouse input on their viewport, and visualItemRect is in viewport coordinates,
  // so the events go there and not to the list itself.
  auto doubleClick = [](QListWidget* list, int row) {
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  };
  doubleClick(available, 0);
  EXPECT_EQ(askedPath, 1);
  doubleClick(available, 1);
  ASSERT_EQ(List(page, "217")->count(), 1);
  // A double click on the installed line opens its associations.
  bool opened = false;
  // The watch has to be in place before the double click, because the modal dialog blocks that
  // call until it is closed.
  windowstest::WhenModal watch(
      [&](QWidget* dialog) {
        opened = dialog->objectName() == "147";
      },
      "2");
  doubleClick(List(page, "217"), 0);
  EXPECT_TRUE(opened);
}

// An empty subclass gives these tests their own suite name while keeping the DEF directory and
// helpers of the page fixture.
class UpdateDisk : public ApplicationsPage {};

TEST_F(UpdateDisk, AMissingPathOrEmptyCatalogueAsksAgainThenCopiesTheChosen) {
  const std::string disk = dir_.file("disk");
  std::filesystem::create_directories(disk);
  const std::string empty = dir_.file("empty");
  std::filesystem::create_directories(empty);
  // Three definitions on the disk; one of them also installed already.
  {
    // SaveDefinition can write only to the definition directory, so each file is saved there,
    // copied to the disk and removed again. Otherwise A and C would already exist and the final
    // checks would prove nothing.
    for (const char* name : {"A", "B", "C"}) {
      CListRegInstalles definition;
      definition.DisplayName = std::string("App ") + name;
      definition.ExtensionList = name;
      ASSERT_EQ(definition.SaveDefinition(std::string(name) + ".DF2"), 1);
      std::filesystem::copy_file(Data(std::string("DEF/") + name + ".DF2"),
                                 disk + "/" + name + ".DF2");
      std::filesystem::remove(Data(std::string("DEF/") + name + ".DF2"));
    }
    // The text "old" marks the earlier copy of B, so a changed content later proves that copying
    // overwrites.
    testsupport::WriteFile(Data("DEF/B.DF2"), "old");
  }
  std::vector<std::string> answers{dir_.file("missing"), empty, disk};
  std::size_t asked = 0;
  UpdateDialogs dialogs;
  // Each question takes the next answer: missing, empty, then the real disk. A fourth question
  // would make at() throw instead of looping for ever.
  dialogs.askPath = [&](QWidget*, std::string* path) {
    *path = answers.at(asked++);
    return true;
  };
  int chosen = 0;
  dialogs.choose = [&](QWidget*, const std::string& path, CListRegInstalles* catalogue) {
    ++chosen;
    EXPECT_EQ(path, disk);
    ASSERT_EQ(catalogue->Catalogue.size(), 3u);
    // The numbers are positions in the catalogue, so {0, 1} takes A and B and leaves C. An empty
    // result means that no copy failed.
    EXPECT_TRUE(CopyDefinitions(path, *catalogue, {0, 1}).empty());
  };
  RunUpdateDiskInstallation(nullptr, dialogs);
  EXPECT_EQ(asked, 3u);
  EXPECT_EQ(chosen, 1);
  EXPECT_TRUE(platform::Exists(Data("DEF/A.DF2")));
  EXPECT_NE(configtest::FileText(Data("DEF/B.DF2")), "old");  // replaced
  EXPECT_FALSE(platform::Exists(Data("DEF/C.DF2")));
}

TEST_F(UpdateDisk, ExpandsACompressedDefinitionAndReportsAFailedCopy) {
  const std::string disk = dir_.file("disk");
  std::filesystem::create_directories(disk);
  // An SZDD file holding "hello" (5 bytes, literals only).
  const std::string szdd = std::string("SZDD\x88\xF0\x27\x33" "A", 9) + '\0' +
                           std::string("\x05\x00\x00\x00", 4) + '\xFF' + "hello";
  testsupport::WriteFile(disk + "/Z.DF2", szdd);
  CListRegInstalles catalogue;
  // GONE.DF2 is in the catalogue but not on the disk, so exactly one of the two copies fails. The
  // failure list holds the file name, not the display name.
  catalogue.Catalogue = {{"Z", "Z.DF2"}, {"Gone", "GONE.DF2"}};
  const std::vector<std::string> failed = CopyDefinitions(disk, catalogue, {0, 1});
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0], "GONE.DF2");
  EXPECT_EQ(configtest::FileText(Data("DEF/Z.DF2")), "hello");
  // The dialog reports the failure.
  CDlgAddApplication dialog(disk, &catalogue);
  auto* list = dialog.findChild<QListWidget*>("236");
  auto* add = dialog.findChild<QPushButton*>("1");
  EXPECT_FALSE(add->isEnabled());
  // Rows follow the catalogue, so row 1 is the file that cannot be copied. Selecting it is also
  // what enables the add button.
  list->item(1)->setSelected(true);
  EXPECT_TRUE(add->isEnabled());
  dialog.accept();
  EXPECT_EQ(Messages().back(), configtest::Shown("Unable to save file GONE.DF2"));
}

TEST_F(UpdateDisk, ThePathDialogStartsAtMedia) {
  CDlgAppDisk dialog;
  auto* edit = dialog.findChild<QLineEdit*>("235");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->text(), "/media/");
  // The whole start path is selected, so typing replaces it at once.
  EXPECT_EQ(edit->selectedText(), "/media/");
}

}  // namespace
