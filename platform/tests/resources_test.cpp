/*
 * Checks ResourceLibrary against the real text library in MGW_BIN_DIR: texts are looked up by
 * number, in the system's table or in one program's own table, and compared byte for byte. The
 * fixture sets the program directory before each test and clears it afterwards, because
 * LoadDefault finds the library through it. The failure tests look at the error text and at which
 * table stays in force after a refused load. The last test reads from several threads while the
 * same object is loaded again and again.
 */
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/dirs.h"
#include "testsupport/testsupport.h"

namespace {

using platform::ResourceLibrary;

// The absolute path that Path() must report, both after LoadDefault and after a load by relative
// name.
std::string BuiltLibrary() {
  return platform::JoinPath(MGW_BIN_DIR, platform::kResourceLibraryName);
}

// Every test starts from the built program directory and a private Windows
// directory.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetProgramDirectory(MGW_BIN_DIR); }
  void TearDown() override { platform::SetProgramDirectory(""); }

  // Declared ahead of windir_, because members are initialised in order and windir_ takes its
  // value from this directory's path.
  testsupport::TempDir windows_;
  testsupport::ScopedEnv windir_{"WINDIR", windows_.path()};
};

// The text is a plain C string, so an entry cannot hold a NUL byte. A hex escape takes in every
// hex digit that follows it, which is why a literal such as "Fran\xE7" "ais" is split: unsplit,
// the 'a' would become part of the escape.
struct Expected {
  unsigned id;
  const char* text;
};

// Texts as the users and the callers rely on them, byte for byte: trailing
// and leading blanks, line breaks in the order given, Windows-1252 letters,
// and printf-style placeholders that callers fill in.
const Expected kSystemTexts[] = {
    {2, "%s"},
    {10, "E-Mail Gateway"},
    {61499, "Mail Rendering Subsystem"},
    {33688, "Checking environment."},
    {33691, "Service processed: "},
    {61397, " "},
    {61498, " at "},
    {26, " WINDOWS WILL RESTART WITHIN 1 MINUTE."},
    {61404, "Fran\xE7" "ais"},
    {15, "This application is conflicting with:\n\n"},
    {32743, "\nUnable to connect,\n please check the configuration parameters\n"},
    {61468, "No mail system has been configured.\n\r Please use the 'Add Mail...' "
            "button to \r\nselect the correct mail system."},
    {61374, "-----------------------------------------------------------------------------"},
    {61464, "%s Properties"},
    {61561, "Processed message from %s"},
    {61445, "Unable to copy some DLL files, May be there is a sharing violation "
            "because %s is running"},
    {61550, ",,*@%s"},
    {61552, ",,*@*.%s"},
    {61536, "Warning: The RTF format is not supported."},
    {5001, "Lotus cc:Mail"},
    {5002, "Microsoft Mail"},
    {5003, "Lotus Notes"},
    {5004, "Novell GroupWise"},
    {5010, "Microsoft Exchange"},
    {5027, "SMTP Mail"},
};

TEST_F(ResourcesTest, DefaultLibraryGivesTextsByteExact) {
  ResourceLibrary library;
  std::string error;
  ASSERT_TRUE(library.LoadDefault(&error)) << error;
  EXPECT_TRUE(library.IsLoaded());
  EXPECT_EQ(library.Path(), BuiltLibrary());
  for (const Expected& expected : kSystemTexts) {
    SCOPED_TRACE(expected.id);
    std::optional<std::string> text = library.String(expected.id);
    // Leaves the test before the empty optional is dereferenced on the next line; the numbers
    // after it are then not compared.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, expected.text);
  }
  // Every cited number, and the texts of the programs' own tables.
  EXPECT_GT(library.Count(), 230u);
}

TEST_F(ResourcesTest, AbsentNumbersGiveNothing) {
  ResourceLibrary library;
  ASSERT_TRUE(library.LoadDefault());
  // Gaps between used numbers and values outside the usual range must both be plain misses. 65536
  // no longer fits in 16 bits, and 4000000000 would be negative as a signed 32-bit number.
  for (unsigned id : {0u, 1u, 3u, 5000u, 40000u, 61369u, 65535u, 65536u, 4000000000u}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(library.String(id).has_value());
  }
}

TEST_F(ResourcesTest, ProgramTablesAreKeptApart) {
  ResourceLibrary library;
  ASSERT_TRUE(library.LoadDefault());
  // Two programs number their own texts alike; neither leaks into the
  // system's table, nor into the other's.
  EXPECT_EQ(library.ModuleString("nmigrat", 101), "&About NMigrat...");
  // Comparing the optional itself with the literal fails cleanly when the text is absent, so no
  // has_value() check is needed first.
  EXPECT_EQ(library.ModuleString("mbxexpt", 101),
            "&About Corvane Exchange User Export...");
  EXPECT_EQ(library.ModuleString("nmigrat", 112), "\\enu\\faxnames.ntf");
  EXPECT_EQ(library.ModuleString("nmigrat", 110),
            "The program has encountered some errors.\r\nFor more details look "
            "the log file named \"NMigrat.Log\".");
  // Both programs have a text 101, but the system's table has none. The next line is the reverse
  // check: 112 belongs to nmigrat alone.
  EXPECT_FALSE(library.String(101).has_value());
  EXPECT_FALSE(library.ModuleString("mbxexpt", 112).has_value());
  EXPECT_FALSE(library.ModuleString("nosuchprogram", 101).has_value());
  // A name that sorts just before a program's is not that program.
  EXPECT_FALSE(library.ModuleString("m", 101).has_value());
  // A prefix is not a match either: 128 is found under the full name launchr only.
  EXPECT_FALSE(library.ModuleString("launch", 128).has_value());
  EXPECT_EQ(library.ModuleString("launchr", 128), "Corvane NT Setup");
  // There is no fallback to the system's table, although that table does have a text 10.
  EXPECT_FALSE(library.ModuleString("nmigrat", 10).has_value());
  // The empty module is the system's table.
  EXPECT_EQ(library.ModuleString("", 10), "E-Mail Gateway");
}

