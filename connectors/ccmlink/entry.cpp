// The creation entry of libccmlink.so.
#include "connectors/ccmlink/viaccm.h"

MGW_CONNECTOR_ENTRY CMovDriver* CreateDriver(CService* service, CMessage* message) {
  return new CViaccm(service, message);
}
