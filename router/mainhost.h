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
// What the fax side calls besides: UpdateConversionProgress(event, value)
// applies one rendering event to the progress display and the rendering
// counters (ApplyConversionEvent below) and returns 1;
// ShowConversionProgress(on) shows the "Analysing Files..." label (hiding
// and clearing the progress) or hides it; ShowProgressControls(on) shows
// the progress bar and both texts, or clears and hides them.
// GetFreeResources() is always 80; CriticalResources() the critical
// threshold ([Resources] CriticalResources, default 25, as read at start).
// CreateServiceForTFax() rewrites SERVFAX.DAT with the conversion service
// alone (router/convservice.h).  WakeMailSide() runs the mail side's
// StartCapture (the fax side calls it after handing a message back).
//
// The rules shared by every host: ApplyEnableClose(enable) writes the
// trace lines and applies the EnableClose rule above, returning whether
// the close commands are now enabled; WaitSideIdle(mailSide) is the wait
// of WaitEndOfPass; DriverBitmapName(service, byViaIn) the picture name.
//
// Rendering progress.  ConversionDisplay is what the progress area shows;
// ApplyConversionEvent(display, counters, event, value):
//   0 conversion failed: label hidden, failed + 1, texts cleared, position
//     0, bar and texts hidden;
//   1 conversion succeeded: succeeded + 1, cleared and hidden as for 0,
//     the label left alone;
//   2 new page: label hidden, percent "0 %", page = value, pages + 1, bar
//     and texts shown;
//   3 progress: percent = value + " %", position = value;
//   4 new file: files + 1;
//   5 clear: both texts empty, position 0;
//   any other event changes nothing.
// Then every rendering counter above 9999 starts again at 0.
// ConversionProgressLine(event, value, display) is the one line that a
// host without a screen writes for an update.  ApplyShowProgress(display,
// on) is ShowConversionProgress: on clears both texts, hides the bar and
// shows the label; off hides the label.
//
// HeadlessMainHost implements them without a window: it records the close
// state and the last picture name, writes the "EnableClose -> Changement
// Etat : " trace line to both traces, and polls in steps of 50 ms; it keeps
// the progress display and counters and hands each update's line to its
// progress sink.
//
// Thread safety: every function and member here may be used from any
// thread; flags and counters are atomics, the host's texts are guarded.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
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

// The counters of attachment rendering (never stored).
struct RenderingCounters {
  std::atomic<int> totalFiles{0};
  std::atomic<int> totalPages{0};
  std::atomic<int> succeeded{0};
  std::atomic<int> failed{0};
};

// The progress area of the main window.
struct ConversionDisplay {
  bool labelVisible = false;     // "Analysing Files..." (257)
  bool progressVisible = false;  // bar 281 and texts 251, 252
  std::string percentText;       // 251
  std::string pageText;          // 252
  int position = 0;              // bar 281
};

void ApplyConversionEvent(ConversionDisplay& display, RenderingCounters& counters,
                          int event, int value);
std::string ConversionProgressLine(int event, int value, const ConversionDisplay& display);
void ApplyShowProgress(ConversionDisplay& display, int on);

bool ApplyEnableClose(int enable);
bool WaitSideIdle(int mailSide);
std::string DriverBitmapName(const CService* service, int byViaIn);

inline constexpr int kFreeResources = 80;

class MainHost {
 public:
  virtual ~MainHost() = default;
  virtual void EnableClose(int enable) = 0;
  virtual int ShowDriverBitmap(const CService* service, int byViaIn) = 0;
  virtual bool WaitEndOfPass(int mailSide) = 0;
  virtual MailCounters& Counters() = 0;
  virtual void RequestFaxConfigReload() = 0;
  // ---- what the fax side calls ----
  virtual int UpdateConversionProgress(int event, int value) = 0;
  virtual void ShowConversionProgress(int on) = 0;
  virtual void ShowProgressControls(int on) = 0;
  virtual int GetFreeResources() { return kFreeResources; }
  virtual int CriticalResources() const = 0;
  virtual void CreateServiceForTFax() = 0;
  virtual void WakeMailSide() = 0;
};

class HeadlessMainHost : public MainHost {
 public:
  void EnableClose(int enable) override;
  int ShowDriverBitmap(const CService* service, int byViaIn) override;
  bool WaitEndOfPass(int mailSide) override;
  MailCounters& Counters() override { return counters_; }
  void RequestFaxConfigReload() override;
  int UpdateConversionProgress(int event, int value) override;
  void ShowConversionProgress(int on) override;
  void ShowProgressControls(int on) override;
  int CriticalResources() const override { return criticalResources_.load(); }
  void CreateServiceForTFax() override;
  void WakeMailSide() override;

  // What WakeMailSide runs (the mail side's StartCapture); none by default.
  void SetMailWake(std::function<void()> wake);
  void SetCriticalResources(int threshold) { criticalResources_ = threshold; }
  // Called with every progress line (ConversionProgressLine); none by default.
  void SetProgressSink(std::function<void(const std::string&)> sink);
  ConversionDisplay Display() const;
  RenderingCounters& Rendering() { return rendering_; }
  int WakeMailSideCalls() const { return wakeCalls_.load(); }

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
  std::atomic<int> wakeCalls_{0};
  std::atomic<int> criticalResources_{25};
  RenderingCounters rendering_;
  mutable std::mutex mutex_;
  std::string bitmap_;
  ConversionDisplay display_;
  std::function<void()> wake_;
  std::function<void(const std::string&)> progressSink_;
};

}  // namespace router
