// Writing import files and delivering them: a golden import file, the
// text part's count, the small forms (short names, FROM and TO lines,
// priorities, subjects), and deliveries judged by the stand-in's put
// program, which checks every length of what it gets.
#include <gtest/gtest.h>

#include <filesystem>

#include "connectors/msmlink/tests/msfixture.h"
#include "connectors/msmlink/viamsm.h"
#include "msgkit/correspondent.h"
#include "msgkit/fileitem.h"
#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/passjournal.h"
#include "platform/clock.h"
#include "platform/profile.h"

namespace {

namespace fs = std::filesystem;
using mstest::Group;
using mstest::Value;
using testsupport::ReadFile;
using testsupport::WriteFile;

// A nested group record "G:<n>:<key>" CR LF and its records.
std::string Nested(const std::string& key, const std::string& body) {
  // The count covers the records alone, not the group's own line: a FLAGS record with the value
  // 128 takes 16 bytes, which gives "G:16:FNAME:ALIAS".
  return "G:" + std::to_string(body.size()) + ":" + key + "\r\n" + body;
}

// Builds the records that recipient and sender groups share, in the order in which the driver
// writes them. Group or Value can add to the result, and each nested length is computed, so an
// expected file need not carry counts worked out by hand.
std::string AddressRecords(const std::string& code, const std::string& word,
                           const std::string& name, const std::string& flags,
                           const std::string& friendly) {
  return Value("TYPE", code, 'I') + Value("TYPE", word) + Value("NAME", name) +
         Nested("FNAME:ALIAS", Value("FLAGS", flags, 'I') + Value("FRIENDLYNAME", friendly)) +
         Nested("GRPTAGS:TAGS", Value("COUNT", "0", 'I'));
}

// The address also serves as the name, and the full address stays empty, so the friendly name
// written for such a recipient is the address itself. The result is handed on to AddRecipient.
CCorrespondent* Recipient(MVIA via, const std::string& address, const std::string& network,
                          const std::string& postOffice, COPYTYPE copy) {
  auto* r = new CCorrespondent;
  r->PutCorrespondent(address, via, address, postOffice, "DOM", network, "", "", "", copy, "", "",
                      "", ADRESS_PLAIN);
  return r;
}

class Write : public mstest::PostOfficeTest {
 protected:
  void SetUp() override {
    mstest::PostOfficeTest::SetUp();
    // The short date format is state of the whole process, not of one driver. It is reset before
    // and after each test so that a format read from one test's win.ini cannot show up in
    // another's dates.
    CViamsm::ResetShortDate();
    tree_.service.MailVersion = "3.00";
  }
  void TearDown() override {
    CViamsm::ResetShortDate();
    mstest::PostOfficeTest::TearDown();
  }
  // A message from the gateway back to the MS Mail user JDOE.
  void Notice(CMessage& message, const std::string& text = "Your fax was not sent.\r\n",
              bool withText = true) {
    // The sender is a fax address without network, post office or cover sheet, so its FROM line
    // falls back to the gateway's own name. Tests that need another sender overwrite it
    // afterwards.
    message.DateTime = platform::FromLocalTime(2026, 3, 4, 9, 15, 0);
    message.Subject = "Fax to Sales rejected";
    message.Priority = 1;
    message.Sender.PutCorrespondent("Fax gateway", MVIA_FAXSERVER, "FAXGATE", "", "", "", "", "",
                                    "", COPY_TO, "", "", "", ADRESS_PLAIN);
    message.AddRecipient(Recipient(MVIA_MSMAIL, "JDOE", "NET", "PO1", COPY_TO));
    // Without a text the message has no file at all, which is a different case from an empty text
    // file.
    if (!withText) return;
    WriteFile(tree_.mg("BODY.TXT"), text);
    auto* body = new CFileItem;
    body->PutItem(tree_.mg("BODY.TXT"), "NOTEPART.TXT", "", static_cast<long>(text.size()),
                  FILE_TEXT, 0);
    message.AddFile(body);
  }
  std::string ImportFileOf(CMessage& message) {
    // A fresh driver is made for each call, after the test has written its Driver.ini.
    // MakeImportFile returns the text of the import file, so no put program is needed to check it.
    CViamsm driver(&tree_.service, &message);
    return driver.MakeImportFile(&message);
  }
  // How many import files lie in the work directory.
  int ImportFiles() const {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(tree_.mg()))
      if (entry.path().extension() == ".MSM") ++count;
    return count;
  }
  // The bytes after the TEXT line, and its count.
  static std::pair<std::string, std::string> TextPart(const std::string& file) {
    // The CR LF before TEXT makes sure that the match starts a line. The search for the line's end
    // begins 2 bytes on, past that CR LF, and the count begins 7 bytes on, past CR LF and "TEXT:".
    // The count comes first in the returned pair.
    std::size_t at = file.find("\r\nTEXT:");
    if (at == std::string::npos) return {"", ""};
    std::size_t eol = file.find("\r\n", at + 2);
    return {file.substr(at + 7, eol - at - 7), file.substr(eol + 2)};
  }
};

