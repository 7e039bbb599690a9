#include "router/faxside.h"

#include "router/mainhost.h"
#include "router/settings.h"

namespace router {

void HeadlessFaxSide::StartCapture() {
  SideState& fax = FaxSideState();
  if (fax.busy.load() || GetIniInt("MGW32", "TFax", 1, "") != 1) {
    ++refused_;
    return;
  }
  fax.offline = 0;
  fax.captureRequest = 1;
  fax.countdown = SharedState().pollingValue.load();
  ++started_;
}

void HeadlessFaxSide::StopTimers() {
  FaxSideState().captureRequest = 0;
  ++stopped_;
}

}  // namespace router
