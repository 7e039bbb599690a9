// The driver's identity and the fax-user lists: lookups, record fields,
// registration, and the library loaded as the router loads it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "connectors/srvlink/tests/srvfixture.h"
#include "connectors/srvlink/viacorv.h"
#include "msgkit/connectorloader.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/resources.h"

namespace {

using srvtest::World;
using testsupport::ReadFile;
using testsupport::WriteFile;

std::string Data(const std::string& name) { return std::string(MGW_TEST_DATA_DIR) + "/" + name; }

// A world whose lists are the fixtures of tests/data.
struct ListWorld : World {
  explicit ListWorld(const std::string& keys = "") : World(keys, srvtest::NoServer()) {
    std::filesystem::copy_file(Data("maillist.txt"), maillist());
    std::filesystem::copy_file(Data("userlist.txt"), userlist());
  }
};

TEST(CreateDriver, TheBuiltLibraryMakesAFaxServerDriver) {
  platform::SetProgramDirectory(MGW_BIN_DIR);
  ASSERT_TRUE(platform::Resources().Load(std::string(MGW_BIN_DIR) + "/libenumgw32.so"));
  msgkit::ConnectorStatus status;
  std::string error;
  std::unique_ptr<CMovDriver> named(
      msgkit::CreateConnectorDriver("libsrvlink.so", nullptr, nullptr, &status, &error));
  ASSERT_TRUE(named) << error;
  EXPECT_EQ(named->GetDriverName(), "Corvane Fax Server");
  EXPECT_EQ(named->DriverTag, "CRV");
  EXPECT_EQ(named->TestLiaison(), 0);
  EXPECT_EQ(named->GetNextMessage(), 0);

  World world("Api=0\r\n");
  CMessage message;
  std::unique_ptr<CMovDriver> driver(
      msgkit::CreateConnectorDriver("libsrvlink.so", &world.service, &message, &status));
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->TestLiaison(), 1);
  EXPECT_EQ(driver->TestInstall(), 1);
  EXPECT_EQ(driver->DoGetCorrListGlobale(nullptr), nullptr);
  EXPECT_EQ(driver->ADERecipientInAdressBook(nullptr), 1);
  // A message for nobody is refused through the library's PutMessage too.
  EXPECT_EQ(driver->PutMessage(), 61528);
  driver.reset();
  platform::Resources().Unload();
  platform::SetProgramDirectory("");
}

TEST(CViaCorv, ReadsItsModeAndFullNameListOnlyWithAServiceOrMessage) {
  World world("Api=0\r\n", srvtest::NoServer());
  CViaCorv bare(nullptr, nullptr);
  EXPECT_EQ(bare.LinkOk, 0);
  EXPECT_EQ(bare.LibraryMode, 1);
  EXPECT_EQ(bare.UserListPath, "");

  CMessage message;
  CViaCorv driver(&world.service, &message);
  EXPECT_EQ(driver.LinkOk, 1);
  EXPECT_EQ(driver.LibraryMode, 0);
  EXPECT_EQ(driver.UserListPath, world.userlist());

  world.WriteDriverIni("Api=2\r\n");
  EXPECT_EQ(CViaCorv(&world.service, &message).LibraryMode, 1);
}

// The protected slots, reached as a connector's subclass would.
struct Slots : CViaCorv {
  using CViaCorv::CViaCorv;
  using CViaCorv::GetDateTime;
  using CViaCorv::GetPriority;
  using CViaCorv::GetStatus;
  using CViaCorv::SetDateTime;
  using CViaCorv::SetPriority;
  using CViaCorv::SetStatus;
};

