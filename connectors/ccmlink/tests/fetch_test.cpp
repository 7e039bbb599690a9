// The cc:Mail connector's session and fetching side against the post-office
// stand-in.
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "connectors/ccmlink/tests/ccmfixture.h"
#include "platform/clock.h"

namespace {

using ccmtest::PostOfficeTest;

// Lets CViaccm open sessions on the fixture's post office and fetch what Post put there. The
// constructor reads the settings and opens the session and mailbox; GetNextMessage lists the
// mailbox when it has no list, reads the next message into the CMessage and MG, enters it in the
// journal and then removes it or marks it read. Tests judge this by the library call log, the
// alerts, the mailbox, the work files and CCMSKIP.DAT. Log and scripted failures last until
// ResetStandIn, so tests that count calls over several drivers reset in between. Many drivers sit
// in their own block to end before the checks.
class Fetch : public PostOfficeTest {};

// Searches the calls logged since the last ResetStandIn, so an answer of false means something
// only for that span.
bool Called(const std::string& name) {
  const auto calls = vimstandin::Calls();
  return std::find(calls.begin(), calls.end(), name) != calls.end();
}

TEST_F(Fetch, SessionAsksForThePasswordOnlyWhenTheLibraryDoes) {
  CMessage message;
  {
    CViaccm driver(&service, &message);
    EXPECT_EQ(driver.TestLiaison(), 1);
    EXPECT_NE(driver.Container, 0u);
    EXPECT_EQ(driver.WorkText, "VIM stand-in 1.0");
  }
  const auto calls = vimstandin::Calls();
  // The gateway's user has a password: the first open goes without it, the library asks, and the
  // second open supplies it.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "VimSessionOpen"), 2);
  EXPECT_FALSE(Called("VimSessionOpenAs"));

  // Jean has no password: one open is enough, and the password of the
  // service never reaches the library.
  vimstandin::ResetStandIn();
  // AccountPassword still holds the gateway's password here; a single open shows that it was not
  // needed.
  service.Account = "Jean Dupont";
  { CViaccm driver(&service, &message); }
  const auto jean = vimstandin::Calls();
  EXPECT_EQ(std::count(jean.begin(), jean.end(), "VimSessionOpen"), 1);
}

TEST_F(Fetch, WrongPasswordLeavesTheLinkDownAndNeverShowsIt) {
  service.AccountPassword = "guessed";
  CMessage message;
  CViaccm driver(&service, &message);
  EXPECT_EQ(driver.TestLiaison(), 0);
  // Fetching on a link that is down gives 0 and adds no second box; the one alert below comes from
  // the failed open.
  EXPECT_EQ(driver.GetNextMessage(), 0);
  ASSERT_EQ(Alerts().size(), 1u);
  // The box holds the connector's own code 10, the library's two texts and, in brackets, the
  // library's status, 6.
  EXPECT_EQ(Alerts()[0],
            "\r\nErr: 10\r\nERROR VIM\r\nBad password\r\nThe password does not match (6)");
  EXPECT_EQ(Alerts()[0].find("guessed"), std::string::npos);
}

TEST_F(Fetch, SessionFormAndMailboxFollowTheService) {
  CMessage message;
  service.SvcValue8 = 1;
  { CViaccm driver(&service, &message); }
  EXPECT_TRUE(Called("VimSessionOpenAs"));
  EXPECT_FALSE(Called("VimSessionOpen"));

  vimstandin::ResetStandIn();
  // With this value the session opens but the mailbox does not: the link counts as up, Container
  // stays 0, and the waiting message is neither fetched nor removed.
  service.SvcValue14 = 2;
  Post("waiting", {TextPart("x\r\n")});
  CViaccm driver(&service, &message);
  EXPECT_EQ(driver.TestLiaison(), 1);
  EXPECT_EQ(driver.Container, 0u);
  EXPECT_FALSE(Called("VimMailboxOpen"));
  EXPECT_EQ(driver.GetNextMessage(), 0);
  EXPECT_EQ(Gateway().size(), 1u);
}

TEST_F(Fetch, EmptyPathAndUserTakeTheLibrarysDefaults) {
  // The fixture points WINDIR at this private directory, so the defaults come from here and not
  // from the machine running the test.
  testsupport::WriteFile(tmp_.file("windows/VIM32.INI"),
                         "[VIM]\r\nPostOffice=" + PostOffice() + "\r\nUser=Jean Dupont\r\n");
  // The file is written directly and not through WriteIni, so the cached profile has to be dropped
  // by hand.
  platform::FlushProfileCache();
  service.GatewayPath.clear();
  service.Account.clear();
  CMessage message;
  CViaccm driver(&service, &message);
  EXPECT_EQ(driver.TestLiaison(), 1);
  const auto calls = vimstandin::Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "VimSessionOpen"), 1) << "Jean has no password";
}

