// The main dialog, driven offscreen: start-up values, thresholds, the close
// commands, rendering progress, placement, hidden mode, menus, commands,
// and the stop on "ConvMail" 6 and on a stop signal, idle and during a pass.
#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QTabWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <thread>

#include "apptest.h"
#include "platform/clock.h"
#include "mgw32/maindlg.h"
#include "mgw32/mgw32app.h"
#include "mgw32/mypropertysheet.h"
#include "msgkit/mvia.h"
#include "router/filtre.h"
#include "router/listservice.h"
#include "router/mailloop.h"

namespace {

// Drives the main dialog inside the test process, against an install tree whose ini and data files
// each test prepares first. MakeDialog swaps the parts that would wait for a user, the property
// sheet and the communication dialog, for callbacks held in the fixture. A test then either calls
// OnInitDialog and pokes the dialog directly, or enters its modal loop through RunWith and acts
// from timers. Results are read from the router's process-wide state, from a recording fax side
// and from widgets found by object name. Because that state outlives a dialog, tests set it to
// known values before they act, and the ini must be written before OnInitDialog reads it.
class MainDlgTest : public apptest::AppTest {
 public:
  // Sets the process-wide switches again for each test, because some tests turn hidden mode off
  // and leave it so.
  void SetUp() override {
    AppTest::SetUp();
    router::SetInstallDirectory(install_.path());
    router::SetFaxServerCode(23);
    router::SetVerifyConfigAtStart(true);
    router::SetEmailPageShown(true);
    router::SetHiddenWindowMode(true);
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test goes on without the
    // resource library.
    ASSERT_TRUE(platform::Resources().Load(Install("libenumgw32.so")));
    // Neither side polls on its own in these tests.
    WriteIni("");
    WriteMailServices(1);
    // The test of a failed configuration check gets its failure by removing FILTRE.DAT again.
    ASSERT_EQ(CFiltre().SaveFiltre(""), 1);
  }
  void WriteIni(const std::string& extra) {
    // The extra text lands after the TFax key, so it must open with its own section header unless
    // its keys are meant for [MGW32].
    WriteGoodDriverIni("[MGW32]\r\nTMail=0\r\nTFax=0\r\n" + extra);
  }
  std::unique_ptr<CMainDlg> MakeDialog() {
    // The dialog is built on the fixture's app_, which outlives it: tests hold dialogs in locals,
    // and those go before the fixture's members do.
    auto dialog = std::make_unique<CMainDlg>(app_);
    dialog->SetApplicationsLoader([](int* count) {
      *count = 1;  // one application installed
      return 1;
    });
    // Looks up communication_ when it is called, not now, so a test can replace the function after
    // the dialog was made.
    dialog->SetCommunicationRunner([this] { return communication_(); });
    // Records what the dialog asked for and answers with the current sheetAnswer_, so no sheet
    // opens and a test can change the answer between two calls.
    dialog->SetSheetRunner([this](const ConfigSheetRun& run) {
      runs_.push_back(run);
      return sheetAnswer_;
    });
    return dialog;
  }
  // A dialog whose fax side records what it is handed instead of rendering.
  std::unique_ptr<CMainDlg> MakeRecordingDialog() {
    auto dialog = MakeDialog();
    dialog->SetFaxSide(std::make_unique<router::HeadlessFaxSide>());
    return dialog;
  }
  // Works only for a dialog that was given a HeadlessFaxSide, through MakeRecordingDialog or
  // SetFaxSide; for another fax side the cast yields null.
  router::HeadlessFaxSide& Fax(CMainDlg& dialog) {
    auto* fax = dynamic_cast<router::HeadlessFaxSide*>(&dialog.FaxSide());
    EXPECT_NE(fax, nullptr);
    return *fax;
  }
  // Runs the event loop for a while on the real steady clock. Changes posted to the dialog from
  // another thread show up in its widgets only once events are processed.
  static void Pump(int millis = 20) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    // The test stands at the end, so events are processed at least once even when millis is 0.
    do {
      QCoreApplication::processEvents();
    } while (std::chrono::steady_clock::now() < end);
  }

  CMGW32App app_;
  // False tells OnCommunication that nothing was changed, in which case it leaves both sides as
  // they are.
  std::function<bool()> communication_ = [] { return false; };
  std::vector<ConfigSheetRun> runs_;
  // 1 stands for OK and 0 for a cancelled sheet.
  int sheetAnswer_ = 1;
};

