// notesdirectory: where the Lotus Notes program is installed, and putting
// that directory at the end of PATH.
//
//   std::string program = FindNotesProgramDirectory();  // "" when not found
//   AddNotesDirToPath();                                 // PATH += ":" + it
//
// The Notes data directory is searched in three places, each only when the
// one before gave nothing:
//   1. NOTES.INI in the Windows directory, [Notes] Directory;
//   2. the first PATH entry whose text (letter case ignored) holds "domino",
//      else "notes": the entry cut right after that word, then that
//      directory's NOTES.INI, [Notes] Directory;
//   3. Lotus.ini in the Windows directory, [Lotus Applications] Notes: that
//      directory's NOTES.INI, [Notes] Directory.
// File names are found without regard to case ("Notes.ini" is NOTES.INI).
// The program directory is the data directory's parent: the text before its
// last "/" after trailing "/" are dropped; "/" alone stays a root, and a
// name without "/" stays whole.
//
// AddNotesDirToPath appends that directory to PATH, after a ":" unless PATH
// already ends in one (an empty PATH becomes the directory alone, never an
// empty entry, which would mean the current directory); nothing found
// leaves PATH as it is.  PATH is only ever appended to.  Not safe between
// threads (it changes the environment).
#pragma once

#include <string>

namespace notesdir {

// The Notes data directory of the three-step search, trailing "/" dropped;
// "" when none of the three places names one.
std::string FindNotesDataDirectory();
// The parent of a Notes data directory.
std::string NotesProgramDirectoryOf(const std::string& dataDirectory);
// The parent of FindNotesDataDirectory(); "" when that is empty.
std::string FindNotesProgramDirectory();
// Appends `directory` to PATH as AddNotesDirToPath does; "" changes nothing.
void AppendToPath(const std::string& directory);

}  // namespace notesdir

void AddNotesDirToPath();
