// nmigrat's dialog and its progress window on a real X server (Xvfb,
// platform xcb), grabbed to PNGs in the build tree and checked for their
// size and content.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QSet>
#include <chrono>
#include <filesystem>

#include "platform/dirs.h"
#include "platform/resources.h"
#include "testsupport/testsupport.h"
#include "tools/nmigrat/upgradedialogs.h"
#include "tools/nmigrat/upgradedlg.h"

// fontconfig's cache and the X platform's session bus stay for the life of
// the process; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus-1\n"; }

namespace {

void Settle() {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents();
}

// Saves the window's picture and checks that it is a drawn window.
void Check(QWidget& window, const char* file, int minWidth, int minHeight) {
  const QImage image = window.grab().toImage();
  const std::string png = std::string(MGW_SCREENSHOT_DIR) + "/" + file;
  ASSERT_TRUE(image.save(QString::fromStdString(png))) << png;
  EXPECT_GE(image.width(), minWidth) << file;
  EXPECT_GE(image.height(), minHeight) << file;
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 20) << file;
}

TEST(NmigratScreenshotTest, TheDialogAndItsProgress) {
  static int argc = 1;
  static char name[] = "nmigrat_screenshot_test";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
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
