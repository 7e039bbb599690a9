// The whole installation as the gateway runs it: the fax printer
// installation starts the built drvinst, which installs through the kit's
// installer library, and the printer's data names the companion.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "msgkit/sysutil_printer.h"
#include "platform/spooler.h"
#include "testsupport/testsupport.h"

namespace {

TEST(InstallChain, RenderingPrinterIsInstalledThroughDrvinstAndTheKit) {
  testsupport::TempDir windows;
  testsupport::TempDir programs;
  testsupport::ScopedEnv windir("WINDIR", windows.path());
  testsupport::ScopedEnv temp("TEMP", windows.path());
  const std::string bin = MGW_BIN_DIR;
  const std::string dir = programs.path() + "/";
  // The installer is the built one (it finds the kit library beside its
  // real file); the kit's files and a companion lie in the directory given.
  ASSERT_EQ(::symlink(MGW_DRVINST, (dir + "drvinst").c_str()), 0);
  for (const char* file : {"imgfx5dr.dll", "imgfx5ui.dll", "imgfx5mn.dll", "IMGFX5MU.DLL"})
    ASSERT_EQ(::symlink((bin + "/" + file).c_str(), (dir + file).c_str()), 0);
  testsupport::WriteFile(dir + "mgw-faxdrv", "#!/bin/sh\nexit 0\n");
  ::chmod((dir + "mgw-faxdrv").c_str(), 0755);

  EXPECT_EQ(IsRenderingPrinterInstalled(""), 0);
  ASSERT_EQ(InstallRenderingPrinter(dir), 1);
  EXPECT_EQ(IsRenderingPrinterInstalled(""), 1);
  std::string text;
  ASSERT_EQ(platform::GetPrinterDataString("Mail Rendering Subsystem", "Fax Dialog Loc", &text),
            0);
  EXPECT_EQ(text, dir + "mgw-faxdrv");
  ASSERT_EQ(
      platform::GetPrinterDataString("Mail Rendering Subsystem", "Output Directory", &text), 0);
  EXPECT_EQ(text, programs.path());
  EXPECT_NE(testsupport::ReadFile(windows.path() + "/DRVINST.LOG")
                .find("Corvane Mail rendering subsystem installation program"),
            std::string::npos);

  // Once installed, a second run leaves it as it is.
  EXPECT_EQ(InstallRenderingPrinter(dir), 1);
  EXPECT_NE(testsupport::ReadFile(windows.path() + "/DRVINST.LOG")
                .find("Printer already installed - no action"),
            std::string::npos);
}

}  // namespace
