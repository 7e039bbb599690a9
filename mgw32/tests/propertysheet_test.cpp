// The configuration property sheet with recording pages, and the restart
// question.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTabWidget>

#include "mgw32/mypropertysheet.h"
#include "mgw32/restartdlg.h"
#include "mgw32/tests/windowstest.h"
#include "platform/eventlog.h"
#include "router/context.h"

namespace {

// The counters live outside the pages, in the fixture or the test, so they can still be read after
// a sheet has destroyed its pages. Each RecordingPage adds to the log it was given, and the tests
// drive a sheet through clicks in its modal loop and then compare the counts. A log must therefore
// outlive its page, whose destructor still writes to it.
struct PageLog {
  int setActive = 0, killActive = 0, ok = 0, cancel = 0, help = 0, destroyed = 0;
  int hideLanguage = 0;
};

class RecordingPage : public ConfigPage {
 public:
  RecordingPage(QString caption, PageLog* log) : caption_(std::move(caption)), log_(log) {
    widget_ = new QLabel(caption_);
  }
  ~RecordingPage() override {
    // The QPointer turns null if something else, such as a Qt parent, deletes the widget first,
    // and deleting null does nothing, so the widget cannot be deleted twice.
    delete widget_.data();
    ++log_->destroyed;
  }
  QWidget* Widget() override { return widget_; }
  QString Caption() const override { return caption_; }
  void OnSetActive() override { ++log_->setActive; }
  // The call is counted even when it refuses; returning false keeps the sheet on this page and
  // blocks OK.
  bool OnKillActive() override {
    ++log_->killActive;
    return valid;
  }
  void OnOK() override { ++log_->ok; }
  void OnCancel() override { ++log_->cancel; }
  void OnHelp() override { ++log_->help; }
  void HideLanguage() override { ++log_->hideLanguage; }

  bool valid = true;
  QPointer<QWidget> widget_;

 private:
  QString caption_;
  PageLog* log_;
};

// Puts recording pages behind each sheet the tests build. The index in logs_ follows the factory:
// 0 applications, 1 rendering, 2 e-mail, 3 fax server. The factory is process-wide and refers to
// this fixture, so TearDown must remove it.
class PropertySheet : public ::testing::Test {
 protected:
  void SetUp() override {
    windowstest::App();
    windowstest::LoadStrings();
    router::SetApplicationName("Fax Gateway");
    SetConfigPageFactory([this](CMyPropertySheet*) {
      ConfigPages pages;
      pages.applications = std::make_unique<RecordingPage>("Applications", &logs_[0]);
      pages.rendering = std::make_unique<RecordingPage>("Rendering", &logs_[1]);
      pages.email = std::make_unique<RecordingPage>("E-Mail", &logs_[2]);
      // Read when the factory runs, so a test has to change it before it builds its sheet. When
      // false, the fax server page stays null.
      if (withFaxServerPage_)
        pages.faxServer = std::make_unique<RecordingPage>("Fax Server", &logs_[3]);
      return pages;
    });
  }
  void TearDown() override {
    SetConfigPageFactory(nullptr);
    router::ResetContext();
  }
  static RecordingPage* Recording(CMyPropertySheet& sheet, SheetPage which) {
    // The cast holds because the factory above makes only RecordingPage objects.
    return static_cast<RecordingPage*>(sheet.Page(which));
  }
  static QTabWidget* Tabs(QWidget* sheet) { return sheet->findChild<QTabWidget*>("tabs"); }

