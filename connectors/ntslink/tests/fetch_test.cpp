// The Notes connector's session and fetching side against the Notes
// library stand-in: a server Hub/Acme with the gateway's mail file fax.nsf
// and the address book names.nsf.
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include "connectors/ntslink/tests/notesfixture.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"

namespace {

class NotesFetch : public NotesFixture {
 protected:
  // A memo from Jane in the gateway's mail file.
  void Post(std::vector<std::string> items) {
    std::vector<std::string> args = {"post", tmp_.file("hub/fax.nsf"), "Form=Memo",
                                     "From=CN=Jane Doe/O=Acme@Acme"};
    // The test's own items follow the fixed form and sender, so a test passes just what matters to
    // it, including its SendTo.
    args.insert(args.end(), items.begin(), items.end());
    Standin(args);
  }

  // Directory order is unspecified, so callers search this text for a part of a name and do not
  // compare it as a whole.
  std::string Listing() {
    std::string out;
    for (const auto& entry : std::filesystem::directory_iterator(tmp_.file("hub/fax.nsf")))
      out += entry.path().filename().string() + " ";
    return out;
  }
};

TEST_F(NotesFetch, MemoToAFaxAddressBecomesASubmissionOnce) {
  testsupport::WriteFile(tmp_.file("files/plan.not"), "attached bytes");
  // SendTo and CopyTo are the header, route is the separate list the router delivers by. Here the
  // route names the gateway, so the fax number can come only from the header.
  Post({"SendTo=Ann@5551234@fax", "CopyTo=CN=Carl Ray/O=Acme@Acme", "Subject=Plans", "Body=Hello\tAnn\nsecond line",
        "DeliveryPriority=2", "route=CN=Gateway/O=Acme@Acme", "attach=" + tmp_.file("files/plan.not")});
  CMessage message;
  // The driver keeps the pointer to the message and fills it in GetNextMessage(). Declaring the
  // message first means it is destroyed last and outlives the driver.
  CVianot driver(&service, &message);
  ASSERT_EQ(driver.TestLiaison(), 1);
  EXPECT_EQ(driver.DriverTag, "not");
  ASSERT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message.Subject, "Plans");
  EXPECT_EQ(message.Priority, 2);
  // The name is turned to last name first: CN=Jane Doe/O=Acme@Acme gives "Doe, Jane", with the
  // parts in Ext1 and Ext2 and the text after the @ as the domain.
  EXPECT_EQ(message.GetSender()->Name, "Doe, Jane");
  EXPECT_EQ(message.GetSender()->Domain, "Acme");
  EXPECT_EQ(message.GetSender()->Ext1, "Doe");
  EXPECT_EQ(message.GetSender()->Ext2, "Jane");
  ASSERT_EQ(message.Recipients.size(), 2u);
  // Recipients come in header order, SendTo before CopyTo, so Ann is in front and Carl at the
  // back.
  const CCorrespondent* ann = message.Recipients.front().get();
  const CCorrespondent* carl = message.Recipients.back().get();
  EXPECT_EQ(carl->Name, "Carl Ray");
  EXPECT_EQ(carl->Via, MVIA_NOTES);
  EXPECT_EQ(carl->Domain, "Acme");
  // A CopyTo recipient has copy type 1; one taken as a direct recipient has 0, as the routing test
  // below checks.
  EXPECT_EQ(carl->CopyType, 1);
  EXPECT_EQ(ann->Name, "Ann");
  EXPECT_EQ(ann->Address, "5551234");
  // Ann@5551234@fax splits into name, number and mail domain. The domain matches the service's
  // "FAX" without regard to case, which makes this a fax recipient and not a Notes one.
  EXPECT_EQ(ann->Via, MVIA_FAXSERVER);
  // The memo names no cover sheet, so this is the fixture's SvcText10.
  EXPECT_EQ(ann->CoverSheet, "Standard");
  ASSERT_EQ(message.Files.size(), 2u);
  const CFileItem* body = message.Files.front().get();
  EXPECT_EQ(body->Name, "notepart.txt");
  // The text body is normalised on the way out: the tab becomes a space, the line feed becomes CR
  // LF, and the last line gets an ending too.
  EXPECT_EQ(testsupport::ReadFile(body->Path), "Hello Ann\r\nsecond line\r\n");
  const CFileItem* plan = message.Files.back().get();
  EXPECT_EQ(plan->Name, "plan.not");
  // The item keeps the attachment's real name, while the work file gets the changed extension: NOT
  // becomes NO~, as NotesAttachmentExtension does for the gateway's own kinds.
  EXPECT_EQ(std::filesystem::path(plan->Path).extension(), ".NO~");
  EXPECT_EQ(testsupport::ReadFile(plan->Path), "attached bytes");

