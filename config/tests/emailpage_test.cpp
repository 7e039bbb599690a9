// The E-Mail page: settings as it opens them, validation, OK and Cancel,
// the language list, the connector list and the Setup command.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QFocusEvent>
#include <QTest>

#include "config/emailpage.h"
#include "configtest.h"
#include "msgkit/movdriver.h"
#include "msgkit/service.h"
#include "router/listservice.h"
#include "router/settings.h"

namespace {

// Runs the page without a surrounding sheet: a test calls OnSetActive to fill it, OnKillActive to
// validate it, then OnOK or OnCancel. Results are read back from the controls, the driver ini,
// SERVMAIL.DAT and the router's shared state. Controls are looked up by number, which is also
// their Qt object name.
class EmailPage : public configtest::ConfigTest {
 protected:
  template <typename T>
  static T* Control(CConfgenPage& page, const char* id) {
    // The type is part of the search, so the right id with the wrong widget class also yields
    // null. EXPECT_NE reports the id but does not end the test.
    T* control = page.Widget()->findChild<T*>(id);
    EXPECT_NE(control, nullptr) << id;
    return control;
  }
  static void Type(CConfgenPage& page, const char* id, const QString& text) {
    Control<QLineEdit>(page, id)->setText(text);
  }
  // SERVMAIL.DAT with one service of that incoming code and enable switch.
  void WriteService(int via, int enabled) {
    CListService list;
    auto* service = new CService;
    service->ServiceName = "one";
    // The cast lets a test pass a plain number as the incoming code, and so choose whether the
    // service matches the connector.
    service->ViaIn = static_cast<MVIA>(via);
    service->SvcValue10 = enabled;
    list.AddServiceList(service);
    // An ASSERT leaves only this helper. The calling test goes on, so a failed save shows up here
    // first and again in the list checks that follow.
    ASSERT_EQ(list.SaveService(Data("SERVMAIL.DAT")), 1);
  }
};

TEST_F(EmailPage, DerivesThePollingValueWhenPollingSecIsAbsent) {
  // Pooling stays 2 over the next two reads, so only the connector changes the result: without one
  // the value is ignored and gives "1", with one it gives 2 x 60 = "120".
  SetIni("General", "Pooling", "2");
  EXPECT_EQ(ReadEmailSettings().pollingText, "1");  // no connector: quick
  InstallConnector("libntslink.so");                 // a Notes connector
  EXPECT_EQ(ReadEmailSettings().pollingText, "120");
  // Passing nullopt removes the key. With a connector present the fallback is then "60", the same
  // as one unit of Pooling.
  platform::WriteProfileString(DriverIni(), "General", "Pooling", std::nullopt);
  EXPECT_EQ(ReadEmailSettings().pollingText, "60");
  // A stored PollingSec wins over the derived value even with the connector installed. Zero is the
  // stored form of continuous polling and is shown as the word "speed".
  SetIni("General", "PollingSec", "0");
  EXPECT_EQ(ReadEmailSettings().pollingText, "speed");
}

TEST_F(EmailPage, ValidatesPollingAndWindowTexts) {
  // Message 0 with focus 0 means accepted. Otherwise message is the text number and focus the
  // control to return to: 104 for polling, 107 for the window end, 184 for the window start.
  struct Case {
    const char* polling;
    const char* to;
    const char* from;
    int message;
    int focus;
  } cases[] = {
      {"216000", "", "", 0, 0},       {"0", "", "", 51444, 104},
      {"216001", "", "", 51444, 104}, {"10s", "", "", 51444, 104},
      {"", "", "", 51444, 104},       {"99999999999", "", "", 51444, 104},
      {"30", "730", "", 51462, 107},  {"30", "", "123:00", 51462, 184},
      {"30", "24:00", "0730", 0, 0},  {"30", "7", "", 51462, 107},
  };
  // The rows hold the limits: 216000 passes and 216001 does not, and 99999999999, too large for 32
  // bits, must be refused rather than wrap into range. An empty polling text is an error, while
  // empty window texts are allowed. "0730" and "24:00" are good times, but "730" and "7" are not.
  for (const Case& c : cases) {
    EmailValues values;
    values.pollingText = c.polling;
    values.windowEnd = c.to;
    values.windowStart = c.from;
    const EmailCheck check = ValidateEmail(values);
    EXPECT_EQ(check.message, c.message) << c.polling << " " << c.to << " " << c.from;
    EXPECT_EQ(check.focus, c.focus) << c.polling;
  }
  // The word is the one non-numeric polling text accepted here. It sets the continuous flag with a
  // value of 1 and is stored as "0", which ReadEmailSettings turns back into "speed".
  EmailValues speed;
  speed.pollingText = "speed";
  const EmailCheck check = ValidateEmail(speed);
  EXPECT_EQ(check.continuous, 1);
  EXPECT_EQ(check.pollingValue, 1);
  EXPECT_EQ(check.storedPolling, "0");
}

TEST_F(EmailPage, OpensWithStoredValuesAndRefusesBadInputWithFocus) {
  SetIni("General", "PollingSec", "45");
  SetIni("General", "PoolB", "9");      // does not parse: shown empty
  // Stored without a colon but displayed as "09:30", so the text in the control can differ from
  // the text in the ini.
  SetIni("General", "PoolE", "0930");
  SetIni("General", "FileLog", "1");
  CConfgenPage page;
  page.OnSetActive();
  EXPECT_EQ(Control<QLineEdit>(page, "104")->text(), "45");
  EXPECT_EQ(Control<QLineEdit>(page, "107")->text(), "");
  EXPECT_EQ(Control<QLineEdit>(page, "184")->text(), "09:30");
  EXPECT_TRUE(Control<QCheckBox>(page, "180")->isChecked());
  EXPECT_EQ(Control<QLineEdit>(page, "184")->maxLength(), 5);

  // The focus checks below need a visible window, since Qt does not give the keyboard focus to a
  // hidden widget.
  page.Widget()->show();
  Type(page, "107", "730");
  EXPECT_FALSE(page.OnKillActive());
  EXPECT_EQ(Messages().back(), configtest::Shown("Incorrect format."));
  EXPECT_EQ(page.Widget()->focusWidget(), Control<QLineEdit>(page, "107"));
  // Emptying the window end makes it valid again, which leaves the polling text as the only bad
  // input. The next message and focus can then come only from control 104.
  Type(page, "107", "");
  Type(page, "104", "0");
  EXPECT_FALSE(page.OnKillActive());
  EXPECT_EQ(Messages().back(), configtest::Shown("Wrong input."));
  EXPECT_EQ(page.Widget()->focusWidget(), Control<QLineEdit>(page, "104"));
}

TEST_F(EmailPage, OkStoresTheKeysAndSetsTheRouterCancelChangesNothing) {
  SetIni("intl", "sLanguage", "enu");
  // Empty files are enough, because a language is offered when its table exists, whatever the
  // table holds.
  testsupport::WriteFile(Program("tableenu.msg"), "");
  testsupport::WriteFile(Program("tablefra.msg"), "");
  // Fills the page: continuous polling, a window, the log, French.
  auto fill = [](CConfgenPage& page) {
    page.OnSetActive();
    Type(page, "104", "speed");
    Type(page, "107", "7.3");
    Type(page, "184", "1800");
    Control<QCheckBox>(page, "180")->setChecked(true);
    Control<QComboBox>(page, "291")->setCurrentIndex(1);  // Français
  };
  {
    CConfgenPage page;
    fill(page);
    // OnKillActive only validates. The checks after it prove that neither the router state nor the
    // language setting moves until OnOK.
    ASSERT_TRUE(page.OnKillActive());
    // Leaving the page changes nothing yet: a Cancel keeps everything.
    EXPECT_EQ(router::SharedState().continuousCycling.load(), 0);
    EXPECT_EQ(GetIniLanguage(), "enu");
    page.OnCancel();
    EXPECT_EQ(Ini("General", "PollingSec"), "<absent>");
  }
  // A new page gets the same input as the cancelled one, so the final call, OnOK instead of
  // OnCancel, is the only difference between the two runs.
  CConfgenPage page;
  fill(page);
  ASSERT_TRUE(page.OnKillActive());
  page.OnOK();
  EXPECT_EQ(Ini("General", "PollingSec"), "0");
  EXPECT_EQ(Ini("General", "PoolB"), "7.3");  // "To:" as typed
  EXPECT_EQ(Ini("General", "PoolE"), "1800");  // "From:"
  EXPECT_EQ(Ini("General", "FileLog"), "1");
  EXPECT_EQ(GetIniLanguage(), "fra");
  // The running router is updated together with the ini. "speed" arrives as the continuous flag
  // plus a polling value of 1, not as the stored 0.
  EXPECT_EQ(router::SharedState().continuousCycling.load(), 1);
  EXPECT_EQ(router::SharedState().pollingValue.load(), 1);
  EXPECT_EQ(router::SharedState().trafficLog.load(), 1);
}

TEST_F(EmailPage, APageNeverShownStoresNothing) {
  CConfgenPage page;
  // The controls were never filled by OnSetActive, so their contents must be neither validated nor
  // saved. OnKillActive lets the page go, and OnOK does not even create the driver ini.
  EXPECT_TRUE(page.OnKillActive());
  page.OnOK();
  EXPECT_FALSE(platform::Exists(DriverIni()));
}

TEST_F(EmailPage, ListsTheLanguagesWhoseTablesArePresent) {
  testsupport::WriteFile(Program("tableenu.msg"), "");
  testsupport::WriteFile(Program("tablefra.msg"), "");
  LanguageChoice choice = LanguageChoices("fra");
  ASSERT_EQ(choice.names.size(), 2u);
  EXPECT_EQ(choice.names[0], "English");
  // The name is in Latin-1, where E7 is the c with cedilla. The literal is split because the
  // following "a" is a hex digit and would otherwise be read as part of the escape.
  EXPECT_EQ(choice.names[1], "Fran\xE7" "ais");
  EXPECT_EQ(choice.selected, 1);
  EXPECT_EQ(LanguageChoices("  ").selected, 0);   // empty: English
  // -1 leaves the list without a selection, so a language whose table is absent is not silently
  // replaced by English.
  EXPECT_EQ(LanguageChoices("deu").selected, -1);  // no German table
  // Hidden for the first configuration.
  CConfgenPage page;
  page.HideLanguage();
  page.OnSetActive();
  // Children of an unshown window report themselves as not visible. Without this call the two
  // checks below would pass even if HideLanguage did nothing.
  page.Widget()->show();
  EXPECT_FALSE(Control<QComboBox>(page, "291")->isVisible());
  EXPECT_FALSE(Control<QLabel>(page, "289")->isVisible());
}

TEST_F(EmailPage, ListsConnectorsWithTheirServiceStateOrSaysNoneIsConfigured) {
  {
    CConfgenPage page;
    page.OnSetActive();
    EXPECT_EQ(Messages().back(), configtest::Shown(
        "No mail system has been configured.\n\r Please use the 'Add Mail...' button to "
        "\r\nselect the correct mail system."));
  }
  // Code 3 matches the installed connector, so the enable switch decides between "enabled" and
  // "disabled". Code 4 belongs to no listed connector, which leaves this one "unused" although
  // that service is switched on.
  const struct {
    int via;
    int enabled;
    const char* state;
  } cases[] = {{3, 1, "enabled"}, {3, 0, "disabled"}, {4, 1, "unused"}};
  InstallConnector("libntslink.so");
  for (const auto& c : cases) {
    // Each row overwrites SERVMAIL.DAT before a new page is opened, because the state text is
    // worked out while the page fills its list.
    WriteService(c.via, c.enabled);
    CConfgenPage page;
    page.OnSetActive();
    auto* list = Control<QListWidget>(page, "258");
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(list->item(0)->text().contains("Test connector"));
    EXPECT_TRUE(list->item(0)->text().endsWith(c.state)) << list->item(0)->text().toStdString();
    auto* setup = Control<QPushButton>(page, "259");
    EXPECT_FALSE(setup->isEnabled());
    // Setup starts disabled and is enabled when the list gains the focus. Sending the event
    // directly avoids depending on a shown and active window.
    QFocusEvent focusIn(QEvent::FocusIn);
    QApplication::sendEvent(list, &focusIn);
    EXPECT_TRUE(setup->isEnabled());
  }
}

TEST_F(EmailPage, SetupRunsTheOutgoingServiceDialogAndRefillsOnOk) {
  InstallConnector("libntslink.so");
  WriteService(3, 1);
  int runs = 0;
  std::string name;
  SetOutgoingServiceRunner([&](QWidget*, CMovDriver* driver, const std::string& driverName) {
    ++runs;
    name = driverName;
    EXPECT_NE(driver, nullptr);
    // The dialog disables the service and ends with OK.
    CListService list;
    auto* service = new CService;
    service->ViaIn = MVIA_NOTES;
    service->SvcValue10 = 0;
    list.AddServiceList(service);
    list.SaveService(Data("SERVMAIL.DAT"));
    return 1;
  });
  CConfgenPage page;
  page.OnSetActive();
  auto* list = Control<QListWidget>(page, "258");
  page.SetupMailSystem();  // no selection: nothing
  EXPECT_EQ(runs, 0);
  list->setCurrentRow(0);
  page.SetupMailSystem();
  // The runner holds references to local variables of this test, so it is removed before they go
  // out of scope.
  SetOutgoingServiceRunner(nullptr);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(name, "Test connector");
  // Setup also publishes which service was edited: incoming code 3 at index 0 of the service list.
  EXPECT_EQ(CurrentMailSelection().CurrentMailVia, 3);
  EXPECT_EQ(CurrentMailSelection().CurrentServiceIndex, 0);
  ASSERT_EQ(list->count(), 1);
  // "disabled" can come only from the file the runner wrote, which proves that the list was read
  // again. The selected row survives the refill.
  EXPECT_TRUE(list->item(0)->text().endsWith("disabled"));
  EXPECT_EQ(list->currentRow(), 0);
}

}  // namespace
