// Results and notices written into IN/ as gateway message files, and the
// option lists stored for the Exchange side's forms.
#include "connectors/exclink/exchwrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "connectors/exclink/tests/exchfixture.h"
#include "connectors/exclink/viaexch.h"
#include "msgkit/correspondent.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/resources.h"
#include "router/processor.h"
#include "testsupport/testsupport.h"

using testsupport::CrLfLines;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// 25 December 2001, 14:35:10 UTC, a Tuesday.
constexpr std::int64_t kChristmas = 1009290910;

// Builds the gateway, work, service and Windows directories in one temporary tree. A test fills
// message_ through the Add helpers, calls Put, and then looks at IN/ and at which source files are
// still there.
class ExchangeWriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // The resources are shared by the whole test program, so they are loaded only if an earlier
    // test has not done so.
    ASSERT_TRUE(platform::Resources().IsLoaded() ||
                platform::Resources().Load(std::string(MGW_BIN_DIR) + "/libenumgw32.so", &error))
        << error;
    gateway_ = dir_.file("gw/");
    std::filesystem::create_directories(gateway_ + "IN");
    std::filesystem::create_directories(dir_.file("work"));
    std::filesystem::create_directories(dir_.file("svc"));
    std::filesystem::create_directories(dir_.file("windows"));
    service_.GatewayPath = gateway_;
    // This text becomes the extension of the file written into IN/, which Written checks.
    service_.TypeExtension = "TMP";
    service_.ServiceDir = dir_.file("svc/");
    service_.OutPath = dir_.file("work/");
    service_.ViaIn = MVIA_EXCHANGE;
    service_.ViaOut = MVIA_EXCHANGE;
    service_.OemMode = 0;
    message_.DateTime = kChristmas;
    message_.SetPriority(1);
    message_.GetSender()->Address = "FAXGATE";
  }
  // Returns the new record so that a test can still change it after adding it, for example its
  // address type. The default copy type 0 makes a TO recipient and 1 a CC recipient.
  CCorrespondent* AddExchangeRecipient(const std::string& alias, int copyType = 0) {
    auto* to = new CCorrespondent;
    to->Via = MVIA_EXCHANGE;
    to->Address = alias;
    to->Domain = "/O=ACME/OU=LONDON";
    to->CopyType = static_cast<COPYTYPE>(copyType);
    message_.AddRecipient(to);
    return to;
  }
  // A negative recordSize stores the true length, and another value lets a test put a wrong size
  // in the record. The returned path is that of the file on disk, for checking later whether it
  // was deleted.
  std::string AddFile(const std::string& file, const std::string& bytes, FILETYPE type,
                      const std::string& name = "", long recordSize = -1) {
    const std::string path = dir_.file("work/" + file);
    WriteFile(path, bytes);
    auto* item = new CFileItem;
    item->PutItem(path, name, "", recordSize >= 0 ? recordSize : static_cast<long>(bytes.size()), type, 1);
    message_.AddFile(item);
    return path;
  }
  // Each call makes a new driver on the same service and message, so a second Put after a failed
  // one starts without driver state from the first.
  int Put() {
    CViaexch driver(&service_, &message_);
    return driver.PutMessage();
  }
  std::vector<std::string> In() const { return testsupport::DirectoryNames(gateway_ + "IN/"); }
  // The one file written into IN/.
  std::string Written() {
    const std::vector<std::string> names = In();
    // ASSERT macros can only be used in functions that return void, so the count is checked with
    // EXPECT and the function then leaves by hand.
    EXPECT_EQ(names.size(), 1u);
    if (names.size() != 1) return "";
    // The name has 12 characters: TGW, five more, and the four of ".TMP".
    EXPECT_TRUE(names[0].size() == 12 && names[0].rfind("TGW", 0) == 0 &&
                names[0].substr(8) == ".TMP")
        << names[0];
    return ReadFile(gateway_ + "IN/" + names[0]);
  }
  // A delivery report as the router's formatter writes it for Exchange.
  std::string Report(bool rejected) {
    // The report is made from a service and message of its own, so nothing set here reaches
    // message_. Smith and 0471 come back later as the return address "Smith@0471".
    CService service;
    service.ViaOut = MVIA_EXCHANGE;
    CMessage message;
    message.Result.Detail = "17/12/01 13:45:12";
    message.Result.Extra = "Offer";
    message.RecipientName = "Smith";
    message.Result.FaxNumber = "0471";
    CMessageProcessor processor;
    if (rejected)
      processor.BuildRejectedReport(&service, &message, "Line busy");
    else
      processor.BuildPreviewReport(&service, &message);
    return processor.ReportText;
  }

  testsupport::TempDir dir_;
  testsupport::ScopedEnv windows_{"WINDIR", dir_.file("windows")};
  std::string gateway_;
  CService service_;
  CMessage message_;
};

