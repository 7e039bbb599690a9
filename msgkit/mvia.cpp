/*
 * Turns mail-system codes into texts and back, one built-in table serving both directions. The
 * forms that take a settings file let its [Via] section override the table, and hand over to the
 * plain number forms when names are switched off. Nothing is kept between calls.
 */
#include "msgkit/mvia.h"

#include <climits>
#include <cstdio>

#include "msgkit/inihelpers.h"
#include "msgkit/stringhelpers.h"
#include "platform/profile.h"

namespace {

struct BuiltInName {
  int code;
  const char* name;
};

// In the order names are compared when read.
constexpr BuiltInName kBuiltInNames[] = {
    {MVIA_CCMAIL, "ccm"}, {MVIA_MSMAIL, "msm"},    {MVIA_SMTP, "smtp"},
    {MVIA_NOTES, "not"},  {MVIA_GROUPWISE, "grw"}, {MVIA_MHS, "mhs"},
    {MVIA_EXCHANGE, "ex"}, {MVIA_UNKNOWN, "unk"},
};

const char* BuiltInNameOf(int code) {
  for (const BuiltInName& entry : kBuiltInNames)
    if (entry.code == code && code > 0) return entry.name;
  return nullptr;
}

// Codes that have no built-in name but stand for a part of this system;
// they are written as their number so that they read back.
bool IsNumberedCode(int code) {
  return code == MVIA_DOSGATEWAY || code == MVIA_CONVERSION || code == MVIA_FAXSERVER;
}

bool NamesSwitchedOff(const std::string& ini) {
  return platform::ReadProfileInt(ini, "Via", "Format", 1) == 0;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string ViaToStr(int code) {
  if (code <= 0) return std::string();
  char text[16];
  std::snprintf(text, sizeof text, "%02d", code);
  return text;
}

std::string ViaToStr(int code, const std::string& ini) {
  if (ini.empty() || NamesSwitchedOff(ini)) return ViaToStr(code);
  if (const char* name = BuiltInNameOf(code)) return GetValIniDrv("Via", ViaToStr(code), name, ini);
  if (IsNumberedCode(code)) return GetValIniDrv("Via", ViaToStr(code), ViaToStr(code), ini);
  // A code without a name ends here before any [Via] lookup, so an entry such as 99=abc has no
  // effect on writing.
  return "unk";
}

int StrToVia(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    // Tested after each digit, so value is within INT_MAX before the next multiplication and
    // cannot overflow: 2147483648 gives -1.
    if (value > INT_MAX) return -1;  // no code is that large
  }
  if (negative || value <= 0) return -1;
  return static_cast<int>(value);
}

int StrToVia(const std::string& name, const std::string& ini) {
  if (name.empty()) return -1;
  if (IsDigit(name.front())) return StrToVia(name);
  // An empty ini skips only the settings: smtp still reads as 27, though ViaToStr would then write
  // 27 as a number.
  if (!ini.empty()) {
    if (NamesSwitchedOff(ini)) return StrToVia(name);
    int renamed = StrToVia(GetValIniDrv("Via", name, "", ini));
    // An entry that yields no positive number falls through to the built-in names.
    if (renamed > 0) return renamed;
  }
  const std::string lower = msgkit::AnsiLower(name);
  for (const BuiltInName& entry : kBuiltInNames)
    if (lower == entry.name) return entry.code;
  return -1;
}
