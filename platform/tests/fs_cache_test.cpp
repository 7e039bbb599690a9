// Whole files read once while they stay the same.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "testsupport/testsupport.h"

namespace {

using platform::FileCause;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string Cached(const std::string& path, FileCause expected = FileCause::none) {
  std::shared_ptr<const std::string> bytes;
  EXPECT_EQ(platform::ReadWholeFileCached(path, &bytes), expected) << path;
  return bytes ? *bytes : "<none>";
}

// Gives the file a modification time well in the past, so that its copy is
// no longer "racy" and is trusted while nothing changes.
void MakeOld(const std::string& path, int secondsAgo = 100) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = ::time(nullptr) - secondsAgo;
  times[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(ReadWholeFileCached, UnchangedFileIsReadOnceAndAChangedOneAgain) {
  TempDir dir;
  const std::string path = dir.file("MAILLIST.TXT");
  WriteFile(path, "[USER]\r\nCorvName: JANE\r\n");
  MakeOld(path);
  // The change time is still "now": the first copies are read again until
  // a read comes after the tick; then the copy is trusted.
  const std::size_t before = platform::WholeFileReadCount();
  EXPECT_EQ(Cached(path), "[USER]\r\nCorvName: JANE\r\n");
  ::usleep(30000);
  EXPECT_EQ(Cached(path), "[USER]\r\nCorvName: JANE\r\n");
  const std::size_t settled = platform::WholeFileReadCount();
  for (int i = 0; i < 10; ++i) EXPECT_EQ(Cached(path), "[USER]\r\nCorvName: JANE\r\n");
  EXPECT_EQ(platform::WholeFileReadCount(), settled);
  EXPECT_LE(settled - before, 2u);

  struct Change {
    const char* what;
    std::string bytes;
    int age;  // seconds before now of the new modification time
  } changes[] = {
      {"longer", "[USER]\r\nCorvName: JANE\r\n[USER]\r\nCorvName: JOHN\r\n", 100},
      {"same size, other time", "[USER]\r\nCorvName: JACK\r\n[USER]\r\nCorvName: JOHN\r\n", 50},
      {"same size and time", "[USER]\r\nCorvName: JILL\r\n[USER]\r\nCorvName: JOHN\r\n", 50},
  };
  for (const Change& change : changes) {
    WriteFile(path, change.bytes);
    MakeOld(path, change.age);
    EXPECT_EQ(Cached(path), change.bytes) << change.what;
  }
  // Replaced by another file (a new inode) with the old size and time.
  WriteFile(path + ".new", "[USER]\r\nCorvName: JOEY\r\n[USER]\r\nCorvName: JOHN\r\n");
  MakeOld(path + ".new", 50);
  std::filesystem::rename(path + ".new", path);
  EXPECT_EQ(Cached(path), "[USER]\r\nCorvName: JOEY\r\n[USER]\r\nCorvName: JOHN\r\n");
}

TEST(ReadWholeFileCached, MissingHeldAndOtherSpellings) {
  TempDir dir;
  const std::string path = dir.file("MailList.txt");
  EXPECT_EQ(Cached(path, FileCause::fileNotFound), "<none>");
  WriteFile(path, "x");
  EXPECT_EQ(Cached(dir.file("MAILLIST.TXT")), "x");  // found without regard to case
  EXPECT_EQ(Cached(path), "x");
  {
    platform::File writer;
    ASSERT_EQ(writer.Open(path, platform::FileAccess::write, platform::FileShare::exclusive),
              FileCause::none);
    WriteFile(path, "yz");
    EXPECT_EQ(Cached(path, FileCause::accessDenied), "<none>");
  }
  EXPECT_EQ(Cached(path), "yz");
  std::filesystem::remove(path);
  EXPECT_EQ(Cached(path, FileCause::fileNotFound), "<none>");
}

// Other spellings come from the directory's folded index: it follows our
// own creations, renames and deletions, and a change made behind our back
// (as another process makes it) is seen at the next look-up.
TEST(FoldedIndex, OtherSpellingsFollowEveryChange) {
  TempDir dir;
  auto resolved = [&](const std::string& name) {
    std::string path;
    return platform::ResolveExistingPath(dir.file(name), &path) ? path.substr(dir.path().size() + 1)
                                                                : "-";
  };
  EXPECT_EQ(resolved("report.txt"), "-");
  platform::File file;
  ASSERT_EQ(file.Open(dir.file("Report.TXT"), platform::FileAccess::write,
                      platform::FileShare::exclusive, platform::FileCreate::createNew),
            FileCause::none);
  file.Close();
  EXPECT_EQ(resolved("report.txt"), "Report.TXT");
  ASSERT_EQ(platform::RenameFile(dir.file("Report.TXT"), dir.file("Summary.txt")), FileCause::none);
  EXPECT_EQ(resolved("REPORT.TXT"), "-");
  EXPECT_EQ(resolved("SUMMARY.TXT"), "Summary.txt");
  EXPECT_EQ(platform::CountNamesWithStem(dir.path(), "summary", 5), 1);
  WriteFile(dir.file("SUMMARY.doc"), "");  // behind our back
  EXPECT_EQ(platform::CountNamesWithStem(dir.path(), "SUMMARY", 5), 2);
  EXPECT_EQ(platform::CountNamesWithStem(dir.path(), "SUMMARY", 1), 1);
  ASSERT_EQ(::mkdir(dir.file("summary.d").c_str(), 0755), 0);  // directories do not count
  EXPECT_EQ(platform::CountNamesWithStem(dir.path(), "SUMMARY", 5), 2);
  EXPECT_EQ(resolved("summary.D"), "summary.d");
  ASSERT_EQ(platform::DeleteFile(dir.file("summary.txt")), FileCause::none);
  EXPECT_EQ(resolved("summary.txt"), "-");
  std::filesystem::remove(dir.file("SUMMARY.doc"));
  EXPECT_EQ(resolved("summary.doc"), "-");
  EXPECT_EQ(platform::CountNamesWithStem(dir.path(), "SUMMARY", 5), 0);
  EXPECT_EQ(platform::CountNamesWithStem(dir.file("missing"), "SUMMARY", 5), -1);
}

// Our own change is taken into the index without a look at the directory;
// a name that another process makes after it (in a later clock tick) is
// still found at the next look-up, as is a name it makes before our change.
TEST(FoldedIndex, NamesMadeBehindOurBackAroundOurOwnChangeAreFound) {
  TempDir dir;
  std::string path;
  EXPECT_FALSE(platform::ResolveExistingPath(dir.file("none.txt"), &path));  // listed
  WriteFile(dir.file("Before.Txt"), "");  // behind our back
  platform::File own;
  ASSERT_EQ(own.Open(dir.file("Own.TXT"), platform::FileAccess::write,
                     platform::FileShare::exclusive, platform::FileCreate::createNew),
            FileCause::none);
  own.Close();
  ::usleep(30000);  // into a later tick of the file times' clock
  WriteFile(dir.file("After.Txt"), "");  // behind our back
  ASSERT_TRUE(platform::ResolveExistingPath(dir.file("AFTER.TXT"), &path));
  EXPECT_EQ(path, dir.file("After.Txt"));
  ASSERT_TRUE(platform::ResolveExistingPath(dir.file("own.txt"), &path));
  EXPECT_EQ(path, dir.file("Own.TXT"));
  ASSERT_TRUE(platform::ResolveExistingPath(dir.file("before.txt"), &path));
  EXPECT_EQ(path, dir.file("Before.Txt"));
  // The same after a rename of our own.
  ASSERT_EQ(platform::RenameFile(dir.file("Own.TXT"), dir.file("Moved.TXT")), FileCause::none);
  ::usleep(30000);
  WriteFile(dir.file("Later.Txt"), "");
  ASSERT_TRUE(platform::ResolveExistingPath(dir.file("LATER.TXT"), &path));
  EXPECT_EQ(path, dir.file("Later.Txt"));
  EXPECT_FALSE(platform::ResolveExistingPath(dir.file("own.txt"), &path));
  ASSERT_TRUE(platform::ResolveExistingPath(dir.file("moved.txt"), &path));
  EXPECT_EQ(path, dir.file("Moved.TXT"));
}

// A directory that we keep changing without looking anything up in it:
// whether its index is kept up or dropped on the way, a later look-up finds
// our own names and a name made behind our back.
TEST(FoldedIndex, ManyChangesWithoutALookUpLoseNoName) {
  TempDir dir;
  std::string path;
  EXPECT_FALSE(platform::ResolveExistingPath(dir.file("none.txt"), &path));  // listed
  std::vector<std::string> made;
  for (int i = 0; i < 30; ++i) {
    std::string name;
    ASSERT_EQ(platform::CreateUniqueFile(dir.path(), ".Tmp", &name), FileCause::none);
    made.push_back(name);
    if (i % 3 == 0) {
      ASSERT_EQ(platform::DeleteFile(dir.file(name)), FileCause::none);
      made.pop_back();
    }
  }
  WriteFile(dir.file("Behind.Txt"), "");
  ASSERT_TRUE(platform::ResolveExistingPath(dir.file("BEHIND.TXT"), &path));
  EXPECT_EQ(path, dir.file("Behind.Txt"));
  for (const std::string& name : made) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_TRUE(platform::ResolveExistingPath(dir.file(lower), &path)) << name;
    EXPECT_EQ(path, dir.file(name));
  }
  EXPECT_EQ(platform::CountNamesWithStem(dir.path(), made.front().substr(0, 8), 5), 1);
}

}  // namespace
