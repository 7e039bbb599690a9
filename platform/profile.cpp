#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "platform/atomic_file.h"
#include "platform/dirs.h"
#include "platform/fs.h"

namespace platform {
namespace {

// ---------------------------------------------------------------- text rules

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Windows-1252 lower case: ASCII, the accented capitals 0xC0-0xDE (but the
// multiplication sign 0xD7), and the pairs S/Z/OE caron and Y diaeresis.
unsigned char FoldByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<unsigned char>(c + 0x10);
  if (c == 0x9F) return 0xFF;
  return c;
}

std::string Fold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = static_cast<char>(FoldByte(static_cast<unsigned char>(c)));
  return folded;
}

std::string Cut(std::string text, std::size_t bufferSize) {
  if (bufferSize == 0) return text;
  if (text.size() > bufferSize - 1) text.resize(bufferSize - 1);
  return text;
}

// One pair of matching quotes around the whole value is dropped.
std::string_view Unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

enum class LineKind { kBlank, kComment, kHeader, kKey, kOther };

struct LineInfo {
  LineKind kind = LineKind::kBlank;
  std::string_view name;                  // section (kHeader) or key (kKey)
  std::optional<std::string_view> value;  // kKey: text after '=', if any
};

LineInfo Classify(std::string_view raw) {
  LineInfo info;
  std::string_view line = Trim(raw);
  if (line.empty()) return info;
  if (line.front() == ';') {
    info.kind = LineKind::kComment;
    return info;
  }
  if (line.front() == '[') {
    std::size_t close = line.rfind(']');
    if (close == std::string_view::npos || close == 0) {
      info.kind = LineKind::kOther;
      return info;
    }
    info.kind = LineKind::kHeader;
    info.name = Trim(line.substr(1, close - 1));
    return info;
  }
  std::size_t eq = line.find('=');
  std::string_view name = Trim(line.substr(0, eq));
  if (name.empty()) {
    info.kind = LineKind::kOther;
    return info;
  }
  info.kind = LineKind::kKey;
  info.name = name;
  if (eq != std::string_view::npos) info.value = Trim(line.substr(eq + 1));
  return info;
}

// Lines without their LF or CR LF; a last line without an end counts.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    std::size_t length = end - start;
    if (length > 0 && text[end - 1] == '\r') --length;
    lines.emplace_back(text, start, length);
    start = next;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::size_t total = 0;
  for (const std::string& line : lines) total += line.size() + 2;
  std::string text;
  text.reserve(total);
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// ----------------------------------------------------------- parsed files

struct ParsedSection {
  std::string name;                    // first spelling
  std::vector<std::string> keyNames;   // distinct, first spelling, file order
  // folded key -> value of its first line (nullopt: a line without '=')
  std::unordered_map<std::string, std::optional<std::string>> values;
};

struct ParsedFile {
  std::vector<ParsedSection> sections;                // distinct, file order
  std::unordered_map<std::string, std::size_t> index;  // folded name -> slot

  const ParsedSection* Find(std::string_view section) const {
    auto it = index.find(Fold(Trim(section)));
    return it == index.end() ? nullptr : &sections[it->second];
  }
};

std::atomic<std::size_t> g_parseCount{0};

std::shared_ptr<const ParsedFile> Parse(const std::string& text) {
  g_parseCount.fetch_add(1, std::memory_order_relaxed);
  auto parsed = std::make_shared<ParsedFile>();
  // Slot of the section being read; none before the first header and inside
  // a shadowed section.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t current = kNone;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    LineInfo info = Classify(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (info.kind == LineKind::kHeader) {
      std::string folded = Fold(info.name);
      if (parsed->index.count(folded) != 0) {
        current = kNone;  // a later section of the same name is shadowed
        continue;
      }
      current = parsed->sections.size();
      parsed->index.emplace(std::move(folded), current);
      parsed->sections.push_back(ParsedSection{std::string(info.name), {}, {}});
    } else if (info.kind == LineKind::kKey && current != kNone) {
      ParsedSection& target = parsed->sections[current];
      std::optional<std::string> value;
      if (info.value) value.emplace(*info.value);
      if (target.values.emplace(Fold(info.name), std::move(value)).second) {
        target.keyNames.emplace_back(info.name);
      }
    }
  }
  return parsed;
}

