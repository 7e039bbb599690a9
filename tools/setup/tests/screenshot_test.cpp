// setup's dialog on a real X server (Xvfb, platform xcb), from a temporary
// install tree with connectors installed and available, grabbed to a PNG
// in the build tree and checked for its size and content.
#include <gtest/gtest.h>

#include <filesystem>

#include "msgkit/alarme.h"
#include "platform/resources.h"
#include "router/activityview.h"
#include "router/context.h"
#include "testsupport/screenshot.h"
#include "testsupport/testsupport.h"
#include "tools/setup/setupdlg.h"

namespace {

TEST(SetupScreenshotTest, TheDialogShowsBothLists) {
  ASSERT_TRUE(testsupport::StartScreenshotApplication("setup_screenshot_test"))
      << testsupport::kNotOnXServer;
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
  testsupport::Settle(800);

  QImage image;
  std::string error;
  ASSERT_TRUE(testsupport::SaveScreenshot(dialog, "setup_dialog.png", &image, &error)) << error;
  EXPECT_GE(image.width(), 400);
  EXPECT_GE(image.height(), 200);
  EXPECT_GT(testsupport::CountColours(image), 20);
  EXPECT_EQ(dialog.InstalledList()->count(), 1);
  EXPECT_EQ(dialog.AvailableList()->count(), 4);
  dialog.hide();
  router::ResetContext();
}

}  // namespace
