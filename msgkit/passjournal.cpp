#include "msgkit/passjournal.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <cstring>

#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/workdirs.h"
#include "platform/archive.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/random.h"

namespace msgkit {
namespace {

constexpr const char* kMagic = "MGWJOURNAL 1";
constexpr const char* kFileSource = "file:";

// Entries this process recorded or took up and has not completed.
std::mutex& HeldMutex() {
  static std::mutex mutex;
  return mutex;
}
std::set<std::string>& Held() {
  static std::set<std::string> held;
  return held;
}
bool IsHeld(const std::string& path) {
  std::lock_guard<std::mutex> lock(HeldMutex());
  return Held().count(path) != 0;
}
void SetHeld(const std::string& path, bool held) {
  std::lock_guard<std::mutex> lock(HeldMutex());
  if (held)
    Held().insert(path);
  else
    Held().erase(path);
}

std::uint64_t Checksum(std::string_view bytes) {
  std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::string Hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

bool HasLineBreak(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::string Slashed(std::string directory) {
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return directory;
}

// The extension of an entry's copy `number` (1 up): ".001" ... ".999",
// then ".000" onward again.
std::string CopySuffix(std::size_t number) {
  char suffix[8];
  std::snprintf(suffix, sizeof suffix, ".%03d", static_cast<int>(number % 1000));
  return suffix;
}

// Whether a source other than a file (a mailbox message) is among `sources`.
bool HasMailboxSource(const std::vector<std::string>& sources) {
  return std::any_of(sources.begin(), sources.end(),
                     [](const std::string& s) { return s.rfind(kFileSource, 0) != 0; });
}

// The parsed text of an entry file.
struct Entry {
  std::string key;
  std::vector<std::string> sources;
  std::vector<std::string> work;
  std::string image;
};

std::string HeaderText(const Entry& entry) {
  std::string text = std::string(kMagic) + "\r\nService: " + entry.key + "\r\n";
  for (const std::string& source : entry.sources) text += "Source: " + source + "\r\n";
  for (const std::string& work : entry.work) text += "Work: " + work + "\r\n";
  text += "Image: " + std::to_string(entry.image.size()) + " " + Hex(Checksum(entry.image)) +
          "\r\n\r\n";
  return text;
}

// False for anything but a whole, unchanged entry.
bool ParseEntry(const std::string& text, Entry* entry, std::string* why) {
  std::size_t at = 0;
  auto nextLine = [&](std::string* line) {
    std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos) return false;
    *line = text.substr(at, end - at);
    at = end + 2;
    return true;
  };
  std::string line;
  if (!nextLine(&line) || line != kMagic) {
    *why = "not a journal entry";
    return false;
  }
  std::size_t size = 0;
  std::string sum;
  bool imageSeen = false;
  while (nextLine(&line) && !line.empty()) {
    auto value = [&](std::string_view name) { return line.substr(name.size()); };
    if (line.rfind("Service: ", 0) == 0) {
      entry->key = value("Service: ");
    } else if (line.rfind("Source: ", 0) == 0) {
      entry->sources.push_back(value("Source: "));
    } else if (line.rfind("Work: ", 0) == 0) {
      entry->work.push_back(value("Work: "));
    } else if (line.rfind("Image: ", 0) == 0) {
      const std::string rest = value("Image: ");
      std::size_t space = rest.find(' ');
      if (space == std::string::npos) break;
      try {
        size = std::stoul(rest.substr(0, space));
      } catch (...) {
        break;
      }
      sum = rest.substr(space + 1);
      imageSeen = true;
    }
  }
  if (!imageSeen || line != "" || text.size() - at != size) {
    *why = "the entry is cut short";
    return false;
  }
  entry->image = text.substr(at);
  if (Hex(Checksum(entry->image)) != sum) {
    *why = "the entry's checksum does not match";
    return false;
  }
  return true;
}

// Identity of a file: device, inode, size, modification time.
std::string IdentityText(std::uint64_t device, std::uint64_t inode, std::int64_t size,
                         std::int64_t mtimeSec, std::int64_t mtimeNsec) {
  return std::to_string(device) + ":" + std::to_string(inode) + ":" + std::to_string(size) +
         ":" + std::to_string(mtimeSec) + "." + std::to_string(mtimeNsec);
}

// Identity of an existing regular file (a link is not followed).
std::string Identity(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
  return IdentityText(st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// The path of a file source, when `source` is one.
bool SourcePath(const std::string& source, std::string* path) {
  if (source.rfind(kFileSource, 0) != 0) return false;
  std::size_t bar = source.rfind('|');
  if (bar == std::string::npos) return false;
  *path = source.substr(5, bar - 5);
  return true;
}

// Removes a file source when it is still the file recorded; true when it
// is gone.  Its directory is flushed at once, or, with `toSync`, added to
// the directories the caller flushes once after several removals.
bool RemoveFileSource(const std::string& source, std::vector<std::string>* toSync = nullptr) {
  std::string path;
  if (!SourcePath(source, &path)) return true;
  if (PassJournal::FileSource(path) != source) return true;  // gone, or a new file
  if (platform::DeleteFile(path) != platform::FileCause::none) return false;
  const std::string directory = platform::DirectoryOf(path);
  if (!toSync)
    platform::SyncDirectory(directory);
  else if (std::find(toSync->begin(), toSync->end(), directory) == toSync->end())
    toSync->push_back(directory);
  return true;
}

bool ReadEntry(const std::string& path, Entry* entry, std::string* why) {
  std::string text;
  if (!platform::ReadWholeFile(path, &text)) {
    *why = "cannot be read";
    return false;
  }
  return ParseEntry(text, entry, why);
}

// The reservation of a new entry: XXXXXXXX.JNW created (never over an
// existing file, nor under an id that `taken` says an entry has), open for
// writing, mode 0600 like every entry.  The entry's record is written
// into this very file, flushed, and the file renamed to XXXXXXXX.JNL, so
// the record needs no temporary file of its own.  The journal's files are
// opened by no other program, so no share test is made (as RemoveOwnFile
// removes them without one).  False with *why set when no name could be
// made.
template <typename Taken>
bool CreateReservation(const std::string& directory, const Taken& taken,
                       platform::PrivateFile* reservation, std::string* id, std::string* why) {
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string drawn = platform::RandomCapitals(8);
    if (taken(drawn)) continue;
    const int err = reservation->CreateNew(directory + drawn + ".JNW", 0600);
    if (err == 0) {
      *id = drawn;
      return true;
    }
    if (err != EEXIST) break;
  }
  *why = "cannot create an entry in " + directory;
  return false;
}

// Writes `text` whole to `file` (named `path`), flushes it to the disk
// and closes it; false with *why set when any of that failed (the file is
// closed either way).
bool WriteFlushClose(platform::PrivateFile& file, std::string_view text, const std::string& path,
                     std::string* why) {
  const int err = file.WriteFlushClose(text);
  if (err != 0) *why = "cannot write " + path + ": " + std::strerror(err);
  return err == 0;
}

// A working name for a replayed file: its recorded name when free (or
// already this very file), otherwise a new name in the same directory.
bool WorkingCopy(const std::string& journalCopy, const std::string& work, std::string* path) {
  if (platform::SameFile(journalCopy, work)) {
    *path = work;
    return true;
  }
  if (!platform::Exists(work) && platform::LinkFile(journalCopy, work)) {
    *path = work;
    return true;
  }
  std::string ext;
  const std::size_t dot = work.rfind('.');
  const std::size_t slash = work.rfind('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    ext = work.substr(dot);
  std::string name;
  const std::string directory = Slashed(platform::DirectoryOf(work));
  if (platform::CreateUniqueFile(directory, ext, &name) != platform::FileCause::none)
    return false;
  if (platform::CopyFile(journalCopy, directory + name, false) != platform::FileCause::none) {
    platform::DeleteFile(directory + name);
    return false;
  }
  *path = directory + name;
  return true;
}

std::string ServiceKey(const CService& service) {
  const std::string identity = std::to_string(service.ViaIn) + "|" + service.GatewayPath +
                               "|" + service.TypeExtension;
  return Hex(Checksum(identity));
}

// The entries of a journal directory as this process knows them.  The
// directory is read once and then kept up to date by this process's own
// changes (one router writes a journal: the instance lock), so a fetch
// asks the journal about its files without listing and reading it every
// time.  The questions whose answers others' changes could alter (what
// is recorded, what is there to take up) look at the directory's version
// and read it again when it changed in a way this process did not make;
// our own writes keep the index right by themselves and look at nothing.
// As platform/fs.cpp does for its name index, the directory is also read
// again at most a second after a listing whose times fell within the
// clock's tick or that took our own changes since.
struct IndexedEntry {
  std::string key;
  std::vector<std::string> sources;
  std::size_t copies = 0;     // XXXXXXXX.001 ... of the entry
  std::int64_t modified = 0;  // the order of TakeNext, then the id
  bool ended = false;         // an .END: only its mailbox sources are left
  bool damaged = false;       // a .JNL that does not read
  // Recorded by this process: its delivery notes are only those that
  // this process wrote (noted, prepared), so none is looked for.
  bool recordedHere = false;
  bool noted = false;     // this process wrote its .DLV
  bool prepared = false;  // this process wrote its .DLP
};

struct JournalIndex {
  bool loaded = false;
  bool exists = false;
  platform::FileVersion version;
  // This process changed the directory after `version` was taken: a
  // different version met next is ours, not a sign of another's change.
  bool changedHere = false;
  std::int64_t listedAt = 0;  // monotonic seconds
  bool trustedBriefly = false;
  std::map<std::string, IndexedEntry> entries;  // by id
  // The directory held open for its flushes (SyncJournal), from the
  // first flush on.
  platform::DirectoryHandle held;
};

std::recursive_mutex& IndexMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}
std::map<std::string, JournalIndex>& Indexes() {
  static std::map<std::string, JournalIndex> indexes;
  return indexes;
}

std::int64_t MonotonicSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The entry `id` when this process recorded it, else null.
IndexedEntry* RecordedHere(JournalIndex& index, const std::string& id) {
  auto found = index.entries.find(id);
  if (found == index.entries.end() || !found->second.recordedHere) return nullptr;
  return &found->second;
}

// How a use of the index looks at the directory.
enum class Look {
  kChanges,  // a question others' changes could alter: the version is checked
  kOwnWrite  // a change of our own: the index as this process left it
};

// The look scope of this thread (PassJournal::LookScope): its depth and
// the directories looked at in it.
thread_local int t_scopeDepth = 0;
thread_local std::set<std::string>* t_looked = nullptr;
thread_local std::uint64_t t_scopeNumber = 0;
// The directories flushed in it, held open until it ends.
thread_local std::map<std::string, platform::DirectoryHandle>* t_flushed = nullptr;

// The up-to-date index of `directory` (IndexMutex held).
JournalIndex& FreshIndex(const std::string& directory, Look look) {
  JournalIndex& index = Indexes()[directory];
  if (look == Look::kChanges && t_looked != nullptr && !t_looked->insert(directory).second)
    look = Look::kOwnWrite;  // looked at already in this scope
  if (index.loaded && look == Look::kOwnWrite) return index;
  platform::FileVersion now;
  const bool exists = platform::VersionOfDirectory(directory, &now);
  // The held directory serves only while it is the directory of that name
  // (not removed, nor made anew).
  if (index.held.IsOpen() && (!exists || !index.held.Holds(now.device, now.inode)))
    index.held.Close();
  if (index.loaded && exists && index.changedHere && exists == index.exists) {
    // The version after our own changes: taken now, as it was taken just
    // after each change before.
    index.version = now;
    index.changedHere = false;
  }
  if (index.loaded && exists == index.exists && (!exists || now == index.version) &&
      (!index.trustedBriefly || MonotonicSeconds() - index.listedAt < 1))
    return index;
  const auto listed = std::chrono::system_clock::now();
  JournalIndex previous = std::move(index);
  index = JournalIndex();
  index.held = std::move(previous.held);
  index.loaded = true;
  index.exists = exists;
  index.version = now;
  index.listedAt = MonotonicSeconds();
  if (!exists) return index;
  // Times within a tick of the listing could hide a change made in it.
  const auto changed = std::chrono::system_clock::time_point(
      std::chrono::seconds(std::max(now.mtimeSec, now.ctimeSec)) +
      std::chrono::nanoseconds(std::max(now.mtimeNsec, now.ctimeNsec)));
  index.trustedBriefly = listed - changed < std::chrono::milliseconds(50);
  std::vector<platform::FileEntry> files;
  platform::FindFiles(directory, "*", &files);
  for (const platform::FileEntry& file : files) {
    if (file.directory || file.name.size() != 12 || file.name[8] != '.') continue;
    const std::string ext = file.name.substr(8);
    if (ext != ".JNL" && ext != ".END") continue;
    const std::string id = file.name.substr(0, 8);
    // An entry this process wrote and still holds is known already: it is
    // not read again.
    auto known = previous.entries.find(id);
    if (ext == ".JNL" && known != previous.entries.end() && !known->second.damaged &&
        !known->second.ended && IsHeld(directory + file.name)) {
      index.entries[id] = known->second;
      continue;
    }
    Entry entry;
    std::string why;
    const bool good = ReadEntry(directory + file.name, &entry, &why);
    if (!good && ext == ".END") continue;
    IndexedEntry& indexed = index.entries[file.name.substr(0, 8)];
    indexed.key = entry.key;
    indexed.sources = std::move(entry.sources);
    indexed.copies = entry.work.size();
    indexed.modified = file.modified;
    indexed.ended = ext == ".END";
    indexed.damaged = !good;
  }
  return index;
}

// Flushes the journal directory `directory` (IndexMutex held), so that
// the names made, renamed or removed in it survive a power cut: through a
// descriptor opened at the first flush and kept, since the journal
// flushes its directory several times for every mail (a look at the
// directory that finds it made anew lets it go, FreshIndex).  False when
// the flush failed.
bool SyncJournal(JournalIndex& index, const std::string& directory) {
  return index.held.SyncOpening(directory);
}

// Writes a note or record of the journal as a whole new file `path`
// (IndexMutex held): written under a temporary name, flushed, renamed
// over `path` and the directory flushed, so it exists whole or not at
// all.  The temporary name is one that CleanUp removes after a kill.
bool WriteJournalFile(JournalIndex& index, const std::string& directory,
                      const std::string& path, std::string_view text) {
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string temp = directory + "." + name + "." + platform::RandomCapitals(8) + ".tmp";
  platform::PrivateFile file;
  if (file.CreateNew(temp, 0600) != 0) return false;
  std::string why;
  if (!WriteFlushClose(file, text, temp, &why) || platform::RenameOwnFile(temp, path, true) != 0) {
    platform::RemoveOwnFile(temp);
    return false;
  }
  SyncJournal(index, directory);
  return true;
}

// After this process changed the directory (IndexMutex held, the index
// kept up to date with the change): the next look at the directory takes
// its new version as ours.
void Touched(JournalIndex& index) {
  if (index.exists) index.changedHere = true;
  if (!index.trustedBriefly) {
    index.trustedBriefly = true;
    index.listedAt = MonotonicSeconds();
  }
}

}  // namespace

PassJournal::LookScope::LookScope() {
  static std::atomic<std::uint64_t> scopes{0};
  if (t_scopeDepth++ == 0) {
    t_looked = new std::set<std::string>;
    t_flushed = new std::map<std::string, platform::DirectoryHandle>;
    t_scopeNumber = ++scopes;
  }
}

PassJournal::LookScope::~LookScope() {
  if (--t_scopeDepth == 0) {
    delete t_looked;
    t_looked = nullptr;
    delete t_flushed;
    t_flushed = nullptr;
    t_scopeNumber = 0;
  }
}

std::uint64_t PassJournal::LookScope::Current() { return t_scopeNumber; }

bool PassJournal::SyncDirectoryInPass(const std::string& directory) {
  constexpr std::size_t kHeldLimit = 16;  // a pass flushes a few directories
  if (t_flushed == nullptr) return platform::SyncDirectory(directory);
  if (t_flushed->size() >= kHeldLimit && t_flushed->count(directory) == 0) t_flushed->clear();
  return (*t_flushed)[directory].SyncOpening(directory);
}

PassJournal::PassJournal(const CService& service) : key_(ServiceKey(service)) {
  // The gateway's own work directory, never a service's out path (which
  // may be a peer's directory, as the fax server's out directory is).
  std::string work;
  for (const std::string& dir : WorkDirectories())
    if (!dir.empty()) {
      work = dir;
      break;
    }
  if (work.empty()) work = service.OutPath;
  directory_ = Slashed(Slashed(work) + "JOURNAL");
  CleanUpOnce();
}

PassJournal::PassJournal(std::string directory, std::string serviceKey)
    : directory_(Slashed(std::move(directory))), key_(std::move(serviceKey)) {
  CleanUpOnce();
}

void PassJournal::CleanUpOnce() const {
  // The first journal of a directory in this process clears what a killed
  // process half wrote there; only one router runs per install, so no
  // other process is writing it.
  static std::mutex mutex;
  static std::set<std::string> cleaned;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!cleaned.insert(directory_).second) return;
  }
  if (platform::IsDirectory(directory_)) CleanUp(directory_);
}

std::string PassJournal::EntryPath(const std::string& entry, const std::string& ext) const {
  return directory_ + entry + ext;
}

std::string PassJournal::FileSource(const std::string& path) {
  const std::string identity = Identity(path);
  if (identity.empty()) return "";
  return kFileSource + path + "|" + identity;
}

std::string PassJournal::FileSource(const platform::File& opened) {
  platform::FileVersion version;
  if (!opened.OpenedVersion(&version)) return "";
  return kFileSource + opened.Path() + "|" +
         IdentityText(version.device, version.inode, version.size, version.mtimeSec,
                      version.mtimeNsec);
}

namespace {

// The identity fields of a file source (device, inode, size, time).
bool SourceIdentity(const std::string& source, std::vector<std::string>* fields) {
  if (source.rfind(kFileSource, 0) != 0) return false;
  const std::size_t bar = source.rfind('|');
  if (bar == std::string::npos) return false;
  fields->clear();
  std::size_t at = bar + 1;
  for (std::size_t colon; (colon = source.find(':', at)) != std::string::npos; at = colon + 1)
    fields->push_back(source.substr(at, colon - at));
  fields->push_back(source.substr(at));
  return fields->size() == 4;
}

}  // namespace

std::int64_t PassJournal::SourceSize(const std::string& source) {
  std::vector<std::string> fields;
  if (!SourceIdentity(source, &fields)) return -1;
  return std::strtoll(fields[2].c_str(), nullptr, 10);
}

bool PassJournal::SameSourceFile(const std::string& a, const std::string& b) {
  std::vector<std::string> first, second;
  return SourceIdentity(a, &first) && SourceIdentity(b, &second) && first[0] == second[0] &&
         first[1] == second[1];
}

bool PassJournal::IsRecorded(const std::string& source) {
  if (source.empty()) return false;
  std::lock_guard<std::recursive_mutex> lock(IndexMutex());
  for (const auto& [id, entry] : FreshIndex(directory_, Look::kChanges).entries)
    if (!entry.damaged && entry.key == key_ &&
        std::find(entry.sources.begin(), entry.sources.end(), source) != entry.sources.end())
      return true;
  return false;
}

bool PassJournal::HoldsSources() {
  std::lock_guard<std::recursive_mutex> lock(IndexMutex());
  for (const auto& [id, entry] : FreshIndex(directory_, Look::kChanges).entries)
    if (!entry.damaged && entry.key == key_ && !entry.sources.empty()) return true;
  return false;
}

bool PassJournal::Record(CMessage* message, const std::vector<std::string>& sources,
                         std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!message) return fail("no message");
  std::lock_guard<std::recursive_mutex> lock(IndexMutex());
  JournalIndex& index = FreshIndex(directory_, Look::kOwnWrite);
  if (!index.exists) {
    if (platform::MakeDirectory(directory_) != platform::FileCause::none &&
        !platform::IsDirectory(directory_))
      return fail("cannot create the journal directory " + directory_);
    index.exists = true;
  }
  for (const std::string& source : sources)
    if (source.empty() || HasLineBreak(source)) return fail("a source that cannot be recorded");

