#include "msgkit/workdirs.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/dirs.h"
#include "platform/fs.h"

namespace msgkit {
namespace {

std::mutex& DirectoriesMutex() {
  static std::mutex mutex;
  return mutex;
}

// Set by SetWorkDirectories; nullopt until then.
std::optional<std::vector<std::string>>& ConfiguredDirectories() {
  static std::optional<std::vector<std::string>> directories;
  return directories;
}

std::vector<std::string> DefaultDirectories() {
  const std::string install = platform::ProgramDirectory();
  return {platform::JoinPath(install, "MG"), platform::JoinPath(install, "DATA"),
          SystemTemporaryDirectory()};
}

// True when `inner` is `outer` or lies below it (both already canonical).
bool IsSameOrBelow(const std::filesystem::path& inner,
                   const std::filesystem::path& outer) {
  auto in = inner.begin();
  for (auto out = outer.begin(); out != outer.end(); ++out, ++in) {
    if (out->empty()) continue;  // a trailing separator of `outer`
    if (in == inner.end() || *in != *out) return false;
  }
  return true;
}

// The canonical form of a work directory, resolved once: the directories
// are the gateway's own and stay where they are while it runs.  Should one
// be replaced by a link all the same, a file there resolves elsewhere and
// is refused, never wrongly taken to be inside.  A directory that cannot
// be resolved yet is tried again at the next call.
bool CanonicalRoot(const std::string& work, std::filesystem::path* root) {
  static std::mutex mutex;
  static std::map<std::string, std::filesystem::path> roots;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto found = roots.find(work);
    if (found != roots.end()) {
      *root = found->second;
      return true;
    }
  }
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(work, error);
  if (error) return false;
  std::lock_guard<std::mutex> lock(mutex);
  if (roots.size() > 64) roots.clear();
  roots[work] = resolved;
  *root = std::move(resolved);
  return true;
}

// The text of `path` when it is absolute and has no "." or ".."
// component (it names the directory that its components name, as
// written), with repeated and trailing separators dropped; "" otherwise.
// Two paths written with or without a trailing separator, or with doubled
// ones, give the same text.
std::string PlainText(std::string_view path) {
  if (path.empty() || path.front() != '/') return "";
  std::string text;
  text.reserve(path.size());
  std::size_t at = 0;
  while (at < path.size()) {
    const std::size_t end = std::min(path.find('/', at), path.size());
    const std::string_view part = path.substr(at, end - at);
    if (part == "." || part == "..") return "";
    if (!part.empty()) {
      text += '/';
      text += part;
    }
    at = end + 1;
  }
  return text.empty() ? "/" : text;
}

// The work directory that `parent` names as written (absolute, plain and
// equal to one of `works`), resolved once, joined to `name`.
std::optional<std::filesystem::path> DirectlyInWorkDirectory(
    const std::filesystem::path& parent, const std::filesystem::path& name,
    const std::vector<std::string>& works) {
  const std::string written = PlainText(parent.native());
  if (written.empty()) return std::nullopt;
  for (const std::string& work : works) {
    std::filesystem::path root;
    if (PlainText(work) == written && CanonicalRoot(work, &root)) return root / name;
  }
  return std::nullopt;
}

// The canonical directory of `path` joined to its last component when that
// directory lies inside a work directory; nullopt otherwise.
std::optional<std::filesystem::path> ResolveInWorkDirectory(const std::string& path) {
  namespace fs = std::filesystem;
  if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
  const std::vector<std::string> works = WorkDirectories();
  // A file directly in a work directory, named through that directory as
  // it was given (as the files we make there are): its directory is that
  // work directory, and the name needs no look now, since every open and
  // removal of ours matches it without regard to case.
  {
    const fs::path given(path);
    const fs::path name = given.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    if (auto direct = DirectlyInWorkDirectory(given.parent_path(), name, works)) return direct;
  }
  // Otherwise names are matched without regard to case, as every open of
  // ours does.
  std::string spelled;
  platform::ResolveExistingPath(path, &spelled);
  const fs::path given(spelled.empty() ? path : spelled);
  const fs::path name = given.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  fs::path parent = given.parent_path();
  if (parent.empty()) parent = ".";
  if (auto direct = DirectlyInWorkDirectory(parent, name, works)) return direct;
  std::error_code error;
  const fs::path directory = fs::canonical(parent, error);
  if (error) return std::nullopt;
  for (const std::string& work : works) {
    fs::path root;
    if (!CanonicalRoot(work, &root)) continue;
    if (IsSameOrBelow(directory, root)) return directory / name;
  }
  return std::nullopt;
}

}  // namespace

void SetWorkDirectories(const std::vector<std::string>& directories) {
  std::vector<std::string> kept;
  for (const std::string& directory : directories) {
    if (!directory.empty()) kept.push_back(directory);
  }
  std::lock_guard<std::mutex> lock(DirectoriesMutex());
  ConfiguredDirectories() = std::move(kept);
}

std::vector<std::string> WorkDirectories() {
  {
    std::lock_guard<std::mutex> lock(DirectoriesMutex());
    if (ConfiguredDirectories()) return *ConfiguredDirectories();
  }
  return DefaultDirectories();
}

std::string SystemTemporaryDirectory() {
  std::error_code error;
  std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  if (error || temp.empty()) return "/tmp";
  return temp.string();
}

bool IsInWorkDirectory(const std::string& path) {
  return ResolveInWorkDirectory(path).has_value();
}

bool DeleteFileInWorkDirectory(const std::string& path) {
  namespace fs = std::filesystem;
  const std::optional<fs::path> resolved = ResolveInWorkDirectory(path);
  if (!resolved) return false;
  // DeleteFile unlinks: a directory or a missing name is refused there,
  // without a look of its own first.
  return platform::DeleteFile(resolved->string()) == platform::FileCause::none;
}

}  // namespace msgkit