TEST_F(ExchangeWriteTest, ResultOfASentFax) {
  message_.SetKind(0);
  message_.Subject = "Quarterly figures";
  message_.QSMessageID = "000000001234";
  message_.QSMessageStatus = "30";
  message_.QSAddrNum = "-1";
  message_.QSAddrStatus = "20";
  AddExchangeRecipient("JSMITH");
  // The text has no line end of its own. The writer adds CR LF and counts it, so 100 bytes are
  // announced as 102 in the beginbody line.
  const std::string body(100, 'r');
  // The length is given because the bytes contain a NUL, at which a plain C string would end. The
  // CR LF and the 0x1A have to pass unchanged, and the attachment is announced with exactly 8
  // bytes.
  const std::string page("II*\0\r\n\x1a\xff", 8);
  const std::string bodyPath = AddFile("AAAAAAAA.TXT", body, FILE_TEXT, "AAAAAAAA.TXT");
  const std::string pagePath = AddFile("PAGE0001.TIF", page, FILE_TIFFPAGE, "PAGE0001.TIF");
  ASSERT_EQ(Put(), 1);
  // The lines before DATA: are the envelope and those after it the message's own headers, so
  // sender and recipient appear twice. The blank line after TO: ends the list of recipients.
  EXPECT_EQ(Written(),
            CrLfLines({"X-Tnef-Attach:", "ReturnAddr:", "MAIL FROM:FAXGATE",
                       "RCPT TO:/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH", "DATA:",
                       "X-Message-Class:IPM.NOTE.FAX.SENT", "Date:Tue, 25 Dec 2001 14:35:10 UT",
                       "From:FAXGATE", "TO:/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH", "",
                       "Subject:Quarterly figures", "Priority:Normal", "Importance:Normal",
                       "ReadReceipt:0", "DeliveryRequest:0", "QSMessageID:000000001234",
                       "QSMessageStatus:30", "QSAddrNum:-1", "QSAddrStatus:20",
                       "----beginbody:102"}) +
                body + "\r\n\r\n----endbody\r\n----beginattach:PAGE0001.TIF:8\r\n" + page +
                "\r\n----endattach\r\n");
  // Source files are deleted once their content is in the finished message file.
  EXPECT_FALSE(platform::Exists(bodyPath));
  EXPECT_FALSE(platform::Exists(pagePath));
}

