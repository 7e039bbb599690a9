// Start clean-up of the work directory: what a killed pass made for a mail
// goes, what a stored message names or a running process holds stays.
#include "router/startcleanup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "msgkit/fileitem.h"
#include "msgkit/message.h"
#include "platform/fs.h"
#include "router/tests/routertest.h"

namespace {

namespace fs = std::filesystem;
using testsupport::WriteFile;

// Each test gets its own work directory, MG, below the installation directory, created after the
// base fixture has set that up.
class StartCleanUp : public routertest::RouterTest {
 protected:
  // With no name the result is the directory itself, ending in a slash.
  std::string Work(const std::string& name = "") const {
    return install_.path() + "/MG/" + name;
  }
  void SetUp() override {
    RouterTest::SetUp();
    fs::create_directories(Work());
  }
  // Stores a message naming `file` as `path`.
  void StoreMessageNaming(const std::string& path, const std::string& file) {
    CMessage message;
    auto* item = new CFileItem;
    item->PutItem(file, "body.txt", "", 4, FILE_TEXT, 0);
    message.AddFile(item);
    // A failed ASSERT leaves only this helper, not the test that called it, so the test would run
    // on without its stored message.
    ASSERT_EQ(message.SauvegardeMessage(path), 1);
  }
};

TEST_F(StartCleanUp, WorkDirectoryKeepsOnlyWhatIsNamedOrHeld) {
  WriteFile(Work("ABCDEFGH.txt"), "copy of a mail not yet journaled");
  // The extension is in upper case here and in lower case above; both have to go.
  WriteFile(Work("BCDEFGHI.TXT"), "report text of a receipt");
  WriteFile(Work("CDEFGHIJ.TMP"), "half a submit file");
  WriteFile(Work("QUEUEDAA.txt"), "named by a queued conversion");
  // The queued message lies in the work directory itself, so it must survive along with the text
  // file it names.
  StoreMessageNaming(Work("000000000001_0000000001_OWNERAAA.$CP"), Work("QUEUEDAA.txt"));
  fs::create_directories(Data("RETURNED"));
  WriteFile(Work("RETURNED.doc"), "named by a kept returned message");
  // This message is stored outside the work directory, so RETURNED.doc stays only if the clean-up
  // also looks at what DATA/RETURNED names.
  StoreMessageNaming(Data("RETURNED/KEPTKEPT.$CP"), Work("RETURNED.doc"));
  // Seven small letters before the dot, where the text files that go have eight capitals.
  WriteFile(Work("notours.txt"), "a name we never make");
  WriteFile(Work("~msglink-KILLEDAA.lck"), "");
  WriteFile(Work("000000000002_0000000002_KILLEDAA.$CP.~t"), "half stored");
  WriteFile(Work("~msglink-RUNNINGA.lck"), "");
  // Declared in the test body so that the exclusive hold lasts through the clean-up and the
  // checks. It is the only difference between this lock file and the KILLEDAA one, which goes.
  platform::File running;
  ASSERT_EQ(running.Open(Work("~msglink-RUNNINGA.lck"), platform::FileAccess::readWrite,
                         platform::FileShare::exclusive, platform::FileCreate::openExisting),
            platform::FileCause::none);

  router::CleanUpAtStart({});

  for (const char* gone : {"ABCDEFGH.txt", "BCDEFGHI.TXT", "CDEFGHIJ.TMP",
                           "~msglink-KILLEDAA.lck", "000000000002_0000000002_KILLEDAA.$CP.~t"})
    EXPECT_FALSE(fs::exists(Work(gone))) << gone;
  for (const char* kept : {"QUEUEDAA.txt", "RETURNED.doc", "notours.txt",
                           "~msglink-RUNNINGA.lck", "000000000001_0000000001_OWNERAAA.$CP"})
    EXPECT_TRUE(fs::exists(Work(kept))) << kept;
  EXPECT_TRUE(fs::exists(Data("RETURNED/KEPTKEPT.$CP")));
}

}  // namespace