TEST_F(Write, TheGoldenImportFile) {
  CMessage message;
  message.DateTime = platform::FromLocalTime(2026, 3, 4, 9, 15, 0);
  message.Subject = "Fax to Sales rejected";
  message.Priority = 0;
  // The cover sheet "text38" takes the mailbox's place in the FROM line, while the P1FROM group
  // still names NET/PO1/JDOE.
  message.Sender.PutCorrespondent("Doe Jane[JDOE]", MVIA_MSMAIL, "JDOE", "PO1", "DOM", "NET", "",
                                  "", "Doe, Jane", COPY_TO, "", "text38", "", ADRESS_PLAIN);
  // Each recipient leaves different traces. JDOE and the SMTP address appear everywhere. The fax
  // number has no TO line and no P1RECIP group, but it is in the header block and in P2TO. The
  // blind copy has a TO line and a P1RECIP group marked CC, and is kept out of the header block
  // and the P2 groups, where other readers would see it.
  message.AddRecipient(Recipient(MVIA_MSMAIL, "JDOE", "NET", "PO1", COPY_TO));
  message.AddRecipient(Recipient(MVIA_MSMAIL, "ann@example.com", "SMTP:INET", "", COPY_CC));
  message.AddRecipient(Recipient(MVIA_FAXSERVER, "0123456", "", "", COPY_TO));
  message.AddRecipient(Recipient(MVIA_MSMAIL, "BOSS", "NET", "PO1", COPY_BCC));
  // One line ends in CR LF, one in LF and one not at all; all three are written with CR LF. The
  // file holds 10 + 10 + 7 = 27 bytes, and that is the SIZE expected below although the item
  // itself was given 0, so the size comes from the disk.
  WriteFile(tree_.mg("BODY.TXT"), "line one\r\n\tTabbed  \nLF only");
  WriteFile(tree_.mg("REPORT.PDF"), "%PDF");
  // An empty attachment is left out: it gets no P2ATT group and no line under ATTACHMENTS.
  WriteFile(tree_.mg("EMPTY.DOC"), "");
  for (auto [path, name, type] : {std::tuple{"BODY.TXT", "NOTEPART.TXT", FILE_TEXT},
                                  std::tuple{"REPORT.PDF", "report.pdf", FILE_OTHER},
                                  std::tuple{"EMPTY.DOC", "empty.doc", FILE_OTHER}}) {
    auto* item = new CFileItem;
    item->PutItem(tree_.mg(path), name, "", 0, type, 0);
    message.AddFile(item);
  }

  // This block has 11 lines, the blank one and the row of dashes included, and HEADLEN below gives
  // that number. The text file is not listed as an attachment.
  const std::string block =
      "FROM:JDOE\r\n"
      "TO:  JDOE\r\n"
      "     0123456\r\n"
      "Cd:  ann@example.com\r\n"
      "SUBJECT: Fax to Sales rejected\r\n"
      "DATE: 2026-03-04 09:15\r\n"
      "PRIORITY: 1\r\n"
      "ATTACHMENTS:\r\n"
      "     report.pdf\r\n\r\n" +
      std::string(77, '-') + "\r\n";
  const std::string text = "line one\r\n\tTabbed  \r\nLF only\r\n";
  // The TEXT count is the block, 2 bytes for the CR LF after it, and the text with its line ends
  // already converted. A network with a type prefix is joined to the address without a slash, and
  // the type goes into the group as a code and a word, 20 and SMTP here.
  const std::string expected =
      "VERSION:3.00\r\n"
      "TO:NET/PO1/JDOE\r\n"
      "TO:SMTP:INETann@example.com\r\n"
      "TO:NET/PO1/BOSS\r\n"
      "FROM:NET/PO1/text38\r\n"
      "DATE:2026-03-04\r\n"
      "TIME:09:15\r\n"
      "SUBJECT:Fax to Sales rejected\r\n"
      "PRIORITY:1\r\n" +
      Group("P1RECIP:ADDR",
            AddressRecords("2", "CSI", "NET/PO1/JDOE", "128", "JDOE") + Value("LIST", "TO")) +
      Group("P1RECIP:ADDR", AddressRecords("20", "SMTP", "ann@example.com", "128",
                                           "ann@example.com") +
                                Value("LIST", "CC")) +
      Group("P1RECIP:ADDR",
            AddressRecords("2", "CSI", "NET/PO1/BOSS", "128", "BOSS") + Value("LIST", "CC")) +
      Group("P2TO:ADDR", AddressRecords("2", "CSI", "NET/PO1/JDOE", "129", "JDOE")) +
      Group("P2CC:ADDR", AddressRecords("20", "SMTP", "ann@example.com", "129", "ann@example.com")) +
      // A fax recipient's NAME keeps six characters.
      Group("P2TO:ADDR", AddressRecords("2", "CSI", "012345", "129", "0123456")) +
      Group("P1FROM:ADDR", AddressRecords("2", "CSI", "NET/PO1/JDOE", "129", "JDOE")) +
      Group("P2ATT:FILE", Value("TYPE", "0", 'I') + Value("SIZE", "27", 'I') +
                              Value("EXTERN", tree_.mg("BODY.TXT")) +
                              Value("NAME", "NOTEPART.TXT") +
                              Nested("FNAME:ALIAS", Value("FLAGS", "128", 'I'))) +
      Group("P2ATT:FILE", Value("TYPE", "0", 'I') + Value("SIZE", "4", 'I') +
                              Value("EXTERN", tree_.mg("REPORT.PDF")) + Value("NAME", "report.pdf") +
                              Nested("FNAME:ALIAS", Value("FLAGS", "128", 'I'))) +
      "EXT:I:4:HEADLEN\r\n11\r\n"
      "TEXT:" + std::to_string(block.size() + 2 + text.size()) + "\r\n" + block + "\r\n" + text;
  EXPECT_EQ(ImportFileOf(message), expected);
  // Making the import file also stores the formatted date and time in the message.
  EXPECT_EQ(message.DateText, "2026-03-04");
  EXPECT_EQ(message.TimeText, "09:15");
}

