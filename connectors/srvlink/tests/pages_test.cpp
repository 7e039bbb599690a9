// Rendered pages, numbered page files, quality codes and error reporting.
#include <gtest/gtest.h>

#include "connectors/srvlink/tests/srvfixture.h"
#include "connectors/srvlink/viacorv.h"
#include "platform/profile.h"

namespace {

using srvtest::File;
using srvtest::World;
using testsupport::ReadFile;
using testsupport::WriteFile;

// A page belongs to report.doc when its name is the document's first five letters, exactly three
// digits and .tif, in upper or lower case. The three decoys each break the digit part: two digits,
// a letter among them, four digits.
TEST(ExpandDocumentPages, ReplacesARenderedDocumentByItsPagesOldestFirst) {
  World world("", srvtest::NoServer());
  WriteFile(world.mg("report.doc"), "document");
  WriteFile(world.mg("repor002.tif"), "page two");
  WriteFile(world.mg("REPOR001.TIF"), "page one");
  WriteFile(world.mg("repor01.tif"), "not a page of it");
  WriteFile(world.mg("reporX01.tif"), "nor this");
  WriteFile(world.mg("repor0001.tif"), "nor this");
  // The pages are written in reverse order, so their times are set by hand. Otherwise the age
  // order would hang on how fast the files were created.
  srvtest::SetFileTime(world.mg("REPOR001.TIF"), 1000);
  srvtest::SetFileTime(world.mg("repor002.tif"), 2000);
  CMessage message;
  message.AddFile(File(world.mg("report.doc"), FILE_TIFFPAGE));
  // A second file after the document shows that the pages take the document's place in the list
  // instead of going to its end.
  WriteFile(world.mg("other.txt"), "body");
  message.AddFile(File(world.mg("other.txt"), FILE_TEXT));
  CViaCorv driver(&world.service, &message);
  driver.ExpandDocumentPages();

  ASSERT_EQ(message.FileCount, 3);
  ASSERT_EQ(message.Files.size(), 3u);
  // The iterator outlives the loop: after two pages it stands on the third item, which must still
  // be other.txt.
  auto it = message.Files.begin();
  for (const char* content : {"page one", "page two"}) {
    const CFileItem& page = **it++;
    EXPECT_EQ(page.Type, FILE_OTHER);
    EXPECT_EQ(ReadFile(page.Path), content);
    // No Quality key is set in this world, so the pages get the default extension.
    EXPECT_EQ(page.Path.substr(page.Path.size() - 4), ".G3N");
    EXPECT_EQ(page.Size, 8);
  }
  EXPECT_EQ((*it)->Name, "other.txt");
  // The page files and the document itself are gone from the work directory, and only the renamed
  // pages hold the content.
  EXPECT_FALSE(platform::Exists(world.mg("REPOR001.TIF")));
  EXPECT_FALSE(platform::Exists(world.mg("repor002.tif")));
  EXPECT_FALSE(platform::Exists(world.mg("report.doc")));
  EXPECT_TRUE(platform::Exists(world.mg("repor01.tif")));
  EXPECT_TRUE(platform::Exists(world.mg("reporX01.tif")));
  EXPECT_TRUE(platform::Exists(world.mg("repor0001.tif")));
}

// With no numbered files beside it, the document itself becomes the single item: its bytes stay
// the same and only the type and name change. Quality=high gives .G3F here.
TEST(ExpandDocumentPages, ADocumentWithoutPagesBecomesOneFaxImage) {
  World world("Quality=high\r\n", srvtest::NoServer());
  WriteFile(world.mg("memo.fax"), "fax data");
  CMessage message;
  message.AddFile(File(world.mg("memo.fax"), FILE_FAX));
  CViaCorv driver(&world.service, &message);
  driver.ExpandDocumentPages();
  ASSERT_EQ(message.FileCount, 1);
  const CFileItem& item = *message.Files.front();
  EXPECT_EQ(item.Type, FILE_OTHER);
  EXPECT_EQ(item.Path.substr(item.Path.size() - 4), ".G3F");
  EXPECT_EQ(ReadFile(item.Path), "fax data");
  EXPECT_FALSE(platform::Exists(world.mg("memo.fax")));
}

TEST(QualityCode, MapsTheSetting) {
  struct Case {
    const char* quality;
    const char* code;
  } cases[] = {{"Draft", "G3N"}, {"normal", "G3N"}, {"high", "G3F"}, {"Fine", "Fine"}, {"", "G3N"}};
  for (const Case& c : cases) {
    // Each case needs its own world, because the setting reaches the driver through that world's
    // Driver.ini.
    World world(std::string("Quality=") + c.quality + "\r\n", srvtest::NoServer());
    CMessage message;
    CViaCorv driver(&world.service, &message);
    EXPECT_EQ(driver.QualityCode(), c.code) << c.quality;
  }
}

TEST(DeleteFileTif, DeletesOnlyTheNumberedPagesOfTheStem) {
  World world("", srvtest::NoServer());
  std::filesystem::create_directories(world.mg("OUT001"));
  // Twelve pages take the count past 009, so the number must stay padded to three digits
  // (ABCDE010, not ABCDE0010).
  for (int n = 1; n <= 12; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "ABCDE%03d.TIF", n);
    WriteFile(world.mg(name), "p");
  }
  // Deletion counts upwards and stops at the first missing number: 013 does not exist, so 014
  // survives.
  WriteFile(world.mg("ABCDE014.TIF"), "after a gap");
  WriteFile(world.mg("XABCDE002.TIF"), "another stem");
  WriteFile(world.mg("INV001.PDF"), "an attachment");
  WriteFile(world.mg("INV002.TIF"), "unrelated");
  WriteFile(world.mg("OUT001/X002.TIF"), "unrelated");
  CMessage message;
  CViaCorv driver(&world.service, &message);
  // Neither of the first two calls may delete anything. INV001.PDF ends in 001 but is no TIF, and
  // in OUT001/X.DOC the 001 is in the directory's name, not the file's.
  driver.DeleteFileTif(world.mg("INV001.PDF"));
  driver.DeleteFileTif(world.mg("OUT001/X.DOC"));
  driver.DeleteFileTif(world.mg("ABCDE001.TIF"));
  // List leaves out directories, so OUT001 is not expected here and its content is checked
  // separately.
  EXPECT_EQ(World::List(world.mg()),
            (std::vector<std::string>{"ABCDE014.TIF", "INV001.PDF", "INV002.TIF", "XABCDE002.TIF"}));
  EXPECT_TRUE(platform::Exists(world.mg("OUT001/X002.TIF")));
}

