// The Notes connector's address book: reading persons, the certifier,
// registering fax recipients, clearing the local address book, replication.
#include <sys/stat.h>

#include <filesystem>

#include "connectors/ntslink/tests/notesfixture.h"
#include "msgkit/correspondent.h"
#include "msgkit/message.h"

namespace {

namespace fs = std::filesystem;

// Gives the tests a local address book beside the server's, builders for records and person
// documents, and a reader for the results. Person and Persons work on the database files directly,
// so what a test sets up or checks does not depend on the driver under test.
class NotesBook : public NotesFixture {
 protected:
  void SetUp() override {
    // The base set-up has to run first, before its temporary directory and service are used here.
    NotesFixture::SetUp();
    Standin({"create", tmp_.file("local/names.nsf"), "Local address book"});
    service.SvcValue14 = 2;
    service.SvcText24 = "cert.id";
    service.AccountPassword = "s3cret";
  }
  static std::unique_ptr<CCorrespondent> Record(const std::string& name, const std::string& first,
                                                const std::string& last, const std::string& address,
                                                const std::string& comment = "") {
    auto record = std::make_unique<CCorrespondent>();
    record->PutCorrespondent(name, MVIA_FAXSERVER, address, "", "FAX", "", "", "", name,
                             static_cast<COPYTYPE>(0), "", comment, "", ADRESS_PLAIN);
    // Ext1 holds the last name and Ext2 the first, the reverse of this helper's argument order.
    record->Ext1 = last;
    record->Ext2 = first;
    return record;
  }
  // A person document written straight into a database of the stand-in.
  void Person(const std::string& database, std::vector<std::pair<std::string, std::string>> items) {
    notesstandin::Note note;
    note.modified = 1000;
    note.SetItem("Form", "Person");
    for (const auto& [name, value] : items) note.SetItem(name, value);
    // A failed ASSERT leaves just this helper; the test that called it goes on.
    ASSERT_TRUE(notesstandin::SaveNote(tmp_.file(database), &note));
  }
  // Returns the persons in the order LoadNotes gives them. RegisteredNamesFollowTheRules relies on
  // this when it takes the last one as the person just made.
  std::vector<notesstandin::Note> Persons(const std::string& database) {
    std::vector<notesstandin::Note> persons;
    for (auto& note : notesstandin::LoadNotes(tmp_.file(database)))
      if (note.Item("Form") && *note.Item("Form") == "Person") persons.push_back(note);
    return persons;
  }
};

// Four persons cover the filters. The local list is expected to hold just Jane, whose domain is
// "fax"; the global list holds three, whatever their domain. The person without a last name
// appears in neither, although its domain is "FAX".
TEST_F(NotesBook, PersonsOfTheServerBookSortedAndFiltered) {
  Person("hub/names.nsf", {{"FullName", "CN=Jane Doe/O=Acme"}, {"FirstName", "Jane"},
                           {"MiddleInitial", "Q"}, {"LastName", "Doe"}, {"MailDomain", "fax"}});
  Person("hub/names.nsf", {{"FullName", "CN=Carl Ray/O=Acme"}, {"FirstName", "Carl"},
                           {"LastName", "Ray"}, {"MailDomain", "Acme"}});
  Person("hub/names.nsf", {{"FullName", "CN=Ann Bee/O=Acme"}, {"FirstName", "Ann"},
                           {"LastName", "Bee"}, {"MailDomain", "Acme"}});
  Person("hub/names.nsf", {{"FullName", "CN=No Last/O=Acme"}, {"FirstName", "No"}, {"MailDomain", "FAX"}});
  CMessage message;
  CVianot driver(&service, &message);
  ASSERT_EQ(driver.TestLiaison(), 1);
  CorrespondentList local, global;
  ASSERT_EQ(driver.DoGetCorrListLocale(&local), &local);
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local.front()->Name, "Doe, Jane Q");
  EXPECT_EQ(local.front()->Via, MVIA_NOTES);
  EXPECT_EQ(local.front()->Domain, "fax");
  EXPECT_EQ(local.front()->FullAddress, "/CN=Jane Doe/O=Acme");
  EXPECT_EQ(local.front()->Ext1, "Doe");
  EXPECT_EQ(local.front()->Ext2, "Jane Q");
  ASSERT_EQ(driver.DoGetCorrListGlobale(&global), &global);
  std::vector<std::string> names;
  for (const auto& record : global) names.push_back(record->Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Bee, Ann", "Doe, Jane Q", "Ray, Carl"}));

  // With LastNameFirstName=0 the same person reads "Jane Q Doe" instead of "Doe, Jane Q". The
  // setting is written before the new driver is constructed.
  SetDriverIni("[Notes]\r\nLastNameFirstName=0\r\n");
  CVianot firstFirst(&service, &message);
  CorrespondentList again;
  ASSERT_NE(firstFirst.DoGetCorrListLocale(&again), nullptr);
  EXPECT_EQ(again.front()->Name, "Jane Q Doe");
}

TEST_F(NotesBook, CertifierIsMadeOnceAndNeedsItsPassword) {
  {
    CMessage message;
    CVianot driver(&service, &message);
    ASSERT_EQ(driver.TestLiaison(), 1);
  }
  const std::string id = tmp_.file("MG/cert.id");
  struct stat st {};
  ASSERT_EQ(::stat(id.c_str(), &st), 0);
  // The id file may be read and written by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string text = testsupport::ReadFile(id);
  EXPECT_NE(text.find("Organisation=DireDiriza"), std::string::npos);
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << "only a hash of the password";

  // The first start writes Orgn empty: the default organisation all the same.
  for (const auto& [orgn, expected] : {std::pair{"", "DireDiriza"}, std::pair{"Acme", "Acme"}}) {
    // Without the removal, the pass would find the id file of the one before instead of one made
    // under its own Orgn.
    fs::remove(id);
    SetDriverIni(std::string("[Notes]\r\nOrgn=") + orgn + "\r\n");
    CMessage message;
    CVianot driver(&service, &message);
    EXPECT_EQ(driver.TestLiaison(), 1);
    EXPECT_NE(testsupport::ReadFile(id).find(std::string("Organisation=") + expected),
              std::string::npos);
  }

  // The id file left by the last pass was made with the password from SetUp, so opening it with
  // another must fail. The check that something was shown comes first; without it the loop over
  // the messages could pass by having nothing to look at.
  service.AccountPassword = "wrong";
  SetDriverIni("[Notes]\r\nDebug=1\r\n");
  CMessage message;
  CVianot driver(&service, &message);
  EXPECT_EQ(driver.TestLiaison(), 0);
  ASSERT_FALSE(sink_.shown().empty());
  for (const auto& shown : sink_.shown()) EXPECT_EQ(shown.message.find("wrong"), std::string::npos);
}

TEST_F(NotesBook, RegisteredNamesFollowTheRules) {
  // Expected spelling: first names capitalised, last names in capitals. Rows two to four have no
  // name parts and fall back on the comment, where "Brown Anna" reads as last name and first name
  // unless PseudoConverter=1 turns the order round. A single word becomes the last name.
  const struct {
    std::string first, last, address, comment, settings;
    std::string wantFirst, wantLast;
  } cases[] = {
      {"jOHN", "smith", "5551", "", "", "John", "SMITH"},
      {"", "", "5552", "Brown Anna", "", "Anna", "BROWN"},
      {"", "", "5553", "Brown Anna", "[MsMail]\r\nPseudoConverter=1\r\n", "Brown", "ANNA"},
      {"", "", "5554", "Single", "", "", "SINGLE"},
      {"x@y", "lee@fax", "5555", "", "", "", "LEE"},
  };
  for (const auto& c : cases) {
    SetDriverIni(c.settings);
    CMessage message;
    CVianot driver(&service, &message);
    auto record = Record("Shown Name", c.first, c.last, c.address, c.comment);
    EXPECT_EQ(driver.ADERecipientInAdressBook(record.get()), 1) << c.address;
    const auto persons = Persons("hub/names.nsf");
    ASSERT_FALSE(persons.empty());
    // Each case adds one person to the same database, so the newest is the last.
    const notesstandin::Note& made = persons.back();
    EXPECT_EQ(*made.Item("FirstName"), c.wantFirst) << c.address;
    EXPECT_EQ(*made.Item("LastName"), c.wantLast) << c.address;
    EXPECT_EQ(*made.Item("MailAddress"), c.address + "@FAX") << c.address;
  }
  CMessage message;
  CVianot driver(&service, &message);
  // With no name parts and no comment there is nothing to register under, and the call must return
  // 0.
  auto nameless = Record("", "", "", "5556");
  EXPECT_EQ(driver.ADERecipientInAdressBook(nameless.get()), 0);
}

TEST_F(NotesBook, ALocalNameTakenTriesTheNextUnitUpTo99) {
  SetDriverIni("[Notes]\r\nNamesLocal=1\r\nReplicateWithServer=0\r\n");
  CMessage message;
  CVianot driver(&service, &message);
  // Three equal registrations must all succeed: the first without a unit, the next two with OU=1
  // and OU=2.
  for (int i = 0; i < 3; ++i) {
    auto record = Record("x", "Ann", "Lee", "555");
    EXPECT_EQ(driver.ADERecipientInAdressBook(record.get()), 1);
  }
  std::vector<std::string> names;
  for (const auto& person : Persons("local/names.nsf")) names.push_back(*person.Item("FullName"));
  EXPECT_EQ(names, (std::vector<std::string>{"CN=Ann LEE/O=DireDiriza,Ann LEE",
                                             "CN=Ann LEE/OU=1/O=DireDiriza,Ann LEE",
                                             "CN=Ann LEE/OU=2/O=DireDiriza,Ann LEE"}));
  // Fills units 3 to 99 directly. Together with the three names made above, all 100 candidates are
  // then taken, so the next registration has to fail.
  for (int unit = 3; unit <= 99; ++unit)
    Person("local/names.nsf", {{"FullName", "CN=Ann LEE/OU=" + std::to_string(unit) + "/O=DireDiriza"}});
  auto record = Record("x", "Ann", "Lee", "555");
  EXPECT_EQ(driver.ADERecipientInAdressBook(record.get()), 0) << "no hundredth try";
}

TEST_F(NotesBook, ListRegistrationClearsOnlyTheGatewaysFormerPersons) {
  testsupport::WriteFile(tmp_.file("MG/Driver.ini"), "[Notes]\r\nNamesLocal=1\r\n");
  SetDriverIni("[Notes]\r\nNamesLocal=1\r\nReplicateWithServer=1\r\nNamesToReplicate=\r\n");
  // These 120 persons have fax addresses but no record in the list, so all must go. Their "@fax"
  // is in small letters while Kept has "@FAX", so both spellings must count as the gateway's.
  // Colleague's address is in another domain and must survive.
  for (int i = 0; i < 120; ++i)
    Person("local/names.nsf", {{"FullName", "CN=Old " + std::to_string(i)},
                               {"MailAddress", "9" + std::to_string(i) + "@fax"}});
  Person("local/names.nsf", {{"FullName", "CN=Kept"}, {"MailAddress", "5000@FAX"}});
  Person("local/names.nsf", {{"FullName", "CN=Colleague"}, {"MailAddress", "carl@Acme"}});
  CorrespondentList list;
  list.push_back(Record("Kept", "Kim", "Kept", "5000"));
  list.push_back(Record("New", "Nora", "New", "777"));
  CMessage message;
  CVianot driver(&service, &message);
  EXPECT_EQ(driver.ADEListRecipientInAdressBook(&list), 1);
  // A multiset ignores the order but would still show a person registered twice.
  std::multiset<std::string> left;
  for (const auto& person : Persons("local/names.nsf")) left.insert(*person.Item("MailAddress"));
  // Kept was registered before: its record left the list, its person stays.
  EXPECT_EQ(left, (std::multiset<std::string>{"5000@FAX", "carl@Acme", "777@FAX"}));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(CVianot::CompactPending(), 1);
  // The empty NamesToReplicate is expected to replicate names.nsf with options 3, as in the table
  // of ReplicationFollowsNamesToReplicate.
  EXPECT_NE(testsupport::ReadFile(tmp_.file("windows/NOTESLOG.TXT")).find("replicate CN=Hub/O=Acme options 3 names.nsf"),
            std::string::npos);
}

TEST_F(NotesBook, AListWithAFailedRecordIsAFailure) {
  CorrespondentList list;
  // The record that cannot be registered stands first, so the test also shows that the loop goes
  // on after a failure.
  list.push_back(Record("", "", "", "1"));
  list.push_back(Record("Fine", "Fay", "Fine", "2"));
  CMessage message;
  CVianot driver(&service, &message);
  EXPECT_EQ(driver.ADEListRecipientInAdressBook(&list), 0);
  EXPECT_EQ(Persons("hub/names.nsf").size(), 1u) << "the others are registered all the same";
}

TEST_F(NotesBook, ReplicationFollowsNamesToReplicate) {
  // An absent NamesToReplicate and an empty one differ: the first gives 551 and no replication,
  // the second replicates names.nsf. The row "mail.nsf" expects the name in capitals in the log,
  // and an unknown word such as "other" ends like the absent key.
  const struct {
    std::string settings;
    int result;
    std::string logged;
  } cases[] = {
      {"ReplicateWithServer=0\r\n", 1, ""},
      {"ReplicateWithServer=1\r\n", 551, ""},
      {"ReplicateWithServer=1\r\nNamesToReplicate=\r\n", 1, "options 3 names.nsf"},
      {"ReplicateWithServer=1\r\nNamesToReplicate=all\r\n", 1, "options 7"},
      {"ReplicateWithServer=1\r\nNamesToReplicate=mail.nsf\r\n", 1, "options 3 MAIL.NSF"},
      {"ReplicateWithServer=1\r\nNamesToReplicate=other\r\n", 551, ""},
  };
  for (const auto& c : cases) {
    // The log is removed before each case, so a line found afterwards belongs to this case and an
    // empty log proves that nothing was replicated.
    fs::remove(tmp_.file("windows/NOTESLOG.TXT"));
    SetDriverIni("[Notes]\r\n" + c.settings);
    CMessage message;
    CVianot driver(&service, &message);
    EXPECT_EQ(driver.ReplicateAddressBook(), c.result) << c.settings;
    const std::string log = testsupport::ReadFile(tmp_.file("windows/NOTESLOG.TXT"));
    if (c.logged.empty()) EXPECT_EQ(log, "") << c.settings;
    else EXPECT_NE(log.find(c.logged), std::string::npos) << c.settings << log;
  }
}

}  // namespace