TEST_F(ExchangeWriteTest, NoticesTakeTheirClassFromTheReport) {
  // A report that yields both party and number gives a return address, and the sender becomes the
  // recipient's own EX: address. A station text is put in brackets after the party, as in
  // "Smith[+33 1 23]@0471". Without a number the return address stays empty and FAXGATE remains
  // the sender.
  const struct {
    std::string report;
    const char* station;
    const char* messageClass;
    const char* returnAddress;
    const char* sender;
  } cases[] = {
      {Report(false), "", "IPM.NOTE.FAX.PREVIEW", "Smith@0471",
       "EX:/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH"},
      {Report(true), "+33 1 23", "IPM.NOTE.FAX.REJECTED", "Smith[+33 1 23]@0471",
       "EX:/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH"},
      // No fax-number line after the party: rejected, with the own sender.
      {"Status code : 0291\nRecipient : Smith\nNumber of pages : 0\n", "", "IPM.NOTE.FAX.REJECTED",
       "", "FAXGATE"},
      // Nothing the reader knows: a plain message.
      {"Hello\n", "", "IPM.NOTE.FAX", "", "FAXGATE"},
  };
  for (const auto& c : cases) {
    // One message object serves all the cases, so it is emptied first; the sender has to be set
    // again because clearing removes it.
    message_.ClearMsg();
    message_.GetSender()->Address = "FAXGATE";
    message_.SetKind(2);
    message_.Result.MessageClass = c.station;
    AddExchangeRecipient("JSMITH");
    AddFile("REPORT.TXT", c.report, FILE_TEXT);
    ASSERT_EQ(Put(), 1) << c.report;
    const std::string text = Written();
    // The line ends on both sides make this match a whole line. Without the last one, IPM.NOTE.FAX
    // would also be found in IPM.NOTE.FAX.PREVIEW.
    EXPECT_NE(text.find(std::string("\r\nX-Message-Class:") + c.messageClass + "\r\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find(std::string("\r\nReturnAddr:") + c.returnAddress + "\r\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find(std::string("\r\nMAIL FROM:") + c.sender + "\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("\r\nFrom:") + c.sender + "\r\n"), std::string::npos) << text;
    // Written accepts exactly one file in IN/, so this case's file has to go before the next case
    // runs.
    for (const std::string& name : In()) platform::DeleteFile(gateway_ + "IN/" + name);
  }
}

TEST_F(ExchangeWriteTest, LabelsFromTheMessageTableThatMgwIniNames) {
  const std::string tables = dir_.file("tables/");
  std::filesystem::create_directories(tables);
  // The report below is labelled Destinataire and Numero, so its party and number are found only
  // if the labels come from this table. MGW.INI in the private Windows directory leads to it.
  WriteFile(tables + "tableenu.msg", "[key]\r\nCsid=Destinataire\r\nFaxNumber=Numero\r\n");
  WriteFile(dir_.file("windows/MGW.INI"), "[MGW32]\r\nDirectory=" + tables + "\r\n");
  message_.SetKind(2);
  AddExchangeRecipient("JSMITH");
  AddFile("REPORT.TXT", "Destinataire : Smith\r\nNumero : 0471\r\n", FILE_TEXT);
  ASSERT_EQ(Put(), 1);
  const std::string text = Written();
  EXPECT_NE(text.find("\r\nReturnAddr:Smith@0471\r\n"), std::string::npos) << text;
  // A party and a number with no rejection text are taken as a preview notice.
  EXPECT_NE(text.find("\r\nX-Message-Class:IPM.NOTE.FAX.PREVIEW\r\n"), std::string::npos) << text;
}

TEST_F(ExchangeWriteTest, BlocksOfTheFiles) {
  message_.SetKind(4);
  message_.SetPriority(2);
  // The CR and the LF each become a blank in the written subject. If they stayed, the rest of the
  // text would start a line of its own and read as the start of an attachment.
  message_.Subject = "Hello\r\n----beginattach:x:1";
  AddExchangeRecipient("JSMITH");
  // The record has no name, so the block is named after the file on disk.
  const std::string doc = AddFile("ABCDEFGH.DOC", "document", FILE_OTHER, "");
  const std::string empty = AddFile("EMPTY.TXT", "", FILE_TEXT, "empty.txt");
  // This name has 13 characters and is replaced by the disk name B.PDF, while a 12-character name
  // such as PAGE0001.TIF is kept in the first test.
  const std::string longName = AddFile("B.PDF", "pdf", FILE_OTHER, "thirteen.char");
  // The record claims 70000 bytes but the file holds 12, and the block has to announce 12. A
  // reader that goes by the count would otherwise run far past the content.
  const std::string wrongSize = AddFile("C.BIN", "twelve bytes", FILE_OTHER, "c.bin", 70000);
  auto* missing = new CFileItem;  // a file that cannot be opened gets no block
  missing->PutItem(dir_.file("work/GONE.DOC"), "gone.doc", "", 10, FILE_OTHER, 1);
  message_.AddFile(missing);
  ASSERT_EQ(Put(), 1);
  const std::string text = Written();
  const std::size_t subject = text.find("\r\nSubject:");
  ASSERT_NE(subject, std::string::npos);
  // The empty first element stands for the CR LF in front of Subject:, where the compared part
  // begins. Priority 2 is written as Urgent with importance High, and the empty text file leaves a
  // body of length 0.
  EXPECT_EQ(text.substr(subject), CrLfLines({"", "Subject:Hello  ----beginattach:x:1", "Priority:Urgent",
                                             "Importance:High", "ReadReceipt:0", "DeliveryRequest:0",
                                             "----beginbody:0", "", "", "----endbody", "",
                                             "----beginattach:ABCDEFGH.DOC:8"}) +
                                      "document\r\n----endattach\r\n"
                                      "----beginattach:B.PDF:3\r\npdf\r\n----endattach\r\n"
                                      "----beginattach:c.bin:12\r\ntwelve bytes\r\n----endattach\r\n");
  EXPECT_FALSE(platform::Exists(doc));
  EXPECT_FALSE(platform::Exists(longName));
  EXPECT_FALSE(platform::Exists(wrongSize));
  EXPECT_TRUE(platform::Exists(empty));  // no block, so not deleted
}

TEST_F(ExchangeWriteTest, NothingIsWrittenWithoutAnAddressableRecipient) {
  message_.SetKind(0);
  const std::string body = AddFile("BODY.TXT", "text", FILE_TEXT);
  EXPECT_EQ(Put(), 0);  // no recipient at all
  EXPECT_TRUE(In().empty());
  CCorrespondent* to = AddExchangeRecipient("JSMITH");
  AddExchangeRecipient("", 1);  // a CC recipient without address
  // One recipient without an address stops the whole message, even though JSMITH could be
  // addressed. Nothing reaches IN/ and the body file stays, so the message can be put again.
  EXPECT_EQ(Put(), 0);
  EXPECT_TRUE(In().empty());
  EXPECT_TRUE(platform::Exists(body));
  message_.Recipients.pop_back();
  // The count is kept apart from the list, so removing a recipient by hand has to lower it as
  // well.
  --message_.RecipientCount;
  to->Address = "JSMITH";
  EXPECT_EQ(Put(), 1);
  EXPECT_EQ(In().size(), 1u);
  // The body is deleted only now, after the attempt that succeeded.
  EXPECT_FALSE(platform::Exists(body));
}

TEST_F(ExchangeWriteTest, AFailedFinalRenameLeavesNothingBehind) {
  // A type text that cannot be a file name's extension: the whole file is
  // written, but cannot get its final name.
  service_.TypeExtension = "T/X";
  message_.SetKind(0);
  AddExchangeRecipient("JSMITH");
  const std::string body = AddFile("BODY.TXT", "text", FILE_TEXT);
  EXPECT_EQ(Put(), 0);
  // IN/ has to be empty of the unfinished file too, not only of the final name. The source file is
  // kept because its content was not delivered.
  EXPECT_TRUE(In().empty());
  EXPECT_TRUE(platform::Exists(body));
}

// Address type 3 is mixed with a plain address to show that the order of adding is kept whatever
// the type: A1, A2, PLAIN, then the CC recipient.
TEST_F(ExchangeWriteTest, QueuedAddressesReachTheToPassInOrder) {
  message_.SetKind(0);
  for (const char* alias : {"A1", "A2"}) AddExchangeRecipient(alias)->AddressType = static_cast<ADRESSTYPE>(3);
  AddExchangeRecipient("PLAIN");
  CCorrespondent* cc = AddExchangeRecipient("CCED", 1);
  cc->AddressType = static_cast<ADRESSTYPE>(3);
  ASSERT_EQ(Put(), 1);
  const std::string text = Written();
  const std::string path = "/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=";
  EXPECT_NE(text.find("RCPT TO:" + path + "A1\r\nRCPT TO:" + path + "A2\r\nRCPT TO:" + path +
                      "PLAIN\r\nRCPT TO:" + path + "CCED\r\nDATA:"),
            std::string::npos)
      << text;
  // The blank line right after PLAIN shows that the TO: lines end there. CCED is expected among
  // the RCPT TO: lines only, with no header line of its own.
  EXPECT_NE(text.find("TO:" + path + "A1\r\nTO:" + path + "A2\r\nTO:" + path + "PLAIN\r\n\r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("CC:"), std::string::npos);
}

TEST_F(ExchangeWriteTest, OptionListsReplaceTheirTarget) {
  // This remark makes Put store option lists in the gateway directory instead of writing a
  // message: "$cover$" leads to cover.ini. No recipient is needed for it.
  message_.Result.Remark = "$cover$";
  WriteFile(gateway_ + "cover.ini", "old");
  const std::string first = AddFile("ONE.INI", "[Cover]\r\nFile1=first\r\n", FILE_OTHER, "one.ini");
  // Two.INI counts as an option list despite its capitals. It comes after one.ini and replaces it,
  // so only File1=second is left in cover.ini.
  const std::string second = AddFile("TWO.INI", "[Cover]\r\nFile1=second\r\n", FILE_OTHER, "Two.INI");
  const std::string other = AddFile("NOTE.TXT", "note", FILE_TEXT, "note.txt");
  // A name that is nothing but ".ini" does not count as an option list; if it did, its content "x"
  // would be the last one stored.
  const std::string dotFirst = AddFile("X.TXT", "x", FILE_TEXT, ".ini");
  EXPECT_EQ(Put(), 1);
  EXPECT_EQ(ReadFile(gateway_ + "cover.ini"), "[Cover]\r\nFile1=second\r\n");
  // The source files are deleted whether or not their content was stored.
  for (const std::string& path : {first, second, other, dotFirst}) EXPECT_FALSE(platform::Exists(path));
  EXPECT_TRUE(In().empty());
}

TEST_F(ExchangeWriteTest, DateLine) {
  std::string date;
  exclink::MakeMHSDate(&date, kChristmas);
  EXPECT_EQ(date, "Tue, 25 Dec 2001 14:35:10 UT");
  exclink::MakeMHSDate(&date, 951782400);  // 29 February 2000, 00:00:00
  EXPECT_EQ(date, "Tue, 29 Feb 2000 00:00:00 UT");
  // An unset time (1970) takes today's date with its own time of day.
  platform::FakeClock clock(kChristmas);
  platform::SetCurrentClock(&clock);
  // 32400 + 480 + 7 seconds is 09:08:07 on the first day of 1970. That time of day is kept, and
  // the date is taken from the fake clock.
  exclink::MakeMHSDate(&date, 3600 * 9 + 60 * 8 + 7);
  platform::SetCurrentClock(nullptr);
  EXPECT_EQ(date, "Tue, 25 Dec 2001 09:08:07 UT");
}

}  // namespace

namespace {

// What the writer wrote reads back, through the connector's own reader, to
// the same message.
TEST(ExchangeWriteRoundTrip, TheReaderReadsTheWrittenFileBack) {
  exchtest::GatewayTree tree;
  std::string error;
  ASSERT_TRUE(platform::Resources().IsLoaded() ||
              platform::Resources().Load(std::string(MGW_BIN_DIR) + "/libenumgw32.so", &error))
      << error;
  CMessage message;
  message.SetKind(0);
  message.SetPriority(2);
  message.DateTime = kChristmas;
  message.Subject = "Quarterly figures";
  message.GetSender()->Address = "faxgate@gw.example";
  for (const char* alias : {"JSMITH", "EADAMS"}) {
    auto* to = new CCorrespondent;
    to->Via = MVIA_EXCHANGE;
    to->Address = alias;
    to->Domain = "/O=ACME/OU=LONDON";
    message.AddRecipient(to);
  }
  // The 36 bytes hold an end marker and a recipient line on purpose. The reader has to go by the
  // announced length; if it searched for the marker, the page would be cut after four bytes and x
  // would turn up as a third recipient.
  const std::string page("II*\0----endattach\r\nTO:FAX:x~1/DN=x\r\n", 36);
  testsupport::WriteFile(tree.mg("BODY.TXT"), "Your fax was sent.\r\n");
  testsupport::WriteFile(tree.mg("PAGE0001.TIF"), page);
  auto* body = new CFileItem;
  body->PutItem(tree.mg("BODY.TXT"), "BODY.TXT", "", 20, FILE_TEXT, 1);
  message.AddFile(body);
  auto* tif = new CFileItem;
  tif->PutItem(tree.mg("PAGE0001.TIF"), "PAGE0001.TIF", "", 36, FILE_TIFFPAGE, 1);
  message.AddFile(tif);
  {
    CViaexch writer(&tree.service, &message);
    ASSERT_EQ(writer.PutMessage(), 1);
  }
  const std::vector<std::string> written = testsupport::DirectoryNames(tree.in());
  ASSERT_EQ(written.size(), 1u);
  // The writer leaves its file in IN/ while the reader takes messages from OUT/, so the file is
  // moved across under a fixed name.
  std::filesystem::rename(tree.in(written[0]), tree.out("BACK.TMP"));

  CMessage back;
  CViaexch reader(&tree.service, &back);
  ASSERT_EQ(reader.GetTheMessage("BACK.TMP"), 1);
  EXPECT_EQ(back.Subject, "Quarterly figures");
  EXPECT_EQ(back.Priority, 2);
  std::vector<std::string> recipients;
  for (const auto& r : back.Recipients) recipients.push_back(r->Address + " " + r->Domain);
  // The written paths contain CN=RECIPIENTS and the reader takes it off again, so Domain matches
  // what was set before writing.
  EXPECT_EQ(recipients, (std::vector<std::string>{"JSMITH /O=ACME/OU=LONDON", "EADAMS /O=ACME/OU=LONDON"}));
  ASSERT_EQ(back.Files.size(), 2u);
  // The body comes back with one more CR LF than it had: the writer adds it inside the counted
  // length, 20 + 2 bytes, and the reader keeps it. The page below has to come back byte for byte.
  EXPECT_EQ(ReadFile(back.Files.front()->Path), "Your fax was sent.\r\n\r\n");
  EXPECT_EQ(back.Files.back()->Name, "PAGE0001.TIF");
  EXPECT_EQ(ReadFile(back.Files.back()->Path), page);
}

}  // namespace
