#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/testsupport.h"

namespace {

using platform::FakeClock;

// Sets TZ for the life of the object and makes the C library read it.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& tz) : env_(std::in_place, "TZ", tz) {
    ::tzset();
  }
  ~ScopedTimeZone() {
    env_.reset();
    ::tzset();
  }

 private:
  std::optional<testsupport::ScopedEnv> env_;
};

// Installs a clock as the process clock for one test and always restores.
class ScopedProcessClock {
 public:
  explicit ScopedProcessClock(platform::Clock* clock) { platform::SetCurrentClock(clock); }
  ~ScopedProcessClock() { platform::SetCurrentClock(nullptr); }
};

// Paris: the zone file when installed, and the same rule written out, which
// needs no zone data.
std::vector<std::string> ParisZones() {
  std::vector<std::string> zones = {"CET-1CEST,M3.5.0,M10.5.0/3"};
  if (std::filesystem::exists("/usr/share/zoneinfo/Europe/Paris")) {
    zones.push_back("Europe/Paris");
  } else {
    ADD_FAILURE() << "zone data for Europe/Paris is not installed (package tzdata)";
  }
  return zones;
}

TEST(FakeClockTest, SleepAdvancesTimeAtOnce) {
  FakeClock clock(1000);
  EXPECT_EQ(clock.Now(), 1000);
  EXPECT_EQ(clock.MonotonicMillis(), 0);

  clock.Sleep(1500);
  EXPECT_EQ(clock.Now(), 1001);  // whole seconds of 1 001 500 ms
  EXPECT_EQ(clock.MonotonicMillis(), 1500);
  clock.Sleep(500);
  EXPECT_EQ(clock.Now(), 1002);
  EXPECT_EQ(clock.SleptMillis(), 2000);

  clock.Sleep(0);
  clock.Sleep(-30000);
  EXPECT_EQ(clock.Now(), 1002);
  EXPECT_EQ(clock.MonotonicMillis(), 2000);
  EXPECT_EQ(clock.SleptMillis(), 2000);
}

