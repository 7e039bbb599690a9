// The router tests' common fixture: a private install tree (install
// directory with DATA/ below it), a private Windows directory, a fake clock
// standing at a fixed local time, and the language resource library of the
// program directory loaded.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "router/activity.h"
#include "router/context.h"
#include "router/settings.h"
#include "testsupport/testsupport.h"

namespace routertest {

// Whether any line of the activity list holds `text`.
inline bool HasActivityLine(const CListBoxActivity& list, const std::string& text) {
  for (const std::string& line : list.Lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

class RouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(install_.path() + "/DATA");
    std::filesystem::create_directories(windows_.path());
    router::ResetContext();
    router::SetInstallDirectory(install_.path());
    router::ResetShortDateFormat();
    platform::FlushProfileCache();
    clock_ = std::make_unique<platform::FakeClock>(
        platform::FromLocalTime(2005, 3, 14, 9, 30, 5));
    platform::SetCurrentClock(clock_.get());
    std::string error;
    ASSERT_TRUE(platform::Resources().IsLoaded() ||
                platform::Resources().Load(std::string(MGW_BIN_DIR) + "/libenumgw32.so",
                                           &error))
        << error;
  }
  void TearDown() override {
    platform::SetCurrentClock(nullptr);
    router::ResetContext();
    router::ResetShortDateFormat();
  }

  std::string Data(const std::string& name = "") const {
    return router::DataDirectory() + name;
  }
  std::string DriverIni() const { return router::DriverIniPath(); }
  void WriteDriverIni(const std::string& text) { testsupport::WriteFile(DriverIni(), text); }

  testsupport::TempDir install_;
  testsupport::TempDir windows_;
  testsupport::ScopedEnv windir_{"WINDIR", windows_.path()};
  std::unique_ptr<platform::FakeClock> clock_;
};

}  // namespace routertest
