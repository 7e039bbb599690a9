/*
 * Works out directories from the environment, the link of the running executable and the working
 * directory. WindowsDirectory() reads the environment anew at each call and tries to create the
 * directory when stat fails. ProgramDirectory() keeps the executable's directory after the first
 * look-up, but checks the override under g_mutex before it, so an override can be set or cleared
 * at any time.
 */
#include "platform/dirs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace platform {
namespace {

std::mutex g_mutex;
// Empty means that no override is set; read and written only with g_mutex held.
std::string g_programOverride;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string StripTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// mkdir -p with the given mode for the directories it creates.
void MakeDirectories(const std::string& path, mode_t mode) {
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    // Each prefix that ends at a '/' or at the end of the path is made in turn: "/a/b" gives "/a",
    // then "/a/b". Starting at 1 passes over the root's own slash.
    if (pos == path.size() || path[pos] == '/') {
      std::string part = path.substr(0, pos);
      if (::mkdir(part.c_str(), mode) != 0 && errno != EEXIST) return;
    }
  }
}

}  // namespace

std::string JoinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  if (name.empty()) return directory;
  std::string result = directory;
  while (result.size() > 1 && result.back() == '/') result.pop_back();
  std::size_t start = 0;
  while (start < name.size() && name[start] == '/') ++start;
  // The root already ends in its slash: "/" and "etc" give "/etc", while "/srv/" and "/po" give
  // "/srv/po".
  if (result != "/") result += '/';
  result.append(name, start, std::string::npos);
  return result;
}

std::string WindowsDirectory() {
  std::string dir = Env("WINDIR");
  if (dir.empty()) {
    std::string config = Env("XDG_CONFIG_HOME");
    if (config.empty()) {
      std::string home = Env("HOME");
      if (home.empty()) home = "/tmp";
      config = JoinPath(home, ".config");
    }
    dir = JoinPath(config, "mgw32");
  }
  dir = StripTrailingSlash(dir);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) MakeDirectories(dir, 0700);
  return dir;
}

bool ReadExecutableDirectory(std::string* directory) {
  char buffer[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return false;
  // readlink writes no terminating NUL, so the length it returned marks the end of the text.
  std::string exe(buffer, static_cast<std::size_t>(n));
  std::size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return false;
  *directory = slash == 0 ? std::string("/") : exe.substr(0, slash);
  return true;
}

std::string ProgramDirectory() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_programOverride.empty()) return g_programOverride;
  }
  // The executable does not move while it runs: read its link once.
  static const std::string executable = [] {
    std::string directory;
    return ReadExecutableDirectory(&directory) ? directory : std::string(".");
  }();
  return executable;
}

void SetProgramDirectory(const std::string& directory) {
  std::lock_guard<std::mutex> lock(g_mutex);
  // An empty string passes through the stripping unchanged and so clears the override.
  g_programOverride = StripTrailingSlash(directory);
}

std::string CurrentDirectory() {
  char buffer[4096];
  if (::getcwd(buffer, sizeof buffer) == nullptr) return "";
  std::string directory = buffer;
  while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

}  // namespace platform
