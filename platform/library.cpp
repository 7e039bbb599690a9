/*
 * Wraps one dlopen() handle, which its object owns and gives back with dlclose(). Both ways of
 * opening close the old handle first, so a failed open leaves the object empty and not on its
 * former library. Moving hands the handle over and leaves null behind, so it is given back once.
 * Failures put their reason into an optional string through Fail().
 */
#include "platform/library.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {
namespace {

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// dlerror() also clears the text it returns, so it is called once and its result copied.
std::string LoaderError() {
  const char* text = ::dlerror();
  return text ? std::string(text) : std::string("unknown error");
}

}  // namespace

Library::~Library() { Close(); }

Library::Library(Library&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), path_(std::move(other.path_)) {}

Library& Library::operator=(Library&& other) noexcept {
  // Without this check a self-move would close the library and then keep null.
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, nullptr);
    path_ = std::move(other.path_);
  }
  return *this;
}

bool Library::Open(const std::string& path, std::string* error) {
  Close();
  if (path.empty() || path[0] != '/')
    return Fail(error, "library path \"" + path + "\" is not absolute");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return Fail(error, "library " + path + " not found: " + std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return Fail(error, "library " + path + " is not a file");
  ::dlerror();  // clear a stale error text
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return Fail(error, "cannot load library " + path + ": " + LoaderError());
  handle_ = handle;
  path_ = path;
  return true;
}

bool Library::OpenLoaded(const std::string& name, std::string* error) {
  Close();
  ::dlerror();
  // RTLD_NOLOAD gives a handle only for a library already loaded, and still adds a reference, so
  // Close() is owed as after Open().
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return Fail(error, "library " + name + " is not loaded: " + LoaderError());
  handle_ = handle;
  path_ = name;
  return true;
}

void Library::Close() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
  path_.clear();
}

void* Library::Symbol(const char* name, std::string* error) const {
  if (!handle_) {
    Fail(error, std::string("no library open to look up ") + name);
    return nullptr;
  }
  ::dlerror();
  void* symbol = ::dlsym(handle_, name);
  if (!symbol) Fail(error, "library " + path_ + " has no entry " + name + ": " + LoaderError());
  return symbol;
}

}  // namespace platform
