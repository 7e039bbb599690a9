// Delivering: the gateway file written into IN/, its attachment copies,
// and the messages that are refused whole.
#include <gtest/gtest.h>

#include <regex>

#include "connectors/smtplink/tests/smtpfixture.h"
#include "connectors/smtplink/viasmtp.h"
#include "msgkit/message.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace {

using smtptest::GatewayTree;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Reads a fixture from the write/ folder under the test data directory, so expected output and
// sample attachments are compared byte for byte with what the driver leaves in IN/.
std::string Data(const std::string& name) {
  return ReadFile(std::string(MGW_TEST_DATA_DIR) + "/write/" + name);
}

// A report going back to an SMTP user: sender "Fax Gateway", one
// recipient, subject "Report", files in the out path (MG/).
struct Report {
  // The tree is kept by address, not copied, so it must outlive the report; the tests declare the
  // tree first for this reason.
  explicit Report(const GatewayTree& tree) {
    message.Sender.Name = "Fax Gateway";
    auto* to = new CCorrespondent;
    to->Address = "jdoe";
    to->Domain = "DOMAIN";
    message.AddRecipient(to);
    message.Subject = "Report";
    tree_ = &tree;
  }
  // Writes the bytes into the out path and registers them with their true size. The returned path
  // lets a test check afterwards whether the driver deleted or kept the file. The order of calls
  // matters: a first item of type FILE_TEXT becomes the body, and the others become attachments
  // numbered by their place in the message.
  std::string AddFile(const std::string& file, const std::string& bytes, FILETYPE type,
                      const std::string& name) {
    std::string path = tree_->mg(file);
    WriteFile(path, bytes);
    auto* item = new CFileItem;
    item->PutItem(path, name, "", static_cast<long>(bytes.size()), type, 0);
    message.AddFile(item);
    return path;
  }
  CMessage message;
  const GatewayTree* tree_;
};

// The message files of IN/ (ending in the type extension) and the copies.
std::vector<std::string> InFiles(const GatewayTree& tree, const std::string& ext) {
  std::vector<std::string> found;
  for (const std::string& name : GatewayTree::Names(tree.in()))
    if (name.size() > ext.size() && name.substr(name.size() - ext.size()) == ext)
      found.push_back(name);
  return found;
}

TEST(PutMessage, WritesTheReceiptByteForByte) {
  GatewayTree tree;
  Report report(tree);
  // The text item is number 1 and goes into the message file itself, so there is no copy ending in
  // .1 and the attachments start at .2.
  std::string body = report.AddFile("BODYTEXT.TXT", "Hello", FILE_TEXT, "report.txt");
  std::string scan = report.AddFile("SCANPAGE.TIF", Data("scan.tif"), FILE_OTHER, "scan.tif");
  std::string notes = report.AddFile("NOTESTXT.TXT", "notes\r\n", FILE_TEXT, "notes.txt");
  CViaSMTP driver(&tree.service, &report.message);
  ASSERT_EQ(driver.PutMessage(), 1);

  std::vector<std::string> messages = InFiles(tree, ".TMP");
  // The size is asserted, not just expected, because the lines below index the first element.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(std::regex_match(messages[0], std::regex("TGW[A-Z]{5}\\.TMP")));
  std::vector<std::string> copy2 = InFiles(tree, ".2");
  std::vector<std::string> copy3 = InFiles(tree, ".3");
  ASSERT_EQ(copy2.size(), 1u);
  ASSERT_EQ(copy3.size(), 1u);
  EXPECT_TRUE(std::regex_match(copy2[0], std::regex("TGW[A-Z]{5}\\.2")));
  EXPECT_EQ(GatewayTree::Names(tree.in()).size(), 3u);  // no ".NEW" left

  std::string golden = Data("receipt.golden");
  // The copies get generated names, so the golden text holds a 7-character placeholder for each,
  // filled in from the names found in IN/. A golden file lacking a placeholder makes replace
  // throw, since find then returns npos.
  golden.replace(golden.find("@COPY2@"), 7, copy2[0]);
  golden.replace(golden.find("@COPY3@"), 7, copy3[0]);
  EXPECT_EQ(ReadFile(tree.in(messages[0])), golden);
  EXPECT_EQ(ReadFile(tree.in(copy2[0])), Data("scan.tif"));
  EXPECT_EQ(ReadFile(tree.in(copy3[0])), "notes\r\n");

  // The message's files went to the gateway.
  for (const std::string& path : {body, scan, notes}) EXPECT_FALSE(platform::Exists(path));
}

