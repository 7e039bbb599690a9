// The creation entry of libmsmlink.so.
#include "connectors/msmlink/viamsm.h"

MGW_CONNECTOR_ENTRY CMovDriver* CreateDriver(CService* service, CMessage* message) {
  return new CViamsm(service, message);
}
