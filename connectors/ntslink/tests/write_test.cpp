// The Notes connector's writer: messages become memos in the hub's
// mail.box, which notes-standin route delivers to the mail files.
#include <filesystem>

#include "connectors/ntslink/tests/notesfixture.h"
#include "msgkit/correspondent.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"

namespace {

namespace fs = std::filesystem;

// Each test builds a CMessage with the helpers below, hands it to a CVianot made on the same
// message, and reads the result back from the databases under the hub directory. The person
// document posted in SetUp is what lets the route command turn "Jane Doe" into mail/jane.nsf;
// tests that do not route look at the memo while it still lies in mail.box.
class NotesWrite : public NotesFixture {
 protected:
  void SetUp() override {
    NotesFixture::SetUp();
    Standin({"post", tmp_.file("hub/names.nsf"), "Form=Person",
             "FullName=CN=Jane Doe/O=Acme,Jane Doe", "MailFile=mail/jane.nsf"});
  }

  // The name is given twice, as name and as display name. The copy number picks the header item: 0
  // ends in SendTo, 1 in CopyTo, 2 in BlindCopyTo. The new correspondent is handed to the message
  // as a raw pointer and is not deleted here.
  static void AddRecipient(CMessage& message, const std::string& name, MVIA via,
                           const std::string& address, const std::string& domain, int copy) {
    auto* recipient = new CCorrespondent;
    recipient->PutCorrespondent(name, via, address, "", domain, "", "", "", name,
                                static_cast<COPYTYPE>(copy), "", "", "", ADRESS_PLAIN);
    message.AddRecipient(recipient);
  }
  static void AddFile(CMessage& message, const std::string& path, const std::string& name,
                      FILETYPE type) {
    // The size comes from the disk, and fs::file_size throws when the path does not exist, so the
    // work file has to be written before this call.
    auto* file = new CFileItem;
    file->PutItem(path, name, "", static_cast<long>(fs::file_size(path)), type, 1);
    message.AddFile(file);
  }
  // A rejection notice for Jane: the report text first.
  void Notice(CMessage& message) {
    message.Status = 0;
    message.Priority = 2;
    message.Subject = "Rejected: Offer";
    message.GetSender()->PutCorrespondent("Fax gateway", MVIA_NOTES, "Fax gateway", "", "", "", "",
                                          "", "Fax gateway", static_cast<COPYTYPE>(3), "", "", "",
                                          ADRESS_PLAIN);
    // The name is given last name first, and the writer has to turn it: "Doe, Jane" with domain
    // Acme is expected as "Jane Doe@Acme".
    AddRecipient(message, "Doe, Jane", MVIA_NOTES, "Doe, Jane", "Acme", 0);
    AddRecipient(message, "Ann", MVIA_FAXSERVER, "5551234", "FAX", 1);
    // The report has CR LF line ends, while the memo's Body is expected with plain LF.
    AddFile(message, WorkFile("REPORT.TXT", "Status code : 0291\r\nline two\r\n"), "report.txt",
            FILE_TEXT);
    AddFile(message, WorkFile("PAGE.TIF", "tiff bytes"), "page.tif", FILE_OTHER);
  }

