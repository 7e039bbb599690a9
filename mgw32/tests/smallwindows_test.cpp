// The Communication dialog and command, and the wait box.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>

#include "mgw32/dlgcommunication.h"
#include "mgw32/dlgwait.h"
#include "mgw32/maindlg.h"
#include "mgw32/mgw32app.h"
#include "mgw32/tests/windowstest.h"
#include "msgkit/message_types.h"
#include "router/activityview.h"
#include "router/faxside.h"
#include "router/mainhost.h"

namespace {

// Checks the Communication dialog, the command that runs it and the wait box on real Qt widgets,
// which the tests find by control numbers kept as object names. The fixture provides the
// application object and the string table. It also resets the router's state before and after each
// test and WaitBoxVia after it, because these outlive a test and would carry over into the next
// one. A dialog is either opened without blocking and clicked directly, or run modally with a
// WhenModal object created first to click from inside the dialog's event loop.
class SmallWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    windowstest::App();
    windowstest::LoadStrings();
    router::ResetRouterState();
  }
  void TearDown() override {
    router::ResetRouterState();
    WaitBoxVia = 0;
  }
};

TEST_F(SmallWindows, CommunicationFourFlagStatesByTwoClicks) {
  struct Case {
    int mail, fax;
    const char* click;
    bool offlineShown;  // the choice checked at opening
    bool closes;        // the click changed a flag and ended the dialog
    int after;          // both flags afterwards
  };
  // Offline is shown at opening only when both flags are 1, so a mixed pair opens with 215
  // checked. Clicking 215 there still counts: {1, 0} becomes 0 and 0 and the dialog closes. Only
  // 215 on {0, 0} and 216 on {1, 1} leave both flags as they were, and then the dialog stays up.
  const Case cases[] = {
      {0, 0, "215", false, false, 0}, {0, 0, "216", false, true, 1},
      {1, 0, "215", false, true, 0},  {1, 0, "216", false, true, 1},
      {0, 1, "215", false, true, 0},  {0, 1, "216", false, true, 1},
      {1, 1, "215", true, true, 0},   {1, 1, "216", true, false, 1},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message: mail 1, fax 0 and button 215 give "10215".
    const std::string name = std::to_string(c.mail) + std::to_string(c.fax) + c.click;
    // Declared before the dialog so that they outlive it: the dialog works on these two objects,
    // and the new values are read from them below.
    std::atomic<int> mail{c.mail}, fax{c.fax};
    CDlgCommunication dialog(mail, fax);
    EXPECT_EQ(dialog.findChild<QRadioButton*>("216")->isChecked(), c.offlineShown) << name;
    EXPECT_EQ(dialog.findChild<QRadioButton*>("215")->isChecked(), !c.offlineShown) << name;
    // open() returns at once, so the click can follow in the same function.
    dialog.open();
    dialog.findChild<QRadioButton*>(c.click)->click();
    EXPECT_EQ(dialog.isVisible(), !c.closes) << name;
    if (c.closes) {
      EXPECT_EQ(dialog.result(), QDialog::Accepted) << name;
    }
    EXPECT_EQ(dialog.Changed(), c.closes ? 1 : 0) << name;
    EXPECT_EQ(mail.load(), c.after) << name;
    EXPECT_EQ(fax.load(), c.after) << name;
    dialog.close();
  }
}

TEST_F(SmallWindows, CommunicationCancelEndsWithOkAndChangesNothing) {
  std::atomic<int> mail{1}, fax{0};
  CDlgCommunication dialog(mail, fax);
  // Must exist before DoModal, which does not return until the dialog ends.
  windowstest::WhenModal clicker(nullptr, "1");
  // Cancel also answers kDialogOk, so the result cannot tell a caller whether anything changed;
  // Changed() does.
  EXPECT_EQ(dialog.DoModal(), mgw32::kDialogOk);
  EXPECT_EQ(dialog.Changed(), 0);
  EXPECT_EQ(mail.load(), 1);
  EXPECT_EQ(fax.load(), 0);
}