TEST_F(Fetch, DriverWithoutServiceOrMessageOnlyKnowsItsName) {
  // A driver built on null pointers can still give its name and tag; its operations return 0 and,
  // up to the check of the log, no library call is made.
  CViaccm driver(nullptr, nullptr);
  EXPECT_EQ(driver.GetDriverName(), "Lotus cc:Mail");
  EXPECT_EQ(driver.DriverTag, "VIM");
  EXPECT_EQ(driver.TestLiaison(), 0);
  EXPECT_EQ(driver.TestInstall(), 0);
  EXPECT_TRUE(vimstandin::Calls().empty());
  EXPECT_EQ(driver.RemoveMessage(), 0);
  EXPECT_EQ(driver.MarkMessageAsRead(), 0);
}

TEST_F(Fetch, MessageBecomesTheRoutersMessage) {
  Post("Offer", {TextPart("Dear John\r\n"), Attached("scan.tif", "II*tiff")});
  CMessage message;
  CViaccm driver(&service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message.Subject, "Offer");
  // The originator's post office also becomes the message's source.
  EXPECT_EQ(message.SourceInfo, "PARIS");
  EXPECT_EQ(message.Priority, 1);
  const CCorrespondent& sender = message.Sender;
  EXPECT_EQ(sender.Name, "Jean Dupont");
  EXPECT_EQ(sender.Via, MVIA_CCMAIL);
  EXPECT_EQ(sender.Address, "Jean Dupont");
  EXPECT_EQ(sender.FullAddress, "Jean Dupont");
  EXPECT_EQ(sender.PostOffice, "PARIS");
  // Domain and Network are not in the mail; they come from Organisation and MailDomain of the
  // service record.
  EXPECT_EQ(sender.Domain, "ACME");
  EXPECT_EQ(sender.Network, "acme.example");
  EXPECT_EQ(sender.Comment, "Offer");
  EXPECT_EQ(sender.CoverSheet, "sender cover");
  // The name is split at its last blank: the last word goes to Ext1, what stands before it to
  // Ext2.
  EXPECT_EQ(sender.Ext1, "Dupont");
  EXPECT_EQ(sender.Ext2, "Jean");
  ASSERT_EQ(message.RecipientCount, 1);
  const CCorrespondent& to = *message.Recipients.front();
  // "Fax#5551234 at FAXPO" names the service's RecipientContainer as its post office, which makes
  // it a fax recipient: the part before the sign is the name, the part after it the address.
  EXPECT_EQ(to.Via, MVIA_FAXSERVER);
  EXPECT_EQ(to.Address, "5551234");
  EXPECT_EQ(to.Name, "Fax");
  EXPECT_EQ(message.RecipientName, "Fax");
  ASSERT_EQ(message.FileCount, 2);
  const CFileItem& body = *message.Files.front();
  EXPECT_EQ(body.Type, FILE_TEXT);
  EXPECT_EQ(testsupport::ReadFile(body.Path), "Dear John\r\n");
  EXPECT_EQ(body.Size, 11);
  const CFileItem& scan = *message.Files.back();
  EXPECT_EQ(scan.Name, "scan.tif");
  EXPECT_EQ(scan.Type, FILE_OTHER);
  EXPECT_EQ(scan.Path.substr(scan.Path.size() - 4), ".TIF");
  EXPECT_EQ(testsupport::ReadFile(scan.Path), "II*tiff");
  // Taken: the gateway's mailbox is empty, and no work file is left over.
  EXPECT_TRUE(Gateway().empty());
  EXPECT_EQ(MgFiles().size(), 2u);
}

