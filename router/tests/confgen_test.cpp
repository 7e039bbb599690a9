// The E-Mail page's time parser, its polling window texts and the lookup
// of a configured mail service.
#include "router/confgen.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "msgkit/service.h"
#include "platform/clock.h"
#include "router/context.h"
#include "router/listservice.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// Without a separator the first two digits are the hour and the rest the minute: "123" is 12:03,
// and "730" fails because 73 is no hour. With a separator one digit is enough, and "7.3" is 7:03.
// A third part is ignored, as in "12:5:7", but a minute part of three digits is refused.
TEST(ConfgenParseTime, AcceptsTheHourFormsAndRefusesTheRest) {
  struct Row {
    const char* text;
    int accepted;
    // Hour and minute are compared only in accepted rows; refused rows just hold zeros.
    int hour;
    int minute;
  };
  const Row rows[] = {
      {"7", 0, 0, 0},        {"730", 0, 0, 0},      {"0730", 1, 7, 30},
      {"123", 1, 12, 3},     {"07", 1, 7, 0},       {"7:30", 1, 7, 30},
      {"7.3", 1, 7, 3},      {"7-30", 1, 7, 30},    {"7/05", 1, 7, 5},
      {"123:00", 0, 0, 0},   {"25:00", 0, 0, 0},    {"24:00", 1, 24, 0},
      {"12:60", 0, 0, 0},    {"12:59", 1, 12, 59},  {"7:", 1, 7, 0},
      {"12:5:7", 1, 12, 5},  {"12::", 0, 0, 0},     {"7:300", 0, 0, 0},
      {"12:123:4", 0, 0, 0}, {"", 0, 0, 0},         {"12345", 0, 0, 0},
  };
  for (const Row& row : rows) {
    // The quotes make the row with the empty text visible in a failure message.
    SCOPED_TRACE(std::string("\"") + row.text + "\"");
    // A value that no accepted row gives, so that an unwanted write on refusal shows.
    std::int64_t time = 12345;
    EXPECT_EQ(CConfgen::ParseTime(row.text, &time), row.accepted);
    if (row.accepted) {
      // The expected time goes through the same local time conversion, so the result does not
      // depend on the time zone of the machine.
      EXPECT_EQ(time, platform::FromLocalTime(1994, 1, 1, row.hour, row.minute, 0));
    } else {
      EXPECT_EQ(time, 12345);  // left unchanged
    }
  }
}

// The fixed date makes parsed times comparable with one another by their plain values. FormatTime
// puts the colon in, so "0930" comes back as "09:30".
TEST(ConfgenParseTime, TimeIsOnTheFirstOfJanuary1994) {
  std::int64_t time = 0;
  ASSERT_EQ(CConfgen::ParseTime("0930", &time), 1);
  const platform::LocalTime local = platform::ToLocalTime(time);
  EXPECT_EQ(local.year, 1994);
  EXPECT_EQ(local.month, 1);
  EXPECT_EQ(local.day, 1);
  EXPECT_EQ(local.hour, 9);
  EXPECT_EQ(local.minute, 30);
  EXPECT_EQ(local.second, 0);
  EXPECT_EQ(CConfgen::FormatTime(time), "09:30");
}

// Sets up an install tree of its own for each test. The router context is process-wide, so it is
// cleared before the directory is set and again at the end, and no test sees the directory of
// another.
class ConfgenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(install_.file("DATA"));
    router::ResetContext();
    router::SetInstallDirectory(install_.path());
    servmail_ = install_.path() + "/DATA/SERVMAIL.DAT";
  }
  void TearDown() override { router::ResetContext(); }

  // SERVMAIL.DAT with services of the given (name, incoming code).
  void WriteServices(std::initializer_list<std::pair<const char*, int>> services) {
    CListService list;
    for (const auto& [name, via] : services) {
      // Outgoing code and gateway path are filled in too, so that a test can tell whether a lookup
      // hands over the whole record or just the name.
      auto* service = new CService;
      service->ServiceName = name;
      service->ViaIn = static_cast<MVIA>(via);
      service->ViaOut = MVIA_FAXSERVER;
      service->GatewayPath = std::string("/gateways/") + name;
      list.AddServiceList(service);
    }
    ASSERT_EQ(list.SaveService(servmail_), 1);
  }

  TempDir install_;
  // Has to stay below install_, whose path it uses: members are initialised in the order of their
  // declaration.
  testsupport::ScopedEnv windir_{"WINDIR", install_.file("windows")};
  std::string servmail_;
};

