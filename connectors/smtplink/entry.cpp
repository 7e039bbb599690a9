// The creation entry of libsmtplink.so.
#include "connectors/smtplink/viasmtp.h"

MGW_CONNECTOR_ENTRY CMovDriver* CreateDriver(CService* service, CMessage* message) {
  return new CViaSMTP(service, message);
}
