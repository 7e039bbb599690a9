// The fixture of the configuration tests: a private program directory with
// its data directory, a private Windows directory, the string table, the
// alerts recorded and the beeps counted.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "../../mgw32/tests/windowstest.h"
#include "msgkit/alarme.h"
#include "msgkit/filehelpers.h"
#include "platform/atomic_file.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/osinfo.h"
#include "platform/profile.h"
#include "router/context.h"
#include "router/mainhost.h"
#include "testsupport/testsupport.h"

namespace configtest {

inline std::atomic<int>& Beeps() {
  static std::atomic<int> beeps{0};
  return beeps;
}
inline void CountBeep() { ++Beeps(); }

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    windowstest::App();
    windowstest::LoadStrings();
    std::filesystem::create_directories(program_ + "/DATA");
    platform::SetProgramDirectory(program_);
    router::SetInstallDirectory(program_);
    router::SetApplicationName("Fax Gateway");
    router::SetFaxServerCode(23);
    Beeps() = 0;
    previousBeep_ = msgkit::SetBeepFunction(&CountBeep);
  }
  void TearDown() override {
    msgkit::SetBeepFunction(previousBeep_);
    platform::SetProgramDirectory("");
    platform::ResetWindowsVersion();
    router::ResetContext();
    router::ResetRouterState();
  }

  std::string Program(const std::string& name = "") const { return program_ + "/" + name; }
  std::string Data(const std::string& name = "") const { return program_ + "/DATA/" + name; }
  std::string DriverIni() const { return Data("Driver.ini"); }
  std::string Ini(const std::string& section, const std::string& key,
                  const std::string& file = "") const {
    return platform::ReadProfileString(file.empty() ? DriverIni() : file, section, key,
                                       "<absent>", 4096);
  }
  void SetIni(const std::string& section, const std::string& key, const std::string& value,
              const std::string& file = "") {
    platform::WriteProfileString(file.empty() ? DriverIni() : file, section, key, value);
  }
  // Copies the built test connector into the program directory.
  void InstallConnector(const std::string& name) {
    std::filesystem::copy_file(std::string(MGW_BIN_DIR) + "/libtestconnector.so", Program(name),
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const auto& shown : alerts_.shown()) texts.push_back(shown.message);
    return texts;
  }

  testsupport::TempDir dir_;
  testsupport::ScopedEnv windir_{"WINDIR", dir_.file("windows")};
  const std::string program_ = dir_.file("program");
  msgkit::RecordingAlertSink alerts_;
  msgkit::ScopedAlertSink scopedSink_{&alerts_};
  msgkit::BeepFunction previousBeep_ = nullptr;
};

// The scripted connector (tests/scriptconnector) copied under connector
// names into the test's program directory, its answers and what it saw.
class ScriptedConnectors {
 public:
  explicit ScriptedConnectors(const std::string& scriptFile)
      : file_(scriptFile), env_("MGW_SCRIPT_CONNECTOR", scriptFile) {}
  // A copy already there is kept: it may be loaded, and overwriting a
  // loaded library breaks the process.
  void Install(const std::string& programDir, const std::string& name) {
    std::filesystem::copy_file(MGW_SCRIPT_CONNECTOR_LIB, programDir + "/" + name,
                               std::filesystem::copy_options::skip_existing);
  }
  void Answer(const std::string& name, const std::string& key, const std::string& value) {
    platform::WriteProfileString(file_, name, key, value);
  }
  // The events in order, each "<library> <event>".
  std::vector<std::string> Log() const {
    std::vector<std::string> events;
    const int count = platform::ReadProfileInt(file_, "log", "count", 0);
    for (int i = 1; i <= count; ++i)
      events.push_back(platform::ReadProfileString(file_, "log", std::to_string(i), "", 8192));
    return events;
  }
  // The events that begin with `prefix` after the library name.
  std::vector<std::string> Events(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& event : Log()) {
      const std::size_t blank = event.find(' ');
      if (blank != std::string::npos && event.compare(blank + 1, prefix.size(), prefix) == 0)
        found.push_back(event.substr(blank + 1));
    }
    return found;
  }
  // Drivers built and not deleted.
  int Alive() const {
    return static_cast<int>(Events("new").size()) - static_cast<int>(Events("delete").size());
  }
  void ClearLog() { platform::DeleteProfileSection(file_, "log"); }

 private:
  std::string file_;
  testsupport::ScopedEnv env_;
};

// The bytes of a file ("<missing>" when it cannot be read).
inline std::string FileText(const std::string& path) {
  std::string data;
  return platform::ReadWholeFile(path, &data) ? data : "<missing>";
}

// The message texts as an alert shows them (after CR LF).
inline std::string Shown(const std::string& text) { return "\r\n" + text; }

}  // namespace configtest
