// nmigrat's dialog and its progress window on a real X server (Xvfb,
// platform xcb), grabbed to PNGs in the build tree and checked for their
// size and content.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <filesystem>

#include "platform/dirs.h"
#include "platform/resources.h"
#include "testsupport/screenshot.h"
#include "testsupport/testsupport.h"
#include "tools/nmigrat/upgradedialogs.h"
#include "tools/nmigrat/upgradedlg.h"

namespace {

void Settle() { testsupport::Settle(600); }

// Saves the window's picture and checks that it is a drawn window.
void Check(QWidget& window, const char* file, int minWidth, int minHeight) {
  QImage image;
  std::string error;
  ASSERT_TRUE(testsupport::SaveScreenshot(window, file, &image, &error)) << error;
  EXPECT_GE(image.width(), minWidth) << file;
  EXPECT_GE(image.height(), minHeight) << file;
  EXPECT_GT(testsupport::CountColours(image), 20) << file;
}

TEST(NmigratScreenshotTest, TheDialogAndItsProgress) {
  ASSERT_TRUE(testsupport::StartScreenshotApplication("nmigrat_screenshot_test"))
      << testsupport::kNotOnXServer;
  testsupport::TempDir windows;
  testsupport::ScopedEnv windir("WINDIR", windows.path());
  testsupport::WriteFile(windows.file("Notes.ini"), "[Notes]\r\nMailServer=CN=Mail1/OU=Sales/O=Org1\r\n");
  ASSERT_TRUE(platform::Resources().Load(std::string(MGW_BIN_DIR) + "/libenumgw32.so"));
  platform::SetProgramDirectory(MGW_BIN_DIR);

  nmigrat::CNotesDesign notes;
  CUpgradeDlg dialog(notes, MGW_BIN_DIR);
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.show();
  Settle();
  Check(dialog, "nmigrat_dialog.png", 450, 200);
  EXPECT_EQ(dialog.findChild<QLineEdit*>("1004")->text(), "Mail1/OU=Sales/Org1!!Mail46.Ntf");

  dialog.ShowProgress();
  dialog.ShowStep("Copying \"CRProfileView\"\r\nFrom [faxnames.ntf] to [PubNames.Ntf]", 60);
  dialog.ShowResult("OK", nmigrat::ResultIcon::Success);
  Settle();
  ASSERT_NE(dialog.Progress(), nullptr);
  Check(*dialog.Progress(), "nmigrat_progress.png", 400, 80);
  dialog.CloseProgress();

  // The question and the two end dialogs, shown without their loops.
  CReplaceDlg replace(nmigrat::ReplaceText("CRProfileView", "PubNames.Ntf"), &dialog);
  CUpgradeDoneDlg done(true, &dialog);
  CUpgradeErrorsDlg errors(&dialog);
  const std::pair<QDialog*, const char*> others[] = {
      {&replace, "nmigrat_replace.png"}, {&done, "nmigrat_done.png"}, {&errors, "nmigrat_errors.png"}};
  for (const auto& [window, file] : others) {
    window->show();
    Settle();
    Check(*window, file, 250, 80);
    window->hide();
  }
  dialog.hide();
  platform::SetProgramDirectory("");
}

}  // namespace
