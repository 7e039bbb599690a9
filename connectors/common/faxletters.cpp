/*
 * Turns priority and status numbers into single letters and back, and writes a time value as two
 * short local texts. Numbers outside the maps do not survive the round trip: priority 1 becomes
 * 'L' and comes back as 0.
 */
#include "connectors/common/faxletters.h"

#include <cstdio>

#include "platform/clock.h"

namespace connectors {

char PriorityLetter(int priority) {
  switch (priority) {
    case 2: return 'H';
    case 4: return 'A';
    default: return 'L';
  }
}

int PriorityFromLetter(char letter) {
  switch (letter) {
    case 'A': return 4;
    case 'H': return 2;
    default: return 0;
  }
}

char StatusLetter(int status) {
  switch (status) {
    case 1: return 'H';
    case 2: return 'R';
    default: return 'S';
  }
}

int StatusFromLetter(char letter) {
  switch (letter) {
    case 'H': return 1;
    case 'R': return 2;
    default: return 0;
  }
}

void DateTimeTexts(std::int64_t dateTime, std::string* date, std::string* time) {
  const platform::LocalTime local = platform::ToLocalTime(dateTime);
  char buffer[16];
  if (date) {
    // The remainders keep each part to two digits: day 5 and month 3 give "0503".
    std::snprintf(buffer, sizeof buffer, "%02d%02d", local.day % 100, local.month % 100);
    *date = buffer;
  }
  if (time) {
    std::snprintf(buffer, sizeof buffer, "%02d%02d", local.hour % 100, local.minute % 100);
    *time = buffer;
  }
}

}  // namespace connectors
