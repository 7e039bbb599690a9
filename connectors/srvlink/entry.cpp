// The creation entry of libsrvlink.so.
#include "connectors/srvlink/viacorv.h"

MGW_CONNECTOR_ENTRY CMovDriver* CreateDriver(CService* service, CMessage* message) {
  return new CViaCorv(service, message);
}
