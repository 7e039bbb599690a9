/*
 * Keeps three registry hives as in-memory trees, each backed by one text file in a "registry"
 * directory. A RegKey holds a root and a list of names, not a node pointer, so each operation
 * walks the tree again and a deleted key shows up as NotFound. Reads go through ReadKey and
 * changes through WriteHive; both call LoadHive, which parses the file again when its identity
 * differs from the cached one. The trees are shared under g_mutex, and WriteHive takes the
 * directory lock before that mutex. Typed getters and setters are thin layers over QueryValue and
 * SetValue, which carry raw bytes.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "platform/atomic_file.h"
#include "platform/dirs.h"

namespace platform {
namespace {

// ---------------------------------------------------------------------------
// The tree of one hive.

struct Node {
  // Empty for the root node of a hive, which has no name of its own.
  std::string name;       // spelling given at creation
  std::string className;
  std::vector<RegValue> values;                          // order of first write
  // The map's order decides both the order EnumSubKeys reports and the order in the hive file.
  // Nodes are held by pointer, so adding a sibling does not move a node someone is walking.
  std::map<std::string, std::unique_ptr<Node>> children;  // by folded name
};

// Names compare as Windows compares them: upper-cased, so "_" sorts after
// the letters.
std::string Fold(std::string_view text) {
  // Works on ASCII letters alone: bytes above 0x7F pass unchanged, so accented letters that differ
  // in case give different keys.
  std::string folded(text);
  for (char& c : folded)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return folded;
}

bool SameName(std::string_view a, std::string_view b) {
  // Lengths can be compared first because the case mapping works byte for byte. Folding to lower
  // case here and to upper case in Fold makes no difference: this function answers equality, not
  // order.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Empty parts are dropped, so "\A\\B\" gives A and B, and "" or "\" gives no names at all, which
// the callers take as the hive's root. OpenSubKey and CreateSubKey rely on this when they join an
// empty path() and a sub-path with a backslash.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // With `<=` the loop may run once more at the very end, where the empty part is skipped; start
  // then becomes size + 1 and the loop stops.
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Returns a pointer owned by the tree, good while g_mutex is held and the node is not erased.
Node* Child(Node* node, std::string_view name) {
  auto it = node->children.find(Fold(name));
  return it == node->children.end() ? nullptr : it->second.get();
}

// An empty list of names returns the root itself.
Node* Find(Node* root, const std::vector<std::string>& names) {
  Node* node = root;
  for (const std::string& name : names) {
    node = Child(node, name);
    if (!node) return nullptr;
  }
  return node;
}

// Walks to a key, creating what is missing; `stored` receives the path in
// stored spelling, `created` whether anything was added.
Node* FindOrCreate(Node* root, const std::vector<std::string>& names,
                   std::string_view className, std::vector<std::string>* stored,
                   bool* created) {
  Node* node = root;
  for (const std::string& name : names) {
    // operator[] inserts an empty slot for a missing name, so it must be filled at once: the rest
    // of the code dereferences children without a null check.
    std::unique_ptr<Node>& slot = node->children[Fold(name)];
    if (!slot) {
      slot = std::make_unique<Node>();
      slot->name = name;
      // Every key created along the way gets this class, intermediate ones included; keys that
      // existed keep theirs.
      slot->className = std::string(className);
      if (created) *created = true;
    }
    node = slot.get();
    // Takes the name from the node, not from the caller, so opening "software" yields "Software"
    // if that is how it was created.
    if (stored) stored->push_back(node->name);
  }
  return node;
}

// The pointer goes stale as soon as a value is added to or erased from the node, since the values
// sit in a vector.
RegValue* FindValue(Node* node, std::string_view name) {
  for (RegValue& value : node->values)
    if (SameName(value.name, name)) return &value;
  return nullptr;
}

void PutValue(Node* node, std::string_view name, std::uint32_t type,
              std::string_view data) {
  // An existing value keeps its place and its old spelling; type and data change. This also keeps
  // each name unique within a node, which DeleteValue depends on when it stops at the first match.
  if (RegValue* value = FindValue(node, name)) {
    value->type = type;
    value->data = std::string(data);
    return;
  }
  node->values.push_back(RegValue{std::string(name), type, std::string(data)});
}

// A deep copy: it shares no node with the original, so either can be changed while the other is
// read.
std::unique_ptr<Node> Clone(const Node& node) {
  auto copy = std::make_unique<Node>();
  copy->name = node.name;
  copy->className = node.className;
  copy->values = node.values;
  for (const auto& [folded, child] : node.children) copy->children[folded] = Clone(*child);
  return copy;
}

// Merges `source` (its values, classes and sub-keys) into `target`.
void MergeInto(const Node& source, Node* target) {
  // Values of the same name are overwritten, while values that exist in the target alone stay. The
  // target's own class is left as it is; the caller decides it.
  for (const RegValue& value : source.values) PutValue(target, value.name, value.type, value.data);
  for (const auto& [folded, child] : source.children) {
    // The map key is already folded, so it can be used in the target directly. A sub-key that
    // exists there keeps its spelling and class and is merged into, not replaced.
    std::unique_ptr<Node>& slot = target->children[folded];
    if (!slot) {
      slot = std::make_unique<Node>();
      slot->name = child->name;
      slot->className = child->className;
    }
    MergeInto(*child, slot.get());
  }
}

// ---------------------------------------------------------------------------
// The text form of a hive file:
//
//   MGW registry hive 1
//   [Software\Microsoft\Windows NT]
//   class "text"                          (only when the key has a class)
//   "value name" TYPE "data"
//
// Keys appear parent first, sub-keys in folded-name order.  In names and
// data every byte outside printable ASCII and each of % " \ [ ] is written
// as %XX, so any bytes survive and a field never contains its delimiters.

constexpr std::string_view kMagic = "MGW registry hive 1";

void Escape(std::string_view text, std::string* out) {
  static const char kHex[] = "0123456789ABCDEF";
  // The loop variable must be unsigned: with a signed char, bytes from 0x80 up would be negative
  // and c >> 4 would index outside kHex. A backslash, 0x5C, becomes "%5C".
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7F || c == '%' || c == '"' || c == '\\' || c == '[' || c == ']') {
      out->push_back('%');
      out->push_back(kHex[c >> 4]);
      out->push_back(kHex[c & 0x0F]);
    } else {
      out->push_back(static_cast<char>(c));
    }
  }
}

// Lower-case digits are accepted too, although Escape writes upper case.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(std::string_view text, std::string* out) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    // Both digits must be inside the text: "%41" has size 3 and passes at i = 0, giving 'A', while
    // "%4" is refused.
    if (i + 2 >= text.size()) return false;
    int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<char>(high * 16 + low));
    i += 2;
  }
  return true;
}

// `path` is the escaped path of this node and is shared by the whole recursion; each call must
// leave it as it found it. The root has an empty path and is written as "[]", which Parse maps
// back to the root.
void WriteNode(const Node& node, std::string& path, std::string* out) {
  out->push_back('[');
  out->append(path);
  out->append("]\n");
  if (!node.className.empty()) {
    out->append("class \"");
    Escape(node.className, out);
    out->append("\"\n");
  }
  for (const RegValue& value : node.values) {
    out->push_back('"');
    Escape(value.name, out);
    out->append("\" ");
    out->append(std::to_string(value.type));
    out->append(" \"");
    Escape(value.data, out);
    out->append("\"\n");
  }
  for (const auto& [folded, child] : node.children) {
    // Remembers the parent's length so that the child's part can be cut off again. From "Software"
    // (8 bytes) the path grows to "Software\Windows NT" and returns to 8 for the next child.
    std::size_t mark = path.size();
    if (!path.empty()) path.push_back('\\');
    // Each name is escaped on its own, after the separator is added, so a backslash in the path
    // text is a separator and one inside a name reads %5C.
    Escape(child->name, &path);
    WriteNode(*child, path, out);
    path.resize(mark);
  }
}

std::string Serialize(const Node& root) {
  std::string out(kMagic);
  out.push_back('\n');
  std::string path;
  WriteNode(root, path, &out);
  return out;
}

// Reads a quoted field at `pos` ("..." without any raw quote inside).
bool QuotedField(std::string_view line, std::size_t* pos, std::string* text) {
  // On success *pos ends up just behind the closing quote; on failure it is unchanged. Searching
  // for the next raw quote is enough because Escape writes quotes inside a field as %22.
  if (*pos >= line.size() || line[*pos] != '"') return false;
  std::size_t end = line.find('"', *pos + 1);
  if (end == std::string_view::npos) return false;
  if (!Unescape(line.substr(*pos + 1, end - *pos - 1), text)) return false;
  *pos = end + 1;
  return true;
}

// Rebuilds the tree from the text and refuses the whole file at the first malformed line. On false
// the root may hold the part read so far, so LoadHive throws it away.
bool Parse(std::string_view text, Node* root) {
  root->values.clear();
  root->children.clear();
  root->className.clear();
  // A file of zero bytes counts as an empty hive, without the magic line.
  if (text.empty()) return true;
  std::size_t start = 0;
  bool first = true;
  Node* current = nullptr;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Files with CR LF line ends are read as well. A raw CR inside a field cannot be hit, since
    // Escape writes it as %0D.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      if (line != kMagic) return false;
      first = false;
      continue;
    }
    if (line.empty()) continue;
    if (line.front() == '[') {
      // A line of just "[" fails here because its last character is '[' too, so the length minus 2
      // below cannot go under zero.
      if (line.back() != ']') return false;
      std::vector<std::string> names;
      std::string_view inner = line.substr(1, line.size() - 2);
      std::size_t at = 0;
      // An empty inner text gives no names and so selects the root. Otherwise `<=` lets the loop
      // look behind a trailing backslash: for "A\" the second round finds an empty name and the
      // file is refused.
      while (at <= inner.size() && !inner.empty()) {
        std::size_t sep = inner.find('\\', at);
        if (sep == std::string_view::npos) sep = inner.size();
        std::string name;
        // Splitting comes before unescaping, so %5C inside a name does not act as a separator.
        if (sep == at || !Unescape(inner.substr(at, sep - at), &name)) return false;
        names.push_back(std::move(name));
        at = sep + 1;
      }
      // Missing parents are created on the way. No class is passed because it arrives on a later
      // "class" line, and a header that occurs twice goes on filling the same node.
      current = FindOrCreate(root, names, {}, nullptr, nullptr);
      continue;
    }
    // Value and class lines need a key header before them.
    if (!current) return false;
    std::size_t pos = 0;
    // Cannot be confused with a value line, as those start with a quote.
    if (line.substr(0, 6) == "class ") {
      pos = 6;
      if (!QuotedField(line, &pos, &current->className) || pos != line.size()) return false;
      continue;
    }
    std::string name, data;
    if (!QuotedField(line, &pos, &name)) return false;
    if (pos >= line.size() || line[pos] != ' ') return false;
    ++pos;
    std::uint64_t type = 0;
    std::size_t digits = 0;
    // Ten digits are enough for 4294967295 and cannot overflow the 64-bit sum. An eleventh digit
    // stays unread and fails the check for a blank below.
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9' && digits < 10) {
      type = type * 10 + static_cast<std::uint64_t>(line[pos] - '0');
      ++pos;
      ++digits;
    }
    if (digits == 0 || type > 0xFFFFFFFFu) return false;
    if (pos >= line.size() || line[pos] != ' ') return false;
    ++pos;
    if (!QuotedField(line, &pos, &data) || pos != line.size()) return false;
    // If a name occurs twice under one key, the later line wins.
    PutValue(current, name, static_cast<std::uint32_t>(type), data);
  }
  return !first;
}

// ---------------------------------------------------------------------------
// The hives of this process: one cached tree per hive file.

struct FileIdentity {
  // Two default identities are equal, so a hive cached as missing stays valid while its file is
  // still missing.
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtimeNanos = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.exists = true;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  // Seconds and nanoseconds are joined into one number: 1700000000 s becomes 1.7e18, well below
  // the 64-bit limit of about 9.2e18.
  id.mtimeNanos = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return id;
}

struct Hive {
  // True when `root` and `state` describe the file that `path` and `identity` name. Setting it to
  // false forces LoadHive to read again.
  bool loaded = false;
  std::string path;
  FileIdentity identity;
  // Must be checked before `root` is used: after a failure the tree may be empty or left from an
  // earlier load.
  RegResult state = RegResult::Ok;
  Node root;
};

std::mutex g_mutex;  // guards g_hives
// Indexed by the numeric value of RegRoot, which therefore has to stay within 0..2; a further root
// needs a larger array and its own file name in HiveFileName.
Hive g_hives[3];
// Atomic because RegistryParseCount reads it without taking g_mutex.
std::atomic<std::uint64_t> g_parseCount{0};

const char* HiveFileName(RegRoot root) {
  switch (root) {
    case RegRoot::LocalMachine: return "HKLM.hive";
    case RegRoot::CurrentUser: return "HKCU.hive";
    case RegRoot::ClassesRoot: return "HKCR.hive";
  }
  return "HKLM.hive";
}

std::string RegistryDirectory() { return JoinPath(WindowsDirectory(), "registry"); }

std::string HivePath(RegRoot root) { return JoinPath(RegistryDirectory(), HiveFileName(root)); }

// Brings the cached tree of a hive up to date with its file.  g_mutex held.
Hive& LoadHive(RegRoot root) {
  Hive& hive = g_hives[static_cast<int>(root)];
  std::string path = HivePath(root);
  struct stat st {};
  FileIdentity now;
  // This stat runs on every access and is what notices changes made by other processes.
  if (::stat(path.c_str(), &st) == 0) {
    // When stat fails because the file or its directory is missing, `now` keeps exists == false
    // and the hive is treated as empty. Other errors are reported and tried again at the next
    // access.
    now = IdentityOf(st);
  } else if (errno != ENOENT && errno != ENOTDIR) {
    hive.loaded = false;
    hive.state = RegResult::IoError;
    return hive;
  }
  // The path is compared too because it is worked out afresh for each call and may change with
  // WindowsDirectory(). A Corrupt hive also returns here, with its state kept.
  if (hive.loaded && hive.path == path && hive.identity == now) return hive;

  hive.loaded = false;
  hive.path = path;
  // Drops the old tree, so Node pointers from an earlier call are dead after a reload.
  hive.root = Node();
  if (!now.exists) {
    hive.identity = now;
    hive.state = RegResult::Ok;
    hive.loaded = true;
    return hive;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // The file may vanish between stat and open. That counts as a missing, empty hive and is
    // cached as such; any other failure leaves `loaded` false so that the next call retries.
    // Nothing may come between open and these lines that could change errno.
    hive.state = errno == ENOENT ? RegResult::Ok : RegResult::IoError;
    hive.identity = FileIdentity();
    hive.loaded = errno == ENOENT;
    return hive;
  }
  // What is read is described by the open file, whatever replaced the name
  // since the stat above.
  std::string text;
  bool readOk = ::fstat(fd, &st) == 0;
  if (readOk) {
    text.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (readOk) {
      // Room is added before a full buffer is read into, as a read of 0 bytes would look like the
      // end of the file. With 100 bytes the first read fills the buffer, the next gets 4096 more
      // bytes of room and returns 0, and the text is cut back to 100. A file that grew since fstat
      // is read to its end.
      if (got == text.size()) text.resize(text.size() + 4096);
      ssize_t n = ::read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) readOk = false;
      else if (n == 0) break;
      else got += static_cast<std::size_t>(n);
    }
    text.resize(got);
  }
  ::close(fd);
  if (!readOk) {
    hive.state = RegResult::IoError;
    return hive;
  }
  // `st` now holds the fstat result, so the cached identity belongs to the bytes just read.
  hive.identity = IdentityOf(st);
  ++g_parseCount;
  if (Parse(text, &hive.root)) {
    hive.state = RegResult::Ok;
  } else {
    // Removes what Parse had built before it met the bad line.
    hive.root = Node();
    hive.state = RegResult::Corrupt;
  }
  hive.loaded = true;  // a corrupt file is not parsed again until it changes
  return hive;
}

// Runs `read` on the key `names` of a hive as it is now.
RegResult ReadKey(RegRoot root, const std::vector<std::string>& names,
                  const std::function<RegResult(Node&)>& read) {
  // Held until `read` returns. g_mutex is not recursive, so the callback must not call RegKey
  // methods, and it has to copy out what it needs rather than keep a pointer to the node.
  std::lock_guard<std::mutex> guard(g_mutex);
  Hive& hive = LoadHive(root);
  if (hive.state != RegResult::Ok) return hive.state;
  Node* node = Find(&hive.root, names);
  if (!node) return RegResult::NotFound;
  return read(*node);
}

// Read-modify-write of a hive: `change` edits the tree and says whether it
// changed anything; the hive file is replaced only then.  `change` may read
// other hives (through LoadHive) while it runs.
RegResult WriteHive(RegRoot root, const std::function<RegResult(Node& root, bool* changed)>& change) {
  std::string directory = RegistryDirectory();
  // Creates the last directory level alone; the Windows directory must exist already.
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) return RegResult::IoError;
  std::string path = JoinPath(directory, HiveFileName(root));
  // Taken before g_mutex, so a wait for another writer's lock does not block this process's
  // readers. Keep this order everywhere, or two threads could wait for each other.
  DirectoryLock lock(path);
  if (!lock.held()) return RegResult::IoError;
  std::lock_guard<std::mutex> guard(g_mutex);
  // Must come after the directory lock: the tree is then brought up to date while other writers
  // that take the lock are kept out, so their updates are not overwritten.
  Hive& hive = LoadHive(root);
  // A corrupt hive is refused here, so its file is not replaced by an empty one.
  if (hive.state != RegResult::Ok) return hive.state;
  bool changed = false;
  RegResult result = change(hive.root, &changed);
  // `change` must set the flag whenever it touches the tree. An edit left unreported would stay in
  // the cache without reaching the file.
  if (!changed) return result;
  if (!ReplaceFileContents(path, Serialize(hive.root), 0600)) {
    hive.loaded = false;  // the tree holds what the file does not: read again
    return RegResult::IoError;
  }
  struct stat st {};
  // Takes over the identity of the new file, so this process does not parse its own write again.
  // If stat fails the write still counts, and the next access reloads the hive.
  if (::stat(path.c_str(), &st) == 0) {
    hive.identity = IdentityOf(st);
  } else {
    hive.loaded = false;
  }
  return result;
}

}  // namespace

const char* RegResultText(RegResult result) {
  switch (result) {
    case RegResult::Ok: return "ok";
    case RegResult::NotFound: return "not found";
    case RegResult::WrongType: return "wrong type";
    case RegResult::InvalidArgument: return "invalid argument";
    case RegResult::Corrupt: return "registry file corrupt";
    case RegResult::IoError: return "registry file cannot be read or written";
  }
  // Reached for a value that is none of the enumerators.
  return "unknown";
}

std::uint64_t RegistryParseCount() { return g_parseCount.load(); }

// ---------------------------------------------------------------------------
// Keys

RegResult RegKey::Open(RegRoot root, std::string_view path, RegKey* key) {
  if (!key) return RegResult::InvalidArgument;
  *key = RegKey();
  std::vector<std::string> stored;
  // Starts at the hive's root with an empty name list and walks by itself, because it needs the
  // stored spelling of each name, which Find does not give.
  RegResult rc = ReadKey(root, {}, [&](Node& hiveRoot) {
    Node* node = &hiveRoot;
    for (const std::string& name : SplitPath(path)) {
      node = Child(node, name);
      if (!node) return RegResult::NotFound;
      stored.push_back(node->name);
    }
    return RegResult::Ok;
  });
  if (rc != RegResult::Ok) return rc;
  key->root_ = root;
  // Set after the whole path was found; on failure `key` stays as it was reset above.
  key->names_ = std::move(stored);
  key->open_ = true;
  return RegResult::Ok;
}

RegResult RegKey::Create(RegRoot root, std::string_view path, RegKey* key,
                         std::string_view className) {
  if (!key) return RegResult::InvalidArgument;
  *key = RegKey();
  std::vector<std::string> names = SplitPath(path);
  // An existing key needs no write (and no lock): open it.
  RegKey existing;
  // Opening first also means that `className` has no effect on a key that exists.
  RegResult rc = Open(root, path, &existing);
  if (rc == RegResult::Ok) {
    *key = std::move(existing);
    return rc;
  }
  if (rc != RegResult::NotFound) return rc;
  std::vector<std::string> stored;
  rc = WriteHive(root, [&](Node& hiveRoot, bool* changed) {
    stored.clear();
    // The key may have been created by someone else since Open. Then nothing is added, `changed`
    // stays false, no file is written, and `stored` still receives the spelling found.
    FindOrCreate(&hiveRoot, names, className, &stored, changed);
    return RegResult::Ok;
  });
  if (rc != RegResult::Ok) return rc;
  key->root_ = root;
  key->names_ = std::move(stored);
  key->open_ = true;
  return RegResult::Ok;
}

std::string RegKey::path() const {
  std::string text;
  for (const std::string& name : names_) {
    if (!text.empty()) text.push_back('\\');
    text += name;
  }
  return text;
}

RegResult RegKey::OpenSubKey(std::string_view subPath, RegKey* key) const {
  if (!open_ || !key) return RegResult::InvalidArgument;
  // An empty sub-path opens the same key again, since SplitPath drops the trailing backslash.
  return Open(root_, path() + "\\" + std::string(subPath), key);
}

RegResult RegKey::CreateSubKey(std::string_view subPath, RegKey* key,
                               std::string_view className) const {
  if (!open_ || !key) return RegResult::InvalidArgument;
  // The key itself must still exist: a deleted key gets no new sub-keys.
  RegResult rc = ReadKey(root_, names_, [](Node&) { return RegResult::Ok; });
  if (rc != RegResult::Ok) return rc;
  return Create(root_, path() + "\\" + std::string(subPath), key, className);
}

RegResult RegKey::DeleteTree(std::string_view subPath) const {
  if (!open_) return RegResult::InvalidArgument;
  std::vector<std::string> sub = SplitPath(subPath);
  // A key cannot delete itself this way, nor can the root of a hive be removed.
  if (sub.empty()) return RegResult::InvalidArgument;
  return WriteHive(root_, [&](Node& hiveRoot, bool* changed) {
    Node* parent = Find(&hiveRoot, names_);
    if (!parent) return RegResult::NotFound;
    // The last name is the key to remove and the names before it lead to its parent: for "A\B" the
    // walk ends at A and B is erased there. This shortens `sub`, so the callback works for one
    // call, which is what WriteHive makes.
    std::string last = sub.back();
    sub.pop_back();
    parent = Find(parent, sub);
    if (!parent) return RegResult::NotFound;
    // Erasing the map entry frees the node and everything below it.
    if (parent->children.erase(Fold(last)) == 0) return RegResult::NotFound;
    *changed = true;
    return RegResult::Ok;
  });
}

RegResult RegKey::EnumSubKeys(std::vector<std::string>* names) const {
  if (!open_ || !names) return RegResult::InvalidArgument;
  // Cleared before the read, so a failed call leaves an empty list and not the previous contents.
  names->clear();
  return ReadKey(root_, names_, [&](Node& node) {
    for (const auto& [folded, child] : node.children) names->push_back(child->name);
    return RegResult::Ok;
  });
}

RegResult RegKey::ClassName(std::string* className) const {
  if (!open_ || !className) return RegResult::InvalidArgument;
  return ReadKey(root_, names_, [&](Node& node) {
    *className = node.className;
    return RegResult::Ok;
  });
}

// ---------------------------------------------------------------------------
// Values

RegResult RegKey::QueryValue(std::string_view name, RegValue* value) const {
  if (!open_ || !value) return RegResult::InvalidArgument;
  return ReadKey(root_, names_, [&](Node& node) {
    // The value is copied out while g_mutex is held; the pointer itself must not outlive the
    // callback.
    const RegValue* found = FindValue(&node, name);
    if (!found) return RegResult::NotFound;
    *value = *found;
    return RegResult::Ok;
  });
}

RegResult RegKey::EnumValues(std::vector<RegValue>* values) const {
  if (!open_ || !values) return RegResult::InvalidArgument;
  values->clear();
  return ReadKey(root_, names_, [&](Node& node) {
    *values = node.values;
    return RegResult::Ok;
  });
}

RegResult RegKey::GetString(std::string_view name, std::string* text) const {
  if (!text) return RegResult::InvalidArgument;
  RegValue value;
  RegResult rc = QueryValue(name, &value);
  if (rc != RegResult::Ok) return rc;
  if (value.type != kRegSz && value.type != kRegExpandSz) return RegResult::WrongType;
  *text = value.data.substr(0, value.data.find('\0'));
  return RegResult::Ok;
}

RegResult RegKey::GetDword(std::string_view name, std::uint32_t* number) const {
  if (!number) return RegResult::InvalidArgument;
  RegValue value;
  RegResult rc = QueryValue(name, &value);
  if (rc != RegResult::Ok) return rc;
  // The size is checked as well as the type, because SetValue accepts data of any length for any
  // type and the code below reads four bytes.
  if (value.type != kRegDword || value.data.size() != 4) return RegResult::WrongType;
  // Unsigned bytes keep values from 0x80 up from being sign-extended. The lowest byte comes first,
  // whatever the machine's byte order: 01 02 00 00 gives 1 + 2 * 256 = 513.
  const auto* bytes = reinterpret_cast<const unsigned char*>(value.data.data());
  *number = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
            static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return RegResult::Ok;
}

RegResult RegKey::GetMultiString(std::string_view name, std::vector<std::string>* texts) const {
  if (!texts) return RegResult::InvalidArgument;
  RegValue value;
  RegResult rc = QueryValue(name, &value);
  if (rc != RegResult::Ok) return rc;
  if (value.type != kRegMultiSz) return RegResult::WrongType;
  texts->clear();
  // "a\0b\0\0" gives "a" from 0 to 1 and "b" from 2 to 3, then start and end are both 4 and the
  // list ends. Data without the closing NULs is accepted too; its last piece runs to the end.
  std::size_t start = 0;
  while (start < value.data.size()) {
    std::size_t end = value.data.find('\0', start);
    if (end == std::string::npos) end = value.data.size();
    if (end == start) break;  // the empty string that ends the list
    texts->push_back(value.data.substr(start, end - start));
    start = end + 1;
  }
  return RegResult::Ok;
}

RegResult RegKey::GetBinary(std::string_view name, std::string* bytes) const {
  if (!bytes) return RegResult::InvalidArgument;
  RegValue value;
  RegResult rc = QueryValue(name, &value);
  if (rc != RegResult::Ok) return rc;
  if (value.type != kRegBinary) return RegResult::WrongType;
  *bytes = value.data;
  return RegResult::Ok;
}

RegResult RegKey::SetValue(std::string_view name, std::uint32_t type, std::string_view data) const {
  if (!open_) return RegResult::InvalidArgument;
  return WriteHive(root_, [&](Node& hiveRoot, bool* changed) {
    Node* node = Find(&hiveRoot, names_);
    if (!node) return RegResult::NotFound;
    const RegValue* old = FindValue(node, name);
    // Writing the same type and data again leaves `changed` false, so the file is not replaced.
    // The data is compared byte for byte, including any closing NUL.
    if (old && old->type == type && old->data == data) return RegResult::Ok;
    PutValue(node, name, type, data);
    *changed = true;
    return RegResult::Ok;
  });
}

RegResult RegKey::SetString(std::string_view name, std::string_view text, std::uint32_t type) const {
  if (type != kRegSz && type != kRegExpandSz) return RegResult::InvalidArgument;
  std::string data(text);
  // The closing NUL is part of the stored data, so QueryValue returns "abc" as 4 bytes while
  // GetString returns 3.
  data.push_back('\0');
  return SetValue(name, type, data);
}

RegResult RegKey::SetDword(std::string_view name, std::uint32_t number) const {
  char bytes[4] = {static_cast<char>(number & 0xFF), static_cast<char>((number >> 8) & 0xFF),
                   static_cast<char>((number >> 16) & 0xFF), static_cast<char>((number >> 24) & 0xFF)};
  // The length is given explicitly because the bytes may contain zeros: 513 is stored as 01 02 00
  // 00.
  return SetValue(name, kRegDword, std::string_view(bytes, 4));
}

RegResult RegKey::SetMultiString(std::string_view name, const std::vector<std::string>& texts) const {
  std::string data;
  for (const std::string& text : texts) {
    // An empty text would read back as the end of the list, and a NUL inside one would split it in
    // two.
    if (text.empty() || text.find('\0') != std::string::npos) return RegResult::InvalidArgument;
    data += text;
    data.push_back('\0');
  }
  // Ends the list. An empty vector is stored as a single NUL, which GetMultiString reads back as
  // no texts.
  data.push_back('\0');
  return SetValue(name, kRegMultiSz, data);
}

RegResult RegKey::SetBinary(std::string_view name, std::string_view bytes) const {
  return SetValue(name, kRegBinary, bytes);
}

RegResult RegKey::DeleteValue(std::string_view name) const {
  if (!open_) return RegResult::InvalidArgument;
  return WriteHive(root_, [&](Node& hiveRoot, bool* changed) {
    Node* node = Find(&hiveRoot, names_);
    if (!node) return RegResult::NotFound;
    for (auto it = node->values.begin(); it != node->values.end(); ++it) {
      if (SameName(it->name, name)) {
        node->values.erase(it);
        *changed = true;
        // Leaves at once because erase has invalidated the iterator.
        return RegResult::Ok;
      }
    }
    return RegResult::NotFound;
  });
}

// ---------------------------------------------------------------------------

RegResult CopyKeyTree(RegRoot sourceRoot, std::string_view sourcePath, RegRoot destinationRoot,
                      std::string_view destinationPath, std::string_view className) {
  // An empty path stands for the root of the hive, on either side.
  std::vector<std::string> source = SplitPath(sourcePath);
  std::vector<std::string> destination = SplitPath(destinationPath);
  return WriteHive(destinationRoot, [&](Node& destinationHive, bool* changed) {
    // g_mutex is held: the source is read as it is at this moment.
    Node* sourceTree = &destinationHive;
    // Within one hive the tree at hand is used directly. For another hive LoadHive is called, not
    // ReadKey, which would lock g_mutex a second time.
    if (sourceRoot != destinationRoot) {
      Hive& sourceHive = LoadHive(sourceRoot);
      if (sourceHive.state != RegResult::Ok) return sourceHive.state;
      sourceTree = &sourceHive.root;
    }
    Node* from = Find(sourceTree, source);
    // Checked before the destination is created, so a missing source leaves the tree and the file
    // unchanged.
    if (!from) return RegResult::NotFound;
    // The copy is needed when the destination lies inside the source. Copying "A" to "A\B"
    // straight from the live tree would reach B among A's children and go on adding B under B
    // without end.
    std::unique_ptr<Node> snapshot = Clone(*from);
    // `className` goes to the keys created on this path; the class of the source's top key is not
    // carried over. Sub-keys that MergeInto creates take theirs from the source.
    Node* to = FindOrCreate(&destinationHive, destination, className, nullptr, nullptr);
    MergeInto(*snapshot, to);
    *changed = true;
    return RegResult::Ok;
  });
}

}  // namespace platform