  PageLog logs_[4];
  bool withFaxServerPage_ = true;
};

TEST_F(PropertySheet, TitledWithTheApplicationNameAndBuiltWithFourPages) {
  {
    CMyPropertySheet sheet;
    EXPECT_EQ(sheet.windowTitle(), "Fax Gateway Properties");
    for (auto which : {SheetPage::applications, SheetPage::rendering, SheetPage::email,
                       SheetPage::faxServer})
      ASSERT_NE(sheet.Page(which), nullptr);
    EXPECT_EQ(sheet.Page(SheetPage::email)->Caption(), "E-Mail");
    // Building the pages does not add them: all four exist, but no tab is there until AddPage is
    // called.
    EXPECT_EQ(sheet.GetPageCount(), 0);
  }
  // Destroyed with the sheet, each once, the added ones included.
  for (const PageLog& log : logs_) EXPECT_EQ(log.destroyed, 1);
}

TEST_F(PropertySheet, AddsOnlyItsOwnPagesOnce) {
  withFaxServerPage_ = false;
  CMyPropertySheet sheet;
  PageLog strangerLog;
  RecordingPage stranger("Stranger", &strangerLog);
  // AddPage answers 1 for a page it takes and 0 for one it does not: here a null page, a page the
  // sheet does not own, and a page already added.
  EXPECT_EQ(sheet.AddPage(sheet.Page(SheetPage::faxServer)), 0);  // not provided
  EXPECT_EQ(sheet.AddPage(&stranger), 0);
  EXPECT_EQ(sheet.AddPage(sheet.Page(SheetPage::email)), 1);
  EXPECT_EQ(sheet.AddPage(sheet.Page(SheetPage::email)), 0);
  EXPECT_EQ(sheet.GetPageCount(), 1);
  EXPECT_EQ(Tabs(&sheet)->tabText(0), "E-Mail");
}

TEST_F(PropertySheet, WithoutPagesItIsNeverShown) {
  CMyPropertySheet sheet;
  // The four pages exist but none was added, so DoModal returns cancel at once, and no page hears
  // OnCancel because no dialog was ever open.
  EXPECT_EQ(sheet.DoModal(), mgw32::kDialogCancel);
  EXPECT_FALSE(sheet.isVisible());
  for (const PageLog& log : logs_) EXPECT_EQ(log.cancel, 0);
}

TEST_F(PropertySheet, OpensOnPageOneAndOkStoresEveryAddedPage) {
  CMyPropertySheet sheet;
  sheet.AddPage(sheet.Page(SheetPage::applications));
  sheet.AddPage(sheet.Page(SheetPage::rendering));
  sheet.AddPage(sheet.Page(SheetPage::email));
  int shown = -1;
  // DoModal blocks, so what happens inside it must be arranged beforehand: the callback looks at
  // the open dialog, then the button with the given object name is pressed, "1" for OK and "2" for
  // cancel.
  windowstest::WhenModal clicker([&](QWidget*) { shown = sheet.GetActiveIndex(); }, "1");
  EXPECT_EQ(sheet.DoModal(), mgw32::kDialogOk);
  // Three pages were added and no active page was set, so the sheet starts on index 1, the
  // rendering page. That page alone is asked through OnKillActive, while OnOK goes to each of the
  // three.
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(logs_[1].setActive, 1);
  EXPECT_EQ(logs_[1].killActive, 1);  // OK asks the visible page first
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(logs_[i].ok, 1) << i;
    EXPECT_EQ(logs_[i].cancel, 0) << i;
  }
  EXPECT_EQ(logs_[3].ok, 0);  // never added
}

TEST_F(PropertySheet, FirstPageActiveAndCancelTellsEveryPage) {
  CMyPropertySheet sheet;
  sheet.AddPage(sheet.Page(SheetPage::email));
  sheet.SetActivePage(0);  // page 1 does not exist: the only page shows
  ConfigPage* shown = nullptr;
  windowstest::WhenModal clicker([&](QWidget*) { shown = sheet.GetActivePage(); }, "2");
  EXPECT_EQ(sheet.DoModal(), mgw32::kDialogCancel);
  EXPECT_EQ(shown, sheet.Page(SheetPage::email));
  EXPECT_EQ(logs_[2].cancel, 1);
  EXPECT_EQ(logs_[2].ok, 0);
}

TEST_F(PropertySheet, AnInvalidPageKeepsTheFocusAndRefusesOk) {
  CMyPropertySheet sheet;
  sheet.AddPage(sheet.Page(SheetPage::applications));
  sheet.AddPage(sheet.Page(SheetPage::rendering));
  // Without this the sheet would open on index 1, and the invalid page would not be the one that
  // shows.
  sheet.SetActivePage(0);
  Recording(sheet, SheetPage::applications)->valid = false;
  int afterSwitch = -1;
  bool stillOpenAfterOk = false;
  windowstest::WhenModal clicker(
      [&](QWidget* dialog) {
        // The switch is undone within this call: the invalid page refuses to be left, so the index
        // read next is 0 again, and page 1 never gets OnSetActive.
        Tabs(dialog)->setCurrentIndex(1);
        afterSwitch = sheet.GetActiveIndex();
        dialog->findChild<QAbstractButton*>("1")->click();
        stillOpenAfterOk = dialog->isVisible();
        // Help goes to the page that shows.
        dialog->findChild<QAbstractButton*>("57670")->click();
      },
      "2");
  // Cancel closes the sheet even though the page is invalid; only leaving the page and OK depend
  // on its consent.
  EXPECT_EQ(sheet.DoModal(), mgw32::kDialogCancel);
  EXPECT_EQ(afterSwitch, 0);
  EXPECT_TRUE(stillOpenAfterOk);
  EXPECT_EQ(logs_[0].ok, 0);
  EXPECT_EQ(logs_[0].help, 1);
  EXPECT_EQ(logs_[1].help, 0);
  EXPECT_EQ(logs_[1].setActive, 0);
}