TEST(FakeClockTest, AdvanceAndSetNowAreNotSleeps) {
  FakeClock clock;
  clock.Advance(30000);
  EXPECT_EQ(clock.Now(), 30);
  EXPECT_EQ(clock.MonotonicMillis(), 30000);
  EXPECT_EQ(clock.SleptMillis(), 0);

  // Setting the wall time, even backwards, never moves the monotonic clock.
  clock.SetNow(5);
  EXPECT_EQ(clock.Now(), 5);
  EXPECT_EQ(clock.MonotonicMillis(), 30000);
  clock.SetNow(1'700'000'000);
  EXPECT_EQ(clock.Now(), 1'700'000'000);
  EXPECT_EQ(clock.MonotonicMillis(), 30000);
  EXPECT_EQ(clock.SleptMillis(), 0);
}

TEST(FakeClockTest, SleepsFromManyThreadsAllCount) {
  FakeClock clock(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) clock.Sleep(10);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(clock.SleptMillis(), 40000);
  EXPECT_EQ(clock.MonotonicMillis(), 40000);
  EXPECT_EQ(clock.Now(), 40);
}

TEST(CurrentClockTest, TestsCanSwapTheProcessClock) {
  EXPECT_EQ(&platform::CurrentClock(), &platform::SystemClock());
  {
    FakeClock fake(123456);
    ScopedProcessClock installed(&fake);
    EXPECT_EQ(&platform::CurrentClock(), &fake);
    platform::CurrentClock().Sleep(60000);  // returns at once
    EXPECT_EQ(fake.Now(), 123516);
    EXPECT_EQ(fake.SleptMillis(), 60000);
  }
  EXPECT_EQ(&platform::CurrentClock(), &platform::SystemClock());
}

TEST(CurrentClockTest, SystemClockTellsRealTime) {
  platform::Clock& clock = platform::SystemClock();
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_LE(std::abs(clock.Now() - now), 2);
  const std::int64_t before = clock.MonotonicMillis();
  clock.Sleep(20);
  EXPECT_GE(clock.MonotonicMillis() - before, 20);
}

TEST(LocalTimeTest, FieldsAcrossDaylightSavingChanges) {
  struct Case {
    std::int64_t seconds;
    int year, month, day, hour, minute, second;
    int dayOfWeek, dayOfYear;
    bool dst;
    bool twice;  // the local time happens twice, so it names no one time
  };
  const Case cases[] = {
      // Last second of winter time, then the first of summer time: 02:00
      // local does not exist on 31 March 2024.
      {1711846799, 2024, 3, 31, 1, 59, 59, 1, 91, false, false},
      {1711846800, 2024, 3, 31, 3, 0, 0, 1, 91, true, false},
      // 27 October 2024: 03:00 summer time becomes 02:00 winter time.
      {1729990799, 2024, 10, 27, 2, 59, 59, 1, 301, true, true},
      {1729990800, 2024, 10, 27, 2, 0, 0, 1, 301, false, true},
      {1729994400, 2024, 10, 27, 3, 0, 0, 1, 301, false, false},
      // A plain winter day and a leap day.
      {983779620, 2001, 3, 5, 9, 7, 0, 2, 64, false, false},
      {1709208000, 2024, 2, 29, 13, 0, 0, 5, 60, false, false},
  };
  for (const std::string& zone : ParisZones()) {
    ScopedTimeZone tz(zone);
    for (const Case& c : cases) {
      SCOPED_TRACE(zone + " " + std::to_string(c.seconds));
      platform::LocalTime local = platform::ToLocalTime(c.seconds);
      EXPECT_EQ(local.year, c.year);
      EXPECT_EQ(local.month, c.month);
      EXPECT_EQ(local.day, c.day);
      EXPECT_EQ(local.hour, c.hour);
      EXPECT_EQ(local.minute, c.minute);
      EXPECT_EQ(local.second, c.second);
      EXPECT_EQ(local.dayOfWeek, c.dayOfWeek);
      EXPECT_EQ(local.dayOfYear, c.dayOfYear);
      EXPECT_EQ(local.daylightSaving, c.dst);
      if (!c.twice) {
        EXPECT_EQ(platform::FromLocalTime(c.year, c.month, c.day, c.hour, c.minute, c.second),
                  c.seconds);
      }
    }
  }
}

TEST(LocalTimeTest, FromLocalTimeFindsDaylightSavingItself) {
  for (const std::string& zone : ParisZones()) {
    SCOPED_TRACE(zone);
    ScopedTimeZone tz(zone);
    // Noon in summer is 10:00 UTC, noon in winter 11:00 UTC.
    EXPECT_EQ(platform::FromLocalTime(2024, 7, 14, 12, 0, 0), 1720951200);
    EXPECT_EQ(platform::FromLocalTime(2024, 1, 15, 12, 0, 0), 1705316400);
    // An hour that happens twice gives one of its two times.
    const std::int64_t twice = platform::FromLocalTime(2024, 10, 27, 2, 30, 0);
    EXPECT_TRUE(twice == 1729989000 || twice == 1729992600) << twice;
    EXPECT_EQ(platform::ToLocalTime(twice).hour, 2);
    EXPECT_EQ(platform::ToLocalTime(twice).minute, 30);
    // A time in the hour skipped in spring is still a time, an hour apart
    // from its neighbours (01:30 winter time or 03:30 summer time).
    const std::int64_t skipped = platform::FromLocalTime(2024, 3, 31, 2, 30, 0);
    EXPECT_TRUE(skipped == 1711845000 || skipped == 1711848600) << skipped;
    // Fields past their range are carried over: 31 April is 1 May.
    EXPECT_EQ(platform::FromLocalTime(2005, 4, 31, 0, 0, 0),
              platform::FromLocalTime(2005, 5, 1, 0, 0, 0));
  }
}

TEST(LocalTimeTest, FollowsTheTimeZoneOfTheProcess) {
  ScopedTimeZone tz("UTC0");
  platform::LocalTime local = platform::ToLocalTime(1711846800);
  EXPECT_EQ(local.hour, 1);
  EXPECT_FALSE(local.daylightSaving);
  EXPECT_EQ(platform::FromLocalTime(1970, 1, 1, 0, 0, 0), 0);
  EXPECT_EQ(platform::FromLocalTime(2001, 3, 5, 9, 7, 0), 983783220);
}

TEST(FormatLocalTimeTest, FormatsInLocalTime) {
  ScopedTimeZone tz("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(platform::FormatLocalTime(1711846800, "%Y-%m-%d %H:%M:%S %Z"),
            "2024-03-31 03:00:00 CEST");
  EXPECT_EQ(platform::FormatLocalTime(983779620, "%d/%m/%y %H:%M"), "05/03/01 09:07");
  EXPECT_EQ(platform::FormatLocalTime(983779620, ""), "");
}

TEST(FormatLocalTimeTest, LongResultsAreNotCut) {
  ScopedTimeZone tz("UTC0");
  const std::string filler(2000, 'x');
  EXPECT_EQ(platform::FormatLocalTime(0, (filler + "%Y").c_str()), filler + "1970");
}

}  // namespace
