/*
 * Runs the mail side's passes from two timers. The tick timer counts down and launches a pass when
 * due, the start timer launches one asked for through StartCapture, and the worker arms the tick
 * again when its pass ends. Timer calls and worker share the flags of MailSideState, where busy
 * admits one pass at a time.
 */
#include "router/mailloop.h"

#include "router/faxside.h"
#include "router/mainhost.h"
#include "router/settings.h"
#include "router/timers.h"
#include "router/trace.h"

namespace {

// Shown when the system refuses a new worker thread.
constexpr const char* kNoWorkerText =
    "Unable to start the mail pass (no thread available); retrying at the next tick.";

bool MailSwitchOn() { return GetIniInt("MGW32", "TMail", 1, "") == 1; }

}  // namespace

CListBoxTMail::CListBoxTMail(router::TimerSource& timers,
                             router::ThreadStarter& threads,
                             router::MainHost& host, router::FaxSide& fax)
    : timers_(timers), threads_(threads), host_(host), fax_(fax),
      factory_([] { return router::MakeMessageProcessor(); }) {
  SetLineLimit(7);
  SetPumpValue(GetIniInt("ListBox", "WaitPaint", 50, ""));
  SetMailSource();
  timers_.SetHandler([this](int id) { OnTimer(id); });
}

CListBoxTMail::~CListBoxTMail() {
  // The handler captures this, so the timers are stopped and the handler removed before the object
  // goes.
  timers_.Kill(kTickTimer);
  timers_.Kill(kStartTimer);
  timers_.SetHandler(nullptr);
}

void CListBoxTMail::SetProcessorFactory(router::PassProcessorFactory factory) {
  std::lock_guard<std::mutex> lock(factoryMutex_);
  factory_ = std::move(factory);
}

void CListBoxTMail::StartCapture() {
  router::SideState& mail = router::MailSideState();
  // A request made while a pass runs is dropped, not queued.
  if (mail.busy.load() || !MailSwitchOn()) return;
  mail.offline = 0;
  mail.captureRequest = 1;
  mail.countdown = router::SharedState().pollingValue.load();
  ArmTickTimer();
  ArmStartTimer();
}

void CListBoxTMail::StopTimers() {
  router::MailSideState().captureRequest = 0;
  timers_.Kill(kStartTimer);
  timers_.Kill(kTickTimer);
}

void CListBoxTMail::KillTimers() {
  timers_.Kill(kTickTimer);
  timers_.Kill(kStartTimer);
}

void CListBoxTMail::ArmTickTimer() {
  // The kill comes before the switch test, so a switched-off mail side also loses a timer that was
  // already armed.
  timers_.Kill(kTickTimer);
  if (MailSwitchOn()) timers_.Arm(kTickTimer, kTimerMillis);
}

void CListBoxTMail::ArmStartTimer() {
  timers_.Kill(kStartTimer);
  if (MailSwitchOn()) timers_.Arm(kStartTimer, kTimerMillis);
}

bool CListBoxTMail::LaunchPass() {
  router::SideState& mail = router::MailSideState();
  // The side is marked busy here, before the worker exists, and only when
  // it was idle: the flag is what keeps a second pass from starting.
  int idle = 0;
  if (!mail.busy.compare_exchange_strong(idle, 1)) return false;
  if (threads_.Start([this] { CaptureThread(this); })) return true;
  // No worker exists to clear busy or arm the tick, so both are done here; a busy flag left at 1
  // would block every later launch.
  mail.busy = 0;
  TraceMailLine("CaptureMessage -> worker thread : FAILED");
  AddLogLine(kNoWorkerText, 1, "");
  ArmTickTimer();
  return false;
}

void CListBoxTMail::OnTimer(int id) {
  router::SideState& mail = router::MailSideState();
  if (id == kStartTimer) {
    timers_.Kill(kStartTimer);
    // Going offline wins over a pending request: StopTimers clears the request and no pass starts.
    if (mail.captureRequest.load() == 1 && mail.offline.load() == 1) {
      StopTimers();
      host_.EnableClose(1);
      return;
    }
    if (mail.captureRequest.load() == 1 && mail.busy.load() == 0) {
      mail.captureRequest = 0;
      timers_.Kill(kTickTimer);
      LaunchPass();
    }
    return;
  }
  if (id == kTickTimer) {
    timers_.Kill(kTickTimer);
    // With a polling value of 3, successive ticks give 2, 1 and 0, and the third launches the
    // pass.
    int countdown = --mail.countdown;
    if (GetIniInt("General", "ComOnline", 0, "") == 1) {
      mail.countdown = 0;
      countdown = 0;
    }
    // Due at 0 and below: a countdown that passed 0 (polling value 0)
    // must not leave the side waiting for ever.
    if (countdown <= 0 && mail.busy.load() == 0) {
      LaunchPass();  // the worker re-arms the tick when it ends
      return;
    }
    host_.EnableClose(1);
    ArmTickTimer();
  }
}

int CListBoxTMail::CaptureThread(CListBoxTMail* list) {
  router::SideState& mail = router::MailSideState();
  if (!list) {
    mail.busy = 0;
    return -1;
  }
  mail.busy = 1;
  list->CaptureMessage();
  // Cleared before the tick is armed, so the next tick finds the side idle.
  mail.busy = 0;
  if (mail.offline.load() == 1) {
    list->StopTimers();
    list->host_.EnableClose(1);
  } else {
    list->host_.EnableClose(1);
    // The wait is counted from the end of the pass; without the reload the old count would make
    // the very next tick due.
    mail.countdown = router::SharedState().pollingValue.load();
    list->ArmTickTimer();
  }
  return 0;
}

void CListBoxTMail::WakeFaxSide() { fax_.StartCapture(); }
