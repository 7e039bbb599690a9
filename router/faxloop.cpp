/*
 * Runs the fax side's polling loop: timers decide when a pass starts, a worker thread carries it
 * out, and the pass moves messages from each service's input connector through conversion to an
 * output connector. StartCapture arms the timers, OnTimer calls LaunchPass, and CaptureThread runs
 * CaptureMessage and then rearms the poll timer. The shared fax side state links these steps: busy
 * admits one pass at a time, while countdown, captureRequest and offline tell the timers and the
 * pass what to do next. When delivery fails, the pass tries to send the message back with a status
 * or to hold it.
 */
#include "router/faxloop.h"

#include <ctime>

#include "msgkit/connectorloader.h"
#include "msgkit/message.h"
#include "msgkit/movdriver.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dirs.h"
#include "msgkit/sysutil_eventlog.h"
#include "msgkit/sysutil_printer.h"
#include "msgkit/sysutil_window.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/messages.h"
#include "platform/profile.h"
#include "router/context.h"
#include "router/convertwnd.h"
#include "router/mainhost.h"
#include "router/passhelpers.h"
#include "router/settings.h"
#include "router/timers.h"
#include "router/trace.h"
#include "router/trafficlog.h"

namespace {

constexpr const char* kNoWorkerText =
    "Unable to start the fax pass (no thread available); retrying at the next tick.";
constexpr const char* kSeparator = "----------------------------------------";
constexpr const char* kVersion = "7.5.0.65";

// A missing key counts as on; a value other than 1 keeps both pass timers from being armed.
bool FaxSwitchOn() { return GetIniInt("MGW32", "TFax", 1, "") == 1; }

}  // namespace

// The default factory loads the real connector libraries; SetDriverFactory can replace it. The
// timer handler is installed last, so a tick finds the settings and StartHour already filled in.
CListBoxTFax::CListBoxTFax(router::TimerSource& timers, router::ThreadStarter& threads,
                           router::MainHost& host, router::ConversionHost& conversions)
    : timers_(timers), threads_(threads), host_(host), conversions_(conversions),
      factory_([](const std::string& library, CService* service, CMessage* message) {
        return msgkit::CreateConnectorDriver(library, service, message);
      }) {
  SetLineLimit(7);
  SetFaxSource();
  SetPumpValue(GetIniInt("ListBox", "WaitPaint", 50, ""));
  PrintTimeOut = GetIniInt("General", "PrintTimeOut", 1, "");
  if (PrintTimeOut < 1) PrintTimeOut = 1;
  StartHour = platform::ToLocalTime(platform::CurrentClock().Now()).hour;
  timers_.SetHandler([this](int id) { OnTimer(id); });
}

// The handler captures this, so it is removed along with the timers before the object goes away.
CListBoxTFax::~CListBoxTFax() {
  timers_.Kill(kPollTimer);
  timers_.Kill(kStartTimer);
  timers_.Kill(kWatchdogTimer);
  timers_.SetHandler(nullptr);
}

void CListBoxTFax::SetDriverFactory(router::FaxDriverFactory factory) {
  std::lock_guard<std::mutex> lock(mutex_);
  factory_ = std::move(factory);
}

// Rounds up, so a wait is never shorter than asked: if kPollMillis were 5000, 12 seconds would
// give (12000 + 4999) / 5000 = 3 ticks. Zero and negative values pass unchanged and make the next
// poll tick due. The product is formed in long long so that large settings do not overflow.
int CListBoxTFax::CountdownTicks(int seconds) {
  if (seconds <= 0) return seconds;
  return static_cast<int>((static_cast<long long>(seconds) * 1000 + kPollMillis - 1) /
                          kPollMillis);
}

// ---- the loop ----

void CListBoxTFax::StartCapture() {
  router::SideState& fax = router::FaxSideState();
  // The flags and the countdown are set before the timers are armed, because the first tick
  // already reads them.
  if (fax.busy.load() || !FaxSwitchOn()) return;
  fax.offline = 0;
  fax.captureRequest = 1;
  fax.countdown = CountdownTicks(router::SharedState().pollingValue.load());
  ArmPollTimer();
  ArmStartTimer();
}

