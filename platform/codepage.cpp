#include "platform/codepage.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include <iconv.h>
#include <locale.h>

namespace platform {
namespace {

constexpr char kAnsiName[] = "CP1252";
constexpr char kOemName[] = "CP850";
constexpr char kUnicodeName[] = "UTF-32LE";
constexpr char32_t kNoChar = 0xFFFFFFFF;

struct Tables {
  bool available = false;
  std::array<char, 256> ansiToOem {};
  std::array<char, 256> oemToAnsi {};
  std::array<char32_t, 256> ansiToUnicode {};
  // (code point, ANSI byte) for every byte from 0x80 on, sorted by code point.
  std::vector<std::pair<char32_t, unsigned char>> unicodeToAnsi;
};

// Runs iconv on one short input and returns what it wrote; *ok is false
// when the converter refused (part of) the input.
std::string ConvertOnce(iconv_t cd, std::string_view input, bool* ok) {
  ::iconv(cd, nullptr, nullptr, nullptr, nullptr);  // fresh shift state
  char out[32];
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  char* outPtr = out;
  std::size_t outLeft = sizeof(out);
  std::size_t rc = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  if (rc != static_cast<std::size_t>(-1)) {
    rc = ::iconv(cd, nullptr, nullptr, &outPtr, &outLeft);  // flush
  }
  *ok = rc != static_cast<std::size_t>(-1) && inLeft == 0;
  return std::string(out, static_cast<std::size_t>(outPtr - out));
}

// One byte of page `from` as one byte of page `to` through `cd` (which may
// transliterate); '?' when the result is not exactly one byte.
char MapByte(iconv_t cd, unsigned char byte) {
  bool ok = false;
  std::string out = ConvertOnce(cd, std::string(1, static_cast<char>(byte)), &ok);
  return ok && out.size() == 1 ? out[0] : '?';
}

char32_t CodePoint(iconv_t toUnicode, unsigned char byte) {
  bool ok = false;
  std::string out = ConvertOnce(toUnicode, std::string(1, static_cast<char>(byte)), &ok);
  if (!ok || out.size() != 4) return kNoChar;
  return static_cast<char32_t>(static_cast<unsigned char>(out[0])) |
         static_cast<char32_t>(static_cast<unsigned char>(out[1])) << 8 |
         static_cast<char32_t>(static_cast<unsigned char>(out[2])) << 16 |
         static_cast<char32_t>(static_cast<unsigned char>(out[3])) << 24;
}

void FillIdentityAndUnknown(Tables& t) {
  for (int b = 0; b < 256; ++b) {
    const bool ascii = b < 0x80;
    t.ansiToOem[b] = ascii ? static_cast<char>(b) : '?';
    t.oemToAnsi[b] = ascii ? static_cast<char>(b) : '?';
    t.ansiToUnicode[b] = ascii ? static_cast<char32_t>(b) : U'\uFFFD';
  }
}

void BuildTables(Tables& t) {
  FillIdentityAndUnknown(t);

  // Transliteration rules come from the thread's LC_CTYPE; pin them to the
  // C locale so that the tables do not depend on the user's environment.
  locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  locale_t previous = cLocale ? ::uselocale(cLocale) : static_cast<locale_t>(nullptr);

  const std::string oemTranslit = std::string(kOemName) + "//TRANSLIT";
  const std::string ansiTranslit = std::string(kAnsiName) + "//TRANSLIT";
  iconv_t ansiToOem = ::iconv_open(oemTranslit.c_str(), kAnsiName);
  iconv_t oemToAnsi = ::iconv_open(ansiTranslit.c_str(), kOemName);
  iconv_t ansiToUnicode = ::iconv_open(kUnicodeName, kAnsiName);
  const iconv_t bad = reinterpret_cast<iconv_t>(-1);

  if (ansiToOem != bad && oemToAnsi != bad && ansiToUnicode != bad) {
    t.available = true;
    for (int b = 0x80; b < 256; ++b) {
      const auto byte = static_cast<unsigned char>(b);
      t.ansiToOem[b] = MapByte(ansiToOem, byte);
      t.oemToAnsi[b] = MapByte(oemToAnsi, byte);
      char32_t cp = CodePoint(ansiToUnicode, byte);
      // Windows gives the bytes that the page leaves undefined as the C1
      // control of the same number; keep that so they survive a round trip.
      if (cp == kNoChar && b < 0xA0) cp = static_cast<char32_t>(b);
      if (cp != kNoChar) {
        t.ansiToUnicode[b] = cp;
        t.unicodeToAnsi.emplace_back(cp, byte);
      }
    }
    std::sort(t.unicodeToAnsi.begin(), t.unicodeToAnsi.end());
  }

  for (iconv_t cd : {ansiToOem, oemToAnsi, ansiToUnicode}) {
    if (cd != bad) ::iconv_close(cd);
  }
  if (cLocale) {
    ::uselocale(previous);
    ::freelocale(cLocale);
  }
}

const Tables& GetTables() {
  static Tables tables;
  static std::once_flag once;
  std::call_once(once, [] { BuildTables(tables); });
  return tables;
}

std::string MapBytes(std::string_view text, const std::array<char, 256>& table) {
  std::string out(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = table[static_cast<unsigned char>(text[i])];
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one character at text[*pos]; advances *pos past it, or past the
// longest malformed prefix (at least one byte), and returns kNoChar then.
char32_t DecodeUtf8(std::string_view text, std::size_t* pos) {
  const auto lead = static_cast<unsigned char>(text[*pos]);
  ++*pos;
  if (lead < 0x80) return lead;
  int extra;
  char32_t cp;
  char32_t min;
  if (lead >= 0xC2 && lead <= 0xDF) { extra = 1; cp = lead & 0x1F; min = 0x80; }
  else if (lead >= 0xE0 && lead <= 0xEF) { extra = 2; cp = lead & 0x0F; min = 0x800; }
  else if (lead >= 0xF0 && lead <= 0xF4) { extra = 3; cp = lead & 0x07; min = 0x10000; }
  else return kNoChar;
  for (int i = 0; i < extra; ++i) {
    if (*pos >= text.size()) return kNoChar;
    const auto next = static_cast<unsigned char>(text[*pos]);
    if ((next & 0xC0) != 0x80) return kNoChar;
    const char32_t extended = (cp << 6) | (next & 0x3F);
    // Overlong forms, surrogates and values past U+10FFFF show in the second
    // byte; that byte is then left for the next read, as a new sequence.
    if (i == 0) {
      const char32_t partial = extended << (6 * (extra - 1));
      const char32_t top = partial | ((1u << (6 * (extra - 1))) - 1);
      if (top < min || partial > 0x10FFFF ||
          (partial >= 0xD800 && partial <= 0xDFFF)) {
        return kNoChar;
      }
    }
    cp = extended;
    ++*pos;
  }
  return cp;
}

}  // namespace

std::string AnsiToOem(std::string_view ansi) { return MapBytes(ansi, GetTables().ansiToOem); }

std::string OemToAnsi(std::string_view oem) { return MapBytes(oem, GetTables().oemToAnsi); }

char AnsiToOemChar(char ansi) {
  return GetTables().ansiToOem[static_cast<unsigned char>(ansi)];
}

char OemToAnsiChar(char oem) {
  return GetTables().oemToAnsi[static_cast<unsigned char>(oem)];
}

std::string AnsiToUtf8(std::string_view ansi) {
  const Tables& t = GetTables();
  std::string out;
  out.reserve(ansi.size() + ansi.size() / 2);
  for (char c : ansi) AppendUtf8(out, t.ansiToUnicode[static_cast<unsigned char>(c)]);
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  const Tables& t = GetTables();
  std::string out;
  out.reserve(utf8.size());
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    const char32_t cp = DecodeUtf8(utf8, &pos);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      continue;
    }
    auto it = std::lower_bound(t.unicodeToAnsi.begin(), t.unicodeToAnsi.end(),
                               std::make_pair(cp, static_cast<unsigned char>(0)));
    out.push_back(it != t.unicodeToAnsi.end() && it->first == cp
                      ? static_cast<char>(it->second)
                      : '?');
  }
  return out;
}

bool CodePagesAvailable() { return GetTables().available; }

}  // namespace platform