// ------------------------------------------------------ file name matching

std::mutex g_resolveMutex;
std::unordered_map<std::string, std::string> g_resolved;  // asked -> found

// The file a caller's path names (platform::ResolveExistingPath: the exact
// name, else case-insensitive matches), or where a new file of that name
// goes.  A match found for a missing exact name is remembered while the
// exact name stays absent and the match exists, so that reading such a
// path does not scan its directory every time.  *st (when given) receives
// the stat of the file found, and *found whether one was, so that the
// caller needs no second stat.
std::string ResolvePath(const std::string& path, struct stat* st = nullptr,
                        bool* found = nullptr) {
  struct stat own {};
  if (!st) st = &own;
  bool ignored = false;
  if (!found) found = &ignored;
  *found = true;
  if (::stat(path.c_str(), st) == 0) return path;
  {
    std::lock_guard<std::mutex> lock(g_resolveMutex);
    auto it = g_resolved.find(path);
    if (it != g_resolved.end()) {
      if (::stat(it->second.c_str(), st) == 0) return it->second;
      g_resolved.erase(it);
    }
  }
  std::string resolved;
  *found = ResolveExistingPath(path, &resolved) && ::stat(resolved.c_str(), st) == 0;
  if (resolved.empty()) return path;
  if (*found) {
    std::lock_guard<std::mutex> lock(g_resolveMutex);
    if (g_resolved.size() >= 256) g_resolved.clear();
    g_resolved[path] = resolved;
  }
  return resolved;
}

// ------------------------------------------------------------------ cache

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;

  explicit FileIdentity(const struct stat& st)
      : device(st.st_dev), inode(st.st_ino), size(st.st_size),
        mtimeSec(st.st_mtim.tv_sec), mtimeNsec(st.st_mtim.tv_nsec),
        ctimeSec(st.st_ctim.tv_sec), ctimeNsec(st.st_ctim.tv_nsec) {}
  FileIdentity() = default;
  bool operator==(const FileIdentity&) const = default;
};

struct CachedFile {
  FileIdentity identity;
  // File times are taken from a coarse clock, so a change made within the
  // same tick as the one we read may keep every field above.  Such a "racy"
  // entry keeps the bytes it was parsed from and is confirmed by comparing
  // them until a read happens after the tick has passed.
  bool racy = false;
  std::string bytes;
  std::shared_ptr<const ParsedFile> parsed;
  std::uint64_t lastUse = 0;
};

constexpr std::size_t kCacheLimit = 64;

std::mutex g_cacheMutex;
std::unordered_map<std::string, CachedFile> g_cache;
std::uint64_t g_useCounter = 0;

bool Before(std::int64_t sec, std::int64_t nsec, const timespec& when) {
  return sec < when.tv_sec || (sec == when.tv_sec && nsec < when.tv_nsec);
}

bool ReadFd(int fd, std::string* data) {
  std::string result;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    result.append(buffer, static_cast<std::size_t>(n));
  }
  *data = std::move(result);
  return true;
}

// Bumped by every write and flush of this process, so that the files a
// read scope holds (below) are checked again after a change of ours.
std::atomic<std::uint64_t> g_writeGeneration{0};

void Forget(const std::string& resolved) {
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  g_cache.erase(resolved);
}

