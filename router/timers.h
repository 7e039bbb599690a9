// timers: the two things the router sides need from their environment to
// poll on their own: a timer source (numbered timers that fire in the
// main thread) and a thread starter (one worker per pass).
//
//   ManualTimerSource timers;             // headless, driven by the test
//   timers.SetHandler([&](int id) { list.OnTimer(id); });
//   timers.Arm(100, 1000);                // any thread
//   timers.Fire(100);                     // test: as if 1000 ms passed
//
//   StdThreadStarter threads;             // real worker threads
//   if (!threads.Start([] { ...pass... })) ...  // could not be started
//
// TimerSource.  Timers are numbered; Arm(id, ms) (re)starts timer `id`
// with that interval, replacing an armed one of the same id, and Kill(id)
// stops it (a timer that is not armed is left alone).  An armed timer
// keeps firing every interval until it is killed, as a window timer does
// (the router's handlers kill theirs first).  The handler is called in the
// timer source's own thread (the main thread), never concurrently with
// itself.  Arm and Kill may be called from any thread.
//
// ThreadStarter.  Start(job) runs the job once in a new thread and returns
// true, or returns false when no thread could be started (the job is then
// dropped, never run).  Jobs must not throw.
//
// Headless implementations:
//   ManualTimerSource   records what is armed; Fire(id) calls the handler
//                       when the timer is armed (false otherwise).  Fire
//                       must be called from one thread (the test's).
//   ManualThreadStarter queues jobs; RunPending() runs them in the caller's
//                       thread, in order; FailNextStart() makes the next
//                       Start refuse, as when the system has no thread left.
//   StdThreadStarter    one std::thread per job; its destructor joins every
//                       thread it started (destroy it before what the jobs
//                       use).  Finished threads are joined at the next Start.
// The Qt timer source is in router/timers_qt.h.
//
// Thread safety: every class here guards its state with a mutex, except as
// said for Fire and RunPending; handlers and jobs are called without it.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace router {

class TimerSource {
 public:
  using Handler = std::function<void(int id)>;
  virtual ~TimerSource() = default;
  // Set before the first Arm; called in the timer source's thread.
  virtual void SetHandler(Handler handler) = 0;
  virtual void Arm(int id, int millis) = 0;
  virtual void Kill(int id) = 0;
};

class ThreadStarter {
 public:
  virtual ~ThreadStarter() = default;
  virtual bool Start(std::function<void()> job) = 0;
};

class ManualTimerSource : public TimerSource {
 public:
  void SetHandler(Handler handler) override;
  void Arm(int id, int millis) override;
  void Kill(int id) override;

  bool IsArmed(int id) const;
  // The interval of an armed timer, 0 when not armed.
  int Interval(int id) const;
  // How often Arm was called for `id`.
  int ArmCount(int id) const;
  // Calls the handler for `id` when it is armed; the timer stays armed
  // (the handler kills it).  False when it was not armed.
  bool Fire(int id);

 private:
  mutable std::mutex mutex_;
  Handler handler_;
  std::map<int, int> armed_;
  std::map<int, int> armCount_;
};

class ManualThreadStarter : public ThreadStarter {
 public:
  bool Start(std::function<void()> job) override;
  void FailNextStart();
  int Pending() const;
  int Started() const;
  // Runs the queued jobs (also those queued while running) in this thread.
  void RunPending();

 private:
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool failNext_ = false;
  int started_ = 0;
};

class StdThreadStarter : public ThreadStarter {
 public:
  StdThreadStarter() = default;
  ~StdThreadStarter() override;
  StdThreadStarter(const StdThreadStarter&) = delete;
  StdThreadStarter& operator=(const StdThreadStarter&) = delete;
  bool Start(std::function<void()> job) override;
  // Joins every thread started so far.
  void JoinAll();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void ReapFinishedLocked();
  std::mutex mutex_;
  std::vector<Worker> workers_;
};

}  // namespace router
