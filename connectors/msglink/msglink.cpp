// The conversion queue: publishing, claiming and handing out stored
// messages, and the driver that does it for a service.
#include "connectors/msglink/msglink.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "msgkit/message.h"
#include "msgkit/passjournal.h"
#include "msgkit/service.h"
#include "msgkit/sysutil_dirs.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/random.h"

namespace msglink {
namespace {

constexpr std::size_t kTypeMaxLength = 16;
constexpr std::size_t kTokenLength = 8;
// "<12 digits>_<10 digits>_<8 capitals>"
constexpr std::size_t kBaseLength = 12 + 1 + 10 + 1 + kTokenLength;
constexpr const char* kOwnerPrefix = "~msglink-";
constexpr const char* kOwnerSuffix = ".lck";
constexpr const char* kTempSuffix = ".~t";
constexpr const char* kBadSuffix = ".~bad";
// An owner file of an ended process is removed only once it is this old,
// so a process that is just creating its own is never disturbed.
constexpr std::int64_t kOwnerSweepAgeSeconds = 60;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }
char Fold(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

bool IsToken(const std::string& text) {
  return text.size() == kTokenLength &&
         std::all_of(text.begin(), text.end(), IsCapital);
}

bool IsBase(const std::string& base) {
  if (base.size() != kBaseLength) return false;
  for (std::size_t i = 0; i < 12; ++i) {
    if (!IsDigit(base[i])) return false;
  }
  if (base[12] != '_' || base[23] != '_') return false;
  for (std::size_t i = 13; i < 23; ++i) {
    if (!IsDigit(base[i])) return false;
  }
  return IsToken(base.substr(24));
}

std::string OwnerPath(const std::string& dir, const std::string& token) {
  return dir + kOwnerPrefix + token + kOwnerSuffix;
}

// A name of the store, split: "<base>.<type>" (waiting) or
// "<base>.<type>.~<OWNER>" (claimed).
struct QueueEntry {
  std::string name;
  std::string base;
  std::string typeSpelling;  // the type as the name spells it
  std::string claimOwner;    // empty for a waiting message
};

bool ParseEntry(const std::string& name, const std::string& type,
                QueueEntry* entry) {
  if (name.size() < kBaseLength + 1 + type.size()) return false;
  const std::string base = name.substr(0, kBaseLength);
  if (!IsBase(base) || name[kBaseLength] != '.') return false;
  const std::string rest = name.substr(kBaseLength + 1);
  const std::string spelled = rest.substr(0, type.size());
  if (!EqualNoCase(spelled, type)) return false;
  const std::string tail = rest.substr(type.size());
  entry->name = name;
  entry->base = base;
  entry->typeSpelling = spelled;
  entry->claimOwner.clear();
  if (tail.empty()) return true;
  if (tail.size() == 2 + kTokenLength && tail.compare(0, 2, ".~") == 0 &&
      IsToken(tail.substr(2))) {
    entry->claimOwner = tail.substr(2);
    return true;
  }
  return false;
}

// Whether the process whose owner token is `token` still holds its owner
// file in `dir`.  A file that cannot be tested for another reason counts
// as held, so a claim is never taken from a process that may be running.
bool OwnerRunning(const std::string& dir, const std::string& token) {
  const std::string path = OwnerPath(dir, token);
  if (!platform::Exists(path)) return false;
  platform::File probe;
  int osError = 0;
  platform::FileCause cause =
      probe.Open(path, platform::FileAccess::read, platform::FileShare::exclusive,
                 platform::FileCreate::openExisting, &osError);
  if (cause == platform::FileCause::none) {
    probe.Close();
    return false;
  }
  return cause != platform::FileCause::fileNotFound;
}

// Removes the owner files of ended processes, and their unfinished
// ".~t" files.
void SweepEndedOwners(const std::string& dir, const std::string& ownToken) {
  std::vector<platform::FileEntry> owners;
  if (!platform::FindFiles(dir, std::string(kOwnerPrefix) + "*" + kOwnerSuffix,
                           &owners)) {
    return;
  }
  const std::int64_t now = platform::CurrentClock().Now();
  const std::size_t prefix = std::char_traits<char>::length(kOwnerPrefix);
  for (const platform::FileEntry& owner : owners) {
    if (owner.directory) continue;
    if (owner.name.size() != prefix + kTokenLength +
                                 std::char_traits<char>::length(kOwnerSuffix)) {
      continue;
    }
    const std::string token = owner.name.substr(prefix, kTokenLength);
    if (!IsToken(token) || token == ownToken) continue;
    if (now - owner.modified < kOwnerSweepAgeSeconds) continue;
    if (OwnerRunning(dir, token)) continue;
    std::vector<platform::FileEntry> leftovers;
    platform::FindFiles(dir, "*_" + token + ".*" + kTempSuffix, &leftovers);
    for (const platform::FileEntry& leftover : leftovers) {
      if (!leftover.directory) platform::DeleteFile(dir + leftover.name);
    }
    platform::DeleteFile(dir + owner.name);
  }
}

// This process's owner token for the store `dir` (which ends in '/'),
// creating and holding its owner file on first use; "" when the directory
// does not allow it.
std::string OwnerToken(const std::string& dir) {
  struct Owner {
    std::string token;
    platform::File file;
  };
  static std::mutex mutex;
  // Kept for the life of the process: the owner files must stay open.
  static auto* owners = new std::map<std::string, std::unique_ptr<Owner>>;

  std::lock_guard<std::mutex> lock(mutex);
  // At the end of the process (or of the library) its owner files go: a
  // store is left without a trace of a process that ended normally.
  static const bool removedAtExit = [] {
    std::atexit([] {
      std::lock_guard<std::mutex> guard(mutex);
      for (auto& [dir, owner] : *owners) {
        owner->file.Close();
        platform::DeleteFile(OwnerPath(dir, owner->token));
      }
      owners->clear();
    });
    return true;
  }();
  (void)removedAtExit;
  auto found = owners->find(dir);
  if (found != owners->end() &&
      platform::Exists(OwnerPath(dir, found->second->token))) {
    return found->second->token;
  }
  auto owner = std::make_unique<Owner>();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string token = platform::RandomCapitals(kTokenLength);
    int osError = 0;
    platform::FileCause cause = owner->file.Open(
        OwnerPath(dir, token), platform::FileAccess::readWrite,
        platform::FileShare::exclusive, platform::FileCreate::createNew,
        &osError);
    if (cause == platform::FileCause::none) {
      owner->token = token;
      break;
    }
    if (!(cause == platform::FileCause::accessDenied &&
          (osError == EEXIST || osError == EBUSY))) {
      return {};
    }
  }
  if (owner->token.empty()) return {};
  const std::string token = owner->token;
  (*owners)[dir] = std::move(owner);
  SweepEndedOwners(dir, token);
  return token;
}

// A new waiting name's base: the time, this process's sequence number and
// the owner token.
std::string MakeBase(const std::string& token) {
  static std::atomic<std::uint64_t> sequence{0};
  std::int64_t now = platform::CurrentClock().Now();
  if (now < 0) now = 0;
  const std::uint64_t number = ++sequence % 10000000000ULL;
  char text[40];
  std::snprintf(text, sizeof text, "%012lld_%010llu_",
                static_cast<long long>(now % 1000000000000LL),
                static_cast<unsigned long long>(number));
  return text + token;
}

// The queues (directory and type) found with nothing waiting, by the pass
// (msgkit::PassJournal::LookScope) that found them and the publications
// of this process into it then.  One router runs per install, and it alone
// publishes into its work directory during its pass, so within the pass
// such a queue stays empty until this process publishes: it is not listed
// again (nor its owner file looked for).  Outside a pass nothing is kept.
struct EmptyQueue {
  std::uint64_t pass = 0;
  std::uint64_t published = 0;
};
std::mutex g_emptyMutex;
std::map<std::string, EmptyQueue>& EmptyQueues() {
  static auto* queues = new std::map<std::string, EmptyQueue>;
  return *queues;
}
// The messages this process published, by queue (g_emptyMutex held).
std::map<std::string, std::uint64_t>& Published() {
  static auto* published = new std::map<std::string, std::uint64_t>;
  return *published;
}

// A queue's key: its directory and its type, case-folded as names match.
std::string QueueKey(const std::string& dir, const std::string& type) {
  std::string key = dir + "\n";
  for (char c : type) key.push_back(Fold(c));
  return key;
}

std::uint64_t PublishedInto(const std::string& key) {
  std::lock_guard<std::mutex> lock(g_emptyMutex);
  return Published()[key];
}

void NotePublished(const std::string& key) {
  std::lock_guard<std::mutex> lock(g_emptyMutex);
  ++Published()[key];
}

bool EmptyInThisPass(const std::string& key) {
  const std::uint64_t pass = msgkit::PassJournal::LookScope::Current();
  if (pass == 0) return false;
  std::lock_guard<std::mutex> lock(g_emptyMutex);
  auto found = EmptyQueues().find(key);
  return found != EmptyQueues().end() && found->second.pass == pass &&
         found->second.published == Published()[key];
}

void RememberEmpty(const std::string& key, std::uint64_t publishedBefore) {
  const std::uint64_t pass = msgkit::PassJournal::LookScope::Current();
  std::lock_guard<std::mutex> lock(g_emptyMutex);
  if (pass == 0) {
    EmptyQueues().erase(key);
    return;
  }
  EmptyQueues()[key] = EmptyQueue{pass, publishedBefore};
}

// The store directory with exactly one trailing '/'; "" for none.
std::string StoreDirectory(const std::string& directory) {
  return AddBackslash(directory);
}

}  // namespace

