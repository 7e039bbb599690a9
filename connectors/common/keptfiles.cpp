#include "connectors/common/keptfiles.h"

#include <cstdlib>
#include <mutex>

#include "connectors/common/gatewaycommon.h"
#include "msgkit/passjournal.h"
#include "platform/atomic_file.h"

namespace connectors {

namespace {

// The records as this process last read or wrote them, by path, with the
// pass (msgkit::PassJournal::LookScope) in which that was.  Only the
// router writes a record of its services, and one router runs per
// install, so within a pass a record is as this process left it: it is
// read once per pass, not for every mail.  Outside a pass it is read at
// every use.
struct KnownRecord {
  std::uint64_t pass = 0;
  std::map<std::string, KeptFiles::Stamp> entries;
};
std::mutex g_knownMutex;
std::map<std::string, KnownRecord>& KnownRecords() {
  static auto* known = new std::map<std::string, KnownRecord>;
  return *known;
}

}  // namespace

KeptFiles::KeptFiles(std::string recordPath) : recordPath_(std::move(recordPath)) {
  const std::uint64_t pass = msgkit::PassJournal::LookScope::Current();
  if (pass != 0) {
    std::lock_guard<std::mutex> lock(g_knownMutex);
    auto found = KnownRecords().find(recordPath_);
    if (found != KnownRecords().end() && found->second.pass == pass) {
      entries_ = found->second.entries;
      return;
    }
  }
  std::string text;
  if (platform::ReadWholeFile(recordPath_, &text)) entries_ = Parse(text);
  Known();
}

void KeptFiles::Known() const {
  const std::uint64_t pass = msgkit::PassJournal::LookScope::Current();
  std::lock_guard<std::mutex> lock(g_knownMutex);
  if (pass == 0) {
    KnownRecords().erase(recordPath_);
    return;
  }
  KnownRecord& known = KnownRecords()[recordPath_];
  known.pass = pass;
  known.entries = entries_;
}

std::map<std::string, KeptFiles::Stamp> KeptFiles::Parse(const std::string& text) {
  std::map<std::string, Stamp> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t bar1 = line.find('|');
    std::size_t bar2 = bar1 == std::string::npos ? bar1 : line.find('|', bar1 + 1);
    if (bar2 == std::string::npos || bar2 + 1 >= line.size()) continue;
    Stamp stamp;
    stamp.size = std::strtoll(line.substr(0, bar1).c_str(), nullptr, 10);
    stamp.modified = std::strtoll(line.substr(bar1 + 1, bar2 - bar1 - 1).c_str(), nullptr, 10);
    entries[line.substr(bar2 + 1)] = stamp;
  }
  return entries;
}

bool KeptFiles::IsKept(const std::string& path, const platform::FileEntry& entry) const {
  auto found = entries_.find(path);
  return found != entries_.end() &&
         found->second == Stamp{entry.size, entry.modified};
}

void KeptFiles::Remember(const std::string& path, const platform::FileEntry& entry) {
  if (HasControlByte(path)) return;
  Stamp stamp{entry.size, entry.modified};
  auto found = entries_.find(path);
  if (found != entries_.end() && found->second == stamp) return;
  entries_[path] = stamp;
  changes_[path] = {true, stamp};
}

void KeptFiles::Forget(const std::string& directory,
                       const std::vector<platform::FileEntry>& listing) {
  std::map<std::string, Stamp> present;
  for (const platform::FileEntry& entry : listing)
    present[directory + entry.name] = Stamp{entry.size, entry.modified};
  for (auto it = entries_.lower_bound(directory);
       it != entries_.end() && it->first.compare(0, directory.size(), directory) == 0;) {
    const std::string& path = it->first;
    bool direct = path.find('/', directory.size()) == std::string::npos;
    auto now = present.find(path);
    if (direct && (now == present.end() || !(now->second == it->second))) {
      changes_[path] = {false, Stamp{}};
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
}

bool KeptFiles::Save() {
  if (changes_.empty()) return true;
  platform::DirectoryLock lock(recordPath_);
  std::string text;
  std::map<std::string, Stamp> merged;
  if (platform::ReadWholeFile(recordPath_, &text)) merged = Parse(text);
  for (const auto& [path, change] : changes_) {
    if (change.first) merged[path] = change.second;
    else merged.erase(path);
  }
  std::string out;
  for (const auto& [path, stamp] : merged)
    out += std::to_string(stamp.size) + "|" + std::to_string(stamp.modified) + "|" + path + "\r\n";
  if (!platform::ReplaceFileContents(recordPath_, out, 0600)) return false;
  entries_ = std::move(merged);
  changes_.clear();
  Known();
  return true;
}

bool KeptFiles::ToFetch(msgkit::PassJournal* journal, const std::string& path,
                        const platform::FileEntry& entry, const std::string& keptSource) {
  if (IsKept(path, entry)) return false;
  // A mail that a killed pass had already taken into the journal is
  // delivered from there: here its file is only removed (or, kept,
  // remembered).  A journal that holds nothing holds no such mail.
  if (!journal->HoldsSources()) return true;
  const std::string source = msgkit::PassJournal::FileSource(path);
  if (journal->IsRecorded(source)) {
    platform::DeleteFile(path);
    return false;
  }
  if (journal->IsRecorded(keptSource + source)) {
    Remember(path, entry);
    if (Save()) journal->SourceRemoved(keptSource + source);
    return false;
  }
  return true;
}

void KeptFiles::Fetched(msgkit::PassJournal* journal, const std::string& path,
                        const platform::FileEntry& entry, bool keep,
                        const std::string& keptSource, bool removed) {
  if (!keep && (removed || !platform::Exists(path))) return;
  Remember(path, entry);
  if (keep && Save()) journal->SourceRemoved(keptSource + msgkit::PassJournal::FileSource(path));
}

}  // namespace connectors