void CListBoxTFax::StopTimers() {
  router::FaxSideState().captureRequest = 0;
  timers_.Kill(kStartTimer);
  timers_.Kill(kPollTimer);
}

// Unlike StopTimers, leaves captureRequest as it is, so a pending request for a pass survives.
void CListBoxTFax::KillPassTimers() {
  timers_.Kill(kPollTimer);
  timers_.Kill(kStartTimer);
}

// Killing first leaves at most one poll timer pending. With the switch off the timer stays dead,
// which ends the polling until something arms it again.
void CListBoxTFax::ArmPollTimer() {
  timers_.Kill(kPollTimer);
  if (FaxSwitchOn()) timers_.Arm(kPollTimer, kPollMillis);
}

void CListBoxTFax::ArmStartTimer() {
  timers_.Kill(kStartTimer);
  if (FaxSwitchOn()) timers_.Arm(kStartTimer, kStartMillis);
}

// Claims busy with a compare-and-exchange, so two callers cannot both start a pass. False means
// that no worker was started: either a pass already holds the flag, or no thread was available and
// the poll timer is armed for another try.
bool CListBoxTFax::LaunchPass() {
  router::SideState& fax = router::FaxSideState();
  int idle = 0;
  if (!fax.busy.compare_exchange_strong(idle, 1)) return false;
  if (threads_.Start([this] { CaptureThread(this); })) return true;
  // No worker exists to release the flag on this path; left at 1 it would block every later pass.
  fax.busy = 0;
  TraceFaxLine("CaptureMessage -> worker thread : FAILED");
  AddLogLine(kNoWorkerText, 1, "");
  ArmPollTimer();
  return false;
}

// Each pass timer is used as a one-shot: its tick kills it first, and it runs again only when some
// path arms it explicitly.
void CListBoxTFax::OnTimer(int id) {
  router::SideState& fax = router::FaxSideState();
  if (id == kStartTimer) {
    timers_.Kill(kStartTimer);
    if (fax.captureRequest.load() == 1 && fax.offline.load() != 0) {
      StopTimers();
      host_.EnableClose(1);
      return;
    }
    if (fax.captureRequest.load() == 1 && fax.busy.load() == 0) {
      // The request is used up before the launch. The poll timer stays off during the pass;
      // CaptureThread, or LaunchPass on failure, arms it again.
      fax.captureRequest = 0;
      timers_.Kill(kPollTimer);
      LaunchPass();
    }
    return;
  }
  if (id == kPollTimer) {
    timers_.Kill(kPollTimer);
    // A countdown of 3 launches on the third tick. ComOnline = 1 skips the wait, so each poll tick
    // is due.
    int countdown = --fax.countdown;
    if (GetIniInt("General", "ComOnline", 0, "") == 1) {
      fax.countdown = 0;
      countdown = 0;
    }
    // If a pass is still running, the tick falls through and rearms, and the next tick tries
    // again. After LaunchPass no rearming is needed here, since both the worker's end and a failed
    // thread start see to it.
    if (countdown <= 0 && fax.busy.load() == 0) {
      LaunchPass();
      return;
    }
    host_.EnableClose(1);
    ArmPollTimer();
    return;
  }
  if (id == kWatchdogTimer) WatchdogTick();
}

int CListBoxTFax::CaptureThread(CListBoxTFax* list) {
  router::SideState& fax = router::FaxSideState();
  if (!list) {
    fax.busy = 0;
    return -1;
  }
  fax.busy = 1;
  list->CaptureMessage();
  // Released before the poll timer is armed, so that the next tick does not find this finished
  // pass still marked as running.
  fax.busy = 0;
  if (fax.offline.load() != 0) {
    list->StopTimers();
    list->host_.EnableClose(1);
  } else {
    list->host_.EnableClose(1);
    // The interval restarts at the end of the pass, so a long pass does not shorten the pause that
    // follows it.
    fax.countdown = CountdownTicks(router::SharedState().pollingValue.load());
    list->ArmPollTimer();
  }
  return 0;
}