TEST_F(ResourcesTest, MissingLibraryIsReportedAndNothingIsLoaded) {
  testsupport::TempDir empty;
  // Replaces the directory chosen in SetUp with one that holds no library; TearDown clears it as
  // usual.
  platform::SetProgramDirectory(empty.path());
  ResourceLibrary library;
  std::string error;
  EXPECT_FALSE(library.LoadDefault(&error));
  // The message has to name the full path that was tried, not just the file name.
  EXPECT_NE(error.find(empty.file(platform::kResourceLibraryName)), std::string::npos)
      << error;
  EXPECT_NE(error.find("not found"), std::string::npos) << error;
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_EQ(library.Path(), "");
  EXPECT_FALSE(library.String(10).has_value());
  EXPECT_EQ(library.Count(), 0u);
}

TEST_F(ResourcesTest, FilesThatAreNoResourceLibraryAreRefused) {
  testsupport::TempDir dir;
  testsupport::WriteFile(dir.file("libtext.so"), "just some text\n");
  // Each pair is a path and a piece of the reason expected in the error. One macro guards both
  // fake libraries, so a build that defines MGW_FAKE_NOENTRIES_LIB must define
  // MGW_FAKE_BADVERSION_LIB as well.
  std::vector<std::pair<std::string, std::string>> cases = {
      {dir.file("libtext.so"), "cannot load"},
      {dir.path(), "not a file"},
#ifdef MGW_FAKE_NOENTRIES_LIB
      {MGW_FAKE_NOENTRIES_LIB, "not a resource library"},
      {MGW_FAKE_BADVERSION_LIB, "table version 99"},
#endif
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path);
    ResourceLibrary library;
    std::string error;
    EXPECT_FALSE(library.Load(path, &error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(reason), std::string::npos) << error;
    EXPECT_FALSE(library.IsLoaded());
    EXPECT_FALSE(library.String(10).has_value());
  }
}

TEST_F(ResourcesTest, FailedLoadKeepsTheLoadedLibrary) {
  ResourceLibrary library;
  ASSERT_TRUE(library.LoadDefault());
  testsupport::TempDir dir;
  std::string error;
  // The directory is empty, so this load fails; the path and the texts loaded before it must
  // survive.
  EXPECT_FALSE(library.Load(dir.file("libenumgw32.so"), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(library.Path(), BuiltLibrary());
  EXPECT_EQ(library.String(10), "E-Mail Gateway");
}

TEST_F(ResourcesTest, RelativePathIsOpenedFromTheCurrentDirectory) {
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(MGW_BIN_DIR);
  ResourceLibrary library;
  std::string error;
  // The result is kept in a variable because the current directory belongs to the whole process. A
  // failing ASSERT here would return before it is put back.
  bool loaded = library.Load(platform::kResourceLibraryName, &error);
  std::filesystem::current_path(previous);
  ASSERT_TRUE(loaded) << error;
  EXPECT_EQ(library.Path(), BuiltLibrary());
  EXPECT_EQ(library.String(33688), "Checking environment.");
}

TEST_F(ResourcesTest, UnloadForgetsTheTable) {
  ResourceLibrary library;
  ASSERT_TRUE(library.LoadDefault());
  library.Unload();
  EXPECT_FALSE(library.IsLoaded());
  EXPECT_FALSE(library.String(10).has_value());
  EXPECT_FALSE(library.ModuleString("nmigrat", 101).has_value());
  EXPECT_EQ(library.Count(), 0u);
  // It can be loaded again.
  ASSERT_TRUE(library.LoadDefault());
  EXPECT_EQ(library.String(10), "E-Mail Gateway");
}

TEST_F(ResourcesTest, ProcessInstanceIsSharedByEveryCaller) {
  std::string error;
  ASSERT_TRUE(platform::Resources().LoadDefault(&error)) << error;
  EXPECT_EQ(&platform::Resources(), &platform::Resources());
  EXPECT_EQ(platform::Resources().String(61499), "Mail Rendering Subsystem");
  // The shared instance outlives this test, so it is emptied again for the tests that follow.
  platform::Resources().Unload();
}

TEST_F(ResourcesTest, ReadersOnOtherThreadsSeeWholeTablesWhileReloading) {
  ResourceLibrary library;
  ASSERT_TRUE(library.LoadDefault());
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    // The readers hold references to the locals of this test and must be joined before it returns.
    // An absent text also counts as wrong, so a moment without a table between two loads would be
    // noticed.
    readers.emplace_back([&] {
      while (!stop.load()) {
        if (library.String(33688) != "Checking environment.") ++wrong;
        if (library.ModuleString("nmigrat", 119) != "Can not load this DLL!") ++wrong;
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    std::string error;
    // An ASSERT would return with the threads still joinable, and their destructors would end the
    // process. Recording the failure and breaking out still reaches the joins.
    if (!library.Load(BuiltLibrary(), &error)) {
      ADD_FAILURE() << error;
      break;
    }
  }
  stop = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
