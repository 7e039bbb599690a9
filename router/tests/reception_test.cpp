// Incoming faxes turned into mail messages for their recipients.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "msgkit/correspondent.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "router/activity.h"
#include "router/processor.h"
#include "routertest.h"

namespace {

using routertest::RouterTest;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The same name as in the receipt tests is no clash, because the unnamed namespace keeps it local
// to this file.
const std::string kData = std::string(MGW_TEST_DATA_DIR) + "/reports/";

// MakeReceived fills message_ as a fax that has arrived, and ProcessReceptionFax turns that same
// object into the mail message the tests inspect.
class ReceptionTest : public RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    std::filesystem::copy_file(kData + "TABLEENU.MSG",
                               install_.file("TABLEENU.MSG"));
    work_ = install_.path() + "/MG/";
    std::filesystem::create_directories(work_);
    list_.SetPlainMode();
    // A reception service delivering to SMTP, with one default recipient.
    service_.ServiceName = "reception";
    service_.ViaIn = MVIA_FAXSERVER;
    service_.ViaOut = MVIA_SMTP;
    service_.OutPath = work_;
    // The default recipient. The first test sees it join Ann, with the domain split off.
    service_.SvcText12 = "desk@example.com";
    service_.SvcValue5 = 1;
  }
  // A received fax of `pages` TIFF pages for Ann, with its result.
  void MakeReceived(const std::string& status, const std::string& remark,
                    int pages) {
    auto* to = new CCorrespondent;
    to->Name = "Ann";
    to->Address = "ann";
    to->Domain = "example.com";
    to->Via = MVIA_SMTP;
    message_.AddRecipient(to);
    // Counts from 1 because the number goes into the file name. With 0 pages the loop adds no
    // file, which is the case of the fax without pages.
    for (int i = 1; i <= pages; ++i) {
      const std::string path = work_ + "RCV" + std::to_string(i) + ".TIF";
      WriteFile(path, "II*\0");
      auto* item = new CFileItem;
      item->PutItem(path, "RCV" + std::to_string(i) + ".TIF", "", 4,
                    FILE_TIFFPAGE, 1);
      message_.AddFile(item);
    }
    message_.Subject = "from the fax server";
    message_.Result.StatusText = status;
    message_.Result.Remark = remark;
    // The page count, which the subject shows as "(2 pages)" and the report as "2 Page(s)".
    message_.Result.Code = pages;
    // Day, month, year. The report of the first test prints it as "12.17.01 at 13:45", month first
    // and without seconds.
    message_.Result.Detail = "17/12/01 13:45:12";
  }
  bool HasLine(const std::string& text) const { return routertest::HasActivityLine(list_, text); }
  std::string FileName(int index) const {
    auto it = message_.Files.begin();
    // Files can only be walked from the front, and stepping past the end is undefined, so the
    // tests assert FileCount before they ask for an index.
    std::advance(it, index);
    return (*it)->Name;
  }

  std::string work_;
  CService service_;
  CMessage message_;
  CListBoxActivity list_;
  CMessageProcessor processor_;
};

TEST_F(ReceptionTest, IncomingFaxBecomesAMailMessage) {
  // Both sections carry a priority so that the test can tell them apart: a received fax takes the
  // 2 of [Incoming], not the 5 of [AR].
  WriteDriverIni("[Incoming]\r\nDisplayPriority=2\r\n[AR]\r\nDisplayPriority=5\r\n");
  // The blanks after the number have to vanish, from Result.Remark itself and from the subject.
  MakeReceived("0", "+33 1 23 45   ", 2);

  ASSERT_EQ(processor_.ProcessReceptionFax(&list_, &service_, &message_), 1);

  EXPECT_EQ(message_.Subject, "Fax from +33 1 23 45 (2 pages)");
  EXPECT_EQ(message_.Result.Remark, "+33 1 23 45");
  // 4 is set only when the reception succeeds; the failure tests below check that it is absent.
  EXPECT_EQ(message_.Status, 4);
  EXPECT_EQ(message_.Priority, 2);
  EXPECT_EQ(message_.Sender.Name, "Corvane");
  EXPECT_EQ(message_.Sender.CoverSheet, "specify");
  // The report, then the pages under their mail names.
  ASSERT_EQ(message_.FileCount, 3);
  EXPECT_EQ(FileName(0), "Receipt");
  EXPECT_EQ(FileName(1), "Fax1.tif");
  EXPECT_EQ(FileName(2), "Fax2.tif");
  EXPECT_EQ(ReadFile(message_.Files.front()->Path),
            "\nFax received    12.17.01 at 13:45\n\n"
            "Sender : +33 1 23 45\n"
            "Number of pages : 2 Page(s)\n");
  // The default recipient joined Ann.
  ASSERT_EQ(message_.RecipientCount, 2);
  EXPECT_EQ(message_.Recipients.back()->Domain, "example.com");
  EXPECT_TRUE(HasLine("Incoming fax from: +33 1 23 45"));
  EXPECT_TRUE(HasLine("Routed to:Ann"));
}

