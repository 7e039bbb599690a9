// Delivery receipts: the notice built inside a rejected message, and its
// immediate delivery after a failed hand-over to the fax server.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgkit/correspondent.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "router/activity.h"
#include "router/processor.h"
#include "routertest.h"

namespace {

using routertest::RouterTest;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Ends with a slash because file names are appended to it directly.
const std::string kData = std::string(MGW_TEST_DATA_DIR) + "/reports/";

// Each test builds a rejected message with MakeRejected, runs it through the processor and then
// looks at the same message, because the receipt replaces its subject, sender and recipients in
// place.
class ReceiptTest : public RouterTest {
 protected:
  void SetUp() override {
    // The base class goes first, since the directories used below belong to it.
    RouterTest::SetUp();
    // The table of texts from which subjects and status lines are taken. A test expecting another
    // wording has to change this data file, not the code here.
    std::filesystem::copy_file(kData + "TABLEENU.MSG",
                               install_.file("TABLEENU.MSG"));
    // Day before month, with slashes, is what makes the report show 17/12/01. The reset comes
    // after the write, so that a format remembered from an earlier test is not used.
    WriteFile(windows_.file("WIN.INI"), "[Intl]\r\nsShortDate=dd/MM/yyyy\r\n");
    router::ResetShortDateFormat();
    work_ = install_.path() + "/MG/";
    std::filesystem::create_directories(work_);
    service_.ServiceName = "smtp";
    service_.ViaIn = MVIA_SMTP;
    service_.ViaOut = MVIA_SMTP;
    service_.OutPath = work_;
    list_.SetPlainMode();
  }
  void TearDown() override {
    // Some tests point the program directory elsewhere. It is cleared here for them, also when an
    // assertion ended the test early.
    platform::SetProgramDirectory("");
    RouterTest::TearDown();
  }

  // A message from Jones (SMTP) to the fax recipients given, with a text
  // body, rejected with `status`.
  void MakeRejected(const std::string& status,
                    const std::vector<std::pair<std::string, std::string>>&
                        recipients) {
    message_.Sender.Name = "Jones";
    message_.Sender.Address = "jones@example.com";
    message_.Sender.Via = MVIA_SMTP;
    message_.Subject = "Offer";
    // Given in local time, as the report prints it: "17/12/01 at 13:45", without the seconds.
    message_.DateTime = platform::FromLocalTime(2001, 12, 17, 13, 45, 0);
    for (const auto& [name, number] : recipients) {
      // The message keeps the pointer; nothing here deletes it. The same holds for the file item
      // below.
      auto* to = new CCorrespondent;
      to->Name = name;
      to->Address = number;
      to->Via = MVIA_FAXSERVER;
      message_.AddRecipient(to);
    }
    const std::string body = work_ + "BODY.TXT";
    WriteFile(body, "Hello\r\n");
    auto* item = new CFileItem;
    // 7 is the length of the body: five letters and the line end of two characters.
    item->PutItem(body, "body.txt", "", 7, FILE_TEXT, 1);
    message_.AddFile(item);
    // The state of a rejected message. Building the receipt leaves it at 2.
    message_.Status = 2;
    message_.Result.StatusText = status;
  }
  std::string ReportOf(const CMessage& message) const {
    // front() on an empty list is undefined, so a message without files gives an empty report.
    if (message.Files.empty()) return "";
    return ReadFile(message.Files.front()->Path);
  }
  bool HasLine(const std::string& text) const { return routertest::HasActivityLine(list_, text); }