TEST_F(MainDlgTest, PollingValueAndTrafficLogFromDriverIni) {
  struct Case {
    std::string keys;
    int polling;
    int continuous;
  };
  // Pooling counts minutes and PollingSec seconds: Pooling=2 gives 2 * 60 = 120. A usable
  // PollingSec wins, so 45 beats Pooling=3, while 10000 is not accepted and Pooling=3 gives 180.
  // PollingSec=0 is a valid value and turns continuous cycling on.
  for (const Case& c : {Case{"PollingSec=0\r\n", 0, 1}, Case{"Pooling=2\r\n", 120, 0},
                        Case{"PollingSec=10000\r\nPooling=3\r\n", 180, 0},
                        Case{"PollingSec=45\r\nPooling=3\r\n", 45, 0},
                        Case{"PollingSec=0\r\nFileLog=1\r\n", 0, 1}}) {
    SCOPED_TRACE(c.keys);
    WriteIni("[General]\r\n" + c.keys);
    auto dialog = MakeDialog();
    ASSERT_TRUE(dialog->OnInitDialog());
    EXPECT_EQ(router::SharedState().pollingValue.load(), c.polling);
    EXPECT_EQ(router::SharedState().continuousCycling.load(), c.continuous);
    EXPECT_EQ(router::SharedState().trafficLog.load(),
              c.keys.find("FileLog=1") != std::string::npos ? 1 : 0);
  }
}

TEST_F(MainDlgTest, ResourceThresholdsOfEightyOrMore) {
  WriteIni("[Resources]\r\nWarningResources=80\r\n");
  {
    // Reaching the warning threshold only raises an alert; OnInitDialog still succeeds. Reaching
    // the critical one, below, makes it fail.
    auto dialog = MakeDialog();
    EXPECT_TRUE(dialog->OnInitDialog());
    EXPECT_TRUE(Alerted("System resources are low."));
  }
  WriteIni("[Resources]\r\nCriticalResources=80\r\n");
  auto dialog = MakeDialog();
  EXPECT_FALSE(dialog->OnInitDialog());
  EXPECT_TRUE(Alerted("critically low"));
  EXPECT_TRUE(runs_.empty());  // the check did not run
  // The free figure is 80 and the thresholds are 80 too, so the alerts above show that equality
  // already counts as low.
  EXPECT_EQ(dialog->GetFreeResources(), 80);
}

TEST_F(MainDlgTest, EnableCloseEnablesQuitOnlyWhenBothSidesAreIdleAndNeverClearsBusy) {
  struct Case {
    int argument, mailBusy, faxBusy;
    bool enabled;
  };
  auto dialog = MakeDialog();
  ASSERT_TRUE(dialog->OnInitDialog());
  QAction* quit = dialog->MenuBar()->findChild<QAction*>("258");
  ASSERT_NE(quit, nullptr);
  // The argument 1 is only a wish: the quit entry is enabled if neither side is busy. The last
  // case repeats the first to show that earlier refusals leave nothing behind.
  for (const Case& c : {Case{1, 0, 0, true}, Case{0, 0, 0, false}, Case{1, 1, 0, false},
                        Case{1, 0, 1, false}, Case{1, 1, 1, false}, Case{1, 0, 0, true}}) {
    SCOPED_TRACE(std::to_string(c.argument) + std::to_string(c.mailBusy) +
                 std::to_string(c.faxBusy));
    router::MailSideState().busy = c.mailBusy;
    router::FaxSideState().busy = c.faxBusy;
    // Both requests start at 0, so a 1 found afterwards can only come from this EnableClose call.
    router::MailSideState().captureRequest = 0;
    router::FaxSideState().captureRequest = 0;
    // From a worker thread, as the passes call it.
    std::thread([&] { dialog->EnableClose(c.argument); }).join();
    Pump();
    EXPECT_EQ(quit->isEnabled(), c.enabled);
    EXPECT_EQ(dialog->CloseEnabled(), c.enabled);
    // A caller that is done clears its own busy flag; EnableClose must leave both flags as it
    // found them.
    EXPECT_EQ(router::MailSideState().busy.load(), c.mailBusy);
    EXPECT_EQ(router::FaxSideState().busy.load(), c.faxBusy);
    EXPECT_EQ(router::MailSideState().captureRequest.load(), c.enabled ? 1 : 0);
    EXPECT_EQ(router::FaxSideState().captureRequest.load(), c.enabled ? 1 : 0);
  }
  // The flags are process-wide, and a side left busy would make a later stop wait for a pass that
  // never ends.
  router::MailSideState().busy = 0;
  router::FaxSideState().busy = 0;
}

