#include "outside/resources/string_table.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

namespace resources {
namespace {

constexpr unsigned kMaxId = 65535;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsModuleChar(char c) {
  return (c >= 'a' && c <= 'z') || IsDigit(c) || c == '_';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Printable(unsigned char c) {
  char buffer[8];
  std::snprintf(buffer, sizeof(buffer), "0x%02X", c);
  return buffer;
}

// Turns the escaped text of a line into its bytes; false with a message when
// the text is not well formed.
bool Unescape(std::string_view raw, std::string* text, std::string* message) {
  text->clear();
  for (std::size_t i = 0; i < raw.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(raw[i]);
    if (c < 0x20 || c >= 0x7F) {
      *message = "raw byte " + Printable(c) +
                 " in the text; write control characters and non-ASCII "
                 "bytes as escapes (\\t, \\n, \\r, \\xHH)";
      return false;
    }
    if (c != '\\') {
      text->push_back(static_cast<char>(c));
      continue;
    }
    if (i + 1 >= raw.size()) {
      *message = "the text ends with a lone backslash (write \\\\ for one)";
      return false;
    }
    char e = raw[++i];
    switch (e) {
      case 't': text->push_back('\t'); break;
      case 'n': text->push_back('\n'); break;
      case 'r': text->push_back('\r'); break;
      case '\\': text->push_back('\\'); break;
      case 'x': {
        int high = i + 1 < raw.size() ? HexValue(raw[i + 1]) : -1;
        int low = i + 2 < raw.size() ? HexValue(raw[i + 2]) : -1;
        if (high < 0 || low < 0) {
          *message = "\\x must be followed by two hexadecimal digits";
          return false;
        }
        int value = high * 16 + low;
        if (value == 0) {
          *message = "\\x00 is not allowed: a text cannot hold a NUL byte";
          return false;
        }
        text->push_back(static_cast<char>(value));
        i += 2;
        break;
      }
      default:
        *message = std::string("unknown escape \\") + e +
                   " (known: \\t \\n \\r \\\\ \\xHH)";
        return false;
    }
  }
  return true;
}

// Parses one table line that is neither blank nor a comment.
bool ParseLine(std::string_view line, TableEntry* entry, std::string* message) {
  std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos) {
    *message = "expected NUMBER, a TAB and the text";
    return false;
  }
  std::string_view key = line.substr(0, tab);
  std::string_view raw = line.substr(tab + 1);

  std::size_t colon = key.find(':');
  std::string_view number = key;
  entry->module.clear();
  if (colon != std::string_view::npos) {
    std::string_view module = key.substr(0, colon);
    number = key.substr(colon + 1);
    if (module.empty() || !(module[0] >= 'a' && module[0] <= 'z') ||
        !std::all_of(module.begin(), module.end(), IsModuleChar)) {
      *message = "bad module name \"" + std::string(module) +
                 "\" (lower-case letters, digits and _, starting with a letter)";
      return false;
    }
    entry->module = std::string(module);
  }
  if (number.empty() || !std::all_of(number.begin(), number.end(), IsDigit)) {
    *message = "\"" + std::string(key) + "\" is not a string number";
    return false;
  }
  unsigned long value = 0;
  for (char c : number) {
    value = value * 10 + static_cast<unsigned long>(c - '0');
    if (value > kMaxId) break;
  }
  if (value > kMaxId) {
    *message = "string number " + std::string(number) + " is above 65535";
    return false;
  }
  entry->id = static_cast<unsigned>(value);

  if (raw.empty()) {
    *message = "empty text";
    return false;
  }
  if (raw.back() == ' ') {
    *message = "the text ends with a blank; write a final blank as \\x20";
    return false;
  }
  return Unescape(raw, &entry->text, message);
}

// One C++ string literal holding the bytes: printable ASCII as it is, every
// other byte (and the characters that need it) as a three-digit octal escape.
std::string Literal(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"' && c != '?') {
      out.push_back(static_cast<char>(c));
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof(buffer), "\\%03o", c);
      out += buffer;
    }
  }
  out += '"';
  return out;
}

}  // namespace

bool ParseStringTable(std::string_view source, std::vector<TableEntry>* entries,
                      std::vector<TableError>* errors) {
  entries->clear();
  errors->clear();
  std::map<std::pair<std::string, unsigned>, int> seen;  // key -> first line
  std::vector<TableEntry> parsed;
  int lineNumber = 0;
  std::size_t start = 0;
  while (start < source.size()) {
    std::size_t end = source.find('\n', start);
    if (end == std::string_view::npos) end = source.size();
    std::string_view line = source.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos || line[first] == '#') continue;

    TableEntry entry;
    entry.line = lineNumber;
    std::string message;
    if (!ParseLine(line, &entry, &message)) {
      errors->push_back({lineNumber, message});
      continue;
    }
    auto key = std::make_pair(entry.module, entry.id);
    auto [it, inserted] = seen.emplace(key, lineNumber);
    if (!inserted) {
      std::string name = entry.module.empty()
                             ? std::to_string(entry.id)
                             : entry.module + ":" + std::to_string(entry.id);
      errors->push_back({lineNumber, "duplicate string number " + name +
                                         " (first given at line " +
                                         std::to_string(it->second) + ")"});
      continue;
    }
    parsed.push_back(std::move(entry));
  }
  if (!errors->empty()) return false;
  std::sort(parsed.begin(), parsed.end(),
            [](const TableEntry& a, const TableEntry& b) {
              if (a.module != b.module) return a.module < b.module;
              return a.id < b.id;
            });
  *entries = std::move(parsed);
  return true;
}

std::string WriteTableSource(const std::vector<TableEntry>& entries,
                             const std::string& sourceName) {
  std::string out;
  out += "// Generated from " + sourceName + " by mgw-strtab. Do not edit.\n";
  out += "#include \"outside/resources/string_entry.h\"\n\n";
  out += "namespace resources {\n\n";
  out += "extern const StringEntry kStrings[] = {\n";
  for (const TableEntry& entry : entries) {
    out += "    {" + Literal(entry.module) + ", " + std::to_string(entry.id) +
           "u, " + Literal(entry.text) + "},\n";
  }
  // A closing entry keeps the array valid when the table is empty.
  out += "    {nullptr, 0u, nullptr},\n};\n\n";
  out += "extern const unsigned kStringCount = " +
         std::to_string(entries.size()) + "u;\n\n";
  out += "}  // namespace resources\n";
  return out;
}

}  // namespace resources