  std::string work_;
  CService service_;
  CMessage message_;
  CListBoxActivity list_;
  CMessageProcessor processor_;
};

// Follows one rejection through the fields it changes: the notice becomes the first file, the old
// subject moves to Result.Extra, and the sender turns into the recipient.
TEST_F(ReceiptTest, RejectedMessageBecomesAReceiptForItsSender) {
  // Expected again below as the receipt's priority.
  WriteDriverIni("[AR]\r\nDisplayPriority=3\r\n");
  MakeRejected("0290", {{"Smith", "0471"}});

  ASSERT_EQ(processor_.ProcessAccuseReception(&list_, &service_, &message_), 1);

  EXPECT_EQ(message_.Subject, "Bad number 0471 for Smith");
  EXPECT_EQ(message_.Result.Extra, "Offer");
  // The report heads the files; the text body travels on behind it.
  ASSERT_EQ(message_.FileCount, 2);
  EXPECT_EQ(message_.Files.front()->Name, "Receipt");
  EXPECT_EQ(message_.Files.front()->Type, FILE_TEXT);
  EXPECT_EQ(ReportOf(message_),
            "\nFax rejected    17/12/01 at 13:45\n\n"
            "Status code : \nThe fax number is not valid.\n\n"
            "Original Fax Subject : Offer\n"
            "Recipient : Smith/0471\n"
            "Number of pages : 0 Page(s)\n");
  // The size noted for the file has to agree with the bytes written. The cast avoids comparing
  // signed with unsigned.
  EXPECT_EQ(message_.Files.front()->Size,
            static_cast<long>(ReportOf(message_).size()));
  // The sender is the only recipient, the fax server the new sender.
  ASSERT_EQ(message_.RecipientCount, 1);
  const CCorrespondent& to = *message_.Recipients.front();
  EXPECT_EQ(to.Via, MVIA_SMTP);
  EXPECT_EQ(to.Domain, "example.com");
  EXPECT_EQ(message_.Sender.Name, "Corvane");
  EXPECT_EQ(message_.Sender.Address, "");
  EXPECT_EQ(message_.Sender.CoverSheet, "specify");
  EXPECT_EQ(message_.Priority, 3);
  EXPECT_EQ(message_.Status, 2);
  EXPECT_TRUE(HasLine("Returned status delivered to: "));
}

// With exactly one fax recipient the subject names him; with two or none it is the general
// "Message rejected". For a known code the rest is shown as detail: "0302WORD.DOC" is code 0302
// and "WORD.DOC". "0001X" is an entry of its own, so the whole text must be looked up too.
TEST_F(ReceiptTest, SubjectAndStatusTextByStatusCode) {
  using Recipients = std::vector<std::pair<std::string, std::string>>;
  struct Row {
    const char* status;
    Recipients recipients;
    // A missing number is shown as three question marks. In the literal they are escaped because
    // two question marks and a closing bracket form a trigraph in older C++ standards.
    const char* subject;
    const char* statusLine;
  } rows[] = {
      {"0000", {{"Smith", "0471"}}, "Fax to Smith OK.",
       "Your message has been processed."},
      {"0290", {{"Smith", "0471"}, {"Brown", "0472"}}, "Message rejected",
       "The fax number is not valid."},
      {"0290", {}, "Message rejected", "The fax number is not valid."},
      // What follows a known code names what was refused.
      {"0302WORD.DOC", {{"Smith", "0471"}}, "No application for Smith",
       "No application for:WORD.DOC"},
      {"0200REPORT.EXE", {{"Smith", "0471"}}, "Excluded attachment for Smith",
       "Excluded attachment:REPORT.EXE"},
      // Unknown codes take the StatusNonOk entry with the whole status.
      {"XYZ", {{"Smith", "0471"}}, "Rejected Smith (0471)", "Status: XYZ"},
      {"0999FILE030.DOC", {{"Smith", ""}}, "Rejected Smith (\?\?\?)",
       "Status: 0999FILE030.DOC"},
      {"", {{"Smith", "0471"}}, "Rejected Smith (0471)", "Status: "},
      // Found only as the whole text.
      {"0001X", {{"Smith", "0471"}}, "Found whole", "Found whole."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    // The message is used again for each row. Without this the recipients and files of the row
    // before would still be there, and two recipients change the subject.
    message_.ClearMsg();
    MakeRejected(row.status, row.recipients);
    ASSERT_EQ(processor_.ProcessAccuseReception(&list_, &service_, &message_),
              1);
    EXPECT_EQ(message_.Subject, row.subject);
    // The text is searched together with its heading and the blank line after it, so the whole
    // line has to match. For an empty status that means "Status: " with nothing behind it.
    EXPECT_NE(ReportOf(message_).find("Status code : \n" +
                                      std::string(row.statusLine) + "\n\n"),
              std::string::npos)
        << ReportOf(message_);
  }
}

TEST_F(ReceiptTest, OnlyFaxRecipientsCountAndAnEarlierSubjectIsKept) {
  MakeRejected("0290", {{"Smith", "0471"}});
  // A copy to a colleague by mail is not a fax recipient. Smith remains the only one, so the
  // subject still names him, and the report leaves the colleague out.
  auto* copy = new CCorrespondent;
  copy->Name = "Colleague";
  copy->Address = "colleague@example.com";
  copy->Via = MVIA_SMTP;
  message_.AddRecipient(copy);
  // Already filled, so the message's own subject "Offer" must not overwrite it, and the report
  // quotes this text as the original subject.
  message_.Result.Extra = "Earlier subject";

  ASSERT_EQ(processor_.ProcessAccuseReception(&list_, &service_, &message_), 1);
  EXPECT_EQ(message_.Subject, "Bad number 0471 for Smith");
  EXPECT_EQ(message_.Result.Extra, "Earlier subject");
  const std::string report = ReportOf(message_);
  EXPECT_NE(report.find("Original Fax Subject : Earlier subject\n"),
            std::string::npos);
  EXPECT_EQ(report.find("Colleague"), std::string::npos);
}

// For an outgoing MS Mail the sender keeps name and mail system and only the address changes. For
// SMTP the name is replaced too, the address emptied and the mail system cleared; the fax server
// code decides which name is used.
TEST_F(ReceiptTest, FaxServerSenderByOutgoingMailSystem) {
  struct Row {
    MVIA viaOut;
    int faxServerCode;
    const char* name;
    const char* address;
    MVIA via;
  } rows[] = {
      // MS Mail changes only the mailbox.
      {MVIA_MSMAIL, 0, "Jones", "Corvane", MVIA_SMTP},
      {MVIA_SMTP, 0, "Corvane", "", MVIA_CLEARED},
      {MVIA_SMTP, 5, "Fax Server", "", MVIA_CLEARED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    router::SetFaxServerCode(row.faxServerCode);
    message_.ClearMsg();
    MakeRejected("0290", {{"Smith", "0471"}});
    // These two replace what MakeRejected set. "letter" differs from the expected "specify", so
    // the test sees that the cover sheet is really rewritten.
    message_.Sender.Address = "jones";
    message_.Sender.CoverSheet = "letter";
    service_.ViaOut = row.viaOut;
    ASSERT_EQ(processor_.ProcessAccuseReception(&list_, &service_, &message_),
              1);
    EXPECT_EQ(message_.Sender.Name, row.name);
    EXPECT_EQ(message_.Sender.Address, row.address);
    EXPECT_EQ(message_.Sender.Via, row.via);
    EXPECT_EQ(message_.Sender.CoverSheet, "specify");
  }
}

// Both conditions are needed, as the second and third rows each lack one of them and keep the old
// texts.
TEST_F(ReceiptTest, ExchangeStatusTextsOnlyForExchangeWithAMessageId) {
  struct Row {
    MVIA viaOut;
    const char* id;
    const char* status;
  } rows[] = {
      {MVIA_EXCHANGE, "ID1", "30"},
      {MVIA_EXCHANGE, "", "old"},
      {MVIA_SMTP, "ID1", "old"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.viaOut) + row.id);
    message_.ClearMsg();
    MakeRejected("0290", {{"Smith", "0471"}});
    message_.QSMessageID = row.id;
    // One starting value for the three texts, so that any of them left alone can be recognised.
    message_.QSMessageStatus = message_.QSAddrNum = message_.QSAddrStatus =
        "old";
    service_.ViaOut = row.viaOut;
    processor_.ProcessAccuseReception(&list_, &service_, &message_);
    EXPECT_EQ(message_.QSMessageStatus, row.status);
    // The three texts change together: "30" goes with "-1" and "20", otherwise all stay "old".
    const bool set = std::string(row.status) == "30";
    EXPECT_EQ(message_.QSAddrNum, set ? "-1" : "old");
    EXPECT_EQ(message_.QSAddrStatus, set ? "20" : "old");
  }
}

TEST_F(ReceiptTest, ReportThatCannotBeWrittenLeavesRecipientsAndSender) {
  MakeRejected("0290", {{"Smith", "0471"}});
  // A directory that does not exist, so the report file cannot be created. The message must then
  // be as before, with Smith, Jones and the one body file, which means the report has to be
  // written before the addresses are turned round.
  service_.InPath = install_.path() + "/missing/";
  EXPECT_EQ(processor_.ProcessAccuseReception(&list_, &service_, &message_), 0);
  ASSERT_EQ(message_.RecipientCount, 1);
  EXPECT_EQ(message_.Recipients.front()->Name, "Smith");
  EXPECT_EQ(message_.Sender.Name, "Jones");
  EXPECT_EQ(message_.FileCount, 1);
}

// ProcessAccuseRecept is the step around ProcessAccuseReception that also delivers. It acts only
// on messages bound for the fax server; here it returns 1, changes nothing and writes no activity
// line.
TEST_F(ReceiptTest, NoReceiptForMessagesBoundForOtherMailSystems) {
  MakeRejected("0290", {{"Smith", "0471"}});
  service_.ViaOut = MVIA_SMTP;
  EXPECT_EQ(processor_.ProcessAccuseRecept(&list_, &service_, &message_), 1);
  EXPECT_EQ(message_.Subject, "Offer");
  EXPECT_EQ(message_.FileCount, 1);
  EXPECT_EQ(list_.GetCount(), 0);
}

TEST_F(ReceiptTest, ReceiptWithoutConnectorIsReportedNotDropped) {
  // Holds no connector at all, so the receipt can be built but no driver for sending it.
  testsupport::TempDir emptyProgramDirectory;
  platform::SetProgramDirectory(emptyProgramDirectory.path());
  MakeRejected("0290", {{"Smith", "0471"}});
  service_.ViaIn = MVIA_SMTP;
  // Differs from SetUp: only with the fax server as target does the receipt get under way.
  service_.ViaOut = MVIA_FAXSERVER;

  EXPECT_EQ(processor_.ProcessAccuseRecept(&list_, &service_, &message_), 0);
  EXPECT_EQ(service_.ViaOut, MVIA_SMTP);  // turned back to the origin
  EXPECT_TRUE(HasLine("Unable to create returned status"));
  EXPECT_TRUE(list_.WasLastLineLogged());
}

// The receipt goes back at once through the sender's mail system (the SMTP
// connector of the program directory writes it into the gateway's IN/).
TEST_F(ReceiptTest, ReceiptIsDeliveredThroughTheSendersConnector) {
  platform::SetProgramDirectory(MGW_BIN_DIR);
  // Stops at once when the connector has not been built, so that this is not mistaken for a failed
  // delivery.
  ASSERT_TRUE(platform::Exists(std::string(MGW_BIN_DIR) + "/libsmtplink.so"));
  testsupport::TempDir gateway;
  std::filesystem::create_directories(gateway.path() + "/IN");
  std::filesystem::create_directories(gateway.path() + "/OUT");
  MakeRejected("0290", {{"Smith", "0471"}});
  service_.ViaIn = MVIA_SMTP;
  service_.ViaOut = MVIA_FAXSERVER;
  // Needs the closing slash, like the other directory fields of the service.
  service_.GatewayPath = gateway.path() + "/";

  EXPECT_EQ(processor_.ProcessAccuseRecept(&list_, &service_, &message_), 1);
  EXPECT_TRUE(HasLine("Status reply returned"));
  // The test does not rely on the connector's file names or their number, so it reads whatever
  // lies in IN/.
  std::vector<std::string> written;
  for (const auto& entry :
       std::filesystem::directory_iterator(gateway.path() + "/IN")) {
    written.push_back(ReadFile(entry.path().string()));
  }
  ASSERT_FALSE(written.empty());
  bool found = false;
  for (const std::string& text : written) {
    // Both texts must be in the same file. The address is complete again here, although the
    // recipient holds its domain separately.
    if (text.find("SUBJECT:Bad number 0471 for Smith") != std::string::npos &&
        text.find("TO:<jones@example.com>") != std::string::npos) {
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

// The connector loads this time but has no gateway directory to write to. The result is 0 as for a
// missing connector, but the activity line is a different one.
TEST_F(ReceiptTest, UndeliveredReceiptIsReportedAsAFailure) {
  platform::SetProgramDirectory(MGW_BIN_DIR);
  MakeRejected("0290", {{"Smith", "0471"}});
  service_.ViaIn = MVIA_SMTP;
  service_.ViaOut = MVIA_FAXSERVER;
  service_.GatewayPath.clear();  // the connector cannot deliver

  EXPECT_EQ(processor_.ProcessAccuseRecept(&list_, &service_, &message_), 0);
  EXPECT_TRUE(HasLine("processing failed for returned status"));
  EXPECT_FALSE(HasLine("Status reply returned"));
}

}  // namespace
