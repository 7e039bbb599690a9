// ntservice: CNTService, one system service as the gateway's list of
// watched services sees it: its names, the state and type recorded when
// the list was built, and starting and stopping it through the service
// control back-end (platform/services.h), which stands for the service
// control manager.
//
//   CNTService* entry = new CNTService;           // stopped, type 16
//   entry->Set(name, name, state, type);          // the list records them
//   if (entry->IsRunning()) ...                   // recorded state only
//   int error = 0;
//   entry->Start(&platform::CurrentServiceControl(), &error);
//
// States are the service manager's numbers (1 stopped, 2 start pending,
// 3 stop pending, 4 running, 5 continue pending, 6 pause pending,
// 7 paused).  IsRunning() is 1 for a recorded 2, 4 or 5, else 0; it asks
// nothing.  Start and Stop do not change the recorded state either.
//
// Open(manager) -> 1 when the manager is not null and knows the service
// (it is then "open" until Close); 0 at once for a null manager.
// QueryState() -> the service's state now, 0 when it is not open or the
// query fails.  WaitForState(units, state) waits until QueryState() gives
// the state or `units` x 10 ms have passed (time and sleeps through
// platform::CurrentClock()); on the main thread of a running Qt
// application it processes the waiting events meanwhile (paints, timers),
// but no user input, so no command re-enters.  Start / Stop (manager, &error) -> 1 when the
// request was accepted: error := 0; open (0 when that fails, error stays
// 0); request; error := the back-end's error number; wait up to 1.5 s for
// running (4) or stopped (1), also after a refused request; close.  No
// message is shown.
//
// Ownership: the manager belongs to the caller (the list); an entry keeps
// it only while Start or Stop runs, or between Open and Close.  The list
// owns its entries (virtual destructor).  Threads: one thread at a time.
#pragma once

#include <string>

namespace platform {
class ServiceControl;
}

class CNTService {
 public:
  // The run-time class record: the class's name and its creation by name.
  static constexpr const char* kClassName = "CNTService";
  static CNTService* CreateObject();
  virtual const char* GetRuntimeClass() const;

  CNTService();
  virtual ~CNTService();
  CNTService(const CNTService&) = delete;
  CNTService& operator=(const CNTService&) = delete;

  void Set(const std::string& serviceName, const std::string& displayName,
           int currentState, int serviceType);
  int Open(platform::ServiceControl* manager);
  void Close();
  int IsRunning() const;
  int QueryState();
  void WaitForState(int units, int state);
  int Start(platform::ServiceControl* manager, int* error);
  int Stop(platform::ServiceControl* manager, int* error);

  // Members in declaration order.
  platform::ServiceControl* ServiceHandle = nullptr;  // open only in use
  std::string ServiceName;
  std::string DisplayName;
  int CurrentState = 1;   // stopped
  int ServiceType = 16;   // a service in its own process
};
