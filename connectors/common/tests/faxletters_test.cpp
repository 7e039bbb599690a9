// The shared priority and status letters and the short date texts.
#include "connectors/common/faxletters.h"

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

TEST(FaxLetters, EveryLetterReadsBackAsItsValue) {
  for (int priority : {0, 2, 4})
    EXPECT_EQ(connectors::PriorityFromLetter(connectors::PriorityLetter(priority)), priority);
  for (int status : {0, 1, 2})
    EXPECT_EQ(connectors::StatusFromLetter(connectors::StatusLetter(status)), status);
  // Letters are taken as they are.
  EXPECT_EQ(connectors::PriorityFromLetter('h'), 0);
  // Lower-case letters get no case folding: 'h' and 'r' both read as 0.
  EXPECT_EQ(connectors::StatusFromLetter('r'), 0);
  // A value outside the known ones still yields a letter, here 'L' for -1 and 'S' for 4.
  EXPECT_EQ(connectors::PriorityLetter(-1), 'L');
  EXPECT_EQ(connectors::StatusLetter(4), 'S');
}

TEST(FaxLetters, DateAndTimeTextsHaveTwoDigitsEach) {
  std::string date, time;
  // The date is day then month, so 3 February gives "0302"; year and seconds are dropped.
  connectors::DateTimeTexts(platform::FromLocalTime(2004, 2, 3, 5, 9, 30), &date, &time);
  EXPECT_EQ(date, "0302");
  EXPECT_EQ(time, "0509");
  // Either text may be left out: a null date pointer is skipped.
  connectors::DateTimeTexts(platform::FromLocalTime(2004, 12, 31, 23, 59, 0), nullptr, &time);
  EXPECT_EQ(time, "2359");
}

}  // namespace
