/*
 * Puts a fixed header line before an RTF document, takes it off again once header and RTF start
 * are both checked, and makes RTF from plain text.
 */
#include "outside/notes/richtext.h"

namespace notesstandin {
namespace {
constexpr const char* kHeader = "NOTES RICH TEXT 1\n";
}

std::string WrapRichText(const std::string& rtf) { return kHeader + rtf; }

bool UnwrapRichText(const std::string& envelope, std::string* rtf) {
  const std::string header = kHeader;
  if (envelope.compare(0, header.size(), header) != 0) return false;
  const std::string body = envelope.substr(header.size());
  // *rtf is assigned only after both checks pass, so a refusal leaves it unchanged.
  if (body.compare(0, 5, "{\\rtf") != 0) return false;
  *rtf = body;
  return true;
}

std::string PlainTextToRtf(const std::string& text) {
  std::string out = "{\\rtf1\\ansi\\deff0 ";
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') out += "\\par\n";
    else if (c == '\\' || c == '{' || c == '}') out += std::string("\\") + c;
    else out += c;
  }
  return out + "}";
}

}  // namespace notesstandin
