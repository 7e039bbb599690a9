/*
 * Opens a small helper library through platform::Library and checks loading, symbol lookup, moves
 * and refusals. A successful Open or OpenLoaded comes before a lookup that should succeed, and the
 * function pointer is then called to prove it is real. Failures are checked by a fragment of the
 * reason text, not the full wording.
 */
#include "platform/library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(Library, OpensByAbsolutePathAndResolvesAFunction) {
  platform::Library library;
  std::string why;
  ASSERT_TRUE(library.Open(MGW_LIBRARY_HELPER, &why)) << why;
  auto answer = library.Function<int (*)()>("LibraryHelperAnswer", &why);
  ASSERT_NE(answer, nullptr) << why;
  EXPECT_EQ(answer(), 42);

  // The move hands over both the open library and its path, leaving the source closed.
  platform::Library moved = std::move(library);
  EXPECT_FALSE(library.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  EXPECT_EQ(moved.Path(), MGW_LIBRARY_HELPER);
}

TEST(Library, OpenLoadedOnlyFindsWhatIsLoaded) {
  const std::string bare = std::filesystem::path(MGW_LIBRARY_HELPER).filename().string();
  platform::Library loaded;
  std::string why;
  // Tried before this test opens the helper, so no copy loaded here can satisfy the bare name.
  EXPECT_FALSE(loaded.OpenLoaded(bare, &why)) << "nothing is loaded by its name alone";
  EXPECT_NE(why.find("not loaded"), std::string::npos) << why;
  platform::Library library;
  ASSERT_TRUE(library.Open(MGW_LIBRARY_HELPER));
  ASSERT_TRUE(loaded.OpenLoaded(MGW_LIBRARY_HELPER, &why)) << why;
  auto answer = loaded.Function<int (*)()>("LibraryHelperAnswer");
  ASSERT_NE(answer, nullptr);
  // The pointer came from the other object, whose own reference must keep the code mapped after
  // this close.
  library.Close();
  EXPECT_EQ(answer(), 42) << "the second reference keeps it loaded";
}

TEST(Library, MissingSymbolGivesItsName) {
  platform::Library library;
  ASSERT_TRUE(library.Open(MGW_LIBRARY_HELPER));
  std::string why;
  EXPECT_EQ(library.Symbol("NoSuchEntry", &why), nullptr);
  EXPECT_NE(why.find("NoSuchEntry"), std::string::npos) << why;
}

TEST(Library, RefusesWhatIsNotAnAbsoluteLibraryFile) {
  auto dir = std::filesystem::temp_directory_path() / "library_test";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "fake.so") << "not a library";
  const std::string bare = std::filesystem::path(MGW_LIBRARY_HELPER).filename().string();
  // Each case pairs a path with the reason it must give; the directory exists, so it gets past
  // "not found" and fails as "not a file".
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {bare, "not absolute"},
      {"", "not absolute"},
      {(dir / "missing.so").string(), "not found"},
      {dir.string(), "not a file"},
      {(dir / "fake.so").string(), "cannot load"},
  };
  for (const auto& c : cases) {
    platform::Library library;
    std::string why;
    EXPECT_FALSE(library.Open(c.path, &why)) << c.path;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.path << ": " << why;
    EXPECT_FALSE(library.IsOpen());
    // A lookup after a failed open must return null, even for a name the helper does export.
    EXPECT_EQ(library.Symbol("LibraryHelperAnswer", &why), nullptr);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
