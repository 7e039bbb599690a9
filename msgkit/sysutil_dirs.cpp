// Directory paths: checks, creation, the write test and the Windows
// directories.
#include "msgkit/sysutil_dirs.h"

#include "msgkit/filehelpers.h"
#include "platform/dirs.h"
#include "platform/fs.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "C:\" or "C:/" and nothing else.
bool IsDriveRoot(const std::string& path) {
  return path.size() == 3 && IsLetter(path[0]) && path[1] == ':' &&
         IsSeparator(path[2]);
}

// Takes off one separator at most: "/a//" becomes "/a/", and "/" becomes "".
std::string WithoutTrailingSeparator(std::string path) {
  if (!path.empty() && IsSeparator(path.back())) path.pop_back();
  return path;
}

}  // namespace

// Works on the digits without converting them, so a long number cannot overflow. "007" gives 1;
// "000", "+5" and " 5" give 0.
int IsPositiveNumber(const std::string& text) {
  if (text.empty()) return 0;
  bool aboveZero = false;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    if (c != '0') aboveZero = true;
  }
  return aboveZero ? 1 : 0;
}

std::string GetDirectoryPart(const std::string& path, char mode) {
  const std::size_t last = path.find_last_of("/\\");
  if (path.empty() || last == std::string::npos) return {};
  // `mode` is compared with the values 0 and 1, not the characters '0' and '1'. For "/a", mode 0
  // gives "/" and mode 1 gives "".
  if (mode == 0) return path.substr(0, last + 1);
  if (mode == 1) return path.substr(0, last);
  return {};
}

int PathExists(const std::string& path) {
  // Nothing is no path; with a separator appended it would be the root.
  if (path.empty()) return 0;
  const std::string bare = WithoutTrailingSeparator(path);
  // For "/" the bare text is empty, so this test is skipped and the one below decides.
  if (!bare.empty() && platform::Exists(bare)) return 1;
  return platform::Exists(path + "/") ? 1 : 0;
}

int MakeDirectory(const std::string& path) {
  const std::string bare = WithoutTrailingSeparator(path);
  if (PathExists(bare)) return 1;
  if (bare.empty()) return 0;
  return platform::MakeDirectory(bare) == platform::FileCause::none ? 1 : 0;
}

int FileExists(const std::string& path) {
  return !path.empty() && platform::Exists(path) ? 1 : 0;
}

std::string AddBackslash(const std::string& path) {
  std::string result = path;
  const std::size_t last = result.find_last_not_of(' ');
  // Blanks only (or nothing) name no directory: never the root.
  if (last == std::string::npos) return {};
  result.erase(last + 1);
  if (result.back() == '\\') result.back() = '/';
  else if (result.back() != '/') result += '/';
  return result;
}

int FileExistsInDir(const std::string& dir, const std::string& name) {
  // A blank directory adds nothing, so `name` is then tested by itself.
  return FileExists(AddBackslash(dir) + name);
}

int CreateFileIfMissing(const std::string& path) {
  if (path.empty()) return 0;
  if (platform::Exists(path)) return 1;
  platform::File file;
  int osError = 0;
  const platform::FileCause cause =
      file.Open(path, platform::FileAccess::write, platform::FileShare::denyNone,
                platform::FileCreate::createNew, &osError);
  // The close counts too: when it reports a cause the result is 0, without the existence test
  // below.
  if (cause == platform::FileCause::none) return file.Close() == platform::FileCause::none ? 1 : 0;
  // Someone else created it meanwhile: it exists, which is what was asked.
  return platform::Exists(path) ? 1 : 0;
}

int IsDrivePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return 1;
  // The length test comes first and protects the three index reads; "C:" alone is too short to
  // match.
  return path.size() > 2 && IsLetter(path[0]) && path[1] == ':' &&
                 IsSeparator(path[2])
             ? 1
             : 0;
}

int IsExistingDrivePath(const std::string& path) {
  if (!IsDrivePath(path)) return 0;
  // Roots keep their separator, because "/" would become empty and "C:\" would become "C:", a
  // different path.
  const std::string bare =
      path.size() > 1 && !IsDriveRoot(path) ? WithoutTrailingSeparator(path) : path;
  return platform::Exists(bare) ? 1 : 0;
}

int IsDirectoryWritable(const std::string& dir) {
  const std::string directory = AddBackslash(dir);
  if (directory.empty()) return 0;
  // The unique name is created on disk already, so nobody else can take it.
  const std::string name = MakeUniqueFileName(directory, ".tmp");
  if (name.empty()) return 0;
  // AddBackslash has ensured the '/' at the end, so plain joining is enough.
  const std::string path = directory + name;
  platform::File file;
  bool written = file.Open(path, platform::FileAccess::write,
                           platform::FileShare::exclusive,
                           platform::FileCreate::openExisting) ==
                     platform::FileCause::none &&
                 file.Write("Test");
  // Close stands on the left of && so that it runs even when the open or the write failed. A
  // failed close makes the whole test fail.
  written = file.Close() == platform::FileCause::none && written;
  // Deletion is tried whatever happened before, so a failed write does not by itself leave the
  // test file behind. It comes after the close, when this function no longer holds the file open.
  const bool deleted = platform::DeleteFile(path) == platform::FileCause::none;
  return written && deleted ? 1 : 0;
}

// Gentler than AddBackslash: blanks and a trailing '\' stay as they are, so "/in " becomes "/in
// /".
void AppendBackslash(std::string& path) {
  if (!path.empty() && !IsSeparator(path.back())) path += '/';
}

void StripBackslash(std::string& path) {
  if (path.size() <= 1 || !IsSeparator(path.back())) return;
  // Only the colon is tested, not a drive letter, so "/a:/" keeps its separator as well.
  if (path.size() >= 2 && path[path.size() - 2] == ':') return;  // "C:\"
  path.pop_back();
}

std::string GetWindowsDirectoryText() { return platform::WindowsDirectory(); }

std::string GetSystemDirectoryText() {
  const std::string windows = platform::WindowsDirectory();
  // An empty Windows directory is passed on as empty, so callers have one failure value to test
  // instead of a path built on nothing.
  return windows.empty() ? std::string() : platform::JoinPath(windows, "system32");
}

std::string GetSystemDir() { return GetSystemDirectoryText(); }