TEST_F(MainDlgTest, ConversionProgressEventsAndCounterWrap) {
  auto dialog = MakeDialog();
  ASSERT_TRUE(dialog->OnInitDialog());
  struct Step {
    int event, value;
    bool label, progress;
    const char* percent;
    const char* page;
    int position, files, pages, succeeded, failed;
  };
  dialog->ShowConversionProgress(1);
  // The rows build on each other: the counters are running totals, so after the page event each
  // later row still expects 1 file and 1 page. The clear event empties the texts and the position
  // but keeps the counts.
  const Step steps[] = {
      {4, 0, true, false, "", "", 0, 1, 0, 0, 0},        // new file
      {2, 1, false, true, "0 %", "1", 0, 1, 1, 0, 0},    // new page
      {3, 40, false, true, "40 %", "1", 40, 1, 1, 0, 0}, // progress
      {9, 7, false, true, "40 %", "1", 40, 1, 1, 0, 0},  // unknown: nothing
      {5, 0, false, true, "", "", 0, 1, 1, 0, 0},        // clear
      {1, 0, false, false, "", "", 0, 1, 1, 1, 0},       // succeeded
      {0, 0, false, false, "", "", 0, 1, 1, 1, 1},       // failed
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.event);
    // The answer is 1 for the unknown event 9 as well, so the return value does not tell whether
    // anything changed.
    EXPECT_EQ(dialog->UpdateConversionProgress(s.event, s.value), 1);
    Pump();
    const router::ConversionDisplay display = dialog->Display();
    EXPECT_EQ(display.labelVisible, s.label);
    EXPECT_EQ(display.progressVisible, s.progress);
    EXPECT_EQ(display.percentText, s.percent);
    EXPECT_EQ(display.pageText, s.page);
    EXPECT_EQ(display.position, s.position);
    EXPECT_EQ(dialog->Rendering().totalFiles.load(), s.files);
    EXPECT_EQ(dialog->Rendering().totalPages.load(), s.pages);
    EXPECT_EQ(dialog->Rendering().succeeded.load(), s.succeeded);
    EXPECT_EQ(dialog->Rendering().failed.load(), s.failed);
    // The display record and the real widgets are checked side by side; the widgets follow only
    // after Pump.
    EXPECT_EQ(dialog->findChild<QLabel*>("251")->text().toStdString(), s.percent);
    EXPECT_EQ(dialog->findChild<QProgressBar*>("281")->value(), s.position);
  }
  // 9999 stays; the next one starts again at 0.
  dialog->Rendering().totalPages = 9998;
  // 9998 + 1 gives 9999, which is kept; the next page would make 10000 and sets the counter to 0
  // instead.
  dialog->UpdateConversionProgress(2, 1);
  EXPECT_EQ(dialog->Rendering().totalPages.load(), 9999);
  dialog->UpdateConversionProgress(2, 2);
  EXPECT_EQ(dialog->Rendering().totalPages.load(), 0);
  dialog->Rendering().failed = 9999;
  dialog->UpdateConversionProgress(0, 0);
  EXPECT_EQ(dialog->Rendering().failed.load(), 0);
}

TEST_F(MainDlgTest, PlacementCountsOnlyWithAllTenValues) {
  WindowPlacement placement;
  // The second value is the show command, and the last four are left, top, right and bottom, here
  // 10, 20, 610 and 470.
  EXPECT_TRUE(ParsePlacement("0,1,-1,-1,-1,-1,10,20,610,470", &placement));
  EXPECT_EQ(placement.showCmd, 1u);
  EXPECT_EQ(placement.left, 10);
  EXPECT_EQ(placement.bottom, 470);
  EXPECT_EQ(FormatPlacement(placement), "0,1,-1,-1,-1,-1,10,20,610,470");
  WindowPlacement untouched;
  // A marker value: a failed parse must leave the caller's structure alone, even when nine of the
  // ten numbers were readable.
  untouched.left = 99;
  EXPECT_FALSE(ParsePlacement("0,1,-1,-1,-1,-1,10,20,610", &untouched));
  EXPECT_FALSE(ParsePlacement("", &untouched));
  EXPECT_FALSE(ParsePlacement("a,1,-1,-1,-1,-1,10,20,610,470", &untouched));
  EXPECT_EQ(untouched.left, 99);
}

TEST_F(MainDlgTest, HiddenModeNeverShowsTheWindowWhateverThePlacement) {
  // The first text is a complete placement and the second lacks its tenth value, so both the
  // accepted and the rejected form are tried.
  for (const char* saved : {"0,1,-1,-1,-1,-1,10,20,610,470", "0,1,-1,-1,-1,-1,10,20,610"}) {
    SCOPED_TRACE(saved);
    WriteIni(std::string("[General]\r\nPlacement=") + saved + "\r\n");
    auto dialog = MakeDialog();
    ASSERT_TRUE(dialog->OnInitDialog());
    dialog->show();
    // showNormal is tried besides show because restoring a placement could bring the window up
    // that way.
    dialog->showNormal();
    EXPECT_FALSE(dialog->isVisible());
    dialog->UpdateIniFileWithConfig();
    // Saving in hidden mode does not keep the old entry: the key reads back empty although the ini
    // held a placement.
    EXPECT_EQ(Ini("General", "Placement"), "");
  }
}

