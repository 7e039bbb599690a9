/*
 * Starts setup: records the program directory, loads the texts, makes sure no router runs, creates
 * the directories and shows the dialog. The router lock is taken as early as possible and kept
 * until InitInstance ends.
 */
#include "tools/setup/setupapp.h"

#include "msgkit/alarme.h"
#include "msgkit/sysutil_dirs.h"
#include "platform/fs.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "router/context.h"
#include "router/resourcelibrary.h"
#include "router/routerlock.h"
#include "tools/setup/setupdlg.h"

namespace {

constexpr const char* kNoResources = "There is no resources in this setup program, Install again !";
constexpr const char* kGatewayLibrary = "libmgw32.so";
constexpr unsigned kCaptionName = 2;
constexpr unsigned kCaptionSetup = 61442;
constexpr unsigned kStopGateway = 61441;
constexpr unsigned kNoSubDirectory = 61249;

bool MakeSubDirectory(const std::string& path) {
  // A file in the place of the directory counts as not created.
  return MakeDirectory(path) && platform::IsDirectory(path);
}

}  // namespace

CSetupApp::CSetupApp() = default;
CSetupApp::~CSetupApp() = default;

// Can be called repeatedly: a lock already held counts as success.
int CSetupApp::TakeLock() {
  if (lock_.held()) return 1;
  std::string error;
  return router::TakeRouterLock(&lock_, &error) ? 1 : 0;
}

int CSetupApp::IsGatewayDllBusy() {
  if (!platform::Exists(router::InstallDirectory() + kGatewayLibrary)) return 1;
  // The router holds its lock in DATA/ for its whole life; without DATA/
  // no router of this install runs.
  if (!platform::IsDirectory(router::DataDirectory())) return 0;
  // A result of 0 leaves the lock held, so this test also reserves the gateway for setup.
  return TakeLock() ? 0 : 1;
}

int CSetupApp::InitInstance() {
  const std::string program = router::InstallDirectory();
  platform::WriteProfileString(platform::MgwIniPath(), "MGW32", "Directory", program);

  if (!router::LoadResourceDll(&helpFile_)) {
    CAlarme box;
    // The text is a constant because the library that holds the messages is the one that failed to
    // load.
    box.SetTexts("", kNoResources);
    box.DoModal();
    return 1;
  }
  router::SetApplicationName("");
  const std::string name = router::ApplicationName();
  router::SetApplicationName(name);
  msgkit::SetApplicationName(name);

  int exitCode = 0;
  if (IsGatewayDllBusy()) {
    ShowAlarmeIds(kCaptionSetup, kStopGateway);
    exitCode = 1;
  } else if (!MakeSubDirectory(program + "DATA") || !MakeSubDirectory(program + "MG")) {
    ShowAlarmeIds(kCaptionName, kNoSubDirectory);
    exitCode = 1;
  } else if (!TakeLock()) {
    // A router started between the test and the directories.
    ShowAlarmeIds(kCaptionSetup, kStopGateway);
    exitCode = 1;
  } else {
    // The dialog lives in this block and is gone before the resources are unloaded. OK and Cancel
    // both leave the exit code at 0; only a failed OnInitDialog sets 1.
    CSetupDlg dialog(helpFile_);
    if (!dialog.OnInitDialog()) {
      exitCode = 1;
    } else if (runner_) {
      runner_(dialog);
    } else {
      dialog.exec();
    }
  }
  platform::Resources().Unload();
  lock_.Release();
  return exitCode;
}
