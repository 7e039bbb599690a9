// zerolink: the placeholder connector library.  Its creation entry gives
// no driver, so a connector whose file is a copy of this library counts as
// not installed and is never used.

#include "msgkit/movdriver.h"

MGW_CONNECTOR_ENTRY CMovDriver* CreateDriver(CService* /*service*/,
                                             CMessage* /*message*/) {
  return nullptr;
}
