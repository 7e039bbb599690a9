// Tests of the driver base class: its base bodies, and the code-page line
// and file helpers on each character mode.

#include "msgkit/movdriver.h"

#include <functional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "msgkit/correspondent.h"
#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "testsupport/testsupport.h"

namespace {

// Reaches the protected operations of the base class.
class OpenDriver : public CMovDriver {
 public:
  using CMovDriver::CMovDriver;
  using CMovDriver::GetDateTime;
  using CMovDriver::GetPriority;
  using CMovDriver::GetStatus;
  using CMovDriver::MakeFileName;
  using CMovDriver::SetDateTime;
  using CMovDriver::SetMsgField;
  using CMovDriver::SetPriority;
  using CMovDriver::SetStatus;
};

class MovDriverTest : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running, so without code pages every test of this
  // fixture is skipped, including those that convert nothing.
  void SetUp() override {
    if (!platform::CodePagesAvailable()) GTEST_SKIP() << "no code pages in iconv";
  }
  // The name is the same on each call, so a loop that calls this again relies on the earlier
  // content being replaced, and each earlier File must be finished with.
  std::string WriteLines(const std::string& bytes) {
    const std::string path = dir_.file("lines.txt");
    testsupport::WriteFile(path, bytes);
    return path;
  }
  testsupport::TempDir dir_;
};

TEST_F(MovDriverTest, ConstructorValues) {
  CService service;
  CMessage message;
  CMovDriver driver(&service, &message);
  EXPECT_EQ(driver.WorkText, "");
  EXPECT_EQ(driver.WorkValue, 0);
  EXPECT_EQ(driver.LinkOk, 0);
  EXPECT_EQ(driver.DriverTag, "");
  EXPECT_EQ(driver.TagChar, 48);
  EXPECT_EQ(driver.Service, &service);
  EXPECT_EQ(driver.Message, &message);
  // The driver hands out the address of the service's own OutPath, not a copy, so the pointer is
  // good only as long as the service lives.
  EXPECT_EQ(driver.GetOutPath(), &service.OutPath);
}

TEST_F(MovDriverTest, EveryBaseBodyAnswersNothing) {
  // Without service or message, so that a body touching either would crash.
  OpenDriver driver(nullptr, nullptr);
  // Public operations are called through the base type; the protected ones need the OpenDriver
  // object, whose using-declarations make them accessible.
  CMovDriver& base = driver;
  CCorrespondent address;
  CorrespondentList list;
  // Each call is wrapped to return int so that one loop can check them all; GetPriority and
  // GetStatus are cast for that reason. A new base operation that answers 0 needs its own row.
  const std::pair<const char*, std::function<int()>> bodies[] = {
      {"RemoveMessage", [&] { return base.RemoveMessage(); }},
      {"MarkMessageAsRead", [&] { return base.MarkMessageAsRead(); }},
      {"DoPutResult", [&] { return base.DoPutResult(); }},
      {"GetNextMessage", [&] { return base.GetNextMessage(); }},
      {"PutMessage", [&] { return base.PutMessage(); }},
      {"TestLiaison", [&] { return base.TestLiaison(); }},
      {"TestInstall", [&] { return base.TestInstall(); }},
      {"CreeBp", [&] { return base.CreeBp(); }},
      {"DetruitBp", [&] { return base.DetruitBp("box"); }},
      {"ADERecipientInAdressBook", [&] { return base.ADERecipientInAdressBook(&address); }},
      {"ADEListRecipientInAdressBook", [&] { return base.ADEListRecipientInAdressBook(&list); }},
      {"FrwdTheMessage", [&] { return base.FrwdTheMessage(); }},
      {"GetTheMessage", [&] { return base.GetTheMessage(); }},
      {"GetMsgList", [&] { return base.GetMsgList(); }},
      {"PutTheMessage", [&] { return base.PutTheMessage(); }},
      {"SetMsgField", [&] { return driver.SetMsgField(3, "x"); }},
      {"GetPriority", [&] { return static_cast<int>(driver.GetPriority()); }},
      {"GetStatus", [&] { return static_cast<int>(driver.GetStatus()); }},
  };
  for (const auto& [name, body] : bodies) EXPECT_EQ(body(), 0) << name;

  EXPECT_EQ(base.DoGetCorrListGlobale(&list), nullptr);
  EXPECT_EQ(base.DoGetCorrListLocale(&list), nullptr);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(base.GetDriverName(), "");

  // The strings are filled beforehand to show that GetDateTime leaves its outputs alone instead of
  // clearing them.
  std::string date = "01/02/03", time = "04:05";
  driver.GetDateTime(&date, &time);
  driver.SetDateTime(date, time);
  driver.SetPriority('H');
  driver.SetStatus('S');
  EXPECT_EQ(date, "01/02/03");
  EXPECT_EQ(time, "04:05");
  EXPECT_EQ(driver.GetOutPath(), nullptr);
}