TEST(SetApiError, NamesTheCodeAndKeepsTheFirst) {
  struct Case {
    std::uint16_t code;
    const char* name;
  } cases[] = {{0xF700, "INVALID_PARAMETERS"}, {0xF70D, "INVALID_PARAMETERS"},
               {0xF704, "UNKNOWN_USER"},       {0xF70C, "SERVER_NOT_RUNNING"},
               {0xF723, "PORT_OFFLINE"},       {3, "UNABLE_TO_REGISTERAUTO"},
               {0xF707, "63239"},              {0xF716, "63254"}};
  World world("", srvtest::NoServer());
  for (const Case& c : cases) {
    CMessage message;
    CViaCorv driver(&world.service, &message);
    driver.SetApiError(&message, c.code);
    EXPECT_EQ(message.Result.StatusText, c.name) << c.code;
    // A later error must not replace the first, which is nearer to the cause.
    driver.SetApiError(&message, 0xF705);
    EXPECT_EQ(message.Result.StatusText, c.name);
  }
  CMessage message;
  CViaCorv driver(&world.service, &message);
  // Code 0 means no error and leaves the status empty; a null message is accepted.
  driver.SetApiError(&message, 0);
  driver.SetApiError(nullptr, 0xF700);
  EXPECT_EQ(message.Result.StatusText, "");
}

TEST(ShowApiError, ShowsBoxesOnlyWithDebug) {
  World world("", srvtest::NoServer());
  std::filesystem::create_directories(world.root("install/DATA"));
  // The debug switch is looked up in the DATA directory below this installation directory, not in
  // the world's own DATA. No Driver.ini exists there yet, so the first round shows nothing.
  platform::WriteProfileString(platform::MgwIniPath(), "MGW32", "Directory", world.root("install"));
  srvtest::SubmitCapture capture;
  msgkit::ScopedAlertSink sink(&capture);
  CMessage message;
  CViaCorv driver(&world.service, &message);
  driver.SetApiError(&message, 0xF704);
  ApiReportCallback("Invalid user name");
  EXPECT_TRUE(capture.alerts.empty());

  WriteFile(world.root("install/DATA/Driver.ini"), "[Corvane]\r\nDebug=1\r\n");
  // A fresh message is used because the first one already holds a status. The driver is the same,
  // so the new Debug value takes effect without building another.
  CMessage second;
  driver.SetApiError(&second, 0xF704);
  ApiReportCallback("Invalid user name");
  ApiReportCallback(nullptr);
  // SetApiError accounts for the first two boxes, a heading and then the name. Each callback adds
  // one, and a null text gives an empty line.
  EXPECT_EQ(capture.alerts,
            (std::vector<std::string>{"Error|CORVANE API ERROR\nError code\n",
                                      "Error|CORVANE API ERROR\nUNKNOWN_USER\n",
                                      "Error|CORVANE API ERROR\nInvalid user name\n",
                                      "Error|CORVANE API ERROR\n\n"}));
}

TEST(SubmitLineText, KeepsMailTextOnOneLineWithoutSections) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"plain", "plain"},
               {"a\r\nb\nc\rd", "a  b c d"},
               {"%%[FILE]", "%% [FILE]"},
               {"x%%%[TEXT]%%[", "x%%% [TEXT]%% ["},
               {"100% [ok]", "100% [ok]"}};
  for (const Case& c : cases) EXPECT_EQ(SubmitLineText(c.in), c.out) << c.in;
  // The explicit length keeps the NUL in the string; a plain literal would end at "a".
  EXPECT_EQ(SubmitLineText(std::string("a\0b", 3)), "a b");
  // Trailing blanks are cut before the separator is added, and a blank path stays empty instead of
  // turning into the root directory.
  EXPECT_EQ(WithTrailingBackslash("/srv/fax  "), "/srv/fax/");
  EXPECT_EQ(WithTrailingBackslash("/srv/fax/"), "/srv/fax/");
  EXPECT_EQ(WithTrailingBackslash("   "), "");
}

}  // namespace