bool IsValidQueueType(const std::string& type) {
  if (type.empty() || type.size() > kTypeMaxLength) return false;
  for (char c : type) {
    const bool ok = IsDigit(c) || (c >= 'A' && c <= 'Z') ||
                    (c >= 'a' && c <= 'z') || c == '$' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

int StoreMessage(const std::string& directory, const std::string& type,
                 CMessage* message) {
  if (!message || !IsValidQueueType(type)) return 0;
  const std::string dir = StoreDirectory(directory);
  if (dir.empty() || !platform::IsDirectory(dir)) return 0;
  const std::string token = OwnerToken(dir);
  if (token.empty()) return 0;

  const std::string published = dir + MakeBase(token) + "." + type;
  const std::string temp = published + kTempSuffix;
  if (!message->SauvegardeMessage(temp)) {
    platform::DeleteFile(temp);
    return 0;
  }
  if (platform::RenameFile(temp, published) != platform::FileCause::none) {
    platform::DeleteFile(temp);
    return 0;
  }
  NotePublished(QueueKey(dir, type));
  // The files now belong to the stored message.
  for (auto& file : message->Files) {
    if (file) file->Temporary = 0;
  }
  return 1;
}

int FetchMessage(const std::string& directory, const std::string& type,
                 CMessage* message, std::string* claimedPath) {
  if (!message || !IsValidQueueType(type)) return 0;
  const std::string dir = StoreDirectory(directory);
  if (dir.empty()) return 0;
  const std::string queue = QueueKey(dir, type);
  if (EmptyInThisPass(queue)) return 0;
  const std::uint64_t publishedBefore = PublishedInto(queue);
  const std::string token = OwnerToken(dir);
  if (token.empty()) return 0;

  // Picked by name: only a name that is a waiting message is looked at
  // (the work directory holds many other files).
  std::vector<std::string> names;
  if (!platform::ListNames(dir, &names)) return 0;
  std::vector<QueueEntry> waiting;
  for (const std::string& name : names) {
    QueueEntry entry;
    if (!ParseEntry(name, type, &entry)) continue;
    if (entry.claimOwner == token) continue;  // ours: being handled now
    platform::FileEntry info;  // a directory, or a link to nothing, is none
    if (!platform::GetFileInfo(dir + name, &info) || info.directory) continue;
    waiting.push_back(std::move(entry));
  }
  std::sort(waiting.begin(), waiting.end(),
            [](const QueueEntry& a, const QueueEntry& b) {
              return a.base != b.base ? a.base < b.base : a.name < b.name;
            });
  if (waiting.empty()) {
    RememberEmpty(queue, publishedBefore);
    return 0;
  }

  std::map<std::string, bool> running;  // owner token -> still running
  for (const QueueEntry& entry : waiting) {
    if (!entry.claimOwner.empty()) {
      auto known = running.find(entry.claimOwner);
      if (known == running.end()) {
        known = running
                    .emplace(entry.claimOwner,
                             OwnerRunning(dir, entry.claimOwner))
                    .first;
      }
      if (known->second) continue;
    }
    const std::string stem = dir + entry.base + "." + entry.typeSpelling;
    const std::string claimed = stem + ".~" + token;
    if (platform::RenameFile(dir + entry.name, claimed) !=
        platform::FileCause::none) {
      continue;  // another taker was first
    }
    if (platform::FileSize(claimed) <= 2 || !message->ChargeMessage(claimed)) {
      platform::RenameFile(claimed, stem + kBadSuffix);
      continue;
    }
    if (claimedPath) *claimedPath = claimed;
    return 1;
  }
  return 0;
}

}  // namespace msglink

CViaMsgLink::CViaMsgLink(CService* service, CMessage* message)
    : CMovDriver(service, message) {
  DriverTag = "MSG";
  LinkOk = 1;
}

CViaMsgLink::~CViaMsgLink() = default;

int CViaMsgLink::GetNextMessage() {
  if (!Service || !Message) return 0;
  std::string claimed;
  if (!msglink::FetchMessage(Service->OutPath, Service->TypeExtension, Message,
                             &claimed)) {
    return 0;
  }
  Service->SvcText33 = claimed;
  return 1;
}

int CViaMsgLink::PutMessage() {
  if (!Service || !Message) return 0;
  return msglink::StoreMessage(Service->OutPath, Service->TypeExtension,
                               Message);
}

int CViaMsgLink::TestLiaison() { return 1; }