TEST_F(Write, TheTextCountIsTheBytesWritten) {
  // The cases below keep a plain pointer into this string, so it has to outlive them.
  static const std::string kLong(300, 'y');
  struct Case {
    const char* ini;
    const char* text;  // nullptr: the message has no text file
    std::string part;  // what follows the TEXT line, with the block as "B"
  } cases[] = {
      {"", "a\tb  \nc\r\n", "B\r\na\tb  \r\nc\r\n"},
      {"", nullptr, "B\r\n  \r\n"},
      {"[MsMail]\nHeader=0\n", nullptr, "  \r\n"},
      {"[MsMail]\nHeader=0\n", "x", "x\r\n"},
      {"", kLong.c_str(), "B\r\n" + kLong + "\r\n"},
  };
  // A message without a text file gets a line of two blanks in its place. With Header=0 the block,
  // the CR LF after it and the HEADLEN record all go, and the count shrinks with them.
  for (const Case& c : cases) {
    tree_.Ini(c.ini);
    CMessage message;
    Notice(message, c.text ? c.text : "", c.text != nullptr);
    const std::string file = ImportFileOf(message);
    auto [count, rest] = TextPart(file);
    EXPECT_EQ(count, std::to_string(rest.size())) << c.ini << (c.text ? c.text : "(none)");
    std::string block;
    {
      // The block is built again from the same message to stand in for "B". Its exact content is
      // the golden test's business; here it matters that the part is made of it and that the count
      // agrees.
      CViamsm driver(&tree_.service, &message);
      driver.MakeHeaderBlock(&message, &block);
    }
    std::string part = c.part;
    // A "B" counts as the placerholder at the start of the part and nowhere else, so cases without
    // a block are compared as they stand.
    if (std::size_t b = part.find('B'); b == 0) part.replace(0, 1, block);
    EXPECT_EQ(rest, part) << c.ini;
    EXPECT_EQ(file.find("HEADLEN") != std::string::npos, std::string(c.ini).empty()) << c.ini;
  }
}

