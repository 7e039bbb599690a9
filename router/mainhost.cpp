/*
 * Keeps one process-wide state for the mail side, one for the fax side and one set of values
 * common to both, and applies the rules for closing, waiting and conversion progress to them.
 * Passes signal through the busy and offline flags; the close rule and the end-of-pass wait read
 * or set those same flags. Conversion events change a display record and counters, from which a
 * text line is built. The headless host keeps that record under its mutex and runs callbacks only
 * after releasing it.
 */
#include "router/mainhost.h"

#include "msgkit/mvia.h"
#include "msgkit/service.h"
#include "platform/clock.h"
#include "router/convservice.h"
#include "router/settings.h"
#include "router/trace.h"

namespace router {

namespace {
// Built at the first call, which C++ makes safe between threads, so use during other static
// initialisation works too.
SideState& MailStateInstance() {
  static SideState state;
  return state;
}
SideState& FaxStateInstance() {
  static SideState state;
  return state;
}
SharedValues& SharedInstance() {
  static SharedValues values;
  return values;
}
}  // namespace

// Clears busy as well, so call it only while no pass runs; otherwise a second pass could start
// beside the first.
void SideState::Reset() {
  captureRequest = 1;
  offline = 0;
  busy = 0;
  countdown = 0;
  environmentOk = 0;
  firstPass = 1;
}

void SharedValues::Reset() {
  pollingValue = 30;
  continuousCycling = 0;
  trafficLog = 0;
  restartInProgress = 0;
  faxConfigReload = 1;
}

SideState& MailSideState() { return MailStateInstance(); }
SideState& FaxSideState() { return FaxStateInstance(); }
SharedValues& SharedState() { return SharedInstance(); }

void ResetRouterState() {
  MailStateInstance().Reset();
  FaxStateInstance().Reset();
  SharedInstance().Reset();
}

// PollingSec counts seconds and wins when present; Pooling counts minutes. 10000 marks an absent
// key: Pooling=5 gives 300, and with neither key the result is 10000 * 60 = 600000. Zero means
// continuous cycling.
int ReadPollingValue(const std::string& ini, bool* continuous) {
  int value = GetIniInt("General", "PollingSec", 10000, ini);
  if (value == 10000) value = GetIniInt("General", "Pooling", 10000, ini) * 60;
  if (continuous) *continuous = (value == 0);
  return value;
}

// ---- rules shared by every host ----

bool ApplyEnableClose(int enable) {
  TraceMailValue("EnableClose -> Changement Etat : ", enable);
  TraceFaxValue("EnableClose -> Changement Etat : ", enable);
  if (!enable) return false;
  SideState& mail = MailSideState();
  SideState& fax = FaxSideState();
  if (mail.busy.load() || fax.busy.load()) return false;
  // Both idle.  The busy flags are left alone: each belongs to the pass
  // that set it, and clearing them here could let a second pass of a side
  // start while its first one is just beginning.
  mail.captureRequest = 1;
  // Both sides get their request back, whichever one has just finished.
  fax.captureRequest = 1;
  return true;
}

bool WaitSideIdle(int mailSide) {
  SideState& mail = MailSideState();
  SideState& fax = FaxSideState();
  // Both sides are told to stop though only one is waited for. Offline stays 1 on return, after a
  // timeout too; the mail pass sets it to 0 when it next starts.
  mail.offline = 1;
  fax.offline = 1;
  SideState& chosen = mailSide ? mail : fax;
  platform::Clock& clock = platform::CurrentClock();
  // Monotonic time keeps the limit unaffected by changes to the system clock.
  const std::int64_t start = clock.MonotonicMillis();
  while (chosen.busy.load()) {
    if (clock.MonotonicMillis() - start >= kWaitEndOfPassMillis) return false;
    clock.Sleep(50);
  }
  return true;
}

// A null service gives the bare prefix, as at the end of a mail pass.
std::string DriverBitmapName(const CService* service, int byViaIn) {
  std::string name = "OPR_DRIVER_";
  if (service) name += ViaToStr(byViaIn ? service->ViaIn : service->ViaOut);
  return name;
}

namespace {
void Raise(std::atomic<int>& counter) { ++counter; }
void Wrap(std::atomic<int>& counter) {
  // 9999 is kept; the next increment makes 10000, which becomes 0.
  if (counter.load() > 9999) counter = 0;
}
void ClearAndHide(ConversionDisplay& display) {
  display.percentText.clear();
  display.pageText.clear();
  display.position = 0;
  display.progressVisible = false;
}
}  // namespace

// Event 2 starts a page (value is its number), 3 carries the percentage, 4 counts a file, 0 and 1
// end in failure or success. Unknown events change nothing but still pass the wrap checks.
void ApplyConversionEvent(ConversionDisplay& display, RenderingCounters& counters,
                          int event, int value) {
  switch (event) {
    case 0:
      display.labelVisible = false;
      Raise(counters.failed);
      ClearAndHide(display);
      break;
    case 1:
      Raise(counters.succeeded);
      ClearAndHide(display);
      break;
    case 2:
      display.labelVisible = false;
      display.percentText = "0 %";
      display.pageText = std::to_string(value);
      Raise(counters.totalPages);
      display.progressVisible = true;
      break;
    case 3:
      display.percentText = std::to_string(value) + " %";
      display.position = value;
      break;
    case 4:
      Raise(counters.totalFiles);
      break;
    // Unlike events 0 and 1, this leaves the progress bar's visibility as it is.
    case 5:
      display.percentText.clear();
      display.pageText.clear();
      display.position = 0;
      break;
    default:
      break;
  }
  Wrap(counters.totalFiles);
  Wrap(counters.totalPages);
  Wrap(counters.succeeded);
  Wrap(counters.failed);
}

// Event 2 with value 2, then event 3 with value 40, gives "Conversion progress: event 3, value 40,
// page 2, 40 %".
std::string ConversionProgressLine(int event, int value, const ConversionDisplay& display) {
  std::string line = "Conversion progress: event " + std::to_string(event) + ", value " +
                     std::to_string(value);
  if (!display.pageText.empty()) line += ", page " + display.pageText;
  if (!display.percentText.empty()) line += ", " + display.percentText;
  return line;
}

// ---- HeadlessMainHost ----

void HeadlessMainHost::EnableClose(int enable) {
  ++enableCloseCalls_;
  // A request to enable still stores false while either side is busy.
  closeEnabled_ = ApplyEnableClose(enable);
}

int HeadlessMainHost::ShowDriverBitmap(const CService* service, int byViaIn) {
  std::lock_guard<std::mutex> lock(mutex_);
  bitmap_ = DriverBitmapName(service, byViaIn);
  return service ? 1 : 0;
}

std::string HeadlessMainHost::DriverBitmap() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bitmap_;
}

