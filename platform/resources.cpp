/*
 * Loads the shared library that holds the texts and looks them up through C functions resolved
 * from it. Load checks a candidate entirely in local variables, then swaps handle, function
 * pointers and path as one group under the exclusive lock. Readers call through the pointers while
 * holding the shared lock, so the library cannot be closed beneath a running lookup. A replaced
 * handle is closed only after the exclusive lock is released, when no reader can reach it any
 * more.
 */
#include "platform/resources.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

#include "platform/dirs.h"

namespace platform {
namespace {

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// dlerror() gives null when no error is pending, and building a std::string from null is
// undefined, hence the fallback text.
std::string LastDlError() {
  const char* text = ::dlerror();
  return text ? std::string(text) : std::string("unknown error");
}

}  // namespace

// The mutex guards the members, not the object's lifetime, so all readers must be done before
// destruction.
ResourceLibrary::~ResourceLibrary() { Unload(); }

bool ResourceLibrary::Load(const std::string& path, std::string* error) {
  if (path.empty()) {
    SetError(error, "no resource library path given");
    return false;
  }
  // dlopen searches the library path for a name without a slash; an absolute
  // path opens exactly the file meant.
  std::error_code ignored;
  std::string absolute = std::filesystem::absolute(path, ignored).string();
  // On failure absolute() yields an empty path instead of throwing; the path is then used as
  // given.
  if (absolute.empty()) absolute = path;

  struct stat st {};
  if (::stat(absolute.c_str(), &st) != 0) {
    SetError(error, "resource library " + absolute + " not found: " +
                        std::strerror(errno));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    SetError(error, "resource library " + absolute + " is not a file");
    return false;
  }

  ::dlerror();  // clear any stale error text
  // RTLD_NOW makes an unresolved function fail here, where it can be reported, and not in a later
  // lookup.
  void* handle = ::dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    SetError(error, "cannot load resource library " + absolute + ": " +
                        LastDlError());
    return false;
  }

  auto string = reinterpret_cast<StringFn>(::dlsym(handle, "MgwResourceString"));
  auto moduleString = reinterpret_cast<ModuleStringFn>(
      ::dlsym(handle, "MgwModuleResourceString"));
  auto count = reinterpret_cast<CountFn>(::dlsym(handle, "MgwResourceCount"));
  auto version = reinterpret_cast<CountFn>(::dlsym(handle, "MgwResourceVersion"));
  if (!string || !moduleString || !count || !version) {
    ::dlclose(handle);
    SetError(error, absolute + " is not a resource library (its string table "
                               "entries are missing)");
    return false;
  }
  // Asked before the library is published: one answering 2 is closed again and readers keep the
  // old table.
  unsigned found = version();
  if (found != kResourceTableVersion) {
    ::dlclose(handle);
    SetError(error, "resource library " + absolute + " has table version " +
                        std::to_string(found) + ", expected " +
                        std::to_string(kResourceTableVersion));
    return false;
  }

  void* old = nullptr;
  {
    std::unique_lock lock(mutex_);
    old = handle_;
    handle_ = handle;
    string_ = string;
    moduleString_ = moduleString;
    count_ = count;
    path_ = absolute;
  }
  // dlopen counts references, so loading the same file again leaves it open.
  if (old) ::dlclose(old);
  return true;
}

bool ResourceLibrary::LoadDefault(std::string* error) {
  return Load(JoinPath(ProgramDirectory(), kResourceLibraryName), error);
}

void ResourceLibrary::Unload() {
  void* old = nullptr;
  {
    std::unique_lock lock(mutex_);
    old = handle_;
    handle_ = nullptr;
    string_ = nullptr;
    moduleString_ = nullptr;
    count_ = nullptr;
    path_.clear();
  }
  if (old) ::dlclose(old);
}

bool ResourceLibrary::IsLoaded() const {
  std::shared_lock lock(mutex_);
  return handle_ != nullptr;
}

std::string ResourceLibrary::Path() const {
  std::shared_lock lock(mutex_);
  return path_;
}

std::optional<std::string> ResourceLibrary::String(unsigned id) const {
  std::shared_lock lock(mutex_);
  if (!string_) return std::nullopt;
  // The pointer leads into the library's memory, so the text is copied before the shared lock is
  // released; after that, Unload may unmap it.
  const char* text = string_(id);
  if (!text) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> ResourceLibrary::ModuleString(std::string_view module,
                                                         unsigned id) const {
  std::string name(module);  // NUL-terminated for the C entry
  std::shared_lock lock(mutex_);
  if (!moduleString_) return std::nullopt;
  const char* text = moduleString_(name.c_str(), id);
  if (!text) return std::nullopt;
  return std::string(text);
}

unsigned ResourceLibrary::Count() const {
  std::shared_lock lock(mutex_);
  // The pointer is null exactly when no library is loaded, which counts as 0 texts.
  return count_ ? count_() : 0;
}

ResourceLibrary& Resources() {
  // Never destroyed: modules may still read texts while the process exits.
  static ResourceLibrary* instance = new ResourceLibrary;
  return *instance;
}

}  // namespace platform
