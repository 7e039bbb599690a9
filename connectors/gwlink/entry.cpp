// The creation entry of libgwlink.so.
#include "connectors/gwlink/viawpo.h"

MGW_CONNECTOR_ENTRY CMovDriver* CreateDriver(CService* service, CMessage* message) {
  return new CViawpo(service, message);
}
