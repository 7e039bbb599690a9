// faxside: what the mail side of the router calls of the fax side (the
// attachment-rendering list of the main window): its start and stop
// operations.  The fax side's flags are router::FaxSideState()
// (router/mainhost.h).
//
//   router::HeadlessFaxSide fax;
//   fax.StartCapture();                  // from any thread
//   if (fax.StartCaptureCalls() == 1) ...
//
// StartCapture(): does nothing while a fax pass runs (fax busy) or when
// Driver.ini [MGW32] TFax (default 1) is not 1; otherwise clears fax
// offline, sets the fax capture request to 1 and the fax countdown to the
// shared polling value, and arms the fax side's tick and start timers.
// StopTimers(): fax capture request := 0 and the fax timers killed.
// OnConvMail(event, value): the fax side's handling of one "ConvMail" from
// the rendering printer's companion (page, progress, end of conversion,
// new document, errors, 6 stop); event 60 is ignored.  The main window
// hands it every "ConvMail" and returns its result; for 6 the main window
// then stops the program.  Called in the main thread.
//
// HeadlessFaxSide keeps the flag rules and has no timers (there is no fax
// pass without a window yet); it counts the calls that took effect and
// those that were refused, so tests see the mail side wake it, and keeps
// every "ConvMail" it was handed (event 60 left out), answering 0.
//
// Thread safety: both operations may be called from any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace router {

class FaxSide {
 public:
  virtual ~FaxSide() = default;
  virtual void StartCapture() = 0;
  virtual void StopTimers() = 0;
  virtual int OnConvMail(int event, int value) = 0;
};

class HeadlessFaxSide : public FaxSide {
 public:
  void StartCapture() override;
  void StopTimers() override;
  int OnConvMail(int event, int value) override;
  // The "ConvMail" messages handled, in order (event, value).
  std::vector<std::pair<int, int>> ConvMails() const;
  // StartCapture calls that armed the side / that found it busy or off.
  int StartCaptureCalls() const { return started_.load(); }
  int RefusedStartCalls() const { return refused_.load(); }
  int StopTimersCalls() const { return stopped_.load(); }

 private:
  std::atomic<int> started_{0};
  std::atomic<int> refused_{0};
  std::atomic<int> stopped_{0};
  mutable std::mutex mutex_;
  std::vector<std::pair<int, int>> convMails_;
};

}  // namespace router
