/*
 * Binds the entry points of a shared library, named by an absolute path, into the struct's
 * function pointers and keeps the library open so that they stay callable.
 */
#include "tools/drvinst/kitlibrary.h"

#include <list>
#include <mutex>

#include "platform/library.h"

namespace drvinst {

bool KitLibrary::Open(const std::string& path, std::string* error) {
  if (path.empty() || path[0] != '/') {
    *error = "the kit library must be named by an absolute path: " + path;
    return false;
  }
  // Kept loaded for the rest of the process: the resolved calls point into it.
  static std::mutex mutex;
  // Allocated and never freed, so no static destructor closes the libraries while the process
  // ends.
  static std::list<platform::Library>* kept = new std::list<platform::Library>;
  platform::Library library;
  if (!library.Open(path, error)) return false;
  auto resolve = [&](const char* name, auto** function) {
    *function = library.Function<std::remove_pointer_t<decltype(function)>>(name);
    if (!*function) *error = std::string("the kit library has no ") + name;
    return *function != nullptr;
  };
  // The && chain stops at the first missing name: *error names that one, and the pointers after it
  // are left as they were.
  const bool all = resolve("insAddMonitor", &addMonitor) && resolve("insAddPort", &addPort) &&
                   resolve("insAddPrintProc", &addPrintProc) &&
                   resolve("insAddPrintDriverEx", &addPrintDriverEx) &&
                   resolve("insAddPrinter", &addPrinter);
  std::lock_guard lock(mutex);
  kept->push_back(std::move(library));
  return all;
}

}  // namespace drvinst
