/*
 * Keeps notes as text files in a database directory and reads INI files. Callers turn a database
 * name into a directory with ResolveFolded, then load, change and save whole Note values. SaveNote
 * and DeleteNote hold an exclusive lock on the directory's lock file, while the readers take no
 * lock and rely on rename swapping a complete file into place. Deletion leaves a renamed stub,
 * which SaveNote consults when it picks a new id. No state is held in memory between calls.
 */
#include "outside/notes/notestore.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace notesstandin {
namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Folds ASCII letter case through strcasecmp; other letters depend on the process locale.
bool Same(const std::string& a, const std::string& b) {
  return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Held while a note file is replaced or removed.
class DatabaseLock {
 public:
  // flock belongs to each open of the file, so taking a second DatabaseLock on the same database
  // while one is held would block forever, even in one thread. Code under the lock must not call
  // SaveNote or DeleteNote.
  explicit DatabaseLock(const std::string& database) {
    fd_ = ::open((database + "/DATABASE.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  // Closing the descriptor releases the lock; the lock file itself stays for the next user.
  ~DatabaseLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

}  // namespace

// The pointer leads into `items`, so a SetItem that appends may leave it dangling. With duplicate
// names the first one wins.
const std::string* Note::Item(const std::string& name) const {
  for (const auto& [key, value] : items)
    if (Same(key, name)) return &value;
  return nullptr;
}

// A replaced item keeps its place and its first spelling of the name; a new one goes last.
void Note::SetItem(const std::string& name, const std::string& value) {
  for (auto& [key, old] : items)
    if (Same(key, name)) {
      old = value;
      return;
    }
  items.emplace_back(name, value);
}

std::string Escape(const std::string& text) {
  std::string out;
  // unsigned char matters: as signed values, bytes from 0x80 up would be below 0x20 and UTF-8 text
  // would be escaped too. "50%|" becomes "50%25%7C".
  for (unsigned char c : text) {
    if (c == '%' || c == '|' || c < 0x20) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A "%" with fewer than two characters after it is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Returns the path with the spelling found on disk. A directory that can't be opened gives the
// same empty result as a missing name.
std::string FindEntry(const std::string& directory, const std::string& name) {
  DIR* dir = ::opendir(directory.c_str());
  if (!dir) return "";
  std::string found;
  while (dirent* entry = ::readdir(dir)) {
    if (Same(entry->d_name, name)) {
      found = directory + "/" + entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

std::string ResolveFolded(const std::string& base, const std::string& relative) {
  std::string current = base;
  std::size_t start = 0;
  while (start < relative.size()) {
    std::size_t end = relative.find_first_of("/\\", start);
    if (end == std::string::npos) end = relative.size();
    const std::string part = relative.substr(start, end - start);
    start = end + 1;
    // Skipping empty parts keeps a leading slash from escaping `base`: "/mail/ann.nsf" is looked
    // up as mail, then ann.nsf, below it.
    if (part.empty() || part == ".") continue;
    if (part == "..") return "";  // a database name never leaves its directory
    current = FindEntry(current, part);
    if (current.empty()) return "";
  }
  return current;
}

std::string NotePath(const std::string& database, std::uint32_t id) {
  char name[32];
  std::snprintf(name, sizeof name, "/%08X.NOTE", id);
  return database + name;
}

bool LoadNote(const std::string& path, Note* note) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  *note = Note{};
  const auto slash = path.rfind('/');
  // The id comes from the file name, eight hex digits, and is not stored in the file.
  note->id = static_cast<std::uint32_t>(std::stoul(path.substr(slash + 1, 8), nullptr, 16));
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    // Escape turns "|" inside a name or value into %7C, so the first bar is always the separator.
    const auto bar = value.find('|');
    if (key == "Class") note->noteClass = std::atoi(value.c_str());
    else if (key == "Modified") note->modified = std::atoll(value.c_str());
    else if (key == "Done") note->done = std::atoi(value.c_str());
    else if (key == "Route") note->route.push_back(Unescape(value));
    else if ((key == "Item" || key == "Attach") && bar != std::string::npos)
      (key == "Item" ? note->items : note->attachments)
          .emplace_back(Unescape(value.substr(0, bar)), Unescape(value.substr(bar + 1)));
  }
  return true;
}

bool SaveNote(const std::string& database, Note* note) {
  DatabaseLock lock(database);
  if (note->id == 0) {
    std::uint32_t next = 1;
    // One above the highest live id, or 1 in an empty database. With notes 1 and 2 live and a stub
    // for 3, this gives 3 and the loop below moves on to 4. The lock must already be held, or two
    // writers could pick the same id.
    for (const Note& other : LoadNotes(database)) next = std::max(next, other.id + 1);
    // Deletion stubs keep their ids taken.
    while (!FindEntry(database, NotePath(database, next).substr(database.size() + 1) + ".DEL")
                .empty())
      ++next;
    note->id = next;
  }
  std::ostringstream out;
  out << "Class=" << note->noteClass << "\nModified=" << note->modified
      << "\nDone=" << note->done << "\n";
  for (const auto& [name, value] : note->items)
    out << "Item=" << Escape(name) << "|" << Escape(value) << "\n";
  for (const auto& address : note->route) out << "Route=" << Escape(address) << "\n";
  for (const auto& [name, file] : note->attachments)
    out << "Attach=" << Escape(name) << "|" << Escape(file) << "\n";
  const std::string path = NotePath(database, note->id);
  const std::string temporary = path + ".TMP";
  {
    // The inner scope closes the stream before the rename, and the temporary file sits in the same
    // directory so that rename can replace the note in one step.
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    file.flush();
    if (!file) {
      ::unlink(temporary.c_str());
      return false;
    }
  }
  return ::rename(temporary.c_str(), path.c_str()) == 0;
}

// False when the note doesn't exist, since the rename then fails. The stub keeps the note's
// content.
bool DeleteNote(const std::string& database, std::uint32_t id) {
  DatabaseLock lock(database);
  const std::string path = NotePath(database, id);
  // The stub keeps the id from being given again.
  return ::rename(path.c_str(), (path + ".DEL").c_str()) == 0;
}

std::vector<Note> LoadNotes(const std::string& database) {
  std::vector<Note> notes;
  DIR* dir = ::opendir(database.c_str());
  if (!dir) return notes;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // Eight digits plus ".NOTE" make 13 characters, which leaves out the 17-character ".NOTE.TMP"
    // and ".NOTE.DEL" names.
    if (name.size() != 13 || name.substr(8) != ".NOTE") continue;
    Note note;
    if (LoadNote(database + "/" + name, &note)) notes.push_back(std::move(note));
  }
  ::closedir(dir);
  // readdir gives no fixed order; sorting by time, then id, makes the result oldest first and
  // repeatable.
  std::sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
    return a.modified != b.modified ? a.modified < b.modified : a.id < b.id;
  });
  return notes;
}

std::vector<std::string> DeletedNotes(const std::string& database) {
  std::vector<std::string> ids;
  DIR* dir = ::opendir(database.c_str());
  if (!dir) return ids;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() == 17 && name.substr(8) == ".NOTE.DEL") ids.push_back(name.substr(0, 8));
  }
  ::closedir(dir);
  return ids;
}

std::vector<std::pair<std::string, std::string>> ReadIniSection(const std::string& path,
                                                                const std::string& section) {
  std::vector<std::pair<std::string, std::string>> values;
  std::ifstream in(path);
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      // For "[Notes]" the bracket is at 6, so five characters from 1 give "Notes". A section that
      // appears twice contributes both its parts.
      inside = Same(Trim(line.substr(1, line.find(']') - 1)), section);
      continue;
    }
    const auto eq = line.find('=');
    if (inside && eq != std::string::npos)
      values.emplace_back(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
  return values;
}

// The first matching key wins, and `value` is left untouched when none matches, so a caller can
// preset a default.
bool ReadIni(const std::string& path, const std::string& section, const std::string& key,
             std::string* value) {
  for (const auto& [name, text] : ReadIniSection(path, section))
    if (Same(name, key)) {
      *value = text;
      return true;
    }
  return false;
}

}  // namespace notesstandin
