// CMessageProcessor: deferred sending.  A keyword in the subject followed by
// a date and a time ("Differ: 15/12-18:30") becomes the message's DateTime,
// the time before which the fax server does not send it, and is removed
// from the subject.
#include <cstdint>
#include <cstdio>
#include <string>

#include "msgkit/message.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dates.h"
#include "platform/clock.h"
#include "router/processor.h"
#include "router/settings.h"
#include "router/trace.h"

namespace {

constexpr unsigned kDefaultKeywordId = 61518;  // "Differ:"
constexpr const char* kDateTimeChars = "0123456789-:/.";
constexpr const char* kDateSeparators = ":/.";

// Which fields a date text gives itself (the others are taken from today).
struct DateFields {
  bool readable = false;  // the text has one of the forms a date may have
  std::string day;
  std::string month;      // empty when the text gives none
  bool hasYear = false;
};

DateFields SplitDate(const std::string& text) {
  DateFields fields;
  const std::string::size_type first = text.find_first_of(kDateSeparators);
  if (first == std::string::npos) {
    // Two digits each: day, month, year.
    if (text.size() < 2 || text.size() > 6) return fields;
    fields.day = text.substr(0, 2);
    if (text.size() > 2) fields.month = text.substr(2, 2);
    fields.hasYear = text.size() > 4;
  } else {
    fields.day = text.substr(0, first);
    const std::string rest = text.substr(first + 1);
    const std::string::size_type second = rest.find_first_of(kDateSeparators);
    fields.month = rest.substr(0, second);
    fields.hasYear =
        second != std::string::npos && second + 1 < rest.size();
  }
  fields.readable = !fields.day.empty();
  return fields;
}

// The date `day`/`month` of `year` at 00:00, through the one date reader;
// false when that date does not exist.
bool DateOf(const std::string& day, int month, int year, std::int64_t* out) {
  char text[32];
  std::snprintf(text, sizeof text, "%s/%02d/%02d", day.c_str(), month,
                year % 100);
  return TextToDate(text, out) == 1;
}

// Reads the date text.  A date that names no year (or no month) and would
// lie before today means the next time that date comes round: a mail sent
// on 20 December asking for "05/01" is for January of the next year, not
// for a January already past.  1 and *out set, or 0 when the text is no
// date.
int ReadDeferredDate(const std::string& text, std::int64_t* out) {
  const DateFields fields = SplitDate(text);
  if (!fields.readable || fields.hasYear) return TextToDate(text, out);

  const platform::LocalTime now =
      platform::ToLocalTime(platform::CurrentClock().Now());
  const std::int64_t today =
      platform::FromLocalTime(now.year, now.month, now.day, 0, 0, 0);
  if (!fields.month.empty()) {
    // This year's date when it is not past.
    std::int64_t as = 0;
    if (TextToDate(text, &as) != 1) as = -1;
    if (as >= today) {
      *out = as;
      return 1;
    }
    // The month field as the date reader takes it: one or two digits.
    const std::string& m = fields.month;
    if (m.size() > 2 || m.find_first_not_of("0123456789") != std::string::npos) {
      return TextToDate(text, out);
    }
    // Next year's, when that is still the coming occurrence (29/02 written
    // in December means the next February, not one more than a year away).
    const std::int64_t yearAhead = platform::FromLocalTime(
        now.year + 1, now.month, now.day, 0, 0, 0);
    if (DateOf(fields.day, std::stoi(m), now.year + 1, &as) &&
        as <= yearAhead) {
      *out = as;
      return 1;
    }
    return TextToDate(text, out);
  }
  // A day alone: this month's, else the next month that has that day.
  int year = now.year;
  int month = now.month;
  for (int step = 0; step < 12; ++step) {
    std::int64_t as = 0;
    if (DateOf(fields.day, month, year, &as) && as >= today) {
      *out = as;
      return 1;
    }
    if (++month > 12) {
      month = 1;
      ++year;
    }
  }
  return TextToDate(text, out);
}

}  // namespace

