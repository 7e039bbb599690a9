#include "tools/drvinst/kitlibrary.h"

#include <dlfcn.h>

namespace drvinst {

bool KitLibrary::Open(const std::string& path, std::string* error) {
  if (path.empty() || path[0] != '/') {
    *error = "the kit library must be named by an absolute path: " + path;
    return false;
  }
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    *error = reason ? reason : ("cannot open " + path);
    return false;
  }
  auto resolve = [&](const char* name, auto** function) {
    *function = reinterpret_cast<std::remove_pointer_t<decltype(function)>>(::dlsym(handle, name));
    if (!*function) *error = std::string("the kit library has no ") + name;
    return *function != nullptr;
  };
  return resolve("insAddMonitor", &addMonitor) && resolve("insAddPort", &addPort) &&
         resolve("insAddPrintProc", &addPrintProc) &&
         resolve("insAddPrintDriverEx", &addPrintDriverEx) &&
         resolve("insAddPrinter", &addPrinter);
}

}  // namespace drvinst
