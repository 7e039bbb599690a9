// Directory paths: checks, creation, the write test, the Windows
// directories.
#include <gtest/gtest.h>

#include <string>

#include "msgkit/sysutil_dirs.h"
#include "platform/fs.h"
#include "testsupport/testsupport.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// The result ends in a forward slash in spite of the name, and a final backslash is replaced by
// one. Trailing blanks go first, so "/data/in/  " does not end up with two slashes.
TEST(AddBackslash, Table) {
  const struct {
    std::string path, expected;
  } cases[] = {
      {"", ""},
      {"   ", ""},  // a blank setting is no directory, never the root
      {"/data/in", "/data/in/"},
      {"/data/in/", "/data/in/"},
      {"/data/in\\", "/data/in/"},
      {"/data/in  ", "/data/in/"},
      {"/data/in/  ", "/data/in/"},
      {"/", "/"},
      {"MG", "MG/"},
  };
  for (const auto& c : cases) EXPECT_EQ(AddBackslash(c.path), c.expected) << "[" << c.path << "]";
}

// Mode 0 keeps the final separator, mode 1 drops it and mode 2 gives an empty text here. With mode
// 1 "/f" also gives "", so the root cannot be told from a path without a directory.
TEST(GetDirectoryPart, Table) {
  const struct {
    std::string path;
    char mode;
    std::string expected;
  } cases[] = {
      {"/a/b/c.txt", 0, "/a/b/"}, {"/a/b/c.txt", 1, "/a/b"}, {"/a/b/c.txt", 2, ""},
      {"c.txt", 0, ""},           {"c.txt", 1, ""},          {"", 0, ""},
      {"C:\\DIR\\F.TXT", 0, "C:\\DIR\\"},                    {"C:\\DIR\\F.TXT", 1, "C:\\DIR"},
      {"dir\\sub/f", 1, "dir\\sub"},                         {"/f", 1, ""},
  };
  // The mode is a char, so it is cast to print as a number when a row fails.
  for (const auto& c : cases)
    EXPECT_EQ(GetDirectoryPart(c.path, c.mode), c.expected) << c.path << " " << int(c.mode);
}

// Only digits are allowed and at least one must not be 0: "007" passes, while "000", a sign, a
// blank or a decimal point fails.
TEST(IsPositiveNumber, Table) {
  const struct {
    std::string text;
    int expected;
  } cases[] = {{"1", 1},  {"216000", 1}, {"007", 1}, {"0", 0},  {"000", 0},
               {"", 0},   {"-5", 0},     {"+5", 0},  {"1.5", 0}, {" 5", 0}, {"5x", 0}};
  for (const auto& c : cases) EXPECT_EQ(IsPositiveNumber(c.text), c.expected) << c.text;
}

// These edit the string in place and, unlike AddBackslash, keep the kind of separator they find:
// "dir\\" stays as it is when appending. A root keeps its separator when stripping, since without
// it the path would mean something else.
TEST(BackslashEdits, Table) {
  const struct {
    std::string path, appended, stripped;
  } cases[] = {
      {"/data/in", "/data/in/", "/data/in"},
      {"/data/in/", "/data/in/", "/data/in"},
      {"dir\\", "dir\\", "dir"},
      {"/", "/", "/"},
      {"\\", "\\", "\\"},
      {"C:\\", "C:\\", "C:\\"},  // a drive root keeps its backslash
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string appended = c.path;
    AppendBackslash(appended);
    EXPECT_EQ(appended, c.appended) << c.path;
    std::string stripped = c.path;
    StripBackslash(stripped);
    EXPECT_EQ(stripped, c.stripped) << c.path;
  }
}

TEST(PathExists, WithAndWithoutTheTrailingSeparator) {
  TempDir dir;
  EXPECT_EQ(PathExists("/"), 1);
  EXPECT_EQ(PathExists(dir.path()), 1);
  EXPECT_EQ(PathExists(dir.path() + "/"), 1);
  // Either kind of final separator is accepted, whatever the host itself uses.
  EXPECT_EQ(PathExists(dir.path() + "\\"), 1);
  WriteFile(dir.file("Driver.ini"), "");
  EXPECT_EQ(PathExists(dir.file("driver.INI")), 1);  // found without regard to case
  EXPECT_EQ(PathExists(dir.file("missing")), 0);
  EXPECT_EQ(PathExists(""), 0);
}

// The result 1 means that the directory is there afterwards, so one that exists already counts as
// success. Parents are not created.
TEST(MakeDirectory, CreatesOneLevelWithoutTheTrailingSeparator) {
  TempDir dir;
  EXPECT_EQ(MakeDirectory(dir.file("OUT") + "/"), 1);
  EXPECT_TRUE(platform::IsDirectory(dir.file("OUT")));
  EXPECT_EQ(MakeDirectory(dir.file("IN") + "\\"), 1);
  EXPECT_TRUE(platform::IsDirectory(dir.file("IN")));
  EXPECT_EQ(MakeDirectory(dir.file("OUT")), 1);  // exists already
  EXPECT_EQ(MakeDirectory(dir.file("a/b")), 0);  // missing parent
  // The failed call must not leave the first level behind.
  EXPECT_FALSE(platform::Exists(dir.file("a")));
  EXPECT_EQ(MakeDirectory(""), 0);
}

