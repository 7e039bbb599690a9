// notes-standin: lays out and inspects databases of the Notes stand-in.
//
//   notes-standin create <dir> <title>             a new, empty database
//   notes-standin view <dir> <name>                adds a view design note
//   notes-standin post <dir> Item=value ... [route=<address>] [attach=<file>]
//                                                  adds a memo (class 1)
//   notes-standin list <dir>                       one line per note
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "outside/notes/notestore.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: notes-standin create <dir> <title> | view <dir> <name> |\n"
               "       post <dir> Item=value... [route=<address>] [attach=<file>] |\n"
               "       list <dir>\n");
  return 2;
}

bool IsDatabase(const std::string& dir) {
  return !notesstandin::FindEntry(dir, "DATABASE.INI").empty();
}

int Post(const std::string& dir, int argc, char** argv) {
  notesstandin::Note note;
  note.modified = static_cast<long long>(std::time(nullptr));
  std::vector<std::string> files;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) return Usage();
    const std::string key = arg.substr(0, eq);
    const std::string value = arg.substr(eq + 1);
    if (key == "route") note.route.push_back(value);
    else if (key == "attach") files.push_back(value);
    else if (key == "modified") note.modified = std::atoll(value.c_str());
    else note.SetItem(key, value);
  }
  if (!notesstandin::SaveNote(dir, &note)) {
    std::fprintf(stderr, "notes-standin: cannot write a note in %s\n", dir.c_str());
    return 1;
  }
  for (std::size_t k = 0; k < files.size(); ++k) {
    std::ifstream in(files[k], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "notes-standin: cannot read %s\n", files[k].c_str());
      return 1;
    }
    char stored[32];
    std::snprintf(stored, sizeof stored, "%08X.%zu", note.id, k + 1);
    std::ofstream out(dir + "/" + stored, std::ios::binary);
    out << in.rdbuf();
    const auto slash = files[k].rfind('/');
    note.attachments.emplace_back(slash == std::string::npos ? files[k] : files[k].substr(slash + 1),
                                  stored);
  }
  if (!files.empty() && !notesstandin::SaveNote(dir, &note)) return 1;
  std::printf("%08X\n", note.id);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  const std::string dir = argv[2];
  if (command == "create" && argc == 4) {
    ::mkdir(dir.c_str(), 0700);
    std::ofstream ini(dir + "/DATABASE.INI");
    ini << "[Database]\nTitle=" << argv[3] << "\n";
    return ini ? 0 : 1;
  }
  if (!IsDatabase(dir)) {
    std::fprintf(stderr, "notes-standin: %s is not a database\n", dir.c_str());
    return 1;
  }
  if (command == "view" && argc == 4) {
    notesstandin::Note note;
    note.noteClass = 8;
    note.SetItem("$Title", argv[3]);
    return notesstandin::SaveNote(dir, &note) ? 0 : 1;
  }
  if (command == "post") return Post(dir, argc - 3, argv + 3);
  if (command == "list") {
    for (const auto& note : notesstandin::LoadNotes(dir)) {
      std::printf("%08X class=%d done=%d", note.id, note.noteClass, note.done);
      for (const auto& [name, value] : note.items)
        std::printf(" %s=%s", name.c_str(), notesstandin::Escape(value).c_str());
      std::printf("\n");
    }
    return 0;
  }
  return Usage();
}