TEST_F(SmallWindows, CommunicationCommandStartsOrStopsBothSides) {
  // The main window's command with this dialog as its runner.
  struct Case {
    int mail, fax;
    const char* click;
    int mailCapture;       // the mail side's capture request afterwards
    int faxStarts, faxStops;
  };
  const Case cases[] = {
      {1, 0, "215", 1, 1, 0},  // Online: both sides started again
      {0, 1, "216", 0, 0, 1},  // Offline: both sides' timers stopped
      {0, 1, "1", 7, 0, 0},    // Cancel: nothing started or stopped
  };
  for (const Case& c : cases) {
    router::ResetRouterState();
    CMGW32App app;
    CMainDlg main(app);
    // A fax side that records its calls in place of the rendering one.
    main.SetFaxSide(std::make_unique<router::HeadlessFaxSide>());
    auto* faxSide = dynamic_cast<router::HeadlessFaxSide*>(&main.FaxSide());
    ASSERT_NE(faxSide, nullptr);
    // The runner keeps a reference to main, which lives until the end of this loop pass.
    main.SetCommunicationRunner([&main] { return RunCommunicationDialog(&main); });
    router::MailSideState().offline = c.mail;
    router::FaxSideState().offline = c.fax;
    // 7 is neither of the values the command stores, so finding it afterwards proves that the
    // request was not touched. 215 turns it into 1, 216 into 0, and Cancel leaves it at 7.
    router::MailSideState().captureRequest = 7;
    windowstest::WhenModal clicker(nullptr, c.click);
    main.OnCommunication();
    EXPECT_EQ(router::MailSideState().captureRequest.load(), c.mailCapture) << c.click;
    EXPECT_EQ(faxSide->StartCaptureCalls(), c.faxStarts) << c.click;
    EXPECT_EQ(faxSide->StopTimersCalls(), c.faxStops) << c.click;
  }
}

TEST_F(SmallWindows, WaitBoxShowsTheMessageAndTheMailSystemsIcon) {
  WaitBoxVia = MVIA_SMTP;
  // A QPointer turns null when its widget is deleted, which lets the last check look at the window
  // after the box is gone.
  QPointer<QDialog> window;
  {
    CDlgWait wait(nullptr);
    EXPECT_EQ(wait.Window(), nullptr);  // no window before Create
    ASSERT_EQ(wait.Create(61451), 1);
    // A second Create is refused with 0, and the first window stays in place, as the next lines
    // show.
    EXPECT_EQ(wait.Create(61451), 0);
    window = wait.Window();
    ASSERT_FALSE(window.isNull());
    EXPECT_EQ(window->objectName(), "139");
    EXPECT_EQ(window->parentWidget(), nullptr);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(window->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->size(), QSize(288, 109));
    EXPECT_EQ(wait.MessageText(), "Import in progress ...");
    EXPECT_EQ(window->findChild<QLabel*>("25")->text(), "Import in progress ...");
    const QPixmap icon = window->findChild<QLabel*>("27")->pixmap();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(50, 40));
    // Drawn like the activity lists draw the code: same colour.
    EXPECT_EQ(icon.toImage().pixelColor(25, 3),
              ActivityIcon("27").toImage().pixelColor(10, 1));
    wait.ShowWindow();
    EXPECT_TRUE(window->isVisible());
  }
  EXPECT_TRUE(window.isNull());  // the destructor closed it
}

TEST_F(SmallWindows, WaitBoxWithoutIconResourceShowsNoIcon) {
  // MVIA_MHS is cast to int so that the braced list has a single element type.
  for (int code : {0, static_cast<int>(MVIA_MHS), 99}) {
    WaitBoxVia = code;
    CDlgWait wait(nullptr);
    ASSERT_EQ(wait.Create(32741), 1);
    EXPECT_TRUE(wait.Window()->findChild<QLabel*>("27")->pixmap().isNull()) << code;
    EXPECT_FALSE(wait.MessageText().isEmpty());
    wait.ShowWindow();
    // Destroying the window by hand clears Window() while the CDlgWait object itself still lives.
    wait.DestroyWindow();
    EXPECT_EQ(wait.Window(), nullptr);
  }
}

}  // namespace