TEST_F(PropertySheet, PageWidgetsOutliveTheirTabsUntilThePagesGo) {
  QPointer<QWidget> widget;
  {
    CMyPropertySheet sheet;
    sheet.AddPage(sheet.Page(SheetPage::rendering));
    // Only watches the widget. It turns null when the widget is deleted, which is checked after
    // the sheet has gone.
    widget = sheet.Page(SheetPage::rendering)->Widget();
    ASSERT_FALSE(widget.isNull());
  }
  // The page deleted its widget once; the tab widget did not delete it first.
  EXPECT_TRUE(widget.isNull());
  EXPECT_EQ(logs_[1].destroyed, 1);
}

TEST_F(PropertySheet, RunnerShowsTheRunsPagesInOrderFromTheFirst) {
  // As the configuration check asks for a first configuration.
  ConfigSheetRun run;
  // The order differs from the factory's on purpose: the tabs must follow this list, and the sheet
  // must start on index 0 instead of the index 1 that it takes by default.
  run.pages = {ConfigSheetPage::email, ConfigSheetPage::applications};
  run.hideLanguage = true;
  QStringList tabs;
  int active = -1;
  auto look = [&](QWidget* dialog) {
    QTabWidget* shown = Tabs(dialog);
    for (int i = 0; i < shown->count(); ++i) tabs << shown->tabText(i);
    active = shown->currentIndex();
  };
  {
    windowstest::WhenModal clicker(look, "1");
    EXPECT_EQ(RunConfigSheet(nullptr, run), 1);
  }
  EXPECT_EQ(tabs, QStringList({"E-Mail", "Applications"}));
  EXPECT_EQ(active, 0);
  EXPECT_EQ(logs_[2].hideLanguage, 1);
  EXPECT_EQ(logs_[2].ok, 1);
  {
    windowstest::WhenModal clicker(nullptr, "2");
    run.hideLanguage = false;
    EXPECT_EQ(RunConfigSheet(nullptr, run), 0);
  }
  // The logs add up over both runs, so a count still at 1 means that the second run, with
  // hideLanguage false, did not call it again.
  EXPECT_EQ(logs_[2].hideLanguage, 1);
  EXPECT_EQ(logs_[2].cancel, 1);
}

TEST_F(PropertySheet, RunnerShowsNothingForAPageNotProvided) {
  SetConfigPageFactory(nullptr);
  ConfigSheetRun run;
  run.pages = {ConfigSheetPage::rendering};
  // With no factory the sheet has no rendering page to add, so the result is 0, the same as for
  // cancel. No clicker is set up, so a dialog that did open would block the test here.
  EXPECT_EQ(RunConfigSheet(nullptr, run), 0);  // returns at once, nothing shown
  EXPECT_EQ(RunConfigSheet(nullptr, ConfigSheetRun{}), 0);
}

class RestartQuestion : public ::testing::Test {
 protected:
  void SetUp() override {
    windowstest::App();
    // The former sink is kept and put back in TearDown, because the sink is process-wide and
    // events_ goes away with the fixture.
    previous_ = platform::SetEventSink(&events_);
  }
  void TearDown() override { platform::SetEventSink(previous_); }
  platform::RecordingEventSink events_;
  platform::EventSink* previous_ = nullptr;
};

// Pressing restart leaves one warning in the event log and DoModal simply returns OK; pressing
// continue leaves no record and returns cancel.
TEST_F(RestartQuestion, RestartAsksOnceAndRestartsNothingContinueAsksNothing) {
  struct Case {
    const char* button;
    int result;
    std::size_t requests;
  };
  for (const Case& c : {Case{"1", mgw32::kDialogOk, 1}, Case{"2", mgw32::kDialogCancel, 0}}) {
    // Cleared for each button, so that the restart record of the first row does not count against
    // the second.
    events_.Clear();
    CRestartDlg dialog;
    QString caption, first, second;
    windowstest::WhenModal clicker(
        [&](QWidget* shown) {
          // The texts are copied while the dialog is open and compared after DoModal has returned.
          caption = shown->windowTitle();
          first = shown->findChild<QAbstractButton*>("1")->text();
          second = shown->findChild<QAbstractButton*>("2")->text();
        },
        c.button);
    EXPECT_EQ(dialog.DoModal(), c.result) << c.button;
    EXPECT_EQ(caption, "Information");
    EXPECT_EQ(first, "&Restart Windows");
    EXPECT_EQ(second, "&Continue");
    ASSERT_EQ(events_.records().size(), c.requests) << c.button;
    if (c.requests) {
      EXPECT_EQ(events_.records()[0].type, platform::EventType::Warning);
    }
  }
}

}  // namespace