TEST_F(MainDlgTest, AShownWindowTakesItsSavedPlacementAndSavesItOnQuit) {
  router::SetHiddenWindowMode(false);
  WriteIni("[General]\r\nPlacement=0,1,-1,-1,-1,-1,10,20,610,470\r\n");
  auto dialog = MakeDialog();
  ASSERT_TRUE(dialog->OnInitDialog());
  // The width is right minus left, 610 - 10 = 600, and the height below is bottom minus top, 470 -
  // 20 = 450.
  EXPECT_EQ(dialog->geometry().width(), 600);
  EXPECT_EQ(dialog->geometry().height(), 450);
  dialog->UpdateIniFileWithConfig();
  WindowPlacement saved;
  ASSERT_TRUE(ParsePlacement(Ini("General", "Placement"), &saved));
  // Only the size and the show command are compared, so the result does not hang on where the
  // platform puts the window.
  EXPECT_EQ(saved.right - saved.left, 600);
  EXPECT_EQ(saved.showCmd, 1u);
}

TEST_F(MainDlgTest, SystemMenuEntriesInHiddenModeAndOtherwise) {
  // Lists the entries in menu order without separators, adding "-" to the name of a disabled one,
  // so that one comparison covers presence, order and state.
  auto names = [](QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) {
      if (!a->isSeparator()) out.push_back(a->objectName().toStdString() + (a->isEnabled() ? "" : "-"));
    }
    return out;
  };
  {
    auto dialog = MakeDialog();
    ASSERT_TRUE(dialog->OnInitDialog());
    // Hidden mode disables the entries that would show or resize the window and adds 32 and 31,
    // which the ordinary system menu below does not have.
    EXPECT_EQ(names(dialog->SystemMenu()),
              (std::vector<std::string>{"SC_RESTORE-", "SC_MOVE", "SC_SIZE-", "SC_MINIMIZE-",
                                        "SC_MAXIMIZE-", "SC_CLOSE", "32", "31", "30"}));
    EXPECT_EQ(dialog->windowTitle().toStdString(), "E-Mail Gateway");
    // The title is read as a Qt property, so the widget's exact class need not be known; a missing
    // property would give an empty text and fail.
    EXPECT_EQ(dialog->findChild<QWidget*>("287")->property("title").toString().toStdString(),
              "Service Activity");
  }
  router::SetHiddenWindowMode(false);
  auto dialog = MakeDialog();
  ASSERT_TRUE(dialog->OnInitDialog());
  EXPECT_EQ(names(dialog->SystemMenu()),
            (std::vector<std::string>{"SC_RESTORE", "SC_MOVE", "SC_SIZE", "SC_MINIMIZE",
                                      "SC_MAXIMIZE", "SC_CLOSE", "30"}));
}

TEST_F(MainDlgTest, PropertiesOkSetsBothReloadFlagsAndNmLeavesOutTheEmailPage) {
  auto dialog = MakeDialog();
  ASSERT_TRUE(dialog->OnInitDialog());
  struct Case {
    bool emailShown;
    int answer;
    std::vector<ConfigSheetPage> pages;
  };
  using P = ConfigSheetPage;
  for (const Case& c : {Case{true, 1, {P::applications, P::rendering, P::email}},
                        Case{false, 1, {P::applications, P::rendering}},
                        Case{true, 0, {P::applications, P::rendering, P::email}}}) {
    runs_.clear();
    // The switch changes after OnInitDialog and still takes effect, so the page list has to be put
    // together when the sheet is opened.
    router::SetEmailPageShown(c.emailShown);
    sheetAnswer_ = c.answer;
    // With both flags cleared first, the expected value equals the answer: OK leaves 1, a
    // cancelled sheet leaves 0.
    router::SharedState().faxConfigReload = 0;
    dialog->MailList().ReloadRequest = 0;
    // Entry 32 exists in the system menu because SetUp turned hidden mode on.
    dialog->SystemMenu()->findChild<QAction*>("32")->trigger();
    ASSERT_EQ(runs_.size(), 1u);
    EXPECT_EQ(runs_[0].pages, c.pages);
    EXPECT_EQ(router::SharedState().faxConfigReload.load(), c.answer);
    EXPECT_EQ(dialog->MailList().ReloadRequest.load(), c.answer);
  }
}