void CListBoxTFax::WakeMailSide() { host_.WakeMailSide(); }

void CListBoxTFax::ShowProgress(int kind, int value) {
  host_.UpdateConversionProgress(kind, value);
}

// ---- the driver factory ----

CMovDriver* CListBoxTFax::BuildDriver(const char* what, const std::string& library,
                                      CService* service, CMessage* message) {
  service->OemMode = 0;
  router::FaxDriverFactory factory;
  {
    // The factory is copied under the lock and called outside it, so building a connector does not
    // hold up other users of the mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    factory = factory_;
  }
  CMovDriver* driver = factory(library, service, message);
  if (!driver) TraceFaxLine(std::string(what) + " -> connector not available : ", library);
  return driver;
}

int CListBoxTFax::GetDriverIn(CMovDriver** driver, CService* service, CMessage* message) {
  *driver = nullptr;
  // Only services fed from the mail side have an input connector here. On success the caller owns
  // the driver; on failure *driver is null and TypeExtension is unchanged.
  if (service->ViaIn != MVIA_CONVERSION) {
    TraceFaxLine("GetDriverIn ->  Service not from msg");
    return 0;
  }
  *driver = BuildDriver("GetDriverIn", "libmsglink.so", service, message);
  if (!*driver) return 0;
  service->TypeExtension = "$CV";
  return 1;
}

int CListBoxTFax::GetDriverOut(CMovDriver** driver, CService* service, CMessage* message) {
  *driver = nullptr;
  // The library follows from ViaOut alone, so ProcessService can redirect a message by changing
  // ViaOut and calling this again.
  const char* library = nullptr;
  if (service->ViaOut == MVIA_CONVERSION) library = "libmsglink.so";
  if (service->ViaOut == MVIA_FAXSERVER) library = "libsrvlink.so";
  if (!library) {
    TraceFaxLine("GetDriverOut -> Service not to corvane or msg");
    return 0;
  }
  *driver = BuildDriver("GetDriverOut", library, service, message);
  if (!*driver) return 0;
  if (service->ViaOut == MVIA_CONVERSION) service->TypeExtension = "$CP";
  return 1;
}

// ---- the schedule ----

void CListBoxTFax::RequestRestartOnce() {
  router::SharedValues& shared = router::SharedState();
  int free = 0;
  // A second caller returns at once while a restart request is in progress.
  if (!shared.restartInProgress.compare_exchange_strong(free, 1)) return;
  host_.WaitEndOfPass(1);
  RestartWindows9x(GetIniInt("System", "Hard", 1, ""), GetIniInt("System", "H", -1, ""));
  // Clearing offline also matters to CaptureThread: after a pass that ended for low resources it
  // now takes the branch that rearms polling.
  router::FaxSideState().offline = 0;
  shared.restartInProgress = 0;
  // Nothing restarts here: the mail side, which the wait took off line,
  // is started again.
  host_.WakeMailSide();
}

int CListBoxTFax::ValideDate() {
  const std::string ini = router::DriverIniPath();
  const platform::LocalTime now = platform::ToLocalTime(platform::CurrentClock().Now());
  const int timeMode = GetIniInt("System", "Time", 1, "");
  const int h = GetIniInt("System", "H", 3, "");
  // Active works as a latch. While no restart is due it is set to 1; a due pass acts only if it
  // reads 1, and withdraws it before the request so that later passes in the same due period do
  // not repeat it.
  if (router::RestartDue(timeMode, h, StartHour, now.hour)) {
    TraceFaxLine("Time to Reboot");
    if (GetIniInt("System", "Active", 0, "") == 1) {
      TraceFaxLine("Reboot");
      platform::WriteProfileString(ini, "System", "Active", std::nullopt);
      RequestRestartOnce();
    }
  } else {
    SetIniString("System", "Active", "1", ini);
  }
  std::string report;
  // The time is passed as minutes since midnight, so 14:30 becomes 870. The result decides whether
  // CaptureMessage goes on with the pass.
  const int open = router::CheckPollingWindow(ini, now.hour * 60 + now.minute,
                                              &reportedBadWindow_, &report);
  if (!report.empty()) {
    TraceFaxLine("ValideDate -> bad polling window ", reportedBadWindow_);
    AddLogLine(report, 1, "");
  }
  return open;
}

