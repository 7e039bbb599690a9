/*
 * Pins the exact text that CMailHeaderText builds from a message and its service, together with
 * what the build changes in the message. The fixture fills one service and one message; the tests
 * add recipients through a small factory, write the ini files and compare the result with literal
 * strings. Settings are written before the call they should affect. The build also writes back:
 * DateText and TimeText are replaced, and a company in brackets moves from FullAddress to
 * Organisation.
 */
#include "router/mailheader.h"

#include <gtest/gtest.h>

#include "msgkit/message.h"
#include "msgkit/service.h"
#include "platform/profile.h"
#include "routertest.h"

namespace {

using routertest::RouterTest;
using testsupport::WriteFile;

// Separator line, expected four times in a complete header: before the recipients, after them,
// after the sender and after the subject.
const std::string kRule = std::string(80, '_') + "\r\n";

// The tests never delete the returned pointer; it is handed to AddRecipient.
CCorrespondent* Recipient(const std::string& address, COPYTYPE copyType,
                          const std::string& organisation = "") {
  auto* recipient = new CCorrespondent;
  recipient->Address = address;
  recipient->CopyType = copyType;
  recipient->Organisation = organisation;
  return recipient;
}

class MailHeaderTest : public RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    service_.ServiceDir = router::DataDirectory();
    message_.DateTime = platform::FromLocalTime(2001, 12, 17, 13, 45, 12);
    message_.Subject = "Offer";
    message_.Sender.Address = "Jones";
    // Marker texts: a build that runs must replace both, a switched-off one must leave both as
    // they are.
    message_.DateText = "old date";
    message_.TimeText = "old time";
  }
  void DayFirst() {
    WriteFile(platform::WinIniPath(), "[Intl]\r\nsShortDate=dd/MM/yy\r\n");
    // Reset after the write, so that the next build works with the new format.
    router::ResetShortDateFormat();
  }
  CService service_;
  CMessage message_;
  CMailHeaderText header_;
};

TEST_F(MailHeaderTest, FramedHeaderInItsExactForm) {
  DayFirst();
  // Added as TO, BCC, TO but expected as TO, TO, BCC: lines are grouped by copy type and keep
  // their order within a group. Smith[0471] is cut at the bracket.
  message_.AddRecipient(Recipient("Smith[0471]", COPY_TO, "Acme"));
  message_.AddRecipient(Recipient("Lee", COPY_BCC));
  message_.AddRecipient(Recipient("Brown", COPY_TO));
  EXPECT_EQ(header_.BuildHeader(&service_, &message_), 12);
  EXPECT_EQ(header_.Text, kRule + "\r\n" +
                              " TO:  \tSmith\t\tCOMPANY:  Acme\r\n"
                              " TO:  \tBrown\t\t\r\n"
                              " BCC: \tLee\t\t\r\n" +
                              kRule + "\r\n FROM:\tJones\r\n" + kRule +
                              "\r\n DATE:\t17-12-2001\r\n SUBJECT:Offer\r\n" + kRule + "\r\n\r\n");
  // From dd/MM/yy only the day-first order shows: the date still has dashes and a four-digit year.
  EXPECT_EQ(message_.DateText, "17-12-2001");
  EXPECT_EQ(message_.TimeText, "13:45");
}

TEST_F(MailHeaderTest, MonthFirstDateAndCcLabel) {
  message_.AddRecipient(Recipient("Kim", COPY_CC));
  EXPECT_EQ(header_.BuildHeader(&service_, &message_), 12);
  EXPECT_NE(header_.Text.find(" Cd:  \tKim\t\t\r\n"), std::string::npos);
  EXPECT_NE(header_.Text.find(" DATE:\t2001-12-17\r\n"), std::string::npos);
}

