// mailloop: CListBoxTMail, the mail side of the router: the upper activity
// list of the main window ("Service Activity"), which owns the mail
// services of the current pass and drives the mail side's polling: a tick
// timer (100, every 1000 ms) counts the polling interval down, a one-shot
// start timer (101, 1000 ms after StartCapture) starts the first pass, and
// every pass (CaptureMessage) runs in a new worker thread over the
// services of SERVMAIL.DAT and the implicit services.
//
//   router::ManualTimerSource timers;          // or QtTimerSource
//   router::StdThreadStarter threads;          // or ManualThreadStarter
//   router::HeadlessMainHost host;
//   router::HeadlessFaxSide fax;
//   CListBoxTMail mail(timers, threads, host, fax);   // sets the handler
//   router::MailSideState().environmentOk = 1;        // configuration OK
//   mail.StartCapture();
//
// The loop (flags in router::MailSideState(), router/mainhost.h):
//   StartCapture()  nothing while busy or when Driver.ini [MGW32] TMail
//                   (default 1) is not 1; otherwise offline := 0, capture
//                   request := 1, countdown := polling value, arms 100 and
//                   101 (each only while TMail is 1).  Any thread.
//   StopTimers()    capture request := 0, kills 101 and 100.
//   KillTimers()    kills 100 and 101.
//   OnTimer(101)    kills 101; with the capture request 1: offline 1 ->
//                   StopTimers and EnableClose(1); else when idle, capture
//                   request := 0, kills 100 and launches a pass.
//   OnTimer(100)    kills 100; countdown - 1; [General] ComOnline (default
//                   0) = 1 makes it 0; a countdown of 0 or below with the
//                   side idle launches a pass, otherwise EnableClose(1)
//                   and the tick is re-armed.  A countdown that went below
//                   0 (polling value 0, continuous cycling) therefore
//                   still starts the next pass.
//   Launching marks the side busy (atomically, only when it was idle)
//   before the worker thread is started, so two passes never run at once.
//   When no thread can be started the side is marked idle again, the
//   failure is written as a logged line and the tick re-armed, so the side
//   retries at the next tick instead of falling silent.
//   CaptureThread(list)  the worker: -1 for a null list (busy cleared);
//                   otherwise busy := 1, CaptureMessage, busy := 0; then
//                   offline 1 -> StopTimers and EnableClose(1); else
//                   EnableClose(1), countdown := polling value, tick
//                   re-armed.  0.
//
// The pass and its helpers (mailpass.cpp, passhelpers.cpp) follow the
// gateway's pass rules; where the gateway would lose a message (treatment
// failed, no delivering driver, delivering link down, delivery failed
// without a receipt to send) the message is reported once and stored whole
// in DATA/HELD/ (router/passhelpers.h HoldMessage) before its fetched
// record is removed, so it is never lost and never fetched again; when it
// cannot be stored, its files (temporary ones too) are left where they
// are and the activity line says so.  A
// malformed [General] PoolB / PoolE is reported once per value and the
// window ignored.  MiseAJourCompteur is the counter update of the pass.
//
// Ownership: the list owns its service list; it borrows the timer source,
// thread starter, host and fax side, which must outlive it.  Destroy it
// only while the mail side is idle (offline set and its pass ended) and
// its worker has returned: the worker still re-arms or stops the timers
// after it has cleared the busy flag, so join the thread starter
// (StdThreadStarter::JoinAll) first.  The destructor detaches the timer
// handler.
//
// Threads: timers fire in the timer source's thread; the pass and its
// helpers run in the worker; StartCapture, StopTimers and ArmTickTimer may
// be called from any thread.  The service list is touched by the pass
// only.  Activity lines may be added from any thread (CListBoxActivity).
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "router/activity.h"
#include "router/listservice.h"
#include "router/mailpass.h"

class CMessage;
class CService;

namespace router {
class TimerSource;
class ThreadStarter;
class MainHost;
class FaxSide;
}  // namespace router

class CListBoxTMail : public CListBoxActivity {
 public:
  static constexpr int kTickTimer = 100;
  static constexpr int kStartTimer = 101;
  static constexpr int kTimerMillis = 1000;
  static constexpr const char* kProgramVersion = "7.5.0.65";

  // Line limit 7, pump value [ListBox] WaitPaint (default 50), mail
  // source; installs OnTimer as the timer source's handler; the real
  // message processor.
  CListBoxTMail(router::TimerSource& timers, router::ThreadStarter& threads,
                router::MainHost& host, router::FaxSide& fax);
  ~CListBoxTMail();
  CListBoxTMail(const CListBoxTMail&) = delete;
  CListBoxTMail& operator=(const CListBoxTMail&) = delete;

  // ---- the loop ----
  void StartCapture();
  void StopTimers();
  void KillTimers();
  void ArmTickTimer();
  void ArmStartTimer();
  void OnTimer(int id);
  static int CaptureThread(CListBoxTMail* list);

  // ---- one pass ----
  void CaptureMessage();

  // ---- pass helpers ----
  void AddTwoServiceInList();
  int ValideDate();
  int CheckDatabase(CService* service);
  int CheckServiceDirectories(CService* service);
  void MiseAJourCompteur(const std::string& serviceName, CMessage* message);
  void LogFaxStatus(CMessage* message, CService* service);
  void WakeFaxSide();

  // Replaces the processor the pass makes per service (tests).
  void SetProcessorFactory(router::PassProcessorFactory factory);

  // Members in declaration order.
  CListService ServiceList;              // the pass's services
  int StartHour = 0;                     // base of the relative schedule
  std::atomic<int> ReloadRequest{1};     // 1: next cycle reloads SERVMAIL.DAT

 private:
  bool LaunchPass();
  // Stores a message that cannot go on, with its activity line.
  // True when the message is held (it then leaves the pass journal).
  bool HoldUndeliverable(CMessage* message, const std::string& why);
  void ProcessService(CService& copy, CService* listed, int fileTypeFilter,
                      int* cycleFlag, bool* reachedEnd);

  router::TimerSource& timers_;
  router::ThreadStarter& threads_;
  router::MainHost& host_;
  router::FaxSide& fax_;
  std::mutex factoryMutex_;
  router::PassProcessorFactory factory_;
  std::string reportedBadWindow_;        // last malformed window reported
  // Service directories found during the pass that runs (CaptureMessage):
  // each is looked at once per pass; one not found is looked at again at
  // every check.  Outside a pass every check looks.
  bool inPass_ = false;
  std::set<std::string> passDirectories_;
};
