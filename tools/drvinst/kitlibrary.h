// kitlibrary: the printer-driver kit's installer library, opened by its
// absolute path (RTLD_NOW | RTLD_LOCAL) and its five calls resolved by
// name.  Its descriptions are arrays of pointer-wide fields (texts as
// `const char*`); results are 0 or a Windows error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace drvinst {

using KitField = std::intptr_t;

struct KitLibrary {
  int (*addMonitor)(const char* file, char* name, std::size_t size) = nullptr;
  int (*addPort)(const KitField* description) = nullptr;
  int (*addPrintProc)(const char* file, char* name, std::size_t size) = nullptr;
  int (*addPrintDriverEx)(const char* driver, const char* ui, const char* help,
                          const char* dependents, char* name, std::size_t size) = nullptr;
  int (*addPrinter)(const KitField* description) = nullptr;

  // Opens the library; false with *error set when it or a call is missing.
  // The library stays loaded for the rest of the process.
  bool Open(const std::string& path, std::string* error);
};

}  // namespace drvinst