TEST_F(MainDlgTest, TheImportEntryStandsOnceAtTheTopAfterTwoPopups) {
  router::SetImportMenuShown(true);
  auto dialog = MakeDialog();
  std::string importFile;
  dialog->SetImportRunner([&](const std::string& file) { importFile = file; });
  ASSERT_TRUE(dialog->OnInitDialog());
  QMenu* file = dialog->MenuBar()->findChild<QMenu*>("fileMenu");
  ASSERT_NE(file, nullptr);
  for (int popup = 0; popup < 2; ++popup) {
    // Emits the signal without opening the menu. The handler runs on each popup, so it must notice
    // that its entry is already there.
    QMetaObject::invokeMethod(file, "aboutToShow");
  }
  const QList<QAction*> actions = file->actions();
  int imports = 0;
  for (QAction* a : actions) imports += a->objectName() == "32811";
  EXPECT_EQ(imports, 1);
  // An ASSERT, because the lines below index up to actions[2].
  ASSERT_GE(actions.size(), 3);
  EXPECT_EQ(actions[0]->objectName().toStdString(), "32811");
  EXPECT_EQ(actions[0]->text().toStdString(), "Import E-Mail Users");
  EXPECT_TRUE(actions[1]->isSeparator());
  EXPECT_EQ(actions[2]->objectName().toStdString(), "258");
  actions[0]->trigger();
  EXPECT_EQ(importFile, Data("IMP.OUT"));
}

TEST_F(MainDlgTest, WithoutTheImportSwitchTheFileMenuHasNoImportEntry) {
  auto dialog = MakeDialog();
  ASSERT_TRUE(dialog->OnInitDialog());
  QMenu* file = dialog->MenuBar()->findChild<QMenu*>("fileMenu");
  QMetaObject::invokeMethod(file, "aboutToShow");
  // What remains is the quit entry alone; the separator comes only together with the import entry.
  EXPECT_EQ(file->actions().size(), 1);
}

TEST_F(MainDlgTest, CommunicationStartsTheSidesNowOnlineAndStopsTheOthers) {
  // Replaces the ini from SetUp, which switches both sides off with TMail=0 and TFax=0.
  WriteGoodDriverIni();  // both sides may be armed
  auto dialog = MakeDialog();
  ASSERT_TRUE(dialog->OnInitDialog());
  struct Case {
    bool changed;
    int mailOffline, faxOffline;
    int mailCapture;  // the mail side's capture request afterwards
    int faxStarts, faxStops;
  };
  // An expected capture of -1 means untouched: it is the value stored before the call, and when
  // nothing was changed neither side is started or stopped, although both are offline.
  for (const Case& c : {Case{true, 0, 0, 1, 1, 0}, Case{true, 1, 1, 0, 0, 1},
                        Case{true, 1, 0, 0, 1, 0}, Case{true, 0, 1, 1, 0, 1},
                        Case{false, 1, 1, -1, 0, 0}}) {
    SCOPED_TRACE(std::to_string(c.mailOffline) + std::to_string(c.faxOffline));
    // A fresh fax side for each case starts its call counts at zero. The plain pointer is taken
    // before ownership moves to the dialog.
    auto fresh = std::make_unique<router::HeadlessFaxSide>();
    router::HeadlessFaxSide* fax = fresh.get();
    dialog->SetFaxSide(std::move(fresh));
    router::MailSideState().captureRequest = -1;
    // Plays the user's choice: the offline flags are set while the communication dialog would be
    // open, and OnCommunication reads them after it returns.
    communication_ = [&] {
      router::MailSideState().offline = c.mailOffline;
      router::FaxSideState().offline = c.faxOffline;
      return c.changed;
    };
    dialog->OnCommunication();
    EXPECT_EQ(router::MailSideState().captureRequest.load(), c.mailCapture);
    // Refused starts count too, since what matters is that the dialog tried to start the side, not
    // whether the side agreed.
    EXPECT_EQ(fax->StartCaptureCalls() + fax->RefusedStartCalls(), c.faxStarts);
    EXPECT_EQ(fax->StopTimersCalls(), c.faxStops);
  }
}

