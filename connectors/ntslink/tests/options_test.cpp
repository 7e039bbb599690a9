// The Notes connector's fax options: configuration memos into the fax
// server's user list, option lists into the address book, and the delivery
// report of a result memo.
#include <filesystem>

#include "connectors/ntslink/tests/notesfixture.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"
#include "platform/eventlog.h"

namespace {

namespace fs = std::filesystem;

// Checks three ways in which fax options and results pass through CVianot. A configuration memo is
// carried out inside GetNextMessage, so those tests fetch once and then compare the user list
// file, the memos still undone and the events recorded. PutMessage turns an attached option list
// into address book documents, and ReadResultReport takes subject, address and form from a
// report's text. UpdateNotesUserList is also called directly, to fix the exact bytes of a rewrite.
class RecordingEvents : public platform::EventSink {
 public:
  bool Write(const platform::EventRecord& record) override {
    records.push_back(record);
    return true;
  }
  std::vector<platform::EventRecord> records;
};

class NotesOptions : public NotesFixture {
 protected:
  // The base goes first because it creates the directories and writes a plain Driver.ini, which is
  // then replaced by one naming the user list. The list itself is not created; each test decides
  // whether one exists.
  void SetUp() override {
    NotesFixture::SetUp();
    previous_ = platform::SetEventSink(&events_);
    list_ = tmp_.file("files/MAILLIST.TXT");
    SetDriverIni("[CORVANE]\r\nPathMaillist=" + list_ + "\r\n");
  }
  void TearDown() override {
    // The sink is a member of this fixture, so the earlier one has to be put back before the
    // object goes away, or the platform would keep a dangling pointer.
    platform::SetEventSink(previous_);
    NotesFixture::TearDown();
  }

  // The subject makes it a configuration memo, and the settings follow the [UserCfg] line as
  // Key=value lines. The sender is a parameter because it decides whether the change is allowed.
  void ConfigMemo(const std::string& from, const std::string& settings) {
    Standin({"post", tmp_.file("hub/fax.nsf"), "Form=Memo", "From=" + from,
             "SendTo=Fax Gateway", "Subject=TrobelMailConfigurationMailFax",
             "Body=[UserCfg]\n" + settings, "route=Fax Gateway@Acme"});
  }
  // Reads the notes from disk again at each call, so it shows the state the driver left and not a
  // cached one.
  int UndoneMemos() {
    int undone = 0;
    for (const auto& note : Notes("fax.nsf")) undone += note.done == 0;
    return undone;
  }

