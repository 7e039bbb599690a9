// Results back to mail: messages returned by the fax side, turned into a
// receipt through the sender's mail service, and fax results turned into a
// report message for the sender.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "msgkit/correspondent.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "platform/fs.h"
#include "router/activity.h"
#include "router/listservice.h"
#include "router/processor.h"
#include "routertest.h"

namespace {

using routertest::RouterTest;
using testsupport::ReadFile;
using testsupport::WriteFile;

const std::string kData = std::string(MGW_TEST_DATA_DIR) + "/reports/";

class ResultTest : public RouterTest {
 protected:
  // work_ ends with a slash because file names are appended to it directly. The message table is
  // copied in because subjects and report labels are looked up there, and the short date is reset
  // after WIN.INI is written so that the cached format does not win.
  void SetUp() override {
    RouterTest::SetUp();
    std::filesystem::copy_file(kData + "TABLEENU.MSG",
                               install_.file("TABLEENU.MSG"));
    WriteFile(windows_.file("WIN.INI"), "[Intl]\r\nsShortDate=dd/MM/yyyy\r\n");
    router::ResetShortDateFormat();
    work_ = install_.path() + "/MG/";
    std::filesystem::create_directories(work_);
    list_.SetPlainMode();
  }

  // SERVMAIL.DAT with an Exchange service, then two SMTP services.
  void WriteMailServices() {
    // The order matters to the tests: a search for SMTP has to pass over the Exchange entry and
    // stop at the first of the two SMTP services, which differ in name and gateway path.
    CListService services;
    const struct {
      const char* name;
      MVIA viaIn;
      const char* gateway;
    } rows[] = {{"exchange", MVIA_EXCHANGE, "/gw/exchange/"},
                {"smtp-first", MVIA_SMTP, "/gw/first/"},
                {"smtp-second", MVIA_SMTP, "/gw/second/"}};
    for (const auto& row : rows) {
      auto* service = new CService;
      service->ServiceName = row.name;
      service->ViaIn = row.viaIn;
      service->ViaOut = MVIA_FAXSERVER;
      service->GatewayPath = row.gateway;
      service->OutPath = work_;
      services.AddServiceList(service);
    }
    // An ASSERT leaves only this helper, not the calling test, which would carry on without the
    // service file.
    ASSERT_EQ(services.SaveService(Data("SERVMAIL.DAT")), 1);
  }
  // The implicit service through which the mail pass fetches returned
  // messages.
  void MakeConversionService() {
    service_.ServiceName = "cptrenduconversion";
    service_.ViaIn = MVIA_CONVERSION;
    service_.ViaOut = MVIA_CONVERSION;
    service_.OutPath = work_;
  }
  // A message from Jones (code `via`) to Smith's fax, with one page file.
  void MakeMessage(MVIA via, const std::string& status) {
    // The via code is the sender's mail system, and by it the mail service for the way back is
    // chosen. The status text is stored as given, with any leading "$".
    message_.Sender.Name = "Jones";
    message_.Sender.Address = "jones@example.com";
    message_.Sender.Via = via;
    message_.Subject = "Offer";
    auto* to = new CCorrespondent;
    to->Name = "Smith";
    to->Address = "0471";
    to->Via = MVIA_FAXSERVER;
    message_.AddRecipient(to);
    page_ = work_ + "PAGE0001.TIF";
    WriteFile(page_, "II*\0page");
    auto* item = new CFileItem;
    item->PutItem(page_, "page", "", 8, FILE_TIFFPAGE, 1);
    message_.AddFile(item);
    message_.Result.StatusText = status;
  }
  // Reads the first file of the message, since the report is placed ahead of the returned pages. A
  // message without files gives an empty text, so that a failed check prints instead of crashing.
  std::string ReportOf(const CMessage& message) const {
    if (message.Files.empty()) return "";
    return ReadFile(message.Files.front()->Path);
  }
  bool HasLine(const std::string& text) const { return routertest::HasActivityLine(list_, text); }

