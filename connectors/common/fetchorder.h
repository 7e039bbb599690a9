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

}  // namespace connectors
