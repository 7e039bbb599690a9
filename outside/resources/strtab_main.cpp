// mgw-strtab: turns the string table file of the language resource library
// into the C++ source of the library.
//
//   mgw-strtab TABLE OUTPUT.cpp
//
// Every faulty line is reported as "TABLE:LINE: error: ..." on stderr and the
// exit status is 1; OUTPUT is then not written (and a stale one is removed,
// so that the build cannot go on with an old table).  OUTPUT is written under
// a temporary name and renamed into place.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "outside/resources/string_table.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: mgw-strtab TABLE OUTPUT.cpp\n";
    return 2;
  }
  const std::string input = argv[1];
  const std::string output = argv[2];

  std::ifstream in(input, std::ios::binary);
  if (!in) {
    std::cerr << input << ": error: cannot open the string table\n";
    std::remove(output.c_str());
    return 1;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();

  std::vector<resources::TableEntry> entries;
  std::vector<resources::TableError> errors;
  if (!resources::ParseStringTable(buffer.str(), &entries, &errors)) {
    for (const resources::TableError& error : errors)
      std::cerr << input << ":" << error.line << ": error: " << error.message
                << "\n";
    std::remove(output.c_str());
    return 1;
  }

  std::string name = input;
  std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const std::string source = resources::WriteTableSource(entries, name);

  const std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << source;
    out.flush();
    if (!out) {
      std::cerr << temporary << ": error: cannot write the generated source\n";
      out.close();
      std::remove(temporary.c_str());
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    std::cerr << output << ": error: cannot move the generated source into place\n";
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
