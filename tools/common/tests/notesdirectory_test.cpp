// The search for the Notes program directory and its appending to PATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "testsupport/testsupport.h"
#include "tools/common/notesdirectory.h"

namespace {

using testsupport::CrLfLines;
using testsupport::ScopedEnv;
using testsupport::TempDir;

// "@" in the texts of a case stands for the case's temporary root.
std::string Rooted(const std::string& text, const std::string& root) {
  std::string out;
  // The one-character string gives both arms of the conditional the same type.
  for (char c : text) out += c == '@' ? root : std::string(1, c);
  return out;
}

// One search: the files to create, PATH before the call and PATH after it. An empty `path` means
// that PATH is unset; `expected` must hold a value in each case, since the check dereferences it.
struct PathCase {
  const char* name;
  std::vector<std::pair<const char*, const char*>> files;  // path under the root, contents
  std::optional<const char*> path;                         // PATH before
  std::optional<const char*> expected;                     // PATH after
};

TEST(AddNotesDirToPathTest, SearchesThreePlacesInOrder) {
  // In the domino case the whole PATH is searched for "domino" before "notes" is tried, so the
  // earlier "@/notes" entry loses and its "/wrong/data" is not used. In the case of the cut entry,
  // "@/lotus/notes/bin" is shortened to "@/lotus/notes", whose NOTES.INI names "/srv/notes/data";
  // the parent, "/srv/notes", is appended.
  const PathCase cases[] = {
      {"notes.ini in the windows directory",
       {{"win/NOTES.INI", "[Notes]\r\nDirectory=/opt/lotus/notes/data\r\n"}},
       "/usr/bin", "/usr/bin:/opt/lotus/notes"},
      {"Notes.ini is the same file",
       {{"win/Notes.ini", "[notes]\r\ndirectory=/opt/lotus/notes/data\r\n"}},
       "/usr/bin", "/usr/bin:/opt/lotus/notes"},
      {"a trailing slash on the data directory",
       {{"win/NOTES.INI", "[Notes]\r\nDirectory=/opt/lotus/notes/data/\r\n"}},
       "/usr/bin", "/usr/bin:/opt/lotus/notes"},
      {"no notes.ini: the notes entry of PATH",
       {{"opt/lotus/notes/NOTES.INI", "[Notes]\r\nDirectory=@/opt/lotus/notes/data\r\n"}},
       "@/opt/lotus/notes:/usr/bin", "@/opt/lotus/notes:/usr/bin:@/opt/lotus/notes"},
      {"an empty Directory in the windows notes.ini goes on to PATH",
       {{"win/NOTES.INI", "[Notes]\r\nDirectory=\r\n"},
        {"Lotus/Notes/notes.ini", "[Notes]\r\nDirectory=@/Lotus/Notes/Data\r\n"}},
       "/usr/bin:@/Lotus/Notes", "/usr/bin:@/Lotus/Notes:@/Lotus/Notes"},
      {"domino before an earlier notes entry",
       {{"notes/NOTES.INI", "[Notes]\r\nDirectory=/wrong/data\r\n"},
        {"Lotus/Domino/NOTES.INI", "[Notes]\r\nDirectory=/local/domino/data\r\n"}},
       "@/notes:@/Lotus/Domino:/bin", "@/notes:@/Lotus/Domino:/bin:/local/domino"},
      {"the entry is cut right after the word",
       {{"lotus/notes/NOTES.INI", "[Notes]\r\nDirectory=/srv/notes/data\r\n"}},
       "@/lotus/notes/bin", "@/lotus/notes/bin:/srv/notes"},
      {"Lotus.ini when neither gives a directory",
       {{"win/Lotus.ini", "[Lotus Applications]\r\nNotes=@/apps/ln/\r\n"},
        {"apps/ln/NOTES.INI", "[Notes]\r\nDirectory=/apps/ln/data\r\n"}},
       "/usr/bin:", "/usr/bin:/apps/ln"},
      {"an empty PATH gets the directory alone",
       {{"win/NOTES.INI", "[Notes]\r\nDirectory=/opt/notes/data\r\n"}},
       std::nullopt, "/opt/notes"},
      {"nothing found leaves PATH", {}, "/usr/bin:/bin", "/usr/bin:/bin"},
      {"a notes entry without NOTES.INI leaves PATH", {}, "@/notes:/bin", "@/notes:/bin"},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new root for each case keeps one case's INI files from being found by the next.
    TempDir root;
    // Made even for cases without files, so that WINDIR names a directory that exists.
    std::filesystem::create_directories(root.file("win"));
    for (const auto& [file, text] : c.files) {
      // WriteFile creates no directories, so parents such as "Lotus/Notes" must be there first.
      std::filesystem::create_directories(std::filesystem::path(root.file(file)).parent_path());
      // Contents are rooted as well as PATH, because some INI files name directories under the
      // temporary root.
      testsupport::WriteFile(root.file(file), Rooted(text, root.path()));
    }
    // The cases rely on WINDIR naming the Windows directory in which the search begins.
    ScopedEnv windir("WINDIR", root.file("win"));
    // The restoring object lives for one pass of the loop, so what AddNotesDirToPath appends does
    // not pile up from case to case. The explicit optional type lets the other arm be nullopt,
    // which unsets PATH.
    ScopedEnv path("PATH", c.path ? std::optional<std::string>(Rooted(*c.path, root.path()))
                                  : std::nullopt);
    AddNotesDirToPath();
    const char* after = std::getenv("PATH");
    // A string must not be built from a null pointer, so an unset PATH is compared as "<unset>",
    // which matches no expected value.
    EXPECT_EQ(after ? std::string(after) : "<unset>", Rooted(*c.expected, root.path()));
  }
}

// The function works on the text alone, so none of these directories has to exist. The edge cases
// are a parent that is the root ("/data" gives "/"), the root itself, a name without a slash, and
// an empty text, which stays empty.
TEST(AddNotesDirToPathTest, ProgramDirectoryIsTheParent) {
  const std::pair<const char*, const char*> cases[] = {
      {"/opt/lotus/notes/data", "/opt/lotus/notes"},
      {"/opt/lotus/notes/data//", "/opt/lotus/notes"},
      {"/data", "/"},
      {"/", "/"},
      {"data", "data"},
      {"", ""},
  };
  for (const auto& [data, program] : cases)
    EXPECT_EQ(notesdir::NotesProgramDirectoryOf(data), program) << data;
}

}  // namespace