// After a write of ours.
void Invalidate(const std::string& resolved) {
  Forget(resolved);
  g_writeGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// The files checked in this thread's open read scope (ProfileReadScope), by
// the caller's path; a null entry is a file that was missing.
struct ScopeFiles {
  int depth = 0;
  std::uint64_t generation = 0;
  std::unordered_map<std::string, std::shared_ptr<const ParsedFile>> files;
};
thread_local ScopeFiles t_scope;

// The parsed contents of the file a path names; null when it does not exist
// or cannot be read (the caller then gives its defaults).
std::shared_ptr<const ParsedFile> Load(const std::string& path) {
  struct stat st {};
  bool found = false;
  std::string resolved = ResolvePath(path, &st, &found);
  if (!found || !S_ISREG(st.st_mode)) {
    Forget(resolved);
    return nullptr;
  }
  FileIdentity seen(st);
  std::shared_ptr<const ParsedFile> candidate;  // racy entry to confirm
  std::string candidateBytes;
  {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    auto it = g_cache.find(resolved);
    if (it != g_cache.end() && it->second.identity == seen) {
      it->second.lastUse = ++g_useCounter;
      if (!it->second.racy) return it->second.parsed;
      candidate = it->second.parsed;
      candidateBytes = it->second.bytes;
    }
  }

  // Taken before reading: any later change gets a time at or after it.
  timespec readStart {};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &readStart);
  int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  std::string bytes;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadFd(fd, &bytes);
  ::close(fd);
  if (!ok) return nullptr;

  CachedFile entry;
  entry.identity = FileIdentity(st);
  entry.racy = !(Before(entry.identity.mtimeSec, entry.identity.mtimeNsec, readStart) &&
                 Before(entry.identity.ctimeSec, entry.identity.ctimeNsec, readStart));
  entry.parsed = (candidate && entry.identity == seen && bytes == candidateBytes)
                     ? candidate
                     : Parse(bytes);
  if (entry.racy) entry.bytes = std::move(bytes);
  std::shared_ptr<const ParsedFile> parsed = entry.parsed;

  std::lock_guard<std::mutex> lock(g_cacheMutex);
  if (g_cache.size() >= kCacheLimit && g_cache.count(resolved) == 0) {
    auto oldest = std::min_element(g_cache.begin(), g_cache.end(),
                                   [](const auto& a, const auto& b) {
                                     return a.second.lastUse < b.second.lastUse;
                                   });
    g_cache.erase(oldest);
  }
  entry.lastUse = ++g_useCounter;
  g_cache[resolved] = std::move(entry);
  return parsed;
}

// Load, or inside a read scope the copy already checked in it.
std::shared_ptr<const ParsedFile> LoadForRead(const std::string& path) {
  if (t_scope.depth == 0) return Load(path);
  const std::uint64_t generation = g_writeGeneration.load(std::memory_order_acquire);
  if (generation != t_scope.generation) {
    t_scope.files.clear();
    t_scope.generation = generation;
  }
  auto it = t_scope.files.find(path);
  if (it != t_scope.files.end()) return it->second;
  std::shared_ptr<const ParsedFile> parsed = Load(path);
  t_scope.files.emplace(path, parsed);
  return parsed;
}

// ---------------------------------------------------------------- writing

bool HasLineBreakOrNul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool ValidSectionName(std::string_view section) {
  return !section.empty() && !HasLineBreakOrNul(section);
}

bool ValidKeyName(std::string_view key) {
  return !key.empty() && !HasLineBreakOrNul(key) && key.find('=') == std::string_view::npos &&
         key.front() != ';' && key.front() != '[';
}

// Index of the first header line at or after `from` naming `folded`, or
// lines.size().
std::size_t FindHeader(const std::vector<std::string>& lines, std::size_t from,
                       const std::string& folded) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    LineInfo info = Classify(lines[i]);
    if (info.kind == LineKind::kHeader && Fold(info.name) == folded) return i;
  }
  return lines.size();
}

// One past the last line of the section whose header is at `header`.
std::size_t SectionEnd(const std::vector<std::string>& lines, std::size_t header) {
  for (std::size_t i = header + 1; i < lines.size(); ++i) {
    if (Classify(lines[i]).kind == LineKind::kHeader) return i;
  }
  return lines.size();
}

// An edit of a file's lines; returns whether it changed anything.
using Edit = bool (*)(std::vector<std::string>& lines, const void* context);