// ---- the pass ----

bool CListBoxTFax::HoldUndeliverable(CMessage* message, const std::string& why) {
  // True means the message is held and its backup may be deleted; on false the callers keep the
  // backup.
  std::string held;
  std::string error;
  if (router::HoldMessage(message, &held, &error)) {
    TraceFaxLine("CaptureMessage -> Message held : ", held);
    AddLogLine("Message held (" + why + "): " + held, 1, "");
    return true;
  }
  // Clearing Temporary keeps the attachment files on disk when the message object is destroyed.
  if (message)
    for (auto& file : message->Files)
      if (file) file->Temporary = 0;
  TraceFaxLine("CaptureMessage -> Message not held : ", error);
  AddLogLine("Message could not be held (" + why + "), its files are kept: " + error, 1, "");
  return false;
}

// Handles at most one message of one service. It works on a copy because the route, container and
// extension are changed along the way and must not leak into the service list.
void CListBoxTFax::ProcessService(CService& copy, int* cycle) {
  AddLine(kSeparator, 1, "");
  TraceFaxLine("CaptureMessage -> ******************** New Service *****************");
  if (copy.SvcValue10 == 0) {
    TraceFaxLine("CaptureMessage -> service : ", copy.ServiceName, " (Disable)");
    AddLineIdText(33695, copy.Description, 1, "");
    return;
  }
  TraceFaxLine("CaptureMessage -> process service :", copy.ServiceName);
  AddLineIdText(33691, copy.Description, 1, "");
  if (!PathExists(copy.InPath) || !PathExists(copy.OutPath)) {
    TraceFaxLine("CaptureMessage -> Directory of service not exists");
    return;
  }
  // Declared before the connectors, which are given a raw pointer to it, so that it is destroyed
  // after them.
  auto message = std::make_unique<CMessage>();
  message->ClearMsg();
  CMovDriver* rawIn = nullptr;
  if (!GetDriverIn(&rawIn, &copy, message.get()) || !rawIn) return;
  std::unique_ptr<CMovDriver> in(rawIn);
  if (in->TestLiaison() == 0) {
    TraceFaxLine("CaptureMessage -> Service Test Liaison IN : FAILED");
    return;
  }
  if (in->GetNextMessage() == 0) {
    TraceFaxLine("CaptureMessage -> NO messages for this service");
    AddLineId(33692, 1, "");
    return;
  }
  TraceFaxLine("CaptureMessage -> Message in process for this service");
  TraceFaxMessage(*message);
  in.reset();
  *cycle = 1;
  // The cycle flag is already raised here, so the pass makes another round and goes on until a
  // round finds no message, even if this delivery fails.
  TraitementMessage(&copy, message.get());

  // Set before ViaOut can be redirected below, so a message returned to the mail side still
  // carries the FAX container.
  if (copy.ViaOut == router::FaxServerCode()) copy.RecipientContainer = "FAX";
  // Status 2 sends the message back to the mail side instead of delivering it, so its status text
  // is kept; otherwise old text is cleared.
  if (message->Status == 2) {
    AddLineId(61390, 1, "");
    copy.ViaOut = MVIA_CONVERSION;
  } else {
    message->Result.StatusText.clear();
  }

  // Run only once the message is delivered, returned or held; until then the backup may be the
  // last copy.
  auto deleteBackup = [&copy] {
    if (!copy.SvcText33.empty()) platform::DeleteFile(copy.SvcText33);
  };
  CMovDriver* rawOut = nullptr;
  GetDriverOut(&rawOut, &copy, message.get());
  std::unique_ptr<CMovDriver> out(rawOut);
  if (!out) {
    // The message is already taken from the queue: keep it.
    if (HoldUndeliverable(message.get(), "no delivering connector")) deleteBackup();
    return;
  }
  if (out->TestLiaison() == 0) {
    TraceFaxLine("CaptureMessage -> Service Test Liaison OUT : FAILED");
    if (HoldUndeliverable(message.get(), "delivering link down")) deleteBackup();
  } else {
    if (message->Sender.CoverSheet.empty()) message->Sender.CoverSheet = message->Sender.Name;
    TraceFaxMessage(*message);
    const int put = out->PutMessage();
    bool settled = true;
    if (put == 1) {
      TraceFaxLine("CaptureMessage -> Service Put Message : OK");
      AddLogLineId(33694, 1, "");
      if (message->Status == 2) {
        TraceFaxLine("CaptureMessage -> activation TMail");
        WakeMailSide();
      }
    } else {
      TraceFaxLine("CaptureMessage -> Service Put Message : FAILED");
      AddLogLineId(33693, 1, "");
      // A result other than 0 and 1 is itself the number of a log text; 0 carries no further
      // detail.
      if (put != 0) AddLogLineId(static_cast<unsigned>(put), 1, "");
      message->Status = 2;
      copy.ViaOut = MVIA_CONVERSION;
      std::string& status = message->Result.StatusText;
      // An empty status becomes "$0300", and a status of "0123" would become "$0123".
      status = status.empty() ? std::string("$0300") : "$" + status;
      // The failed connector is released before its replacement is built. With ViaOut changed,
      // GetDriverOut now picks the mail-side connector.
      out.reset();
      CMovDriver* rawBack = nullptr;
      GetDriverOut(&rawBack, &copy, message.get());
      out.reset(rawBack);
      if (!out || out->TestLiaison() == 0) {
        TraceFaxLine("Recept unable to create driverstatus bakc");
        AddLogLineId(61251, 1, "");
        settled = HoldUndeliverable(message.get(), "status could not be returned");
      } else if (out->PutMessage() == 0) {
        TraceFaxLine("Recept Putmessage failed");
        AddLogLineId(61255, 1, "");
        settled = HoldUndeliverable(message.get(), "status could not be returned");
      } else {
        TraceFaxLine("Recept Putmessage OK");
        AddLogLineId(61256, 1, "");
        WakeMailSide();
      }
    }
    if (settled) deleteBackup();
  }
  TraceFaxLine("CaptureMessage -> delete driver out");
  out.reset();
  TraceFaxLine("CaptureMessage -> delete driver out ok");
  if (router::SharedState().trafficLog.load() == 1) {
    WriteConvertLog(*message);
    TraceFaxLine("CaptureMessage -> Write Log File");
  }
}

