// faxletters: the priority and status letters and the short date and
// time texts of the connectors' protected slots (GetPriority, SetPriority,
// GetStatus, SetStatus, GetDateTime).  The fax-server, DOS-gateway and
// cc:Mail connectors all use these one maps.
//
//   PriorityLetter:     Priority 0 -> 'L', 2 -> 'H', 4 -> 'A', any other 'L'
//   PriorityFromLetter: 'A' -> 4, 'H' -> 2, 'L' -> 0, any other 0
//   StatusLetter:       Status 0 -> 'S', 1 -> 'H', 2 -> 'R', any other 'S'
//   StatusFromLetter:   'H' -> 1, 'R' -> 2, 'S' -> 0, any other 0
// Letters are compared as they are (a small 'h' is "any other").
//
// DateTimeTexts: the date text "DDMM" (day, then month) and the time text
// "hhmm" (hour, then minute), two digits each with leading zeros, of a
// time value (seconds since 1970) in local time (platform/clock.h).
// Either pointer may be null.  The reverse direction (texts to a time) is
// CMessage::SetDateTime.
//
// No state; safe between threads.  Nothing throws.
#pragma once

#include <cstdint>
#include <string>

namespace connectors {

char PriorityLetter(int priority);
int PriorityFromLetter(char letter);
char StatusLetter(int status);
int StatusFromLetter(char letter);

void DateTimeTexts(std::int64_t dateTime, std::string* date, std::string* time);

}  // namespace connectors
