// Reading the gateway's mail files: the keyword table, address lists,
// dates, the message text and the attachment list.
#include <gtest/gtest.h>

#include <filesystem>

#include "connectors/gwlink/tests/gwfixture.h"
#include "connectors/gwlink/viawpo.h"
#include "msgkit/alarme.h"
#include "msgkit/message.h"
#include "platform/clock.h"

namespace {

using gwtest::GatewayTree;
using testsupport::ReadFile;
using testsupport::WriteFile;

class CountingAlerts : public msgkit::AlertSink {
 public:
  int Show(const CAlarme& alert) override {
    ++shown;
    last = alert.Message;
    return 1;
  }
  int shown = 0;
  std::string last;
};

class Reading : public ::testing::Test {
 protected:
  // The sink is swapped in the body because alerts_ is constructed only by then. ApiLaunch=0 keeps
  // GatewayCycle out of its launcher branch.
  Reading() : tree_("[GrWise]\r\nApiLaunch=0\r\n") { old_ = msgkit::SetAlertSink(&alerts_); }
  // Runs before the members are destroyed, so alerts_ is never left installed after its own end.
  ~Reading() override { msgkit::SetAlertSink(old_); }

  // Calls GetTheMessage directly, without the fetch order and kept-mail record of GetNextMessage.
  // Each call builds a new driver but fills the same message_, so a test that reads repeatedly
  // must reckon with values left by an earlier mail.
  int Read(const std::string& text, const std::string& name = "MAIL1") {
    WriteFile(tree_.gw("API_OUT/" + name), text);
    CViawpo driver(&tree_.service, &message_);
    return driver.GetTheMessage(name);
  }
  // A part must be in place before Read: a listed one that is missing makes the whole read fail.
  void Part(const std::string& name, const std::string& bytes) {
    WriteFile(tree_.gw("ATT_OUT/" + name), bytes);
  }
  // The pointers are borrowed from message_ and are good only while it keeps its recipients.
  std::vector<CCorrespondent*> Recipients() {
    std::vector<CCorrespondent*> all;
    for (auto& r : message_.Recipients) all.push_back(r.get());
    return all;
  }
  std::vector<CFileItem*> Files() {
    std::vector<CFileItem*> all;
    for (auto& f : message_.Files) all.push_back(f.get());
    return all;
  }