TEST_F(Write, AnUnreadableTextGivesNoTextPart) {
  CMessage message;
  Notice(message);
  // The item stays in the message while its file is gone. The address groups are still written,
  // but there is no TEXT line.
  fs::remove(tree_.mg("BODY.TXT"));
  const std::string file = ImportFileOf(message);
  EXPECT_EQ(file.find("TEXT:"), std::string::npos);
  EXPECT_NE(file.find("EXT:G:"), std::string::npos);
}

TEST_F(Write, NoMailRecipientAndNoExtendedFormat) {
  // In the extended format a fax recipient would still get a P2TO group, so its absence here comes
  // from ExtendedFormat=0. The P1FROM group is written all the same, as the last check shows.
  tree_.Ini("[MsMail]\nExtendedFormat=0\nHeader=0\n");
  CMessage message;
  Notice(message);
  // The count is a field of its own, so it is reset together with the list before the next
  // AddRecipient.
  message.Recipients.clear();
  message.RecipientCount = 0;
  message.AddRecipient(Recipient(MVIA_FAXSERVER, "0123456", "", "", COPY_TO));
  const std::string file = ImportFileOf(message);
  EXPECT_EQ(file.find("\r\nTO:"), std::string::npos);
  EXPECT_EQ(file.find("P1RECIP"), std::string::npos);
  EXPECT_EQ(file.find("P2TO"), std::string::npos);
  // The sender's fall-back: the gateway's own name, its CR LF counted in
  // the NAME value.
  EXPECT_NE(file.find("FROM:ORG/NET/GATE/ADMIN\r\n"), std::string::npos);
  EXPECT_NE(file.find(Group("P1FROM:ADDR",
                            AddressRecords("2", "CSI", "ORG/NET/GATE/ADMIN\r\n", "129", "FAXGATE"))),
            std::string::npos)
      << file;
}

TEST_F(Write, FromAndToLineForms) {
  // The first four fields describe the sender, the last two the FROM line and the NAME value
  // expected. Without a cover sheet both use the gateway's own name, even though the network is
  // known. With one, the network decides whether a path goes in front.
  struct Case {
    std::string cover, network, postOffice, address, from, name;
  } cases[] = {
      {"", "NET", "PO1", "JDOE", "FROM:ORG/NET/GATE/ADMIN", "ORG/NET/GATE/ADMIN\r\n"},
      {"cover", "", "PO1", "JDOE", "FROM:cover", "JDOE"},
      {"cover", "NET", "PO1", "Smith, John@x", "FROM:NET/PO1/cover", "NET/PO1/J_Smith"},
  };
  for (const Case& c : cases) {
    CMessage message;
    Notice(message);
    message.Sender.PutCorrespondent("", MVIA_MSMAIL, c.address, c.postOffice, "", c.network, "",
                                    "", "", COPY_TO, "", c.cover, "", ADRESS_PLAIN);
    const std::string file = ImportFileOf(message);
    EXPECT_NE(file.find("\r\n" + c.from + "\r\n"), std::string::npos) << c.from << "\n" << file;
    // The "G:" pins the NAME record to the nested group that follows it, so a longer value or a
    // record in between would fail the check.
    EXPECT_NE(file.find(Value("NAME", c.name) + "G:"), std::string::npos) << c.name;
  }
  for (auto [network, postOffice, line] :
       {std::tuple{"NET", "PO1", "TO:NET/PO1/JDOE"}, std::tuple{"SMTP:INET", "", "TO:SMTP:INETJDOE"},
        std::tuple{"", "", "TO:JDOE"}}) {
    CMessage message;
    Notice(message);
    message.Recipients.front()->Network = network;
    message.Recipients.front()->PostOffice = postOffice;
    // The text in the brackets is the mailbox, and it alone reaches the TO line. The line then
    // joins the network and post office with slashes, puts a typed network directly before the
    // mailbox, or has the mailbox alone when both are empty.
    message.Recipients.front()->Address = "Doe Jane[JDOE]";  // the display form goes
    EXPECT_NE(ImportFileOf(message).find("\r\n" + std::string(line) + "\r\n"), std::string::npos)
        << line;
  }
}

