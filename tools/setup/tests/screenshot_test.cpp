// setup's dialog on a real X server (Xvfb, platform xcb), from a temporary
// install tree with connectors installed and available, grabbed to a PNG
// in the build tree and checked for its size and content.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QSet>
#include <chrono>
#include <filesystem>

#include "msgkit/alarme.h"
#include "platform/resources.h"
#include "router/activityview.h"
#include "router/context.h"
#include "testsupport/testsupport.h"
#include "tools/setup/setupdlg.h"

// fontconfig's cache and the X platform's session bus stay for the life of
// the process; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus-1\n"; }

namespace {

TEST(SetupScreenshotTest, TheDialogShowsBothLists) {
  static int argc = 1;
  static char name[] = "setup_screenshot_test";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
  testsupport::TempDir install;
  testsupport::TempDir windows;
  testsupport::ScopedEnv windir("WINDIR", windows.path());
  std::filesystem::create_directories(install.file("DATA"));
  for (const char* file : {"libzerolink.so"}) testsupport::WriteFile(install.file(file), "placeholder");
  for (const char* file : {"libsmtplink.DL_", "libgwlink.DL_", "libexclink.DL_", "libntslink.DL_"})
    testsupport::WriteFile(install.file(file), std::string("connector ") + file);
  testsupport::WriteFile(install.file("libexclink.so"), "the Exchange connector");
  router::SetInstallDirectory(install.path());
  ASSERT_TRUE(platform::Resources().Load(std::string(MGW_BIN_DIR) + "/libenumgw32.so"));
  router::SetApplicationName("E-Mail Gateway");

  CSetupDlg dialog("");
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.show();
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents();

  const QImage image = dialog.grab().toImage();
  const std::string png = std::string(MGW_SCREENSHOT_DIR) + "/setup_dialog.png";
  ASSERT_TRUE(image.save(QString::fromStdString(png))) << png;
  EXPECT_GE(image.width(), 400);
  EXPECT_GE(image.height(), 200);
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 20);
  EXPECT_EQ(dialog.InstalledList()->count(), 1);
  EXPECT_EQ(dialog.AvailableList()->count(), 4);
  dialog.hide();
  router::ResetContext();
}

}  // namespace
