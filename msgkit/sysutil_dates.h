// sysutil_dates: date and time texts, and the parsers of the times and
// dates an administrator types.
//
// Time values are seconds since 1970 (platform/clock.h), shown and parsed
// in local time.
//   DateToText(t) -> "05/03/01"   (day/month/two-digit year)
//   TimeToText(t) -> "09:07"      (hour:minute)
//
// TextToTime(text, &t) reads "9:30", "09.30", "0930", "9:" (9:00), "24:00";
// the fields are separated by one of "-", ":", "/", "." and hold digits
// only.  Without a separator the text has 2 to 4 digits: hour in the first
// two, minute in the next two (0 when absent).  With one, the hour field
// has at most 2 digits (empty is 0) and the minute field at most 2 (empty
// is 0 unless a second separator ends it, which then needs a minute);
// anything after a second separator is ignored.  The hour is 0 to 24, the
// minute 0 to 59, and 24 only as 24:00.  The result is 1 January 1994 at
// that hour and minute.
//
// TextToDate(text, &t) reads "31/12/99", "1.2.03", "15" (the 15th of the
// current month and year), "3112", "311299": day, month and two-digit year,
// separated as above or two digits each without separators (2 to 6
// digits).  A missing month or year is the current one (platform's
// CurrentClock()).  An empty day field is an error; the year field has at
// most 2 digits (a four-digit year is refused).  Years below 70 are 2000
// onwards, the others 1900 onwards; 39 to 69 (2039 to 2069) are refused, as
// the system's time values have always stopped at 2038.  The day must exist
// in its month (31/04 and 29/02/01 are refused).  The result is that date
// at 00:00:00.
//
// Both parsers return 1 and set *out, or return 0 and leave *out as it was.
// Every function may be called from any thread.  Nothing here throws.
#pragma once

#include <cstdint>
#include <string>

#include "msgkit/message_types.h"

MSGKIT_EXPORT std::string DateToText(std::int64_t time);
MSGKIT_EXPORT std::string TimeToText(std::int64_t time);
MSGKIT_EXPORT int TextToTime(const std::string& text, std::int64_t* out);
MSGKIT_EXPORT int TextToDate(const std::string& text, std::int64_t* out);