  std::string id;
  std::string why;
  platform::PrivateFile reservation;
  if (!CreateReservation(
          directory_, [&index](const std::string& drawn) { return index.entries.count(drawn) != 0; },
          &reservation, &id, &why)) {
    Touched(index);
    return fail(why);
  }

  Entry entry;
  entry.key = key_;
  entry.sources = sources;
  std::vector<std::string> copies;
  auto undo = [&]() {
    reservation.Close();
    for (const std::string& copy : copies) platform::RemoveOwnFile(copy);
    platform::RemoveOwnFile(EntryPath(id, ".JNW"));
    Touched(index);
  };
  int position = 0;
  for (auto& item : message->Files) {
    const std::string copy = EntryPath(id, CopySuffix(++position));
    if (HasLineBreak(item->Path)) {
      undo();
      return fail("a file name that cannot be recorded");
    }
    why.clear();
    const bool linked = platform::LinkFile(item->Path, copy);
    if (linked) copies.push_back(copy);
    if ((linked && !platform::SyncFile(copy, &why)) ||
        (!linked && platform::CopyFile(item->Path, copy, true) != platform::FileCause::none)) {
      if (!linked) platform::DeleteFile(copy);
      undo();
      return fail("cannot keep " + item->Path + (why.empty() ? "" : ": " + why));
    }
    if (!linked) copies.push_back(copy);
    entry.work.push_back(item->Path);
  }

