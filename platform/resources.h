// resources: the string tables of the language resource library.
//
// Every text the system shows by number (alerts, activity lines, report
// labels, connector names "5000 + mail-system code") comes from one library
// beside the programs, libenumgw32.so ("enu" + "mgw32"), opened with dlopen
// by absolute path (RTLD_NOW | RTLD_LOCAL, never through the library search
// path).  The whole system shares one table: the main program, the
// connectors it loads and setup read the same numbers.  Programs whose own
// numbering clashes with it (nmigrat, mbxexpt, launchr) have a table of their
// own in the same library, reached with ModuleString("nmigrat", id).
//
// Use:
//   std::string error;
//   if (!platform::Resources().LoadDefault(&error)) { ...show the failure... }
//   std::string text = platform::Resources().String(33688).value_or("");
//
// A program loads the process-wide instance Resources() once at start; every
// module then reads it.  String() returns the text's bytes exactly as stored
// (Windows-1252, "%s" placeholders and a leading "!" untouched; joining
// continuation texts is the caller's affair), or nullopt when the number is
// not in the table or no library is loaded.
//
// Thread safety: String(), ModuleString(), Count() and IsLoaded() may be
// called from any thread at any time; Load() and Unload() may run while
// other threads read (readers see the old table or the new one, never a
// half-loaded one), though a program normally loads once before its threads
// start.  Returned texts are copies; nothing of the library escapes.
//
// Errors: Load() returns false and fills *error with a readable reason that
// names the path (missing file, not a loadable library, not a resource
// library, unknown table version).  A failed Load() leaves the previously
// loaded library, if any, in place.
#pragma once

#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace platform {

// File name of the language resource library in the program directory.
inline constexpr const char kResourceLibraryName[] = "libenumgw32.so";

// Table format version that this loader understands (MgwResourceVersion()).
inline constexpr unsigned kResourceTableVersion = 1;

class ResourceLibrary {
 public:
  ResourceLibrary() = default;
  ~ResourceLibrary();
  ResourceLibrary(const ResourceLibrary&) = delete;
  ResourceLibrary& operator=(const ResourceLibrary&) = delete;

  // Opens the library at `path` (a relative path is taken from the current
  // directory, never searched for) and makes it the table read from now on.
  bool Load(const std::string& path, std::string* error = nullptr);
  // Load(JoinPath(ProgramDirectory(), kResourceLibraryName)).
  bool LoadDefault(std::string* error = nullptr);
  // Closes the library; String() answers nullopt afterwards.
  void Unload();

  bool IsLoaded() const;
  // Absolute path of the loaded library; empty when none is loaded.
  std::string Path() const;

  // Text `id` of the system's table.
  std::optional<std::string> String(unsigned id) const;
  // Text `id` of a program's own table ("nmigrat", "mbxexpt", "launchr");
  // an empty module is the system's table.
  std::optional<std::string> ModuleString(std::string_view module,
                                          unsigned id) const;
  // Number of texts in all tables of the loaded library (0 when none).
  unsigned Count() const;

 private:
  using StringFn = const char* (*)(unsigned);
  using ModuleStringFn = const char* (*)(const char*, unsigned);
  using CountFn = unsigned (*)();

  mutable std::shared_mutex mutex_;
  void* handle_ = nullptr;
  StringFn string_ = nullptr;
  ModuleStringFn moduleString_ = nullptr;
  CountFn count_ = nullptr;
  std::string path_;
};

// The process-wide instance (not loaded until the program loads it).
ResourceLibrary& Resources();

}  // namespace platform