TEST_F(Write, ShortNamesPrioritiesAndSubjects) {
  // The name is cut to eight characters with blanks turned into "_", and the extension comes from
  // the path: "my long " becomes "my_long_" and then takes ".DOC". When the path has no extension,
  // a short name such as "a.doc" stays as it is.
  EXPECT_EQ(CViamsm::MakeShortName("my long report.doc", "/w/A.DOC"), "my_long_.DOC");
  EXPECT_EQ(CViamsm::MakeShortName("Report", "/w/ABCDEFGH.TXT"), "Report.TXT");
  EXPECT_EQ(CViamsm::MakeShortName("Quarterly figures", "/w/ABCDEFGH"), "Quarterl");
  EXPECT_EQ(CViamsm::MakeShortName("a.doc", "/w/x"), "a.doc");
  // The part from "@" on is dropped, then the first name's initial, "_" and the last name are
  // joined, with a comma deciding which is which. A single word is cut to ten characters. Nothing
  // after the comma leaves the initial empty, and "@x", with nothing before the "@", is kept
  // whole.
  for (auto [text3, shortName] :
       {std::pair{"Smith, John", "J_Smith"}, std::pair{"Smith,John", "J_Smith"},
        std::pair{"John Smith@0123", "J_Smith"}, std::pair{"JDOE", "JDOE"},
        std::pair{"Averyverylongname", "Averyveryl"}, std::pair{"Smith,", "_Smith"},
        std::pair{"@x", "@x"}})
    EXPECT_EQ(CViamsm::SenderShortName(text3), shortName) << text3;

  struct Priority {
    int priority, receipt;
    const char* written;
    const char* header;
  } priorities[] = {{0, 0, "1", "PRIORITY: 1\r\n"}, {1, 0, "", "PRIORITY:\r\n"},
                    {2, 0, "4", "PRIORITY: 4\r\n"}, {4, 0, "4", "PRIORITY: 4\r\n"},
                    {3, 0, "", "PRIORITY:\r\n"},     {1, 3, "R", "PRIORITY:\r\n"}};
  for (const Priority& p : priorities) {
    CMessage message;
    Notice(message);
    message.Priority = p.priority;
    message.ReceiptRequest = p.receipt;
    EXPECT_EQ(CViamsm::WritePriority(message), p.written);
    const std::string file = ImportFileOf(message);
    // The field has no blank after the colon and the block's line has one when a value follows,
    // which tells the two apart. With an empty value they read the same.
    EXPECT_NE(file.find(std::string("\r\nPRIORITY:") + p.written + "\r\n"), std::string::npos);
    EXPECT_NE(file.find(p.header), std::string::npos) << p.priority;
  }

  // Up to 39 characters pass whole; from 40 on, 37 characters and three dots are kept. CR and LF
  // become a blank each, because a line break in a subject would otherwise start a new line that
  // reads as a TEXT line of the import file.
  for (auto [subject, written] :
       {std::pair{std::string(39, 's'), std::string(39, 's')},
        std::pair{std::string(40, 's'), std::string(37, 's') + "..."},
        std::pair{std::string("two\r\nTEXT:9"), std::string("two  TEXT:9")}}) {
    CMessage message;
    Notice(message);
    message.Subject = subject;
    EXPECT_NE(ImportFileOf(message).find("\r\nSUBJECT:" + written + "\r\n"), std::string::npos)
        << subject;
  }
  CMessage message;
  Notice(message);
  message.Subject.clear();
  const std::string file = ImportFileOf(message);
  // The search stops at the first group, since the header block further down can have a subject
  // line of its own.
  EXPECT_EQ(file.substr(0, file.find("EXT:")).find("\r\nSUBJECT:"), std::string::npos);
}