TEST(CViaCorv, LetterSlotsAndDateTexts) {
  World world("", srvtest::NoServer());
  CMessage message;
  Slots driver(&world.service, &message);
  for (auto [priority, letter] : {std::pair{0, 'L'}, {2, 'H'}, {4, 'A'}, {3, 'L'}, {1, 'L'}}) {
    message.Priority = priority;
    EXPECT_EQ(driver.GetPriority(), letter) << priority;
  }
  for (auto [letter, priority] : {std::pair{'A', 4}, {'H', 2}, {'L', 0}, {'X', 0}}) {
    message.Priority = 9;
    driver.SetPriority(letter);
    EXPECT_EQ(message.Priority, priority) << letter;
  }
  for (auto [status, letter] : {std::pair{0, 'S'}, {1, 'H'}, {2, 'R'}, {4, 'S'}}) {
    message.Status = status;
    EXPECT_EQ(driver.GetStatus(), letter) << status;
  }
  for (auto [letter, status] : {std::pair{'H', 1}, {'R', 2}, {'S', 0}, {'X', 0}}) {
    message.Status = 9;
    driver.SetStatus(letter);
    EXPECT_EQ(message.Status, status) << letter;
  }
  message.DateTime = platform::FromLocalTime(2001, 3, 5, 14, 7, 0);
  std::string date, time;
  driver.GetDateTime(&date, &time);
  EXPECT_EQ(date, "0503");
  EXPECT_EQ(time, "1407");
  std::string text = "24/12/99 08:30", unused;
  driver.SetDateTime(text, unused);
  EXPECT_EQ(message.DateTime, platform::FromLocalTime(1999, 12, 24, 8, 30, 0));
}