  // The stored image names the journal's copies.
  std::vector<std::string> paths;
  for (auto& item : message->Files) paths.push_back(item->Path);
  position = 0;
  for (auto& item : message->Files) item->Path = copies[static_cast<std::size_t>(position++)];
  platform::Archive image(platform::Archive::Mode::kStore);
  bool stored = true;
  try {
    message->Serialize(image);
  } catch (const platform::ArchiveError&) {
    stored = false;
  }
  position = 0;
  for (auto& item : message->Files) item->Path = paths[static_cast<std::size_t>(position++)];
  if (!stored) {
    undo();
    return fail("cannot store the message");
  }
  entry.image = image.bytes();
  // Written whole into the reservation, flushed, renamed into place and
  // the directory flushed (which also makes the copies' names durable):
  // the .JNL exists whole or not at all.  A kill before the rename leaves
  // a .JNW, which the next start removes with the copies (the sources are
  // still in place, so the mail is fetched again).
  why.clear();
  if (!WriteFlushClose(reservation, HeaderText(entry) + entry.image, EntryPath(id, ".JNW"), &why)) {
    undo();
    return fail(why);
  }
  if (const int err = platform::RenameOwnFile(EntryPath(id, ".JNW"), EntryPath(id, ".JNL"), true);
      err != 0) {
    why = "cannot replace " + EntryPath(id, ".JNL") + ": " + std::strerror(err);
    undo();
    return fail(why);
  }
  SyncJournal(index, directory_);
  IndexedEntry& indexed = index.entries[id];
  indexed = IndexedEntry();
  indexed.key = key_;
  indexed.sources = sources;
  indexed.copies = copies.size();
  // Only other processes' entries are ordered by it: this one is held.
  indexed.modified = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  indexed.recordedHere = true;
  Touched(index);
  SetHeld(EntryPath(id, ".JNL"), true);
  message->JournalEntry = id;
  return true;
}

