// CNTService: one watched system service.
#include "router/ntservice.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <cstdint>

#include "platform/clock.h"
#include "platform/services.h"

namespace {

// 1.5 s in the units of WaitForState (10 ms).
constexpr int kStateWaitUnits = 150;
// How often WaitForState asks again.
constexpr std::int64_t kPollMillis = 10;

}  // namespace

CNTService::CNTService() = default;
CNTService* CNTService::CreateObject() { return new CNTService; }
const char* CNTService::GetRuntimeClass() const { return kClassName; }
CNTService::~CNTService() { Close(); }

void CNTService::Set(const std::string& serviceName,
                     const std::string& displayName, int currentState,
                     int serviceType) {
  ServiceName = serviceName;
  DisplayName = displayName;
  CurrentState = currentState;
  ServiceType = serviceType;
}

int CNTService::Open(platform::ServiceControl* manager) {
  if (!manager) return 0;
  platform::ServiceStatus status;
  if (manager->Query(ServiceName, &status) != platform::ServiceError::Success) {
    return 0;
  }
  // Keeps the caller's pointer as the mark of being open; a failed query leaves the earlier value
  // untouched. Close therefore only has to clear the pointer.
  ServiceHandle = manager;
  return 1;
}

void CNTService::Close() { ServiceHandle = nullptr; }

int CNTService::IsRunning() const {
  return CurrentState == 2 || CurrentState == 4 || CurrentState == 5 ? 1 : 0;
}

int CNTService::QueryState() {
  if (!ServiceHandle) return 0;
  platform::ServiceStatus status;
  if (ServiceHandle->Query(ServiceName, &status) !=
      platform::ServiceError::Success) {
    return 0;
  }
  return static_cast<int>(status.state);
}

void CNTService::WaitForState(int units, int state) {
  platform::Clock& clock = platform::CurrentClock();
  // The deadline is fixed once, so slow queries or event rounds do not stretch the wait: 150 units
  // end 1500 ms after the call. The cast widens units before the multiplication, so a large count
  // cannot overflow int.
  const std::int64_t deadline =
      clock.MonotonicMillis() + static_cast<std::int64_t>(units) * 10;
  while (clock.MonotonicMillis() < deadline) {
    if (QueryState() == state) return;
    // Keep the window alive: paints and timers run; user input (and so
    // any command) waits until the state has come or the time is up.
    if (QCoreApplication* app = QCoreApplication::instance();
        app != nullptr && QThread::currentThread() == app->thread())
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The last sleep is cut to the time left: with 4 ms to go it asks for 4, not 10.
    clock.Sleep(std::min(kPollMillis, deadline - clock.MonotonicMillis()));
  }
}

int CNTService::Start(platform::ServiceControl* manager, int* error) {
  int unused = 0;
  // Binds to the caller's variable or to a local one, so the steps below need no null test.
  int& result = error ? *error : unused;
  result = 0;
  if (!Open(manager)) return 0;
  result = ServiceHandle->Start(ServiceName);
  // WaitForState returns nothing, so a time-out looks the same to the caller as a service that
  // came up. Whoever needs the real state must ask QueryState between an Open and a Close of its
  // own.
  WaitForState(kStateWaitUnits, 4);
  Close();
  return result == platform::ServiceError::Success ? 1 : 0;
}

int CNTService::Stop(platform::ServiceControl* manager, int* error) {
  int unused = 0;
  int& result = error ? *error : unused;
  result = 0;
  if (!Open(manager)) return 0;
  result = ServiceHandle->Stop(ServiceName);
  // As in Start, the result is already stored here, so the wait cannot change what is returned.
  WaitForState(kStateWaitUnits, 1);
  Close();
  return result == platform::ServiceError::Success ? 1 : 0;
}
