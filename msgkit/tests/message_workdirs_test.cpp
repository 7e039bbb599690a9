// The work directories: which paths a message's temporary files may be
// deleted from.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "msgkit/workdirs.h"
#include "testsupport/testsupport.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// The answer depends on where a path really leads, not on how it is spelled: links and ".." count
// as followed, and a path naming the work directory itself is not inside it.
TEST(WorkDirectoriesTest, WhichPathsLieInside) {
  TempDir root;
  const std::string mg = root.file("MG");
  std::filesystem::create_directories(mg + "/sub");
  std::filesystem::create_directories(root.file("MG2"));
  std::filesystem::create_directories(root.file("other"));
  // Gives a path that starts with the work directory's text but ends up in other, so comparing
  // prefixes alone would wrongly accept it.
  std::filesystem::create_directory_symlink(root.file("other"), mg + "/out");
  std::filesystem::create_directory_symlink(mg, root.file("alias"));
  // The empty entry must match nothing. If it stood for the current directory or for every path,
  // the cases "J.TMP" or "other/I.TMP" would come out true.
  msgkit::SetWorkDirectories({"", mg});

  // None of the .TMP files exist, so a file need not be there to count as inside. Its directory
  // must be: mg/missing is never created and its case expects false.
  const struct {
    std::string path;
    bool inside;
  } cases[] = {
      {mg + "/A.TMP", true},
      {mg + "//A.TMP", true},                 // a doubled separator
      {mg + "/sub/B.TMP", true},
      {mg + "/sub/../C.TMP", true},
      {root.file("alias/D.TMP"), true},       // a link to the work directory
      {mg, false},                            // the directory itself
      {mg + "/", false},
      {mg + "/.", false},
      {mg + "/sub/..", false},
      {root.file("MG2/E.TMP"), false},        // same prefix, other directory
      {mg + "/../other/F.TMP", false},
      {mg + "/out/G.TMP", false},             // a link leading outside
      {mg + "/missing/H.TMP", false},
      {root.file("other/I.TMP"), false},
      {"", false},
      {"J.TMP", false},                       // relative to the current directory
  };
  for (const auto& k : cases) {
    EXPECT_EQ(msgkit::IsInWorkDirectory(k.path), k.inside) << k.path;
  }

  // A work directory written with a trailing or doubled separator.
  msgkit::SetWorkDirectories({mg + "/"});
  EXPECT_TRUE(msgkit::IsInWorkDirectory(mg + "/A.TMP"));
  msgkit::SetWorkDirectories({root.file("") + "/MG"});
  EXPECT_TRUE(msgkit::IsInWorkDirectory(mg + "/A.TMP"));

  // An empty list replaces the previous one and leaves no path inside, so the same A.TMP that was
  // just accepted is now refused.
  msgkit::SetWorkDirectories({});
  EXPECT_FALSE(msgkit::IsInWorkDirectory(mg + "/A.TMP")) << "no work directory";
}

TEST(WorkDirectoriesTest, DeleteOnlyFilesInside) {
  TempDir work;
  TempDir outside;
  msgkit::SetWorkDirectories({work.path()});
  WriteFile(work.file("a.tmp"), "a");
  WriteFile(outside.file("target"), "t");
  // The link lies inside and its target outside, which shows below that deletion acts on the link
  // itself and does not follow it.
  std::filesystem::create_symlink(outside.file("target"), work.file("link.tmp"));
  std::filesystem::create_directory(work.file("dir.tmp"));
  WriteFile(outside.file("b.tmp"), "b");

  EXPECT_TRUE(msgkit::DeleteFileInWorkDirectory(work.file("a.tmp")));
  EXPECT_FALSE(std::filesystem::exists(work.file("a.tmp")));
  EXPECT_FALSE(msgkit::DeleteFileInWorkDirectory(work.file("a.tmp"))) << "already gone";

  // Stored as Mixed.TMP but asked for as MIXED.tmp, so on a case-sensitive file system the stored
  // name has to be looked up before deleting.
  WriteFile(work.file("Mixed.TMP"), "m");
  EXPECT_TRUE(msgkit::DeleteFileInWorkDirectory(work.file("MIXED.tmp")))
      << "names match without regard to case";
  EXPECT_FALSE(std::filesystem::exists(work.file("Mixed.TMP")));

  EXPECT_TRUE(msgkit::DeleteFileInWorkDirectory(work.file("link.tmp")));
  EXPECT_FALSE(std::filesystem::is_symlink(work.file("link.tmp")));
  EXPECT_TRUE(std::filesystem::exists(outside.file("target"))) << "the link's target stays";

  // The directory is empty, so a plain std::filesystem::remove would succeed on it; the refusal
  // has to come from a check that the path is not a directory.
  EXPECT_FALSE(msgkit::DeleteFileInWorkDirectory(work.file("dir.tmp")));
  EXPECT_TRUE(std::filesystem::is_directory(work.file("dir.tmp")));

  // The file exists and could be deleted, so only its location explains the refusal.
  EXPECT_FALSE(msgkit::DeleteFileInWorkDirectory(outside.file("b.tmp")));
  EXPECT_TRUE(std::filesystem::exists(outside.file("b.tmp")));
}

}  // namespace