TEST_F(MailHeaderTest, SwitchedOffHeaderLeavesTheMessageAlone) {
  // PathIniFile in Driver.ini leads to a second ini file, and the switch is read there.
  const std::string other = install_.file("virud.ini");
  WriteFile(other, "[VirudEru]\r\nMailHeader=0\r\n");
  WriteDriverIni("[VirudEru]\r\nPathIniFile=" + other + "\r\n");
  message_.AddRecipient(Recipient("Smith", COPY_TO));
  EXPECT_EQ(header_.BuildHeader(&service_, &message_), 0);
  EXPECT_EQ(header_.Text, "");
  EXPECT_EQ(message_.DateText, "old date");
  EXPECT_EQ(message_.TimeText, "old time");
  // The switch in the service's own Driver.ini when PathIniFile is empty.
  WriteDriverIni("[VirudEru]\r\nMailHeader=0\r\n");
  EXPECT_EQ(header_.BuildHeader(&service_, &message_), 0);
  // A null service gives 0 too, here with the switch still off.
  EXPECT_EQ(header_.BuildHeader(nullptr, &message_), 0);
}

TEST_F(MailHeaderTest, RecipientListIsGroupedAndSwitchedPerService) {
  message_.AddRecipient(Recipient("Lee", COPY_BCC));
  message_.AddRecipient(Recipient("Smith", COPY_TO));
  message_.AddRecipient(Recipient("Brown", COPY_TO));
  // The stale text shows that the list empties its output even when it adds nothing.
  std::string out = "stale";
  EXPECT_EQ(header_.BuildRecipientList(out, &service_, &message_), "");
  EXPECT_EQ(out, "");
  WriteDriverIni("[General]\r\nMailHeader=1\r\n");
  header_.BuildRecipientList(out, &service_, &message_);
  EXPECT_EQ(out, " TO:  \tSmith\t\t\r\n TO:  \tBrown\t\t\r\n BCC: \tLee\t\t\r\n");
  EXPECT_EQ(header_.Text, out);
}

TEST_F(MailHeaderTest, BracketedCompanyMovesIntoOrganisation) {
  WriteDriverIni("[General]\r\nMailHeader=1\r\n");
  CCorrespondent* recipient = Recipient("Ann", COPY_TO);
  recipient->FullAddress = "Ann Smith [Sales]";
  message_.AddRecipient(recipient);
  // An organisation that is already set wins, and FullAddress then keeps its brackets.
  CCorrespondent* kept = Recipient("Bob", COPY_TO, "Acme");
  kept->FullAddress = "Bob [Other]";
  message_.AddRecipient(kept);
  std::string out;
  header_.BuildRecipientList(out, &service_, &message_);
  EXPECT_EQ(out, " TO:  \tAnn\t\tCOMPANY:  Sales\r\n TO:  \tBob\t\tCOMPANY:  Acme\r\n");
  EXPECT_EQ(recipient->Organisation, "Sales");
  EXPECT_EQ(recipient->FullAddress, "Ann Smith ");
  EXPECT_EQ(kept->FullAddress, "Bob [Other]");
}

TEST_F(MailHeaderTest, DisplayTextRules) {
  WriteDriverIni("[General]\r\nMailHeader=1\r\n");
  // Ext1 and Ext2 together are shown as Ext2 Ext1. If just one is filled, Extra1 is shown, even
  // when empty: the third row gives nothing, not 0471. The address is used when all three are
  // empty, cut at its bracket.
  struct Row {
    const char *ext1, *ext2, *extra1, *address, *shown;
  } rows[] = {
      {"Smith", "Ann", "ref", "0471", "Ann Smith"},
      {"Smith", "", "ref", "0471", "ref"},
      {"Smith", "", "", "0471", ""},
      {"", "Ann", "ref", "0471", "ref"},
      {"", "", "", "0471[x]", "0471"},
      {"", "", "", "[x]", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    // A new message for each row, or the recipients of earlier rows would be listed too.
    CMessage message;
    CCorrespondent* recipient = Recipient(row.address, COPY_TO);
    recipient->Ext1 = row.ext1;
    recipient->Ext2 = row.ext2;
    recipient->Extra1 = row.extra1;
    message.AddRecipient(recipient);
    std::string out;
    CMailHeaderText header;
    header.BuildRecipientList(out, &service_, &message);
    EXPECT_EQ(out, std::string(" TO:  \t") + row.shown + "\t\t\r\n");
  }
}

}  // namespace