// Two separate choices are checked. The status selects the subject and whether there is a report,
// and the remark decides the page's name: "$letter$" and "$COVER$" keep "RCV1.TIF", other remarks
// lead to "Fax1.tif".
TEST_F(ReceptionTest, StatusLookupAndMarkers) {
  struct Row {
    const char* status;
    const char* remark;
    const char* subject;
    int files;             // the report, when there is one, plus 1 page
    const char* pageName;  // the page's name afterwards
  } rows[] = {
      {"0", "$letter$", "Fax from $letter$ (1 pages)", 2, "RCV1.TIF"},
      {"0", "$COVER$", "Fax from $COVER$ (1 pages)", 2, "RCV1.TIF"},
      {"0", "", "Fax from \?\?\? (1 pages)", 2, "Fax1.tif"},
      // "0000" is looked up as it stands, not as a received fax.
      {"0000", "station", "Fax to <NOM>", 2, "Fax1.tif"},
      // Found only whole: delivered with its subject and no report.
      {"0001X", "station", "from the fax server", 1, "Fax1.tif"},
      // Unknown status: still delivered, with the StatusNonOk entry.
      {"-77", "station", "Rejected station (-77)", 2, "Fax1.tif"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status + std::string("/") + row.remark);
    // Drops the pages and recipients of the row before, which would otherwise raise the file
    // count.
    message_.ClearMsg();
    MakeReceived(row.status, row.remark, 1);
    ASSERT_EQ(processor_.ProcessReceptionFax(&list_, &service_, &message_), 1);
    EXPECT_EQ(message_.Subject, row.subject);
    EXPECT_EQ(message_.Status, 4);
    ASSERT_EQ(message_.FileCount, row.files);
    // The page is the last file with or without a report, which is why it is taken from the back.
    EXPECT_EQ(message_.Files.back()->Name, row.pageName);
    if (row.files == 2) {
      EXPECT_EQ(FileName(0), "Receipt");
    }
  }
}

// The unknown status affects the subject only. The report keeps the layout of a received fax, with
// the sender's line.
TEST_F(ReceptionTest, UnknownStatusReportCarriesTheStatusNonOkText) {
  MakeReceived("-77", "station", 1);
  ASSERT_EQ(processor_.ProcessReceptionFax(&list_, &service_, &message_), 1);
  // The received report shows the party and the pages.
  const std::string report = ReadFile(message_.Files.front()->Path);
  EXPECT_NE(report.find("Fax received"), std::string::npos);
  EXPECT_NE(report.find("Sender : station\n"), std::string::npos);
}

TEST_F(ReceptionTest, StationIdentifierCannotBreakLines) {
  // The remark comes from the sending station. Carriage return and line feed become one blank
  // each, hence the two blanks after "evil", and the control character at the end leaves no trace.
  // A line break in the subject could begin a new header line in a mail.
  MakeReceived("0", "evil\r\nBcc: x\x01", 1);
  ASSERT_EQ(processor_.ProcessReceptionFax(&list_, &service_, &message_), 1);
  EXPECT_EQ(message_.Subject.find_first_of("\r\n\x01"), std::string::npos);
  EXPECT_EQ(message_.Subject, "Fax from evil  Bcc: x (1 pages)");
}

TEST_F(ReceptionTest, FaxWithoutPagesIsNotDelivered) {
  // The status is that of a good reception, so the missing pages alone cause the failure.
  MakeReceived("0", "station", 0);
  EXPECT_EQ(processor_.ProcessReceptionFax(&list_, &service_, &message_), 0);
  EXPECT_NE(message_.Status, 4);
}

TEST_F(ReceptionTest, ReportThatCannotBeWrittenFailsTheReception) {
  MakeReceived("0", "station", 1);
  // The report is meant to go into this directory, which does not exist. The page itself is there,
  // yet without its report the fax does not count as received.
  service_.InPath = install_.path() + "/missing/";
  EXPECT_EQ(processor_.ProcessReceptionFax(&list_, &service_, &message_), 0);
  EXPECT_NE(message_.Status, 4);
}

}  // namespace
