// The creation entry of libapilink.so.
#include "connectors/apilink/viamgwdll.h"

MGW_CONNECTOR_ENTRY CMovDriver* CreateDriver(CService* service, CMessage* message) {
  return new CViaMgwDll(service, message);
}