bool PassJournal::RemoveSources(const std::string& id) {
  if (id.empty()) return false;
  std::vector<std::string> sources;
  {
    std::lock_guard<std::recursive_mutex> lock(IndexMutex());
    const auto& entries = FreshIndex(directory_, Look::kOwnWrite).entries;
    auto found = entries.find(id);
    if (found == entries.end() || found->second.damaged || found->second.ended) return false;
    sources = found->second.sources;
  }
  // Each source goes in its order; each directory is flushed once, after
  // the last of its sources, and before the entry can be completed.
  bool all = true;
  std::vector<std::string> directories;
  for (const std::string& source : sources)
    if (!RemoveFileSource(source, &directories)) all = false;
  for (const std::string& directory : directories) SyncDirectoryInPass(directory);
  return all;
}

void PassJournal::SourceRemoved(const std::string& source) {
  std::lock_guard<std::recursive_mutex> lock(IndexMutex());
  JournalIndex& index = FreshIndex(directory_, Look::kOwnWrite);
  for (auto it = index.entries.begin(); it != index.entries.end(); ++it) {
    IndexedEntry& indexed = it->second;
    if (indexed.damaged || indexed.key != key_) continue;
    auto found = std::find(indexed.sources.begin(), indexed.sources.end(), source);
    if (found == indexed.sources.end()) continue;
    const std::string path = EntryPath(it->first, indexed.ended ? ".END" : ".JNL");
    Entry entry;
    std::string why;
    if (!ReadEntry(path, &entry, &why)) return;
    entry.sources.erase(std::find(entry.sources.begin(), entry.sources.end(), source));
    indexed.sources.erase(found);
    if (indexed.ended && !HasMailboxSource(entry.sources)) {
      platform::DeleteFile(path);
      SyncJournal(index, directory_);
      index.entries.erase(it);
    } else {
      WriteJournalFile(index, directory_, path, HeaderText(entry) + entry.image);
    }
    Touched(index);
    return;
  }
}