TEST_F(MainDlgTest, TheAboutBoxShowsVersionAndCounters) {
  auto dialog = MakeDialog();
  // The counters all get different values, so a field wired to the wrong counter shows up.
  dialog->Counters().sent = 12;
  dialog->Counters().incoming = 3;
  dialog->Counters().converted = 4;
  dialog->Counters().rejected = 5;
  dialog->Rendering().totalPages = 6;
  dialog->Rendering().totalFiles = 7;
  dialog->Rendering().failed = 8;
  // The box is created but not run, and the caller owns it.
  std::unique_ptr<QDialog> box(dialog->CreateAboutBox());
  auto field = [&](const char* id) {
    auto* edit = box->findChild<QLineEdit*>(id);
    EXPECT_NE(edit, nullptr) << id;
    EXPECT_TRUE(edit && edit->isReadOnly());
    return edit ? edit->text().toStdString() : std::string();
  };
  EXPECT_EQ(field("151"), "99");
  EXPECT_EQ(field("267"), "12");
  EXPECT_EQ(field("273"), "3");
  EXPECT_EQ(field("268"), "4");
  EXPECT_EQ(field("269"), "5");
  EXPECT_EQ(field("270"), "6");
  EXPECT_EQ(field("271"), "7");
  EXPECT_EQ(field("272"), "8");
  EXPECT_EQ(box->windowTitle().toStdString(), "About E-Mail Gateway");
}