TEST_F(Write, HeaderDatesFollowTheShortDateFormat) {
  // The fixture points WINDIR at a temporary directory, so this win.ini belongs to the test alone.
  // The order of the parts is taken from the format, but the slashes come out as "-".
  WriteFile(platform::WinIniPath(), "[Intl]\r\nsShortDate=dd/MM/yyyy\r\n");
  CMessage message;
  Notice(message);
  std::string block;
  CViamsm driver(&tree_.service, &message);
  driver.MakeHeaderBlock(&message, &block);
  EXPECT_NE(block.find("DATE: 04-03-2026 09:15\r\n"), std::string::npos) << block;
  EXPECT_EQ(message.DateText, "04-03-2026");
}

TEST_F(Write, AFaxRecipientsLinesAndTheRecipientNameOrder) {
  tree_.Ini("[MsMail]\nRecipLastNameFirstName=1\n");
  CMessage message;
  Notice(message);
  // The "|" form is what reading gives for fax lines outside Microsoft Fax mode. Writing turns
  // each "|" back into CR, and the network "FAX:" selects type 21 with the word FAX.
  auto* fax = Recipient(MVIA_MSMAIL, "Ann|ACME|0123", "FAX:", "", COPY_TO);
  message.AddRecipient(fax);
  // The first recipient is the one that Notice added. With RecipLastNameFirstName=1 its "Doe Jane"
  // is written with a comma after the last name.
  message.Recipients.front()->FullAddress = "Doe Jane";
  const std::string file = ImportFileOf(message);
  EXPECT_NE(file.find(Value("TYPE", "21", 'I') + Value("TYPE", "FAX")), std::string::npos);
  EXPECT_NE(file.find(Value("FRIENDLYNAME", "Ann\rACME\r0123")), std::string::npos);
  EXPECT_NE(file.find(Value("FRIENDLYNAME", "Doe, Jane")), std::string::npos) << file;
}

// ------------------------------------------------------------ deliveries

TEST_F(Write, ADeliveryReachesTheMailboxAndConsumesTheFiles) {
  BuildPostOffice({"JDOE:Doe, Jane"});
  WriteFile(tree_.mg("QUOTE.PDF"), "%PDF-1.4");
  CMessage message;
  // The second line ends in LF alone; the mailbox copy must have CR LF there and keep the TAB.
  Notice(message, "Dear Jane\r\n\tthe fax was rejected.\n");
  auto* quote = new CFileItem;
  quote->PutItem(tree_.mg("QUOTE.PDF"), "quote.pdf", "", 8, FILE_OTHER, 0);
  message.AddFile(quote);
  CViamsm driver(&tree_.service, &message);
  // A result of 1 means that the put program took the message, and it is then that the message's
  // own files may be deleted.
  ASSERT_EQ(driver.PutMessage(), 1) << Log();
  const auto box = msmail::Mailbox(tree_.service.GatewayPath, "JDOE");
  ASSERT_EQ(box.size(), 1u);
  const std::string delivered = ReadFile(box[0]);
  EXPECT_NE(delivered.find("Subject: Fax to Sales rejected\r\n"), std::string::npos);
  EXPECT_NE(delivered.find("Attachment: quote.pdf\r\n"), std::string::npos);
  EXPECT_NE(delivered.find("Dear Jane\r\n\tthe fax was rejected.\r\n"), std::string::npos)
      << delivered;
  // The message's files, the import file and the error file are gone.
  EXPECT_FALSE(fs::exists(tree_.mg("BODY.TXT")));
  EXPECT_FALSE(fs::exists(tree_.mg("QUOTE.PDF")));
  // The work directory has to be empty after a delivery, so anything found is reported by its
  // path.
  for (const auto& entry : fs::directory_iterator(tree_.mg()))
    ADD_FAILURE() << "left: " << entry.path();
}

TEST_F(Write, ARefusedDeliveryKeepsTheFiles) {
  BuildPostOffice({"JDOE:Doe, Jane"});
  CMessage message;
  Notice(message);
  // The post office has no such mailbox, so the put program refuses the message. The text must
  // survive for another attempt, while the import file and the error file are removed as after a
  // success.
  message.Recipients.front()->Address = "NOBODY";
  CViamsm driver(&tree_.service, &message);
  EXPECT_EQ(driver.PutMessage(), 0);
  EXPECT_TRUE(fs::exists(tree_.mg("BODY.TXT")));
  EXPECT_FALSE(fs::exists(tree_.mg("errput.msm")));
  EXPECT_EQ(ImportFiles(), 0);
}

