// The real main window on a real X server (Xvfb, platform xcb), shown with
// lines in both lists, the connector picture and a page in progress,
// grabbed to a PNG in the build tree and checked for its size and content.
#include "apptest.h"
#include "mgw32/maindlg.h"
#include "mgw32/mgw32app.h"
#include "msgkit/mvia.h"
#include "router/filtre.h"
#include "router/listservice.h"
#include "router/mailloop.h"
#include "testsupport/screenshot.h"

namespace {

class ScreenshotTest : public apptest::AppTest {};

TEST_F(ScreenshotTest, TheMainWindowShowsBothListsAndTheProgress) {
  ASSERT_TRUE(testsupport::StartScreenshotApplication("mgw32_screenshot_test"))
      << testsupport::kNotOnXServer;
  router::SetInstallDirectory(install_.path());
  router::SetFaxServerCode(23);
  router::SetHiddenWindowMode(false);
  router::SetEmailPageShown(true);
  ASSERT_TRUE(platform::Resources().Load(Install("libenumgw32.so")));
  WriteGoodDriverIni("[MGW32]\r\nTMail=0\r\nTFax=0\r\n");
  WriteMailServices(1);
  ASSERT_EQ(CFiltre().SaveFiltre(""), 1);

  CMGW32App app;
  app.SetScreen(true);
  CMainDlg dialog(app);
  dialog.SetApplicationsLoader([](int* count) {
    *count = 1;
    return 1;
  });
  ASSERT_TRUE(dialog.OnInitDialog());
  dialog.MailList().AddLogLine("Checking environment.", 1, "");
  dialog.MailList().AddLogLine("Environment OK.", 1, "");
  dialog.MailList().AddLogLine("smtp       1 message(s) to the fax server", 1, "");
  dialog.FaxList().AddLogLine("Converting REPORT.DOC", 1, "");
  CService smtp;
  smtp.ViaIn = MVIA_SMTP;
  dialog.ShowDriverBitmap(&smtp, 1);
  dialog.UpdateConversionProgress(4, 0);
  dialog.UpdateConversionProgress(2, 3);
  dialog.UpdateConversionProgress(3, 60);
  dialog.show();
  testsupport::Settle(800);

  QImage image;
  std::string error;
  ASSERT_TRUE(testsupport::SaveScreenshot(dialog, "mgw32_main_window.png", &image, &error)) << error;
  EXPECT_GE(image.width(), 500);
  EXPECT_GE(image.height(), 350);
  // Not blank: the lists' text, the frames and the bar give many colours.
  EXPECT_GT(testsupport::CountColours(image), 20);
  dialog.hide();
}

}  // namespace