void CListBoxTFax::CaptureMessage() {
  router::SideState& fax = router::FaxSideState();
  // Forces the first round of each pass to reload the services, applications and settings.
  router::SharedState().faxConfigReload = 1;
  TraceFaxLine("CaptureMessage -> Start message process");
  fax.offline = 0;
  host_.EnableClose(0);
  const std::string banner = GetString(61512) + " starting - Version " + kVersion;
  if (fax.environmentOk.load() == 0) {
    TraceFaxLine("CaptureMessage -> Ini : NONOK");
    AddLogLine(banner, 1, "");
    AddLineId(33687, 1, "");
    KillPassTimers();
    return;
  }
  // Only read here. The flag is cleared further down, so a pass refused by the polling window
  // leaves the start-up lines to a later one.
  if (fax.firstPass.load() == 1) {
    AddLogLine(banner, 1, "");
    PumpWaitingMessages(0);
    AddLineId(33688, 1, "");
    AddLine("", 0, "");
    AddLineId(33689, 1, "");
  }
  TraceFaxLine("CaptureMessage -> ValideDate");
  if (!ValideDate()) {
    AddLineId(61223, 1, "");
    return;
  }
  TraceFaxLine("CaptureMessage -> verif driver is here");
  PumpWaitingMessages(0);

  int cycle = 1;
  while (cycle == 1 && fax.offline.load() == 0) {
    const bool printerThere = conversions_.PrinterPresent(router::kRenderingPrinterName);
    int first = 1;
    const bool firstPass = fax.firstPass.compare_exchange_strong(first, 0);
    // The first pass installs the printer even when it is present; later rounds do so only when it
    // is missing.
    if (firstPass || !printerThere) {
      AddLineIdText(61462, router::kRenderingPrinterName, 1, "");
      TraceFaxLine("CaptureMessage -> verif driver viruderu not here");
      if (!InstallRenderingPrinter(router::InstallDirectory())) {
        AddLogLineId(61461, 1, "");
        AddLogLineId(61463, 1, "");
        TraceFaxLine("LstFax::CaptureMessage -> unable to install this driver");
        TraceFaxLine("LstFax::CaptureMessage->Mail Rendering Subsystem NOT installed");
        KillPassTimers();
        return;
      }
      TraceFaxLine("LstFax::CaptureMessage->Mail Rendering Subsystem installed");
      PumpWaitingMessages(0);
    }
    if (host_.GetFreeResources() <= host_.CriticalResources()) {
      TraceFaxLine("CaptureMessage -> Windows restart in 1 minute (Low System Resource)");
      fax.offline = 1;
      AddLogLineId(61504, 1, "");
      platform::PostConvMail(60, 0);
      // Acted on after the loop, where the request is taken back and the restart is carried out.
      RestartRequested = 1;
      break;
    }
    cycle = 0;
    int reload = 1;
    // The flag is cleared before loading, so a change signalled during the load stays visible and
    // causes another reload.
    if (router::SharedState().faxConfigReload.compare_exchange_strong(reload, 0)) {
      const std::string file = router::DataDirectory() + "SERVFAX.DAT";
      if (!ServiceList.LoadService(file)) {
        TraceFaxLine("CaptureMessage -> Load Service File : FAILED");
        AddLineId(33690, 1, "");
        host_.CreateServiceForTFax();
        ServiceList.LoadService(file);
      }
      if (ServiceList.GetCount() == 0) {
        TraceFaxLine("CaptureMessage -> Load Service File : EMPTY");
        host_.CreateServiceForTFax();
        ServiceList.LoadService(file);
      }
      if (!Applications.LoadApplications()) {
        TraceFaxLine("CaptureMessage -> Load APP File : FAILED");
        AddLineId(51441, 1, "");
        // Without the applications every attachment would be rejected:
        // the messages wait for the next pass instead.
        router::SharedState().faxConfigReload = 1;
        break;
      }
      if (Applications.Applications().empty()) {
        TraceFaxLine("CaptureMessage -> Load APP File : EMPTY");
        AddLogLineId(12, 1, "");
      }
      if (!Settings.LoadFiltre("")) {
        TraceFaxLine("CaptureMessage -> Load SYSTEM FAX File : FAILED");
        AddLogLineId(25, 1, "");
      }
    }
    for (auto& listed : ServiceList.Services) {
      CService copy;
      copy = listed.get();
      ProcessService(copy, &cycle);
      if (GetIniInt("General", "ComOnline", 1, "") == 0) fax.offline = 1;
      // A changed configuration breaks off the round before the next service, and cycle = 1 leads
      // back to the reload. When offline is set, the loop condition ends the pass despite cycle.
      if (fax.offline.load() != 0 || router::SharedState().faxConfigReload.load() != 0) {
        TraceFaxLine("CaptureMessage -> Communication stopped OR Configuration modified");
        cycle = 1;
        break;
      }
    }
    TraceFaxLine("CaptureMessage -> *********************************");
    TraceFaxLine("CaptureMessage -> Service Termined");
    if (router::SharedState().continuousCycling.load() == 1 && fax.offline.load() == 0)
      cycle = 1;
  }
  AddLineId(33696, 1, "");
  int requested = 1;
  // The exchange consumes the request, so it leads to one restart call only.
  if (RestartRequested.compare_exchange_strong(requested, 0)) {
    KillPassTimers();
    RequestRestartOnce();
  }
  TraceFaxLine("CaptureMessage ->  End capture, wait for next call");
}
