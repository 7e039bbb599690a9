// The fetch order of a gateway directory: oldest first, ties by name, one
// listing while its files last, shared by the connector objects of a
// service.
#include "connectors/common/fetchorder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace {

using connectors::GatewayFetchOrder;
using testsupport::TempDir;
using testsupport::WriteFile;

void Drop(const std::string& path, long long seconds) {
  WriteFile(path, "FROM:x\n");
  struct timespec times[2];
  times[0].tv_sec = seconds;
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Takes the next file (and removes it, as a fetch does); "" when none.
// *listings counts the listings made.
std::string Take(GatewayFetchOrder& order, const std::string& dir, int* listings) {
  std::string taken;
  order.Visit([&](const std::vector<platform::FileEntry>&) { ++*listings; },
              [&](const platform::FileEntry& file) {
                taken = file.name;
                std::filesystem::remove(dir + file.name);
                return true;
              });
  return taken;
}

TEST(GatewayFetchOrder, OldestFirstTiesByNameOneListingWhileTheFilesLast) {
  TempDir tmp;
  const std::string dir = tmp.path() + "/OUT/";
  std::filesystem::create_directories(dir);
  struct File {
    const char* name;
    long long time;
  } files[] = {
      {"c.TMP", 300}, {"b.TMP", 100}, {"A.TMP", 200}, {"a2.TMP", 200}, {"d.TMP", 100},
      {"skip.txt", 50},  // another extension
  };
  for (const File& f : files) Drop(dir + f.name, f.time);
  std::filesystem::create_directory(dir + "sub.TMP");  // directories are not taken
  auto order = GatewayFetchOrder::For(dir, "*.TMP");
  int listings = 0;
  EXPECT_EQ(Take(*order, dir, &listings), "b.TMP");
  EXPECT_EQ(Take(*order, dir, &listings), "d.TMP");
  // A file that arrives now is older than all, but waits for the next
  // listing; a file removed from under the order is passed over after one
  // listing more.
  Drop(dir + "0early.TMP", 10);
  EXPECT_EQ(Take(*order, dir, &listings), "A.TMP");
  EXPECT_EQ(listings, 1);
  std::filesystem::remove(dir + "a2.TMP");
  EXPECT_EQ(Take(*order, dir, &listings), "0early.TMP");
  EXPECT_EQ(listings, 2);
  EXPECT_EQ(Take(*order, dir, &listings), "c.TMP");
  EXPECT_EQ(Take(*order, dir, &listings), "");
  EXPECT_EQ(listings, 3);
  // An empty directory costs one listing per call.
  EXPECT_EQ(Take(*order, dir, &listings), "");
  EXPECT_EQ(listings, 4);
}

TEST(GatewayFetchOrder, ChangedFilesPassedOverAndSharedOrders) {
  TempDir tmp;
  const std::string dir = tmp.path() + "/OUT/";
  std::filesystem::create_directories(dir);
  for (int i = 0; i < 4; ++i) Drop(dir + "m" + std::to_string(i) + ".TMP", 1000 + i);
  // The connector objects of one service (made anew for every message)
  // share the order of the directory; another pattern has its own.
  auto first = GatewayFetchOrder::For(dir, "*.TMP");
  auto second = GatewayFetchOrder::For(dir, "*.TMP");
  EXPECT_EQ(first.get(), second.get());
  EXPECT_NE(GatewayFetchOrder::For(dir, "*.*").get(), first.get());
  int listings = 0;
  EXPECT_EQ(Take(*first, dir, &listings), "m0.TMP");
  // A file passed over by its reader (not readable yet) stays for the
  // next listing; the next file goes on.
  std::vector<std::string> seen;
  EXPECT_TRUE(second->Visit(nullptr, [&](const platform::FileEntry& file) {
    seen.push_back(file.name);
    if (file.name == "m1.TMP") return false;
    std::filesystem::remove(dir + file.name);
    return true;
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"m1.TMP", "m2.TMP"}));
  // A file rewritten since the listing (a new time) makes the order list
  // again: m1 comes back, m3 now ranks after it.
  Drop(dir + "m3.TMP", 5000);
  EXPECT_EQ(Take(*first, dir, &listings), "m1.TMP");
  EXPECT_EQ(Take(*second, dir, &listings), "m3.TMP");
  EXPECT_EQ(listings, 2);
  EXPECT_EQ(Take(*first, dir, &listings), "");
}

}  // namespace
