/*
 * Edits texts one byte at a time, and the larger operations are built from the smaller ones.
 * GetExtension takes the name from FindFileName and its capitals from msgkit::AnsiUpper. GetString
 * hands the resource table as a lookup to msgkit::JoinStringTexts, which holds the joining loop.
 * CheckFixDate validates through the calendar functions at the top and reads the clock only when
 * that fails. Case mapping turns one byte into one byte, so lengths and positions stay the same.
 */
#include "msgkit/stringhelpers.h"

#include <algorithm>
#include <climits>

#include "platform/clock.h"
#include "platform/resources.h"

namespace {

constexpr std::size_t kStringLimit = 215;  // a string-table result's longest text

unsigned char UpperByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  // The accented small letters lie 0x20 above their capitals: 0xE9 becomes 0xC9. 0xF7 is the
  // division sign, not a letter. 0xFF is left to the switch, because subtracting 0x20 would give
  // 0xDF, the sharp s.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe
    case 0x9E: return 0x8E;  // z caron
    case 0xFF: return 0x9F;  // y diaeresis
    default: return c;
  }
}

unsigned char LowerByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // Mirror of UpperByte: 0xD7 is the multiplication sign, and the range stops at 0xDE because the
  // sharp s at 0xDF is already a small letter.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
  switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
  }
}

// Position of the last path separator ('/' or '\'), or npos.
std::size_t LastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

// Century years count only when divisible by 400: 2000 is a leap year, 2100 is not.
bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDateTime(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1970 || year > 9999) return false;
  if (month < 1 || month > 12) return false;
  // The month must be checked before this line, since DaysInMonth indexes its table with month - 1
  // and 0 or 13 would read outside it.
  if (day < 1 || day > DaysInMonth(year, month)) return false;
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 &&
         second <= 59;
}

}  // namespace

const char* GetExtension(const std::string& path, std::string& out) {
  const std::string name = FindFileName(path);
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a name, not an extension: ".profile" gives nullptr. "a." does have an
  // extension, an empty one, so the result is a pointer to "".
  if (dot == std::string::npos || dot == 0) return nullptr;
  out = msgkit::AnsiUpper(std::string_view(name).substr(dot + 1));
  return out.c_str();
}

int CheckFixDate(int* year, int* month, int* day, int* hour, int* minute, int* second) {
  if (year && month && day && hour && minute && second &&
      IsValidDateTime(*year, *month, *day, *hour, *minute, *second))
    return 1;
  // One null pointer is enough to get here, even when the other values are valid; those are then
  // overwritten too. All fields come from a single clock reading, so they cannot mix two different
  // moments.
  const platform::LocalTime now = platform::ToLocalTime(platform::CurrentClock().Now());
  if (year) *year = now.year;
  if (month) *month = now.month;
  if (day) *day = now.day;
  if (hour) *hour = now.hour;
  if (minute) *minute = now.minute;
  if (second) *second = 0;
  return 0;
}

std::string GetString(unsigned id) {
  return msgkit::JoinStringTexts(
      id, [](unsigned number) { return platform::Resources().String(number); });
}

void repl_chr(std::string& text, char from, char to) {
  if (to == '\0') {
    text.erase(std::remove(text.begin(), text.end(), from), text.end());
  } else {
    std::replace(text.begin(), text.end(), from, to);
  }
}

// `n` counts like a C buffer size, with one place for the terminator: from "abcdef", start 1 and n
// 4 give "bcd", and n 1 gives "". The early return for n <= 0 also keeps n - 1 from wrapping to a
// huge count.
std::string& midx(std::string& dst, const std::string& src, int start, int n) {
  if (n <= 0) {
    dst.clear();
    return dst;
  }
  const std::size_t from = start < 0 ? 0 : static_cast<std::size_t>(start);
  // Built aside first: dst may be src itself.
  std::string part = from >= src.size()
                         ? std::string()
                         : src.substr(from, static_cast<std::size_t>(n) - 1);
  dst = std::move(part);
  return dst;
}

