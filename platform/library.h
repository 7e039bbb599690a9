// library: the one door to shared libraries loaded at run time.
//
// A library is opened by absolute path only (a bare name would make the
// dynamic loader search LD_LIBRARY_PATH and the system directories, so a
// file planted there could be run in our place).  It is opened with
// RTLD_NOW | RTLD_LOCAL: every symbol it needs is bound at once, and none of
// its own symbols is seen by libraries opened later, so two libraries that
// export the same name never mix.  Symbols are resolved on this handle only.
//
//   platform::Library notes;
//   std::string why;
//   if (!notes.Open(platform::JoinPath(dir, "libnnotes.so"), &why)) ...
//   auto init = notes.Function<int (*)()>("NotesInit", &why);
//
// Every failure returns false or null with a readable reason (the path and
// the loader's own text).  The library stays loaded until Close or the
// destructor; the loader counts references, so opening the same file twice
// keeps one copy in memory.  Movable, not copyable.  A Library is used by
// one thread at a time; the loader itself is thread-safe.
#pragma once

#include <string>

namespace platform {

class Library {
 public:
  Library() = default;
  ~Library();
  Library(Library&& other) noexcept;
  Library& operator=(Library&& other) noexcept;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;

  // Opens the library at `path`, which must be absolute and name a regular
  // file.  A library already open in this object is closed first.
  bool Open(const std::string& path, std::string* error = nullptr);
  // Takes one more reference to a library that is loaded already (linked
  // at start or opened before) under the file name `name`; nothing new is
  // loaded or searched for.  False when no such library is loaded.
  bool OpenLoaded(const std::string& name, std::string* error = nullptr);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  const std::string& Path() const { return path_; }

  // The address of the exported symbol `name`, or null with the reason.
  void* Symbol(const char* name, std::string* error = nullptr) const;

  template <typename Fn>
  Fn Function(const char* name, std::string* error = nullptr) const {
    return reinterpret_cast<Fn>(Symbol(name, error));
  }

 private:
  void* handle_ = nullptr;
  std::string path_;
};

}  // namespace platform
