/*
 * Turns a gateway message into the bytes of a message file and back. Writing is plain
 * concatenation in the order headers, blocks, trailer, end line. Reading moves one position
 * through the bytes: NextLine advances it a line at a time, and a block's content advances it by
 * the stated count, so content that looks like a marker or holds line breaks is taken as it is. No
 * state is kept between calls.
 */
#include "outside/exchange/gatewayfile.h"

#include <cctype>

namespace exchange {

namespace {

constexpr const char* kCrLf = "\r\n";

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) !=
        std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// Reads one line at *at (LF-ended, CR before it dropped); false at the end.
bool NextLine(const std::string& bytes, std::size_t* at, std::string* line) {
  if (*at >= bytes.size()) return false;
  std::size_t end = bytes.find('\n', *at);
  // A last line without a line feed still counts as a line.
  if (end == std::string::npos) end = bytes.size();
  *line = bytes.substr(*at, end - *at);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  *at = end < bytes.size() ? end + 1 : end;
  return true;
}

// Takes decimal digits alone, so an empty text, a sign or a space is refused. The limit of 12
// digits keeps the sum far inside a 64-bit size_t. *count is set only on success.
bool ParseCount(const std::string& text, std::size_t* count) {
  if (text.empty() || text.size() > 12) return false;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  *count = value;
  return true;
}

}  // namespace

// A missing keyword and one with an empty value both give "".
std::string GatewayMessage::Header(const std::string& keyword) const {
  for (const auto& [key, value] : headers)
    if (key == keyword) return value;
  return "";
}

std::vector<std::string> GatewayMessage::Headers(const std::string& keyword) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers)
    if (key == keyword) values.push_back(value);
  return values;
}

std::string FormatGatewayMessage(const GatewayMessage& message) {
  std::string out = std::string("X-Tnef-Attach:") + kCrLf;
  for (const auto& [key, value] : message.headers) out += key + ":" + value + kCrLf;
  for (const GatewayBlock& block : message.blocks) {
    // Counts the content alone; the line break written after it is not included, and the reader
    // skips that separately.
    const std::string count = std::to_string(block.bytes.size());
    switch (block.kind) {
      case GatewayBlock::Kind::kBody:
        out += "----beginbody:" + count + kCrLf + block.bytes + kCrLf + "----endbody" + kCrLf;
        break;
      case GatewayBlock::Kind::kAttachment:
        out += "----beginattach:" + block.name + ":" + count + kCrLf + block.bytes + kCrLf +
               "----endattach" + kCrLf;
        break;
      case GatewayBlock::Kind::kRtf:
        out += "----beginattachRtf:" + block.name + ":" + count + kCrLf + block.bytes + kCrLf +
               "----endattach" + kCrLf;
        break;
    }
  }
  for (const std::string& line : message.trailer) out += line + kCrLf;
  out += std::string("MAPIMAIL.DAT:") + kCrLf;
  return out;
}

bool ParseGatewayMessage(const std::string& bytes, GatewayMessage* message, std::string* why) {
  *message = GatewayMessage();
  std::size_t at = 0;
  std::string line;
  if (!NextLine(bytes, &at, &line) || !StartsWithNoCase(line, "X-TNEF")) {
    *why = "first line is not X-TNEF";
    return false;
  }
  bool inBlocks = false;
  while (NextLine(bytes, &at, &line)) {
    // Ends the reading wherever the text stands in the line; whatever follows is ignored.
    if (line.find("MAPIMAIL.DAT:") != std::string::npos) return true;
    GatewayBlock block;
    std::string rest;
    // The numbers passed to substr below are the lengths of these prefixes: 14, 19 and 16. The
    // match is case-sensitive, unlike that of the first line.
    if (line.rfind("----beginbody:", 0) == 0) {
      block.kind = GatewayBlock::Kind::kBody;
      rest = line.substr(14);
    } else if (line.rfind("----beginattachRtf:", 0) == 0) {
      block.kind = GatewayBlock::Kind::kRtf;
      rest = line.substr(19);
    } else if (line.rfind("----beginattach:", 0) == 0) {
      block.kind = GatewayBlock::Kind::kAttachment;
      rest = line.substr(16);
    } else {
      // Once a block has been seen, other lines go whole into the trailer, even those with a
      // colon.
      if (inBlocks) {
        message->trailer.push_back(line);
        continue;
      }
      // Splits at the first colon, so "MAIL FROM:EX:/O=ACME" gives "MAIL FROM" and "EX:/O=ACME".
      const std::size_t colon = line.find(':');
      if (colon == std::string::npos)
        message->headers.emplace_back(line, "");
      else
        message->headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
      continue;
    }
    inBlocks = true;
    std::size_t count = 0;
    // The last colon divides name from count, since a name may hold a colon itself:
    // "C:\X\PAGE0001.TIF:6" gives "C:\X\PAGE0001.TIF" and 6.
    const std::size_t last = rest.rfind(':');
    if (block.kind != GatewayBlock::Kind::kBody) {
      if (last == std::string::npos) {
        *why = "block line without a name: " + line;
        return false;
      }
      block.name = rest.substr(0, last);
      rest = rest.substr(last + 1);
    }
    if (!ParseCount(rest, &count)) {
      *why = "block line without a byte count: " + line;
      return false;
    }
    // NextLine leaves at no greater than the size, so the subtraction cannot wrap, whereas at +
    // count might with a huge count.
    if (bytes.size() - at < count) {
      *why = "block runs past the end of the file: " + line;
      return false;
    }
    block.bytes = bytes.substr(at, count);
    at += count;
    // The end line follows the line break that closes the block (a body
    // the fax gateway writes has one more empty line before it).
    std::string end;
    // If the file ends here, end stays empty and the comparison below refuses the block.
    while (NextLine(bytes, &at, &end) && end.empty()) {
    }
    const char* expected = block.kind == GatewayBlock::Kind::kBody ? "----endbody" : "----endattach";
    if (end != expected) {
      *why = std::string("block not followed by ") + expected + ": " + line;
      return false;
    }
    message->blocks.push_back(std::move(block));
  }
  // A file that ends without the end line is accepted too.
  return true;
}

}  // namespace exchange