// Read-modify-write of one file under its directory's lock.
bool UpdateFile(const std::string& path, Edit edit, const void* context) {
  if (path.empty()) return false;
  // The directory may itself be found without regard to case: lock the one
  // found, then settle the file's name under the lock.
  std::string first = ResolvePath(path);
  DirectoryLock lock(first);
  if (!lock.held()) return false;
  std::string resolved = ResolvePath(path);
  if (DirectoryOf(resolved) != DirectoryOf(first)) return false;
  std::string original;
  struct stat st {};
  bool exists = ::stat(resolved.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && (!S_ISREG(st.st_mode) || !ReadWholeFile(resolved, &original))) return false;
  std::vector<std::string> lines = SplitLines(original);
  if (!edit(lines, context)) return true;
  bool ok = ReplaceFileContents(resolved, JoinLines(lines));
  Invalidate(resolved);
  return ok;
}

struct KeyEdit {
  std::string section;  // trimmed
  std::string key;      // trimmed
  std::optional<std::string> value;
};

bool EditKey(std::vector<std::string>& lines, const void* context) {
  const KeyEdit& edit = *static_cast<const KeyEdit*>(context);
  std::string foldedSection = Fold(edit.section);
  std::string foldedKey = Fold(edit.key);
  std::size_t header = FindHeader(lines, 0, foldedSection);

  if (!edit.value) {  // delete every line of the key in the section
    if (header == lines.size()) return false;
    std::size_t end = SectionEnd(lines, header);
    std::size_t before = lines.size();
    auto first = lines.begin() + static_cast<std::ptrdiff_t>(header + 1);
    auto last = lines.begin() + static_cast<std::ptrdiff_t>(end);
    lines.erase(std::remove_if(first, last,
                               [&](const std::string& line) {
                                 LineInfo info = Classify(line);
                                 return info.kind == LineKind::kKey &&
                                        Fold(info.name) == foldedKey;
                               }),
                last);
    return lines.size() != before;
  }

  const std::string& value = *edit.value;
  if (header == lines.size()) {  // a new section at the end of the file
    if (!lines.empty() && Classify(lines.back()).kind != LineKind::kBlank) {
      lines.emplace_back();
    }
    lines.push_back("[" + edit.section + "]");
    lines.push_back(edit.key + "=" + value);
    return true;
  }
  std::size_t end = SectionEnd(lines, header);
  std::size_t lastFilled = header;
  for (std::size_t i = header + 1; i < end; ++i) {
    LineInfo info = Classify(lines[i]);
    if (info.kind == LineKind::kKey && Fold(info.name) == foldedKey) {
      if (info.value && *info.value == value) return false;
      lines[i] = std::string(info.name) + "=" + value;
      return true;
    }
    if (info.kind != LineKind::kBlank) lastFilled = i;
  }
  lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastFilled + 1),
               edit.key + "=" + value);
  return true;
}

bool EditDeleteSection(std::vector<std::string>& lines, const void* context) {
  const std::string& folded = *static_cast<const std::string*>(context);
  bool changed = false;
  for (std::size_t header = FindHeader(lines, 0, folded); header < lines.size();
       header = FindHeader(lines, header, folded)) {
    std::size_t end = SectionEnd(lines, header);
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header),
                lines.begin() + static_cast<std::ptrdiff_t>(end));
    changed = true;
  }
  if (changed) {
    while (!lines.empty() && Classify(lines.back()).kind == LineKind::kBlank) lines.pop_back();
  }
  return changed;
}

// Names that fit whole in a profile-style list buffer of `bufferSize` bytes
// (each name and its NUL, then one closing NUL); 0: all of them.
std::vector<std::string> FitNames(std::vector<std::string> names, std::size_t bufferSize) {
  if (bufferSize == 0) return names;
  std::size_t used = 1;  // the closing NUL
  std::size_t fitting = 0;
  while (fitting < names.size() && used + names[fitting].size() + 1 <= bufferSize) {
    used += names[fitting].size() + 1;
    ++fitting;
  }
  names.resize(fitting);
  return names;
}

}  // namespace

