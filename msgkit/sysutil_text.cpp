// Token replacement, trimming and error texts.
#include "msgkit/sysutil_text.h"

#include <cstring>

#include "msgkit/stringhelpers.h"

// Edits byte strings in place and turns a C library error number into text. Replacing and removing
// a token work alike: one pass from the left copies the stretches between matches into a new
// string, which then becomes the caller's text. Trimming looks at the blank character alone, so
// tabs and line ends stay. The functions share no state.
int ContainsNoCase(const std::string& a, const std::string& b) {
  const std::string upperA = msgkit::AnsiUpper(a);
  const std::string upperB = msgkit::AnsiUpper(b);
  const std::string& longer = upperA.size() >= upperB.size() ? upperA : upperB;
  const std::string& shorter = upperA.size() >= upperB.size() ? upperB : upperA;
  // An empty shorter text is found at position 0, so the answer is then 1.
  return longer.find(shorter) != std::string::npos ? 1 : 0;
}

void ReplaceToken(std::string& text, const std::string& token,
                  const std::string& value) {
  if (token.empty()) return;
  const std::string& inserted = value.empty() ? std::string("???") : value;
  std::string result;
  result.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(token); at != std::string::npos;
       at = text.find(token, from)) {
    result.append(text, from, at - from);
    result += inserted;
    // The search goes on behind the token: replacing "a" by "aa" turns "aba" into "aabaa" and
    // ends.
    from = at + token.size();
  }
  result.append(text, from, std::string::npos);
  text = std::move(result);
}

void RemoveToken(std::string& text, const std::string& token) {
  if (token.empty()) return;
  std::string result;
  result.reserve(text.size());
  std::size_t from = 0;
  for (std::size_t at = text.find(token); at != std::string::npos;
       at = text.find(token, from)) {
    result.append(text, from, at - from);
    // Halves that meet after a removal form no new match: taking "ab" out of "aabb" leaves "ab".
    from = at + token.size();
  }
  result.append(text, from, std::string::npos);
  text = std::move(result);
}

void TrimOneSpace(std::string& text) {
  // A lone blank stays, while a text of two blanks becomes empty.
  if (text.size() <= 1) return;
  if (text.front() == ' ') text.erase(0, 1);
  if (!text.empty() && text.back() == ' ') text.pop_back();
}

void TrimLeadingSpaces(std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  text.erase(0, first == std::string::npos ? text.size() : first);
}

std::string SystemErrorText(int err) {
  char buffer[256] = {};
  // The GNU strerror_r returns the text (maybe a static one, maybe buffer).
  const char* message = strerror_r(err, buffer, sizeof buffer);
  return std::string("System Error: ") + (message ? message : "") +
         "\nError Number :" + std::to_string(err);
}
