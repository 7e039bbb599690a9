/*
 * Applies the start and stop rules to the shared fax flags and counts calls where a windowed side
 * would arm timers; a refused start changes only its counter.
 */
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

int HeadlessFaxSide::OnConvMail(int event, int value) {
  if (event == 60) return 0;
  // Shares its lock with ConvMails, which returns a copy that later events cannot change.
  std::lock_guard<std::mutex> lock(mutex_);
  convMails_.emplace_back(event, value);
  return 0;
}

std::vector<std::pair<int, int>> HeadlessFaxSide::ConvMails() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return convMails_;
}

}  // namespace router