bool PassJournal::TakeNext(CMessage* message, std::vector<std::string>* problems) {
  if (!message) return false;
  std::lock_guard<std::recursive_mutex> lock(IndexMutex());
  JournalIndex& index = FreshIndex(directory_, Look::kChanges);
  // Pending entries of this service (and damaged ones, whose service is
  // unknown), oldest first.
  std::vector<std::pair<std::int64_t, std::string>> order;
  for (const auto& [id, indexed] : index.entries)
    if (!indexed.ended && (indexed.damaged || indexed.key == key_) &&
        !IsHeld(EntryPath(id, ".JNL")))
      order.emplace_back(indexed.modified, id);
  std::sort(order.begin(), order.end());
  for (const auto& [modified, id] : order) {
    const std::string path = EntryPath(id, ".JNL");
    Entry entry;
    std::string why;
    bool good = !index.entries[id].damaged && ReadEntry(path, &entry, &why);
    if (!good && why.empty()) why = "the entry does not read";
    if (good && entry.key != key_) continue;  // another service's mail
    if (good) {
      platform::Archive image(platform::Archive::Mode::kLoad, entry.image);
      try {
        message->Serialize(image);
      } catch (const platform::ArchiveError&) {
        good = false;
        why = "its message cannot be read";
      }
      if (good && message->Files.size() != entry.work.size()) {
        good = false;
        why = "its files do not match its message";
      }
    }
    std::size_t item = 0;
    for (auto& file : message->Files) {
      if (!good) break;
      std::string working;
      if (!WorkingCopy(file->Path, entry.work[item++], &working)) {
        good = false;
        why = "the copy " + file->Path + " is missing";
        break;
      }
      file->Path = working;
    }
    if (!good) {
      // Nothing of the entry may be deleted by clearing the message.
      for (auto& file : message->Files) file->Temporary = 0;
      message->ClearMsg();
      platform::RenameFile(path, EntryPath(id, ".BAD"));
      index.entries.erase(id);
      Touched(index);
      if (problems)
        problems->push_back("Damaged journal entry " + path + " set aside (" + why + ")");
      continue;
    }
    message->FileCount = static_cast<int>(message->Files.size());
    message->RecipientCount = static_cast<int>(message->Recipients.size());
    message->FilePos = message->Files.end();
    message->RecipientPos = message->Recipients.end();
    for (const std::string& source : entry.sources) RemoveFileSource(source);
    SetHeld(path, true);
    message->JournalEntry = id;
    return true;
  }
  return false;
}

