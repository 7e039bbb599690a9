// The print wrapper's LibreOffice profile and its URL.
#include "rendering/printwrapper.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Compared as exact text, so attribute order and spacing in the written profile matter as well as
// the value.
const char kLevel[] =
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
    "oor:name=\"MacroSecurityLevel\" oor:op=\"fuse\"><value>3</value></prop></item>";
const char kDisabled[] =
    "<item oor:path=\"/org.openoffice.Office.Common/Security/Scripting\"><prop "
    "oor:name=\"DisableMacrosExecution\" oor:op=\"fuse\"><value>true</value></prop></item>";

// Searches on from one character after the last hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(PrintWrapperUrl, EscapesWhatAUrlCannotHold) {
  EXPECT_EQ(rendering::FileUrl("/opt/mgw/DATA/LOPROFILE"), "file:///opt/mgw/DATA/LOPROFILE");
  // The percent sign is escaped as well; otherwise "%c#" could be read as an escape of its own.
  // Slashes stay, as they separate the path.
  EXPECT_EQ(rendering::FileUrl("/a b/%c#d?e"), "file:///a%20b/%25c%23d%3Fe");
  // 0xE9 alone is not valid UTF-8. The path is escaped byte by byte, so such a file name still
  // gets a URL.
  EXPECT_EQ(rendering::FileUrl("/caf\xe9"), "file:///caf%E9");
}

TEST(PrintWrapperProfile, CreatedWithMacrosOffAndPutRightWhenChanged) {
  TempDir dir;
  const std::string profile = dir.file("DATA/LOPROFILE");
  // DATA alone is made here; the profile directory and its "user" directory have to come from the
  // call.
  fs::create_directory(dir.file("DATA"));
  std::string error;
  ASSERT_TRUE(rendering::EnsureLibreOfficeProfile(profile, &error)) << error;
  const std::string settings = profile + "/user/registrymodifications.xcu";
  std::string text = ReadFile(settings);
  EXPECT_EQ(Count(text, kLevel), 1u);
  EXPECT_EQ(Count(text, kDisabled), 1u);
  EXPECT_NE(text.find("</oor:items>"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((profile + "/user").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // LibreOffice kept other settings and someone turned macros on: ours
  // come back, the rest stays.
  const std::string other =
      "<item oor:path=\"/org.openoffice.Setup/Office\"><prop oor:name=\"ooSetupInstCompleted\" "
      "oor:op=\"fuse\"><value>true</value></prop></item>\n";
  std::string changed = text;
  // Turns the level from 3 to 0; 8 is the length of "<value>3". The second setting stays correct,
  // so one wrong value must be enough for a repair.
  changed.replace(changed.find(kLevel), std::string(kLevel).size(),
                  std::string(kLevel).replace(std::string(kLevel).find("<value>3"), 8, "<value>0"));
  changed.insert(changed.find("</oor:items>"), other);
  WriteFile(settings, changed);
  ASSERT_TRUE(rendering::EnsureLibreOfficeProfile(profile, &error)) << error;
  text = ReadFile(settings);
  EXPECT_EQ(Count(text, kLevel), 1u);
  // Counting the bare name finds an old item with value 0 left beside the new one, which the count
  // of kLevel would miss.
  EXPECT_EQ(Count(text, "\"MacroSecurityLevel\""), 1u) << "the changed value is gone";
  EXPECT_EQ(Count(text, other), 1u);

  // A complete profile is left as it is.
  auto before = fs::last_write_time(settings);
  ASSERT_TRUE(rendering::EnsureLibreOfficeProfile(profile, &error));
  EXPECT_EQ(fs::last_write_time(settings), before);
}

TEST(PrintWrapperProfile, RefusesAProfileThatIsNotAPlainDirectoryOfOurs) {
  TempDir dir;
  fs::create_directories(dir.file("elsewhere/user"));
  // The target is a usable directory with "user" in it, so the link itself is the reason for
  // refusal. Nothing may be written through it either.
  fs::create_directory_symlink(dir.file("elsewhere"), dir.file("LOPROFILE"));
  std::string error;
  EXPECT_FALSE(rendering::EnsureLibreOfficeProfile(dir.file("LOPROFILE"), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(dir.file("elsewhere/user/registrymodifications.xcu")));

  fs::create_directories(dir.file("shared/user"));
  fs::permissions(dir.file("shared/user"), fs::perms::all);
  EXPECT_FALSE(rendering::EnsureLibreOfficeProfile(dir.file("shared"), &error));
  EXPECT_NE(error.find("writable by other users"), std::string::npos) << error;
}

}  // namespace