  std::string work_;
  std::string page_;
  CService service_;
  CMessage message_;
  CListBoxActivity list_;
  CMessageProcessor processor_;
};

TEST_F(ResultTest, ReturnedRenderingFailuresBecomeReceiptsThroughTheMailService) {
  // The "$" marks a returned status and is removed. The first four digits are the code and the
  // rest is detail: $0302WORD.DOC has a text of its own that shows only WORD.DOC, while
  // $0301PLAN.DOC falls under the general "Status:" line with the whole text.
  struct Row {
    const char* status;
    const char* statusAfter;
    const char* subject;
    const char* statusLine;
  } rows[] = {
      {"$0300", "0300", "Rejected Smith (0471)", "Status: 0300"},
      {"$0301PLAN.DOC", "0301PLAN.DOC", "Rejected Smith (0471)",
       "Status: 0301PLAN.DOC"},
      {"$0302WORD.DOC", "0302WORD.DOC", "No application for Smith",
       "No application for:WORD.DOC"},
      {"$0303", "0303", "Rejected Smith (0471)", "Status: 0303"},
  };
  WriteMailServices();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    // The message is shared by all rows and was turned into a receipt by the one before, so it is
    // emptied and built again.
    message_.ClearMsg();
    MakeMessage(MVIA_SMTP, row.status);
    // Needed in each row, because the call below replaces the contents of service_ with those of
    // the mail service it finds.
    MakeConversionService();
    service_.SvcText33 = "/install/MG/CLAIMED.$CP";

    ASSERT_EQ(processor_.ProcessStatusBackForTFax(&list_, &service_, &message_),
              1);
    // The first SMTP service, turned round: delivered by the SMTP connector.
    EXPECT_EQ(service_.ServiceName, "smtp-first");
    // The claimed queue record stays named, so the pass deletes it.
    EXPECT_EQ(service_.SvcText33, "/install/MG/CLAIMED.$CP");
    EXPECT_EQ(service_.GatewayPath, "/gw/first/");
    // The service was saved with ViaIn SMTP and ViaOut fax server; both are swapped, since the
    // receipt travels from the fax side to mail.
    EXPECT_EQ(service_.ViaIn, MVIA_FAXSERVER);
    EXPECT_EQ(service_.ViaOut, MVIA_SMTP);

    EXPECT_EQ(message_.Status, 2);
    EXPECT_EQ(message_.Result.StatusText, row.statusAfter);
    EXPECT_EQ(message_.Subject, row.subject);
    EXPECT_EQ(message_.Files.front()->Name, "Receipt");
    EXPECT_NE(ReportOf(message_).find("Status code : \n" +
                                      std::string(row.statusLine) + "\n\n"),
              std::string::npos)
        << ReportOf(message_);
    ASSERT_EQ(message_.RecipientCount, 1);
    EXPECT_EQ(message_.Recipients.front()->Via, MVIA_SMTP);
    EXPECT_EQ(message_.Recipients.front()->Domain, "example.com");
    EXPECT_EQ(message_.Sender.Name, "Corvane");
    EXPECT_TRUE(HasLine("Returned status processing"));
  }
}

TEST_F(ResultTest, ReturnedMessageWithoutMailServiceIsReportedAndKept) {
  WriteMailServices();
  // None of the saved services has this incoming code, so the lookup comes back empty-handed and
  // the call returns 0.
  MakeMessage(MVIA_NOTES, "$0301PLAN.DOC");
  MakeConversionService();

  EXPECT_EQ(processor_.ProcessStatusBackForTFax(&list_, &service_, &message_),
            0);
  // On failure the service is left as the conversion service and not half replaced.
  EXPECT_EQ(service_.ServiceName, "cptrenduconversion");
  EXPECT_EQ(message_.FileCount, 1);  // no receipt was built
  EXPECT_TRUE(HasLine("no mail service for mail system 3"));
  EXPECT_TRUE(list_.WasLastLineLogged());

  // The record is kept in the data directory and still names its page,
  // which outlives the message.
  std::vector<platform::FileEntry> kept;
  ASSERT_TRUE(platform::FindFiles(Data("RETURNED"), "*.$CP", &kept));
  ASSERT_EQ(kept.size(), 1u);
  // Cleared before the check below, because clearing a message could otherwise take its page file
  // along and leave the kept record pointing at nothing.
  message_.ClearMsg();
  EXPECT_TRUE(platform::Exists(page_));
  CMessage reloaded;
  ASSERT_EQ(reloaded.ChargeMessage(Data("RETURNED/") + kept[0].name), 1);
  // The "$" is still there: the record was saved as it came, not after the status had been
  // stripped.
  EXPECT_EQ(reloaded.Result.StatusText, "$0301PLAN.DOC");
  ASSERT_EQ(reloaded.FileCount, 1);
  EXPECT_EQ(reloaded.Files.front()->Path, page_);
}