TEST(PutMessage, BodyIsWrittenAsItStands) {
  GatewayTree tree;
  Report report(tree);
  // Longer than one 512-byte block, with a tab, a NUL byte and no final
  // line end: one piece, NUL dropped.
  std::string text = "\tcolumn\r\n" + std::string(1000, 'a') + std::string("\0z", 2);
  // The text is 9 + 1000 + 2 = 1011 bytes, so it crosses a 512-byte boundary inside the run of
  // letters. A line break put in there, or a lost byte, would show in the search below.
  report.AddFile("BODYTEXT.TXT", text, FILE_TEXT, "body.txt");
  CViaSMTP driver(&tree.service, &report.message);
  ASSERT_EQ(driver.PutMessage(), 1);
  std::vector<std::string> messages = InFiles(tree, ".TMP");
  ASSERT_EQ(messages.size(), 1u);
  std::string written = ReadFile(tree.in(messages[0]));
  // Two blank lines stand on either side of the body, and the last body line is ended although the
  // text has no line end of its own.
  std::string expected = "BEGIN BODY\r\n\r\n\r\n\tcolumn\r\n" + std::string(1000, 'a') +
                         "z\r\n\r\n\r\nEND BODY\r\n\r\n";
  EXPECT_NE(written.find(expected), std::string::npos) << written;
}

TEST(PutMessage, FirstItemNotTextGoesAsFirstAttachment) {
  GatewayTree tree;
  // With no extension configured the message file is expected as .TMP, while GetNextMessage then
  // accepts every name in OUT/.
  tree.service.TypeExtension = "";
  Report report(tree);
  // Not being text, the first item cannot be the body. It keeps its number and becomes copy .1,
  // and the next item becomes .2.
  report.AddFile("SCANPAGE.TIF", Data("scan.tif"), FILE_OTHER, "scan.tif");
  // Further items: a 13-character name is replaced by the file's name; an
  // empty file is skipped and kept.
  report.AddFile("LONGNAME.DOC", "doc", FILE_OTHER, "thirteen.docx");
  std::string empty = report.AddFile("EMPTYONE.DOC", "", FILE_OTHER, "empty.doc");
  CViaSMTP driver(&tree.service, &report.message);
  ASSERT_EQ(driver.PutMessage(), 1);
  std::vector<std::string> messages = InFiles(tree, ".TMP");  // "TMP" for an empty extension
  ASSERT_EQ(messages.size(), 1u);
  std::string written = ReadFile(tree.in(messages[0]));
  std::smatch match;
  // The body block is still written, holding nothing but blank lines. END ATTACH follows directly
  // on the second entry, which shows that the empty file gets no line. The two groups capture the
  // generated copy names for the content checks below.
  ASSERT_TRUE(std::regex_search(
      written, match,
      std::regex("SUBJECT:Report\r\n\r\nBEGIN BODY\r\n\r\n\r\n\r\n\r\nEND BODY\r\n\r\n"
                 "BEGIN ATTACH\r\n<<scan\\.tif:(TGW[A-Z]{5}\\.1)>>\r\n"
                 "<<LONGNAME\\.DOC:(TGW[A-Z]{5}\\.2)>>\r\nEND ATTACH\r\n$")))
      << written;
  EXPECT_EQ(ReadFile(tree.in(match[1].str())), Data("scan.tif"));
  EXPECT_EQ(ReadFile(tree.in(match[2].str())), "doc");
  EXPECT_TRUE(platform::Exists(empty));
}

TEST(PutMessage, OnlyTheFirstRecipientIsWritten) {
  GatewayTree tree;
  Report report(tree);
  // Address and domain join to "Sales Desk <desk@HOST>", of which only the bracketed part is
  // expected on the TO: line.
  report.message.Recipients.front()->Address = "Sales Desk <desk";  // as FormatRecipient leaves it
  report.message.Recipients.front()->Domain = "HOST>";
  for (const char* other : {"second", "third"}) {
    auto* to = new CCorrespondent;
    to->Address = other;
    to->Domain = "DOMAIN";
    report.message.AddRecipient(to);
  }
  // CR and LF each become a space, so the subject stays on one line. Written as they are, they
  // would start a second TO: line, which a reader such as ReadGatewayFile takes for another
  // recipient.
  report.message.Subject = "Line\r\nTO:<evil@x>";
  report.AddFile("BODYTEXT.TXT", "Hello", FILE_TEXT, "report.txt");
  CViaSMTP driver(&tree.service, &report.message);
  ASSERT_EQ(driver.PutMessage(), 1);
  std::string written = ReadFile(tree.in(InFiles(tree, ".TMP").at(0)));
  EXPECT_EQ(written.substr(0, written.find("BEGIN BODY")),
            "FROM:Fax Gateway\r\nTO:<desk@HOST>\r\nSUBJECT:Line  TO:<evil@x>\r\n\r\n");
}

