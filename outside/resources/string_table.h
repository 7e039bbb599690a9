// string_table: the source form of the language resource library.
//
// The library's texts are kept in one table file (strings.txt), one text per
// line: "NUMBER<TAB>text", or "module:NUMBER<TAB>text" for a program's own
// table.  Texts are byte strings in Windows-1252 written in ASCII with the
// escapes \t \n \r \\ and \xHH; a blank that ends a text is written \x20 (a
// raw trailing blank is refused, since editors trim them).  Blank lines and
// lines whose first non-blank character is "#" are ignored; a CR before the
// line end is ignored.  Numbers are decimal, 0 to 65535, once per table.
//
// ParseStringTable reads such a file; WriteTableSource turns the entries into
// the C++ source of the library (a sorted array of StringEntry, see
// string_entry.h).  The build runs both through the mgw-strtab generator.
//
// Errors: ParseStringTable returns false and lists every faulty line (its
// number and what is wrong); nothing is returned for a table with errors.
// Stateless; safe between threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace resources {

struct TableEntry {
  std::string module;  // empty: the system's table
  unsigned id = 0;
  std::string text;    // bytes after escape processing
  int line = 0;        // line of the table file (1-based)
};

struct TableError {
  int line = 0;
  std::string message;
};

// Parses the table; on success `entries` holds them sorted by module, then
// number.  On failure `errors` holds one entry per faulty line.
bool ParseStringTable(std::string_view source, std::vector<TableEntry>* entries,
                      std::vector<TableError>* errors);

// C++ source defining resources::kStrings / kStringCount for sorted entries.
std::string WriteTableSource(const std::vector<TableEntry>& entries,
                             const std::string& sourceName);

}  // namespace resources
