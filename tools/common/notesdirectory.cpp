#include "tools/common/notesdirectory.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/dirs.h"
#include "platform/profile.h"

namespace notesdir {
namespace {

// The profile functions' 260-byte buffers.
constexpr std::size_t kPathBuffer = 260;

std::string StripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// [Notes] Directory of the NOTES.INI in `directory`; "" for no directory.
std::string DirectoryInNotesIni(const std::string& directory) {
  if (directory.empty()) return "";
  return platform::ReadProfileString(
      platform::JoinPath(StripTrailingSlashes(directory), "NOTES.INI"), "Notes", "Directory", "",
      kPathBuffer);
}

// The PATH entry that names the Notes program: the text up to and with the
// first "domino", else the first "notes" (letter case ignored), from the
// entry's start.  The original spelling is kept: names differ by case here.
std::string NotesEntryOfPath(const std::string& path) {
  std::string lower = path;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::size_t end = std::string::npos;
  for (const char* word : {"domino", "notes"}) {
    const auto at = lower.find(word);
    if (at != std::string::npos) {
      end = at + std::char_traits<char>::length(word);
      break;
    }
  }
  if (end == std::string::npos) return "";
  std::string entry = path.substr(0, end);
  const auto colon = entry.rfind(':');
  if (colon != std::string::npos) entry = entry.substr(colon + 1);
  return entry;
}

}  // namespace

std::string FindNotesDataDirectory() {
  const std::string windows = platform::WindowsDirectory();
  std::string found = DirectoryInNotesIni(windows);
  if (found.empty()) {
    const char* path = std::getenv("PATH");
    found = DirectoryInNotesIni(NotesEntryOfPath(path ? path : ""));
  }
  if (found.empty()) {
    found = DirectoryInNotesIni(platform::ReadProfileString(
        platform::JoinPath(windows, "Lotus.ini"), "Lotus Applications", "Notes", "", kPathBuffer));
  }
  return StripTrailingSlashes(found);
}

std::string NotesProgramDirectoryOf(const std::string& dataDirectory) {
  const std::string data = StripTrailingSlashes(dataDirectory);
  if (data.size() < 2) return data;
  const auto slash = data.rfind('/');
  if (slash == std::string::npos) return data;
  return slash == 0 ? "/" : data.substr(0, slash);
}

std::string FindNotesProgramDirectory() {
  const std::string data = FindNotesDataDirectory();
  return data.empty() ? "" : NotesProgramDirectoryOf(data);
}

void AppendToPath(const std::string& directory) {
  if (directory.empty()) return;
  const char* old = std::getenv("PATH");
  std::string path = old ? old : "";
  if (!path.empty() && path.back() != ':') path += ':';
  path += directory;
  ::setenv("PATH", path.c_str(), 1);
}

}  // namespace notesdir

void AddNotesDirToPath() { notesdir::AppendToPath(notesdir::FindNotesProgramDirectory()); }