int CleanTrailingSpace(std::string& text, int len) {
  if (len < 0) return 0;
  const long long size = static_cast<long long>(text.size());
  // Signed, so that the loop can step down to -1 when nothing is kept. With "ab  " and len 10, i
  // starts at 4, stops at 1, and the text is resized to 2.
  long long i = std::min<long long>(len, size);  // i == size: the terminator
  while (i >= 0 && (i == size || text[i] == ' ' || text[i] == '\0')) --i;
  // Whatever lies beyond index `len` goes as well, blank or not: "abcd" with len 1 becomes "ab".
  text.resize(static_cast<std::size_t>(i + 1));
  return 0;
}

int strcfind(std::string_view text, char c) {
  const std::size_t at = text.find(c);
  return at == std::string_view::npos || at > INT_MAX ? -1 : static_cast<int>(at);
}

void ClearStringSpace(std::string& text) {
  const std::size_t last = text.find_last_not_of(' ');
  if (last != std::string::npos) text.resize(last + 1);
}

std::string EnleveCote(std::string text) {
  // A lone apostrophe is both front and back; without the size test, size() - 2 would wrap.
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
    return text.substr(1, text.size() - 2);
  return text;
}

void EnleveDial(std::string& text) {
  std::size_t cut = text.find('#');
  // "@" is looked for only when there is no "#", even if it comes earlier: "a@b#c" becomes "a@b".
  if (cut == std::string::npos) cut = text.find('@');
  if (cut != std::string::npos) text.resize(cut);
}

void EnleveAttention(std::string& text, int apply) {
  if (apply == 0 || text.empty() || text.back() != ']') return;
  // The first "[" counts here, the last one in EnleveMailBox. For "A [x] [y]" this function gives
  // "x] [y", the other "A [x] ".
  const std::size_t open = text.find('[');
  if (open == std::string::npos) return;
  const std::size_t close = text.size() - 1;
  text = text.substr(open + 1, close - open - 1);
}

void EnleveMailBox(std::string& text, int apply) {
  if (apply == 0 || text.empty() || text.back() != ']') return;
  const std::size_t open = text.rfind('[');
  if (open == std::string::npos) return;
  text.resize(open);
}

std::string FindFileName(std::string path) {
  const std::size_t sep = LastSeparator(path);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

std::string FindFileNameWithoutExtension(std::string path) {
  std::string name = FindFileName(std::move(path));
  // Unlike in GetExtension, a leading dot counts here, so ".profile" gives an empty name.
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

std::string GetPathFrom(std::string path) {
  const std::size_t sep = LastSeparator(path);
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

namespace msgkit {

std::string JoinStringTexts(unsigned id, const StringLookup& lookup) {
  std::string result;
  // Calling an empty std::function would throw.
  if (!lookup) return result;
  for (unsigned current = id;; ++current) {
    std::optional<std::string> text = lookup(current);
    if (!text) break;
    if (text->empty() || text->front() != '!') {
      result += *text;
      break;
    }
    // Position 1 skips the "!" mark. With 5 = "!Hello " and 6 = "world", id 5 gives "Hello world".
    result.append(*text, 1, std::string::npos);
    // Nothing more can be kept, and the numbers end somewhere.
    if (result.size() >= kStringLimit || current == UINT_MAX) break;
  }
  // The last piece is appended whole and can overshoot: 200 bytes plus 50 are cut back to 215.
  if (result.size() > kStringLimit) result.resize(kStringLimit);
  return result;
}

std::string AnsiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(UpperByte(static_cast<unsigned char>(c)));
  return out;
}

std::string AnsiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(LowerByte(static_cast<unsigned char>(c)));
  return out;
}

bool AnsiEqualNoCase(std::string_view a, std::string_view b) {
  // Folding never changes a length, so texts of different sizes cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerByte(static_cast<unsigned char>(a[i])) !=
        LowerByte(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

std::string OneLineText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return out;
}

}  // namespace msgkit
