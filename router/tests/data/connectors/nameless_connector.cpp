// A connector library for the connector list's tests: its driver is the
// bare base class, whose display name is empty.
#include "msgkit/movdriver.h"

MGW_CONNECTOR_ENTRY CMovDriver* CreateDriver(CService* service, CMessage* message) {
  return new CMovDriver(service, message);
}
