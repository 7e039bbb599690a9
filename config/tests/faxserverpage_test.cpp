// The Fax Server page: what it opens with, what it accepts and writes, and
// its run as a modal dialog.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "config/faxserverpage.h"
#include "mgw32/dialogresult.h"
#include "configtest.h"

namespace {

// Each test works on the page through its path field, control 290, and compares what is stored
// under the Corvane section. The usual order is OnSetActive, OnKillActive, OnOK; DoModal is tested
// separately.
class FaxServerPage : public configtest::ConfigTest {
 protected:
  static QLineEdit* Edit(CConfFaxServer& page) {
    return page.Widget()->findChild<QLineEdit*>("290");
  }
};

TEST_F(FaxServerPage, OpensWithTheStoredDirectoryElseTheServerPath) {
  // With only PathFaxout stored, the page falls back to that path unchanged. Once Directory is set
  // as well, Directory wins.
  SetIni("Corvane", "PathFaxout", "/srv/corvane/FAXOUT/");
  EXPECT_EQ(FaxServerShownPath(), "/srv/corvane/FAXOUT/");
  SetIni("Corvane", "Directory", "/srv/corvane/");
  CConfFaxServer page;
  page.OnSetActive();
  EXPECT_EQ(Edit(page)->text(), "/srv/corvane/");
  EXPECT_EQ(page.Widget()->findChild<QLabel*>("292")->text(), "Corvane Path: ");
  EXPECT_FALSE(page.Widget()->findChild<QPushButton*>("291")->icon().isNull());
}

TEST_F(FaxServerPage, AcceptsOnlyAnExistingPathAndWritesOnlyTheDirectory) {
  const std::string server = dir_.file("server");
  std::filesystem::create_directories(server);
  const struct {
    std::string path;
    bool accepted;
  } cases[] = {{"", false}, {dir_.file("missing"), false}, {server, true}, {server + "/", true}};
  // The refused paths must come first: an accepted one stores Directory, and the "<absent>"
  // expected for a refusal would no longer hold.
  for (const auto& c : cases) {
    CConfFaxServer page;
    page.OnSetActive();
    Edit(page)->setText(QString::fromStdString(c.path));
    EXPECT_EQ(page.OnKillActive(), c.accepted) << c.path;
    if (!c.accepted) {
      EXPECT_EQ(Messages().back(), configtest::Shown("Input invalid."));
      // A refused path stays in the field fully selected, so typing replaces it.
      EXPECT_EQ(Edit(page)->selectedText().toStdString(), c.path);
    }
    // OnOK is called even after a refusal, to show that the page remembers the failed check and
    // writes nothing.
    page.OnOK();
    EXPECT_EQ(Ini("Corvane", "Directory"), c.accepted ? c.path : "<absent>") << c.path;
  }
  // Reopens with what was stored, as typed.
  CConfFaxServer page;
  page.OnSetActive();
  EXPECT_EQ(Edit(page)->text().toStdString(), server + "/");
  EXPECT_EQ(Ini("Corvane", "PathFaxout"), "<absent>");
}

TEST_F(FaxServerPage, WritesNothingForAnotherFaxServer) {
  // With this code the label changes and a valid path is still accepted, yet OnOK leaves the
  // driver ini uncreated.
  router::SetFaxServerCode(10);
  CConfFaxServer page;
  page.OnSetActive();
  EXPECT_EQ(page.Widget()->findChild<QLabel*>("292")->text(), "Fax Server Path:");
  Edit(page)->setText(QString::fromStdString(dir_.path()));
  ASSERT_TRUE(page.OnKillActive());
  page.OnOK();
  EXPECT_FALSE(platform::Exists(DriverIni()));
}

TEST_F(FaxServerPage, RunsAloneAsAModalDialog) {
  CConfFaxServer page;
  int shown = 0;
  {
    // The watcher has to exist before DoModal, which does not return until the dialog has closed.
    // Its callback fills in the path while the dialog is open.
    windowstest::WhenModal watch(
        [&](QWidget* dialog) {
          ++shown;
          dialog->findChild<QLineEdit*>("290")->setText(QString::fromStdString(dir_.path()));
        },
        "1");
    EXPECT_EQ(page.DoModal(), mgw32::kDialogOk);
  }
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(Ini("Corvane", "Directory"), dir_.path());
  EXPECT_EQ(page.Widget()->parent(), nullptr);
}

}  // namespace