TEST_F(Fetch, SenderForms) {
  // A name of one word leaves Ext1 and Ext2 empty, and without a post office the name itself
  // becomes the source. " at PARIS" has nothing before the separator, so it is kept whole as a
  // name. With two blanks before "at" the separator takes one and the name keeps the other, though
  // Ext1 is still "Durand".
  struct Case {
    const char* originator;
    const char* name;
    const char* postOffice;
    const char* ext1;
    const char* ext2;
    const char* source;
  } cases[] = {
      {"Jean Dupont at PARIS", "Jean Dupont", "PARIS", "Dupont", "Jean", "PARIS"},
      {"Jean", "Jean", "", "", "", "Jean"},
      {" at PARIS", " at PARIS", "", "PARIS", " at", " at PARIS"},
      {"Marie Anne Durand  at LYON", "Marie Anne Durand ", "LYON", "Durand", "Marie Anne", "LYON"},
  };
  for (const Case& c : cases) {
    vimstandin::ResetStandIn();
    Post("form", {TextPart("x\r\n")});
    CMessage message;
    CViaccm driver(&service, &message);
    ASSERT_EQ(driver.GetMsgList(), 1);
    driver.SetHeadPos();
    CMessageHeader* header = driver.NextListMsg();
    // Post sends as Jean every time, so the form under test is written over the originator in the
    // listed header before the message is read.
    std::strcpy(header->Originator.address2, c.originator);
    ASSERT_EQ(driver.GetTheMessage(header), 1) << c.originator;
    EXPECT_EQ(message.Sender.Name, c.name) << c.originator;
    EXPECT_EQ(message.Sender.Address, c.name);
    EXPECT_EQ(message.Sender.PostOffice, c.postOffice) << c.originator;
    EXPECT_EQ(message.Sender.Ext1, c.ext1) << c.originator;
    EXPECT_EQ(message.Sender.Ext2, c.ext2) << c.originator;
    EXPECT_EQ(message.SourceInfo, c.source) << c.originator;
    EXPECT_EQ(header->PostOffice(), c.source);
    // GetTheMessage leaves the message in the mailbox; without this removal the next round would
    // list the old one as well.
    EXPECT_EQ(driver.RemoveMessage(), 1);
  }
}

TEST_F(Fetch, RecipientAddressForms) {
  // With NoSharp=1 the separator is '#', with 0 it is '@', so "Jean#555" stays whole in the first
  // row with 0. The text before the separator is the name, or the text after it when nothing
  // stands before, as "#12" gives "12". If the second address lies in FAXPO, in any case of
  // letters, the route is the fax server and the address is the part after the separator.
  // Otherwise it is cc:Mail, and the address keeps separator and post office: "#555 at PARIS".
  struct Case {
    int noSharp;
    const char* first;
    const char* second;
    const char* number;
    MVIA via;
    const char* mailbox;
    const char* postOffice;
  } cases[] = {
      {1, "Jean#555", "Jean#555 at FAXPO", "Jean", MVIA_FAXSERVER, "555", "FAXPO"},
      {1, "Jean#555", "Jean#555 at PARIS", "Jean", MVIA_CCMAIL, "#555 at PARIS", "PARIS"},
      {1, "Jean@FAX#555", "", "Jean", MVIA_CCMAIL, "", ""},
      {1, "Fax@FAXES#1", "", "Fax", MVIA_CCMAIL, "", ""},
      {1, "Fax@FAXSERV#1", "", "Fax@FAXSERV", MVIA_CCMAIL, "", ""},
      {1, "555#Jean", "", "555", MVIA_CCMAIL, "", ""},
      {1, "#12", "", "12", MVIA_CCMAIL, "", ""},
      {1, "Ann", "Ann at faxpo", "Ann", MVIA_FAXSERVER, "Ann", "faxpo"},
      {1, "x", "Ann#1 Jean", "x", MVIA_CCMAIL, "Ann#1 Jean", ""},
      {0, "Jean#555", "Jean#555 at FAXPO", "Jean#555", MVIA_FAXSERVER, "Jean#555", "FAXPO"},
      {0, "jean@host", "Fax@5551234 at faxpo", "jean", MVIA_FAXSERVER, "5551234", "faxpo"},
      {0, "@12", "Jean@x at PARIS", "12", MVIA_CCMAIL, "@x at PARIS", "PARIS"},
  };
  for (const Case& c : cases) {
    // The setting has to be in place before the driver below is constructed.
    WriteIni("", "NoSharp=" + std::to_string(c.noSharp) + "\r\n");
    CMessage message;
    CViaccm driver(&service, &message);
    VimAddress record{};
    std::strcpy(record.name, "listed name");
    std::strcpy(record.address, c.first);
    std::strcpy(record.address2, c.second);
    // The same record is entered twice with different copy types: both entries are kept, so equal
    // addresses are not merged.
    driver.SetRecipient(record, COPY_CC);
    driver.SetRecipient(record, COPY_BCC);
    ASSERT_EQ(message.RecipientCount, 2);
    const CCorrespondent& r = *message.Recipients.front();
    const std::string label = std::string(c.first) + " / " + c.second;
    EXPECT_EQ(r.Name, c.number) << label;
    EXPECT_EQ(r.FullAddress, c.number) << label;
    EXPECT_EQ(r.Via, c.via) << label;
    EXPECT_EQ(r.Address, c.mailbox) << label;
    EXPECT_EQ(r.PostOffice, c.postOffice) << label;
    EXPECT_EQ(r.CopyType, COPY_CC);
    EXPECT_EQ(message.Recipients.back()->CopyType, COPY_BCC);
    // The display name of the library's record is only kept aside here; Name comes from the
    // address.
    EXPECT_EQ(r.Extra3, "listed name");
    EXPECT_EQ(r.CoverSheet, "recipient cover");
    EXPECT_EQ(r.AddressType, 2);
    EXPECT_EQ(r.Handled, 1);
    EXPECT_EQ(message.RecipientName, c.number);
  }
}