  GatewayTree tree_;
  CMessage message_;
  CountingAlerts alerts_;
  msgkit::AlertSink* old_ = nullptr;
};

// In a list, "," after a record's last field says that another record follows, and a second ";"
// ends the list; attachments do the same with "Size= 5;," and "Size= 3;;". The subject holds a ";"
// of its own and PART2 has no Original-File=, two cases the checks below rely on.
const char kFull[] =
    "WPC-API=1.0;\r\n"
    "MSG-TYPE= MAIL;\r\n"
    "HEADER-CHAR= 1;\r\n"
    "DISTRIBUTE-DATE= 31/12/99 23:59:59;\r\n"
    "MSG-PRIORITY= High;\r\n"
    "SECURITY= Private;\r\n"
    "STATUS-REQUEST= Opened, Delivered;\r\n"
    "SUBJECT= Quarterly; figures;\r\n"
    "FROM=\r\n"
    "    WPD= DOM1;\r\n"
    "    WPPO= PO1;\r\n"
    "    WPU= jsmith;\r\n"
    "    FN= John;\r\n"
    "    LN= Smith; ;\r\n"
    "ALL-TO=\r\n"
    "    WPD= DOM1;\r\n"
    "    WPPO= FAXGW;\r\n"
    "    FUA= Sales@0123456; ,\r\n"
    "    WPD= DOM1;\r\n"
    "    WPPO= PO2;\r\n"
    "    WPU= aadams;\r\n"
    "    FN= Eve;\r\n"
    "    LN= Adams; ;\r\n"
    "ALL-TO-CC=\r\n"
    "    WPD= DOM1;\r\n"
    "    WPPO= FAXGW;\r\n"
    "    FUA= Accounts@0654321; ;\r\n"
    "TO-BC=\r\n"
    "    WPD= DOM1;\r\n"
    "    WPPO= FAXGW;\r\n"
    "    FUA= Boss@0999; ;\r\n"
    "TO-TEXT= Sales@0123456;\r\n"
    "MSG-FILE= BODY.ATT;\r\n"
    "ATTACH-FILE= Current-File= PART1;\r\n"
    "    Original-File= report.doc;\r\n"
    "    Size= 5;,\r\n"
    "    Current-File= PART2;\r\n"
    "    Size= 3;;\r\n"
    "-END-\r\n";

TEST_F(Reading, AFullMailFillsTheMessageMemberByMember) {
  Part("BODY.ATT", "Message from John Smith\r\nSubject: x\r\n\r\nHello\tthere\r\nsecond line\r\n");
  Part("PART1", "12345");
  Part("PART2", "abc");
  tree_.service.SvcText10 = "COVER";
  tree_.service.SvcText38 = "SENDERCOVER";
  ASSERT_EQ(Read(kFull), 1);

  EXPECT_EQ(message_.Priority, 2);
  EXPECT_EQ(message_.Status, 0);
  EXPECT_EQ(message_.Reserved, 2);
  // Opened and Delivered are both requested and Delivered decides: 2, where Opened alone gives 3.
  EXPECT_EQ(message_.ReceiptRequest, 2);
  const platform::LocalTime when = platform::ToLocalTime(message_.DateTime);
  EXPECT_EQ(when.year, 1999);
  EXPECT_EQ(when.month, 12);
  EXPECT_EQ(when.day, 31);
  EXPECT_EQ(when.hour, 23);
  EXPECT_EQ(when.minute, 59);
  EXPECT_EQ(when.second, 59);
  // The subject runs to the line's last ";".
  EXPECT_EQ(message_.Subject, "Quarterly; figures");

  const CCorrespondent& sender = message_.Sender;
  EXPECT_EQ(sender.Via, MVIA_GROUPWISE);
  EXPECT_EQ(sender.Address, "jsmith");
  EXPECT_EQ(sender.Domain, "DOM1");
  EXPECT_EQ(sender.PostOffice, "PO1");
  EXPECT_EQ(sender.Ext1, "Smith");
  EXPECT_EQ(sender.Ext2, "John");
  EXPECT_EQ(sender.Name, "Smith John[jsmith]");
  EXPECT_EQ(sender.Comment, "Quarterly; figures");
  EXPECT_EQ(sender.CoverSheet, "SENDERCOVER");
  EXPECT_EQ(sender.AddressType, 1);

  auto to = Recipients();
  // Two records from ALL-TO=, one from ALL-TO-CC= and one from TO-BC= make four; TO-TEXT= repeats
  // an address as text and adds no recipient.
  ASSERT_EQ(to.size(), 4u);
  EXPECT_EQ(to[0]->Name, "Sales");
  EXPECT_EQ(to[0]->Address, "0123456");
  EXPECT_EQ(to[0]->Via, MVIA_FAXSERVER);  // the gateway's own post office
  EXPECT_EQ(to[0]->CopyType, COPY_TO);
  EXPECT_EQ(to[0]->CoverSheet, "COVER");
  EXPECT_EQ(to[0]->AddressType, 2);
  EXPECT_EQ(to[1]->Via, MVIA_GROUPWISE);
  // For a user of another post office, Address takes the post office, while the user id stands in
  // the brackets of the name.
  EXPECT_EQ(to[1]->Name, "Adams Eve[aadams]");
  EXPECT_EQ(to[1]->Address, "PO2");
  EXPECT_EQ(to[1]->FullAddress, "EveAdams");
  EXPECT_EQ(to[2]->Address, "0654321");
  EXPECT_EQ(to[2]->CopyType, COPY_CC);
  EXPECT_EQ(to[3]->Address, "0999");
  EXPECT_EQ(to[3]->CopyType, COPY_BCC);

  auto files = Files();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0]->Type, FILE_TEXT);
  EXPECT_EQ(files[0]->Name, "");
  // The ".ATT" header is left out; TABs stay.
  EXPECT_EQ(ReadFile(files[0]->Path), "Hello\tthere\r\nsecond line\r\n");
  EXPECT_EQ(files[1]->Name, "report.doc");
  EXPECT_EQ(ReadFile(files[1]->Path), "12345");
  EXPECT_EQ(std::filesystem::path(files[1]->Path).extension(), ".DOC");
  // Without its own Original-File= the second keeps the first's name.
  EXPECT_EQ(files[2]->Name, "report.doc");
  EXPECT_EQ(ReadFile(files[2]->Path), "abc");
  // The parts went once the mail was read.
  EXPECT_TRUE(tree_.Files("ATT_OUT").empty());
  EXPECT_EQ(alerts_.shown, 0);
}

