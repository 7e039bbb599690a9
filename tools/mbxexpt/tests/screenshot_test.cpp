// The export's dialog and its progress window on a real X server (Xvfb,
// platform xcb), grabbed to PNGs in the build tree and checked for size
// and content.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSet>
#include <chrono>

#include "outside/mapi/addressbook.h"
#include "testsupport/testsupport.h"
#include "tools/mbxexpt/mbxexptdlg.h"
#include "tools/mbxexpt/progresswindow.h"

// fontconfig's cache and the X platform's session bus stay for the life of
// the process; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus-1\n"; }

namespace {

void Pump(int millis) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents();
}

int Colours(const QImage& image) {
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  return colours.size();
}

TEST(MbxexptScreenshotTest, TheDialogAndTheProgressWindow) {
  static int argc = 1;
  static char name[] = "mbxexpt_screenshot_test";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
  testsupport::TempDir windows;
  testsupport::ScopedEnv windir("WINDIR", windows.path());
  MapiLibrary mapi;
  std::string why;
  ASSERT_TRUE(mapi.Open(std::string(MGW_BIN_DIR) + "/libmapi32.so", &why)) << why;

  CMbxexptDlg dialog(mapi, {"Org1", "Site1", "/srv/fax/SYSTEM/C-DB/mailuser.dat", false});
  dialog.OnInitDialog();
  dialog.show();
  Pump(600);
  const QImage image = dialog.grab().toImage();
  const std::string png = std::string(MGW_SCREENSHOT_DIR) + "/mbxexpt_dialog.png";
  ASSERT_TRUE(image.save(QString::fromStdString(png))) << png;
  EXPECT_GE(image.width(), 400);
  EXPECT_GE(image.height(), 150);
  EXPECT_GT(Colours(image), 20);

  CMBXEXPTdbg progress;
  progress.show();
  for (const char* line : {"Logging on to MAPI - please wait", "Opening the address book",
                           "Searching for the Org1 container", "Searching for the Site1 container",
                           "Creating export file /srv/fax/SYSTEM/C-DB/mailuser.dat", "Export completed"})
    progress.AddLine(line);
  Pump(400);
  const QImage lines = progress.grab().toImage();
  const std::string png2 = std::string(MGW_SCREENSHOT_DIR) + "/mbxexpt_progress.png";
  ASSERT_TRUE(lines.save(QString::fromStdString(png2))) << png2;
  EXPECT_EQ(lines.width(), 500);
  EXPECT_EQ(lines.height(), 200);
  EXPECT_GT(Colours(lines), 2);
  // The last line is painted: something dark in the sixth line's band.
  const int band = QFontMetrics(progress.font()).height();
  bool ink = false;
  for (int y = 5 * band; y < 6 * band && !ink; ++y)
    for (int x = 10; x < 300 && !ink; ++x) ink = qGray(lines.pixel(x, y)) < 100;
  EXPECT_TRUE(ink);
}

}  // namespace
