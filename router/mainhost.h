// mainhost: what the two router sides share and what they ask of the main
// window: the process-wide flags of each side, the values both sides
// share, and the MainHost interface (close commands, connector picture,
// waiting for a side's pass, counters, the fax side's configuration
// reload), with the headless host that tests and the window-less runner
// use.
//
//   router::SideState& mail = router::MailSideState();
//   if (mail.busy.load()) ...                  // a mail pass runs
//   router::SharedState().pollingValue = 60;
//   router::HeadlessMainHost host;             // no window
//   host.EnableClose(1);
//
// Side flags (one set per side, process-wide; initial values as listed):
//   captureRequest 1   the one-shot start timer may start a pass
//   offline        0   no new pass; a running pass ends after its service
//   busy           0   a pass of the side runs; set by whoever launches
//                      the pass, before the worker starts, and cleared
//                      only when the pass has ended, so two passes of one
//                      side never run at once
//   countdown      0   seconds left before the next pass
//   environmentOk  0   set to 1 by the configuration check at start (the
//                      tests and the headless runner set it themselves)
//   firstPass      1   cleared by the side's first pass
// Shared values: pollingValue (seconds between passes, 30 until start-up
// sets it), continuousCycling (1 when the polling value is 0),
// trafficLog ([General] FileLog as read at start), restartInProgress (the
// mark both sides' scheduled restarts share), faxConfigReload (1: the fax
// pass reloads its configuration files; 1 at start).
// ResetRouterState() puts all of them back to these values (tests).
//
// ReadPollingValue(ini, &continuous): [General] PollingSec (default 10000);
// when it is 10000 (absent), [General] Pooling (default 10000) times 60;
// *continuous = (result == 0).  An empty ini means Driver.ini.
//
// MainHost.  EnableClose(0) greys the close commands; EnableClose(non-zero)
// enables them when neither side is busy and then sets both sides'
// capture requests to 1; while a side is busy they stay greyed.  It only
// reads the busy flags (the pass that owns a flag clears it).
// ShowDriverBitmap(service, byViaIn) shows the picture "OPR_DRIVER_" +
// ViaIn (byViaIn non-zero) or ViaOut, or "OPR_DRIVER_" alone for a null
// service; 1 with a service, 0 without.  WaitEndOfPass(mailSide) sets both
// sides offline, then waits while the chosen side (non-zero: mail, 0: fax)
// is busy, for at most kWaitEndOfPassMillis of wall-clock time measured on
// platform::CurrentClock(); it returns true when that side is idle.
// Counters() are the four mail-side counters (sent, rejected, converted,
// incoming), 0 at start.  RequestFaxConfigReload() sets faxConfigReload.
//
// HeadlessMainHost implements them without a window: it records the close
// state and the last picture name, writes the "EnableClose -> Changement
// Etat : " trace line to both traces, and polls in steps of 50 ms.
//
// Thread safety: every function and member here may be used from any
// thread; flags and counters are atomics, the host's texts are guarded.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class CService;

namespace router {

struct SideState {
  std::atomic<int> captureRequest{1};
  std::atomic<int> offline{0};
  std::atomic<int> busy{0};
  std::atomic<int> countdown{0};
  std::atomic<int> environmentOk{0};
  std::atomic<int> firstPass{1};
  void Reset();
};

struct SharedValues {
  std::atomic<int> pollingValue{30};
  std::atomic<int> continuousCycling{0};
  std::atomic<int> trafficLog{0};
  std::atomic<int> restartInProgress{0};
  std::atomic<int> faxConfigReload{1};
  void Reset();
};

SideState& MailSideState();
SideState& FaxSideState();
SharedValues& SharedState();
void ResetRouterState();

int ReadPollingValue(const std::string& ini, bool* continuous);

// 1000 series of 5000 message polls, at 50 ms of pumping per series.
inline constexpr std::int64_t kWaitEndOfPassMillis = 50000;

struct MailCounters {
  std::atomic<int> sent{0};
  std::atomic<int> rejected{0};
  std::atomic<int> converted{0};
  std::atomic<int> incoming{0};
};

class MainHost {
 public:
  virtual ~MainHost() = default;
  virtual void EnableClose(int enable) = 0;
  virtual int ShowDriverBitmap(const CService* service, int byViaIn) = 0;
  virtual bool WaitEndOfPass(int mailSide) = 0;
  virtual MailCounters& Counters() = 0;
  virtual void RequestFaxConfigReload() = 0;
};

class HeadlessMainHost : public MainHost {
 public:
  void EnableClose(int enable) override;
  int ShowDriverBitmap(const CService* service, int byViaIn) override;
  bool WaitEndOfPass(int mailSide) override;
  MailCounters& Counters() override { return counters_; }
  void RequestFaxConfigReload() override;

  // Whether the close commands are enabled now (false at start).
  bool CloseEnabled() const { return closeEnabled_.load(); }
  // The last picture name shown ("" before the first).
  std::string DriverBitmap() const;
  int EnableCloseCalls() const { return enableCloseCalls_.load(); }
  int WaitEndOfPassCalls() const { return waitCalls_.load(); }

 private:
  MailCounters counters_;
  std::atomic<bool> closeEnabled_{false};
  std::atomic<int> enableCloseCalls_{0};
  std::atomic<int> waitCalls_{0};
  mutable std::mutex mutex_;
  std::string bitmap_;
};

}  // namespace router
