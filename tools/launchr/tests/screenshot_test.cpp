// The helper's status window on a real X server (Xvfb, platform xcb):
// zoomed open along the bottom of the screen with its title line, grabbed
// to a PNG in the build tree and checked for its place, size and content.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QSet>
#include <chrono>

#include "platform/resources.h"
#include "tools/launchr/launchapp.h"
#include "tools/launchr/mainframe.h"

// fontconfig's cache and the X platform's session bus stay for the life of
// the process; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus-1\n"; }

namespace {

TEST(LaunchrScreenshotTest, TheStatusWindowZoomsOpen) {
  static int argc = 1;
  static char name[] = "launchr_screenshot_test";
  static char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under xvfb-run with QT_QPA_PLATFORM=xcb";
  ASSERT_TRUE(platform::Resources().Load(std::string(MGW_BIN_DIR) + "/libenumgw32.so"));

  CMainFrame frame(nullptr);
  EXPECT_EQ(frame.windowTitle(), "Corvane NT Setup");
  frame.ZoomOpen();
  frame.SetStatusText(std::string("Corvane server NT setup program - version ") + kLaunchVersion, 3);
  frame.SetStatusText("Building the mail user list", 1);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents();

  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(frame.width(), work.width());
  EXPECT_EQ(frame.height(), 64);
  const QImage image = frame.grab().toImage();
  const std::string png = std::string(MGW_SCREENSHOT_DIR) + "/launchr_status.png";
  ASSERT_TRUE(image.save(QString::fromStdString(png))) << png;
  QSet<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); x += 2) colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 10);
}

TEST(LaunchrScreenshotTest, TheZoomStepsGrowFromTheCentre) {
  const std::vector<QRect> steps = CMainFrame::ZoomSteps(QRect(0, 704, 1000, 64));
  ASSERT_EQ(steps.size(), 10u);
  EXPECT_EQ(steps[0], QRect(450, 733, 100, 6));
  EXPECT_EQ(steps[9], QRect(0, 704, 1000, 64));
}

}  // namespace
