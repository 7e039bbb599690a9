// The Notes connector's reader with fax options kept in Notes (the address
// book has the profile view): body formats, the sender's options and the
// defaults document, send dates, answers and reports.
#include <ctime>
#include <filesystem>

#include "connectors/ntslink/tests/notesfixture.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"

namespace {

namespace fs = std::filesystem;

// Runs GetNextMessage against memos whose fax options live in Notes, and checks the body file
// chosen, the options taken over and how a failed read is retried. SetUp adds the profile view
// before any driver exists; Post then puts memos into the mail file and Person puts the sender's
// document into the address book. A loop builds a new driver for each case, so that each starts
// from the settings just written. The failure tests instead keep one driver over two fetches, to
// show that the memo was left in place.
const char* kFormatted = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard\\plain\\b Big\\b0\\par}";
// Has no character formatting, unlike the bold run above. With no CRFormat item that difference
// alone picks the body file.
const char* kPlain = "{\\rtf1\\ansi\\deff0\\pard\\plain Plain\\par}";

class NotesRead : public NotesFixture {
 protected:
  void SetUp() override {
    NotesFixture::SetUp();
    // The base has to create names.nsf before the view can be added to it.
    Standin({"view", tmp_.file("hub/names.nsf"), "CRProfileView"});
  }
  // Header and route hold the same fax address, so these memos always have one valid recipient and
  // a test can vary the rest.
  void Post(std::vector<std::string> items) {
    std::vector<std::string> args = {"post", tmp_.file("hub/fax.nsf"), "Form=Memo",
                                     "From=CN=Jane Doe/O=Acme@Acme", "SendTo=Ann@5551234@FAX",
                                     "route=Ann@5551234@FAX"};
    args.insert(args.end(), items.begin(), items.end());
    Standin(args);
  }
  // FullName holds both forms of the name; the first is the sender in Post without its @Acme.
  void Person(std::vector<std::string> items) {
    std::vector<std::string> args = {"post", tmp_.file("hub/names.nsf"), "Form=Person",
                                     "FullName=CN=Jane Doe/O=Acme,Jane Doe"};
    args.insert(args.end(), items.begin(), items.end());
    Standin(args);
  }
};

TEST_F(NotesRead, BodyFormatFollowsCRFormatAndRtfUsed) {
  const struct {
    // "1" asks for text, "2" for RTF, and "0" leaves it to RTF_Used. No item, or an unknown value
    // such as "7", lets the formatting of the body decide.
    const char* format;  // nullptr: no item
    int rtfUsed;
    const char* rich;
    const char* body;
    // RTF asked for while RTF_Used is 0 gives 61536, but the message is filled all the same, with
    // the body as text.
    int result;
  } cases[] = {
      {nullptr, 0, kFormatted, "notepart.rtf", 1}, {nullptr, 1, kPlain, "notepart.txt", 1},
      {"0", 1, kFormatted, "notepart.rtf", 1},     {"0", 0, kFormatted, "notepart.txt", 1},
      {"1", 1, kFormatted, "notepart.txt", 1},     {"2", 1, kPlain, "notepart.rtf", 1},
      {"2", 0, kFormatted, "notepart.txt", 61536}, {"7", 0, kFormatted, "notepart.rtf", 1},
  };
  for (const auto& c : cases) {
    SetDriverIni("[General]\r\nRTF_Used=" + std::to_string(c.rtfUsed) + "\r\n");
    // Plain and rich body say the same, so the text file reads "Big" whichever of them it was made
    // from.
    std::vector<std::string> items = {"Subject=Format", "Body=Big", std::string("$RichBody=") + c.rich};
    if (c.format) items.push_back(std::string("CRFormat=") + c.format);
    Post(items);
    CMessage message;
    CVianot driver(&service, &message);
    ASSERT_EQ(driver.GetNextMessage(), c.result) << (c.format ? c.format : "-") << c.rtfUsed;
    ASSERT_EQ(message.Files.size(), 1u);
    const CFileItem* body = message.Files.front().get();
    EXPECT_EQ(body->Name, c.body) << (c.format ? c.format : "-") << c.rtfUsed;
    if (body->Name == std::string("notepart.rtf")) {
      EXPECT_EQ(testsupport::ReadFile(body->Path), c.rich);
      EXPECT_EQ(body->Size, static_cast<long>(std::string(c.rich).size()));
    } else {
      EXPECT_EQ(testsupport::ReadFile(body->Path), "Big\r\n");
    }
    // Converting a body must leave no intermediate file: only the one the message refers to may be
    // in MG.
    int made = 0;
    for (const auto& entry : fs::directory_iterator(tmp_.file("MG"))) made += entry.is_regular_file();
    EXPECT_EQ(made, 1) << "only the message's files were made";
    // Clears the directory for the next case, whose count would otherwise include this file.
    fs::remove(body->Path);
  }
}

