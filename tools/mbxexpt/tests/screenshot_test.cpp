// The export's dialog and its progress window on a real X server (Xvfb,
// platform xcb), grabbed to PNGs in the build tree and checked for size
// and content.
#include <gtest/gtest.h>

#include <QFontMetrics>

#include "outside/mapi/addressbook.h"
#include "testsupport/screenshot.h"
#include "testsupport/testsupport.h"
#include "tools/mbxexpt/mbxexptdlg.h"
#include "tools/mbxexpt/progresswindow.h"

namespace {

using testsupport::CountColours;
using testsupport::SaveScreenshot;
using testsupport::Settle;

TEST(MbxexptScreenshotTest, TheDialogAndTheProgressWindow) {
  ASSERT_TRUE(testsupport::StartScreenshotApplication("mbxexpt_screenshot_test"))
      << testsupport::kNotOnXServer;
  testsupport::TempDir windows;
  testsupport::ScopedEnv windir("WINDIR", windows.path());
  MapiLibrary mapi;
  std::string why;
  ASSERT_TRUE(mapi.Open(std::string(MGW_BIN_DIR) + "/libmapi32.so", &why)) << why;

  CMbxexptDlg dialog(mapi, {"Org1", "Site1", "/srv/fax/SYSTEM/C-DB/mailuser.dat", false});
  dialog.OnInitDialog();
  dialog.show();
  Settle(600);
  QImage image;
  std::string error;
  ASSERT_TRUE(SaveScreenshot(dialog, "mbxexpt_dialog.png", &image, &error)) << error;
  EXPECT_GE(image.width(), 400);
  EXPECT_GE(image.height(), 150);
  EXPECT_GT(CountColours(image), 20);

  CMBXEXPTdbg progress;
  progress.show();
  for (const char* line : {"Logging on to MAPI - please wait", "Opening the address book",
                           "Searching for the Org1 container", "Searching for the Site1 container",
                           "Creating export file /srv/fax/SYSTEM/C-DB/mailuser.dat", "Export completed"})
    progress.AddLine(line);
  Settle(400);
  QImage lines;
  ASSERT_TRUE(SaveScreenshot(progress, "mbxexpt_progress.png", &lines, &error)) << error;
  EXPECT_EQ(lines.width(), 500);
  EXPECT_EQ(lines.height(), 200);
  EXPECT_GT(CountColours(lines), 2);
  // The last line is painted: something dark in the sixth line's band.
  const int band = QFontMetrics(progress.font()).height();
  bool ink = false;
  for (int y = 5 * band; y < 6 * band && !ink; ++y)
    for (int x = 10; x < 300 && !ink; ++x) ink = qGray(lines.pixel(x, y)) < 100;
  EXPECT_TRUE(ink);
}

}  // namespace
