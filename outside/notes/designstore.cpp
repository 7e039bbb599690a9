/*
 * Looks up and changes the access levels of a database, and builds a new database from a text
 * listing of design elements. Both access functions bring names to one form with AclName before
 * comparing, so a level set under one spelling is found under another. BuildTemplate has
 * ReadDesignListing parse the whole listing into memory first, so a malformed one leaves the disk
 * untouched. No state is kept between calls; each one reads its files again.
 */
#include "outside/notes/designstore.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>

namespace notesstandin {
namespace {

constexpr const char kAclFile[] = "ACL.INI";

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool IsDefault(const std::string& user) {
  return ::strcasecmp(user.c_str(), "-Default-") == 0 || ::strcasecmp(user.c_str(), "Default") == 0;
}

}  // namespace

// Each part between slashes is trimmed, loses everything up to its first '=' and is upper-cased:
// "cn=Ann Lee / O=Acme" gives "ANN LEE" and "ACME", joined as "ANN LEE/ACME". Whatever label
// stands before the '=' is dropped, so "C=US" becomes "US".
std::string AclName(const std::string& name) {
  std::string out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    std::string part = Trim(name.substr(start, end - start));
    const auto eq = part.find('=');
    if (eq != std::string::npos) part = part.substr(eq + 1);
    for (char& c : part) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!out.empty()) out += '/';
    out += part;
    start = end + 1;
  }
  return out;
}

int AccessLevel(const std::string& database, const std::string& user) {
  const std::string acl = FindEntry(database, kAclFile);
  int level = kAccessManager;
  if (acl.empty()) return level;
  const std::string wanted = AclName(user);
  bool named = false;
  for (const auto& [name, value] : ReadIniSection(acl, "ACL")) {
    if (IsDefault(name)) {
      // A Default line counts only while no line has named the user, so ADMIN/ACME=5 wins over
      // Default=2 in either order.
      if (!named) level = std::atoi(value.c_str());
    } else if (!wanted.empty() && AclName(name) == wanted) {
      // When several lines name the user, the last one decides. A value that does not start with a
      // number reads as 0, no access.
      level = std::atoi(value.c_str());
      named = true;
    }
  }
  return level;
}

bool SetAccessLevel(const std::string& database, const std::string& user, int level) {
  const std::string existing = FindEntry(database, kAclFile);
  std::vector<std::pair<std::string, std::string>> entries;
  if (!existing.empty()) entries = ReadIniSection(existing, "ACL");
  // Both spellings of the default are stored as "Default" when the line is new; a user is stored
  // in the compared form.
  const std::string key = IsDefault(user) ? "Default" : AclName(user);
  bool replaced = false;
  // Every matching line takes the new level, so duplicates cannot disagree afterwards. The names
  // already there keep their spelling.
  for (auto& [name, value] : entries)
    if ((IsDefault(key) && IsDefault(name)) || (!IsDefault(key) && AclName(name) == key)) {
      value = std::to_string(level);
      replaced = true;
    }
  if (!replaced) entries.emplace_back(key, std::to_string(level));
  const std::string path = existing.empty() ? database + "/" + kAclFile : existing;
  // The new list is written beside the old one and renamed over it, so a reader finds either the
  // whole old file or the whole new one.
  const std::string temporary = path + ".TMP";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << "[ACL]\r\n";
    for (const auto& [name, value] : entries) out << name << "=" << value << "\r\n";
    out.flush();
    // The flush comes first because a write error may show only when the buffer is emptied.
    // Leaving the block closes the file before the rename.
    if (!out) {
      ::unlink(temporary.c_str());
      return false;
    }
  }
  return ::rename(temporary.c_str(), path.c_str()) == 0;
}

bool ReadDesignListing(const std::string& path, DesignListing* listing, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  *listing = DesignListing{};
  std::string line;
  int number = 0;
  // Takes the line number by reference, so the message names the line being read when it is
  // called.
  auto fail = [&](const std::string& why) {
    *error = path + ":" + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string text = Trim(line);
    if (text.empty() || text[0] == '#') continue;
    // Indentation is tested on the raw line, since the trimmed text no longer shows it.
    if (line[0] == ' ' || line[0] == '\t') {
      // The first '=' splits the item, so a value may itself contain '='.
      const auto eq = text.find('=');
      if (listing->elements.empty()) return fail("an item before any element");
      if (eq == std::string::npos || eq == 0) return fail("an item is name=value");
      listing->elements.back().SetItem(Trim(text.substr(0, eq)), Trim(text.substr(eq + 1)));
      continue;
    }
    const auto blank = text.find_first_of(" \t");
    const std::string keyword = text.substr(0, blank);
    const std::string name = blank == std::string::npos ? "" : Trim(text.substr(blank));
    if (name.empty()) return fail("\"" + keyword + "\" needs a name");
    if (keyword == "title") {
      listing->title = name;
      continue;
    }
    Note note;
    if (keyword == "form") note.noteClass = kClassForm;
    else if (keyword == "view") note.noteClass = kClassView;
    else if (keyword == "agent") note.noteClass = kClassAgent;
    else return fail("unknown line \"" + keyword + "\"");
    // Titles must differ within one class, letter case aside; a form and a view may share a name.
    // The title can be read without a null test because each element gets it before it is added.
    for (const Note& other : listing->elements)
      if (other.noteClass == note.noteClass &&
          ::strcasecmp(other.Item("$Title")->c_str(), name.c_str()) == 0)
        return fail("\"" + name + "\" is listed twice");
    note.SetItem("$Title", name);
    listing->elements.push_back(std::move(note));
  }
  return true;
}

bool BuildTemplate(const std::string& directory, const std::string& listingPath,
                   std::string* error) {
  DesignListing listing;
  if (!ReadDesignListing(listingPath, &listing, error)) return false;
  if (!FindEntry(directory, "DATABASE.INI").empty()) {
    *error = directory + " is a database already";
    return false;
  }
  ::mkdir(directory.c_str(), 0755);
  {
    // The result of mkdir is not tested: an existing directory will do, and one that could not be
    // made shows up as a failed write here.
    std::ofstream ini(directory + "/DATABASE.INI", std::ios::binary | std::ios::trunc);
    ini << "[Database]\nTitle=" << listing.title << "\n";
    if (!ini.flush()) {
      *error = "cannot write " + directory + "/DATABASE.INI";
      return false;
    }
  }
  // A failure here leaves DATABASE.INI and the notes saved so far, so the directory must be
  // cleared before another try.
  for (Note& note : listing.elements) {
    if (!SaveNote(directory, &note)) {
      *error = "cannot write a note in " + directory;
      return false;
    }
  }
  return true;
}

}  // namespace notesstandin