  RecordingEvents events_;
  platform::EventSink* previous_ = nullptr;
  std::string list_;
};

// Becomes the record for "not:Jane Doe@Acme": the user is JANE, the part of UserID before the
// dash, DID gives SubAddr 12, CRInPrt=1 gives PrintRecd YES and CROutPrt=0 gives PrintSent NO.
const char* kJane =
    "MailUser=CN=Jane Doe/O=Acme\nDomain=Acme\nUserID=JANE - Jane Doe\nDID=12\nIn=1\nOut=1\n"
    "CRInPrt=1\nCROutPrt=0\n";

TEST_F(NotesOptions, JanesConfigurationMemoWritesHerRecord) {
  testsupport::WriteFile(list_, "[USER]\r\nCorvname: ANN\r\nEmailname: not:Ann Ray@Acme\r\n");
  ConfigMemo("CN=Jane Doe/O=Acme@Acme", kJane);
  // The very high modified value keeps this fax behind the configuration memo, so one fetch has to
  // carry out the memo and then go on to the fax.
  Standin({"post", tmp_.file("hub/fax.nsf"), "Form=Memo", "From=CN=Jane Doe/O=Acme@Acme",
           "SendTo=Ann@5551234@FAX", "Subject=After", "route=Ann@5551234@FAX", "modified=9999999999"});
  CMessage message;
  CVianot driver(&service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1) << "the fax after it is fetched";
  EXPECT_EQ(message.Subject, "After");
  // Ann's record is touched too: a record without a Profile line gets "Profile: NO". Jane's is
  // appended after an empty line.
  EXPECT_EQ(testsupport::ReadFile(list_),
            "[USER]\r\nCorvname: ANN\r\nEmailname: not:Ann Ray@Acme\r\nProfile: NO\r\n"
            "\r\n[USER]\r\nEmailname: not:Jane Doe@Acme\r\nEmailCorvname: JANE\r\nProfile: YES\r\n"
            "SubAddr: 12\r\nPrintRecd: YES\r\nPrintSent: NO\r\n");
  EXPECT_EQ(UndoneMemos(), 0);
  EXPECT_TRUE(events_.records.empty());
}

TEST_F(NotesOptions, ASenderWhoIsNotTheUserChangesNothing) {
  const std::string before = "[USER]\r\nCorvname: JANE\r\nEmailname: not:Jane Doe@Acme\r\n";
  testsupport::WriteFile(list_, before);
  // Bob sends settings whose MailUser is Jane. The memo is used up without a change to the list,
  // and one event names the sender.
  ConfigMemo("CN=Bob Ray/O=Acme@Acme", kJane);
  {
    CMessage message;
    CVianot driver(&service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 0);
  }
  EXPECT_EQ(testsupport::ReadFile(list_), before);
  EXPECT_EQ(UndoneMemos(), 0) << "consumed all the same";
  ASSERT_EQ(events_.records.size(), 1u);
  EXPECT_NE(events_.records[0].strings[0].find("CN=Bob Ray/O=Acme@Acme"), std::string::npos);

  // One of [Notes] ConfigSenders may.
  SetDriverIni("[CORVANE]\r\nPathMaillist=" + list_ + "\r\n[Notes]\r\nConfigSenders=Ann Lee, CN=Bob Ray/O=Acme\r\n");
  // The first memo was consumed, so it is posted again. The entry CN=Bob Ray/O=Acme matches the
  // sender although From also carries @Acme.
  ConfigMemo("CN=Bob Ray/O=Acme@Acme", kJane);
  {
    CMessage message;
    CVianot driver(&service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 0);
  }
  EXPECT_NE(testsupport::ReadFile(list_).find("SubAddr: 12"), std::string::npos);
}

TEST_F(NotesOptions, AListThatCannotBeRewrittenKeepsTheMemo) {
  // The directory does not exist, so the new list cannot be written. The memo must then stay
  // undone for a later fetch, with no work file left in MG.
  SetDriverIni("[CORVANE]\r\nPathMaillist=" + tmp_.file("missing/MAILLIST.TXT") + "\r\n");
  ConfigMemo("CN=Jane Doe/O=Acme@Acme", kJane);
  CMessage message;
  CVianot driver(&service, &message);
  EXPECT_EQ(driver.GetNextMessage(), 0);
  EXPECT_EQ(UndoneMemos(), 1);
  for (const auto& entry : fs::directory_iterator(tmp_.file("MG")))
    ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(NotesOptions, UserListRewriteFollowsTheNotesRules) {
  const struct {
    const char* name;
    const char* before;  // nullptr: no list
    // Written as EmailCorvname; when empty, that line is left out or taken away.
    const char* faxUser;
    // A number becomes SubAddr, an empty text gives no SubAddr line, and "*" asks for the user's
    // removal.
    const char* did;
    // Compared byte for byte. Addresses match without regard to case, lines the rewrite does not
    // know are kept after its own, and a removal spares a record that has a Corvname, which loses
    // only its Notes settings.
    const char* after;
  } cases[] = {
      {"new user appended", "[USER]\r\nCorvname: ANN\r\nEmailname: not:ann@Acme\r\nProfile: YES\r\n",
       "JANE", "12",
       "[USER]\r\nCorvname: ANN\r\nEmailname: not:ann@Acme\r\nProfile: YES\r\n\r\n[USER]\r\n"
       "Emailname: not:Jane Doe@Acme\r\nEmailCorvname: JANE\r\nProfile: YES\r\nSubAddr: 12\r\n"
       "PrintRecd: NO\r\nPrintSent: NO\r\n"},
      {"no list yet", nullptr, "JANE", "",
       "[USER]\r\nEmailname: not:Jane Doe@Acme\r\nEmailCorvname: JANE\r\nProfile: YES\r\n"
       "PrintRecd: NO\r\nPrintSent: NO\r\n"},
      {"no fax user is no removal",
       "[USER]\r\nEmailname: NOT:jane doe@acme\r\nEmailCorvname: OLD\r\nOther: kept\r\n", "", "12",
       "[USER]\r\nEmailname: NOT:jane doe@acme\r\nProfile: NO\r\nSubAddr: 12\r\nPrintRecd: NO\r\n"
       "PrintSent: NO\r\nOther: kept\r\n"},
      {"removal keeps a fax-server account",
       "[USER]\r\nCorvname: JD\r\nEmailname: not:Jane Doe@Acme\r\nSubAddr: 3\r\n", "", "*",
       "[USER]\r\nCorvname: JD\r\nEmailname: not:Jane Doe@Acme\r\nProfile: NO\r\n"},
      {"removal drops a record without one",
       "[USER]\r\nEmailname: not:Jane Doe@Acme\r\n[USER]\r\nEmailname: not:x@Acme\r\n", "", "*",
       "[USER]\r\nEmailname: not:x@Acme\r\nProfile: NO\r\n"},
  };
  for (const auto& c : cases) {
    // The list of the previous case must not be seen by the next; removing a file that is not
    // there is no error.
    fs::remove(list_);
    if (c.before) testsupport::WriteFile(list_, c.before);
    EXPECT_EQ(UpdateNotesUserList(list_, c.faxUser, "Jane Doe@Acme", c.did, "NO", "NO"), 1) << c.name;
    EXPECT_EQ(testsupport::ReadFile(list_), c.after) << c.name;
  }
}

TEST_F(NotesOptions, ConfigurationValuesDecideTheUpdate) {
  const struct {
    const char* settings;
    const char* after;
  } cases[] = {
      // "In" other than 1 empties the number; "Out" 0 without one removes.
      {"MailUser=Jane Doe\nDomain=Acme\nUserID=JANE\nDID=12\nIn=0\nOut=0\n", ""},
      // "Out" missing: no removal, no fax-server name.
      {"MailUser=Jane Doe\nDomain=Acme\nUserID=JANE\nDID=12\nIn=1\n",
       "[USER]\r\nEmailname: not:Jane Doe@Acme\r\nProfile: YES\r\nSubAddr: 12\r\n"
       "PrintRecd: NO\r\nPrintSent: NO\r\n"},
  };
  for (const auto& c : cases) {
    fs::remove(list_);
    // MailUser is the plain "Jane Doe" here and the sender the full CN form, and the two still
    // count as the same user.
    ConfigMemo("CN=Jane Doe/O=Acme@Acme", c.settings);
    CMessage message;
    CVianot driver(&service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 0);
    EXPECT_EQ(testsupport::ReadFile(list_), c.after) << c.settings;
  }
}

TEST_F(NotesOptions, OptionListsBecomeAddressBookDocuments) {
  Standin({"view", tmp_.file("hub/names.nsf"), "CRProfileView"});
  for (const char* title : {"Old", "Keep"})
    Standin({"post", tmp_.file("hub/names.nsf"), "Form=CRLetter", std::string("Title=") + title});
  Standin({"post", tmp_.file("hub/names.nsf"), "Form=CRCover", "Title=Old"});
  CMessage message;
  // Selects the letterheads: documents of form CRLetter are matched to the list, and CRCover
  // documents are left alone.
  message.Result.Remark = "$Letter$";
  // Entries are read by number until one is missing, so without File4 the list ends at File3 and
  // File5 is ignored. The name is the first word and a quoted text is its description: Head2 x
  // "Main office" gives "Head2 - Main office".
  for (const auto& [name, text] : std::vector<std::pair<std::string, std::string>>{
           {"letters.ini", "[Letter]\r\nFile1=Keep\r\nFile2=Head2 x \"Main office\"\r\n"
                           "File3=Head3 \"\"\r\nFile5=after the end\r\n"},
           {"notes.txt", "not a list"}}) {
    auto* file = new CFileItem;
    file->PutItem(WorkFile(name, text), name, "", static_cast<long>(text.size()), FILE_OTHER, 1);
    // The message takes ownership of the item, so it is not deleted here.
    message.AddFile(file);
  }
  CVianot driver(&service, &message);
  ASSERT_EQ(driver.PutMessage(&message), 1);
  // A multiset, so that a second "Keep" would show. The title already there must stay single, and
  // "Old", missing from the list, must go.
  std::multiset<std::string> letters, covers;
  for (const auto& note : Notes("names.nsf")) {
    const std::string* form = note.Item("Form");
    if (form && *form == "CRLetter") letters.insert(*note.Item("Title"));
    if (form && *form == "CRCover") covers.insert(*note.Item("Title"));
  }
  EXPECT_EQ(letters, (std::multiset<std::string>{"Keep", "Head2 - Main office", "Head3"}));
  EXPECT_EQ(covers, std::multiset<std::string>{"Old"}) << "another form's documents stay";
  // The option list is used up in the address book; no memo may go out for it.
  EXPECT_EQ(Notes("mail.box").size(), 0u);
  // Both attachments were written into MG, and PutMessage must remove even the one that is not a
  // list.
  for (const auto& entry : fs::directory_iterator(tmp_.file("MG")))
    ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(NotesOptions, ResultReportGivesSubjectAddressAndForm) {
  // Labels may be padded before the colon, as in the first case; the second case has the same
  // labels with a single space.
  const std::string pad(10, ' ');
  const struct {
    std::string report;
    std::string reference;
    // In this table a Fax number line gives 1, or 3 when a reference is set, and recipients
    // written as name/number give 2. Without a recipient it is 0, and the subject stays empty even
    // if the report has one.
    int form;
    std::string subject, address;
  } cases[] = {
      {"Status code : \n0000\nOriginal Fax Subject" + pad + ": Offer\nRecipient" + pad +
           ": Ann\nFax number" + pad + ": 5551234\n",
       "", 1, "Offer", "Ann@5551234@ FAX"},
      {"Original Fax Subject : Offer\nRecipient : Ann\nFax number : 5551234\n", "R12", 3, "Offer",
       "Ann[R12]@5551234@ FAX"},
      {"Original Fax Subject : In\nRecipient : Ann/555\nRecipient : Bob/666\nOther : x\n", "", 2,
       "In", "Ann@555@ FAX,Bob@666@ FAX"},
      {"Original Fax Subject : Offer\n", "", 0, "", ""},
      {"nothing here\n", "", 0, "", ""},
  };
  for (const auto& c : cases) {
    CMessage message;
    auto* file = new CFileItem;
    file->PutItem(WorkFile("REPORT.TXT", c.report), "report.txt", "", 1, FILE_TEXT, 1);
    message.AddFile(file);
    CVianot driver(&service, &message);
    // The reference goes into the address behind the name: Ann with R12 becomes "Ann[R12]@5551234@
    // FAX".
    driver.ReferenceText = c.reference;
    std::string subject, address;
    EXPECT_EQ(driver.ReadResultReport(&message, &subject, &address), c.form) << c.report;
    EXPECT_EQ(subject, c.subject) << c.report;
    EXPECT_EQ(address, c.address) << c.report;
    // The driver is still alive here, so its mail file accounts for the one handle.
    EXPECT_EQ(OpenHandles(), 1) << "only the mail file";
  }
}

}  // namespace