TEST_F(NotesRead, ABodyTheFilterCannotConvertLeavesTheMessage) {
  Post({"Subject=Rich", std::string("$RichBody=") + kFormatted});
  CMessage message;
  CVianot driver(&service, &message);
  // The library stays bound; the filter is looked for at each use.
  platform::SetProgramDirectory(tmp_.file("files"));
  // A failed conversion ends the fetch with 0 and nothing in MG. The memo is not marked as done,
  // so the same driver can read it once the filter is found again.
  EXPECT_EQ(driver.GetNextMessage(), 0);
  for (const auto& entry : fs::directory_iterator(tmp_.file("MG")))
    ADD_FAILURE() << "left behind: " << entry.path();
  platform::SetProgramDirectory(MGW_BIN_DIR);
  ASSERT_EQ(driver.GetNextMessage(), 1) << "read once the filter is there";
  EXPECT_EQ(message.Files.front()->Name, "notepart.rtf");
}

TEST_F(NotesRead, OutCheckOfThePersonOrOfTheDefaults) {
  Standin({"post", tmp_.file("hub/names.nsf"), "Form=CRDefaultOptions", "CROutCheck=1",
           "CRProfile=DEFAULT user", "CRCoversheet=DefCover x", "CRLetterhead=DefHead"});
  const struct {
    // "0" gives no options and the preview NO_OUT, "1" all of them, "2" the cover sheet without
    // the fax user. With no item the defaults document replaces the person's values, even the
    // CRProfile that is there.
    const char* check;  // nullptr: the person has none
    const char* faxUser;
    const char* cover;
    const char* preview;
  } cases[] = {
      {"0", "", "", "NO_OUT"},
      {"1", "JANE", "Cover1", "NO"},
      {"2", "", "Cover1", "NO"},
      {nullptr, "DEFAULT", "DefCover", "NO"},
  };
  for (const auto& c : cases) {
    // Takes away the person of the previous case, so that the search finds just one. Notes returns
    // a loaded copy, so removing files does not disturb the loop.
    for (const auto& note : Notes("names.nsf"))
      if (note.Item("Form") && *note.Item("Form") == "Person")
        fs::remove(notesstandin::NotePath(tmp_.file("hub/names.nsf"), note.id));
    std::vector<std::string> person = {"CRProfile=JANE", "CRCoversheet=Cover1 big", "CRLetterhead=0"};
    if (c.check) person.push_back(std::string("CROutCheck=") + c.check);
    Person(person);
    Post({"Subject=Options"});
    CMessage message;
    CVianot driver(&service, &message);
    ASSERT_EQ(driver.GetNextMessage(), 1) << (c.check ? c.check : "-");
    EXPECT_EQ(message.GetSender()->FaxUser, c.faxUser) << (c.check ? c.check : "-");
    EXPECT_EQ(message.CoverSheet, c.cover) << (c.check ? c.check : "-");
    EXPECT_EQ(message.Preview, c.preview) << (c.check ? c.check : "-");
  }
  // Without the defaults document nothing of the last search remains.
  for (const auto& note : Notes("names.nsf"))
    if (note.Item("Form") && *note.Item("Form") == "CRDefaultOptions")
      fs::remove(notesstandin::NotePath(tmp_.file("hub/names.nsf"), note.id));
  Post({"Subject=Again"});
  CMessage message;
  // The last person posted has no CROutCheck, so the defaults are looked for again, and now there
  // are none.
  CVianot driver(&service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message.GetSender()->FaxUser, "");
  EXPECT_EQ(message.CoverSheet, "");
}

TEST_F(NotesRead, AFailingDefaultsSearchLeavesTheMessage) {
  // A person without CROutCheck sends the reader on to the defaults document, which is the search
  // that has to fail.
  Person({});
  Post({"Subject=Options"});
  Faults("2195=0x0312,1");
  CMessage message;
  CVianot driver(&service, &message);
  EXPECT_EQ(driver.GetNextMessage(), 0);
  // The address book must be closed on the failing path too; one more handle here would mean it
  // was left open.
  EXPECT_EQ(OpenHandles(), 1) << "only the mail file";
  // Rewriting NOTES.INI drops the [Faults] section, and the memo left in place is then read by the
  // same driver.
  WriteNotesIni("TCPIP");
  EXPECT_EQ(driver.GetNextMessage(), 1) << "read at the next cycle";
}

