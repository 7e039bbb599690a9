// Reading exported message files: fields, groups, text spans, receipts'
// header lines and attachments.
#include <gtest/gtest.h>

#include <filesystem>

#include "connectors/msmlink/tests/msfixture.h"
#include "connectors/msmlink/viamsm.h"
#include "msgkit/correspondent.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"
#include "platform/clock.h"

namespace {

using mstest::Address;
using mstest::Group;
using mstest::Value;
using testsupport::ReadFile;
using testsupport::WriteFile;

// A sender at PO2, which is not the gateway's post office, so it is read as the plain mailbox
// JDOE.
const std::string kSender =
    Group("P1FROM:ADDR", Address("CSI", "NET/PO2/JDOE", "Doe, Jane"));

// Reads one export in its constructor. The tree is a member, so the files that the message points
// to stay on disk for as long as the result is being checked.
struct Read {
  mstest::WorkTree tree;
  CMessage message;
  int result = 0;
  std::string text;
  // The tree has to be built first, because it creates the directory that the export is written
  // to.
  explicit Read(const std::string& exported, const std::string& ini = "") : tree(ini) {
    WriteFile(tree.mg("A.out"), exported);
    CViamsm driver(&tree.service, &message);
    result = driver.GetTheMessage(tree.mg("A.out"));
    // The text part is the first file of the message. When no file was made, the text stays empty.
    if (!message.Files.empty()) text = ReadFile(message.Files.front()->Path);
  }
};

TEST(ReadExport, FieldsOneRecipientAndThreeTextLines) {
  Read read("DATE:2026-03-04\r\nTIME:09:15\r\nSUBJECT:Quarterly\r\nPRIORITY:4\r\n" + kSender +
            Group("P2TO:ADDR", Address("CSI", "NET/GATE/JSMITH", "John Smith@0123456")) +
            "TEXT:\r\nfirst\r\n\tsecond  \r\nthird\n");
  ASSERT_EQ(read.result, 1);
  EXPECT_EQ(read.message.Subject, "Quarterly");
  // The export's priority 4 is stored as 2; the table in the Priorities test has the other values.
  EXPECT_EQ(read.message.Priority, 2);
  platform::LocalTime when = platform::ToLocalTime(read.message.DateTime);
  EXPECT_EQ(std::vector<int>({when.year, when.month, when.day, when.hour, when.minute}),
            std::vector<int>({2026, 3, 4, 9, 15}));
  ASSERT_EQ(read.message.RecipientCount, 1);
  const CCorrespondent& to = *read.message.Recipients.front();
  EXPECT_EQ(to.Via, MVIA_FAXSERVER);
  EXPECT_EQ(to.Address, "0123456");
  EXPECT_EQ(to.Name, "John Smith");
  EXPECT_EQ(to.PostOffice, "GATE");
  EXPECT_EQ(to.Network, "NET");
  EXPECT_EQ(to.CoverSheet, "cover.rtf");
  // The text keeps its TAB and trailing blanks; its size is the sum + 6.
  EXPECT_EQ(read.text, "first\r\n\tsecond  \r\nthird\r\n");
  // The three lines hold 5, 9 and 5 characters, the TAB and the two trailing blanks included. With
  // six bytes for three CR LF pairs that makes 25, the size of the text above, although the last
  // line of the export ended in LF alone.
  EXPECT_EQ(read.message.Files.front()->Size, 5 + 9 + 5 + 6);
  EXPECT_EQ(read.message.Files.front()->Name, "NOTEPART.TXT");
  EXPECT_EQ(read.message.Sender.Address, "JDOE");
}

TEST(ReadExport, DatesOutOfRangeComeFromNow) {
  // Each field is out of range: the year, month, day, hour and minute. The check goes no finer
  // than the month, since the clock moves on between the reading and the comparison.
  Read read("DATE:1969-13-32\r\nTIME:25:61\r\nTEXT:\r\n");
  platform::LocalTime now = platform::ToLocalTime(platform::CurrentClock().Now());
  platform::LocalTime when = platform::ToLocalTime(read.message.DateTime);
  EXPECT_EQ(when.year, now.year);
  EXPECT_EQ(when.month, now.month);
}

TEST(ReadExport, Priorities) {
  struct Case {
    const char* value;
    int priority;
    int receipt;
  } cases[] = {{"1", 0, 0}, {"", 1, 0}, {"4", 2, 0}, {"R", 1, 3}, {"9", 1, 5}};
  for (const Case& c : cases) {
    mstest::WorkTree tree;
    CMessage message;
    // Starting from 5 shows which values touch the receipt request: "1", "4" and an empty value
    // reset it to 0, "R" sets it to 3, and the unknown "9" leaves it alone while the priority
    // becomes 1.
    message.ReceiptRequest = 5;
    CViamsm driver(&tree.service, &message);
    driver.ReadPriority(c.value);
    EXPECT_EQ(message.Priority, c.priority) << c.value;
    EXPECT_EQ(message.ReceiptRequest, c.receipt) << c.value;
  }
}

TEST(ReadExport, SpansAreCutAndAStrayCloseStaysText) {
  // A span may run over line ends, and they go with it: "ef[[x", "inside" and "y]]gh" come out as
  // the single line "efgh". The "]]" in the last line has no opening mark before it, so it is
  // copied.
  Read read("TEXT:\r\nab[[x]]cd\r\nef[[x\r\ninside\r\ny]]gh\r\nk]]l\r\n");
  EXPECT_EQ(read.text, "abcd\r\nefgh\r\nk]]l\r\n");
}

TEST(ReadExport, SubjectInTextIsCopiedAndSet) {
  // The subject takes everything after the colon, the leading blank included, and the line itself
  // still goes into the text.
  Read read("TEXT:\r\nSUBJECT: Hello\r\n");
  EXPECT_EQ(read.text, "SUBJECT: Hello\r\n");
  EXPECT_EQ(read.message.Subject, " Hello");
}

TEST(ReadExport, ReceiptHeaderLinesByTheList) {
  std::string body = "EXT:I:3:HEADLEN\r\n12\r\nTEXT:\r\nh1\r\nRead Receipt\r\n";
  for (int i = 1; i <= 12; ++i) body += "r" + std::to_string(i) + "\r\n";
  Read byDefault(body);
  EXPECT_EQ(byDefault.text, "r7\r\nr8\r\nr9\r\nr10\r\n");
}

TEST(ReadExport, HeaderListFromTheWorkDirectory) {
  // "0" keeps all the header lines, an empty list keeps none, and "2_4" keeps the second and the
  // fourth. "after" is the fifth line, past HEADLEN 4, so it is copied in each case.
  for (auto [list, expected] :
       std::vector<std::pair<std::string, std::string>>{{"0", "r1\r\nr2\r\nr3\r\nr4\r\n"},
                                                         {"", ""},
                                                         {"2_4", "r2\r\nr4\r\n"}}) {
    mstest::WorkTree tree;
    // This list is read from driver.ini in the work directory, not from the Driver.ini in the
    // service directory that the tree writes.
    WriteFile(tree.mg("driver.ini"), "[MsMail]\nhdLineList=" + list + "\n");
    WriteFile(tree.mg("A.out"),
              "EXT:I:3:HEADLEN\r\n4\r\nTEXT:\r\nRead Receipt\r\nr1\r\nr2\r\nr3\r\nr4\r\nafter\r\n");
    CMessage message;
    CViamsm driver(&tree.service, &message);
    ASSERT_EQ(driver.GetTheMessage(tree.mg("A.out")), 1);
    EXPECT_EQ(ReadFile(message.Files.front()->Path), expected + "after\r\n") << list;
  }
}

TEST(ReadExport, AGroupLongerThan512BytesIsReadWhole) {
  // The number stands at the very end of a value of 605 characters, so a group cut short would
  // lose it. The text check shows that reading resumes right after the group.
  std::string friendly(600, 'x');
  friendly += "@0123";
  Read read(Group("P2TO:ADDR", Address("CSI", "NET/GATE/X", friendly)) + "TEXT:\r\nok\r\n");
  ASSERT_EQ(read.message.RecipientCount, 1);
  EXPECT_EQ(read.message.Recipients.front()->Address, "0123");
  EXPECT_EQ(read.text, "ok\r\n");
}

TEST(ReadExport, AGroupLongerThanTheFileTakesTheRest) {
  Read read("EXT:G:999:P2TO:ADDR\r\n" + Address("CSI", "NET/GATE/X", "a@1"));
  EXPECT_EQ(read.result, 1);
  EXPECT_EQ(read.message.RecipientCount, 1);
}

TEST(ReadExport, RejectedAddressGroupsAreSkipped) {
  // The first group lacks a TYPE and the second has FLAGS 160. Neither adds a recipient.
  Read read(Group("P2TO:ADDR", Value("NAME", "NET/GATE/X")) +
            Group("P2CC:ADDR", Address("CSI", "NET/GATE/Y", "b@2") + Value("FLAGS", "160", 'I')) +
            "TEXT:\r\n");
  EXPECT_EQ(read.message.RecipientCount, 0);
}

TEST(ReadExport, Attachments) {
  mstest::WorkTree tree;
  WriteFile(tree.mg("ATT1"), "doc");
  WriteFile(tree.mg("ATT2"), "msm");
  WriteFile(tree.mg("ATT3"), "dropped");
  WriteFile(tree.root("outside"), "not ours");
  // The groups are, in order: a named document, a file whose name ends in .msm, a TYPE 3 file in
  // the work directory, a TYPE 3 file outside it, and a path that climbs out with backslashes.
  std::string exported =
      Group("P2ATT:FILE", Value("EXTERN", tree.mg("ATT1")) + Value("TYPE", "1") +
                              Value("NAME", "report.doc") + Value("SIZE", "3")) +
      Group("P2ATT:FILE", Value("EXTERN", tree.mg("ATT2")) + Value("NAME", "a.msm")) +
      Group("P2ATT:FILE", Value("EXTERN", tree.mg("ATT3")) + Value("TYPE", "3")) +
      Group("P2ATT:FILE", Value("EXTERN", tree.mg("../outside")) + Value("TYPE", "3")) +
      Group("P2ATT:FILE", Value("EXTERN", tree.mg("a.\\..\\..\\x")) + Value("NAME", "x.txt")) +
      "TEXT:\r\n";
  WriteFile(tree.mg("A.out"), exported);
  CMessage message;
  CViamsm driver(&tree.service, &message);
  ASSERT_EQ(driver.GetTheMessage(tree.mg("A.out")), 1);
  // The text part and the first two attachments. The TYPE 3 files and the path that climbs out add
  // nothing.
  ASSERT_EQ(message.FileCount, 3);
  auto it = std::next(message.Files.begin());
  EXPECT_EQ((*it)->Name, "report.doc");
  EXPECT_EQ((*it)->Type, FILE_OTHER);
  EXPECT_EQ((*it)->Size, 3);
  EXPECT_EQ(ReadFile((*it)->Path), "doc");
  // The file takes the extension of its NAME, so ATT1 becomes ATT1.doc. For .msm the extension
  // becomes .ms~ instead.
  EXPECT_EQ(std::filesystem::path((*it)->Path).filename(), "ATT1.doc");
  ++it;
  EXPECT_EQ(std::filesystem::path((*it)->Path).filename(), "ATT2.ms~");
  // A dropped attachment is deleted from the work directory, but a path that leads out of that
  // directory is left untouched.
  EXPECT_FALSE(std::filesystem::exists(tree.mg("ATT3")));
  EXPECT_TRUE(std::filesystem::exists(tree.root("outside")));
}

TEST(ReadExport, AnExportThatCannotBeOpenedLeavesTheMessageUnchanged) {
  mstest::WorkTree tree;
  CMessage message;
  CViamsm driver(&tree.service, &message);
  EXPECT_EQ(driver.GetTheMessage(tree.mg("missing.out")), 0);
  EXPECT_EQ(message.FileCount, 0);
}

}  // namespace