// ANSI "café" is OEM "caf\x82"; ANSI "ü" (0xFC) is OEM 0x81.
const std::string kAnsi = "caf\xE9 \xFC";
// A hex escape takes in every hex digit that follows it, so the space after \x82 matters. Both
// strings are six bytes long, one byte per character in either code page.
const std::string kOem = "caf\x82 \x81";

// Mode 1 turns ANSI into OEM and mode 2 turns OEM into ANSI. The other values tried, 0, 3 and -1,
// leave the text as it is, and so does a driver without a service.
TEST_F(MovDriverTest, OemAnsiConvertFollowsTheServiceMode) {
  struct Case {
    int mode;
    std::string input, expected;
  };
  const Case cases[] = {
      {0, kAnsi, kAnsi}, {1, kAnsi, kOem}, {2, kOem, kAnsi},
      {3, kAnsi, kAnsi}, {-1, kOem, kOem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CService service;
    service.OemMode = c.mode;
    CMovDriver driver(&service, nullptr);
    std::string text = c.input;
    driver.OemAnsiConvert(&text);
    EXPECT_EQ(text, c.expected);
  }
  CMovDriver noService(nullptr, nullptr);
  std::string text = kAnsi;
  noService.OemAnsiConvert(&text);
  EXPECT_EQ(text, kAnsi);
}

TEST_F(MovDriverTest, OemReadaLineConvertsEachLine) {
  struct Case {
    int mode;
    std::string fileLine, expected;
  };
  const Case cases[] = {{0, kOem, kOem}, {1, kAnsi, kOem}, {2, kOem, kAnsi}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CService service;
    service.OemMode = c.mode;
    CMovDriver driver(&service, nullptr);
    // Four lines with different ends: CR LF, an empty line with CR LF, 600 bytes with a bare LF,
    // and a last line with no end at all.
    const std::string path =
        WriteLines(c.fileLine + "\tX\r\n\r\n" + std::string(600, 'z') + "\nlast");
    platform::File file;
    ASSERT_EQ(OpenRead(&file, path), 0);
    std::string line;
    // The result is the length after conversion without the line end: six bytes of text plus the
    // tab and X give 8.
    EXPECT_EQ(driver.OemReadaLine(&file, &line), static_cast<int>(c.expected.size()) + 2);
    EXPECT_EQ(line, c.expected + "\tX");  // a tab is kept, CR dropped
    // An empty line returns 0, so a reading loop must stop on -1 and not on 0.
    EXPECT_EQ(driver.OemReadaLine(&file, &line), 0);
    EXPECT_EQ(line, "");
    EXPECT_EQ(driver.OemReadaLine(&file, &line), 600);  // longer than one block
    EXPECT_EQ(driver.OemReadaLine(&file, &line), 4);
    EXPECT_EQ(line, "last");
    EXPECT_EQ(driver.OemReadaLine(&file, &line), -1);
    EXPECT_EQ(line, "");
  }
}

// Differs from OemReadaLine in two ways: the tab is dropped along with the other control bytes,
// and the service's mode is ignored.
TEST_F(MovDriverTest, CSReadaLineDropsControlBytesAndKeepsHighOnes) {
  CService service;
  service.OemMode = 2;  // CSReadaLine never converts
  CMovDriver driver(&service, nullptr);
  // The third line holds 8 bytes, of which \x01 and \x1F go and the six of kOem stay. Where char
  // is signed, \x82 is negative, so a plain "less than space" test would drop it too.
  const std::string path = WriteLines(std::string("A\tB\r\n\n\x01") + kOem + "\x1F\nend");
  platform::File file;
  ASSERT_EQ(OpenRead(&file, path), 0);
  // Old content shows that the line is replaced, not added to.
  std::string line = "previous";
  EXPECT_EQ(driver.CSReadaLine(&file, &line), 2);
  EXPECT_EQ(line, "AB");
  EXPECT_EQ(driver.CSReadaLine(&file, &line), 0);
  EXPECT_EQ(driver.CSReadaLine(&file, &line), static_cast<int>(kOem.size()));
  EXPECT_EQ(line, kOem);
  EXPECT_EQ(driver.CSReadaLine(&file, &line), 3);
  EXPECT_EQ(line, "end");
  EXPECT_EQ(driver.CSReadaLine(&file, &line), -1);
  // A null file gives the same -1 as the end of the file.
  EXPECT_EQ(driver.CSReadaLine(nullptr, &line), -1);
}

TEST_F(MovDriverTest, OemPutalineWritesTheConvertedLineAndCrLf) {
  struct Case {
    int mode;
    std::string line, written;
  };
  const Case cases[] = {{0, kAnsi, kAnsi}, {1, kAnsi, kOem}, {2, kOem, kAnsi}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CService service;
    service.OemMode = c.mode;
    CMovDriver driver(&service, nullptr);
    const std::string path = dir_.file("out.txt");
    {
      // The inner block ends the File's life before the content is read back, so that nothing
      // written is still held in a buffer.
      platform::File file;
      ASSERT_EQ(OpenWrite(&file, path), 0);
      EXPECT_TRUE(driver.OemPutaline(c.line, &file));
      EXPECT_TRUE(driver.OemPutaline("", &file));
    }
    // The empty second line adds only its own CR LF, which makes 6 + 2 + 2 = 10 bytes.
    EXPECT_EQ(testsupport::ReadFile(path), c.written + "\r\n\r\n");
  }
  CMovDriver driver(nullptr, nullptr);
  EXPECT_FALSE(driver.OemPutaline("x", nullptr));
}

TEST_F(MovDriverTest, OemAnsiCopyFileConvertsEveryBlock) {
  CService service;
  service.OemMode = 2;
  CMovDriver driver(&service, nullptr);
  // Covers an empty file, one byte short of 512, exact multiples, and a remainder: 1500 is 2 * 512
  // + 476.
  for (std::size_t size : {std::size_t{0}, std::size_t{511}, std::size_t{512},
                           std::size_t{1024}, std::size_t{1500}}) {
    SCOPED_TRACE(size);
    std::string oem, ansi;
    for (std::size_t i = 0; i < size; ++i) {
      // 512 is not a multiple of 7, so the accents fall at other offsets in each 512-byte stretch:
      // first at 3, then at 514, which is offset 2.
      const bool accent = i % 7 == 3;
      oem.push_back(accent ? '\x82' : static_cast<char>('a' + i % 26));
      ansi.push_back(accent ? '\xE9' : static_cast<char>('a' + i % 26));
    }
    const std::string src = dir_.file("src.txt"), dst = dir_.file("dst.txt");
    testsupport::WriteFile(src, oem);
    // Each character stays one byte, so the count returned equals the source size. An empty source
    // therefore gives 0, the same value as a failed copy.
    EXPECT_EQ(driver.OemAnsiCopyFile(src, dst), static_cast<long>(size));
    EXPECT_EQ(testsupport::ReadFile(dst), ansi);
  }
}

TEST_F(MovDriverTest, OemAnsiCopyFileFailsWithoutEitherFile) {
  CMovDriver driver(nullptr, nullptr);
  const std::string src = dir_.file("src.txt");
  testsupport::WriteFile(src, "text");
  EXPECT_EQ(driver.OemAnsiCopyFile(dir_.file("none.txt"), dir_.file("dst.txt")), 0);
  // A missing source must be noticed before the destination is created, or an empty dst.txt would
  // be left behind.
  EXPECT_FALSE(platform::Exists(dir_.file("dst.txt")));
  EXPECT_EQ(driver.OemAnsiCopyFile(src, dir_.file("no/dir/dst.txt")), 0);
  // Without a service nothing is converted.
  EXPECT_EQ(driver.OemAnsiCopyFile(src, dir_.file("dst.txt")), 4);
  EXPECT_EQ(testsupport::ReadFile(dir_.file("dst.txt")), "text");
}

// Making a name also creates the file, which is what keeps the second call from getting the same
// name.
TEST_F(MovDriverTest, MakeFileNameReservesANewNameInTheOutDirectory) {
  CService service;
  // The directory is given with its separator, and the pattern below expects exactly one between
  // it and the eight letters.
  service.OutPath = dir_.path() + "/";
  OpenDriver driver(&service, nullptr);
  std::string first, second;
  ASSERT_TRUE(driver.MakeFileName(first, "TXT"));
  ASSERT_TRUE(driver.MakeFileName(second, "TXT"));
  const std::regex shape(dir_.path() + "/[A-Z]{8}\\.TXT");
  EXPECT_TRUE(std::regex_match(first, shape)) << first;
  EXPECT_TRUE(std::regex_match(second, shape)) << second;
  EXPECT_NE(first, second);
  EXPECT_TRUE(platform::Exists(first));

  OpenDriver noService(nullptr, nullptr);
  // Preset so that the check below proves a failed call empties the name.
  std::string out = "x";
  EXPECT_FALSE(noService.MakeFileName(out, "TXT"));
  EXPECT_EQ(out, "");
}

}  // namespace
