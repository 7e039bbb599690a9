// setupapp: CSetupApp, the start of setup.
//
//   CSetupApp app;
//   return app.InitInstance();   // the exit code: 1 after a message that
//                                // ended the program, else 0
//
// InitInstance, in order:
//   1  program directory router::InstallDirectory() (the program's own
//      directory), data directory + "DATA/";
//   2  MGW.INI [MGW32] Directory := the program directory;
//   3  the language resource library (router::LoadResourceDll); missing:
//      "There is no resources in this setup program, Install again !";
//   4  the application name (router::ApplicationName's rule);
//   5  IsGatewayDllBusy: message 61441 when the gateway runs (another
//      process holds DATA/ROUTER.LCK) or the program directory lacks
//      libmgw32.so; setup then holds the router lock itself, so no router
//      starts while connector files are replaced;
//   6  DATA and MG created when missing; failure: message 61249;
//   7  the dialog (CSetupDlg) runs modally; 61440 or 61443 end it.
// Then the resource library is freed.  SetDialogRunner replaces step 7
// (tests).  One instance per process, main thread.
#pragma once

#include <functional>
#include <string>

#include "platform/instancelock.h"

class CSetupDlg;

class CSetupApp {
 public:
  CSetupApp();
  ~CSetupApp();

  int InitInstance();
  // 1 when the gateway is busy (see step 5).
  int IsGatewayDllBusy();

  const std::string& HelpFilePath() const { return helpFile_; }
  // Runs instead of the dialog's modal loop; its result is the dialog's.
  void SetDialogRunner(std::function<int(CSetupDlg&)> runner) { runner_ = std::move(runner); }

 private:
  int TakeLock();

  std::string helpFile_;
  std::function<int(CSetupDlg&)> runner_;
  platform::InstanceLock lock_;
};