TEST(FileChecks, ExistenceInADirectory) {
  TempDir dir;
  WriteFile(dir.file("SERVMAIL.DAT"), "x");
  EXPECT_EQ(FileExists(dir.file("SERVMAIL.DAT")), 1);
  // A directory counts as existing too, so a 1 does not prove that the path is a regular file.
  EXPECT_EQ(FileExists(dir.path()), 1);
  EXPECT_EQ(FileExists(dir.file("none")), 0);
  EXPECT_EQ(FileExists(""), 0);
  EXPECT_EQ(FileExistsInDir(dir.path(), "SERVMAIL.DAT"), 1);
  // The directory may come with or without its separator, and the file name is matched without
  // regard to case.
  EXPECT_EQ(FileExistsInDir(dir.path() + "/", "servmail.dat"), 1);
  EXPECT_EQ(FileExistsInDir(dir.path(), "none"), 0);
}

// The result tells whether the file is there after the call, not whether it was created, and
// existing content is never cut.
TEST(CreateFileIfMissing, CreatesAnEmptyFileAndKeepsAnExistingOne) {
  TempDir dir;
  EXPECT_EQ(CreateFileIfMissing(dir.file("FILTRE.DAT")), 1);
  EXPECT_EQ(platform::FileSize(dir.file("FILTRE.DAT")), 0);
  WriteFile(dir.file("SERVMAIL.DAT"), "services");
  EXPECT_EQ(CreateFileIfMissing(dir.file("SERVMAIL.DAT")), 1);
  EXPECT_EQ(testsupport::ReadFile(dir.file("SERVMAIL.DAT")), "services");
  EXPECT_EQ(CreateFileIfMissing(dir.file("servmail.dat")), 1);  // another spelling
  std::vector<platform::FileEntry> entries;
  platform::FindFiles(dir.path(), "*", &entries);
  ASSERT_EQ(entries.size(), 2u);  // no second, empty "servmail.dat"
  // The index relies on the listing giving FILTRE.DAT before SERVMAIL.DAT.
  EXPECT_EQ(entries[1].name, "SERVMAIL.DAT");
  EXPECT_EQ(CreateFileIfMissing(dir.file("no/such.dat")), 0);
}

// IsDrivePath looks at the form alone: a leading slash, or a letter, a colon and a separator. So
// "C:" and "1:\\" fail, and a missing directory below the root still passes. IsExistingDrivePath
// also needs the directory to be there; the table expects a host on which drive letters name
// nothing.
TEST(DrivePaths, Table) {
  TempDir dir;
  const struct {
    std::string path;
    int drive, existing;
  } cases[] = {
      {"/", 1, 1},
      {dir.path(), 1, 1},
      {dir.path() + "/", 1, 1},
      {dir.path() + "/missing", 1, 0},
      {"C:\\", 1, 0},
      {"c:/x", 1, 0},
      {"C:", 0, 0},
      {"relative/dir", 0, 0},
      {"1:\\", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDrivePath(c.path), c.drive) << c.path;
    EXPECT_EQ(IsExistingDrivePath(c.path), c.existing) << c.path;
  }
}

// The check really writes a file, so the listing afterwards has to be empty.
TEST(IsDirectoryWritable, WritesAndRemovesItsTestFile) {
  TempDir dir;
  EXPECT_EQ(IsDirectoryWritable(dir.path()), 1);
  EXPECT_EQ(IsDirectoryWritable(dir.path() + "/"), 1);
  std::vector<platform::FileEntry> left;
  platform::FindFiles(dir.path(), "*", &left);
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(IsDirectoryWritable(dir.file("missing")), 0);
  WriteFile(dir.file("file"), "");
  EXPECT_EQ(IsDirectoryWritable(dir.file("file")), 0);  // not a directory
  // A blank setting is refused, so it is not tested as some other directory.
  EXPECT_EQ(IsDirectoryWritable("   "), 0);
}

// Both directories are derived from the variable at the time of the call, with "/system32" added
// for the second. The variable is declared after the temporary directory and so is released before
// it.
TEST(WindowsDirectories, FollowWindir) {
  TempDir dir;
  ScopedEnv windir("WINDIR", dir.path());
  EXPECT_EQ(GetWindowsDirectoryText(), dir.path());
  EXPECT_EQ(GetSystemDirectoryText(), dir.path() + "/system32");
  EXPECT_EQ(GetSystemDir(), GetSystemDirectoryText());
}

}  // namespace
