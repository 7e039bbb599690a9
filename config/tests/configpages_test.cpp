// The property sheet with the configuration pages: their order, and what
// OK stores of pages shown and never shown.
#include <QLineEdit>
#include <QTabWidget>

#include "config/configpages.h"
#include "configtest.h"
#include "mgw32/mypropertysheet.h"
#include "msgkit/sysutil_registry.h"

namespace {

// Runs the property sheet with the real configuration pages and checks what reaches the ini file
// and the shared router state. SetUp installs the page factory that the sheet builds its pages
// from, and TearDown removes it so that later tests do not inherit it. The modal runs are driven
// by a watch set up before RunConfigSheet, which changes a field and then closes the sheet.
class ConfigSheet : public configtest::ConfigTest {
 protected:
  void SetUp() override {
    ConfigTest::SetUp();
    InstallConfigPages();
  }
  void TearDown() override {
    SetConfigPageFactory(nullptr);
    ConfigTest::TearDown();
  }
};

TEST_F(ConfigSheet, HoldsTheFourPagesInOrder) {
  CMyPropertySheet sheet;
  const char* captions[] = {"Applications", "Rendering", "E-Mail", "Fax Server"};
  const SheetPage pages[] = {SheetPage::applications, SheetPage::rendering, SheetPage::email,
                             SheetPage::faxServer};
  for (int i = 0; i < 4; ++i) {
    // Stops the test before the next line uses a page that was not built.
    ASSERT_NE(sheet.Page(pages[i]), nullptr);
    EXPECT_EQ(sheet.Page(pages[i])->Caption().toStdString(), captions[i]);
  }
}

TEST_F(ConfigSheet, OkStoresThePagesShownAndNothingOfTheOthers) {
  SetIni("General", "PollingSec", "30");
  ConfigSheetRun run;
  // The first page listed is the one the sheet opens on, so Applications is part of the run but is
  // never activated.
  run.pages = {ConfigSheetPage::email, ConfigSheetPage::applications};
  windowstest::WhenModal watch(
      [](QWidget* sheet) {
        // Only the E-Mail page is shown; its polling value is changed.
        sheet->findChild<QLineEdit*>("104")->setText("45");
      },
      "1");
  EXPECT_EQ(RunConfigSheet(nullptr, run), 1);
  EXPECT_EQ(Ini("General", "PollingSec"), "45");
  // OK must update the running state as well as the ini file, where the value was 30 before.
  EXPECT_EQ(router::SharedState().pollingValue.load(), 45);
  // The Applications page was never shown: it wrote nothing.
  EXPECT_EQ(Ini("General", "RTF_Used"), "<absent>");
  EXPECT_FALSE(platform::Exists(Data("CFGAPP.DAT")));
}

TEST_F(ConfigSheet, TheImportCommandOpensTheSetupOnItsFile) {
  // SetUp puts the runner in place. Calling an empty one would throw, so it is checked first.
  ASSERT_TRUE(CurrentImportCommandRunner());
  std::string shown;
  windowstest::WhenModal watch(
      [&](QWidget* setup) {
        EXPECT_EQ(setup->objectName(), "164");
        shown = setup->findChild<QLineEdit*>("277")->text().toStdString();
      },
      "2");
  CurrentImportCommandRunner()(Data("IMP.OUT"));
  EXPECT_EQ(shown, Data("IMP.OUT"));
  // TearDown clears only the page factory, so the runner is taken out here.
  SetImportCommandRunner(nullptr);
}

TEST_F(ConfigSheet, CancelStoresNothing) {
  ConfigSheetRun run;
  run.pages = {ConfigSheetPage::email};
  windowstest::WhenModal watch(
      [](QWidget* sheet) { sheet->findChild<QLineEdit*>("104")->setText("45"); }, "2");
  EXPECT_EQ(RunConfigSheet(nullptr, run), 0);
  // The key was never set, so "<absent>" shows that Cancel did not write even a default.
  EXPECT_EQ(Ini("General", "PollingSec"), "<absent>");
}

}  // namespace
