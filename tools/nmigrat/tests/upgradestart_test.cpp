// What the dialog starts with: the mail server's prefix, the paths of the
// resources, the browse dialogs' first file, the file filter.
#include "tools/nmigrat/upgradestart.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/resources.h"
#include "testsupport/testsupport.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// Shows which parts of a name are taken off. Only "CN=" and "O=" go, so "CN=Mail1/OU=Sales/O=Org1"
// keeps its "OU=Sales" part, and "!!" is added as the separator before a database name. An empty
// server gives an empty prefix without "!!", so a target built from it is a plain file name.
TEST(UpgradeStartTest, MailServerPrefix) {
  const std::pair<const char*, const char*> cases[] = {
      {"CN=Mail1/OU=Sales/O=Org1", "Mail1/OU=Sales/Org1!!"},
      {"CN=Mail1/O=Org1", "Mail1/Org1!!"},
      // Without "/O=" after "CN=" the name stays whole.
      {"CN=Mail1/OU=Sales", "CN=Mail1/OU=Sales!!"},
      {"O=Org1/CN=Mail1", "O=Org1/CN=Mail1!!"},
      {"Mail1/Org1", "Mail1/Org1!!"},
      {"", ""},
  };
  for (const auto& [server, prefix] : cases) EXPECT_EQ(nmigrat::MailServerPrefix(server), prefix) << server;
}

// WINDIR points to a temporary directory, so the test reads its own Notes.ini. The same directory
// serves as the working directory, and as it holds no templates, both sources come back empty.
TEST(UpgradeStartTest, TargetsOnTheMailServerOfNotesIni) {
  TempDir windows;
  ScopedEnv windir("WINDIR", windows.path());
  // A failed load ends the test here, while the EXPECT checks below each run even if another
  // fails.
  ASSERT_TRUE(platform::Resources().Load(std::string(MGW_BIN_DIR) + "/libenumgw32.so"));
  testsupport::WriteFile(windows.file("NOTES.INI"), "[Notes]\r\nMailServer=CN=Hub/O=Acme\r\n");
  // Sources that are not there stay empty.
  const nmigrat::UpgradePaths paths = nmigrat::StartValues(windows.path());
  EXPECT_EQ(paths.addressBookTarget, "Hub/Acme!!PubNames.Ntf");
  EXPECT_EQ(paths.mailTarget, "Hub/Acme!!Mail46.Ntf");
  EXPECT_EQ(paths.addressBookSource, "");
  EXPECT_EQ(paths.mailSource, "");
}

// Backslashes become slashes, doubled separators count as one, and a base of "/" or one ending in
// a slash adds no second slash.
TEST(UpgradeStartTest, ResourcePathsAreJoinedByComponent) {
  EXPECT_EQ(nmigrat::ResourcePath("/opt/mgw", "\\enu\\faxnames.ntf"), "/opt/mgw/enu/faxnames.ntf");
  EXPECT_EQ(nmigrat::ResourcePath("/opt/mgw/", "\\enu\\\\NMigrat.Hlp"), "/opt/mgw/enu/NMigrat.Hlp");
  EXPECT_EQ(nmigrat::ResourcePath("/", "/enu/x"), "/enu/x");
}

// The typed file name is replaced by the default name and only its directory counts, taken
// relative to work. Where no directory is found, the bare default name is left, as for "nosuch".
TEST(UpgradeStartTest, BrowseStartsInAnExistingDirectoryWithTheDefaultName) {
  TempDir root;
  const std::string work = root.file("work");
  const std::string data = root.file("notes/data");
  // The directories must exist before the cases run, since the results depend on what is on disk.
  // "nosuch" and "/nowhere" are left out on purpose.
  std::filesystem::create_directories(work + "/sub");
  std::filesystem::create_directories(data);
  const struct {
    const char* text;
    bool target;
    const char* notesData;  // "@" the data directory
    std::string expected;
  } cases[] = {
      {"", false, "", work + "/faxnames.ntf"},
      {"mine.ntf", false, "", work + "/faxnames.ntf"},
      {"sub", false, "", work + "/sub/faxnames.ntf"},
      {"nosuch", false, "", "faxnames.ntf"},
      {"sub/other.nsf", false, "", work + "/sub/faxnames.ntf"},
      {"sub/", false, "", work + "/sub/faxnames.ntf"},
      // An absolute path stays as it is.
      {"/nowhere/x.ntf", false, "", "faxnames.ntf"},
      {"@/old.ntf", false, "", data + "/faxnames.ntf"},
      {"@", false, "", data + "/faxnames.ntf"},
      // A target on a server starts in the Notes data directory.
      {"Hub/Acme!!PubNames.Ntf", true, "@", data + "/faxnames.ntf"},
      {"Hub/Acme!!PubNames.Ntf", true, "", work + "/faxnames.ntf"},
      // A source holding "!!" is a file name like any other.
      {"Hub!!x.ntf", false, "@", work + "/faxnames.ntf"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    // The temporary path is known only at run time, so a leading "@" stands for it in the table:
    // "@/old.ntf" becomes data + "/old.ntf", and "@" alone becomes data.
    if (text.rfind('@', 0) == 0) text = data + text.substr(1);
    const std::string notesData = std::string(c.notesData) == "@" ? data : "";
    EXPECT_EQ(nmigrat::BrowseStartFile(text, "faxnames.ntf", c.target, work, notesData), c.expected)
        << c.text << (c.target ? " (target)" : "");
  }
}

// The name starts after the last slash or "!!", whichever comes later. In the filter, "|"
// separates label and pattern in turn, and "||" ends the list.
TEST(UpgradeStartTest, FileNamesAndFilter) {
  EXPECT_EQ(nmigrat::DatabaseFileName("/a/b/pubnames.ntf"), "pubnames.ntf");
  EXPECT_EQ(nmigrat::DatabaseFileName("Hub/Acme!!Mail46.Ntf"), "Mail46.Ntf");
  EXPECT_EQ(nmigrat::DatabaseFileName("Hub/Acme!!mail/Mail46.Ntf"), "Mail46.Ntf");
  EXPECT_EQ(nmigrat::DatabaseFileName("Hub!!Mail46.Ntf"), "Mail46.Ntf");
  EXPECT_EQ(nmigrat::DatabaseFileName("Mail46.Ntf"), "Mail46.Ntf");
  EXPECT_EQ(nmigrat::QtFileFilter("Notes Template Files|*.ntf|Notes Database File|*.nsf||"),
            "Notes Template Files (*.ntf);;Notes Database File (*.nsf)");
}

}  // namespace