void CMessageProcessor::MessageDiffer(CService* /*service*/,
                                      CMessage* message) {
  TraceMailLine("MessageDiffer BEGIN");
  if (!message) return;
  std::string keyword = GetIniString("General", "DifferMerge", "");
  if (keyword.empty()) keyword = GetString(kDefaultKeywordId);
  TraceMailLine("MessageDiffer DifferMerge: ", keyword);

  // Upper-casing keeps every byte in its place, so positions found in the
  // copy hold in the fetched subject.
  const std::string subject = message->Subject;
  const std::string upperSubject = msgkit::AnsiUpper(subject);
  std::string upperKeyword = msgkit::AnsiUpper(keyword);
  TraceMailLine("MessageDiffer MessageSubject in Uppercase: ", upperSubject);

  std::string::size_type i = std::string::npos;
  if (!upperKeyword.empty()) {
    i = upperSubject.find(upperKeyword + " ");
    if (i != std::string::npos) {
      upperKeyword += " ";
    } else {
      i = upperSubject.find(upperKeyword);
    }
  }
  if (i == std::string::npos) {
    TraceMailLine("MessageDiffer No differmerge in subject");
    TraceMailLine("MessageDiffer END");
    return;
  }
  TraceMailValue("MessageDiffer i", static_cast<int>(i));
  const std::string::size_type k = upperKeyword.size();
  const std::string rest = upperSubject.substr(i + k);
  TraceMailLine("MessageDiffer MessageSubject now: ", rest);
  std::string newSubject = subject.substr(0, i);

  std::string::size_type j = 0;
  while (j < rest.size()) {
    TraceMailLine("MessageDiffer scan subject ");
    if (std::string(kDateTimeChars).find(rest[j]) == std::string::npos) {
      TraceMailValue("MessageDiffer no num or carsep in subject for position",
                     static_cast<int>(j));
      break;
    }
    ++j;
  }
  if (j == 0) TraceMailLine("MessageDiffer position egal zero so retrun");
  const std::string dateTimeText = rest.substr(0, j);
  if (i + k + j < subject.size()) newSubject += subject.substr(i + k + j);
  TraceMailLine("MessageDiffer string to differ", dateTimeText);

  std::string dateText;
  std::string timeText = dateTimeText;
  const std::string::size_type dash = dateTimeText.find('-');
  if (dash != std::string::npos) {
    dateText = dateTimeText.substr(0, dash);
    timeText = dateTimeText.substr(dash + 1);
  }
  if (dateText.empty() && timeText.empty()) {
    TraceMailLine("MessageDiffer hour and adte is empty return");
    return;
  }

  const std::int64_t now = platform::CurrentClock().Now();
  std::int64_t timeValue = now;
  if (TextToTime(timeText, &timeValue) != 1) {
    TraceMailLine("MessageDiffer GetHeure return false default hours");
    timeValue = now;
  }
  std::int64_t dateValue = now;
  if (ReadDeferredDate(dateText, &dateValue) != 1) {
    TraceMailLine("MessageDiffer GetDate return false default date");
    dateValue = now;
  }
  const platform::LocalTime date = platform::ToLocalTime(dateValue);
  const platform::LocalTime time = platform::ToLocalTime(timeValue);
  const std::int64_t deferred = platform::FromLocalTime(
      date.year, date.month, date.day, time.hour, time.minute, 0);
  TraceMailValue("MessageDiffer timediffere year", date.year);
  TraceMailValue("MessageDiffer timediffere month", date.month);
  TraceMailValue("MessageDiffer timediffere day", date.day);
  TraceMailValue("MessageDiffer timediffere hour", time.hour);
  TraceMailValue("MessageDiffer timediffere minute", time.minute);
  if (deferred >= 0) message->PutDateTime(deferred);

  TraceMailLine("MessageDiffer FinalSubject", newSubject);
  message->Subject = newSubject;
  TraceMailLine("MessageDiffer New Subject", newSubject);
  TraceMailLine("MessageDiffer END");
}
