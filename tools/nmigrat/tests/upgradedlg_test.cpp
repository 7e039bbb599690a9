// The real dialog of nmigrat, offscreen, on the built libnnotes.so loaded
// from the program directory: its start values, OK to the end, a missing
// field, a library that cannot be found, and PATH at the start and end.
#include "tools/nmigrat/upgradedlg.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <functional>

#include "platform/dirs.h"
#include "tools/nmigrat/tests/upgradefixture.h"
#include "tools/nmigrat/upgradeapp.h"
#include "tools/nmigrat/upgradedialogs.h"

// fontconfig's cache and the X platform's session bus stay for the life of
// the process; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus-1\n"; }

namespace {

using nmigrat::Field;

// Made on the first call and left alive until the process ends, so the tests share one
// application. argc and argv are static because QApplication keeps referring to them after its
// constructor returns.
QApplication& Application() {
  static int argc = 1;
  static char name[] = "nmigrat_dialog_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Answers every modal window that opens, until stopped: `answer` gets the
// window and its object name; the windows seen are kept.
class ModalAnswerer {
 public:
  // A modal window holds its caller in an event loop of its own, so the test cannot act until it
  // closes. The timer fires inside that loop and looks for the modal window every 10 ms. The
  // answerer must therefore exist before the call that opens the window.
  explicit ModalAnswerer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      // A window still open at the next tick is the one in last_ and is passed over. last_ is set
      // before the answer runs, because an answer may start an event loop in which the timer fires
      // again.
      if (!modal || modal == last_) return;
      last_ = modal;
      seen.push_back(modal->objectName().toStdString());
      answer_(modal);
    });
    timer_.start();
  }
  std::vector<std::string> seen;

 private:
  std::function<void(QWidget*)> answer_;
  QTimer timer_;
  QWidget* last_ = nullptr;
};

// The controls are found by their numeric id, kept as the object name. A missing button fails the
// test and returns from here without the click, but the caller goes on.
void Click(QWidget* window, const char* id) {
  auto* button = window->findChild<QAbstractButton*>(id);
  ASSERT_NE(button, nullptr) << id;
  button->click();
}

// The application must exist before a test builds a widget. The program directory is the build's
// here, so the dialog's constructor finds libnnotes.so there; tests that need it missing point the
// directory elsewhere first.
class UpgradeDlgTest : public UpgradeFixture {
 protected:
  void SetUp() override {
    Application();
    UpgradeFixture::SetUp();
    notes_.Unload();  // the dialog loads its own
    platform::SetProgramDirectory(MGW_BIN_DIR);
  }
  void TearDown() override {
    // The program directory outlives the test object, so it is put back whatever the test set it
    // to.
    platform::SetProgramDirectory("");
    UpgradeFixture::TearDown();
  }
};

TEST_F(UpgradeDlgTest, OkCopiesBothTemplatesAndEndsWithTheDoneDialog) {
  CUpgradeDlg dialog(notes_, tmp_.file("work"));
  // The library is loaded by the constructor already, before OnInitDialog runs.
  EXPECT_TRUE(notes_.IsLoaded());
  EXPECT_EQ(notes_.Path(), std::string(MGW_BIN_DIR) + "/libnnotes.so");
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(dialog.windowTitle(), "Corvane Lotus Notes Upgrade");
  EXPECT_EQ(dialog.findChild<QLineEdit*>("1000")->text().toStdString(),
            tmp_.file("work/enu/faxnames.ntf"));
  EXPECT_EQ(dialog.findChild<QLineEdit*>("1003")->text(), "PubNames.Ntf");
  EXPECT_EQ(dialog.findChild<QLineEdit*>("1001")->text().toStdString(),
            tmp_.file("work/enu/faxmail46.ntf"));
  EXPECT_EQ(dialog.findChild<QLineEdit*>("1004")->text(), "Mail46.Ntf");
  for (const char* id : {"1005", "1006", "1007", "1008"})
    EXPECT_NE(dialog.findChild<QToolButton*>(id), nullptr) << id;
  dialog.show();

  bool helpEnabled = false;
  ModalAnswerer answerer([&](QWidget* modal) {
    if (modal->objectName() == "144") {
      // The button is read while window 144 is open; the click on "2" then ends that window and
      // lets OK return.
      helpEnabled = modal->findChild<QPushButton*>("1")->isEnabled();
      Click(modal, "2");
    }
  });
  // click() comes back after the whole upgrade and its end dialog, so the checks below see the
  // final state.
  dialog.findChild<QPushButton*>("1")->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Fresh targets hold none of the elements, so no replace question appears before 144.
  EXPECT_EQ(answerer.seen, std::vector<std::string>{"144"});
  EXPECT_TRUE(helpEnabled);
  ASSERT_NE(dialog.Progress(), nullptr);
  // The progress window is hidden at the end, not destroyed, so its last value can still be read.
  EXPECT_EQ(dialog.Progress()->findChild<QProgressBar*>("1006")->value(), 100);
  EXPECT_FALSE(dialog.Progress()->isVisible());
  // The field says PubNames.Ntf and the file is pubnames.ntf: the target was found despite the
  // different case.
  EXPECT_EQ(CountNamed(tmp_.file("data/pubnames.ntf"), "CRProfileView"), 1);
  EXPECT_EQ(CountNamed(tmp_.file("data/mail46.ntf"), "FaxMemo"), 1);
}

