// Network shares are mounted directories, connected to drive letters in
// the drive table of the Windows directory.
#include "msgkit/nethelpers.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/drives.h"
#include "platform/fs.h"
#include "testsupport/testsupport.h"

namespace {

using testsupport::TempDir;

// Members are built in declaration order, so windows_ must stand before env_, which takes its
// path. Each test gets a new Windows directory and so starts with no drives connected.
class NetworkDrives : public ::testing::Test {
 protected:
  TempDir windows_;
  testsupport::ScopedEnv env_{"WINDIR", windows_.path()};
  TempDir share_;
  TempDir other_;
};

TEST_F(NetworkDrives, ALetterNamesWhatTheTableConnects) {
  // A letter without a connection gives an empty text, whereas an existing directory path names
  // itself. The letter is assigned as "z" and asked for as "Z:", so case and colon don't matter.
  for (const char* drive : {"", "Z", "z:", "A:"}) EXPECT_EQ(GetNetworkConnection(drive), "");
  EXPECT_EQ(GetNetworkConnection(share_.path()), share_.path());
  EXPECT_EQ(GetNetworkConnection(share_.file("missing")), "");
  ASSERT_TRUE(platform::AssignDrive("z", share_.path()));
  EXPECT_EQ(GetNetworkConnection("Z:"), share_.path());
}

TEST_F(NetworkDrives, ConnectNeedsAnExistingDirectory) {
  testsupport::WriteFile(share_.file("file"), "x");
  EXPECT_EQ(ConnectToNetwork("Z:", share_.path()), 1);
  EXPECT_EQ(platform::DriveDirectory("Z"), share_.path());
  EXPECT_EQ(ConnectToNetwork("Z:", other_.path()), 0);  // Z: holds another share
  EXPECT_EQ(ConnectToNetwork("Y:", share_.file("missing")), 0);
  EXPECT_EQ(ConnectToNetwork("Y:", share_.file("file")), 0);  // not a directory
  EXPECT_EQ(ConnectToNetwork("Y:", ""), 0);
  // None of the failed calls may leave Y: in the table.
  EXPECT_EQ(platform::DriveDirectory("Y"), "");
}

// The rows share one drive table and depend on their order: the first connects M: and returns 1,
// the second finds it and returns 2. A missing share still turns "m:" into "M:", but an empty
// share leaves the text as it was.
TEST_F(NetworkDrives, ConnectToNetwork2FindsOrMakesALetter) {
  struct {
    std::string drive;
    std::string share;
    int result;
    std::string driveAfter;
  } cases[] = {
      {"m:", share_.path(), 1, "M:"},   // free: connected
      {"M", share_.path(), 2, "M:"},    // found next time
      {"1", share_.path(), 0, "1"},
      {"m:", share_.file("missing"), 0, "M:"},
      {"m:", "", 0, "m:"},
  };
  for (auto& c : cases) {
    std::string drive = c.drive;
    EXPECT_EQ(ConnectToNetwork2(&drive, c.share), c.result) << c.drive << " " << c.share;
    EXPECT_EQ(drive, c.driveAfter) << c.drive;
  }
}

TEST_F(NetworkDrives, ALetterHeldByAnotherShareGetsASubstituteFromZDown) {
  ASSERT_TRUE(platform::AssignDrive("Z", other_.path()));
  // The directory "x" is never created, yet Y: still counts as held, so the search goes on to X:.
  ASSERT_TRUE(platform::AssignDrive("Y", other_.path() + "/x"));
  std::string drive = "Z:";
  EXPECT_EQ(ConnectToNetwork2(&drive, share_.path()), 1);
  EXPECT_EQ(drive, "X:");
  EXPECT_EQ(DisconnectToNetwork("X"), 1);
  EXPECT_EQ(platform::DriveDirectory("X"), "");
  EXPECT_EQ(DisconnectToNetwork("X"), 0);
  // Without a drive: the first letter from Z down that holds it or is free.
  drive.clear();
  EXPECT_EQ(ConnectToNetwork2(&drive, share_.path() + "/"), 1);
  EXPECT_EQ(drive, "X:");
  drive.clear();
  // X: was connected with a trailing slash on the share and is found without it, hence 2 and no
  // second letter.
  EXPECT_EQ(ConnectToNetwork2(&drive, share_.path()), 2);
  EXPECT_EQ(drive, "X:");
}

}  // namespace
