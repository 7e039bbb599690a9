// winservicelist: CListNTService, the system services the gateway looks
// at.  The resident program asks it once at start whether the gateway's
// own system service is active, and refuses to run beside it.
//
//   CListNTService services;             // reads the gateway service name
//   if (services.IsGatewayServiceActive()) ...   // do not start
//
// The gateway service name is Driver.ini (router::DriverIniPath())
// [General] AppName, default "E-Mail Gateway"; a key present with an empty
// value gives an empty name, which names no service.  It is read once, by
// the constructor.
//
// The service manager is the service control back-end
// (platform::CurrentServiceControl(), platform/services.h: the file-backed
// service table in tests, systemd where it runs).  Only the service's state
// is queried: no right beyond reading a state is asked for.
//
//   LoadService()          empties the list, takes the manager and adds the
//                          gateway service when the manager knows it; 1 when
//                          the list then holds an entry, else 0.
//   AddServiceList(entry)  appends (the list takes ownership; null ignored).
//   IndexOfService(name)   0-based position of the first entry whose
//                          DisplayName equals the name without regard to
//                          ASCII case, or -1.
//   FindService(name)      that entry or nullptr (still owned by the list).
//   IsGatewayServiceActive()  LoadService(), then 1 when the gateway
//                          service's entry exists and is start pending (2),
//                          running (4) or continue pending (5); else 0.
//   LastError()            the back-end's error number of the last lookup
//                          (0 when it answered; e.g. 1060 no such service, 5
//                          access denied, 1065 the back-end cannot be
//                          reached), so a caller can tell "not installed"
//                          from "could not ask".
//
// An entry (CNTService, router/ntservice.h) found by name has ServiceName
// and DisplayName both set to that name and the state and type of the
// status.  Nothing is shown on any failure: a service that cannot be
// queried is simply not in the list.
//
// Ownership and threads: the list owns its entries; the manager is not
// owned.  A list belongs to one thread at a time.  Nothing here throws.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "router/ntservice.h"

class CListNTService {
 public:
  using ServiceEntries = std::list<std::unique_ptr<CNTService>>;

  static constexpr const char* kClassName = "CListNTService";
  // The gateway service name when Driver.ini gives none.
  static constexpr const char* kDefaultServiceName = "E-Mail Gateway";

  CListNTService();
  virtual ~CListNTService();
  CListNTService(const CListNTService&) = delete;
  CListNTService& operator=(const CListNTService&) = delete;

  static CListNTService* CreateObject() { return new CListNTService; }

  int LoadService();
  void AddServiceList(std::unique_ptr<CNTService> entry);
  int IndexOfService(const std::string& name) const;
  CNTService* FindService(const std::string& name) const;
  int IsGatewayServiceActive();
  int LastError() const { return lastError_; }

  // Members in declaration order.
  int ServiceCount = 0;                      // kept equal to Services.size()
  ServiceEntries Services;                   // the services found
  platform::ServiceControl* Manager = nullptr;  // the open manager, or none
  std::string GatewayServiceName;            // see the top

 private:
  // Adds the service of that name when the manager knows it.
  void AddServiceByName(const std::string& name);
  void DeleteEntries();
  int lastError_ = 0;
};
