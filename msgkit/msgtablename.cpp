/*
 * Lowers the code byte by byte and compares it whole with five fixed codes, so that only one of
 * those enters the table's name.
 */
#include "msgkit/msgtablename.h"

#include <cctype>

std::string KnownLanguageCode(const std::string& code) {
  std::string lower = code;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* known : {"deu", "enu", "esp", "fra", "ita"}) {
    if (lower == known) return lower;
  }
  return "enu";
}

std::string MsgTableFileName(const std::string& code) {
  return "table" + KnownLanguageCode(code) + ".msg";
}