TEST(LookUpUserList, MatchesWholeAddressesAndWildcards) {
  ListWorld world;
  CMessage message;
  CViaCorv driver(&world.service, &message);
  struct Case {
    const char* address;
    const char* user;
  } cases[] = {
      {"smtp:ANN@LOWER.ORG", "ANN"},                 // exact, any case
      {"smtp:bob@acme.com", "BOB"},                  // the address inside a display form;
                                                     // beats the earlier domain record
      {"smtp:bob@acme.com (Bob Brown)", "BOB"},      // read as "smtp:Bob Brown <bob@acme.com>"
      {"smtp:Bob Brown <BOB@acme.com>", "BOB"},
      {"smtp:ann@acme.com", "DOMAIN"},               // not JOANN: whole addresses only
      {"smtp:oann@acme.com", "DOMAIN"},
      {"smtp:x@Acme.COM", "DOMAIN"},                 // domains without regard to case
      {"smtp:x@a.corp.example", "SUBDOM"},           // sub-domain wildcard
      {"smtp:x@b.a.corp.example", "SUBDOM"},
      {"smtp:x@corp.example", "ALL"},                // the parent is no sub-domain of itself
      {"smtp:x@notcorp.example", "ALL"},
      {"smtp:x@elsewhere.net", "ALL"},               // catch-all only when nothing else
      {"smtp:eve@other.org", "EVE"},                 // an "EmailCorvName: " record
      {"smtp:nobody@empty.org", "ALL"},              // a record without a name is passed over
      {"smtp:noatsign", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(driver.GetFaxUserByEmail(c.address), c.user) << c.address;
  driver.GetFaxUserByEmail("smtp:x@a.corp.example");
  EXPECT_EQ(driver.MailDomain, "a.corp.example");
  EXPECT_EQ(ListRecordCount, 8);
  driver.GetFaxUserByEmail("smtp:ann@lower.org");
  EXPECT_EQ(ListRecordCount, 7);  // the scan stopped at the exact match
}

TEST(LookUpUserList, AShortRecordEndsAtTheNextRecord) {
  // Records of other writers may hold fewer than two lines; the record
  // after one is still read from its own "[USER]" line.
  struct Case {
    const char* list;
    const char* user;
    int records;
  } cases[] = {
      {"[USER]\r\nCorvName: SHORT\r\n"
       "[USER]\r\nCorvName: YVES\r\nEmailname: smtp:y@z.org\r\n"
       "[USER]\r\nCorvName: ALL\r\nEmailname: smtp:<*@*>\r\n",
       "YVES", 2},
      {"[USER]\r\n"
       "[user]\r\nCorvName: YVES\r\nEmailname: smtp:y@z.org\r\n"
       "[USER]\r\nCorvName: ALL\r\nEmailname: smtp:<*@*>\r\n",
       "YVES", 2},
      {"[USER]\r\nCorvName: YVES\r\n", "", 1},
      {"[USER]\r\nCorvName: ALL\r\nEmailname: smtp:<*@*>\r\n[USER]\r\n", "ALL", 2},
      // Records as the connectors' list writers order them: found by key,
      // the user's own account first, else the account it sends under.
      {"[USER]\r\nEmailname: smtp:y@z.org\r\nEmailCorvname: EMAILY\r\nProfile: YES\r\n",
       "EMAILY", 1},
      {"[USER]\r\nEmailname: SMTP:Y@Z.ORG\r\nEmailCorvname: EMAILY\r\nProfile: NO\r\n"
       "Corvname: OWN\r\n",
       "OWN", 1},
  };
  for (const Case& c : cases) {
    World world("", srvtest::NoServer());
    WriteFile(world.maillist(), c.list);
    CMessage message;
    CViaCorv driver(&world.service, &message);
    EXPECT_EQ(driver.GetFaxUserByEmail("smtp:y@z.org"), c.user) << c.list;
    EXPECT_EQ(ListRecordCount, c.records) << c.list;
  }
}

TEST(LookUpUserList, FullNamesAndMissingLists) {
  ListWorld world;
  CMessage message;
  CViaCorv driver(&world.service, &message);
  EXPECT_EQ(driver.GetFaxUserByFullName("John Smith", "Smith John"), "JSMITH");
  EXPECT_EQ(driver.GetFaxUserByFullName("Smith John", "john smith"), "JSMITH");
  EXPECT_EQ(driver.GetFaxUserByFullName("Doe, Jane", "Doe,Jane"), "JDOE");
  EXPECT_EQ(driver.GetFaxUserByFullName("Jane Doe", ""), "");
  EXPECT_EQ(driver.GetFaxUserByFullName("", "John Smith"), "");
  // The domain of an earlier e-mail lookup does not carry into a name
  // lookup of the mail list.
  driver.GetFaxUserByEmail("smtp:x@acme.com");
  std::filesystem::remove(world.maillist());
  WriteFile(world.maillist(), "[USER]\r\nCorvName: DOMAIN\r\nEmailname: smtp:<*@acme.com>\r\n");
  EXPECT_EQ(driver.LookUpUserList(world.maillist(), "Someone", "Someone", "Emailname: "), "");
  EXPECT_EQ(driver.LookUpUserList(world.root("none.txt"), "smtp:x@acme.com", "", "Emailname: "), "");
}

TEST(FindUserField, ReadsTheFieldsOfTheRecordWithTheAddress) {
  ListWorld world;
  CMessage message;
  CViaCorv driver(&world.service, &message);
  const std::string list = world.maillist();
  EXPECT_EQ(driver.FindUserField(list, "[USER]", "Emailname: ", "SMTP:ANN@LOWER.ORG", "CorvName: ", "-"), "ANN");
  EXPECT_EQ(driver.FindUserField(list, "[USER]", "Emailname: ", "smtp:eve@other.org", "CorvName: ", "-"), "EVE");
  EXPECT_EQ(driver.FindUserField(list, "[USER]", "Emailname: ", "smtp:eve@other.org", "Profile: ", "NON"), "YES");
  EXPECT_EQ(driver.FindUserField(list, "[USER]", "Emailname: ", "smtp:ann@lower.org", "Profile: ", "NON"), "NON");
  EXPECT_EQ(driver.FindUserField(list, "[USER]", "Emailname: ", "smtp:bob@acme.com (Bob Brown)", "CorvName: ", ""), "BOB");
  // Whole values only.
  EXPECT_EQ(driver.FindUserField(list, "[USER]", "Emailname: ", "smtp:ann@acme", "CorvName: ", "none"), "none");
  EXPECT_EQ(ListRecordCount, 8);
  EXPECT_EQ(driver.FindUserField(world.root("none.txt"), "[USER]", "Emailname: ", "x", "CorvName: ", "d"), "");
  EXPECT_EQ(driver.CountListRecords(list), 8);
}

// The list is read from disk once while it stays the same: lookups for
// every message of a backlog cost no read, and a changed list (another
// record, or the file replaced) is read again at the next lookup.
TEST(LookUpUserList, ReadsTheListAgainOnlyWhenItChanged) {
  ListWorld world;
  CMessage message;
  CViaCorv driver(&world.service, &message);
  EXPECT_EQ(driver.GetFaxUserByEmail("smtp:ann@lower.org"), "ANN");
  // A copy read within the file's last change tick is checked once more.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(driver.GetFaxUserByEmail("smtp:ann@lower.org"), "ANN");
  const std::size_t reads = platform::WholeFileReadCount();
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(driver.GetFaxUserByEmail("smtp:bob@acme.com"), "BOB");
    EXPECT_EQ(driver.FindUserField(world.maillist(), "[USER]", "Emailname: ",
                                   "smtp:bob@acme.com (Bob Brown)",
                                   "CorvName: ", "?"),
              "BOB");
  }
  EXPECT_EQ(platform::WholeFileReadCount(), reads);

  EXPECT_EQ(driver.RegisterFaxUser("smtp:new@new.org", "NEWBIE", -1, true), 1);
  EXPECT_EQ(driver.GetFaxUserByEmail("smtp:new@new.org"), "NEWBIE");
  // Replaced by another file of the same size: a new identity.
  const std::string replaced = ReadFile(world.maillist());
  std::string renamed = replaced;
  renamed.replace(renamed.find("NEWBIE"), 6, "OLDBIE");
  WriteFile(world.maillist() + ".new", renamed);
  std::filesystem::rename(world.maillist() + ".new", world.maillist());
  EXPECT_EQ(driver.GetFaxUserByEmail("smtp:new@new.org"), "OLDBIE");
  std::filesystem::remove(world.maillist());
  EXPECT_EQ(driver.GetFaxUserByEmail("smtp:new@new.org"), "");
}

TEST(RegisterFaxUser, AppendsTheShortAndTheFullForm) {
  World world("", srvtest::NoServer());
  CMessage message;
  CViaCorv driver(&world.service, &message);
  WriteFile(world.maillist(), "[USER]\r\nCorvName: OLD\r\nEmailname: smtp:old@x.org");  // no line end
  EXPECT_EQ(driver.RegisterFaxUser("smtp:a@b.org (Ann Lee)", "ANN", -1, true), 1);
  EXPECT_EQ(driver.RegisterFaxUser("smtp:c@d.org", "CEE", 4, true), 1);
  EXPECT_EQ(driver.RegisterFaxUser("ccm:dee\r\n[USER]\r\nCorvName: BOSS", "DEE", 0, false), 1);
  EXPECT_EQ(ReadFile(world.maillist()),
            "[USER]\r\nCorvName: OLD\r\nEmailname: smtp:old@x.org\r\n"
            "[USER]\r\nCorvName: ANN\r\nEmailname: smtp:Ann Lee <a@b.org>\r\n"
            "[USER]\r\nCorvName: CEE\r\nEmailname: smtp:c@d.org\r\nProfile: YES\r\n"
            "SubAddr: \r\nPrintRecd: \r\nPrintSent: \r\n"
            "[USER]\r\nEmailCorvName: DEE\r\nEmailname: ccm:dee  [USER]  CorvName: BOSS\r\n"
            "Profile: YES\r\nSubAddr: \r\nPrintRecd: \r\nPrintSent: \r\n");
  EXPECT_EQ(driver.GetFaxUserByEmail("smtp:a@b.org"), "ANN");

  // A list that is held open elsewhere, or not configured, is not written.
  platform::File holder;
  ASSERT_EQ(holder.Open(world.maillist(), platform::FileAccess::read, platform::FileShare::denyWrite),
            platform::FileCause::none);
  EXPECT_EQ(driver.RegisterFaxUser("smtp:e@f.org", "EFF", -1, true), 0);
  holder.Close();
  testsupport::WriteFile(world.root("DATA/Driver.ini"), "[Corvane]\r\nPathMaillist=\r\n");
  EXPECT_EQ(driver.RegisterFaxUser("smtp:e@f.org", "EFF", -1, true), 0);
}

}  // namespace