std::string ReadProfileString(const std::string& path, const std::string& section,
                              const std::string& key, const std::string& defaultValue,
                              std::size_t bufferSize) {
  std::shared_ptr<const ParsedFile> parsed = LoadForRead(path);
  if (parsed) {
    if (const ParsedSection* found = parsed->Find(section)) {
      auto it = found->values.find(Fold(Trim(key)));
      if (it != found->values.end() && it->second) {
        return Cut(std::string(Unquote(*it->second)), bufferSize);
      }
    }
  }
  return Cut(defaultValue, bufferSize);
}

int ReadProfileInt(const std::string& path, const std::string& section,
                   const std::string& key, int defaultValue) {
  std::string text = ReadProfileString(path, section, key, std::string());
  std::string_view value = Trim(text);
  if (value.empty()) return defaultValue;
  bool negative = false;
  std::size_t pos = 0;
  if (value[0] == '+' || value[0] == '-') {
    negative = value[0] == '-';
    ++pos;
  }
  // The magnitude stops at the largest one the sign allows (INT_MIN fits).
  long long magnitude = 0;
  const long long limit = negative ? -static_cast<long long>(INT_MIN) : INT_MAX;
  for (; pos < value.size() && value[pos] >= '0' && value[pos] <= '9'; ++pos) {
    magnitude = magnitude * 10 + (value[pos] - '0');
    if (magnitude > limit) {
      magnitude = limit;
      break;
    }
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

bool WriteProfileString(const std::string& path, const std::string& section,
                        const std::string& key, const std::optional<std::string>& value) {
  KeyEdit edit{std::string(Trim(section)), std::string(Trim(key)), std::nullopt};
  if (!ValidSectionName(edit.section) || !ValidKeyName(edit.key)) return false;
  if (value) {
    // A value is one line of the file.
    std::string line = *value;
    for (char& c : line) {
      if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    }
    edit.value = std::move(line);
  }
  return UpdateFile(path, &EditKey, &edit);
}

bool DeleteProfileSection(const std::string& path, const std::string& section) {
  std::string_view name = Trim(section);
  if (!ValidSectionName(name)) return false;
  std::string folded = Fold(name);
  return UpdateFile(path, &EditDeleteSection, &folded);
}

std::vector<std::string> ProfileKeys(const std::string& path, const std::string& section,
                                     std::size_t bufferSize) {
  std::shared_ptr<const ParsedFile> parsed = LoadForRead(path);
  if (!parsed) return {};
  const ParsedSection* found = parsed->Find(section);
  if (!found) return {};
  return FitNames(found->keyNames, bufferSize);
}

std::vector<std::string> ProfileSections(const std::string& path, std::size_t bufferSize) {
  std::shared_ptr<const ParsedFile> parsed = LoadForRead(path);
  if (!parsed) return {};
  std::vector<std::string> names;
  names.reserve(parsed->sections.size());
  for (const ParsedSection& s : parsed->sections) names.push_back(s.name);
  return FitNames(std::move(names), bufferSize);
}

ProfileReadScope::ProfileReadScope() {
  if (t_scope.depth++ == 0) {
    t_scope.files.clear();
    t_scope.generation = g_writeGeneration.load(std::memory_order_acquire);
  }
}

ProfileReadScope::~ProfileReadScope() {
  if (--t_scope.depth == 0) t_scope.files.clear();
}

void ProfileReadScope::Renew() {
  t_scope.files.clear();
  t_scope.generation = g_writeGeneration.load(std::memory_order_acquire);
}

void FlushProfileCache() {
  {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cache.clear();
  }
  g_writeGeneration.fetch_add(1, std::memory_order_acq_rel);
  std::lock_guard<std::mutex> lock(g_resolveMutex);
  g_resolved.clear();
}

std::string WinIniPath() { return JoinPath(WindowsDirectory(), "WIN.INI"); }

std::string MgwIniPath() { return JoinPath(WindowsDirectory(), "MGW.INI"); }

std::size_t ProfileParseCount() { return g_parseCount.load(std::memory_order_relaxed); }

}  // namespace platform
