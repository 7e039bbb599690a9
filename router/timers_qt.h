// timers_qt: the Qt timer source of the router sides: one single-shot
// QTimer per timer number, living in the thread that created the source
// (the main thread), so the handlers run there.
//
//   router::QtTimerSource timers;          // in the main thread, with a
//                                          // QCoreApplication running
//   CListBoxTMail mail(timers, threads, host, fax);
//
// Arm and Kill may be called from any thread: called from another thread
// they are queued to the source's thread (QTimer may only be started and
// stopped in its own thread) and take effect there in the order they were
// called.  A timer fires once per Arm (the router's handlers kill and
// re-arm theirs, so a one-shot timer serves the periodic ones as well).
// Queued calls still pending when the source is destroyed are dropped.
//
// Ownership: create and destroy the source in the main thread; it owns its
// timers.  The handler is called in the main thread only.
#pragma once

#include <QObject>

#include <map>
#include <memory>
#include <mutex>

#include "router/timers.h"

class QTimer;

namespace router {

class QtTimerSource : public QObject, public TimerSource {
 public:
  QtTimerSource();
  ~QtTimerSource() override;
  void SetHandler(Handler handler) override;
  void Arm(int id, int millis) override;
  void Kill(int id) override;

 private:
  void ArmHere(int id, int millis);
  void KillHere(int id);
  QTimer* TimerFor(int id);

  std::mutex handlerMutex_;
  Handler handler_;
  std::map<int, QTimer*> timers_;  // children of this object
};

}  // namespace router
