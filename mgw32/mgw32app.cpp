/*
 * Carries the resident program from start to exit. InitInstance settles the install directory,
 * settings, resource library and router lock, then starts the "ConvMail" receiver, and the main
 * dialog runs inside that same call. It returns false on every path, so success or failure shows
 * only in exitCode_, which ExitInstance hands out. Start-up failures go through Fail, which shows
 * the message and unloads the resource library. While the dialog exists, mainWindow_ points to it,
 * and stop requests and "ConvMail" messages are forwarded there.
 */
#include "mgw32/mgw32app.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cctype>
#include <cstdio>

#include "mgw32/maindlg.h"
#include "msgkit/alarme.h"
#include "msgkit/idlehook.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dirs.h"
#include "msgkit/sysutil_eventlog.h"
#include "platform/dirs.h"
#include "platform/eventlog.h"
#include "platform/fs.h"
#include "platform/osinfo.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "router/context.h"
#include "router/faxserverconfig.h"
#include "router/resourcelibrary.h"
#include "router/routerlock.h"
#include "router/settings.h"
#include "router/trace.h"
#include "router/winservicelist.h"

namespace {

// String ids for GetString, down to kRunningAsService; their texts come from the language resource
// library, so they are used only after LoadResourceDll has succeeded.
constexpr unsigned kCaption = 2;
constexpr unsigned kDefaultAppName = 10;
constexpr unsigned kSubDirectoryFailed = 61249;
constexpr unsigned kNoFaxServer = 61486;
constexpr unsigned kNotInstalled = 61500;
constexpr unsigned kNameMissing = 61514;
constexpr unsigned kRunningAsService = 61524;
constexpr int kFaxServerCorvane = 23;
constexpr int kHelpContext = 1;
constexpr std::uintptr_t kHelpTopic = 5000;

// Kept as a literal because it reports that the library holding the other texts could not be
// loaded.
const char kNoResources[] = "There is no resources in this program, Install again !";

struct VariantRow {
  const char* working;
  const char* nt;
  const char* other;
};

// One row per working file: on NT, MSGETNT.PIF is copied to MSGET.PIF, elsewhere MSGET31.PIF is. A
// row whose variant is absent leaves the working file as it stands.
constexpr VariantRow kPifFiles[] = {
    {"MSGET.PIF", "MSGETNT.PIF", "MSGET31.PIF"},
    {"MSGETF.PIF", "MSGETFNT.PIF", "MSGETF31.PIF"},
    {"MSPUT.PIF", "MSPUTNT.PIF", "MSPUT31.PIF"},
    {"MSCRE.PIF", "MSCRENT.PIF", "MSCRE31.PIF"},
    {"MSCREF.PIF", "MSCREFNT.PIF", "MSCREF31.PIF"},
    {"IMPORT.PIF", "IMPORTNT.PIF", "IMPORT31.PIF"},
    {"IMPPROFS.PIF", "IMPPRONT.PIF", "IMPPRO31.PIF"},
    {"IMPMHS.PIF", "IMPMHSNT.PIF", "IMPMHS31.PIF"},
    {"MGWAPI.PIF", "MGWAPINT.PIF", "MGWAPI31.PIF"},
};

// Copies a variant of the install directory over its working name when
// the variant exists; the copy keeps the variant's mode.
void CopyVariant(const std::string& variant, const std::string& working) {
  const std::string install = router::InstallDirectory();
  if (!platform::Exists(install + variant)) return;
  platform::CopyFile(install + variant, install + working, false);
}

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which accented letters can give where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool Contains(const std::string& text, const char* what) {
  return text.find(what) != std::string::npos;
}

void WriteDriverIni(const char* section, const char* key, const std::string& value) {
  SetIniString(section, key, value, router::DriverIniPath());
}

}  // namespace

CMGW32App::CMGW32App(std::vector<std::string> arguments)
    : arguments_(std::move(arguments)),
      readExecutableDirectory_(platform::ReadExecutableDirectory) {
  // Reads the member, since the parameter has already been moved from. The arguments "/F" and "/I"
  // become "/F /I", the text InitInstance later searches for switches.
  for (const std::string& argument : arguments_) {
    if (!commandLine_.empty()) commandLine_ += ' ';
    commandLine_ += argument;
  }
}

// The idle hook captures this, so it must be gone before the object is. After a complete run both
// calls repeat what InitInstance has already done.
CMGW32App::~CMGW32App() {
  msgkit::SetApplicationIdleHook(nullptr);
  receiver_.Stop();
}