TEST_F(UpgradeDlgTest, ReplaceQuestionAndErrorsDialog) {
  {
    // This first run fills the targets so that the second one has something to replace. Its scope
    // ends the answerer too; otherwise its timer would go on clicking "2" in the windows of the
    // second run.
    CUpgradeDlg first(notes_, tmp_.file("work"));
    ASSERT_TRUE(first.OnInitDialog());
    ModalAnswerer quit([](QWidget* modal) { Click(modal, "2"); });
    first.OnOK();
  }
  // The first copy fails with status 0x0312, so the run ends with window 146 in place of 144.
  WriteNotesIni("[Faults]\nNSFDbCopyNote=0x0312,1\n");
  CUpgradeDlg dialog(notes_, tmp_.file("work"));
  ASSERT_TRUE(dialog.OnInitDialog());
  bool ticked = false;
  ModalAnswerer answerer([&](QWidget* modal) {
    if (modal->objectName() == "136") Click(modal, "1014");  // Yes to All
    if (modal->objectName() == "146") {
      ticked = modal->findChild<QAbstractButton*>("1015")->isChecked();
      modal->findChild<QAbstractButton*>("1015")->setChecked(false);
      Click(modal, "1");
    }
  });
  dialog.OnOK();
  // Window 136 comes once: Yes to All answers for the remaining elements as well.
  EXPECT_EQ(answerer.seen, (std::vector<std::string>{"136", "146"}));
  EXPECT_TRUE(ticked) << "the box is ticked when the dialog opens";
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // The failed copy was the one of CRCover, and the target still has its old element.
  EXPECT_EQ(CountNamed(tmp_.file("data/pubnames.ntf"), "CRCover"), 1);
}

TEST_F(UpgradeDlgTest, AnEmptyFieldKeepsTheDialogOpen) {
  CUpgradeDlg dialog(notes_, tmp_.file("work"));
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.show();
  // Blanks count as empty. This is the last of the four fields, so the check has passed the other
  // three before it stops.
  dialog.findChild<QLineEdit*>("1004")->setText("   ");
  std::string text;
  std::string caption;
  ModalAnswerer answerer([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    text = box->text().toStdString();
    caption = box->windowTitle().toStdString();
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    box->accept();
  });
  dialog.findChild<QPushButton*>("1")->click();
  EXPECT_EQ(caption, "Field required");
  EXPECT_EQ(text, "Please specify a path for this database.");
  // 0 is also the value of QDialog::Rejected, so the result alone does not tell an open dialog
  // from a cancelled one; isVisible() does, which is why the dialog was shown first.
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.focusWidget(), dialog.findChild<QLineEdit*>("1004"));
}

TEST_F(UpgradeDlgTest, NoLibraryEndsTheDialog) {
  // Neither the program directory nor a Notes directory holds the library.
  platform::SetProgramDirectory(tmp_.file("work"));
  testsupport::ScopedEnv path("PATH", "/usr/bin");
  CUpgradeDlg dialog(notes_, tmp_.file("work"));
  EXPECT_FALSE(notes_.IsLoaded());
  std::string caption;
  ModalAnswerer answerer([&](QWidget* modal) {
    caption = modal->windowTitle().toStdString();
    EXPECT_EQ(qobject_cast<QMessageBox*>(modal)->text(), "Can not load this DLL!");
    qobject_cast<QMessageBox*>(modal)->accept();
  });
  // The constructor leaves a failed load unreported; OnInitDialog shows the message and answers
  // false. The answerer has to be running by now, as the message box waits for it.
  EXPECT_FALSE(dialog.OnInitDialog());
  EXPECT_EQ(caption, "libnnotes.so");
}

TEST_F(UpgradeDlgTest, TheNotesDirectoryIsTriedAfterTheProgramDirectory) {
  // The Notes program directory (the data directory's parent) holds a
  // copy of the library; the program directory does not.
  platform::SetProgramDirectory(tmp_.file("work"));
  std::filesystem::copy_file(std::string(MGW_BIN_DIR) + "/libnnotes.so", tmp_.file("libnnotes.so"));
  // The trust check refuses a directory that others may write to, so the mode is set explicitly.
  std::filesystem::permissions(tmp_.path(), std::filesystem::perms::owner_all);
  testsupport::ScopedEnv path("PATH", "/usr/bin");
  CUpgradeDlg dialog(notes_, tmp_.file("work"));
  // The constructor tries the program directory alone; the Notes directory is tried in
  // OnInitDialog, which also appends it to PATH.
  EXPECT_FALSE(notes_.IsLoaded());
  ASSERT_TRUE(dialog.OnInitDialog());
  EXPECT_EQ(notes_.Path(), tmp_.file("libnnotes.so"));
  EXPECT_EQ(std::string(std::getenv("PATH")), "/usr/bin:" + tmp_.path());
}

TEST_F(UpgradeDlgTest, TheAppAppendsToPathAndRestoresIt) {
  testsupport::WriteFile(tmp_.file("windows/Notes.ini"),
                         "[Notes]\r\nDirectory=/opt/lotus/notes/data\r\n");
  // The fixture's NOTES.INI would name another data directory. With it gone, the setting comes
  // from Notes.ini, whose parent of /opt/lotus/notes/data gives /opt/lotus/notes.
  std::filesystem::remove(tmp_.file("windows/NOTES.INI"));
  testsupport::ScopedEnv path("PATH", "/usr/bin:/bin");
  {
    // The inner scope matters: PATH is restored when the app is destroyed, and the last check
    // needs that to have happened.
    CUpgradeApp app(tmp_.file("work"));
    EXPECT_EQ(std::string(std::getenv("PATH")), "/usr/bin:/bin:/opt/lotus/notes");
    ASSERT_TRUE(app.Notes().LoadFromProgramDirectory());
  }
  EXPECT_EQ(std::string(std::getenv("PATH")), "/usr/bin:/bin");
}

}  // namespace