TEST(PutMessage, UndeliverableMessagesAreRefusedWhole) {
  // A file another program holds exclusively cannot be read: the body
  // after OpenRead's 30 tries (in virtual time), an attachment at once.
  platform::FakeClock clock(1'000'000);
  platform::SetCurrentClock(&clock);
  enum Fault { kNoRecipient, kNoDomain, kNoAddress, kNoFile, kBodyUnreadable, kCopyFails };
  // Each fault gets a fresh tree and report, so nothing left by one case can hide or cause the
  // result of the next.
  for (Fault fault : {kNoRecipient, kNoDomain, kNoAddress, kNoFile, kBodyUnreadable, kCopyFails}) {
    SCOPED_TRACE(static_cast<int>(fault));
    GatewayTree tree;
    Report report(tree);
    std::vector<std::string> kept;
    // Declared outside the block that opens it, so that the exclusive hold lasts while PutMessage
    // runs.
    platform::File holder;
    if (fault == kNoRecipient) {
      report.message.Recipients.clear();
      // The count is kept apart from the list, so both have to be cleared.
      report.message.RecipientCount = 0;
    }
    if (fault == kNoDomain) report.message.Recipients.front()->Domain = "";
    if (fault == kNoAddress) report.message.Recipients.front()->Address = "";
    if (fault != kNoFile) {
      kept.push_back(report.AddFile("BODYTEXT.TXT", "Hello", FILE_TEXT, "report.txt"));
      kept.push_back(report.AddFile("SCANPAGE.TIF", "tiff", FILE_OTHER, "scan.tif"));
      kept.push_back(report.AddFile("SHEET.XLS", "xls", FILE_OTHER, "sheet.xls"));
      // The copy that fails is the last of three items, so the body and the first attachment are
      // good. This checks that a late failure also leaves nothing in IN/ and deletes no source.
      const std::string held = fault == kBodyUnreadable ? kept[0]
                               : fault == kCopyFails    ? kept[2]
                                                        : "";
      if (!held.empty()) {
        ASSERT_EQ(holder.Open(held, platform::FileAccess::read, platform::FileShare::exclusive),
                  platform::FileCause::none);
      }
    }
    CViaSMTP driver(&tree.service, &report.message);
    EXPECT_EQ(driver.PutMessage(), 0);
    EXPECT_TRUE(GatewayTree::Names(tree.in()).empty());  // nothing half-sent
    for (const std::string& path : kept) EXPECT_TRUE(platform::Exists(path)) << path;
  }
  // The clock is a local of this test, so it is unset before it goes out of scope.
  platform::SetCurrentClock(nullptr);
}

TEST(PutMessage, FilesOutsideTheWorkDirectoriesAreNotDeleted) {
  GatewayTree tree;
  Report report(tree);
  std::string outside = tree.root("elsewhere.txt");
  WriteFile(outside, "Hello");
  auto* item = new CFileItem;
  // The item is built by hand because AddFile would place the file in the out path; 5 is the
  // length of "Hello". Delivery still succeeds, and only the deletion is withheld.
  item->PutItem(outside, "report.txt", "", 5, FILE_TEXT, 0);
  report.message.AddFile(item);
  CViaSMTP driver(&tree.service, &report.message);
  ASSERT_EQ(driver.PutMessage(), 1);
  EXPECT_TRUE(platform::Exists(outside));
}

TEST(PutMessage, NoGatewayInDirectoryIsAFailure) {
  GatewayTree tree;
  // The directory is removed before the driver runs. The refusal must also leave the body file in
  // place, so the message is not lost.
  std::filesystem::remove(tree.in());
  Report report(tree);
  std::string body = report.AddFile("BODYTEXT.TXT", "Hello", FILE_TEXT, "report.txt");
  CViaSMTP driver(&tree.service, &report.message);
  EXPECT_EQ(driver.PutMessage(), 0);
  EXPECT_TRUE(platform::Exists(body));
}

}  // namespace
