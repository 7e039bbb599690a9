// clock: the one source of time and the one way to wait.
//
// Every wait between retries and every sleep of the system goes through
// CurrentClock(), so that tests replace it with a FakeClock and a 30-second
// retry runs in virtual time.  Time values are seconds since 1970-01-01 UTC
// (the value the archives store); local broken-down time follows the TZ
// rules of the machine, daylight saving included.
//
// Thread safety: CurrentClock() and SetCurrentClock() may be called from any
// thread; a FakeClock is itself safe between threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the epoch (UTC).
  virtual std::int64_t Now() const = 0;
  // Milliseconds on a clock that never goes back, for durations and time-outs.
  virtual std::int64_t MonotonicMillis() const = 0;
  // Blocks the calling thread for the given milliseconds (0 or less: returns).
  virtual void Sleep(std::int64_t millis) = 0;
};

// The real clock.
Clock& SystemClock();

// The clock the whole process uses: the system clock unless a test set one.
Clock& CurrentClock();
// Replaces the process clock; nullptr restores the system clock.  The caller
// keeps ownership and must keep the clock alive while it is installed.
void SetCurrentClock(Clock* clock);

// A clock for tests: time stands still until advanced; Sleep advances it at
// once instead of blocking.
class FakeClock : public Clock {
 public:
  explicit FakeClock(std::int64_t now = 0);
  std::int64_t Now() const override;
  std::int64_t MonotonicMillis() const override;
  void Sleep(std::int64_t millis) override;
  void Advance(std::int64_t millis);
  void SetNow(std::int64_t seconds);
  // Total milliseconds slept through this clock, for tests of retry rules.
  std::int64_t SleptMillis() const;

 private:
  mutable std::mutex mutex_;
  std::int64_t millis_;  // current time in ms since the epoch
  std::int64_t monotonic_ = 0;
  std::int64_t slept_ = 0;
};

// Broken-down local time, as the class library's time value gives it.
struct LocalTime {
  int year = 1970;   // e.g. 2026
  int month = 1;     // 1-12
  int day = 1;       // 1-31
  int hour = 0;      // 0-23
  int minute = 0;    // 0-59
  int second = 0;    // 0-59
  int dayOfWeek = 5; // 1 = Sunday ... 7 = Saturday, as the class library counts
  int dayOfYear = 1; // 1-366
  bool daylightSaving = false;
};

// Local fields of a time value.
LocalTime ToLocalTime(std::int64_t seconds);
// Time value of local fields (daylight saving found by the system, as
// mktime does).  Fields past their range are carried over (31 April is
// 1 May); a time in the hour skipped in spring still gives a value, and one
// in the hour that happens twice in autumn gives one of its two values.
// Returns -1 when the result cannot be represented.
std::int64_t FromLocalTime(int year, int month, int day, int hour, int minute,
                           int second);
// strftime-style formatting of a time value in local time; "" for a null
// format.
std::string FormatLocalTime(std::int64_t seconds, const char* format);

}  // namespace platform
