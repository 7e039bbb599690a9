// services: the state of system services, and starting and stopping them,
// as the Windows service control manager offers it.
//
// States and errors keep Windows' numbers (ServiceState, ServiceError), so
// callers that record a state or report "the system's last error code" keep
// their meaning.  Every operation returns 0 (ServiceError::Success) or a
// Windows error number; none throws.
//
// Two back-ends behind one interface, ServiceControl:
//  - FileServiceTable: a table of services kept as small files under
//    WindowsDirectory() + "/services/" (or a directory given), one file per
//    service, named by the service, holding CR LF lines
//        State=<1..7>
//        Type=<service type, 16 = own process>
//        StaysPending=<0|1>
//    Start turns a stopped service into running, Stop a running (or paused,
//    or pending) one into stopped; with StaysPending=1 they only go to start
//    pending (2) or stop pending (3) and stay there, like a service that
//    hangs.  Starting an active service gives ServiceAlreadyRunning, stopping
//    a stopped one ServiceNotActive, controlling one that is start or stop
//    pending ServiceCannotAcceptControl.  Writers hold the directory's lock
//    and replace the file atomically.  Names are matched as given first,
//    then without regard to ASCII case.  This is what tests use.
//  - SystemdServices: systemd through `systemctl` (run with an argument
//    vector, never a shell; no password prompt; its output read through a
//    pipe, its errors discarded; at most 30 s, measured on CurrentClock()),
//    the service `name` being the unit "name.service" (a name ending in
//    ".service" is used as it is).  ActiveState active or
//    reloading is running (4), activating start pending (2), deactivating
//    stop pending (3), inactive and failed stopped (1); a unit that is not
//    found gives ServiceDoesNotExist, a masked one ServiceDisabled, a
//    systemctl that cannot run or answer ServiceDatabaseDoesNotExist.  Start
//    and Stop queue the job without waiting (as StartService does); a refused
//    request gives AccessDenied.
//
// Names.  A service name is 1 to 256 characters.  For systemctl it may hold
// only letters, digits and "-", "_", ".", "@", and must not start with "-"
// or ".".  The file table takes the same characters, blanks inside the name
// too (Windows' service names have them, e.g. "E-Mail Gateway") and a
// leading "-", but never a leading "." or a leading or trailing blank; so
// "/" and control characters never reach a path.  Any other name gives
// InvalidName before anything is run or opened.
//
// Which back-end: CurrentServiceControl() is the one installed by a test
// (SetServiceControl), else the environment variable MGW_SERVICES: "file"
// the file table, "systemd" systemctl; unset or anything else: systemctl
// when /run/systemd/system exists, else the file table.  The free functions
// QueryService, StartService, StopService and ServiceExists use it.
//
// Thread safety: every function and both back-ends are safe from any thread
// (the file table also between processes).
#pragma once

#include <string>

namespace platform {

enum class ServiceState : int {
  Stopped = 1,
  StartPending = 2,
  StopPending = 3,
  Running = 4,
  ContinuePending = 5,
  PausePending = 6,
  Paused = 7,
};

// The service type of a service in its own process.
constexpr int kServiceWin32OwnProcess = 16;

struct ServiceStatus {
  ServiceState state = ServiceState::Stopped;
  int serviceType = kServiceWin32OwnProcess;
};

// Windows error numbers of the service control manager, used as plain ints:
// ServiceError::ServiceDoesNotExist.
struct ServiceError {
 enum : int {
  Success = 0,
  AccessDenied = 5,
  InvalidName = 123,
  ServiceRequestTimeout = 1053,
  ServiceAlreadyRunning = 1056,
  ServiceDisabled = 1058,
  ServiceDoesNotExist = 1060,
  ServiceCannotAcceptControl = 1061,
  ServiceNotActive = 1062,
  ServiceDatabaseDoesNotExist = 1065,  // the back-end cannot be reached
  FileCorrupt = 1392,                  // a service file that cannot be read
 };
};

// Whether the state counts as active: start pending, running or continue
// pending.
bool IsActiveState(ServiceState state);

class ServiceControl {
 public:
  virtual ~ServiceControl() = default;
  // 0 and *status filled, or an error.
  virtual int Query(const std::string& name, ServiceStatus* status) = 0;
  virtual int Start(const std::string& name) = 0;
  virtual int Stop(const std::string& name) = 0;
};

class FileServiceTable : public ServiceControl {
 public:
  // `directory` empty: WindowsDirectory() + "/services", found anew at every
  // call (so a test's WINDIR holds).
  explicit FileServiceTable(std::string directory = "");
  int Query(const std::string& name, ServiceStatus* status) override;
  int Start(const std::string& name) override;
  int Stop(const std::string& name) override;
  // Creates or replaces a service entry (the directory is created when
  // missing).
  int Install(const std::string& name, const ServiceStatus& status,
              bool staysPending = false);
  // Removes a service entry; ServiceDoesNotExist when there is none.
  int Remove(const std::string& name);
  // The directory in use.
  std::string directory() const;

 private:
  int Change(const std::string& name, bool start);
  std::string directory_;
};

class SystemdServices : public ServiceControl {
 public:
  // `systemctl` empty: /usr/bin/systemctl, else /bin/systemctl.
  explicit SystemdServices(std::string systemctl = "");
  int Query(const std::string& name, ServiceStatus* status) override;
  int Start(const std::string& name) override;
  int Stop(const std::string& name) override;

 private:
  std::string systemctl_;
};

// Name checks (see above).
bool IsValidSystemdServiceName(const std::string& name);
bool IsValidFileServiceName(const std::string& name);

// The back-end in use (see above).
ServiceControl& CurrentServiceControl();
// Installs a back-end (tests); nullptr returns to the choice by environment.
// The caller keeps ownership and keeps it alive while it is installed.
void SetServiceControl(ServiceControl* control);

int QueryService(const std::string& name, ServiceStatus* status);
int StartService(const std::string& name);
int StopService(const std::string& name);
bool ServiceExists(const std::string& name);

}  // namespace platform