// Both texts go out under the same name, MAIL1, so the directory must be empty after each one, not
// just at the end.
TEST_F(Reading, NotAMailOrARetractionIsDeletedAndGivesNoMessage) {
  for (const char* text : {"WPC-API=1.0;\r\nMSG-TYPE= STATUS;\r\n-END-\r\n",
                           "WPC-API=1.0;\r\nMSG-TYPE= MAIL;\r\nMSG-ACTION= Retract;\r\n-END-\r\n"}) {
    EXPECT_EQ(Read(text), 0) << text;
    EXPECT_TRUE(tree_.Files("API_OUT").empty()) << text;
  }
}

// The first ALL-TO= record has only a field that names no recipient, which raises the alert. The
// second record of the same list is still read, and the mail as a whole still counts as a message.
TEST_F(Reading, ARecordWithoutFieldsAlertsOnceAndIsPassedOver) {
  ASSERT_EQ(Read("WPC-API=1.0;\r\nMSG-TYPE= MAIL;\r\nALL-TO=\r\n    X-FIELD= 1; ,\r\n"
                 "    WPD= DOM1;\r\n    WPPO= FAXGW;\r\n    FUA= Sales@012; ;\r\n"
                 "ALL-TO-CC=\r\n    FUA= lonely@1; ;\r\n-END-\r\n"),
            1);
  EXPECT_EQ(alerts_.shown, 1);
  EXPECT_NE(alerts_.last.find("Please select 'Component' adress type in Gateway Setup"),
            std::string::npos);
  // The record with a foreign address alone (no domain, no post office)
  // is dropped without alert.
  ASSERT_EQ(Recipients().size(), 1u);
  EXPECT_EQ(Recipients()[0]->Address, "012");
}

TEST_F(Reading, PriorityAndStatusValues) {
  // Each case sends one keyword, so the other column shows the default: priority 1 and receipt 0.
  // "Opened Delivered" gives 2 without the comma too.
  struct Case {
    const char* line;
    int priority;
    int receipt;
  } cases[] = {
      {"MSG-PRIORITY= High;", 2, 0},          {"MSG-PRIORITY= Urgent;", 1, 0},
      {"MSG-PRIORITY= low;", 0, 0},           {"STATUS-REQUEST= Delivered;", 1, 2},
      {"STATUS-REQUEST= Opened;", 1, 3},      {"STATUS-REQUEST= Full;", 1, 3},
      {"STATUS-REQUEST= Opened Delivered;", 1, 2}, {"STATUS-REQUEST= none;", 1, 0},
  };
  for (const Case& c : cases) {
    // One message_ serves all cases; clearing it keeps a value of the previous case from passing
    // the next check.
    message_.ClearMsg();
    ASSERT_EQ(Read(std::string("WPC-API=1.0;\r\nMSG-TYPE= MAIL;\r\n") + c.line + "\r\n-END-\r\n"), 1);
    EXPECT_EQ(message_.Priority, c.priority) << c.line;
    EXPECT_EQ(message_.ReceiptRequest, c.receipt) << c.line;
  }
}

