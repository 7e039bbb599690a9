// mgw32app: CMGW32App, the resident program's application: the start-up
// sequence that fixes the install and data directories, writes and reads
// the start-up settings, loads the language resource library, refuses a
// second router, prepares the directories and variant files, checks the
// fax server settings, applies the command-line switches, and then runs
// the main dialog (CMainDlg) until it ends.
//
//   CMGW32App app(arguments);               // argv[1..], joined for switches
//   app.InitInstance();                     // false in every case
//   return app.ExitInstance();              // the process's exit code
//
// InitInstance, in order:
//   1  install directory: the directory of /proc/self/exe; when that cannot
//      be read, MGW.INI [MGW32] Directory when the program file "mgw32"
//      exists there; otherwise the start fails (never the current
//      directory).  DataDirectory = install + "DATA/".
//   2  MGW.INI [MGW32] Directory := the install directory.
//   3  Driver.ini [General] Version "99", [App_drv] W97sp, W97vf, W97ve
//      "W97" (whether Driver.ini existed is noted before, for step 8).
//   4  LoadResourceDll: install + "libenumgw32.so"; missing or not loadable:
//      "There is no resources in this program, Install again !".  The help
//      file is [Corvane] PathHelp, else "MGW32enu.HLP" (a relative name is
//      taken in the install directory).
//   5  application name: string 2, or when it is "%s" (any case)
//      [General] AppName, else string 10.
//   6  on Windows NT with MGW.INI [StServ] VerifStserv 1 (default): the
//      gateway's own system service active -> message 61524; another value
//      skips the check once and is written back as "1".
//   7  DATA/ and MG/ created when missing; failure -> message 61249.
//      Then the one-router-per-install lock (DATA/ROUTER.LCK): held by
//      another router -> refused.
//   8  first run (Driver.ini was missing at start): the default block.
//   9  SetupPifFiles: variant copies over the working names.
//   10 [VidavadOza] Name "Corvane" (any case) writes ViaOut "23";
//      VerifConfig -> VerifyConfigAtStart; ViaOut -1 -> message 61514,
//      another value than 23 -> message 61486.
//   11 [Activity] File empty -> DATA/mgwmail.log.
//   12 [Corvane] PathFaxout empty or missing -> message 61500.
//   13 HiddenWindowMode := 1; on NT "instcrpr" copied over "drvinst".
//   14 switches ("/F", [General] Window, Debug, Menu, "/NM", "/I").
//   15 MGW.INI [TrobelPrinter32] Thread := the main thread's id; the
//      "ConvMail" receiver is started (its socket held by another receiver
//      of this user -> refused).
//   16 the main dialog runs (OnAppAbout); then the resource library is
//      freed and the Thread key deleted.
// Every failure shows its message (an alert; without a screen it goes to
// standard error through the alert trace and to the system log as well),
// frees the resource library, starts no router side, and makes the exit
// code 1.  Variant copies keep the source's mode (programs stay
// executable); their results are ignored, as are INI write results.
//
// Switches are found by a case-sensitive substring search in the command
// line, the arguments joined with blanks ("/NM" also contains "/M", which
// has no effect).
//
// ExitInstance() frees the resource library when loaded and returns the
// exit code: 0 after the main dialog ended, 1 after a refused start.
// OnIdle(count) is the application's idle operation (nothing to do here;
// 0); connectors reach it through msgkit::RunApplicationIdle, installed by
// InitInstance.  OnHelp() opens the help file with context 5000 through
// the help viewer (WinHelpToHtmlHelp) when the file exists.
//
// Tests replace what the program would take from its surroundings:
// SetExecutableDirectoryReader (step 1), SetDialogRunner (step 16: the
// function runs instead of the main dialog and returns its result) and
// SetScreen (whether a person can see windows).
//
// Threads: the main thread only.  One instance per process.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "platform/instancelock.h"

class CMainDlg;

class CMGW32App {
 public:
  explicit CMGW32App(std::vector<std::string> arguments = {});
  ~CMGW32App();
  CMGW32App(const CMGW32App&) = delete;
  CMGW32App& operator=(const CMGW32App&) = delete;

  bool InitInstance();
  int ExitInstance();
  int LoadResourceDll();
  int FreeResourceDll();
  int IsRunningAsService();
  void SetupPifFiles();
  void OnAppAbout();
  int OnIdle(int count);
  void OnHelp();
  int GetConfigFromIni() { return 1; }

  // ---- what tests replace ----
  void SetExecutableDirectoryReader(std::function<bool(std::string*)> reader);
  void SetDialogRunner(std::function<int(CMGW32App&)> runner);
  void SetScreen(bool screen) { screen_ = screen; }
  bool Screen() const { return screen_; }

  const std::string& CommandLine() const { return commandLine_; }
  const std::string& HelpFilePath() const { return helpFile_; }
  int ExitCode() const { return exitCode_; }
  // Whether the start reached the main dialog.
  bool DialogRan() const { return dialogRan_; }
  platform::ConvMailReceiver& Receiver() { return receiver_; }
  // The main dialog while it runs, else null.
  CMainDlg* MainWindow() const { return mainWindow_; }
  void SetMainWindow(CMainDlg* dialog) { mainWindow_ = dialog; }
  // Hands one "ConvMail" to the main dialog (dropped without one).
  void DispatchConvMail(int event, int value);
  // A stop signal: the main dialog stops (BeginStop); before it runs, the
  // request is kept and the dialog stops as soon as its sides have started.
  void RequestStop(const std::string& why);
  bool TakePendingStop();

 private:
  bool Fail(const std::string& message);
  bool FailId(unsigned id);
  bool FindInstallDirectory();
  void WriteFirstRunBlock();

  std::vector<std::string> arguments_;
  std::string commandLine_;
  std::string helpFile_;
  std::function<bool(std::string*)> readExecutableDirectory_;
  std::function<int(CMGW32App&)> dialogRunner_;
  bool screen_ = false;
  bool resourcesLoaded_ = false;
  bool dialogRan_ = false;
  int exitCode_ = 0;
  platform::InstanceLock routerLock_;
  platform::ConvMailReceiver receiver_;
  CMainDlg* mainWindow_ = nullptr;
  bool stopPending_ = false;
};