TEST_F(Write, NoRemoveKeepsTheImportFileAndTheErrorFile) {
  BuildPostOffice({"JDOE:Doe, Jane"});
  // NoRemove also spares the message's own text after a successful delivery, which makes it
  // possible to look at what was sent.
  tree_.Ini("[MsMail]\nNoRemove=1\n");
  CMessage message;
  Notice(message);
  CViamsm driver(&tree_.service, &message);
  ASSERT_EQ(driver.PutMessage(), 1) << Log();
  EXPECT_TRUE(fs::exists(tree_.mg("BODY.TXT")));
  EXPECT_TRUE(fs::exists(tree_.mg("errput.msm")));
  EXPECT_EQ(ImportFiles(), 1);
}

TEST_F(Write, APutProgramThatCannotStartBeepsAndDeletesTheImportFile) {
  // The counter is static so that the lambda can reach it without a capture, and it is set back to
  // 0 because a static keeps its value when the test is repeated in one process.
  static int beeps = 0;
  beeps = 0;
  msgkit::BeepFunction previous = msgkit::SetBeepFunction([] { ++beeps; });
  testsupport::TempDir empty;
  // An empty program directory means that there is no put program to start. TearDown sets the
  // directory back.
  platform::SetProgramDirectory(empty.path());
  CMessage message;
  Notice(message);
  {
    CViamsm driver(&tree_.service, &message);
    EXPECT_EQ(driver.PutMessage(), 0);
  }
  // The earlier beep function is restored before the checks, so a failed check cannot leave the
  // counter installed for later tests.
  msgkit::SetBeepFunction(previous);
  EXPECT_EQ(beeps, 1);
  EXPECT_TRUE(fs::exists(tree_.mg("BODY.TXT")));
  EXPECT_EQ(ImportFiles(), 0);
}

TEST_F(Write, APutLineOf128IsNotStartedAndDoesNotBeep) {
  static int beeps = 0;
  beeps = 0;
  msgkit::BeepFunction previous = msgkit::SetBeepFunction([] { ++beeps; });
  BuildPostOffice({"JDOE:Doe, Jane"});
  // An account of 90 characters brings the command line to the limit of 128. That is refused
  // before a start is tried, so unlike a program that cannot start it gives no beep, but the
  // import file is deleted and the text kept just the same.
  tree_.service.Account = std::string(90, 'A');
  CMessage message;
  Notice(message);
  {
    CViamsm driver(&tree_.service, &message);
    EXPECT_EQ(driver.PutMessage(), 0);
  }
  msgkit::SetBeepFunction(previous);
  EXPECT_EQ(beeps, 0);
  EXPECT_EQ(ImportFiles(), 0);
  EXPECT_TRUE(fs::exists(tree_.mg("BODY.TXT")));
  EXPECT_EQ(Log().find("delivered"), std::string::npos);
}

TEST_F(Write, AMessageThatMsMailTookIsNotPutAgain) {
  BuildPostOffice({"JDOE:Doe, Jane"});
  CMessage message;
  Notice(message);
  msgkit::PassJournal journal(tree_.service);
  std::string error;
  // The message has to be in the journal before the first put, so that the later put can be
  // recognised as a repeat of the same entry.
  ASSERT_TRUE(journal.Record(&message, {}, &error)) << error;
  {
    CViamsm driver(&tree_.service, &message);
    ASSERT_EQ(driver.PutMessage(), 1) << Log();
  }
  // A replay of the same entry (the pass was killed before it completed).
  WriteFile(tree_.mg("BODY.TXT"), "again\r\n");
  CViamsm again(&tree_.service, &message);
  // The repeat reports success without a second delivery: the mailbox still holds one message, and
  // the text is deleted as if it had just been sent.
  EXPECT_EQ(again.PutMessage(), 1);
  EXPECT_EQ(msmail::Mailbox(tree_.service.GatewayPath, "JDOE").size(), 1u);
  EXPECT_FALSE(fs::exists(tree_.mg("BODY.TXT")));
}

}  // namespace
