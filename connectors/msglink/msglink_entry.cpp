// The creation entry of libmsglink.so.
#include "connectors/msglink/msglink.h"

MGW_CONNECTOR_ENTRY CMovDriver* CreateDriver(CService* service,
                                             CMessage* message) {
  return new CViaMsgLink(service, message);
}