bool PassJournal::NoteDelivery(const std::string& id, const std::string& what) {
  if (id.empty()) return false;
  std::lock_guard<std::recursive_mutex> lock(IndexMutex());
  JournalIndex& index = FreshIndex(directory_, Look::kOwnWrite);
  const bool noted = WriteJournalFile(index, directory_, EntryPath(id, ".DLV"), what);
  if (IndexedEntry* indexed = RecordedHere(index, id)) indexed->noted = true;
  Touched(index);
  return noted;
}

bool PassJournal::DeliveryNoted(const std::string& id, std::string* what) const {
  if (id.empty()) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(IndexMutex());
    const IndexedEntry* indexed = RecordedHere(FreshIndex(directory_, Look::kOwnWrite), id);
    if (indexed && !indexed->noted) return false;
  }
  std::string text;
  if (!platform::ReadWholeFile(EntryPath(id, ".DLV"), &text)) return false;
  if (what) *what = text;
  return true;
}

void PassJournal::ForgetDelivery(const std::string& id) {
  if (id.empty()) return;
  std::lock_guard<std::recursive_mutex> lock(IndexMutex());
  JournalIndex& index = FreshIndex(directory_, Look::kOwnWrite);
  platform::RemoveOwnFile(EntryPath(id, ".DLP"));
  platform::RemoveOwnFile(EntryPath(id, ".DLV"));
  SyncJournal(index, directory_);
  if (IndexedEntry* indexed = RecordedHere(index, id)) indexed->noted = indexed->prepared = false;
  Touched(index);
}

