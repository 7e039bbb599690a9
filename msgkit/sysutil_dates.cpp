// Date and time texts and their parsers.
#include "msgkit/sysutil_dates.h"

#include <string_view>

#include "platform/clock.h"

namespace {

constexpr std::string_view kSeparators = "-:/.";

std::size_t FindSeparator(std::string_view text) {
  return text.find_first_of(kSeparators);
}

// A field of at most `maxDigits` digits (none when empty).  False when it
// holds anything else or is too long; *value is 0 for an empty field.
bool ReadField(std::string_view field, std::size_t maxDigits, int* value) {
  if (field.size() > maxDigits) return false;
  int number = 0;
  for (char c : field) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  *value = number;
  return true;
}

bool IsLeapYear(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::string DateToText(std::int64_t time) {
  return platform::FormatLocalTime(time, "%d/%m/%y");
}

std::string TimeToText(std::int64_t time) {
  return platform::FormatLocalTime(time, "%H:%M");
}

int TextToTime(const std::string& input, std::int64_t* out) {
  if (out == nullptr) return 0;
  const std::string_view text(input);
  int hour = 0;
  int minute = 0;
  const std::size_t first = FindSeparator(text);
  if (first == std::string_view::npos) {
    if (text.size() < 2 || text.size() > 4) return 0;
    if (!ReadField(text.substr(0, 2), 2, &hour)) return 0;
    if (!ReadField(text.substr(2), 2, &minute)) return 0;
  } else {
    if (first > 2) return 0;
    if (!ReadField(text.substr(0, first), 2, &hour)) return 0;
    const std::string_view rest = text.substr(first + 1);
    const std::size_t second = FindSeparator(rest);
    if (second == std::string_view::npos) {
      if (!ReadField(rest, 2, &minute)) return 0;
    } else {
      // A second separator closes the minute field, which must then be
      // there; what follows it (seconds) is not used.
      if (second == 0 || second > 2) return 0;
      if (!ReadField(rest.substr(0, second), 2, &minute)) return 0;
    }
  }
  // 24:00 is the end of the day; 24:30 is no time at all.
  if (hour > 24 || minute > 59 || (hour == 24 && minute != 0)) return 0;
  const std::int64_t value = platform::FromLocalTime(1994, 1, 1, hour, minute, 0);
  if (value < 0) return 0;
  *out = value;
  return 1;
}

int TextToDate(const std::string& input, std::int64_t* out) {
  if (out == nullptr) return 0;
  const std::string_view text(input);
  const platform::LocalTime now =
      platform::ToLocalTime(platform::CurrentClock().Now());
  int day = 0;
  int month = now.month;
  int year = now.year % 100;
  const std::size_t first = FindSeparator(text);
  if (first == std::string_view::npos) {
    // Two digits each: day, then month and year when given.  More than six
    // digits would be read as a wrong date ("01032001" as 01/03/20).
    if (text.size() < 2 || text.size() > 6) return 0;
    if (!ReadField(text.substr(0, 2), 2, &day)) return 0;
    if (text.size() > 2 && !ReadField(text.substr(2, 2), 2, &month)) return 0;
    if (text.size() > 4 && !ReadField(text.substr(4), 2, &year)) return 0;
  } else {
    if (first == 0 || first > 2) return 0;
    if (!ReadField(text.substr(0, first), 2, &day)) return 0;
    const std::string_view rest = text.substr(first + 1);
    const std::size_t second = FindSeparator(rest);
    if (second == std::string_view::npos) {
      if (!rest.empty() && !ReadField(rest, 2, &month)) return 0;
    } else {
      if (second > 2) return 0;
      if (!ReadField(rest.substr(0, second), 2, &month)) return 0;
      const std::string_view yearField = rest.substr(second + 1);
      if (!yearField.empty() && !ReadField(yearField, 2, &year)) return 0;
    }
  }
  // Two-digit years 39-69 would lie past what the system's time values
  // have always held (2038).
  if (year >= 39 && year < 70) return 0;
  const int fullYear = year < 70 ? 2000 + year : 1900 + year;
  if (month < 1 || month > 12) return 0;
  if (day < 1 || day > DaysInMonth(fullYear, month)) return 0;
  const std::int64_t value = platform::FromLocalTime(fullYear, month, day, 0, 0, 0);
  if (value < 0) return 0;
  *out = value;
  return 1;
}