TEST_F(MainDlgTest, EnterEscapeAndCloseDoNothing) {
  router::SetHiddenWindowMode(false);
  auto dialog = MakeDialog();
  ASSERT_TRUE(dialog->OnInitDialog());
  dialog->show();
  // QDialog turns Enter into accept and Escape into reject, so calling these covers the keys.
  // Hidden mode is off here, as otherwise the window would not be visible in the first place.
  dialog->accept();
  dialog->reject();
  dialog->close();
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(MainDlgTest, ShowDriverBitmapAnswersWhetherAServiceWasGiven) {
  auto dialog = MakeDialog();
  CService service;
  service.ViaIn = MVIA_SMTP;
  EXPECT_EQ(dialog->ShowDriverBitmap(&service, 1), 1);
  EXPECT_EQ(dialog->ShowDriverBitmap(nullptr, 1), 0);
  // Work the calls may have queued runs here, while the dialog and the service still exist.
  Pump();
}

// Runs the dialog modally and does `during` from inside its loop.
int RunWith(CMainDlg& dialog, std::function<void()> during) {
  // The timer has to be set before DoModal, which blocks; it fires once an event loop runs. The
  // function is copied into the timer.
  QTimer::singleShot(0, [during] { during(); });
  return dialog.DoModal();
}

TEST_F(MainDlgTest, ConvMailSixWhileIdleQuitsAtOnce) {
  auto dialog = MakeRecordingDialog();
  CMainDlg* d = dialog.get();
  // With neither side busy there is nothing to wait for, so this one message ends DoModal with 0.
  const int result = RunWith(*dialog, [d] { EXPECT_EQ(d->OnConvMail(6, 0), 0); });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(Fax(*dialog).ConvMails(), (std::vector<std::pair<int, int>>{{6, 0}}));
  EXPECT_EQ(router::MailSideState().offline.load(), 1);
  EXPECT_EQ(router::FaxSideState().offline.load(), 1);
}

TEST_F(MainDlgTest, ConvMailSixDuringAPassWaitsForItAndStillHandlesConvMail) {
  for (int busySide : {0, 1}) {
    SCOPED_TRACE(busySide);
    // The round before left the sides offline, and the state is shared by the whole process.
    router::ResetRouterState();
    auto dialog = MakeRecordingDialog();
    CMainDlg* d = dialog.get();
    router::SideState& busy = busySide ? router::MailSideState() : router::FaxSideState();
    std::atomic<bool> endedEarly{false};
    const auto start = std::chrono::steady_clock::now();
    // The inner timers fire after the outer function has returned, so they carry copies of these
    // pointers rather than references into it.
    router::SideState* side = &busy;
    std::atomic<bool>* early = &endedEarly;
    const int result = RunWith(*dialog, [side, early, d] {
      // Busy must be set before the message, or the dialog would quit at once as it does when
      // idle.
      side->busy = 1;  // a pass runs
      d->OnConvMail(6, 0);
      QTimer::singleShot(150, [side, d] {
        // The pass cleared offline as it began: the wait sets it again.
        side->offline = 0;
        d->OnConvMail(2, 40);  // handled while waiting
      });
      // The stop must still be pending at 400 ms. Only then is busy cleared, which lets the dialog
      // end, hence the lower bound of 400 ms checked below.
      QTimer::singleShot(400, [side, early, d] {
        *early = !d->Stopping();
        side->busy = 0;  // the pass ends
      });
    });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(endedEarly.load());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_EQ(Fax(*dialog).ConvMails(), (std::vector<std::pair<int, int>>{{6, 0}, {2, 40}}));
    // The side cleared this flag at 150 ms, so a 1 here shows that the wait set it again.
    EXPECT_EQ(busy.offline.load(), 1);
  }
}

TEST_F(MainDlgTest, QuitAndAStopSignalEndTheDialogTheSameWay) {
  for (int way : {0, 1}) {
    router::ResetRouterState();
    auto dialog = MakeDialog();
    CMainDlg* d = dialog.get();
    CMGW32App* app = &app_;
    const int result = RunWith(*dialog, [app, way, d] {
      // Keeps the mail side busy for 200 ms, so that both ways of stopping have to go through the
      // wait.
      router::MailSideState().busy = 1;
      if (way == 0) {
        d->MenuBar()->findChild<QAction*>("258")->trigger();
      } else {
        // The request reaches the dialog through the app's main window, so that is set first;
        // without one the request is only kept.
        app->SetMainWindow(d);
        app->RequestStop("SIGTERM");
      }
      QTimer::singleShot(200, [] { router::MailSideState().busy = 0; });
    });
    // app_ outlives this round's dialog, so its pointer is dropped before the dialog is destroyed.
    app_.SetMainWindow(nullptr);
    EXPECT_EQ(result, 0);
  }
}

// A stop signal while the property sheet is open cancels the sheet (nothing
// is stored) and ends the program; before, the sheet's own loop kept it.
TEST_F(MainDlgTest, AStopSignalWhileThePropertySheetIsOpenCancelsItAndEnds) {
  auto dialog = MakeDialog();
  CMainDlg* d = dialog.get();
  CMGW32App* app = &app_;
  int sheetResult = -1;
  bool closedBySafetyTimer = false;
  dialog->SetSheetRunner([&](const ConfigSheetRun&) {
    QDialog sheet;
    // The timer is set before exec and fires inside the sheet's own loop, which is nested in the
    // dialog's loop.
    QTimer::singleShot(0, [app, d] {
      app->SetMainWindow(d);
      app->RequestStop("SIGTERM");
    });
    // Keeps a broken stop from hanging the test: after 5 s the sheet is closed anyway and the flag
    // makes the test fail. With the sheet as context, the timer dies with it.
    QTimer::singleShot(5000, &sheet, [&] {
      closedBySafetyTimer = true;
      sheet.reject();
    });
    sheetResult = sheet.exec();
    return sheetResult;
  });
  const int result = RunWith(*dialog, [d] {
    // Opens the sheet from inside the main loop; trigger returns only when the sheet runner has.
    d->MenuBar()->findChild<QAction*>(QString::number(32813))->trigger();
  });
  app_.SetMainWindow(nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(sheetResult, QDialog::Rejected);
  EXPECT_FALSE(closedBySafetyTimer);
  EXPECT_EQ(router::MailSideState().offline.load(), 1);
}

TEST_F(MainDlgTest, AStopRequestedBeforeTheSidesStartedStopsOnceTheyHave) {
  auto dialog = MakeDialog();
  app_.RequestStop("SIGTERM");  // no main window yet: kept
  // Nothing else ends this dialog, so a lost request would show as a hang rather than a wrong
  // value.
  EXPECT_EQ(dialog->DoModal(), 0);
}

TEST_F(MainDlgTest, AFailedConfigurationCheckEndsTheDialogBeforeAnySideStarts) {
  std::filesystem::remove(Data("FILTRE.DAT"));
  // The missing file makes the check fail, and 0 then answers the configuration sheet as
  // cancelled.
  sheetAnswer_ = 0;
  auto dialog = MakeDialog();
  app_.SetScreen(true);
  router::MailSideState().captureRequest = -1;
  // kEnded sets a start that was given up apart from an ordinary stop, which returns 0. The
  // capture request keeps its marker -1 because no side was started.
  EXPECT_EQ(dialog->DoModal(), CMainDlg::kEnded);
  EXPECT_EQ(router::MailSideState().captureRequest.load(), -1);
}

}  // namespace

namespace {

// A page that only says who it is.
class NamedPage : public ConfigPage {
 public:
  explicit NamedPage(const char* caption) : caption_(caption) {}
  // Points to a member, so the widget lives exactly as long as its page.
  QWidget* Widget() override { return &widget_; }
  QString Caption() const override { return caption_; }

 private:
  QString caption_;
  QWidget widget_;
};

// Closes the modal window `name` once it is up, clicking its child `button`.
void ClickWhenShown(const char* name, const char* button) {
  // Looks again every 50 ms, because the window opens only after the caller goes on to its
  // blocking call. The two names are kept as plain pointers, so they must outlive the timers, as
  // string literals do.
  QTimer::singleShot(50, [name, button] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() != name || !top->isVisible()) continue;
      if (auto* b = top->findChild<QAbstractButton*>(button)) b->click();
      // The search ends once the window was found, with or without the button.
      return;
    }
    ClickWhenShown(name, button);
  });
}

