/*
 * Checks the binary file a service list is saved to: a two-byte count, low byte first, then one
 * record per service in list order. Expected bytes are assembled by hand, so an error made alike
 * in saving and loading cannot cancel itself out. Loading replaces the list's content, and a
 * failed load leaves it empty with the file untouched. Saved files are also checked for their
 * permissions and for a password that must not be readable.
 */
#include "router/listservice.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "routertest.h"

namespace {

using routertest::RouterTest;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The image of a service with the constructor's values, except for the
// name (first text) and the two codes (first two words), written by hand
// from the record's layout: 38 texts, then 14 words.
std::string ServiceImage(const std::string& name, unsigned viaIn, unsigned viaOut) {
  std::string image;
  // Each text is preceded by its length in a single byte, so this helper suits short names only.
  image += static_cast<char>(name.size());
  image += name;
  // The other 37 texts are empty, and an empty text is just its zero length byte. For the name A
  // the image is 2 + 37 + 28 = 67 bytes long.
  image += std::string(37, '\0');
  const unsigned words[14] = {viaIn, viaOut, 1, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 1};
  for (unsigned w : words) {
    // Words are stored low byte first: 27 becomes 1B 00.
    image += static_cast<char>(w & 0xFF);
    image += static_cast<char>(w >> 8);
  }
  return image;
}

// Takes the codes as int so that tests can use the same numbers as in the file image. The caller
// passes the result on to a list and does not delete it.
CService* MakeService(const std::string& name, int viaIn, int viaOut) {
  auto* service = new CService;
  service->ServiceName = name;
  service->ViaIn = static_cast<MVIA>(viaIn);
  service->ViaOut = static_cast<MVIA>(viaOut);
  return service;
}

std::vector<std::string> Names(const CListService& list) {
  std::vector<std::string> names;
  for (const auto& service : list.Services) names.push_back(service->ServiceName);
  return names;
}

mode_t ModeOf(const std::string& path) {
  // Zeroed first, so a failed stat gives mode 0 and cannot pass for 0600.
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

class ListServiceTest : public RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    servmail_ = Data("SERVMAIL.DAT");
  }
  std::string servmail_;
};

TEST_F(ListServiceTest, SavesTheCountAndTheImagesByteForByte) {
  CListService empty;
  ASSERT_EQ(empty.SaveService(servmail_), 1);
  // The explicit length is needed because a string built from a literal alone would end at the
  // first zero byte.
  EXPECT_EQ(ReadFile(servmail_), std::string("\x00\x00", 2));

  CListService list;
  list.AddServiceList(MakeService("emission", 27, 23));
  list.AddServiceList(MakeService("B", 10, 23));
  EXPECT_EQ(list.GetCount(), 2);
  ASSERT_EQ(list.SaveService(servmail_), 1);
  EXPECT_EQ(ReadFile(servmail_), std::string("\x02\x00", 2) + ServiceImage("emission", 27, 23) +
                                     ServiceImage("B", 10, 23));
}

TEST_F(ListServiceTest, LoadsHandWrittenFilesInFileOrder) {
  WriteFile(servmail_, std::string("\x03\x00", 2) + ServiceImage("A", 27, 23) +
                           ServiceImage("B", 27, 23) + ServiceImage("C", 0xFFFF, 23));
  CListService list;
  // Five old entries show that loading replaces rather than appends: the count must be 3
  // afterwards, not 8, and the next save must write 3 as well.
  for (int i = 0; i < 5; ++i) list.AddServiceList(MakeService("old", 3, 3));
  ASSERT_EQ(list.LoadService(servmail_), 1);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.Services.back()->ViaIn, 65535);  // words come back zero-extended
  ASSERT_EQ(list.SaveService(servmail_), 1);
  EXPECT_EQ(ReadFile(servmail_).substr(0, 2), std::string("\x03\x00", 2));
}

TEST_F(ListServiceTest, RoundTripKeepsEveryFieldAndSealsThePassword) {
  CListService list;
  CService* service = MakeService("emission", 27, 23);
  service->Description = "SMTP Mail";
  service->GatewayPath = "/srv/smtp";
  service->AccountPassword = "s3cret";
  service->SvcValue10 = 0;
  list.AddServiceList(service);
  ASSERT_EQ(list.SaveService(servmail_), 1);
  // Searches the raw bytes for the password as typed; the reload further down must nevertheless
  // give it back unchanged.
  EXPECT_EQ(ReadFile(servmail_).find("s3cret"), std::string::npos);
  EXPECT_EQ(ModeOf(servmail_), 0600u);

  CListService loaded;
  ASSERT_EQ(loaded.LoadService(servmail_), 1);
  ASSERT_EQ(loaded.GetCount(), 1);
  const CService& back = *loaded.Services.front();
  EXPECT_EQ(back.Description, "SMTP Mail");
  EXPECT_EQ(back.GatewayPath, "/srv/smtp");
  EXPECT_EQ(back.AccountPassword, "s3cret");
  EXPECT_EQ(back.SvcValue10, 0);
  EXPECT_EQ(back.ViaOut, 23);
}