bool PassJournal::PrepareDelivery(const std::string& id, const std::string& what) {
  if (id.empty()) return false;
  std::lock_guard<std::recursive_mutex> lock(IndexMutex());
  JournalIndex& index = FreshIndex(directory_, Look::kOwnWrite);
  IndexedEntry* indexed = RecordedHere(index, id);
  if (!indexed || indexed->prepared) platform::RemoveOwnFile(EntryPath(id, ".DLP"));
  const bool prepared = WriteJournalFile(index, directory_, EntryPath(id, ".DLP"), what);
  if (indexed) indexed->prepared = true;
  Touched(index);
  return prepared;
}

bool PassJournal::DeliveryPrepared(const std::string& id) const {
  if (id.empty()) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(IndexMutex());
    const IndexedEntry* indexed = RecordedHere(FreshIndex(directory_, Look::kOwnWrite), id);
    if (indexed) return indexed->prepared;
  }
  return platform::Exists(EntryPath(id, ".DLP"));
}

bool PassJournal::CommitDelivery(const std::string& id) {
  if (id.empty()) return false;
  std::lock_guard<std::recursive_mutex> lock(IndexMutex());
  JournalIndex& index = FreshIndex(directory_, Look::kOwnWrite);
  // One rename that never replaces an existing note; where the file
  // system cannot rename so, a link (which never replaces either), the
  // directory flushed, then the prepared name removed.
  const std::string prepared = EntryPath(id, ".DLP");
  const std::string noted = EntryPath(id, ".DLV");
  const int err = platform::RenameOwnFile(prepared, noted, false);
  bool linked = err == 0;
  if (linked) {
    SyncJournal(index, directory_);
  } else if (err == EINVAL || err == ENOSYS) {
    linked = platform::LinkFile(prepared, noted);
    if (linked) {
      SyncJournal(index, directory_);
      platform::RemoveOwnFile(prepared);
    }
  }
  if (linked) {
    if (IndexedEntry* indexed = RecordedHere(index, id)) {
      indexed->noted = true;
      indexed->prepared = false;
    }
  }
  Touched(index);
  return linked;
}

