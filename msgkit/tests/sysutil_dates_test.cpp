// Date and time texts and the parsers of typed times and dates.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "msgkit/sysutil_dates.h"
#include "platform/clock.h"

namespace {

// The order is day, month, year, so 5 March 2001 reads "05/03/01". The times are built from local
// fields, so the expected texts do not depend on the zone of the machine.
TEST(DateAndTimeTexts, AreTwoDigitsEach) {
  EXPECT_EQ(DateToText(platform::FromLocalTime(2001, 3, 5, 9, 7, 0)), "05/03/01");
  EXPECT_EQ(TimeToText(platform::FromLocalTime(2001, 3, 5, 9, 7, 0)), "09:07");
  EXPECT_EQ(DateToText(platform::FromLocalTime(1999, 12, 31, 23, 59, 59)), "31/12/99");
  EXPECT_EQ(TimeToText(platform::FromLocalTime(1999, 12, 31, 23, 59, 59)), "23:59");
}

// For a rejected text the minute is not looked at.
struct TimeCase {
  const char* text;
  int hour;    // -1: rejected
  int minute;
};

// Without a separator the first two digits are the hour: "123" is 12:03, and "930" fails because
// 93 is no hour. With one, an empty hour or a final empty minute counts as 0. Text after a second
// separator is ignored, but the minute before it must be valid, so "10:5:" passes and "10::" does
// not. Hour 24 goes only with minute 0.
TEST(TextToTime, Table) {
  const TimeCase cases[] = {
      {"9:30", 9, 30},   {"09.30", 9, 30},  {"0930", 9, 30},   {"9:", 9, 0},
      {"24:00", 24, 0},  {"23-59", 23, 59}, {"7/5", 7, 5},     {"12", 12, 0},
      {"123", 12, 3},    {":15", 0, 15},    {"10:30:45", 10, 30}, {"0000", 0, 0},
      {"930", -1, 0},    {"123:00", -1, 0}, {"10:60", -1, 0},  {"25:00", -1, 0},
      {"24:30", -1, 0},  {"1", -1, 0},      {"12345", -1, 0},  {"", -1, 0},
      {"10::", -1, 0},   {"10:123", -1, 0}, {"ab", -1, 0},     {"9:3x", -1, 0},
      {" 9:30", -1, 0},  {"10:5:", 10, 5},  {"10:300:", -1, 0},
  };
  for (const TimeCase& c : cases) {
    // A known start value shows that a rejected text leaves the output alone.
    const std::int64_t before = 4711;
    std::int64_t value = before;
    const int result = TextToTime(c.text, &value);
    if (c.hour < 0) {
      EXPECT_EQ(result, 0) << c.text;
      EXPECT_EQ(value, before) << c.text;  // unchanged
    } else {
      ASSERT_EQ(result, 1) << c.text;
      // The day is fixed at 1 January 1994, so only the time of day carries meaning.
      EXPECT_EQ(value, platform::FromLocalTime(1994, 1, 1, c.hour, c.minute, 0)) << c.text;
    }
  }
}

// The table builds its expected value from hour 24 as well, so this test checks the resulting day
// and hour separately.
TEST(TextToTime, TwentyFourHundredIsTheNextMidnight) {
  std::int64_t value = 0;
  ASSERT_EQ(TextToTime("24:00", &value), 1);
  const platform::LocalTime local = platform::ToLocalTime(value);
  EXPECT_EQ(local.day, 2);
  EXPECT_EQ(local.hour, 0);
}

class TextToDateTest : public ::testing::Test {
 protected:
  // "Now" is 20 June 2026, 10:00.
  void SetUp() override {
    // Missing parts of a date come from the clock, so it is fixed: "15" can then be expected as 15
    // June 2026.
    clock_.SetNow(platform::FromLocalTime(2026, 6, 20, 10, 0, 0));
    platform::SetCurrentClock(&clock_);
  }
  // The clock is a member of the fixture and must be unset before it is destroyed.
  void TearDown() override { platform::SetCurrentClock(nullptr); }
  platform::FakeClock clock_;
};

// The fields run year, month, day, while the texts start with the day.
struct DateCase {
  const char* text;
  int year;  // 0: rejected
  int month;
  int day;
};

// Two-digit years 70 to 99 fall in the 1900s and 00 to 38 in the 2000s; 39 and 69 are refused, as
// is a year of four digits. Without separators digits are taken in pairs, so "311" is day 31,
// month 1 of the current year. A final separator may stand alone, but an empty field before
// another one is refused.
TEST_F(TextToDateTest, Table) {
  const DateCase cases[] = {
      {"31/12/99", 1999, 12, 31}, {"1.2.03", 2003, 2, 1},   {"15", 2026, 6, 15},
      {"15/", 2026, 6, 15},       {"3/7", 2026, 7, 3},      {"3-7-", 2026, 7, 3},
      {"3112", 2026, 12, 31},     {"311270", 1970, 12, 31}, {"010138", 2038, 1, 1},
      {"29/02/00", 2000, 2, 29},  {"5:3:01", 2001, 3, 5},   {"311", 2026, 1, 31},
      {"32/01/99", 0, 0, 0},      {"12/13/99", 0, 0, 0},    {"1/1/1999", 0, 0, 0},
      {"0/1/99", 0, 0, 0},        {"1/0/99", 0, 0, 0},      {"/1/99", 0, 0, 0},
      {"1//99", 0, 0, 0},         {"123/1/99", 0, 0, 0},    {"1/123/99", 0, 0, 0},
      {"1/123", 0, 0, 0},         {"1/1/39", 0, 0, 0},      {"1/1/69", 0, 0, 0},
      {"31/04/01", 0, 0, 0},      {"29/02/01", 0, 0, 0},    {"1", 0, 0, 0},
      {"", 0, 0, 0},              {"01032001", 0, 0, 0},    {"ab/01/99", 0, 0, 0},
      {"1/1/9x", 0, 0, 0},        {"1/1/99-10:00", 0, 0, 0},
  };
  for (const DateCase& c : cases) {
    const std::int64_t before = 4711;
    std::int64_t value = before;
    const int result = TextToDate(c.text, &value);
    if (c.year == 0) {
      EXPECT_EQ(result, 0) << c.text;
      EXPECT_EQ(value, before) << c.text;
    } else {
      ASSERT_EQ(result, 1) << c.text;
      // An accepted date stands for local midnight at its start.
      EXPECT_EQ(value, platform::FromLocalTime(c.year, c.month, c.day, 0, 0, 0)) << c.text;
    }
  }
}

// Both texts are valid, so the 0 comes from the null pointer alone.
TEST(TextToParsers, RefuseANullOutput) {
  EXPECT_EQ(TextToTime("9:30", nullptr), 0);
  EXPECT_EQ(TextToDate("1/1/99", nullptr), 0);
}

}  // namespace
