// A connector library for tests: a small driver that answers through the
// virtual operations, and a count of its live drivers so that tests see
// the caller delete them through the base class.

#include <atomic>

#include "msgkit/correspondent.h"
#include "msgkit/message.h"
#include "msgkit/movdriver.h"
#include "msgkit/service.h"

namespace {

std::atomic<int> liveDrivers{0};

class CViaTest : public CMovDriver {
 public:
  CViaTest(CService* service, CMessage* message) : CMovDriver(service, message) {
    DriverTag = "TEST";
    LinkOk = service != nullptr ? 1 : 0;
    ++liveDrivers;
  }
  ~CViaTest() override { --liveDrivers; }

  int GetNextMessage() override {
    if (Message == nullptr) return 0;
    Message->Subject = "fetched by " + DriverTag;
    return 1;
  }
  int PutMessage() override {
    if (Message == nullptr || Service == nullptr) return 0;
    Service->SvcText33 = Message->Subject;  // where the test can see it
    return 1;
  }
  int TestLiaison() override { return LinkOk; }
  std::string GetDriverName() override { return "Test connector"; }
  CorrespondentList* DoGetCorrListGlobale(CorrespondentList* list) override {
    if (list == nullptr) return nullptr;
    auto address = std::make_unique<CCorrespondent>();
    address->Name = "Directory Entry";
    list->push_back(std::move(address));
    return list;
  }
};

}  // namespace

MGW_CONNECTOR_ENTRY CMovDriver* CreateDriver(CService* service, CMessage* message) {
  return new CViaTest(service, message);
}

MGW_CONNECTOR_ENTRY int TestConnectorLiveDrivers() { return liveDrivers.load(); }
