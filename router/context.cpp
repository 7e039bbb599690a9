/*
 * Holds the process-wide settings behind free functions, so callers share one state without
 * passing an object. The three texts sit under one mutex, while the code and the switches are
 * separate atomics. An empty text means "not set": the getter then works out the default at each
 * call, DataDirectory() through InstallDirectory() and DriverIniPath() through DataDirectory(), so
 * a changed install directory reaches all of them.
 */
#include "router/context.h"

#include <atomic>
#include <mutex>

#include "msgkit/inihelpers.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dirs.h"
#include "platform/dirs.h"

namespace router {
namespace {

std::mutex g_mutex;
std::string g_install;      // "" = the program directory
std::string g_data;         // "" = install + "DATA/"
std::string g_appName;      // "" = the rule
std::atomic<int> g_faxServerCode{0};
std::atomic<bool> g_hidden{false};
std::atomic<bool> g_emailPage{false};
std::atomic<bool> g_importMenu{false};
std::atomic<bool> g_verifyConfig{false};

}  // namespace

std::string InstallDirectory() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_install.empty()) return g_install;
  }
  return AddBackslash(platform::ProgramDirectory());
}

std::string DataDirectory() {
  {
    // The lock ends with this block because InstallDirectory() takes the same mutex, and one
    // thread must not lock a std::mutex twice.
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_data.empty()) return g_data;
  }
  return InstallDirectory() + "DATA/";
}

std::string DriverIniPath() { return DataDirectory() + "Driver.ini"; }

void SetInstallDirectory(const std::string& directory) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_install = AddBackslash(directory);
  // An earlier SetDataDirectory() is dropped here, so a caller that sets both must set the install
  // directory first.
  g_data.clear();
}

void SetDataDirectory(const std::string& directory) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_data = AddBackslash(directory);
}

int FaxServerCode() { return g_faxServerCode.load(); }
void SetFaxServerCode(int code) { g_faxServerCode.store(code); }

bool HiddenWindowMode() { return g_hidden.load(); }
void SetHiddenWindowMode(bool on) { g_hidden.store(on); }
bool EmailPageShown() { return g_emailPage.load(); }
void SetEmailPageShown(bool on) { g_emailPage.store(on); }
bool ImportMenuShown() { return g_importMenu.load(); }
void SetImportMenuShown(bool on) { g_importMenu.store(on); }
bool VerifyConfigAtStart() { return g_verifyConfig.load(); }
void SetVerifyConfigAtStart(bool on) { g_verifyConfig.store(on); }

std::string ApplicationName() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_appName.empty()) return g_appName;
  }
  std::string name = GetString(2);
  if (!name.empty() && name != "%s") return name;
  name = GetValIniDrv("General", "AppName", "", DriverIniPath());
  if (!name.empty()) return name;
  return GetString(10);
}

void SetApplicationName(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_appName = name;
}

void ResetContext() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_install.clear();
    g_data.clear();
    g_appName.clear();
  }
  // The code and the switches are reset one after another outside the lock, so a thread reading
  // meanwhile can see some old and some new values.
  g_faxServerCode.store(0);
  g_hidden.store(false);
  g_emailPage.store(false);
  g_importMenu.store(false);
  g_verifyConfig.store(false);
}

}  // namespace router
