/*
 * Hands out a directory's files one at a time across calls and remembers which directories had
 * nothing to give. For keeps the order objects in a process-wide map; Visit works through one
 * object's queue, checks each file against the disk before offering it, and has List refill the
 * queue. EmptyDirectoryMemo keeps a second map, of directory versions, for callers that list by
 * themselves. Each map's lock covers only the lookup, while an order's lock is held through the
 * callbacks.
 */
#include "connectors/common/fetchorder.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <tuple>

namespace connectors {
namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::tuple<std::string, std::string, bool>, std::shared_ptr<GatewayFetchOrder>> orders;
};

Registry& Orders() {
  static Registry* registry = new Registry;  // lives until the process ends
  return *registry;
}

}  // namespace

std::shared_ptr<GatewayFetchOrder> GatewayFetchOrder::For(const std::string& directory,
                                                          const std::string& pattern,
                                                          bool byName) {
  Registry& registry = Orders();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // A new key yields an empty pointer in the map itself, so filling the reference under the lock
  // gives two first callers the same object.
  std::shared_ptr<GatewayFetchOrder>& order = registry.orders[{directory, pattern, byName}];
  if (!order) order = std::make_shared<GatewayFetchOrder>(directory, pattern, byName);
  return order;
}

GatewayFetchOrder::GatewayFetchOrder(std::string directory, std::string pattern, bool byName)
    : directory_(std::move(directory)), pattern_(std::move(pattern)), byName_(byName) {}

// Visit calls this with mutex_ held. The queue is emptied first, so a failed listing leaves no
// stale entries.
bool GatewayFetchOrder::List(const Listed& listed) {
  pending_.clear();
  std::vector<platform::FileEntry> listing;
  if (!platform::FindFiles(directory_, pattern_, &listing)) return false;
  if (!byName_) {
    // Oldest first; the listing's name order decides between equal times.
    std::stable_sort(listing.begin(), listing.end(),
                     [](const platform::FileEntry& a, const platform::FileEntry& b) {
                       return a.modified < b.modified;
                     });
  }
  // The callback must run before the loop below, which moves the entries out of the listing.
  if (listed) listed(listing);
  for (platform::FileEntry& entry : listing)
    if (!entry.directory) pending_.push_back(std::move(entry));
  return true;
}

bool GatewayFetchOrder::Visit(const Listed& listed, const Visitor& visit) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool listedNow = false;
  for (;;) {
    if (pending_.empty()) {
      if (listedNow || !List(listed)) return false;
      listedNow = true;
      if (pending_.empty()) return false;
    }
    // A copy, since List and pop_front destroy the queue's own element.
    const platform::FileEntry next = pending_.front();
    platform::FileEntry now;
    const bool same = platform::GetFileInfo(directory_ + next.name, &now) && !now.directory &&
                      now.name == next.name && now.modified == next.modified;
    if (!same) {
      // The order no longer describes the directory: list it again, once
      // per call; a file gone since this call's own listing is passed over.
      if (!listedNow) {
        if (!List(listed)) return false;
        listedNow = true;
      } else {
        pending_.pop_front();
      }
      continue;
    }
    // Taken off before the visit, so a file the visitor declines does not come up again from this
    // listing.
    pending_.pop_front();
    if (visit(now)) return true;
  }
}

namespace {

struct EmptyMemo {
  std::mutex mutex;
  std::map<std::pair<std::string, std::string>, platform::FileVersion> empty;
};

EmptyMemo& Memo() {
  static EmptyMemo* memo = new EmptyMemo;  // lives until the process ends
  return *memo;
}

}  // namespace

bool EmptyDirectoryMemo::Unchanged(const std::string& directory, const std::string& key,
                                   platform::FileVersion* now) {
  *now = platform::FileVersion();
  if (!platform::VersionOfDirectory(directory, now)) return false;
  EmptyMemo& memo = Memo();
  std::lock_guard<std::mutex> lock(memo.mutex);
  auto found = memo.empty.find({directory, key});
  return found != memo.empty.end() && found->second == *now;
}

void EmptyDirectoryMemo::Remember(const std::string& directory, const std::string& key,
                                  const platform::FileVersion& before) {
  if (before.inode == 0) return;
  using namespace std::chrono;
  // The larger seconds and larger nanoseconds are joined: 10 s + 900 ns and 11 s + 100 ns give 11
  // s + 900 ns. Erring late only postpones remembering.
  const auto changed = system_clock::time_point(
      seconds(std::max(before.mtimeSec, before.ctimeSec)) +
      nanoseconds(std::max(before.mtimeNsec, before.ctimeNsec)));  // never earlier than either
  if (system_clock::now() - changed < milliseconds(50)) return;
  EmptyMemo& memo = Memo();
  std::lock_guard<std::mutex> lock(memo.mutex);
  // Bounds the map at 257 entries; clearing it costs each directory one more listing.
  if (memo.empty.size() > 256) memo.empty.clear();
  memo.empty[{directory, key}] = before;
}

void EmptyDirectoryMemo::Forget(const std::string& directory, const std::string& key) {
  EmptyMemo& memo = Memo();
  std::lock_guard<std::mutex> lock(memo.mutex);
  memo.empty.erase({directory, key});
}

}  // namespace connectors
