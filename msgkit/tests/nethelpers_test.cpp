// Network shares are mounted directories: reachable when they exist, never
// connected or dropped.
#include "msgkit/nethelpers.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/fs.h"
#include "testsupport/testsupport.h"

namespace {

using testsupport::TempDir;

TEST(NetworkDrives, DriveLettersAreNeverConnected) {
  TempDir share;
  for (const char* drive : {"", "Z", "z:", "A:"}) EXPECT_EQ(GetNetworkConnection(drive), "");
  EXPECT_EQ(GetNetworkConnection(share.path()), share.path());
  EXPECT_EQ(GetNetworkConnection(share.file("missing")), "");
}

TEST(NetworkDrives, ConnectReportsWhetherTheShareIsMounted) {
  TempDir share;
  testsupport::WriteFile(share.file("file"), "x");
  EXPECT_EQ(ConnectToNetwork("Z:", share.path()), 1);
  EXPECT_EQ(ConnectToNetwork("", share.path()), 1);
  EXPECT_EQ(ConnectToNetwork("Z:", share.file("missing")), 0);
  EXPECT_EQ(ConnectToNetwork("Z:", share.file("file")), 0);  // not a directory
  EXPECT_EQ(ConnectToNetwork("Z:", ""), 0);
  EXPECT_EQ(ConnectToNetwork("Z:", "\\\\server\\share"), 0);
}

TEST(NetworkDrives, ConnectToNetwork2ChecksTheDriveAndTheShare) {
  TempDir share;
  struct {
    std::string drive;
    std::string share;
    int result;
    std::string driveAfter;
  } cases[] = {
      {"", share.path(), 2, ""},
      {"x", share.path(), 2, "X:"},
      {"m:", share.path(), 2, "M:"},
      {"1", share.path(), 0, "1"},
      {"m:", share.file("missing"), 0, "M:"},
      {"m:", "", 0, "m:"},
  };
  for (auto& c : cases) {
    std::string drive = c.drive;
    EXPECT_EQ(ConnectToNetwork2(&drive, c.share), c.result) << c.drive << " " << c.share;
    EXPECT_EQ(drive, c.driveAfter) << c.drive;
  }
  EXPECT_EQ(ConnectToNetwork2(nullptr, share.path()), 2);
}

TEST(NetworkDrives, DisconnectDropsNothing) {
  TempDir share;
  EXPECT_EQ(DisconnectToNetwork(""), 0);
  EXPECT_EQ(DisconnectToNetwork("Z:"), 0);
  EXPECT_EQ(DisconnectToNetwork(share.path()), 0);
  EXPECT_TRUE(platform::IsDirectory(share.path()));
}

}  // namespace
