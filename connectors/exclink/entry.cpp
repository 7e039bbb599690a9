// The creation entry of libexclink.so.
#include "connectors/exclink/viaexch.h"

MGW_CONNECTOR_ENTRY CMovDriver* CreateDriver(CService* service, CMessage* message) {
  return new CViaexch(service, message);
}