TEST_F(Reading, DatesOutOfRangeTakeTheCurrentPart) {
  // The text is day/month/year, and each unusable part is replaced by that part of this fixed
  // time. "01/13/05" keeps day 1 and year 2005 but takes month 6; "25:61:99" becomes 10:20:30.
  // Year 45 falls back to 2026, while 99 reads as 1999 and 00 as 2000.
  const std::int64_t now = platform::FromLocalTime(2026, 6, 15, 10, 20, 30);
  platform::FakeClock clock(now);
  platform::SetCurrentClock(&clock);
  struct Case {
    const char* text;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {"31/12/99 23:59:59", 1999, 12, 31, 23, 59, 59},
      {"01/02/45 01:02:03", 2026, 2, 1, 1, 2, 3},
      {"01/02/00 01:02:03", 2000, 2, 1, 1, 2, 3},
      {"01/13/05 01:02:03", 2005, 6, 1, 1, 2, 3},
      {"xx/02/05 25:61:99", 2005, 2, 15, 10, 20, 30},
  };
  for (const Case& c : cases) {
    CViawpo driver(&tree_.service, &message_);
    driver.SetDateTime(c.text);
    const platform::LocalTime t = platform::ToLocalTime(message_.DateTime);
    EXPECT_EQ(std::vector<int>({t.year, t.month, t.day, t.hour, t.minute, t.second}),
              std::vector<int>({c.year, c.month, c.day, c.hour, c.minute, c.second}))
        << c.text;
  }
  // The fake clock is a local object, so it must be uninstalled before the test returns. The
  // checks above are EXPECT, not ASSERT, so a failed one does not skip this line.
  platform::SetCurrentClock(nullptr);
}

TEST_F(Reading, RecipientAddressesFromForeignAddresses) {
  // "@" splits name from address, and a backslash is dropped: "a\b@01" gives "ab" and "01". "#"
  // splits only with NoSharp=1; otherwise the whole text serves as both. DOM1.FAXGW in any case of
  // letters goes to the fax server; another domain or post office given with it means GroupWise,
  // but an empty domain gives the fax server even with PO2.
  struct Case {
    const char* ini;
    const char* domain;
    const char* postOffice;
    const char* foreign;
    const char* name;
    const char* address;
    int via;
  } cases[] = {
      {"", "DOM1", "FAXGW", "Sales@0123456", "Sales", "0123456", MVIA_FAXSERVER},
      {"", "dom1", "faxgw", "a\\b@01", "ab", "01", MVIA_FAXSERVER},
      {"[General]\r\nNoSharp=1\r\n", "DOM1", "FAXGW", "0123#SMITH", "0123", "SMITH", MVIA_FAXSERVER},
      {"", "DOM1", "FAXGW", "0123#SMITH", "0123#SMITH", "0123#SMITH", MVIA_FAXSERVER},
      {"", "DOM1", "PO2", "x@1", "x", "1", MVIA_GROUPWISE},
      {"", "", "PO2", "x@1", "x", "1", MVIA_FAXSERVER},
      {"", "OTHER", "FAXGW", "x@1", "x", "1", MVIA_GROUPWISE},
  };
  for (const Case& c : cases) {
    // Written before the driver is built, since the constructor already reads options from the
    // ini.
    tree_.Ini(c.ini);
    CViawpo driver(&tree_.service, &message_);
    CCorrespondent address;
    driver.SetCorrespondent(&address, c.domain, c.postOffice, c.foreign, 0);
    EXPECT_EQ(address.Name, c.name) << c.foreign;
    EXPECT_EQ(address.Address, c.address) << c.foreign;
    EXPECT_EQ(address.FullAddress, c.name) << c.foreign;
    EXPECT_EQ(address.Via, c.via) << c.foreign << " " << c.domain << "." << c.postOffice;
  }
}

TEST_F(Reading, ASenderForeignAddressSplitsAtItsLastDot) {
  CViawpo driver(&tree_.service, &message_);
  CCorrespondent sender;
  // The last argument is 3 for a sender, where the table above passes 0; the copy type still ends
  // up as COPY_TO.
  driver.SetCorrespondent(&sender, "", "", "DOM.PO.USER", 3);
  EXPECT_EQ(sender.Domain, "DOM.PO");
  EXPECT_EQ(sender.Name, "USER");
  EXPECT_EQ(sender.Address, "USER");
  EXPECT_EQ(sender.CoverSheet, "**");
  EXPECT_EQ(sender.CopyType, COPY_TO);
}

