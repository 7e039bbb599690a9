// The helper's status window on a real X server (Xvfb, platform xcb):
// zoomed open along the bottom of the screen with its title line, grabbed
// to a PNG in the build tree and checked for its place, size and content.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "platform/resources.h"
#include "testsupport/screenshot.h"
#include "tools/launchr/launchapp.h"
#include "tools/launchr/mainframe.h"

namespace {

TEST(LaunchrScreenshotTest, TheStatusWindowZoomsOpen) {
  ASSERT_TRUE(testsupport::StartScreenshotApplication("launchr_screenshot_test"))
      << testsupport::kNotOnXServer;
  ASSERT_TRUE(platform::Resources().Load(std::string(MGW_BIN_DIR) + "/libenumgw32.so"));

  CMainFrame frame(nullptr);
  EXPECT_EQ(frame.windowTitle(), "Corvane NT Setup");
  frame.ZoomOpen();
  frame.SetStatusText(std::string("Corvane server NT setup program - version ") + kLaunchVersion, 3);
  frame.SetStatusText("Building the mail user list", 1);
  testsupport::Settle(800);

  const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(frame.width(), work.width());
  EXPECT_EQ(frame.height(), 64);
  QImage image;
  std::string error;
  ASSERT_TRUE(testsupport::SaveScreenshot(frame, "launchr_status.png", &image, &error)) << error;
  EXPECT_GT(testsupport::CountColours(image), 10);
}

TEST(LaunchrScreenshotTest, TheZoomStepsGrowFromTheCentre) {
  const std::vector<QRect> steps = CMainFrame::ZoomSteps(QRect(0, 704, 1000, 64));
  ASSERT_EQ(steps.size(), 10u);
  EXPECT_EQ(steps[0], QRect(450, 733, 100, 6));
  EXPECT_EQ(steps[9], QRect(0, 704, 1000, 64));
}

}  // namespace
