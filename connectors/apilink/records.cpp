/*
 * Turns the text lines of a record into fixed-size structures, one fill function for each layout.
 * Both zero the structure, then fetch lines by number, so a short list gives zeros and empty texts
 * instead of a read past its end. Numbers go through DecimalValue, texts through CopyRecordText,
 * and time stamps through ParseTimeStamp, which reads its parts with DecimalValue and takes the
 * current time for parts out of range. Bad input is replaced or cut and is not reported to the
 * caller.
 */
#include "connectors/apilink/records.h"

#include <cstring>
#include <limits>

#include "platform/clock.h"

namespace apilink {

namespace {

const std::string& Line(const std::vector<std::string>& lines, std::size_t number) {
  // The result is a reference, so an absent line needs a string that outlives the call.
  static const std::string empty;
  return number >= 1 && number <= lines.size() ? lines[number - 1] : empty;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The value read at a fixed place of a time stamp.
int Part(std::string_view line, std::size_t start, std::size_t length) {
  // substr throws when start lies past the end; ParseTimeStamp calls this only for lines of 19
  // characters.
  return DecimalValue(line.substr(start, length));
}

// N is deduced from the array, so the size passed on is that of the field itself.
template <std::size_t N>
void Text(char (&field)[N], std::size_t limit, const std::string& line) {
  CopyRecordText(field, N, limit, line);
}

}  // namespace

std::int32_t DecimalValue(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    ++i;
  }
  constexpr long long kMax = std::numeric_limits<std::int32_t>::max();
  long long value = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    value = value * 10 + (line[i] - '0');
    // Holding the value at each step keeps long digit runs from overflowing. The limit is one
    // above kMax so that "-2147483648" comes out exactly; "2147483648" is brought down to
    // 2147483647 after the sign is applied.
    if (value > kMax + 1) value = kMax + 1;  // held at the range's end
  }
  if (negative) value = -value;
  if (value > kMax) value = kMax;
  return static_cast<std::int32_t>(value);
}

std::int32_t ParseTimeStamp(std::string_view line) {
  if (line.size() != 19 || line.find('-') == std::string_view::npos ||
      line.find(':') == std::string_view::npos)
    return DecimalValue(line);
  int year = Part(line, 0, 4);
  int month = Part(line, 5, 2);
  int day = Part(line, 8, 2);
  int hour = Part(line, 11, 2);
  int minute = Part(line, 14, 2);
  int second = Part(line, 17, 2);
  // The clock is read once, so all replaced parts come from the same moment. For "2024-13-05
  // 10:20:30" only the month is replaced.
  const platform::LocalTime now = platform::ToLocalTime(platform::CurrentClock().Now());
  if (month < 1 || month > 12) month = now.month;
  if (day < 1 || day > 31) day = now.day;
  if (year < 1970 || year > 2038) year = now.year;
  if (hour < 0 || hour > 23) hour = now.hour;
  if (minute < 0 || minute > 59) minute = now.minute;
  if (second < 0 || second > 59) second = now.second;
  const std::int64_t seconds = platform::FromLocalTime(year, month, day, hour, minute, second);
  // A time past the 32-bit field (January 2038, or a current year beyond
  // it) is held at the field's end rather than wrapped into the past.
  if (seconds < 0) return 0;
  if (seconds > std::numeric_limits<std::int32_t>::max())
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(seconds);
}

void CopyRecordText(char* field, std::size_t size, std::size_t limit, std::string_view text) {
  if (size == 0) return;
  // Room for the NUL is kept even when limit is too large: size 4, limit 9 and "abcdef" give "abc"
  // and a NUL.
  if (limit >= size) limit = size - 1;
  const std::size_t length = text.size() < limit ? text.size() : limit;
  std::memcpy(field, text.data(), length);
  std::memset(field + length, 0, size - length);
}

void FillResultRecord(const std::vector<std::string>& lines, TRORESULT* record) {
  std::memset(record, 0, sizeof *record);
  record->ts = ParseTimeStamp(Line(lines, 1));
  Text(record->user, 34, Line(lines, 2));
  // The cast keeps the low 16 bits, so 70000 becomes 4464.
  record->status = static_cast<std::int16_t>(DecimalValue(Line(lines, 3)));
  Text(record->addressee, 254, Line(lines, 4));
  Text(record->email, 262, Line(lines, 5));
  record->pages = DecimalValue(Line(lines, 6));
  record->lastTry = Line(lines, 7) == "1" ? 1 : 0;
  record->duration = DecimalValue(Line(lines, 8));
  record->tries = static_cast<std::int16_t>(DecimalValue(Line(lines, 9)));
  Text(record->faxNumber, 32, Line(lines, 10));
  Text(record->station, 32, Line(lines, 11));
  Text(record->subject, 255, Line(lines, 12));
  record->messageNumber = DecimalValue(Line(lines, 13));
}

void FillSubmitRecord(const std::vector<std::string>& lines, _tagInData* record) {
  std::memset(record, 0, sizeof *record);
  record->ts = ParseTimeStamp(Line(lines, 1));
  Text(record->user, 34, Line(lines, 2));
  record->status = static_cast<std::int16_t>(DecimalValue(Line(lines, 3)));
  Text(record->email, 254, Line(lines, 4));
  Text(record->station, 260, Line(lines, 5));
  const std::string& sixth = Line(lines, 6);
  // "3/2" gives 3 pages and channel 2, "3" gives channel -1, and "3/" gives channel 0 because the
  // part after the slash is empty.
  const std::size_t slash = sixth.find('/');
  if (slash == std::string::npos) {
    record->pages = static_cast<std::int16_t>(DecimalValue(sixth));
    record->channel = -1;
  } else {
    record->pages = static_cast<std::int16_t>(DecimalValue(std::string_view(sixth).substr(0, slash)));
    record->channel =
        static_cast<std::int16_t>(DecimalValue(std::string_view(sixth).substr(slash + 1)));
  }
}

}  // namespace apilink