TEST_F(Reading, ExtensionsOfTheGatewaysOwnFilesAreChangedAndOddOnesRefused) {
  Part("P1", "x");
  Part("P2", "y");
  Part("P3", "z");
  ASSERT_EQ(Read("WPC-API=1.0;\r\nMSG-TYPE= MAIL;\r\n"
                 "ATTACH-FILE= Current-File= P1;\r\n    Original-File= job.CTL;\r\n    Size= 1;,\r\n"
                 "    Current-File= P2;\r\n    Original-File= odd.a$b;\r\n    Size= 1;,\r\n"
                 "    Current-File= P3;\r\n    Original-File= ENCLOSURE;\r\n    Size= 1;;\r\n-END-\r\n"),
            1);
  auto files = Files();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(std::filesystem::path(files[0]->Path).extension(), ".CT~");
  EXPECT_EQ(files[0]->Type, FILE_OTHER);
  EXPECT_EQ(std::filesystem::path(files[1]->Path).extension(), ".DAT");
  EXPECT_EQ(files[2]->Name, "MESSAGE.TXT");
  EXPECT_EQ(files[2]->Type, FILE_TEXT);
}

// Seen from ATT_OUT/, both names lead to this file in the gateway's root, one with each kind of
// slash. The mail is still read, only without files. As parts are deleted after reading, the last
// check also shows that the refused file was not removed.
TEST_F(Reading, NamesThatLeaveAttOutAreRefusedAndNothingOutsideIsTouched) {
  WriteFile(tree_.gw("evil"), "secret");
  ASSERT_EQ(Read("WPC-API=1.0;\r\nMSG-TYPE= MAIL;\r\nMSG-FILE= ..\\evil;\r\n"
                 "ATTACH-FILE= Current-File= ../evil;\r\n    Original-File= a.txt;\r\n    Size= 6;;\r\n"
                 "-END-\r\n"),
            1);
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(ReadFile(tree_.gw("evil")), "secret");
}

// The part is removed although nothing was taken from it, so it does not stay behind in ATT_OUT/.
TEST_F(Reading, AnEmptyPartGivesNoFileAndGoesWithItsMail) {
  Part("EMPTY", "");
  ASSERT_EQ(Read("WPC-API=1.0;\r\nMSG-TYPE= MAIL;\r\nATTACH-FILE= Current-File= EMPTY;\r\n"
                 "    Original-File= a.tif;\r\n    Size= 0;;\r\n-END-\r\n"),
            1);
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(tree_.Files("ATT_OUT").empty());
}

TEST_F(Reading, AnOverLongLineIsSkippedNotReadAsALine) {
  std::string subject(300, 'x');
  subject += "MSG-PRIORITY= High;";
  ASSERT_EQ(Read("WPC-API=1.0;\r\nMSG-TYPE= MAIL;\r\nSUBJECT= " + subject + "\r\n-END-\r\n"), 1);
  EXPECT_EQ(message_.Priority, 1);
  // A line keeps its first 258 characters. "SUBJECT= " takes 9 of them, which leaves 249 of the
  // 300 x; the rest, with the priority text in it, is passed over, so the priority stays at its
  // default 1.
  EXPECT_EQ(message_.Subject.size(), 258u - 9u);
}

// PART1 can be read but GONE does not exist, so the failure comes after the first attachment.
// Everything must then be as before: no member set, PART1 still in ATT_OUT/ for another attempt,
// and no local copy left in the message directory.
TEST_F(Reading, AMailThatCannotBeReadWholeLeavesTheMessageAndItsParts) {
  Part("PART1", "12345");
  const std::string text =
      "WPC-API=1.0;\r\nMSG-TYPE= MAIL;\r\nSUBJECT= s;\r\nATTACH-FILE= Current-File= PART1;\r\n"
      "    Original-File= a.doc;\r\n    Size= 5;,\r\n    Current-File= GONE;\r\n"
      "    Original-File= b.doc;\r\n    Size= 5;;\r\n-END-\r\n";
  EXPECT_EQ(Read(text), 0);
  EXPECT_EQ(message_.Subject, "");
  EXPECT_TRUE(Files().empty());
  EXPECT_EQ(tree_.Files("ATT_OUT"), (std::vector<std::string>{"PART1"}));
  EXPECT_TRUE(std::filesystem::is_empty(tree_.mg()));
}

}  // namespace