void CMGW32App::SetExecutableDirectoryReader(std::function<bool(std::string*)> reader) {
  readExecutableDirectory_ = std::move(reader);
}

void CMGW32App::SetDialogRunner(std::function<int(CMGW32App&)> runner) {
  dialogRunner_ = std::move(runner);
}

// Returns false so that a start-up step can end with "return Fail(...)". Without a screen the
// message also goes to the event log. The resource library is released only after the alert has
// closed, and the exit code becomes 1.
bool CMGW32App::Fail(const std::string& message) {
  CAlarme alert;
  alert.SetTexts(router::ApplicationName(), message);
  alert.DoModal();
  if (!screen_) {
    platform::ReportEvent("mgw32", platform::EventType::Error, 0, 0, {message});
  }
  FreeResourceDll();
  exitCode_ = 1;
  return false;
}

bool CMGW32App::FailId(unsigned id) { return Fail(GetString(id)); }

// The executable's own directory wins and is accepted as read. Only when the reader is unset,
// fails or gives an empty path does MGW.INI count, and then the directory it names must contain
// mgw32.
bool CMGW32App::FindInstallDirectory() {
  std::string directory;
  if (readExecutableDirectory_ && readExecutableDirectory_(&directory) && !directory.empty()) {
    router::SetInstallDirectory(directory);
    return true;
  }
  const std::string named =
      platform::ReadProfileString(platform::MgwIniPath(), "MGW32", "Directory", "", 0);
  if (!named.empty() && FileExistsInDir(AddBackslash(named), "mgw32")) {
    router::SetInstallDirectory(AddBackslash(named));
    return true;
  }
  return false;
}

int CMGW32App::LoadResourceDll() {
  if (!router::LoadResourceDll(&helpFile_)) return 0;
  resourcesLoaded_ = true;
  return 1;
}

// Can be called repeatedly: resourcesLoaded_ lets only the first call after a load unload the
// library. Fail, the end of InitInstance and ExitInstance rely on this.
int CMGW32App::FreeResourceDll() {
  if (resourcesLoaded_) platform::Resources().Unload();
  resourcesLoaded_ = false;
  return 1;
}

// A VerifStserv value other than 1 skips the service check for one start only: with 0 stored, this
// call writes back 1 and returns 0, and the next start looks at the services again. A missing key
// counts as 1.
int CMGW32App::IsRunningAsService() {
  const std::string mgwIni = platform::MgwIniPath();
  if (platform::ReadProfileInt(mgwIni, "StServ", "VerifStserv", 1) != 1) {
    platform::WriteProfileString(mgwIni, "StServ", "VerifStserv", std::string("1"));
    return 0;
  }
  CListNTService services;
  return services.IsGatewayServiceActive() ? 1 : 0;
}

void CMGW32App::SetupPifFiles() {
  const bool nt = platform::IsWindowsNT();
  for (const VariantRow& row : kPifFiles) CopyVariant(nt ? row.nt : row.other, row.working);
  // Step 13 of InitInstance may copy instcrpr over the same drvinst afterwards, so that later copy
  // wins where both variants exist.
  if (nt && !IsWindowsBelow4()) CopyVariant("drvinst4", "drvinst");
}

// Overwrites these keys without looking at their present values, so it may run only when
// Driver.ini did not exist before this start.
void CMGW32App::WriteFirstRunBlock() {
  WriteDriverIni("System", "Time", "1");
  WriteDriverIni("System", "H", "-1");
  WriteDriverIni("System", "Hard", "0");
  WriteDriverIni("System", "Active", "1");
  WriteDriverIni("Notes", "Orgn", "");
  WriteDriverIni("Notes", "Rtf", "0");
  WriteDriverIni("Notes", "NamesLocal", "0");
  WriteDriverIni("Notes", "ReplicateWithServer", "0");
  WriteDriverIni("Notes", "NamesToReplicate", "");
  WriteDriverIni("Ccmail", "LastNameFirstName", "0");
  WriteDriverIni("Notes", "LastNameFirstName", "0");
  WriteDriverIni("MsMail", "PseudoConverter", "0");
  WriteDriverIni("MsMail", "NoAdr", "0");
  WriteDriverIni("MsMail", "MicroSoftFax", "1");
  WriteDriverIni("General", "LogPath", "");
  WriteDriverIni("General", "DebugDll", "0");
  WriteDriverIni("General", "FullAdr", "1");
  if (GetSystemLanguage() == "fra") WriteDriverIni("General", "Lang", "1");
}