bool PassJournal::Complete(const std::string& id) {
  if (id.empty()) return true;
  const std::string path = EntryPath(id, ".JNL");
  std::lock_guard<std::recursive_mutex> lock(IndexMutex());
  JournalIndex& index = FreshIndex(directory_, Look::kOwnWrite);
  auto indexed = index.entries.find(id);
  const bool known = indexed != index.entries.end() && !indexed->second.damaged &&
                     !indexed->second.ended;
  Entry entry;
  if (known) {
    entry.key = indexed->second.key;
    entry.sources = indexed->second.sources;
  }
  const bool mailboxLeft = known && HasMailboxSource(entry.sources);
  bool ok;
  if (mailboxLeft) {
    // A mailbox message not yet confirmed removed stays known, so the
    // connector removes it instead of fetching it again.
    ok = WriteJournalFile(index, directory_, EntryPath(id, ".END"), HeaderText(entry)) &&
         platform::RemoveOwnFile(path);
  } else {
    ok = platform::RemoveOwnFile(path);
  }
  if (ok) {
    // The entry's copies and notes: by their names when the entry is
    // known, else whatever of the id is there.
    std::vector<std::string> names;
    if (known) {
      for (std::size_t n = 1; n <= indexed->second.copies; ++n)
        names.push_back(id + CopySuffix(n));
      // An entry of this process has the notes it wrote; one taken up
      // may have any.
      const bool here = indexed->second.recordedHere;
      if (!here || indexed->second.noted) names.push_back(id + ".DLV");
      if (!here || indexed->second.prepared) names.push_back(id + ".DLP");
    } else {
      std::vector<platform::FileEntry> copies;
      platform::FindFiles(directory_, id + ".*", &copies);
      for (const platform::FileEntry& copy : copies) {
        const std::string ext = copy.name.substr(id.size());
        if (ext.size() == 4 &&
            ((ext[1] >= '0' && ext[1] <= '9') || ext == ".DLV" || ext == ".DLP"))
          names.push_back(copy.name);
      }
    }
    // The journal's own files: removed without the share test, a missing
    // one counting as removed.
    for (const std::string& name : names) platform::RemoveOwnFile(directory_ + name);
    SyncJournal(index, directory_);
    if (mailboxLeft) {
      indexed->second.ended = true;
      indexed->second.copies = 0;
    } else if (indexed != index.entries.end()) {
      index.entries.erase(indexed);
    }
  }
  Touched(index);
  SetHeld(path, false);
  return ok;
}

void PassJournal::CleanUp(const std::string& directory) {
  const std::string dir = Slashed(directory);
  std::vector<platform::FileEntry> files;
  if (!platform::FindFiles(dir, "*", &files)) return;
  std::set<std::string> kept;  // ids with an entry (pending, ended or set aside)
  for (const platform::FileEntry& file : files) {
    if (file.directory || file.name.size() != 12) continue;
    const std::string ext = file.name.substr(8);
    if (ext == ".JNL" || ext == ".END" || ext == ".BAD") kept.insert(file.name.substr(0, 8));
  }
  bool removed = false;
  for (const platform::FileEntry& file : files) {
    if (file.directory) continue;
    const std::string& name = file.name;
    bool ours = false;
    if (name.size() > 5 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0)
      ours = true;  // an entry being written
    else if (name.size() == 12 && name[8] == '.' && kept.count(name.substr(0, 8)) == 0)
      ours = name.substr(8) == ".JNW" || name.substr(8) == ".DLV" || name.substr(8) == ".DLP" ||
             (name[9] >= '0' && name[9] <= '9');
    else if (name.size() == 12 && name.substr(8) == ".JNW")
      ours = true;  // a marker of an entry being written
    if (ours && !IsHeld(dir + name.substr(0, 8) + ".JNL")) {
      platform::DeleteFile(dir + name);
      removed = true;
    }
  }
  if (removed) platform::SyncDirectory(dir);
  std::lock_guard<std::recursive_mutex> lock(IndexMutex());
  Indexes().erase(dir);
}

}  // namespace msgkit
