// The resident program's tests share this fixture: a private install tree
// (the language resource library and message table of the program
// directory linked in, DATA/ below it, a fax server out directory beside
// it), a private Windows directory and runtime directory (so each test has
// its own "ConvMail" socket), a file-backed service table, alerts and
// system-log events recorded, and the router's process-wide values reset.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <string>

#include "msgkit/alarme.h"
#include "msgkit/mvia.h"
#include "platform/eventlog.h"
#include "platform/osinfo.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "platform/services.h"
#include "router/context.h"
#include "router/listservice.h"
#include "router/mainhost.h"
#include "testsupport/testsupport.h"

// Drawing text loads fontconfig's cache, and the X platform opens a session
// bus connection; both libraries keep them for the life of the process.
// The leak checker is told so, nothing of ours is hidden.  (Each test
// program includes this header from one file; a screenshot test has the
// same suppressions from testsupport/screenshot.cpp.)
#ifndef MGW_SCREENSHOT_DIR
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libdbus-1\n";
}
#endif

namespace apptest {

// One QApplication for the test process (offscreen platform).
inline QApplication& Application() {
  static int argc = 1;
  static char name[] = "mgw32_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class AppTest : public ::testing::Test {
 public:
  void SetUp() override {
    Application();
    namespace fs = std::filesystem;
    fs::create_directories(Install("DATA"));
    fs::create_directories(faxout_);
    fs::create_directories(windows_.path());
    ::chmod(runtime_.path().c_str(), 0700);
    Link("libenumgw32.so");
    Link("TABLEENU.MSG");
    router::ResetContext();
    router::ResetRouterState();
    platform::ResetWindowsVersion();
    platform::FlushProfileCache();
    platform::SetServiceControl(&services_);
    platform::SetEventSink(&events_);
  }
  void TearDown() override {
    platform::SetEventSink(nullptr);
    platform::SetServiceControl(nullptr);
    platform::ResetWindowsVersion();
    router::ResetContext();
    router::ResetRouterState();
  }

  // A file of the program directory, linked into the install tree.
  void Link(const std::string& name) {
    std::filesystem::create_symlink(std::string(MGW_BIN_DIR) + "/" + name, Install(name));
  }
  std::string Install(const std::string& name = "") const { return install_.file(name); }
  std::string Data(const std::string& name = "") const { return install_.file("DATA/" + name); }
  std::string Ini(const std::string& section, const std::string& key) const {
    return platform::ReadProfileString(Data("Driver.ini"), section, key, "<absent>", 0);
  }
  // Driver.ini that passes every start-up check.
  void WriteGoodDriverIni(const std::string& extra = "") {
    testsupport::WriteFile(Data("Driver.ini"), "[VidavadOza]\r\nViaOut=23\r\n[Corvane]\r\nPathFaxout=" +
                                                   faxout_ + "\r\n" + extra);
  }
  // SERVMAIL.DAT with `count` SMTP services ("smtp0", ...), to the fax server.
  void WriteMailServices(int count) {
    CListService list;
    for (int i = 0; i < count; ++i) {
      auto* service = new CService;
      service->ServiceName = "smtp" + std::to_string(i);
      service->ViaIn = MVIA_SMTP;
      service->ViaOut = MVIA_FAXSERVER;
      list.AddServiceList(service);
    }
    ASSERT_EQ(list.SaveService(Data("SERVMAIL.DAT")), 1);
  }
  // Whether an alert's message holds `text`.
  bool Alerted(const std::string& text) const {
    for (const auto& shown : alerts_.shown()) {
      if (shown.message.find(text) != std::string::npos) return true;
    }
    return false;
  }

  testsupport::TempDir install_;
  testsupport::TempDir windows_;
  testsupport::TempDir runtime_;
  std::string faxout_ = install_.file("faxout");
  testsupport::ScopedEnv windir_{"WINDIR", windows_.path()};
  testsupport::ScopedEnv xdg_{"XDG_RUNTIME_DIR", runtime_.path()};
  platform::FileServiceTable services_{windows_.file("services")};
  platform::RecordingEventSink events_;
  msgkit::RecordingAlertSink alerts_;
  msgkit::ScopedAlertSink alertScope_{&alerts_};
};

}  // namespace apptest