bool CMGW32App::InitInstance() {
  exitCode_ = 0;
  dialogRan_ = false;
  const std::string mgwIni = platform::MgwIniPath();

  // 1. The install directory.
  if (!FindInstallDirectory()) {
    return Fail("The program directory of mgw32 cannot be found: /proc/self/exe cannot be "
                "read and MGW.INI [MGW32] Directory names no directory holding mgw32.");
  }
  platform::SetProgramDirectory(router::InstallDirectory());
  // Must end with a separator, because names such as DATA and MG are appended to it directly.
  const std::string install = router::InstallDirectory();

  // 2.
  platform::WriteProfileString(mgwIni, "MGW32", "Directory", install);
  // 3.  Whether Driver.ini was there is noted first: these writes create it.
  const bool firstRun = !platform::Exists(router::DriverIniPath());
  WriteDriverIni("General", "Version", "99");
  WriteDriverIni("App_drv", "W97sp", "W97");
  WriteDriverIni("App_drv", "W97vf", "W97");
  WriteDriverIni("App_drv", "W97ve", "W97");

  // 4. The language resource library.
  if (!LoadResourceDll()) return Fail(kNoResources);

  // 5. The application's name.
  std::string name = GetString(kCaption);
  // A caption of just "%s" is a placeholder: the name then comes from Driver.ini AppName, or from
  // string 10 when that is empty. Any other caption is used as it is.
  if (Lower(name) == "%s") {
    name = GetDriverIniString("General", "AppName", "", "");
    if (name.empty()) name = GetString(kDefaultAppName);
  }
  router::SetApplicationName(name);
  msgkit::SetApplicationName(name);

  // 6. Not beside the gateway's own system service.
  if (platform::IsWindowsNT() && IsRunningAsService()) return FailId(kRunningAsService);

  // 7. Directories, then one router per install.
  // A file in the place of a directory counts as a directory not created.
  if (!MakeDirectory(install + "DATA") || !platform::IsDirectory(install + "DATA") ||
      !MakeDirectory(install + "MG") || !platform::IsDirectory(install + "MG")) {
    return FailId(kSubDirectoryFailed);
  }
  std::string lockError;
  // Taken before the first-run block and the variant copies, so a start refused here has not
  // touched those settings or files.
  if (!router::TakeRouterLock(&routerLock_, &lockError)) return Fail(lockError);

  // 8. First run.
  if (firstRun) WriteFirstRunBlock();
  // 9.
  SetupPifFiles();

  // 10. The fax server type.
  const std::string serverName = GetIniString("VidavadOza", "Name", "");
  // The comparison ignores case, so "Corvane" also stores 23, and it does so before ViaOut is read
  // below.
  if (!serverName.empty() && Lower(serverName) == "corvane") {
    WriteDriverIni("VidavadOza", "ViaOut", "23");
  }
  router::SetVerifyConfigAtStart(GetIniInt("General", "VerifConfig", 1, "") == 1);
  const int code = GetIniInt("VidavadOza", "ViaOut", -1, "");
  // -1 is the default for an absent ViaOut and gets its own message; any other value except 23,
  // for instance 5, is refused as an unsupported server.
  if (code == -1) return FailId(kNameMissing);
  if (code != kFaxServerCorvane) return FailId(kNoFaxServer);
  router::SetFaxServerCode(code);

  // 11. The activity file.
  if (GetIniString("Activity", "File", "").empty()) {
    WriteDriverIni("Activity", "File", router::DataDirectory() + "mgwmail.log");
  }

  // 12. The fax server's outgoing directory.
  const std::string faxout = GetFaxOutDirectory();
  if (faxout.empty() || !PathExists(faxout)) return FailId(kNotInstalled);

  // 13. The printer installer variant.
  router::SetHiddenWindowMode(true);
  if (platform::IsWindowsNT()) CopyVariant("instcrpr", "drvinst");

  // 14. Switches and settings.
  if (Contains(commandLine_, "/F")) router::SetHiddenWindowMode(false);
  // Hidden mode was switched on in step 13; either /F or Window=1 is enough to switch it off, and
  // neither can switch it back on.
  if (GetIniInt("General", "Window", 0, "") == 1) router::SetHiddenWindowMode(false);
  if (GetIniInt("General", "Debug", 0, "") == 1) {
    OpenFaxTrace();
    OpenMailTrace();
  }
  if (GetIniInt("General", "Menu", 0, "") == 1) WriteDriverIni("General", "Menu", "0");
  // The two switches have opposite defaults: with no arguments the e-mail page is shown and the
  // import command is not.
  router::SetEmailPageShown(!Contains(commandLine_, "/NM"));
  router::SetImportMenuShown(Contains(commandLine_, "/I"));

  // 15. The "ConvMail" receiver.
  const bool nt = platform::IsWindowsNT();
  if (nt) {
    platform::WriteProfileString(mgwIni, "TrobelPrinter32", "Thread",
                                 std::to_string(QCoreApplication::applicationPid()));
  }
  std::string receiverError;
  const platform::ConvMailStatus status = receiver_.Start(&receiverError);
  if (status != platform::ConvMailStatus::kOk) {
    if (nt) platform::WriteProfileString(mgwIni, "TrobelPrinter32", "Thread", std::nullopt);
    if (status == platform::ConvMailStatus::kAlreadyRunning) {
      return Fail("Another program of this user already receives \"ConvMail\" (" +
                  platform::ConvMailSocketPath() + "): mgw32 does not start twice.");
    }
    return Fail("\"ConvMail\" cannot be received: " + receiverError);
  }
  // The lambda holds a bare this; the hook is cleared right after the dialog has ended, and again
  // in the destructor.
  msgkit::SetApplicationIdleHook([this](int count) { return OnIdle(count); });

  // 16. The main dialog.
  dialogRan_ = true;
  if (dialogRunner_) {
    // The replacement's return value is not used; the -1 that turns into exit code 1 is examined
    // only in OnAppAbout.
    dialogRunner_(*this);
  } else {
    OnAppAbout();
  }
  msgkit::SetApplicationIdleHook(nullptr);
  receiver_.Stop();
  FreeResourceDll();
  if (nt) platform::WriteProfileString(mgwIni, "TrobelPrinter32", "Thread", std::nullopt);
  // Released last, so another router for this install cannot pass TakeRouterLock while this one
  // still receives "ConvMail" or uses its resources.
  routerLock_.Release();
  return false;
}

