// string_entry: one text of the language resource library as the generated
// table source holds it.  The generator writes kStrings sorted by module
// (empty first, then byte order) and then by id, so lookups use a binary
// search.  Texts are NUL-terminated and hold no NUL byte.  Read-only data;
// safe between threads.
#pragma once

namespace resources {

struct StringEntry {
  const char* module;  // "" for the system's table
  unsigned id;
  const char* text;
};

extern const StringEntry kStrings[];
extern const unsigned kStringCount;

}  // namespace resources