TEST_F(NotesRead, SendDateAnswersAndReports) {
  // A send date asked for with CRPreview 3.
  const std::time_t when = std::time(nullptr) + 86400 * 3;
  Post({"Subject=Later", "CRLetterhead=Head1", "CRCoversheet=0", "CRPreview=3",
        "CRDate=" + std::to_string(static_cast<long long>(when)), "modified=1"});
  // An answer to a preview memo of the gateway.
  Post({"Subject=Re: whatever", "FAXOriginalSubject=Offer", "FAXReturnReceipt=PREVIEW",
        "Body=ok", "CRLetterhead=Head1", "CRCoversheet=Cover2", "modified=2"});
  // A report of the Notes router.
  Standin({"post", tmp_.file("hub/fax.nsf"), "Form=NonDelivery Report", "FailureReason=Not found",
           "SendTo=x@1@FAX", "modified=3"});
  // A subject in the OEM code page.
  Post({"Subject=Caf\x82", "modified=4"});
  // Turns on the code page conversion checked last: byte 82 hex is an e with acute accent in the
  // OEM code page and becomes E9 in the Windows one.
  service.OemMode = 2;
  CMessage message;
  CVianot driver(&service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message.DateTime, static_cast<std::int64_t>(when));
  EXPECT_EQ(message.Letterhead, "Head1");
  EXPECT_EQ(message.CoverSheet, "<None>");

  message.ClearMsg();
  ASSERT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message.Subject, "Offer");
  EXPECT_TRUE(message.Files.empty()) << "an answer brings no body";
  EXPECT_EQ(message.Letterhead, "") << "a preview answer takes no letterhead";
  EXPECT_EQ(message.CoverSheet, "<None>");

  message.ClearMsg();
  ASSERT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message.Status, 2);
  EXPECT_EQ(message.Subject, "Not found");
  EXPECT_EQ(message.GetSender()->Name, "");

  message.ClearMsg();
  ASSERT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message.Subject, "Caf\xE9");
}

// A sender without @ takes the domain from O=, and a single word has no domain and is not turned
// round. With NoSharp=1 the # ends the name, so Ann#555@x@FAX gives Ann and 555@x; with 0 it
// belongs to the name, giving Ann#555 and x.
TEST_F(NotesRead, SenderNamesAndFaxAddressForms) {
  const struct {
    std::string settings, from, to;
    std::string name, domain, faxName, number;
  } cases[] = {
      {"", "CN=Jane Doe/O=Acme@Acme", "Ann@555@fax", "Doe, Jane", "Acme", "Ann", "555"},
      {"[Notes]\r\nLastNameFirstName=0\r\n", "CN=Jane Doe/O=Acme@Acme", "Ann@555@FAX", "Jane Doe",
       "Acme", "Ann", "555"},
      {"", "CN=Jane Doe/OU=Sales/O=Acme", "Ann@555@FAX", "Doe, Jane", "Acme", "Ann", "555"},
      {"", "Jane", "Ann@555@FAX", "Jane", "", "Ann", "555"},
      {"[General]\r\nNoSharp=1\r\n", "Jane", "Ann#555@x@FAX", "Jane", "", "Ann", "555@x"},
      {"[General]\r\nNoSharp=0\r\n", "Jane", "Ann#555@x@FAX", "Jane", "", "Ann#555", "x"},
  };
  for (const auto& c : cases) {
    // Replaces the whole file, so an empty text means the defaults apply, among them last name
    // first.
    SetDriverIni(c.settings);
    Standin({"post", tmp_.file("hub/fax.nsf"), "Form=Memo", "From=" + c.from, "SendTo=" + c.to,
             "Subject=Forms"});
    CMessage message;
    CVianot driver(&service, &message);
    ASSERT_EQ(driver.GetNextMessage(), 1) << c.from << " " << c.to;
    EXPECT_EQ(message.GetSender()->Name, c.name) << c.from;
    EXPECT_EQ(message.GetSender()->Domain, c.domain) << c.from;
    ASSERT_EQ(message.Recipients.size(), 1u) << c.to;
    EXPECT_EQ(message.Recipients.front()->Name, c.faxName) << c.to;
    EXPECT_EQ(message.Recipients.front()->Address, c.number) << c.to;
  }
}

}  // namespace
