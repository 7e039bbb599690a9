/*
 * Maps timer numbers to QTimer objects and passes their timeouts on to one handler. Arm and Kill
 * act at once in the source's own thread and are posted to it from others, so the map is touched
 * in one thread and needs no lock. Only the handler has a mutex.
 */
#include "router/timers_qt.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>

namespace router {

QtTimerSource::QtTimerSource() = default;

QtTimerSource::~QtTimerSource() = default;  // timers are children

void QtTimerSource::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(handlerMutex_);
  handler_ = std::move(handler);
}

// Creates the timer at the first arm of an id and keeps it for later ones.
QTimer* QtTimerSource::TimerFor(int id) {
  auto found = timers_.find(id);
  if (found != timers_.end()) return found->second;
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, this, [this, id]() {
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(handlerMutex_);
      // Copied under the lock and called outside it, so the handler itself may call SetHandler.
      handler = handler_;
    }
    if (handler) handler(id);
  });
  timers_[id] = timer;
  return timer;
}

// Starting a QTimer that is already running restarts it with the new interval.
void QtTimerSource::ArmHere(int id, int millis) { TimerFor(id)->start(millis); }

void QtTimerSource::KillHere(int id) {
  auto found = timers_.find(id);
  if (found != timers_.end()) found->second->stop();
}

void QtTimerSource::Arm(int id, int millis) {
  if (QThread::currentThread() == thread()) {
    ArmHere(id, millis);
    return;
  }
  // The values are captured by copy, as the caller may have returned before the call runs.
  QMetaObject::invokeMethod(this, [this, id, millis]() { ArmHere(id, millis); },
                            Qt::QueuedConnection);
}

void QtTimerSource::Kill(int id) {
  if (QThread::currentThread() == thread()) {
    KillHere(id);
    return;
  }
  QMetaObject::invokeMethod(this, [this, id]() { KillHere(id); },
                            Qt::QueuedConnection);
}

}  // namespace router