bool HeadlessMainHost::WaitEndOfPass(int mailSide) {
  ++waitCalls_;
  return WaitSideIdle(mailSide);
}

void HeadlessMainHost::RequestFaxConfigReload() { SharedState().faxConfigReload = 1; }

int HeadlessMainHost::UpdateConversionProgress(int event, int value) {
  std::function<void(const std::string&)> sink;
  std::string line;
  {
    // The line is built under the same lock as the change, so it shows this event's state. The
    // sink is copied and called unlocked, so it may call Display() without deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    ApplyConversionEvent(display_, rendering_, event, value);
    line = ConversionProgressLine(event, value, display_);
    sink = progressSink_;
  }
  if (sink) sink(line);
  return 1;
}

// Switching on shows only the label; the bar waits for event 2. Switching off leaves texts and bar
// alone.
void ApplyShowProgress(ConversionDisplay& display, int on) {
  if (on) {
    display.percentText.clear();
    display.pageText.clear();
    display.progressVisible = false;
    display.labelVisible = true;
  } else {
    display.labelVisible = false;
  }
}

void HeadlessMainHost::ShowConversionProgress(int on) {
  std::lock_guard<std::mutex> lock(mutex_);
  ApplyShowProgress(display_, on);
}

void HeadlessMainHost::ShowProgressControls(int on) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!on) {
    display_.percentText.clear();
    display_.pageText.clear();
  }
  display_.progressVisible = on != 0;
}

// The leading :: picks the global function; without it the member would call itself endlessly.
void HeadlessMainHost::CreateServiceForTFax() { ::CreateServiceForTFax(); }

void HeadlessMainHost::WakeMailSide() {
  ++wakeCalls_;
  std::function<void()> wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy lets the callback replace itself through SetMailWake while it runs.
    wake = wake_;
  }
  if (wake) wake();
}

void HeadlessMainHost::SetMailWake(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  wake_ = std::move(wake);
}

void HeadlessMainHost::SetProgressSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(mutex_);
  progressSink_ = std::move(sink);
}

ConversionDisplay HeadlessMainHost::Display() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return display_;
}

}  // namespace router
