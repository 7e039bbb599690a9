/*
 * Converts the address book between its text form and the structures in memory. Loading cuts the
 * text into lines, splits each at the bars and only then unescapes the fields, so an escaped bar
 * cannot be taken for a separator; saving escapes each text before joining. The two directions
 * have to change together, since number bases, field counts and the "~" mark must agree. No state
 * is held between calls.
 */
#include "outside/mapi/addressbook.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/atomic_file.h"
#include "platform/dirs.h"

namespace mapistandin {

namespace {

// Empty fields are kept: "a||b" gives three. Even an empty line gives one field, so f[0] exists
// for every caller.
std::vector<std::string> SplitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = line.find('|', start);
    fields.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return fields;
    start = bar + 1;
  }
}

// "~" means absent, an empty field means present but empty, and "%7E" is the text "~" itself. The
// comparison has to come before unescaping, or the last would be lost as absent.
std::optional<std::string> Optional(const std::string& field) {
  if (field == "~") return std::nullopt;
  return UnescapeField(field);
}

std::string OptionalField(const std::optional<std::string>& value) {
  return value ? EscapeField(*value) : "~";
}

// The whole text has to be a number; "12x" is refused and *value stays unchanged. With base 0 the
// prefix decides: "0x10" is 16, "10" is ten and "010" is octal 8.
bool Number(const std::string& text, int base, std::uint32_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(text.c_str(), &end, base);
  if (*end != '\0') return false;
  *value = static_cast<std::uint32_t>(parsed);
  return true;
}

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

}  // namespace

std::string AddressBookPath() { return platform::JoinPath(platform::WindowsDirectory(), "MAPI/ADDRBOOK.TXT"); }
std::string CallLogPath() { return platform::JoinPath(platform::WindowsDirectory(), "MAPI/CALLS.LOG"); }

std::string EscapeField(const std::string& text) {
  std::string out;
  // As unsigned char, bytes from 0x80 up are not negative and so do not fall under the c < 0x20
  // test; UTF-8 text passes through unchanged.
  for (unsigned char c : text) {
    if (c == '%' || c == '|' || c == '~' || c < 0x20 || c == 0x7F) {
      // Holds "%", two digits and the NUL: "|" becomes "%7C".
      char code[4];
      std::snprintf(code, sizeof code, "%%%02X", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string UnescapeField(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" without two characters after it, or with ones that are not hexadecimal such as "%zz",
    // is kept as it stands and is no error.
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string code = text.substr(i + 1, 2);
      char* end = nullptr;
      const long value = std::strtol(code.c_str(), &end, 16);
      if (*end == '\0') {
        out += static_cast<char>(value);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// If the file cannot be read, *book keeps its old content; if a line is refused, it holds the
// records before that line. error may be null.
bool LoadAddressBook(const std::string& path, AddressBook* book, std::string* error) {
  std::string text;
  if (!platform::ReadWholeFile(path, &text)) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  *book = AddressBook{};
  std::size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    // Blank and comment lines are counted too, so the number in the message matches the file.
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> f = SplitFields(line);
    bool good = false;
    // The field count is tested before any further field is touched; a wrong count or an unknown
    // word leaves good false.
    if (f[0] == "profile" && f.size() == 3) {
      book->profiles.push_back({UnescapeField(f[1]), f[2] == "1"});
      good = true;
    } else if (f[0] == "choose" && f.size() == 2) {
      // The last "choose" line wins. "choose|" sets an empty text, which differs from having no
      // such line.
      book->chooser = UnescapeField(f[1]);
      good = true;
    } else if (f[0] == "container" && f.size() == 6) {
      Container c{UnescapeField(f[1]), UnescapeField(f[2]), UnescapeField(f[3])};
      good = Number(f[4], 0, &c.displayType) && Number(f[5], 0, &c.objectType) && !c.id.empty();
      if (good) book->containers.push_back(c);
    } else if (f[0] == "entry" && f.size() == 9) {
      Entry e;
      e.container = UnescapeField(f[1]);
      e.surname = Optional(f[2]);
      e.givenName = Optional(f[3]);
      e.displayName = Optional(f[4]);
      e.emailAddress = Optional(f[5]);
      e.addressType = Optional(f[6]);
      e.exchangeEntry = f[8] == "1";
      good = Number(f[7], 0, &e.objectType) && (f[8] == "0" || f[8] == "1");
      if (good) book->entries.push_back(e);
    } else if (f[0] == "fail" && f.size() == 7) {
      Failure failure;
      failure.function = f[1];
      std::uint32_t passes = 0;
      // The result is read as hexadecimal even without a prefix, since SaveAddressBook writes it
      // that way: "80004005".
      good = Number(f[2], 16, &failure.result) && Number(f[3], 10, &passes) &&
             Number(f[6], 0, &failure.lowLevel);
      failure.passFirst = static_cast<int>(passes);
      failure.errorText = UnescapeField(f[4]);
      failure.component = UnescapeField(f[5]);
      if (good) book->failures.push_back(failure);
    }
    if (!good) {
      if (error) *error = path + " line " + std::to_string(number) + ": not understood";
      return false;
    }
  }
  return true;
}

// Records are grouped by kind and keep their order within it. Comment lines of a loaded file are
// not part of AddressBook, so saving over it drops them.
bool SaveAddressBook(const std::string& path, const AddressBook& book, std::string* error) {
  std::string text;
  for (const Profile& p : book.profiles)
    text += "profile|" + EscapeField(p.name) + "|" + (p.isDefault ? "1" : "0") + "\r\n";
  if (book.chooser) text += "choose|" + EscapeField(*book.chooser) + "\r\n";
  // The "0x" is needed because the loader reads this field with base 0: 16 is written
  // "0x00000010", and without the prefix the leading zeros would make it octal 8.
  for (const Container& c : book.containers)
    text += "container|" + EscapeField(c.id) + "|" + EscapeField(c.parent) + "|" +
            EscapeField(c.displayName) + "|0x" + Hex(c.displayType) + "|" +
            std::to_string(c.objectType) + "\r\n";
  for (const Entry& e : book.entries)
    text += "entry|" + EscapeField(e.container) + "|" + OptionalField(e.surname) + "|" +
            OptionalField(e.givenName) + "|" + OptionalField(e.displayName) + "|" +
            OptionalField(e.emailAddress) + "|" + OptionalField(e.addressType) + "|" +
            std::to_string(e.objectType) + "|" + (e.exchangeEntry ? "1" : "0") + "\r\n";
  for (const Failure& f : book.failures)
    text += "fail|" + f.function + "|" + Hex(f.result) + "|" + std::to_string(f.passFirst) + "|" +
            EscapeField(f.errorText) + "|" + EscapeField(f.component) + "|" +
            std::to_string(f.lowLevel) + "\r\n";
  // An existing directory is the normal case; if one cannot be made, the result still comes from
  // the write below.
  std::error_code ignored;
  std::filesystem::create_directories(platform::DirectoryOf(path), ignored);
  return platform::ReplaceFileContents(path, text, 0644, error);
}

}  // namespace mapistandin
