#include "router/mainhost.h"

#include "msgkit/mvia.h"
#include "msgkit/service.h"
#include "platform/clock.h"
#include "router/settings.h"
#include "router/trace.h"

namespace router {

namespace {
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

int ReadPollingValue(const std::string& ini, bool* continuous) {
  int value = GetIniInt("General", "PollingSec", 10000, ini);
  if (value == 10000) value = GetIniInt("General", "Pooling", 10000, ini) * 60;
  if (continuous) *continuous = (value == 0);
  return value;
}

// ---- HeadlessMainHost ----

void HeadlessMainHost::EnableClose(int enable) {
  ++enableCloseCalls_;
  TraceMailValue("EnableClose -> Changement Etat : ", enable);
  TraceFaxValue("EnableClose -> Changement Etat : ", enable);
  if (!enable) {
    closeEnabled_ = false;
    return;
  }
  SideState& mail = MailSideState();
  SideState& fax = FaxSideState();
  if (mail.busy.load() || fax.busy.load()) {
    closeEnabled_ = false;
    return;
  }
  // Both idle.  The busy flags are left alone: each belongs to the pass
  // that set it, and clearing them here could let a second pass of a side
  // start while its first one is just beginning.
  closeEnabled_ = true;
  mail.captureRequest = 1;
  fax.captureRequest = 1;
}

int HeadlessMainHost::ShowDriverBitmap(const CService* service, int byViaIn) {
  std::string name = "OPR_DRIVER_";
  if (service) name += ViaToStr(byViaIn ? service->ViaIn : service->ViaOut);
  std::lock_guard<std::mutex> lock(mutex_);
  bitmap_ = name;
  return service ? 1 : 0;
}

std::string HeadlessMainHost::DriverBitmap() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return bitmap_;
}

bool HeadlessMainHost::WaitEndOfPass(int mailSide) {
  ++waitCalls_;
  SideState& mail = MailSideState();
  SideState& fax = FaxSideState();
  mail.offline = 1;
  fax.offline = 1;
  SideState& chosen = mailSide ? mail : fax;
  platform::Clock& clock = platform::CurrentClock();
  const std::int64_t start = clock.MonotonicMillis();
  while (chosen.busy.load()) {
    if (clock.MonotonicMillis() - start >= kWaitEndOfPassMillis) return false;
    clock.Sleep(50);
  }
  return true;
}

void HeadlessMainHost::RequestFaxConfigReload() { SharedState().faxConfigReload = 1; }

}  // namespace router
