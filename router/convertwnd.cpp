/*
 * Prints a document through the program registered for it and follows the job until it ends, fails
 * or needs a restart. DoConvert writes the driver settings, selects the printer and starts the
 * verb through the host; after that, driver events and watchdog ticks enter by Dispatch or Tick
 * and reach Step under one mutex. Step and its helpers publish results with Change or Rearm, which
 * wake a thread sleeping in WaitForChange. Two counters are shared by all conversions of the
 * process, so earlier hung programs influence how a later one is handled.
 */
#include "router/convertwnd.h"

#include <csignal>
#include <chrono>

#include "msgkit/sysutil_printer.h"
#include "msgkit/sysutil_window.h"
#include "platform/fs.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "router/filtre.h"
#include "router/installedapps.h"
#include "router/trace.h"

namespace router {

namespace {

// Survives from one conversion to the next; DoConvert does not clear it, only ResetProcessWide
// does.
std::atomic<int> gKillCount{0};
// Set by the first tick that finds no known process and cleared again by each DoConvert that gets
// as far as starting.
std::atomic<int> gNoHandle{0};

// The extension after the last "." of the file name, with its dot.
std::string DottedExtension(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: dir.x/file has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

}  // namespace

// Two lookups in a row: the default value of the extension's key names the class, and the default
// value of the class's command key is the command. An empty value at either step counts as not
// registered.
bool FaxConvertCommand(const std::string& document, std::string* command) {
  const std::string extension = DottedExtension(document);
  if (extension.empty()) return false;
  platform::RegKey extKey;
  if (platform::RegKey::Open(platform::RegRoot::ClassesRoot, extension, &extKey) !=
      platform::RegResult::Ok)
    return false;
  std::string className;
  if (extKey.GetString("", &className) != platform::RegResult::Ok || className.empty())
    return false;
  platform::RegKey verb;
  if (platform::RegKey::Open(platform::RegRoot::ClassesRoot,
                             className + "\\shell\\FaxConvert\\command",
                             &verb) != platform::RegResult::Ok)
    return false;
  return verb.GetString("", command) == platform::RegResult::Ok && !command->empty();
}

// ---- the real host ----

struct SystemConversionHost::Impl {
  platform::Process process;
};

SystemConversionHost::SystemConversionHost() : impl_(std::make_unique<Impl>()) {}
SystemConversionHost::~SystemConversionHost() = default;

// Any process of an earlier start is released first, so the host follows one program at a time.
// Each failure returns a value below 32, which is what DoConvert tests.
int SystemConversionHost::StartVerb(const std::string& document) {
  impl_->process.Release();
  if (!platform::Exists(document)) return 2;
  std::string command;
  if (!FaxConvertCommand(document, &command)) return 31;
  std::vector<std::string> argv;
  if (!platform::SplitCommandTemplate(command, document, &argv)) return 31;
  std::string error;
  if (!platform::Process::Start(argv, {}, &impl_->process, &error)) {
    TraceFaxLine("DoConvert -> start failed : ", error);
    return 2;
  }
  return kStartedResult;
}

bool SystemConversionHost::ProcessKnown() { return impl_->process.started(); }

bool SystemConversionHost::IsAlive() {
  return impl_->process.started() && impl_->process.IsRunning();
}

void SystemConversionHost::Close() {
  // A negative pid signals the whole process group, so helpers the program started in it are
  // reached too. The check keeps the signal from going out when nothing runs.
  if (!impl_->process.started() || !impl_->process.IsRunning()) return;
  ::kill(-impl_->process.pid(), SIGTERM);
}

void SystemConversionHost::Kill() { impl_->process.Release(); }

bool SystemConversionHost::PrinterPresent(const std::string& name) {
  return platform::PrinterExists(name);
}

bool SystemConversionHost::DriverLoaded() { return platform::ConvMailDriverActive(); }

// ---- the conversion ----

CConvertWnd::CConvertWnd(ConversionHost& host) : host_(host) {}

int CConvertWnd::KillCount() { return gKillCount.load(); }

void CConvertWnd::ResetProcessWide() {
  gKillCount = 0;
  gNoHandle = 0;
}

// The generation grows under waitMutex_, the mutex WaitForChange holds while it samples and tests
// it, so a change cannot slip in between the test and the sleep.
void CConvertWnd::Rearm() {
  {
    std::lock_guard<std::mutex> lock(waitMutex_);
    rearm_ = 1;
    ++generation_;
  }
  changed_.notify_all();
}

void CConvertWnd::Change(int state) {
  {
    std::lock_guard<std::mutex> lock(waitMutex_);
    state_ = state;
    rearm_ = 1;
    ++generation_;
  }
  changed_.notify_all();
}

void CConvertWnd::SetState(int state) { Change(state); }

void CConvertWnd::WaitForChange(int millis) {
  std::unique_lock<std::mutex> lock(waitMutex_);
  // Only changes made after this point end the wait early; comparing with the sampled generation
  // also filters out spurious wakeups.
  const std::uint64_t seen = generation_;
  changed_.wait_for(lock, std::chrono::milliseconds(millis),
                    [&] { return generation_ != seen; });
}

void CConvertWnd::Show(int kind, int value) {
  if (progress_) progress_(kind, value);
}

int CConvertWnd::DoConvert(const std::string& document, const std::string& output,
                           const CFiltre& settings, const CListeExt& application) {
  // These settings are written before the verb starts, so they are in place by the time the
  // program prints. They stay written even if the printer turns out to be missing.
  platform::WriteProfileString(platform::WinIniPath(), "TrobelFax", "File", output);
  platform::WriteProfileString(platform::MgwIniPath(), "TrobelPrinter32", "filetype",
                               settings.StandardHardware ? std::string("0") : std::string("2"));
  if (!host_.PrinterPresent(kRenderingPrinterName)) return 0;
  SetDefaultPrinterName(kRenderingPrinterName);

  TraceFaxLine("DoConvert -> try to convert ", document, " to ", output);
  StartHidden = application.StartHidden;
  MayBeKilled = application.MayBeKilled;
  gNoHandle = 0;
  // The waiting state is published before the start, so a driver event arriving during the start
  // is not overwritten by it. Change also raises the re-arm request, which is dropped at once
  // because nothing has happened yet.
  Change(AttenteStartImpression);
  rearm_ = 0;
  TraceFaxLine("DoConvert -> verb : FaxConvert");
  TraceFaxLine(StartHidden == 1 ? "DoConvert -> try to show sw_hide"
                                : "DoConvert -> try to show sw_showminimized");
  StartResult = host_.StartVerb(document);
  if (StartResult < 32) {
    TraceFaxLine("DoConvert -> Windows doesn't find the application");
    return 0;
  }
  TraceFaxLine(host_.ProcessKnown() ? "DoConvert -> process identified"
                                    : "DoConvert -> process NULL");
  Document = document;
  OutputName = output;
  // The started program's group stands for its top window: it can be
  // asked to close as long as it runs.
  if (!host_.IsAlive()) {
    appThread_ = 0;
    Rearm();
    TraceFaxLine("DoConvert -> PB, application is not running");
    return 1;
  }
  appThread_ = 1;
  Rearm();
  TraceFaxLine(StartHidden == 1 ? "DoConvert -> Application is running in Hide Mode"
                                : "DoConvert -> Application is running in Minimized Mode");
  return 1;
}

// Returns 1 when the program was asked to close, which leaves the state alone and does not mean
// that it has ended. Returns 0 when there is nothing to ask, and then the state becomes
// ToBeKilled.
int CConvertWnd::TopWindowKill() {
  TraceFaxLine("Try to kill top window belonging to Task");
  if (appThread_ == 0) {
    Change(ToBeKilled);
    TraceFaxLine("TopWindowKill -> Task Wnd is NULL - Killing the Application");
    return 0;
  }
  host_.Close();
  return 1;
}

void CConvertWnd::KillRunningApp() {
  // Both threads may get here. The lock makes the second caller wait and then find the process no
  // longer known, so the kill is not repeated.
  std::lock_guard<std::mutex> lock(killMutex_);
  TraceFaxLine("Application ready to Kill");
  if (!host_.ProcessKnown()) {
    TraceFaxLine("KillRunningApp -> process null");
    return;
  }
  TraceFaxLine("before terminate process");
  host_.Kill();
  appThread_ = 0;
  TraceFaxLine("KillRunningApp -> terminate process ok");
}

int CConvertWnd::Isapparunning() {
  TraceFaxLine("Isapparunning--> begin");
  if (host_.IsAlive()) return 1;
  if (!host_.ProcessKnown()) TraceFaxLine("Isapparunning -> process null");
  return 0;
}

int CConvertWnd::IsProcessKnown() {
  if (host_.ProcessKnown()) return 1;
  TraceFaxLine("Isapparunning -> process null");
  return 0;
}

// Only chooses the next state; it kills nothing itself. For programs that may be killed, counts 0,
// 1 and 2 give ToBeKilled and raise the count to 1, 2 and 3; from 3 on the answer is
// RestartRequested. A program that may not be killed leads to a restart request at once and leaves
// the count unchanged.
void CConvertWnd::KillLadder(const char* stateName) {
  const std::string prefix = std::string("Dispatch -> (") + stateName + ") ";
  const int count = gKillCount.load();
  if (count < 3 && MayBeKilled) {
    Change(ToBeKilled);
    TraceFaxValue(prefix + "Try to kill application. Number : ", ++gKillCount);
  } else if (count < 3) {
    Change(RestartRequested);
    TraceFaxLine(prefix + "Kill Windows (cannot kill app)");
  } else {
    Change(RestartRequested);
    if (MayBeKilled) {
      const bool noBlank = std::string(stateName) == "AttenteStartImpression";
      TraceFaxValue(prefix + (noBlank ? "Try to kill application and restart windows. Number :"
                                      : "Try to kill application and restart windows. Number : "),
                    ++gKillCount);
    }
  }
}

void CConvertWnd::Dispatch(int event, int value) {
  std::lock_guard<std::mutex> step(stepMutex_);
  Step(event, value);
}

void CConvertWnd::Tick(const std::function<void(int closed)>& closed) {
  // One lock covers both the close request and the step, so SettledState cannot return the
  // ToBeKilled that TopWindowKill may set in passing. The mutex is not recursive: the callback
  // must not call Dispatch, Tick or SettledState on this object.
  std::lock_guard<std::mutex> step(stepMutex_);
  const int result = TopWindowKill();
  if (closed) closed(result);
  Step(kTick, 0);
}

int CConvertWnd::SettledState() {
  std::lock_guard<std::mutex> step(stepMutex_);
  return state_.load();
}

void CConvertWnd::Step(int event, int value) {
  if (event != kTick) {
    switch (event) {
      case 5:
        // A new document starts with fresh counters, so the close attempts and waiting ticks of
        // the previous one do not shorten its patience.
        percent_ = 0;
        topAttempts_ = 0;
        ticks_ = 0;
        page_ = 1;
        ++pages_;
        Change(ImpressionEnCours);
        Show(2, 1);
        TraceFaxLine("Dispatch -> Driver start a new document");
        break;
      case 2:
        percent_ = value;
        Rearm();
        Show(3, value);
        TraceFaxLine("Dispatch -> Driver is working");
        break;
      case 1:
        percent_ = 0;
        page_ = value;
        ++pages_;
        Rearm();
        Show(2, value);
        TraceFaxValue("Dispatch -> Driver start a new page, Number : ", value);
        break;
      case 3:
        PumpWaitingMessages(0);
        KillRunningApp();
        // The process is looked at after the kill: if it is no longer known the conversion is
        // finished, otherwise ticks go on watching for its end.
        Change(host_.ProcessKnown() ? AttenteFinApp : Finished);
        Show(3, 100);
        if (!Isapparunning()) Change(Finished);
        TraceFaxLine("Dispatch -> End of conversion");
        break;
      case 0:
      case 4:
        // The application is killed before the new state is published: the
        // wait runs in another thread and, seeing the state, looks whether
        // the process is still there.
        PumpWaitingMessages(0);
        KillRunningApp();
        Change(KillAndAttenteFinApp);
        TraceFaxLine("Dispatch -> Driver kill or Output File Error");
        break;
      default:
        break;
    }
    return;
  }

  // A watchdog tick.
  if (!host_.ProcessKnown()) {
    int none = 0;
    // The exchange succeeds once per conversion: the first tick without a process gives
    // KillAndAttenteFinApp, and a further one finds 1 and asks for a restart.
    if (gNoHandle.compare_exchange_strong(none, 1)) {
      Change(KillAndAttenteFinApp);
      TraceFaxLine("Dispatch -> Kill Application (cannot find the application Handle)");
    } else {
      Change(RestartRequested);
      TraceFaxLine("Dispatch -> Kill Windows (cannot find the application Handle)");
    }
    return;
  }
  const int state = state_.load();
  switch (state) {
    case AttenteStartImpression:
      Rearm();
      PumpWaitingMessages(0);
      if (!MayBeKilled) {
        Change(RestartRequested);
        TraceFaxLine("Dispatch -> (AttenteStartImpression) Kill Windows (cannot kill app)");
      } else if (topAttempts_ < 4) {
        TopWindowKill();
        ++topAttempts_;
        TraceFaxValue("Dispatch -> (AttenteStartImpression) Try to destroy Top window. Number : ",
                      topAttempts_);
        // TopWindowKill may just have set ToBeKilled; the state test keeps AppGone from
        // overwriting it.
        if (!Isapparunning() && state_.load() == AttenteStartImpression) Change(AppGone);
      } else {
        KillLadder("AttenteStartImpression");
      }
      break;
    case ImpressionEnCours:
      // A job stalled in the middle of printing gets no close requests but goes directly to the
      // ladder.
      Rearm();
      KillLadder("ImpressionEnCours");
      break;
    case AttenteFinApp:
    case KillAndAttenteFinApp: {
      const bool finApp = state == AttenteFinApp;
      const char* name = finApp ? "AttenteFinApp" : "KillAndAttenteFinApp";
      // The first tick only checks whether the program has gone; close requests begin with the
      // second, giving it time to leave by itself.
      ++ticks_;
      Rearm();
      if (!Isapparunning()) {
        // The same disappearance means success after a completed print and failure after an error,
        // so the state that was being waited in decides.
        Change(finApp ? Finished : AppGone);
      } else if (ticks_ >= 2) {
        PumpWaitingMessages(0);
        if (topAttempts_ < 4) {
          TopWindowKill();
          PumpWaitingMessages(0);
          ++topAttempts_;
          TraceFaxValue(std::string("Dispatch -> (") + name +
                            ") Try to destroy Top window. Number : ",
                        topAttempts_);
          if (!Isapparunning() && state_.load() == state) Change(finApp ? Finished : AppGone);
        } else {
          KillLadder(name);
        }
      }
      break;
    }
    // ToBeKilled, Finished, AppGone and RestartRequested are outcomes already decided, and a tick
    // leaves them as they are.
    default:
      break;
  }
}

}  // namespace router