// A mode given when opening a file applies only if the file is created, so an existing 0644 file
// needs its permissions changed explicitly.
TEST_F(ListServiceTest, AnExistingFileIsNarrowedTo0600) {
  WriteFile(servmail_, std::string("\x00\x00", 2));
  ::chmod(servmail_.c_str(), 0644);
  CListService list;
  list.AddServiceList(MakeService("A", 27, 23));
  ASSERT_EQ(list.SaveService(servmail_), 1);
  EXPECT_EQ(ModeOf(servmail_), 0600u);
}

// A missing file returns 0, but one that ends within or right after the count returns 1 with an
// empty list, even if the count says five.
TEST_F(ListServiceTest, MissingShortAndEmptyFiles) {
  CListService list;
  list.AddServiceList(MakeService("stale", 27, 23));
  EXPECT_EQ(list.LoadService(servmail_), 0);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_TRUE(list.Services.empty());
  for (const std::string& bytes : {std::string(), std::string("\x05", 1),
                                   std::string("\x05\x00", 2)}) {
    SCOPED_TRACE(bytes.size());
    WriteFile(servmail_, bytes);
    // Adds an old entry again in each round, since the previous load emptied the list.
    list.AddServiceList(MakeService("stale", 27, 23));
    EXPECT_EQ(list.LoadService(servmail_), 1);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_TRUE(list.Services.empty());
  }
}

// Data that breaks off or cannot be read after the count is an error, unlike a file holding the
// count alone. With two 67-byte records the whole file has 136 bytes; the first row keeps 135 and
// the second 69.
TEST_F(ListServiceTest, DamagedFilesFailCleanlyAndStayAsTheyWere) {
  const std::string whole = std::string("\x02\x00", 2) + ServiceImage("A", 27, 23) +
                            ServiceImage("B", 27, 23);
  struct Row {
    const char* what;
    std::string bytes;
  } rows[] = {
      {"one byte short", whole.substr(0, whole.size() - 1)},
      {"second record missing", whole.substr(0, 2 + ServiceImage("A", 27, 23).size())},
      {"count without records", std::string("\x01\x00\x00", 3)},
      {"malformed text length", std::string("\x01\x00\xFF\xFE\xFF", 5)},
      {"count far beyond the data", std::string("\xFF\xFF", 2) + ServiceImage("A", 27, 23)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteFile(servmail_, row.bytes);
    CListService list;
    // Neither this old entry nor a record read before the damage, such as A in the first row, may
    // remain.
    list.AddServiceList(MakeService("stale", 27, 23));
    EXPECT_EQ(list.LoadService(servmail_), 0);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_TRUE(list.Services.empty());
    // Loading never rewrites the file, so a damaged file is not lost.
    EXPECT_EQ(ReadFile(servmail_), row.bytes);
  }
}

// The file exists in lower case while the path asks for upper case. Saving must write to the file
// found, not create a second one beside it.
TEST_F(ListServiceTest, FindsTheFileWithoutRegardToCaseAndKeepsItsName) {
  WriteFile(Data("servmail.dat"), std::string("\x01\x00", 2) + ServiceImage("A", 27, 23));
  CListService list;
  ASSERT_EQ(list.LoadService(servmail_), 1);
  EXPECT_EQ(Names(list), std::vector<std::string>{"A"});
  ASSERT_EQ(list.SaveService(servmail_), 1);
  // Meaningful on a case-sensitive file system, where the two spellings are different files.
  EXPECT_FALSE(std::filesystem::exists(servmail_));
  EXPECT_EQ(ReadFile(Data("servmail.dat")).size(), 2 + ServiceImage("A", 27, 23).size());
}

// Saving does not create the parent folder; it reports 0 instead.
TEST_F(ListServiceTest, SaveIntoAMissingDirectoryFails) {
  CListService list;
  list.AddServiceList(MakeService("A", 27, 23));
  EXPECT_EQ(list.SaveService(install_.file("missing-dir/SERVMAIL.DAT")), 0);
}

// A null pointer must not raise the count, which would then disagree with the container.
TEST_F(ListServiceTest, AddIgnoresNull) {
  CListService list;
  list.AddServiceList(nullptr);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_TRUE(list.Services.empty());
}

}  // namespace