TEST_F(ResultTest, WithoutServiceFileNothingMatchesAndAnEmptyFileIsCreated) {
  // WriteMailServices is left out on purpose; the lookup itself creates SERVMAIL.DAT with no bytes
  // in it.
  MakeMessage(MVIA_SMTP, "$0300");
  MakeConversionService();
  EXPECT_EQ(processor_.ProcessStatusBackForTFax(&list_, &service_, &message_),
            0);
  EXPECT_EQ(platform::FileSize(Data("SERVMAIL.DAT")), 0);
}

TEST_F(ResultTest, FaxResultsBecomeReportMessages) {
  // Only the exact status "0" counts as sent and gives Status 0; the other codes give 2. The
  // subject names the recipient, else the fax number, else three question marks. These are written
  // with \? in the literals so that they can never form a trigraph.
  struct Row {
    const char* status;
    const char* recipientName;
    const char* faxNumber;
    int recipients;
    int keepPages;
    int statusAfter;
    const char* subject;
    const char* title;
    int files;
  } rows[] = {
      {"0", "", "0471", 1, 1, 0, "Sent to 0471 in 01'05\"", "Fax sent", 2},
      {"0", "Smith", "0471", 1, 0, 0, "Sent to Smith in 01'05\"", "Fax sent",
       1},  // the pages are not returned: the report is the only file
      {"0", "", "", 1, 1, 0, "Sent to \?\?\? in 01'05\"", "Fax sent", 2},
      {"0290", "Smith", "0471", 1, 1, 2, "Bad number 0471 for Smith",
       "Fax rejected", 2},
      {"0290", "", "", 1, 1, 2, "Bad number \?\?\? for \?\?\?", "Fax rejected",
       2},
      {"PREVIEW", "Smith", "0471", 1, 1, 2, "Held for Smith",
       "Fax for Preview", 2},
      // "0000" is not the sent code.
      {"0000", "Smith", "0471", 1, 1, 2, "Fax to Smith", "Fax rejected", 2},
      // Several recipients: no subject; the report still follows the code.
      {"0", "Smith", "0471", 2, 1, 9, "", "Fax sent", 2},
  };
  // Gives the report the priority 4 checked at the end of each row.
  WriteDriverIni("[AR]\r\nDisplayPriority=4\r\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.status) + "/" + row.recipientName + "/" +
                 std::to_string(row.keepPages));
    message_.ClearMsg();
    MakeMessage(MVIA_SMTP, row.status);
    if (row.recipients == 2) {
      auto* other = new CCorrespondent;
      other->Name = "Brown";
      other->Via = MVIA_FAXSERVER;
      message_.AddRecipient(other);
    }
    // A value that processing does not set by itself, so the row with two recipients, which
    // expects 9, shows that Status was left alone.
    message_.Status = 9;
    message_.RecipientName = row.recipientName;
    message_.Result.FaxNumber = row.faxNumber;
    message_.Result.Duration = "01'05\"";
    message_.Result.Detail = "17/12/01 13:45:12";
    service_.ServiceName = "cptrendu";
    service_.ViaIn = MVIA_FAXSERVER;
    service_.ViaOut = MVIA_SMTP;
    service_.OutPath = work_;
    // Nonzero returns the fax pages with the report. With 0 they are dropped from the message and
    // the page file is deleted too, which the Exists check below confirms.
    service_.SvcValue11 = row.keepPages;

    ASSERT_EQ(processor_.ProcessStatusBack(&list_, &service_, &message_), 1);
    EXPECT_EQ(message_.Status, row.statusAfter);
    EXPECT_EQ(message_.Subject, row.subject);
    // rfind with position 0 can match only at the very start, so this tests that the report begins
    // with a line end and the title.
    EXPECT_EQ(ReportOf(message_).rfind(std::string("\n") + row.title, 0), 0u)
        << ReportOf(message_);
    ASSERT_EQ(message_.FileCount, row.files);
    EXPECT_EQ(message_.Files.front()->Name, "Receipt");
    EXPECT_EQ(platform::Exists(page_), row.files == 2);
    if (row.files == 2 && row.recipients == 1) {
      // The page came in under the name "page" and is renamed for the mail reader.
      EXPECT_EQ(message_.Files.back()->Name, "Fax1.tif");
    }
    // The original subject, kept here because Subject itself is overwritten or emptied.
    EXPECT_EQ(message_.Result.Extra, "Offer");
    EXPECT_EQ(message_.Sender.Name, "Corvane");
    EXPECT_EQ(message_.Sender.CoverSheet, "specify");
    EXPECT_EQ(message_.Priority, 4);
    // The recipients are those the fetching connector put in.
    EXPECT_EQ(message_.Recipients.front()->Name, "Smith");
  }
}

