// The creation entry of libntslink.so.
#include "connectors/ntslink/vianot.h"

MGW_CONNECTOR_ENTRY CMovDriver* CreateDriver(CService* service, CMessage* message) {
  return new CVianot(service, message);
}
