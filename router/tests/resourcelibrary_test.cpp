// The language resource library of an installation and the help file
// named with it.
#include "router/resourcelibrary.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/profile.h"
#include "platform/resources.h"
#include "router/context.h"
#include "router/settings.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;

// Stands on its own instead of deriving from RouterTest, whose set-up loads the library from the
// program directory and would hide what LoadResourceDll does.
class ResourceLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(install_.path() + "/DATA");
    router::ResetContext();
    router::SetInstallDirectory(install_.path());
    platform::FlushProfileCache();
    // The resources are shared by the whole process, so a library left loaded by an earlier test
    // would spoil the IsLoaded checks.
    platform::Resources().Unload();
  }
  void TearDown() override {
    platform::Resources().Unload();
    router::ResetContext();
  }
  void InstallLibrary() {
    fs::copy_file(std::string(MGW_BIN_DIR) + "/libenumgw32.so", install_.file("libenumgw32.so"));
  }
  testsupport::TempDir install_;
  testsupport::TempDir windows_;
  // Has to be declared after windows_, whose path its initializer uses.
  testsupport::ScopedEnv windir_{"WINDIR", windows_.path()};
};

TEST_F(ResourceLibraryTest, AMissingOrBrokenLibraryIsNotLoaded) {
  std::string help = "unchanged";
  EXPECT_EQ(router::LoadResourceDll(&help), 0);
  // The right name with the wrong content: finding the file is not enough, it also has to load.
  testsupport::WriteFile(install_.file("libenumgw32.so"), "not a library");
  EXPECT_EQ(router::LoadResourceDll(&help), 0);
  EXPECT_FALSE(platform::Resources().IsLoaded());
  EXPECT_EQ(help, "unchanged");
}

TEST_F(ResourceLibraryTest, TheInstalledLibraryIsLoadedAndNamesTheHelpFile) {
  InstallLibrary();
  // Without PathHelp the help file has its standard name in the install directory; a relative name
  // is placed in that directory, and an absolute one is used unchanged.
  struct Case {
    const char* driverIni;
    std::string help;
  } cases[] = {
      {"", install_.file("MGW32enu.HLP")},
      {"[Corvane]\r\nPathHelp=gateway.hlp\r\n", install_.file("gateway.hlp")},
      {"[Corvane]\r\nPathHelp=/usr/share/doc/gateway.hlp\r\n", "/usr/share/doc/gateway.hlp"},
  };
  for (const Case& c : cases) {
    testsupport::WriteFile(router::DriverIniPath(), c.driverIni);
    platform::FlushProfileCache();
    std::string help;
    ASSERT_EQ(router::LoadResourceDll(&help), 1) << c.driverIni;
    EXPECT_TRUE(platform::Resources().IsLoaded());
    EXPECT_EQ(platform::Resources().Path(), install_.file("libenumgw32.so"));
    EXPECT_EQ(help, c.help) << c.driverIni;
    // Unloaded so that the next case has to load the library afresh.
    platform::Resources().Unload();
  }
}

}  // namespace