TEST_F(Fetch, FirstRecipientNamesTheMessage) {
  CMessage message;
  CViaccm driver(&service, &message);
  VimAddress first{}, second{};
  std::strcpy(first.address, "111");
  std::strcpy(second.address, "222");
  driver.SetRecipient(first, COPY_TO);
  driver.SetRecipient(second, COPY_TO);
  // RecipientName is filled by the first recipient and left alone by later ones.
  EXPECT_EQ(message.RecipientName, "111");
}

TEST_F(Fetch, ItemNamesTypesAndExtensions) {
  Post("items", {TextPart("text part\r\n"), Attached("REPORT.CCM", "gateway file"),
                 Attached("offer.ps", "%!PS"), Attached("job.pcl", "pcl"),
                 Attached("fax.dcx", "dcx"), Attached("notes.txt", "notes"),
                 Attached("odd.a b$", "odd"), Attached("noext", "plain"),
                 Attached("..\\..\\etc\\x.pcl", "named with a path")});
  CMessage message;
  CViaccm driver(&service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  // The extension is put in capitals and characters such as a blank or '$' become '_'. A name
  // without extension is taken as text, ".CCM" is changed to ".CC~", and a name with a path is
  // reduced to its last part.
  struct Expected {
    const char* name;
    FILETYPE type;
    const char* ext;
  } expected[] = {
      {"", FILE_TEXT, ".TXT"},        {"REPORT.CCM", FILE_OTHER, ".CC~"},
      {"offer.ps", FILE_POSTSCRIPT, ".PS"}, {"job.pcl", FILE_PCL, ".PCL"},
      {"fax.dcx", FILE_OTHER, ".DCX"}, {"notes.txt", FILE_TEXT, ".TXT"},
      {"odd.a b$", FILE_OTHER, ".A_B_"}, {"noext", FILE_TEXT, ".TXT"},
      {"x.pcl", FILE_PCL, ".PCL"},
  };
  // Fatal on purpose: the loop below indexes expected once per file and would run past its nine
  // rows if there were more.
  ASSERT_EQ(message.FileCount, 9);
  int i = 0;
  for (const auto& file : message.Files) {
    const Expected& e = expected[i++];
    EXPECT_EQ(file->Name, e.name);
    EXPECT_EQ(file->Type, e.type) << e.name;
    EXPECT_EQ(std::filesystem::path(file->Path).extension().string(), e.ext) << e.name;
    // Holds for the name with "..\\" in it too: the sender's path has no say in where the file is
    // written. Mg() ends in a slash, so its parent_path is the MG directory itself.
    EXPECT_EQ(std::filesystem::path(file->Path).parent_path(), std::filesystem::path(Mg()).parent_path());
  }
}

TEST_F(Fetch, DateRecords) {
  // Out-of-range parts take the current time's: a fixed clock keeps "now"
  // the same for the driver and the expectations, whatever minute it is.
  platform::FakeClock clock(platform::FromLocalTime(2024, 6, 15, 10, 20, 30));
  platform::SetCurrentClock(&clock);
  // The global clock pointer refers to a local object. Declared after the clock, this guard is
  // destroyed before it, so the pointer is reset while the clock still exists.
  struct RestoreClock {
    ~RestoreClock() { platform::SetCurrentClock(nullptr); }
  } restore;
  const platform::LocalTime now = platform::ToLocalTime(platform::CurrentClock().Now());
  // Each part is judged by itself: month 13 in the second row becomes June from the fixed clock,
  // while year 2001, day 5 and 14:07 stand. Years 1969 and 2039, days 0 and 32, hour 24 and minute
  // 60 are the nearest values shown to be replaced.
  struct Case {
    int year, month, day, hour, minute, second;
    int wantYear, wantMonth, wantDay, wantHour, wantMinute;
  } cases[] = {
      {2001, 3, 5, 14, 7, 9, 2001, 3, 5, 14, 7},
      {2001, 13, 5, 14, 7, 0, 2001, now.month, 5, 14, 7},
      {2001, 0, 5, 14, 7, 0, 2001, now.month, 5, 14, 7},
      {1969, 3, 0, 24, 60, 0, now.year, 3, now.day, now.hour, now.minute},
      {2039, 3, 32, 200, 255, 0, now.year, 3, now.day, now.hour, now.minute},
  };
  for (const Case& c : cases) {
    CMessage message;
    CViaccm driver(&service, &message);
    VimDate date{45, static_cast<std::uint32_t>(c.year << 16 | c.month << 8 | c.day),
                 static_cast<std::uint32_t>(c.hour << 24 | c.minute << 16 | c.second << 8)};
    driver.SetDateTime(date);
    EXPECT_EQ(message.DateTime, platform::FromLocalTime(c.wantYear, c.wantMonth, c.wantDay,
                                                        c.wantHour, c.wantMinute, c.second))
        << c.year << "-" << c.month << "-" << c.day;
  }
  // A second of 75 goes on as it is: a minute and 15 seconds later.
  CMessage message;
  CViaccm driver(&service, &message);
  driver.SetDateTime(VimDate{45, 2001u << 16 | 3u << 8 | 5u, 14u << 24 | 7u << 16 | 75u << 8});
  EXPECT_EQ(message.DateTime, platform::FromLocalTime(2001, 3, 5, 14, 8, 15));
}

TEST_F(Fetch, LibraryPriorities) {
  CMessage message;
  CViaccm driver(&service, &message);
  // Only 0, 1 and 2 are taken over; 3 and the largest 16-bit value fall back to 0, where the
  // sending side turns an unknown priority into 1.
  for (auto [library, priority] : {std::pair{0, 0}, {1, 1}, {2, 2}, {3, 0}, {65535, 0}}) {
    driver.SetPriority(static_cast<std::uint16_t>(library));
    EXPECT_EQ(message.Priority, priority) << library;
  }
}

TEST_F(Fetch, WalkTakesEachListedMessageThenListsAgain) {
  for (const char* subject : {"one", "two", "three"}) Post(subject, {TextPart("x\r\n")});
  CMessage message;
  CViaccm driver(&service, &message);
  std::vector<std::string> subjects;
  for (int i = 0; i < 3; ++i) {
    // The one message object is used again, so the previous recipients and files must be cleared
    // first.
    message.ClearMsg();
    ASSERT_EQ(driver.GetNextMessage(), 1) << i;
    subjects.push_back(message.Subject);
  }
  EXPECT_EQ(subjects, (std::vector<std::string>{"one", "two", "three"}));
  // The count is that of the listing, not of the mailbox, which the three fetches have emptied by
  // now.
  EXPECT_EQ(driver.GetMessageCount(), 3);
  EXPECT_EQ(driver.GetNextMessage(), 0);
  EXPECT_EQ(driver.GetMessageCount(), 0) << "the walk passed the end: the list is emptied";
  EXPECT_TRUE(Gateway().empty());
  Post("four", {TextPart("x\r\n")});
  message.ClearMsg();
  ASSERT_EQ(driver.GetNextMessage(), 1) << "a new listing";
  EXPECT_EQ(message.Subject, "four");
}

TEST_F(Fetch, KeepFlagMarksReadAndListsOnlyUnread) {
  // With this flag a fetched message is marked read and stays in the mailbox, and a later listing
  // leaves it out. The second driver starts with no memory of the first, so the read mark alone
  // keeps it from being fetched again.
  service.SvcValue9 = 1;
  Post("kept", {TextPart("x\r\n")});
  {
    CMessage message;
    CViaccm driver(&service, &message);
    ASSERT_EQ(driver.GetNextMessage(), 1);
    EXPECT_EQ(message.Subject, "kept");
  }
  ASSERT_EQ(Gateway().size(), 1u);
  EXPECT_EQ(Gateway()[0].read, 1);
  CMessage again;
  CViaccm driver(&service, &again);
  EXPECT_EQ(driver.GetNextMessage(), 0) << "fetched once";
}

TEST_F(Fetch, HeaderListOperations) {
  CMessage message;
  CViaccm driver(&service, &message);
  EXPECT_EQ(driver.NextListMsg(), nullptr);
  EXPECT_EQ(driver.GetCurrentListMsg(), nullptr);
  EXPECT_EQ(driver.RemoveMessage(), 0) << "no current header";
  EXPECT_EQ(driver.MarkMessageAsRead(), 0);
  const std::uint32_t ref[2] = {1, 2};
  VimAddress from{};
  VimDate date{};
  // The test never deletes these headers after handing them to AddListMsg, so it must not use them
  // once the driver is gone.
  auto* first = new CMessageHeader(from, "a", ref, 0, date, 1);
  auto* second = new CMessageHeader(from, "b", ref, 0, date, 1);
  driver.AddListMsg(first);
  driver.AddListMsg(second);
  EXPECT_EQ(driver.GetMessageCount(), 2);
  // Puts the walk back at the first header; NextListMsg then returns the headers in the order they
  // were added.
  driver.SetHeadPos();
  EXPECT_EQ(driver.NextListMsg(), first);
  EXPECT_EQ(driver.GetCurrentListMsg(), first);
  EXPECT_EQ(driver.NextListMsg(), second);
  EXPECT_EQ(driver.GetCurrentListMsg(), second) << "the last one taken";
  EXPECT_EQ(driver.NextListMsg(), nullptr);
  // Running off the end does not clear the current header, the one that RemoveMessage and
  // MarkMessageAsRead work on.
  EXPECT_EQ(driver.GetCurrentListMsg(), second);
}

// Each checked library call, scripted to fail: the operation gives 0,
// the box names the code, nothing is left open or behind.
TEST_F(Fetch, CheckedFailuresShowTheirBox) {
  // skip lets that many calls through first, so one function can fail at different points of the
  // same fetch. The rows with linkDown fail while the driver is being constructed, the others
  // during the fetch. A failure of the first VimRecipientList call still ends the fetch with 0,
  // but without a box.
  struct Case {
    const char* call;
    int skip;
    const char* code;  // nullptr: no box
    bool linkDown;
  } cases[] = {
      {"VimGetValue", 0, "10", true},
      {"VimGetValue", 1, "10", true},
      {"VimGetDefaults", 0, "10", true},
      {"VimSessionOpen", 0, "10", true},
      {"VimMailboxOpen", 0, "10", true},
      {"VimMessageList", 0, "13", false},
      {"VimMessageOpen", 0, "23", false},
      {"VimMessageGetAttributes", 0, "23", false},
      {"VimRecipientList", 0, nullptr, false},
      {"VimRecipientList", 1, "26", false},
      {"VimRecipientList", 2, "26", false},
      {"VimItemList", 0, "24", false},
      {"VimItemExtract", 0, "24", false},
  };
  Post("stays", {TextPart("x\r\n")});
  for (const Case& c : cases) {
    // ResetStandIn does not touch the recorded alerts, so each round counts from what is already
    // there.
    const std::size_t before = Alerts().size();
    vimstandin::ResetStandIn();
    vimstandin::ScriptStatus(c.call, VIM_FAILURE, 1, c.skip);
    // Failed tries are counted in this file, and after three the message is passed over without
    // being opened. Without the removal the later rows would not reach the call they script.
    std::filesystem::remove(tmp_.file("DATA/CCMSKIP.DAT"));
    CMessage message;
    {
      CViaccm driver(&service, &message);
      EXPECT_EQ(driver.TestLiaison(), c.linkDown ? 0 : 1) << c.call;
      EXPECT_EQ(driver.GetNextMessage(), 0) << c.call << " " << c.skip;
    }
    const auto alerts = Alerts();
    if (c.code == nullptr) {
      EXPECT_EQ(alerts.size(), before) << c.call;
    } else {
      ASSERT_EQ(alerts.size(), before + 1) << c.call << " " << c.skip;
      EXPECT_EQ(alerts.back(), std::string("\r\nErr: ") + c.code +
                                   "\r\nERROR VIM\r\nFailure\r\nThe operation failed (1)")
          << c.call;
    }
    // The message outlives every failure, which is why the single Post before the loop serves all
    // rounds.
    EXPECT_EQ(Gateway().size(), 1u) << c.call << ": the message stays";
    EXPECT_TRUE(MgFiles().empty()) << c.call << ": no extracted file is left";
    EXPECT_EQ(message.FileCount, 0) << c.call;
  }
}

TEST_F(Fetch, UnreadableMessageDoesNotBlockTheOnesBehindIt) {
  Post("damaged", {Attached("lost.tif", "gone")});
  Post("good", {TextPart("fine\r\n")});
  // The damaged message's item content is lost from the post office.
  const auto listed = Gateway();
  ASSERT_EQ(listed.size(), 2u);
  std::filesystem::remove(listed[0].directory + "/" + listed[0].items[0].file);

  CMessage message;
  {
    CViaccm driver(&service, &message);
    // One call passes the damaged message, which is listed first, and brings the good one behind
    // it.
    ASSERT_EQ(driver.GetNextMessage(), 1);
  }
  EXPECT_EQ(message.Subject, "good");
  ASSERT_EQ(message.FileCount, 1);
  EXPECT_EQ(MgFiles().size(), 1u) << "the damaged message's files are gone";
  ASSERT_EQ(Gateway().size(), 1u);
  EXPECT_EQ(Gateway()[0].subject, "damaged");
  const std::string record = testsupport::ReadFile(tmp_.file("DATA/CCMSKIP.DAT"));
  // A line of the record holds the message's number, its stamp and the number of failed tries,
  // here 1.
  EXPECT_EQ(record, std::to_string(listed[0].number) + " " + std::to_string(listed[0].stamp) +
                        " 1\r\n");

  // Two more tries, then it is reported once and passed over.
  for (int i = 0; i < 4; ++i) {
    CMessage next;
    // A new driver each time, so the number of tries can only be carried over by the file. The
    // first two rounds use up tries two and three; the last two do not open the message at all,
    // which gives the four opens counted below.
    CViaccm driver(&service, &next);
    EXPECT_EQ(driver.GetNextMessage(), 0);
  }
  const auto calls = vimstandin::Calls();
  // Three tries of the damaged one and the good one's open.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "VimMessageOpen"), 4);
  int reports = 0;
  for (const std::string& alert : Alerts())
    reports += alert.find("passed over") != std::string::npos;
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(Gateway().size(), 1u) << "it stays in the mailbox";
  // A listing that fails half way keeps the record.
  vimstandin::ScriptStatus("VimMessageList", VIM_FAILURE);
  {
    CMessage failed;
    CViaccm driver(&service, &failed);
    EXPECT_EQ(driver.GetNextMessage(), 0);
  }
  EXPECT_NE(testsupport::ReadFile(tmp_.file("DATA/CCMSKIP.DAT")), "");
  // Once it is gone, its record goes too.
  {
    CMessage message2;
    CViaccm driver(&service, &message2);
    ASSERT_EQ(driver.GetMsgList(), 1);
    driver.SetHeadPos();
    // A message that is passed over is still listed; this makes it the current header, which
    // RemoveMessage needs.
    driver.NextListMsg();
    ASSERT_EQ(driver.RemoveMessage(), 1);
  }
  CMessage last;
  { CViaccm driver(&service, &last); EXPECT_EQ(driver.GetNextMessage(), 0); }
  EXPECT_EQ(testsupport::ReadFile(tmp_.file("DATA/CCMSKIP.DAT")), "");
}

TEST_F(Fetch, FetchedMessageIsDurableBeforeItLeavesTheMailbox) {
  Post("journaled", {TextPart("x\r\n"), Attached("a.tif", "tif")});
  const auto listed = Gateway();
  ASSERT_EQ(listed.size(), 1u);
  // The journal's key for the message: the account, then number and stamp joined by a dot.
  const std::string source = "vim:FAX GATEWAY:" + std::to_string(listed[0].number) + "." +
                             std::to_string(listed[0].stamp);
  CMessage message;
  {
    CViaccm driver(&service, &message);
    ASSERT_EQ(driver.GetNextMessage(), 1);
  }
  ASSERT_EQ(message.JournalEntry.size(), 8u);
  // The journal holds it (a pass killed now replays it at the next start);
  // its removal from the mailbox is confirmed, so nothing is left to do
  // for its source.
  msgkit::PassJournal journal(service);
  EXPECT_FALSE(journal.IsRecorded(source));
  EXPECT_TRUE(std::filesystem::exists(journal.Directory() + "/" + message.JournalEntry + ".JNL"));
  EXPECT_TRUE(journal.Complete(message.JournalEntry));
  EXPECT_TRUE(Gateway().empty());
}

TEST_F(Fetch, FailedRemovalIsMadeAtTheNextFetchAndNeverFetchesTwice) {
  Post("once", {TextPart("x\r\n"), Attached("a.tif", "tif")});
  for (int keep : {0, 1}) {
    service.SvcValue9 = keep;
    if (keep) Post("once", {TextPart("x\r\n")});
    // The message is already in the journal when this call fails, so the fetch still succeeds and
    // only the mailbox is behind.
    vimstandin::ScriptStatus(keep ? "VimMessageMarkRead" : "VimMessageRemove", VIM_IO_ERROR);
    CMessage message;
    {
      CViaccm driver(&service, &message);
      ASSERT_EQ(driver.GetNextMessage(), 1) << keep << ": held by the journal, handed on";
    }
    ASSERT_EQ(Gateway().size(), 1u);
    EXPECT_EQ(Gateway()[0].read, 0);
    ASSERT_FALSE(Alerts().empty());
    // rfind from position 0 tests the start of the text only; the library's last line is left
    // open.
    EXPECT_EQ(Alerts().back().rfind("\r\nErr: 29\r\nERROR VIM\r\nFile error\r\n", 0), 0u);
    // The next fetch finds it in the journal: it only leaves the mailbox.
    CMessage again;
    {
      CViaccm driver(&service, &again);
      // 0 although the mailbox was not empty: the pending removal or read mark is made up for, and
      // nothing is handed on a second time.
      EXPECT_EQ(driver.GetNextMessage(), 0) << keep;
    }
    EXPECT_TRUE(again.Subject.empty());
    if (keep) {
      ASSERT_EQ(Gateway().size(), 1u);
      EXPECT_EQ(Gateway()[0].read, 1);
    } else {
      EXPECT_TRUE(Gateway().empty());
    }
    // Closes this round's entry so that the second round starts without it.
    msgkit::PassJournal(service).Complete(message.JournalEntry);
  }
}

TEST_F(Fetch, MessageTheJournalCannotTakeStaysInTheMailbox) {
  Post("stays", {TextPart("x\r\n")});
  // A plain file where the journal needs a directory keeps it from storing an entry. The message
  // may then not leave the mailbox, and the files already extracted have to go.
  testsupport::WriteFile(Mg("JOURNAL"), "not a directory");
  CMessage message;
  {
    CViaccm driver(&service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 0);
  }
  EXPECT_EQ(Gateway().size(), 1u);
  // MgFiles skips directories, so JOURNAL appears here only because it is a file in this test.
  EXPECT_EQ(MgFiles(), std::vector<std::string>{"JOURNAL"}) << "no extracted file is left";
  EXPECT_EQ(message.FileCount, 0);
}

TEST_F(Fetch, AliasSwitchFollowsTheLastConstructor) {
  CMessage message;
  WriteIni("Alias=1\r\n");
  { CViaccm driver(&service, &message); }
  // The switch is static and thus shared by all drivers: it outlives the one that set it. Alias=1
  // turns it on, and the value 2 below gives 0.
  EXPECT_EQ(CViaccm::AliasSwitch(), 1);
  WriteIni("Alias=2\r\n");
  { CViaccm driver(&service, &message); }
  EXPECT_EQ(CViaccm::AliasSwitch(), 0);
  WriteIni("Alias=1\r\n");
  { CViaccm driver(&service, &message); }
  CViaccm nameOnly(nullptr, nullptr);
  EXPECT_EQ(CViaccm::AliasSwitch(), 1) << "a driver without settings leaves it";
}

TEST_F(Fetch, SettingsOfTheDriver) {
  CMessage message;
  {
    CViaccm driver(&service, &message);
    // Defaults with an empty [Ccmail] section: the name switch is on and there is no board.
    EXPECT_EQ(driver.LastNameFirstName, 1);
    EXPECT_TRUE(driver.BulletinBoardName.empty());
  }
  WriteIni("LastNameFirstName=0\r\nBulletinBoardName=" + std::string(100, 'B') + "\r\n");
  CViaccm driver(&service, &message);
  EXPECT_EQ(driver.LastNameFirstName, 0);
  // The board's name is cut to 79 characters, not rejected.
  EXPECT_EQ(driver.BulletinBoardName, std::string(79, 'B'));
}

}  // namespace
