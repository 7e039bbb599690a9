// The stand-in's reader of the fax server's text files.
#include "outside/faxserver/servertext.h"

#include <cctype>

namespace faxserver {
namespace {

// Turns the text files of the server into lines, paragraphs and key values, and checks the names
// read from them. TextLines cuts the text, ParagraphLines picks the key lines of one paragraph
// from the result, and FindKey reads a value out of those. Lines stay views up to that point, so
// the source text must outlive them; only the values are copied out. Case is folded byte by byte
// through Lower, whose unsigned char cast keeps bytes above 127 within what tolower accepts.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != Lower(prefix[i])) return false;
  return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsNoCase(a, b);
}

std::string UpperText(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Trimmed(std::string_view text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  return std::string(text.substr(begin, end - begin));
}

// Empty lines inside the text are kept, but a final LF adds none: "a\r\n\r\nb\n" gives "a", "" and
// "b".
std::vector<std::string_view> TextLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

bool IsCommentLine(std::string_view line) {
  return line.empty() || line.front() == ' ' || line.front() == ';';
}

// The key must carry its separator, as in "File:", or a longer key with the same beginning would
// match too. Without a match *value keeps what it had.
bool KeyValue(std::string_view line, std::string_view key, std::string* value) {
  if (!StartsNoCase(line, key)) return false;
  *value = Trimmed(line.substr(key.size()));
  return true;
}

bool ParagraphLines(const std::vector<std::string_view>& lines, std::string_view name,
                    std::vector<std::string_view>* keys) {
  keys->clear();
  std::size_t i = 0;
  while (i < lines.size() && !(lines[i].starts_with('[') && StartsNoCase(lines[i], name))) ++i;
  if (i == lines.size()) return false;
  // Starts behind the heading and stops at the next "[" line. A paragraph that is there but holds
  // no keys still returns true, with keys empty.
  for (++i; i < lines.size() && !lines[i].starts_with('['); ++i)
    if (!IsCommentLine(lines[i])) keys->push_back(lines[i]);
  return true;
}

std::string FindKey(const std::vector<std::string_view>& keys, std::string_view key,
                    bool* found) {
  std::string value;
  for (std::string_view line : keys) {
    if (KeyValue(line, key, &value)) {
      if (found) *found = true;
      return value;
    }
  }
  if (found) *found = false;
  return "";
}

bool ValidUserName(std::string_view name) {
  if (name.empty() || name.size() > 8) return false;
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

bool ValidMessageName(std::string_view name) {
  if (name.empty() || name.size() > 8 || EqualsNoCase(name, "MSGDIR")) return false;
  for (char c : name) {
    // As a signed char, a byte from 128 up would be negative and fail the u < 32 test; the cast
    // lets accented letters through.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127) return false;
    if (std::string_view("*?/\\:.\"<>|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return text;
}

}  // namespace faxserver
