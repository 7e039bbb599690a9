/*
 * Keeps armed timers, queued jobs and running threads in containers behind a mutex. The manual
 * classes act only when told to: a timer fires through Fire, and queued jobs run through
 * RunPending. Handlers, and the jobs run by RunPending, are taken out under the lock and called
 * after it is released, so they can arm, kill or start again without blocking on a mutex their own
 * thread holds. StdThreadStarter runs jobs on real threads and joins them later.
 */
#include "router/timers.h"

#include <system_error>
#include <utility>

namespace router {

// ---- ManualTimerSource ----

void ManualTimerSource::SetHandler(Handler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

void ManualTimerSource::Arm(int id, int millis) {
  std::lock_guard<std::mutex> lock(mutex_);
  armed_[id] = millis;
  ++armCount_[id];
}

// The arm count is kept, so ArmCount still tells how often a killed timer was armed.
void ManualTimerSource::Kill(int id) {
  std::lock_guard<std::mutex> lock(mutex_);
  armed_.erase(id);
}

bool ManualTimerSource::IsArmed(int id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return armed_.count(id) != 0;
}

int ManualTimerSource::Interval(int id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = armed_.find(id);
  return found == armed_.end() ? 0 : found->second;
}

int ManualTimerSource::ArmCount(int id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto found = armCount_.find(id);
  return found == armCount_.end() ? 0 : found->second;
}

bool ManualTimerSource::Fire(int id) {
  Handler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!armed_.count(id)) return false;
    handler = handler_;
  }
  // Without a handler an armed timer still counts as fired, and the result is true.
  if (handler) handler(id);
  return true;
}

// ---- ManualThreadStarter ----

bool ManualThreadStarter::Start(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The refusal holds for one Start only; the refused job counts neither as pending nor as
  // started.
  if (failNext_) {
    failNext_ = false;
    return false;
  }
  jobs_.push_back(std::move(job));
  ++started_;
  return true;
}

void ManualThreadStarter::FailNextStart() {
  std::lock_guard<std::mutex> lock(mutex_);
  failNext_ = true;
}

int ManualThreadStarter::Pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(jobs_.size());
}

int ManualThreadStarter::Started() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return started_;
}

// Takes one job per round, so a job that queues another gets it run before this returns; a job
// that kept queuing itself would keep the loop going.
void ManualThreadStarter::RunPending() {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
}

// ---- StdThreadStarter ----

StdThreadStarter::~StdThreadStarter() { JoinAll(); }

// The caller holds mutex_. A set flag means the job has returned, so the join waits only for the
// thread to wind up.
void StdThreadStarter::ReapFinishedLocked() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (it->done->load()) {
      if (it->thread.joinable()) it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

bool StdThreadStarter::Start(std::function<void()> job) {
  std::lock_guard<std::mutex> lock(mutex_);
  ReapFinishedLocked();
  // Shared between the thread and its list entry, so the flag stays valid when entries are moved
  // or erased.
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::thread thread([job = std::move(job), done]() {
      job();
      done->store(true);
    });
    workers_.push_back(Worker{std::move(thread), done});
  } catch (const std::system_error&) {
    return false;  // no thread available: the caller reports it
  }
  return true;
}

// The list is swapped out first and joined without the lock: a job still running may call Start,
// which needs the mutex, and would otherwise wait for this join for ever.
void StdThreadStarter::JoinAll() {
  std::vector<Worker> workers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& worker : workers) {
    if (worker.thread.joinable()) worker.thread.join();
  }
}

}  // namespace router