  // Its routing recipient taken off, the memo is gone from the list.
  message.ClearMsg();
  EXPECT_EQ(driver.GetNextMessage(), 0);
  EXPECT_NE(Listing().find(".NOTE.DEL"), std::string::npos) << Listing();
}

TEST_F(NotesFetch, KeptMessageStaysReadAndIsNotOfferedAgain) {
  // With this value at 1 the memo must survive its fetch. The second fetch still returns 0, so
  // here that answer cannot rest on deletion.
  service.SvcValue9 = 1;
  Post({"SendTo=Ann@5551234@FAX", "Subject=Keep", "route=CN=Gateway/O=Acme@Acme"});
  CMessage message;
  CVianot driver(&service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  message.ClearMsg();
  EXPECT_EQ(driver.GetNextMessage(), 0);
  EXPECT_EQ(Listing().find(".DEL"), std::string::npos) << Listing();
}

TEST_F(NotesFetch, RoutingRecipientsStandInForAHeaderWithoutFaxAddress) {
  Post({"SendTo=Bob", "Subject=Routed", "route=Bob@5550000@FAX"});
  CMessage message;
  CVianot driver(&service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  // The header's plain Bob must not be added beside the routed Bob: the route replaces the
  // header's recipients when none of them has a fax address.
  ASSERT_EQ(message.Recipients.size(), 1u);
  EXPECT_EQ(message.Recipients.front()->Name, "Bob");
  EXPECT_EQ(message.Recipients.front()->Address, "5550000");
  EXPECT_EQ(message.Recipients.front()->CopyType, 0);
}

TEST_F(NotesFetch, UnreadableMessageIsLeftAndTheNextOneIsRead) {
  testsupport::WriteFile(tmp_.file("files/lost.doc"), "x");
  // The lower modified value puts this memo ahead of the good one, so the reader meets the failure
  // first and has to go on from it.
  Post({"SendTo=Ann@1@FAX", "Subject=Broken", "Body=b", "modified=100",
        "attach=" + tmp_.file("files/lost.doc")});
  Post({"SendTo=Ann@2@FAX", "Subject=Fine", "modified=200"});
  // The attachment's stored bytes disappear.
  for (const auto& entry : std::filesystem::directory_iterator(tmp_.file("hub/fax.nsf")))
    if (entry.path().extension() == ".1") std::filesystem::remove(entry.path());
  CMessage message;
  CVianot driver(&service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message.Subject, "Fine");
  // Only the fine message's files are in the work directory.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tmp_.file("MG")))
    if (entry.is_regular_file()) ++files;
  // The broken memo has a body as well as its attachment. Any work file made before the attachment
  // failed must be removed again, or this count would exceed the message's own files.
  EXPECT_EQ(files, static_cast<int>(message.Files.size()));
  message.ClearMsg();
  EXPECT_EQ(driver.GetNextMessage(), 0) << "the broken one is tried again, not passed on";
}

// The first port in the list decides, without regard to case: "LAN0, TCPIP" gives 61530, but
// "TCPIP, LAN0" gives 1. An empty list also gives 1.
TEST_F(NotesFetch, PortsDecideTheInstallAnswer) {
  const struct {
    const char* ports;
    int answer;
  } cases[] = {{"LAN0, TCPIP", 61530}, {"lan0", 61530}, {"TCPIP, LAN0", 1}, {"TCPIP", 1}, {"", 1}};
  for (const auto& c : cases) {
    WriteNotesIni(c.ports);
    CMessage message;
    CVianot driver(&service, &message);
    EXPECT_EQ(driver.TestInstall(), c.answer) << c.ports;
  }
  // A driver may be built without service and message. TestInstall then answers 0 and the tag is
  // upper case, unlike the "not" of a driver with a service.
  CVianot nameOnly(nullptr, nullptr);
  EXPECT_EQ(nameOnly.TestInstall(), 0);
  EXPECT_EQ(nameOnly.DriverTag, "NOT");
}

TEST_F(NotesFetch, ProfileViewSwitchesIntegratedOptions) {
  const std::string ini = tmp_.file("DATA/Driver.ini");
  {
    // No method is called: the life of a driver alone must record in Driver.ini whether the
    // address book has the view.
    CMessage message;
    CVianot driver(&service, &message);
  }
  // Drops cached profile data so that the next read sees what the driver left on disk.
  platform::FlushProfileCache();
  EXPECT_EQ(platform::ReadProfileString(ini, "Notes", "IntegratedOptions", "", 8), "0");
  Standin({"view", tmp_.file("hub/names.nsf"), "CRProfileView"});
  {
    CMessage message;
    CVianot driver(&service, &message);
  }
  platform::FlushProfileCache();
  EXPECT_EQ(platform::ReadProfileString(ini, "Notes", "IntegratedOptions", "", 8), "1");
}

TEST_F(NotesFetch, UnknownServerLeavesTheLinkDown) {
  // NOTES.INI maps only hub/acme to a directory, so this server cannot be found.
  service.SvcText25 = "CN=Elsewhere/O=Acme";
  CMessage message;
  CVianot driver(&service, &message);
  EXPECT_EQ(driver.TestLiaison(), 0);
  EXPECT_EQ(driver.GetNextMessage(), 0);
  EXPECT_TRUE(sink_.shown().empty()) << "without Debug only a beep";

  testsupport::WriteFile(tmp_.file("DATA/Driver.ini"), "[Notes]\r\nDebug=1\r\n");
  platform::FlushProfileCache();
  CMessage again;
  // The constructor itself tries the link and raises the alert, so one is expected without any
  // further call.
  CVianot shown(&service, &again);
  ASSERT_EQ(sink_.shown().size(), 1u);
  EXPECT_EQ(sink_.shown()[0].message,
            "\r\nNOTES API ERROR\nCode : 259\nError : (13058) \nStatus : File does not exist");
}

TEST_F(NotesFetch, SessionsAreCountedPerProcessAndThread) {
  CMessage message;
  {
    CVianot first(&service, &message);
    EXPECT_EQ(CVianot::ProcessSessions(), 1);
    EXPECT_EQ(CVianot::ThreadSessions(), 1);
    std::thread other([&] {
      CMessage own;
      // This driver is opened and closed on its own thread. The join below waits for both, so the
      // counts checked after it are settled.
      CVianot second(&service, &own);
      EXPECT_EQ(second.TestLiaison(), 1);
      EXPECT_EQ(CVianot::ProcessSessions(), 2);
      // The count covers the whole process, not the calling thread: the driver on the first thread
      // is included, which makes 2.
      EXPECT_EQ(CVianot::ThreadSessions(), 2);
    });
    other.join();
    EXPECT_EQ(CVianot::ProcessSessions(), 1);
    EXPECT_EQ(CVianot::ThreadSessions(), 1);
  }
  EXPECT_EQ(CVianot::ProcessSessions(), 0);
  EXPECT_EQ(CVianot::ThreadSessions(), 0);

  // Without thread sessions only the process session is counted.
  SetDriverIni("[Notes]\r\nUseInitThread=0\r\n");
  {
    CVianot first(&service, &message);
    std::thread other([&] {
      CMessage own;
      CVianot second(&service, &own);
      EXPECT_EQ(second.TestLiaison(), 1);
      EXPECT_EQ(CVianot::ProcessSessions(), 2);
      EXPECT_EQ(CVianot::ThreadSessions(), 0);
    });
    other.join();
    EXPECT_EQ(CVianot::ThreadSessions(), 0);
  }
  EXPECT_EQ(CVianot::ProcessSessions(), 0);
  // Every driver is gone by now, so a handle still open would be a leak from one of the sessions
  // above.
  EXPECT_EQ(OpenHandles(), 0);
}

TEST_F(NotesFetch, SendDateFollowsTheDateOrder) {
  const struct {
    const char* order;
    const char* text;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {"MDY", "03/15/2026 10:20:30", 2026, 3, 15, 10, 20, 30},
      {"DMY", "15/03/2026 10:20:30", 2026, 3, 15, 10, 20, 30},
      {"YMD", "2026/03/15 10:20:30", 2026, 3, 15, 10, 20, 30},
      {"MDY", "03/15/26 10:20:30", 2026, 3, 15, 10, 20, 30},
      {"MDY", "03/15/75 10:20:30", 1975, 3, 15, 10, 20, 30},
      {"DMY", "15/03/26 07:08:09", 2026, 3, 15, 7, 8, 9},
      {"YMD", "26/03/15 07:08:09", 2026, 3, 15, 7, 8, 9},
  };
  for (const auto& c : cases) {
    // The file is replaced for each case before the driver is built. It still needs the [Servers]
    // entry, or the link to the hub would fail.
    testsupport::WriteFile(tmp_.file("windows/NOTES.INI"),
                           std::string("[Notes]\nDateOrder=") + c.order + "\n[Servers]\nhub/acme=" +
                               tmp_.file("hub") + "\n");
    CMessage message;
    CVianot driver(&service, &message);
    driver.SetDateTime(std::string(c.text));
    const std::time_t when = static_cast<std::time_t>(message.DateTime);
    std::tm local{};
    // DateTime counts seconds since the epoch and the text is taken as local time, so it is
    // converted back with the local zone. A two-digit year gets its century from its value: 26
    // becomes 2026 and 75 becomes 1975.
    localtime_r(&when, &local);
    EXPECT_EQ(local.tm_year + 1900, c.year) << c.text;
    EXPECT_EQ(local.tm_mon + 1, c.month) << c.text;
    EXPECT_EQ(local.tm_mday, c.day) << c.text;
    EXPECT_EQ(local.tm_hour, c.hour) << c.text;
    EXPECT_EQ(local.tm_min, c.minute) << c.text;
    EXPECT_EQ(local.tm_sec, c.second) << c.text;
  }
  // A month of 13 takes the current month.
  CMessage message;
  CVianot driver(&service, &message);
  driver.SetDateTime(std::string("13/15/2026 10:20:30"));
  const std::time_t now = std::time(nullptr);
  const std::time_t when = static_cast<std::time_t>(message.DateTime);
  std::tm local{}, today{};
  localtime_r(&when, &local);
  localtime_r(&now, &today);
  EXPECT_EQ(local.tm_mon, today.tm_mon);
}

TEST_F(NotesFetch, ConfigurationMemoIsNotTakenAsAFax) {
  // The subject alone marks a configuration memo. It comes first and has a valid fax address, yet
  // the same GetNextMessage call must pass it and return the next one.
  Post({"SendTo=Ann@5551234@FAX", "Subject=TrobelMailConfigurationMailFax", "modified=1"});
  Post({"SendTo=Ann@5551234@FAX", "Subject=Real", "modified=2"});
  CMessage message;
  CVianot driver(&service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message.Subject, "Real");
}

TEST_F(NotesFetch, SenderFaxOptionsComeFromThePersonDocument) {
  Standin({"view", tmp_.file("hub/names.nsf"), "CRProfileView"});
  // Only the first word of an option counts: "JANE fax" gives JANE and "Cover1 big" gives Cover1.
  // A 0 means none.
  Standin({"post", tmp_.file("hub/names.nsf"), "Form=Person", "FullName=CN=Jane Doe/O=Acme,Jane Doe",
           "CROutCheck=1", "CRProfile=JANE fax", "CRCoversheet=Cover1 big", "CRLetterhead=0"});
  const struct {
    const char* from;
    const char* letterhead;  // the memo's own, empty for none
    const char* faxUser;
    // What the person document would give. A memo with its own letterhead also sets
    // CRCoversheet=0, and the check below then expects "<None>" instead of this field.
    const char* cover;
    const char* preview;
  } cases[] = {
      {"CN=Jane Doe/O=Acme@Acme", "", "JANE", "Cover1", "NO"},
      {"CN=Jane Doe/O=Acme@Acme", "Head2 x", "JANE", "", "NO"},
      {"CN=Jane Doe/O=Acme@Other", "", "", "", "NO"},
      {"CN=John Doe/O=Acme@Acme", "", "", "", "NO"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"post", tmp_.file("hub/fax.nsf"), "Form=Memo",
                                     std::string("From=") + c.from, "SendTo=Ann@1@FAX", "Subject=s"};
    if (*c.letterhead) {
      args.push_back(std::string("CRLetterhead=") + c.letterhead);
      args.push_back("CRCoversheet=0");
    }
    Standin(args);
    CMessage message;
    CVianot driver(&service, &message);
    // Name and domain must both fit: Jane at Other and John at Acme get no options, but their
    // memos are fetched all the same.
    ASSERT_EQ(driver.GetNextMessage(), 1) << c.from;
    EXPECT_EQ(message.GetSender()->FaxUser, c.faxUser) << c.from;
    EXPECT_EQ(message.CoverSheet, *c.letterhead ? "<None>" : c.cover) << c.from;
    EXPECT_EQ(message.Letterhead, *c.letterhead ? "Head2" : "") << c.from;
    EXPECT_EQ(message.Preview, c.preview) << c.from;
  }
}

// Extensions are put in upper case. NOT, CTL and MHS have their last letter replaced by ~, so an
// attachment cannot pass for a gateway file; a missing extension, or one with a character such as
// ; or /, becomes ATT.
TEST(NotesAttachmentExtension, KeepsLettersAndDigitsAndMarksGatewayKinds) {
  const struct {
    const char* name;
    const char* ext;
  } cases[] = {{"a.doc", "DOC"}, {"report.NOT", "NO~"}, {"x.ctl", "CT~"}, {"x.mhs", "MH~"},
               {"x.d;c", "ATT"}, {"noext", "ATT"}, {"x.tx/t", "ATT"}, {"x.pdf", "PDF"}};
  for (const auto& c : cases) EXPECT_EQ(NotesAttachmentExtension(c.name), c.ext) << c.name;
}

}  // namespace
