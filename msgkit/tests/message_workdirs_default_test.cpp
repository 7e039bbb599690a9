// The work directories in force before the program sets its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgkit/workdirs.h"
#include "platform/dirs.h"
#include "testsupport/testsupport.h"

namespace {

// Holds only while nothing in this process has called SetWorkDirectories, so no test that calls it
// may run earlier in the same program.
TEST(WorkDirectoriesDefaultTest, InstallDirectoryAndSystemTemporaryDirectory) {
  testsupport::TempDir install;
  std::filesystem::create_directory(install.file("tmp"));
  testsupport::ScopedEnv tmpdir("TMPDIR", install.file("tmp"));
  platform::SetProgramDirectory(install.path());
  // MG and DATA are never created here, yet both are expected in the list.
  const std::vector<std::string> expected = {install.file("MG"), install.file("DATA"),
                                             install.file("tmp")};
  EXPECT_EQ(msgkit::WorkDirectories(), expected);
  EXPECT_EQ(msgkit::SystemTemporaryDirectory(), install.file("tmp"));
  // Unlike the scoped TMPDIR, the program directory has to be reset by hand.
  platform::SetProgramDirectory("");
}

}  // namespace