  int Memos(const std::string& database) { return static_cast<int>(Notes(database).size()); }
};

TEST_F(NotesWrite, NoticeIsDepositedAndRoutedToJanesMailFile) {
  CMessage message;
  Notice(message);
  // Counted before the driver exists, because its constructor opens the mail file; that one handle
  // is the difference allowed after PutMessage.
  const int handles = OpenHandles();
  CVianot driver(&service, &message);
  ASSERT_EQ(driver.PutMessage(&message), 1);
  EXPECT_EQ(OpenHandles(), handles + 1) << "only the driver's mail file stays open";
  const auto box = Notes("mail.box");
  ASSERT_EQ(box.size(), 1u);
  const notesstandin::Note& memo = box[0];
  // Only the Notes recipient is routed. The fax recipient is named in CopyTo for the reader but
  // must not appear in the route.
  EXPECT_EQ(memo.route, std::vector<std::string>{"Jane Doe@Acme"});
  EXPECT_EQ(*memo.Item("SendTo"), "Jane Doe@Acme");
  EXPECT_EQ(*memo.Item("CopyTo"), "5551234@FAX");
  EXPECT_EQ(*memo.Item("Form"), "Memo");
  EXPECT_EQ(*memo.Item("Subject"), "Rejected: Offer");
  EXPECT_EQ(*memo.Item("From"), "Fax gateway");
  EXPECT_EQ(*memo.Item("DeliveryPriority"), "H");
  EXPECT_EQ(*memo.Item("DeliveryReport"), "B");
  EXPECT_EQ(memo.Item("ReturnReceipt"), nullptr);
  EXPECT_EQ(*memo.Item("Body"), "Status code : 0291\nline two\n");
  // The text report has become the Body, so of the two files only the TIFF is left to attach.
  ASSERT_EQ(memo.attachments.size(), 1u);
  EXPECT_EQ(memo.attachments[0].first, "page.tif");
  // After a successful write both work files are gone, the one used as body as well as the
  // attached one.
  EXPECT_FALSE(fs::exists(tmp_.file("MG/REPORT.TXT")));
  EXPECT_FALSE(fs::exists(tmp_.file("MG/PAGE.TIF")));

  Standin({"route", tmp_.file("hub")});
  EXPECT_EQ(Memos("mail.box"), 0);
  const auto jane = Notes("mail/jane.nsf");
  ASSERT_EQ(jane.size(), 1u);
  EXPECT_EQ(*jane[0].Item("Subject"), "Rejected: Offer");
  ASSERT_EQ(jane[0].attachments.size(), 1u);
  // An attachment is a pair: first is the name shown, second the name of the stored file inside
  // the database directory. Reading the latter proves that the content travelled with the memo.
  EXPECT_EQ(testsupport::ReadFile(tmp_.file("hub/mail/jane.nsf/") + jane[0].attachments[0].second),
            "tiff bytes");
}

TEST_F(NotesWrite, UnknownRecipientGetsAReportButAReportGetsNone) {
  CMessage message;
  message.Subject = "Hello";
  message.GetSender()->PutCorrespondent("Jane Doe", MVIA_NOTES, "Jane Doe", "", "", "", "", "",
                                        "Jane Doe", static_cast<COPYTYPE>(3), "", "", "",
                                        ADRESS_PLAIN);
  // No person document exists for this name, so routing fails and the report goes back to the
  // sender, Jane.
  AddRecipient(message, "Nobody", MVIA_NOTES, "Nobody", "Acme", 0);
  CVianot driver(&service, &message);
  ASSERT_EQ(driver.PutMessage(&message), 1);
  Standin({"route", tmp_.file("hub")});
  auto jane = Notes("mail/jane.nsf");
  ASSERT_EQ(jane.size(), 1u);
  EXPECT_EQ(*jane[0].Item("Form"), "NonDelivery Report");
  EXPECT_NE(jane[0].Item("FailureReason")->find("Nobody@Acme"), std::string::npos);

  // A report that cannot be delivered makes no report of its own.
  Standin({"post", tmp_.file("hub/mail.box"), "Form=NonDelivery Report", "From=Jane Doe",
           "route=Nobody@Acme"});
  // The count for Jane stays at 1 from the first pass and mail.box ends empty, so the
  // undeliverable report was dropped rather than returned or kept.
  Standin({"route", tmp_.file("hub")});
  EXPECT_EQ(Memos("mail/jane.nsf"), 1);
  EXPECT_EQ(Memos("mail.box"), 0);
}

TEST_F(NotesWrite, TheFirstSmallTextIsTheBodyAndEveryOtherFileIsAttached) {
  // The limit is inclusive: 64000 bytes still become the body, 64001 are attached. In that second
  // case second.txt is small enough but does not move up to be the body; both texts are attached
  // and Body is absent.
  const struct {
    std::size_t firstSize;
    bool body;
  } cases[] = {{64000, true}, {64001, false}, {1, true}};
  for (const auto& c : cases) {
    CMessage message;
    message.Subject = "Sizes";
    AddRecipient(message, "Jane Doe", MVIA_NOTES, "Jane Doe", "Acme", 0);
    AddFile(message, WorkFile("FIRST.TXT", std::string(c.firstSize, 'x')), "first.txt", FILE_TEXT);
    AddFile(message, WorkFile("SECOND.TXT", "second"), "second.txt", FILE_TEXT);
    AddFile(message, WorkFile("EMPTY.TXT", ""), "empty.txt", FILE_TEXT);
    CVianot driver(&service, &message);
    ASSERT_EQ(driver.PutMessage(&message), 1) << c.firstSize;
    auto box = Notes("mail.box");
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(box[0].Item("Body") != nullptr, c.body) << c.firstSize;
    // With a body only second.txt is attached, without one first.txt and second.txt are. The empty
    // file never counts in either case.
    EXPECT_EQ(box[0].attachments.size(), c.body ? 1u : 2u) << c.firstSize;
    EXPECT_EQ(box[0].attachments.back().first, "second.txt");
    EXPECT_FALSE(fs::exists(tmp_.file("MG/EMPTY.TXT"))) << "an empty file is consumed too";
    // The note is removed so that the next case again finds exactly one memo in the box.
    fs::remove(notesstandin::NotePath(tmp_.file("hub/mail.box"), box[0].id));
  }
}

TEST_F(NotesWrite, NamesAreWrittenFirstNameFirstAndRelativePathsFromTheStart) {
  CMessage message;
  // Three rules meet here: the name is turned, the blank before the comma goes, and the domain
  // field wins over the one written in the address, which gives "Jane Doe@Acme".
  AddRecipient(message, "x", MVIA_NOTES, "Doe , Jane@Elsewhere", "Acme", 0);
  // Without a domain no "@" is added, and copy type 2 puts the name in BlindCopyTo while it is
  // still routed.
  AddRecipient(message, "y", MVIA_NOTES, "Ray,Carl", "", 2);
  // A fax recipient's name is not turned: it stays "Doe, Ann@FAX" in SendTo and is left out of the
  // route.
  AddRecipient(message, "z", MVIA_FAXSERVER, "Doe, Ann", "FAX", 0);
  // A file named relative to the directory the drivers started in.
  const std::string relative =
      fs::relative(WorkFile("REL.TXT", "relative body"), platform::CurrentDirectory()).string();
  auto* file = new CFileItem;
  // The 13 is the length of "relative body". The Body read back has one character more, since a
  // line end is added to a last line that lacks one.
  file->PutItem("./" + relative, "rel.txt", "", 13, FILE_TEXT, 1);
  message.AddFile(file);
  CVianot driver(&service, &message);
  ASSERT_EQ(driver.PutMessage(&message), 1);
  const auto box = Notes("mail.box");
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(box[0].route, (std::vector<std::string>{"Jane Doe@Acme", "Carl Ray"}));
  EXPECT_EQ(*box[0].Item("SendTo"), "Jane Doe@Acme,Doe, Ann@FAX");
  EXPECT_EQ(*box[0].Item("BlindCopyTo"), "Carl Ray");
  EXPECT_EQ(*box[0].Item("Body"), "relative body\n");
}

TEST_F(NotesWrite, RtfBodyGoesThroughTheImportFilter) {
  CMessage message;
  AddRecipient(message, "Jane Doe", MVIA_NOTES, "Jane Doe", "Acme", 0);
  // The item is typed FILE_OTHER and still becomes the rich body, so the choice does not hang on
  // FILE_RTF being set.
  AddFile(message, WorkFile("BODY.RTF", "{\\rtf1\\ansi {\\b bold}}"), "body.rtf", FILE_OTHER);
  CVianot driver(&service, &message);
  ASSERT_EQ(driver.PutMessage(&message), 1);
  const auto box = Notes("mail.box");
  ASSERT_EQ(box.size(), 1u);
  EXPECT_EQ(*box[0].Item("$RichBody"), "{\\rtf1\\ansi {\\b bold}}");
  // The work directory must be empty afterwards: neither the RTF file nor anything made during the
  // import may remain.
  for (const auto& entry : fs::directory_iterator(tmp_.file("MG")))
    ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(NotesWrite, SettingsThatShapeTheMemo) {
  // Without a mail server nothing is written.
  WriteNotesIni("TCPIP");
  // This ini names a domain and a server path but no mail server, which is the one condition this
  // block tests. PutMessage has to return 0 and leave the box empty.
  testsupport::WriteFile(tmp_.file("windows/NOTES.INI"),
                         "[Notes]\nDomain=Acme\n[Servers]\nhub/acme=" + tmp_.file("hub") + "\n");
  {
    CMessage message;
    AddRecipient(message, "Jane Doe", MVIA_NOTES, "Jane Doe", "Acme", 0);
    CVianot driver(&service, &message);
    EXPECT_EQ(driver.PutMessage(&message), 0);
    EXPECT_EQ(Memos("mail.box"), 0);
  }
  WriteNotesIni("TCPIP");
  SetDriverIni("[VidavadOza]\r\nViaOut=23\r\n");
  {
    CMessage message;
    // The reader uses the same pairing: GetTheMessage sets ReceiptRequest to 3 when the
    // ReturnReceipt item reads "1".
    message.ReceiptRequest = 3;
    message.Priority = 0;
    AddRecipient(message, "Jane Doe", MVIA_NOTES, "Jane Doe", "Acme", 0);
    CVianot driver(&service, &message);
    ASSERT_EQ(driver.PutMessage(&message), 1);
    const auto box = Notes("mail.box");
    ASSERT_EQ(box.size(), 1u);
    EXPECT_EQ(*box[0].Item("_ViewIcon"), "47");
    EXPECT_EQ(*box[0].Item("ReturnReceipt"), "1");
    EXPECT_EQ(*box[0].Item("DeliveryPriority"), "L");
  }
  // A list message is no memo; without integrated options it is only consumed.
  {
    CMessage message;
    // This remark marks the list message. The memo count of 1 below is the one left by the block
    // before, so nothing was added, yet the file is deleted.
    message.Result.Remark = "$letter$";
    AddFile(message, WorkFile("LETTER.INI", "[Letter]\r\nFile1=Head\r\n"), "letter.ini", FILE_OTHER);
    CVianot driver(&service, &message);
    EXPECT_EQ(driver.PutMessage(&message), 1);
    EXPECT_EQ(Memos("mail.box"), 1);
    EXPECT_FALSE(fs::exists(tmp_.file("MG/LETTER.INI")));
  }
}

TEST_F(NotesWrite, ResultMemoCarriesTheReportsSubjectAndReturnAddress) {
  // The view has to exist before a driver is built, because the constructor looks for it and
  // writes IntegratedOptions accordingly.
  Standin({"view", tmp_.file("hub/names.nsf"), "CRProfileView"});
  // A report with a status code gives TIF, the same report without one gives PREVIEW, and two
  // recipients give a plain memo with no result items. A text that holds none of the labels gives
  // MGW. In the first case the code stands on the line after its label.
  const struct {
    std::string report;
    const char* form;
    const char* receipt;  // nullptr: no result items
  } cases[] = {
      {"Status code : \n0000\nOriginal Fax Subject : Offer\nRecipient : Ann\nFax number : 555\n",
       "FaxMemo", "TIF"},
      {"Original Fax Subject : Offer\nRecipient : Ann\nFax number : 555\n", "FaxMemo", "PREVIEW"},
      {"Original Fax Subject : Offer\nRecipient : Ann/1\nRecipient : Bob/2\n", "Memo", nullptr},
      {"no report\n", "FaxMemo", "MGW"},
  };
  for (const auto& c : cases) {
    CMessage message;
    message.Status = 2;
    AddRecipient(message, "Jane Doe", MVIA_NOTES, "Jane Doe", "Acme", 0);
    AddFile(message, WorkFile("REPORT.TXT", c.report), "report.txt", FILE_TEXT);
    CVianot driver(&service, &message);
    ASSERT_EQ(driver.PutMessage(&message), 1) << c.report;
    auto box = Notes("mail.box");
    ASSERT_EQ(box.size(), 1u);
    const notesstandin::Note& memo = box[0];
    EXPECT_EQ(*memo.Item("Form"), c.form) << c.report;
    if (c.receipt) {
      EXPECT_EQ(*memo.Item("FAXReturnReceipt"), c.receipt) << c.report;
      // For MGW the result items exist but are empty, since the report offered nothing to fill
      // them with. Otherwise name, number and domain are joined as "Ann@555@ FAX", with a blank
      // before the domain.
      const bool whole = std::string(c.receipt) != "MGW";
      EXPECT_EQ(*memo.Item("FAXOriginalSubject"), whole ? "Offer" : "") << c.report;
      EXPECT_EQ(*memo.Item("IntendedRecipient"), whole ? "Ann@555@ FAX" : "") << c.report;
    } else {
      EXPECT_EQ(memo.Item("FAXReturnReceipt"), nullptr) << c.report;
    }
    fs::remove(notesstandin::NotePath(tmp_.file("hub/mail.box"), memo.id));
  }
}

TEST_F(NotesWrite, AFailureAtAnyStepLeavesNoMemoTheFilesAndNoHandle) {
  // Each entry makes one library step fail. Whichever it is, the outcome must be the same: result
  // 0, no memo, both files kept and no extra handle.
  const char* steps[] = {"3811", "2109", "2113", "3805", "3803", "3802", "3810", "3806",
                         "3801", "3804", "2005", "2064", "2013"};
  for (const char* step : steps) {
    CMessage message;
    Notice(message);
    CVianot driver(&service, &message);
    // Counted after construction, unlike in the first test, so the driver's open mail file is
    // already included. The failure is also set only now, so it hits PutMessage and not the
    // opening of the session.
    const int handles = OpenHandles();
    Faults(std::string(step) + "=0x0312,1");
    EXPECT_EQ(driver.PutMessage(&message), 0) << step;
    EXPECT_EQ(Memos("mail.box"), 0) << step;
    EXPECT_TRUE(fs::exists(tmp_.file("MG/REPORT.TXT"))) << step;
    EXPECT_TRUE(fs::exists(tmp_.file("MG/PAGE.TIF"))) << step;
    EXPECT_EQ(OpenHandles(), handles) << step;
    WriteNotesIni("TCPIP");
  }
  // Once saved the memo is delivered, though closing it fails.
  CMessage message;
  Notice(message);
  CVianot driver(&service, &message);
  // Closing comes after the save, so the memo already lies in mail.box. Returning 0 here would
  // keep the files of a message that is in fact on its way.
  Faults("3808=0x0312,1");
  EXPECT_EQ(driver.PutMessage(&message), 1);
  EXPECT_EQ(Memos("mail.box"), 1);
  EXPECT_FALSE(fs::exists(tmp_.file("MG/REPORT.TXT")));
}

}  // namespace