int CMGW32App::ExitInstance() {
  if (resourcesLoaded_) FreeResourceDll();
  return exitCode_;
}

// Runs the main dialog and returns only when it has ended. The dialog lives on this stack frame,
// so mainWindow_ is valid only during this call.
void CMGW32App::OnAppAbout() {
  CMainDlg dialog(*this);
  mainWindow_ = &dialog;
  // Every "ConvMail" reaches the dialog once, in the main thread.
  QSocketNotifier notifier(receiver_.fd(), QSocketNotifier::Read);
  // Runs from the event loop of the thread that created the notifier. One activation may stand for
  // several messages, so everything ReadPending returns is dispatched, in the order given.
  QObject::connect(&notifier, &QSocketNotifier::activated, [this]() {
    for (const platform::ConvMailMessage& message : receiver_.ReadPending()) {
      DispatchConvMail(message.event, message.value);
    }
  });
  if (dialog.DoModal() == CMainDlg::kEnded) exitCode_ = 1;
  // Disabled before the pointer is cleared, so no activation is handled between the dialog's end
  // and the notifier's destruction.
  notifier.setEnabled(false);
  mainWindow_ = nullptr;
}

// With no dialog to tell, only the fact of the request is remembered; the reason text is dropped.
void CMGW32App::RequestStop(const std::string& why) {
  if (mainWindow_) {
    mainWindow_->BeginStop(why);
  } else {
    stopPending_ = true;
  }
}

// Reading clears the flag, so one early stop request is reported once.
bool CMGW32App::TakePendingStop() {
  const bool pending = stopPending_;
  stopPending_ = false;
  return pending;
}

int CMGW32App::OnIdle(int) { return 0; }

// Does nothing when LoadResourceDll supplied no help file name or the file does not exist.
void CMGW32App::OnHelp() {
  if (helpFile_.empty() || !platform::Exists(helpFile_)) return;
  WinHelpToHtmlHelp(mainWindow_, helpFile_, kHelpContext, kHelpTopic);
}

// A message that arrives while no dialog exists is dropped, not queued.
void CMGW32App::DispatchConvMail(int event, int value) {
  if (mainWindow_) mainWindow_->OnConvMail(event, value);
}