// The texts are returned without the blanks around them but are not parsed or brought into another
// form.
TEST_F(ConfgenTest, PollingWindowTextsComeFromTheGivenFile) {
  const std::string ini = install_.file("other.ini");
  testsupport::WriteFile(ini, "[General]\r\nPoolB=20:00\r\nPoolE= 06:30 \r\n");
  EXPECT_EQ(CConfgen::GetPollingStart(ini), "20:00");
  EXPECT_EQ(CConfgen::GetPollingEnd(ini), "06:30");
  // Absent keys and the default file.
  EXPECT_EQ(CConfgen::GetPollingStart(install_.file("none.ini")), "");
  // An empty file name selects Driver.ini. "0700" comes back as it was written, not as 07:00.
  testsupport::WriteFile(router::DriverIniPath(), "[General]\r\nPoolE=0700\r\n");
  EXPECT_EQ(CConfgen::GetPollingStart(""), "");
  EXPECT_EQ(CConfgen::GetPollingEnd(""), "0700");
}

// The caller's service is both question and answer: ViaIn says what to look for, and a match fills
// the record and returns its zero-based index.
TEST_F(ConfgenTest, FindMailServiceTakesTheFirstServiceOfTheIncomingCode) {
  WriteServices({{"smtp-a", MVIA_SMTP}, {"ccmail", MVIA_CCMAIL}, {"smtp-b", MVIA_SMTP}});
  CConfgen page(nullptr);

  CService smtp;
  smtp.ViaIn = MVIA_SMTP;
  // The list has a second SMTP service at index 2, which is not reached.
  EXPECT_EQ(page.FindMailService(&smtp), 0);
  EXPECT_EQ(smtp.ServiceName, "smtp-a");
  EXPECT_EQ(smtp.GatewayPath, "/gateways/smtp-a");
  EXPECT_EQ(smtp.ViaOut, MVIA_FAXSERVER);

  CService ccmail;
  ccmail.ViaIn = MVIA_CCMAIL;
  EXPECT_EQ(page.FindMailService(&ccmail), 1);
  EXPECT_EQ(ccmail.ServiceName, "ccmail");

  CService notes;
  notes.ViaIn = MVIA_NOTES;
  notes.ServiceName = "mine";
  // With no match the answer is -1, and the caller's record keeps its values.
  EXPECT_EQ(page.FindMailService(&notes), -1);
  EXPECT_EQ(notes.ServiceName, "mine");

  EXPECT_EQ(page.FindMailService(nullptr), -1);
}

// The lookup finds nothing, yet it creates the missing file as a side effect, with no bytes in it.
TEST_F(ConfgenTest, MissingServiceFileIsCreatedEmptyAndPrivate) {
  CConfgen page(nullptr);
  CService smtp;
  smtp.ViaIn = MVIA_SMTP;
  EXPECT_EQ(page.FindMailService(&smtp), -1);
  ASSERT_TRUE(fs::exists(servmail_));
  EXPECT_EQ(fs::file_size(servmail_), 0u);
  struct stat st {};
  ASSERT_EQ(::stat(servmail_.c_str(), &st), 0);
  // The mask drops the file type bits; what is left must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Nothing else is left in the data directory.
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(install_.file("DATA"))) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(ConfgenTest, ExistingServiceFileIsNeverEmptiedOrReplaced) {
  // A read-only file, a damaged file and an empty list: each is only read.
  WriteServices({{"smtp-a", MVIA_SMTP}});
  // A lookup that opened the file for writing would be refused here for an ordinary user.
  fs::permissions(servmail_, fs::perms::owner_read | fs::perms::group_read);
  const std::string good = testsupport::ReadFile(servmail_);
  CConfgen page(nullptr);
  CService smtp;
  smtp.ViaIn = MVIA_SMTP;
  EXPECT_EQ(page.FindMailService(&smtp), 0);
  EXPECT_EQ(testsupport::ReadFile(servmail_), good);

  // Write permission is given back first, or the test could not put its damaged contents in place.
  fs::permissions(servmail_, fs::perms::owner_all);
  // Without its last five bytes the list cannot be read to its end. The lookup must then answer -1
  // and leave the bytes for the user, not start a new list.
  const std::string damaged = good.substr(0, good.size() - 5);
  testsupport::WriteFile(servmail_, damaged);
  CService again;
  again.ViaIn = MVIA_SMTP;
  EXPECT_EQ(page.FindMailService(&again), -1);
  EXPECT_EQ(testsupport::ReadFile(servmail_), damaged);

  // The explicit size keeps both zero bytes; the plain literal would give an empty text. A stored
  // list without services is thus different from the zero-length file made when none exists.
  testsupport::WriteFile(servmail_, std::string("\0\0", 2));
  EXPECT_EQ(page.FindMailService(&again), -1);
  EXPECT_EQ(testsupport::ReadFile(servmail_), std::string("\0\0", 2));
}

// ShowLanguage only asks for the state: calling it after HideLanguage does not bring the choice
// back.
TEST(Confgen, HideLanguageHidesTheLanguageChoice) {
  CConfgen page(nullptr);
  EXPECT_EQ(page.ShowLanguage(), 1);
  page.HideLanguage();
  EXPECT_EQ(page.ShowLanguage(), 0);
}

}  // namespace
