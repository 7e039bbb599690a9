#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "msgkit/message.h"
#include "msgkit/service.h"
#include "router/processor.h"
#include "routertest.h"

namespace {

using routertest::RouterTest;

struct When {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

struct Case {
  When today;           // the clock, at 09:30
  std::string subject;  // as fetched
  std::string newSubject;
  bool set;             // DateTime changed
  When deferred;        // when set
};

class DeferredTest : public RouterTest {
 protected:
  void Run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.subject);
      clock_->SetNow(platform::FromLocalTime(c.today.year, c.today.month,
                                             c.today.day, 9, 30, 0));
      CMessage message;
      const std::int64_t before = 12345;
      message.PutDateTime(before);
      message.Subject = c.subject;
      processor_.MessageDiffer(&service_, &message);
      EXPECT_EQ(message.Subject, c.newSubject);
      if (c.set) {
        const When& d = c.deferred;
        EXPECT_EQ(message.DateTime,
                  platform::FromLocalTime(d.year, d.month, d.day, d.hour,
                                          d.minute, 0));
      } else {
        EXPECT_EQ(message.DateTime, before);
      }
    }
  }

  CService service_;
  CMessageProcessor processor_;
};

constexpr When kMarch14{2005, 3, 14};

TEST_F(DeferredTest, SubjectsWithTheDefaultKeyword) {
  Run({
      {kMarch14, "Offer Differ: 15/12-18:30 final", "Offer  final", true,
       {2005, 12, 15, 18, 30}},
      {kMarch14, "Offer DIFFER: 15/12-18:30 final", "Offer  final", true,
       {2005, 12, 15, 18, 30}},
      {kMarch14, "differ:15/12-18:30", "", true, {2005, 12, 15, 18, 30}},
      {kMarch14, "Differ:18:30", "", true, {2005, 3, 14, 18, 30}},
      {kMarch14, "Differ: 18:30 call back", " call back", true,
       {2005, 3, 14, 18, 30}},
      {kMarch14, "Differ: tomorrow", "Differ: tomorrow", false, {}},
      {kMarch14, "No keyword 15/12-18:30", "No keyword 15/12-18:30", false, {}},
      // A month that does not exist: today, at the time given.
      {kMarch14, "Differ: 15/13-10:00", "", true, {2005, 3, 14, 10, 0}},
      // A date with no time: the current time of day.
      {kMarch14, "Differ: 16/03-", "", true, {2005, 3, 16, 9, 30}},
      // The first occurrence followed by a blank is the one used.
      {kMarch14, "Differ:x Differ: 01/04-07:05", "Differ:x ", true,
       {2005, 4, 1, 7, 5}},
      // With a year, the date stands as written, even when past.
      {kMarch14, "Differ: 05/01/05-08:00", "", true, {2005, 1, 5, 8, 0}},
      {kMarch14, "Differ: 05/01/06-08:00", "", true, {2006, 1, 5, 8, 0}},
  });
}

TEST_F(DeferredTest, DatesWithoutYearAroundNewYear) {
  Run({
      // Before today: the coming January, not the one past.
      {{2005, 12, 20}, "Differ: 05/01-08:00", "", true, {2006, 1, 5, 8, 0}},
      {{2005, 12, 20}, "Differ: 0501-08:00", "", true, {2006, 1, 5, 8, 0}},
      {{2005, 12, 20}, "Differ: 19/12-08:00", "", true, {2006, 12, 19, 8, 0}},
      // Today itself stays today, even with a time already past.
      {{2005, 12, 20}, "Differ: 20/12-08:00", "", true, {2005, 12, 20, 8, 0}},
      {{2005, 12, 31}, "Differ: 01/01-00:15", "", true, {2006, 1, 1, 0, 15}},
      // The 29th of February of the coming leap year.
      {{2007, 12, 20}, "Differ: 29/02-09:00", "", true, {2008, 2, 29, 9, 0}},
      // ...but not one more than a year away: no such date, today.
      {{2007, 1, 15}, "Differ: 29/02-09:00", "", true, {2007, 1, 15, 9, 0}},
  });
}

TEST_F(DeferredTest, DatesAroundMonthEnds) {
  Run({
      {{2005, 1, 31}, "Differ: 28/02-10:00", "", true, {2005, 2, 28, 10, 0}},
      // A day alone is this month's, else the next month that has it.
      {{2005, 1, 31}, "Differ: 31-10:00", "", true, {2005, 1, 31, 10, 0}},
      {{2005, 1, 31}, "Differ: 30-10:00", "", true, {2005, 3, 30, 10, 0}},
      {{2005, 4, 30}, "Differ: 31/-10:00", "", true, {2005, 5, 31, 10, 0}},
      {{2005, 12, 31}, "Differ: 05-10:00", "", true, {2006, 1, 5, 10, 0}},
      {{2005, 2, 28}, "Differ: 31/03-23:59", "", true, {2005, 3, 31, 23, 59}},
  });
}

TEST_F(DeferredTest, KeywordFromTheSettingsReplacesTheDefault) {
  WriteDriverIni("[General]\r\nDifferMerge=Later:\r\n");
  Run({
      {kMarch14, "Fax later: 15/12-18:30", "Fax ", true, {2005, 12, 15, 18, 30}},
      {kMarch14, "Differ: 15/12-18:30", "Differ: 15/12-18:30", false, {}},
  });
}

}  // namespace
