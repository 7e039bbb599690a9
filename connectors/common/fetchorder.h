// fetchorder: the order in which a connector takes the files of a gateway
// directory, kept between the connector objects that the router makes
// anew for every message.
//
//   auto order = connectors::GatewayFetchOrder::For(outDir, "*.TMP");
//   bool taken = order->Visit(
//       [&](const std::vector<platform::FileEntry>& listing) { ... },  // each new listing
//       [&](const platform::FileEntry& file) { return TryToRead(file); });
//
// The order is the oldest file first (modification time), files of equal
// times by name (the listing's order, case-folded); with byName, by name
// alone.  The directory is listed once and its files are visited in that
// order while they last, across calls: a file that was visited (taken, or
// passed over by the caller) is not visited again until the directory is
// listed again.  The directory is listed again only when the order is used
// up or when its next file is gone or has changed (a stat tells); files
// that arrive meanwhile are seen at that next listing.  A call lists the
// directory at most once because the order was used up, so a call on an
// empty directory costs one listing.  Directories are not visited.
//
// One order is kept per directory and pattern in the process (for every
// connector object of the library that asks), so that two connector
// objects of one service share it; Visit holds the order's lock, so two
// threads never visit one file at once.  The callbacks must not call Visit
// on the same order.  Nothing here throws.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/fs.h"

namespace connectors {

class GatewayFetchOrder {
 public:
  using Listed = std::function<void(const std::vector<platform::FileEntry>&)>;
  using Visitor = std::function<bool(const platform::FileEntry&)>;

  // The process's order of `directory` (ending in '/') for `pattern`.
  static std::shared_ptr<GatewayFetchOrder> For(const std::string& directory,
                                                const std::string& pattern,
                                                bool byName = false);

  // Visits the next files in order until `visit` returns true (true) or no
  // file is left (false); `listed` sees every listing made (may be null).
  // False also when the directory cannot be listed.
  bool Visit(const Listed& listed, const Visitor& visit);

  GatewayFetchOrder(std::string directory, std::string pattern, bool byName);

 private:
  bool List(const Listed& listed);

  const std::string directory_;
  const std::string pattern_;
  const bool byName_;
  std::mutex mutex_;
  std::deque<platform::FileEntry> pending_;
};

// The process's memory of gateway directories that offered nothing to
// fetch, for a connector that lists a directory at every call (an implicit
// service asked at every cycle): while the directory is unchanged since
// such a listing (one stat tells), the call need not list it again.
//
//   platform::FileVersion before;
//   if (EmptyDirectoryMemo::Unchanged(directory, "records", &before)) return 0;
//   ... list; nothing there to take or to wait for ...
//   EmptyDirectoryMemo::Remember(directory, "records", before);
//
// `before` is the directory's version taken before the listing, so a
// change made during it is seen.  Remember only a listing that found
// nothing at all to take or to wait for: a file that changes in place (a
// record still being written) leaves the directory's version as it was.
// A version whose times lie within a twentieth of a second of now is not
// remembered, since a change in the same tick of the clock would keep it.
// Thread safety: any thread.  Nothing here throws.
class EmptyDirectoryMemo {
 public:
  // True when `directory` was remembered empty for `key` and is unchanged;
  // *now receives its version (for Remember) either way.
  static bool Unchanged(const std::string& directory, const std::string& key,
                        platform::FileVersion* now);
  static void Remember(const std::string& directory, const std::string& key,
                       const platform::FileVersion& before);
  static void Forget(const std::string& directory, const std::string& key);
};

}  // namespace connectors