TEST_F(ResultTest, PreviewStaysAPreviewWhenTheTableHasAnEntryForItsFirstFourCharacters) {
  // The table is looked up by the first four characters, so PREVIEW finds [PREV] and takes its
  // subject, with <NOM> replaced by Smith. The report kind still has to follow the full status, or
  // the title would be that of a rejected fax.
  WriteFile(install_.file("TABLEENU.MSG"),
            ReadFile(kData + "TABLEENU.MSG") +
                "[PREV]\r\nSubject=Preview of <NOM>\r\nItem=Preview.\r\n");
  MakeMessage(MVIA_SMTP, "PREVIEW");
  message_.RecipientName = "Smith";
  service_.ViaOut = MVIA_SMTP;
  service_.OutPath = work_;
  ASSERT_EQ(processor_.ProcessStatusBack(&list_, &service_, &message_), 1);
  EXPECT_EQ(message_.Subject, "Preview of Smith");
  EXPECT_EQ(ReportOf(message_).rfind("\nFax for Preview", 0), 0u)
      << ReportOf(message_);
}

TEST_F(ResultTest, ReportFileThatCannotBeWrittenFailsTheResult) {
  MakeMessage(MVIA_SMTP, "0");
  service_.ViaOut = MVIA_SMTP;
  // The directory does not exist, so the report file cannot be created there.
  service_.InPath = install_.path() + "/missing/";
  EXPECT_EQ(processor_.ProcessStatusBack(&list_, &service_, &message_), 0);
  // The sender has not become Corvane and no file was added: a failed call leaves the message fit
  // to be tried again.
  EXPECT_EQ(message_.Sender.Name, "Jones");
  EXPECT_EQ(message_.FileCount, 1);
}

TEST_F(ResultTest, DisplayPriorityFromTheSettings) {
  struct Row {
    // 0, 2 and 5 are taken as they stand; 9 and -1 are out of range and give 1, as does a missing
    // entry.
    const char* value;
    int priority;
  } rows[] = {{nullptr, 1}, {"9", 1}, {"-1", 1}, {"0", 0}, {"5", 5}, {"2", 2}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value ? row.value : "absent");
    for (int incoming : {0, 1}) {
      const char* section = incoming ? "Incoming" : "AR";
      const char* other = incoming ? "AR" : "Incoming";
      // The section that does not apply always holds 3, which no row expects, so reading the wrong
      // one is noticed.
      std::string ini = std::string("[") + other + "]\r\nDisplayPriority=3\r\n";
      if (row.value) {
        ini += std::string("[") + section + "]\r\nDisplayPriority=" +
               row.value + "\r\n";
      }
      WriteDriverIni(ini);
      CMessage message;
      // Differs from every expected value, which shows that Priority is set even when the entry is
      // missing.
      message.Priority = 7;
      processor_.DisplayPriority(&message, incoming);
      EXPECT_EQ(message.Priority, row.priority) << section;
    }
  }
}

}  // namespace
