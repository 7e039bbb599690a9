// libstate: what the entries of libnnotes.so share, kept in one process-wide
// State under its mutex.  The entries live in several files (nnotes.cpp
// the session, databases and mail reading; others beside it); each takes
// the mutex for the whole of its work on the state.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "outside/notes/notesapi.h"
#include "outside/notes/notestore.h"

namespace notesstandin::lib {

struct Database {
  std::string directory;
};
struct MessageList {
  NotesHandle database = 0;
  std::string directory;
  std::vector<std::uint32_t> ids;
};
struct OpenMessage {
  std::string directory;
  notesstandin::Note note;
};

// A document opened, created or being written as a memo.
struct OpenNote {
  std::string directory;  // the database it is saved into
  notesstandin::Note note;
  std::vector<std::pair<std::string, std::string>> pendingFiles;  // name, source path
};

struct State {
  std::mutex mutex;
  int processInits = 0;
  std::map<std::thread::id, int> threadInits;
  NotesHandle nextHandle = 1;
  std::map<NotesHandle, Database> databases;
  std::map<NotesHandle, MessageList> lists;
  std::map<NotesHandle, OpenMessage> messages;
  std::map<NotesHandle, std::vector<Note>> lookups;
  std::map<NotesHandle, OpenNote> notes;
  std::map<NotesHandle, std::vector<std::string>> nameLists;
  std::map<NotesHandle, std::string> bodies;
  std::map<NotesHandle, std::string> formulas;  // the form a formula selects
  std::uint32_t nextOriginator = 1;
  std::map<NotesHandle, std::set<std::uint32_t>> idTables;
  std::map<NotesHandle, std::uint32_t> idCursors;  // the last id a scan gave
  std::map<NotesHandle, std::string> certifiers;   // context -> organisation
};

State& Shared();

std::string NotesIni();
std::string IniValue(const std::string& section, const std::string& key);
// Copies `text` into a buffer of `length` bytes, cut and NUL-ended.
void Copy(const std::string& text, char* buffer, std::size_t length);
// The directory of a database name (notesapi.h); empty when none.
std::string DatabaseDirectory(const std::string& path);
// The item name that a header item code reads and writes.
std::string HeaderName(std::uint16_t item);
// Opens a database without the fault check of the entry that calls it.
NotesStatus OpenDatabase(const char* path, NotesHandle* database);

}  // namespace notesstandin::lib