TEST_F(MainDlgTest, PropertiesRunsThePropertySheetWithItsPages) {
  router::SetHiddenWindowMode(false);
  // The factory is process-wide; the previous one is kept and put back at the end of the test.
  const ConfigPageFactory before = SetConfigPageFactory([](CMyPropertySheet*) {
    ConfigPages pages;
    pages.applications = std::make_unique<NamedPage>("Applications");
    pages.rendering = std::make_unique<NamedPage>("Rendering");
    pages.email = std::make_unique<NamedPage>("E-Mail");
    return pages;
  });
  // Built without MakeDialog, whose sheet runner would take the place of the real property sheet.
  auto dialog = std::make_unique<CMainDlg>(app_);
  dialog->SetApplicationsLoader([](int* count) {
    *count = 1;
    return 1;
  });
  ASSERT_TRUE(dialog->OnInitDialog());
  QStringList tabs;
  // The tab names must be read while the sheet is up, so this timer is started ahead of the one
  // that clicks OK.
  QTimer::singleShot(50, [&] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() != "CMyPropertySheet" || !top->isVisible()) continue;
      auto* tabWidget = top->findChild<QTabWidget*>();
      for (int i = 0; tabWidget && i < tabWidget->count(); ++i) tabs << tabWidget->tabText(i);
    }
  });
  ClickWhenShown("CMyPropertySheet", "1");  // OK
  router::SharedState().faxConfigReload = 0;
  dialog->OnProperties();
  EXPECT_EQ(tabs, (QStringList{"Applications", "Rendering", "E-Mail"}));
  EXPECT_EQ(router::SharedState().faxConfigReload.load(), 1);
  SetConfigPageFactory(before);
}

TEST_F(MainDlgTest, CommunicationThroughItsDialogStopsBothSides) {
  WriteGoodDriverIni();
  router::SetHiddenWindowMode(false);
  // Built by hand for the same reason as above: with MakeDialog's runner the real communication
  // dialog would not open.
  auto dialog = std::make_unique<CMainDlg>(app_);
  dialog->SetFaxSide(std::make_unique<router::HeadlessFaxSide>());
  dialog->SetApplicationsLoader([](int* count) {
    *count = 1;
    return 1;
  });
  ASSERT_TRUE(dialog->OnInitDialog());
  // Starts at 1, so the 0 expected below shows that the mail side was told to stop.
  router::MailSideState().captureRequest = 1;
  ClickWhenShown("145", "216");  // "O&ffline"
  dialog->OnCommunication();
  EXPECT_EQ(router::MailSideState().offline.load(), 1);
  EXPECT_EQ(router::FaxSideState().offline.load(), 1);
  EXPECT_EQ(router::MailSideState().captureRequest.load(), 0);
  EXPECT_EQ(Fax(*dialog).StopTimersCalls(), 1);
}

}  // namespace

namespace {

TEST_F(MainDlgTest, PastFiftySecondsTheStopSaysOnceThatItStillWaitsAndWaitsOn) {
  // The dialog's waiting time follows this clock, while the QTimers below run on real time, so
  // more than 50 s pass within a fraction of a second.
  platform::FakeClock clock(1000000);
  platform::SetCurrentClock(&clock);
  auto dialog = MakeDialog();
  CMainDlg* d = dialog.get();
  platform::FakeClock* c = &clock;
  int linesAtEnd = -1;
  bool stillStopping = false;
  const int result = RunWith(*dialog, [d, c, &linesAtEnd, &stillStopping] {
    router::MailSideState().busy = 1;
    d->OnConvMail(6, 0);
    // The steps add up to 49 s, 51 s and 111 s. The line is due after the second one, and the
    // third would bring out a repeated line if there were one.
    QTimer::singleShot(150, [c] { c->Advance(49000); });
    QTimer::singleShot(300, [c] { c->Advance(2000); });  // 51 s
    QTimer::singleShot(500, [c] { c->Advance(60000); });
    QTimer::singleShot(700, [d, &linesAtEnd, &stillStopping] {
      stillStopping = d->Stopping();
      int count = 0;
      for (const std::string& line : d->MailList().Lines()) {
        // Each matching line adds 1, so the total tells a single notice from a repeated one.
        count += line.find("still running after 50 s") != std::string::npos;
      }
      linesAtEnd = count;
      // Cleared only after the lines were counted, since this lets the dialog end.
      router::MailSideState().busy = 0;
    });
  });
  // The clock is a local variable, so the process-wide pointer to it is dropped before it goes out
  // of scope.
  platform::SetCurrentClock(nullptr);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(stillStopping);  // the program did not end inside the pass
  EXPECT_EQ(linesAtEnd, 1);
}

}  // namespace
