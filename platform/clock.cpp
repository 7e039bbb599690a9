/*
 * Gives the process its time and its waits through one replaceable pointer. CurrentClock() reads
 * g_current and falls back to the real clock when it is null, so a clock installed with
 * SetCurrentClock() serves the next call that asks. The real clock takes Now() from the wall clock
 * and MonotonicMillis() from the steady clock, while FakeClock keeps its counters under one mutex
 * and moves them only through its own methods. The local-time functions ask neither clock: they
 * convert the seconds they are given by the C library's time zone rules.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace platform {
namespace {

class RealClock : public Clock {
 public:
  std::int64_t Now() const override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  std::int64_t MonotonicMillis() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void Sleep(std::int64_t millis) override {
    if (millis > 0) std::this_thread::sleep_for(std::chrono::milliseconds(millis));
  }
};

RealClock g_systemClock;
std::atomic<Clock*> g_current{nullptr};

}  // namespace

Clock& SystemClock() { return g_systemClock; }

Clock& CurrentClock() {
  Clock* clock = g_current.load(std::memory_order_acquire);
  return clock ? *clock : g_systemClock;
}

// The release store pairs with the acquire load in CurrentClock(): a thread that sees the new
// pointer also sees the clock behind it fully constructed.
void SetCurrentClock(Clock* clock) { g_current.store(clock, std::memory_order_release); }

FakeClock::FakeClock(std::int64_t now) : millis_(now * 1000) {}

std::int64_t FakeClock::Now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return millis_ / 1000;
}

std::int64_t FakeClock::MonotonicMillis() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return monotonic_;
}

void FakeClock::Sleep(std::int64_t millis) {
  if (millis <= 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  millis_ += millis;
  monotonic_ += millis;
  slept_ += millis;
}

void FakeClock::Advance(std::int64_t millis) {
  std::lock_guard<std::mutex> lock(mutex_);
  millis_ += millis;
  monotonic_ += millis;
}

void FakeClock::SetNow(std::int64_t seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  // monotonic_ stays as it is, so a test can set the date back without disturbing durations
  // measured on this clock.
  millis_ = seconds * 1000;
}

std::int64_t FakeClock::SleptMillis() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return slept_;
}

LocalTime ToLocalTime(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm {};
  ::localtime_r(&t, &tm);
  LocalTime local;
  local.year = tm.tm_year + 1900;
  local.month = tm.tm_mon + 1;
  local.day = tm.tm_mday;
  local.hour = tm.tm_hour;
  local.minute = tm.tm_min;
  local.second = tm.tm_sec;
  local.dayOfWeek = tm.tm_wday + 1;
  local.dayOfYear = tm.tm_yday + 1;
  local.daylightSaving = tm.tm_isdst > 0;
  return local;
}

std::int64_t FromLocalTime(int year, int month, int day, int hour, int minute,
                           int second) {
  std::tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime decide whether daylight saving applies; 0 would declare every
  // time to be standard time.
  tm.tm_isdst = -1;
  std::time_t t = ::mktime(&tm);
  return static_cast<std::int64_t>(t);
}

std::string FormatLocalTime(std::int64_t seconds, const char* format) {
  if (format == nullptr) return std::string();
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm {};
  ::localtime_r(&t, &tm);
  // strftime reports a buffer too small as 0, like an empty result: grow
  // the buffer a few times before taking 0 as the answer.
  std::string buffer(256, '\0');
  // The sizes tried are 256, 1024, 4096, 16384 and 65536 bytes. A format that really yields
  // nothing runs through all five and ends in the empty string below.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::size_t n = std::strftime(buffer.data(), buffer.size(), format, &tm);
    if (n > 0 || format[0] == '\0') {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(buffer.size() * 4);
  }
  return std::string();
}

}  // namespace platform
