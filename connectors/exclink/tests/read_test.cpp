// Reading the gateway messages of OUT/: the worked example field by field,
// the keyword rules, send times, the RTF body choice, reports, the
// identifier rule and the blocks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "connectors/exclink/tests/exchfixture.h"
#include "connectors/exclink/viaexch.h"
#include "msgkit/correspondent.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"
#include "platform/clock.h"

namespace {

using exchtest::GatewayTree;
using testsupport::ReadFile;
using testsupport::WriteFile;

constexpr const char* kMailFrom = "MAIL FROM:EX:/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH";
// This recipient and kToRouted differ only in the trailing /RN=R1, so a test that swaps one for
// the other varies nothing but the routing.
constexpr const char* kTo = "TO:FAX:Bob~0171234567/DN=Bob";
constexpr const char* kToRouted = "TO:FAX:Bob~0171234567/DN=Bob/RN=R1";

std::string Data(const std::string& name) {
  return ReadFile(std::string(MGW_TEST_DATA_DIR) + "/" + name);
}

// A gateway message of raw lines (each ended by CR LF).
std::string Lines(const std::vector<std::string>& lines) {
  // The first line has to begin with X-Tnef, in any case: IsGatewayMessage tests for that prefix,
  // and GetNextMessage passes over a file without it and returns 0.
  std::string text = "X-Tnef-Attach:\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A block marker, its bytes and its end line.
std::string Block(const std::string& marker, const std::string& bytes, const char* end = "----endattach") {
  // The count covers the bytes alone, not the CR LF put after them. Block("----beginattach:a.tif",
  // "II*page") gives "----beginattach:a.tif:7", the seven bytes and "----endattach". The end line
  // has no line break of its own because Lines adds one.
  return marker + ":" + std::to_string(bytes.size()) + "\r\n" + bytes + "\r\n" + end;
}

class Reading : public ::testing::Test {
 protected:
  // Reads `bytes` as OUT/A.TMP through GetNextMessage; the result.
  int Read(const std::string& bytes, const std::string& ini = "") {
    // Each call builds a new tree and a new message, so the rows of a table test cannot see files
    // or fields left by the row before.
    tree_ = std::make_unique<GatewayTree>(ini);
    if (!version_.empty())
      WriteFile(tree_->out("Version.dat"), "[Exchange Version]\r\nVersion=" + version_ + "\r\n");
    tree_->Drop("A.TMP", bytes);
    message_ = std::make_unique<CMessage>();
    // Taken before the driver runs, so that a test can tell a DateTime the reader left alone from
    // one it set.
    built_ = message_->DateTime;
    CViaexch driver(&tree_->service, message_.get());
    return driver.GetNextMessage();
  }
  // The pointers belong to message_ and are good only until the next Read replaces it. They keep
  // the message's own order, which several tests compare.
  std::vector<const CFileItem*> Files() const {
    std::vector<const CFileItem*> files;
    for (const auto& item : message_->Files) files.push_back(item.get());
    return files;
  }
  std::vector<const CCorrespondent*> Recipients() const {
    std::vector<const CCorrespondent*> list;
    for (const auto& item : message_->Recipients) list.push_back(item.get());
    return list;
  }
  // The work files left in MG/ (the journal's directory aside).
  std::vector<std::string> WorkFiles() const {
    // Tests compare this list with the files the message holds, to show that a dropped or replaced
    // file leaves nothing behind on disk.
    std::vector<std::string> names;
    for (const std::string& name : GatewayTree::Names(tree_->mg()))
      if (name != "JOURNAL") names.push_back(name);
    return names;
  }

  std::string version_ = "55";  // no fax-user list upkeep unless a test asks
  std::unique_ptr<GatewayTree> tree_;
  std::unique_ptr<CMessage> message_;
  std::int64_t built_ = 0;
};

TEST_F(Reading, TheWorkedExampleFieldByField) {
  version_.clear();  // no Version.dat: Exchange 2000
  ASSERT_EQ(Read(Data("worked_example.tmp")), 1);
  const CCorrespondent& sender = message_->Sender;
  EXPECT_EQ(sender.Domain, "/O=ACME/OU=LONDON");
  EXPECT_EQ(sender.Address, "JSMITH");
  EXPECT_EQ(sender.FullAddress, "Smith, John");
  // The name joins the display name and the address in brackets. The same text, followed by "@"
  // and the domain, is the Emailname looked for in the user list at the end of this test.
  EXPECT_EQ(sender.Name, "Smith, John[JSMITH]");
  EXPECT_EQ(sender.Via, MVIA_EXCHANGE);
  EXPECT_EQ(sender.FaxUser, "JSMITH");
  EXPECT_EQ(sender.Comment, "Quarterly figures");

  // The line after the end marker is not read.
  const auto recipients = Recipients();
  ASSERT_EQ(recipients.size(), 1u);
  EXPECT_EQ(recipients[0]->Name, "Bob Jones");
  EXPECT_EQ(recipients[0]->Address, "0171234567");
  EXPECT_EQ(recipients[0]->Via, MVIA_FAXSERVER);
  EXPECT_EQ(recipients[0]->AddrNum, "R1");
  EXPECT_EQ(recipients[0]->CopyType, COPY_TO);

  EXPECT_EQ(message_->Subject, "Quarterly figures");
  EXPECT_EQ(message_->Priority, 2);
  EXPECT_EQ(message_->ReceiptRequest, 2);
  // The expected value goes through the local time conversion, so the check does not depend on the
  // time zone of the machine.
  EXPECT_EQ(message_->DateTime, platform::FromLocalTime(2001, 12, 25, 14, 30, 0));
  EXPECT_EQ(message_->OffPeak, 0);
  EXPECT_EQ(message_->Preview, "YES");
  EXPECT_EQ(message_->CoverSheet, "Standard");
  EXPECT_EQ(message_->QSMessageID, "000000001234");
  EXPECT_FALSE(message_->JournalEntry.empty());

  const auto files = Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]->Type, FILE_TEXT);
  // Ten characters of "Hello Bob." and the CR LF make 12: the line break inside the counted bytes
  // belongs to the body, unlike the one Block writes after them.
  EXPECT_EQ(files[0]->Size, 12);
  EXPECT_EQ(std::filesystem::path(files[0]->Path).extension(), ".txt");
  EXPECT_EQ(files[0]->Name, std::filesystem::path(files[0]->Path).filename().string());
  EXPECT_EQ(ReadFile(files[0]->Path), "Hello Bob.\r\n");
  EXPECT_EQ(files[1]->Name, "figures.xls");
  EXPECT_EQ(files[1]->Type, FILE_OTHER);
  EXPECT_EQ(files[1]->Size, 2048);
  EXPECT_EQ(ReadFile(files[1]->Path), Data("figures.xls"));

  // No Version.dat was written for this test, so an empty directory means that the fetched message
  // file itself has been removed from OUT/.
  EXPECT_EQ(GatewayTree::Names(tree_->out()), std::vector<std::string>{});
  const std::string list = ReadFile(tree_->list());
  EXPECT_NE(list.find("Emailname: ex:Smith, John[JSMITH]@/O=ACME/OU=LONDON\r\n"), std::string::npos) << list;
  EXPECT_NE(list.find("EmailCorvname: JSMITH\r\n"), std::string::npos) << list;
}

// Reads the same message as the worked example with only the version changed, so the missing list
// file can be put down to the version alone.
TEST_F(Reading, AnotherExchangeVersionLeavesTheListAlone) {
  version_ = "55";
  ASSERT_EQ(Read(Data("worked_example.tmp")), 1);
  EXPECT_FALSE(std::filesystem::exists(tree_->list()));
}

// Every row is read after a valid sender line and most have no recipient, yet all must return 1: a
// message needs a sender here, but not a recipient. The first row shows that keywords are matched
// with their case, since "subject:" sets nothing.
TEST_F(Reading, HeaderKeywords) {
  using Check = std::function<void(const CMessage&)>;
  struct Case {
    std::vector<std::string> lines;  // after the sender
    Check check;
  } cases[] = {
      {{"subject:lower"}, [](const CMessage& m) { EXPECT_EQ(m.Subject, ""); }},
      {{"Subject:Hi there"}, [](const CMessage& m) { EXPECT_EQ(m.Subject, "Hi there"); }},
      {{"Importance:Low"}, [](const CMessage& m) { EXPECT_EQ(m.Priority, 0); }},
      {{"Importance:non-urgent"}, [](const CMessage& m) { EXPECT_EQ(m.Priority, 0); }},
      {{"Importance:Normal"}, [](const CMessage& m) { EXPECT_EQ(m.Priority, 1); }},
      {{"Importance:Odd"}, [](const CMessage& m) { EXPECT_EQ(m.Priority, 1); }},
      {{"MsgFaxPriority:Urgent;2"}, [](const CMessage& m) { EXPECT_EQ(m.Priority, 2); }},
      {{"MsgFaxPriority:Background;0"}, [](const CMessage& m) { EXPECT_EQ(m.Priority, 0); }},
      {{"MsgPreview:10"}, [](const CMessage& m) { EXPECT_EQ(m.Preview, "NO"); }},
      {{"MsgPreview:1"}, [](const CMessage& m) { EXPECT_EQ(m.Preview, "YES"); }},
      {{"UserOutgoingFax:0"}, [](const CMessage& m) { EXPECT_EQ(m.Preview, "NO_OUT"); }},
      {{"MsgCover:"}, [](const CMessage& m) { EXPECT_EQ(m.CoverSheet, "<None>"); }},
      {{"UserCover:Standard - Company"}, [](const CMessage& m) { EXPECT_EQ(m.CoverSheet, "Standard"); }},
      {{"UserCover:"}, [](const CMessage& m) { EXPECT_EQ(m.CoverSheet, "<None>"); }},
      {{"UserLetter:Logo - Ours"}, [](const CMessage& m) { EXPECT_EQ(m.Letterhead, "Logo"); }},
      // Any option line of the message locks both options.
      {{"MsgLetter:Head - x", "UserCover:Std", "UserLetter:Other"},
       [](const CMessage& m) {
         EXPECT_EQ(m.Letterhead, "Head");
         // Empty, not "<None>": the UserCover line is passed over altogether, whereas a cover line
         // that is read with an empty value gives "<None>".
         EXPECT_EQ(m.CoverSheet, "");
       }},
      {{"MsgCover:Fax - y", "UserCover:Std"}, [](const CMessage& m) { EXPECT_EQ(m.CoverSheet, "Fax"); }},
      // Receipts by line order.
      {{"DeliveryRequest:1", "ReadReceipt:0"}, [](const CMessage& m) { EXPECT_EQ(m.ReceiptRequest, 0); }},
      {{"ReadReceipt:0", "DeliveryRequest:1"}, [](const CMessage& m) { EXPECT_EQ(m.ReceiptRequest, 2); }},
      {{"DeliveryRequest:1", "ReadReceipt:1"}, [](const CMessage& m) { EXPECT_EQ(m.ReceiptRequest, 3); }},
      {{"UserAccount:JSMITH - John Smith"}, [](const CMessage& m) { EXPECT_EQ(m.Sender.FaxUser, "JSMITH"); }},
      // Only a fax-server user name picks an account.
      {{"UserAccount:J SMITH;x"}, [](const CMessage& m) { EXPECT_EQ(m.Sender.FaxUser, ""); }},
      {{"UserAccount:TOOLONGNAME"}, [](const CMessage& m) { EXPECT_EQ(m.Sender.FaxUser, ""); }},
      {{"TO:FAX:A~1/DN=A", "CC:FAX:B~2/DN=B", "BCC:FAX:C~3/DN=C"},
       [](const CMessage& m) {
         // The size is asserted before the iterator moves, since stepping past a shorter list
         // would be undefined. A failure leaves only this lambda, not the loop that calls it.
         ASSERT_EQ(m.Recipients.size(), 3u);
         auto it = m.Recipients.begin();
         EXPECT_EQ((*it)->CopyType, COPY_TO);
         EXPECT_EQ((*++it)->CopyType, COPY_CC);
         // The iterator moves on inside this check, so the next line looks at the same third
         // recipient. Reordering the two lines would test the CC recipient for COPY_BCC.
         EXPECT_EQ((*++it)->Address, "3");
         EXPECT_EQ((*it)->CopyType, COPY_BCC);
       }},
      // Header bytes past 1024 are dropped, never read as a line.
      {{"Subject:" + std::string(1100, 'a') + "TO:FAX:x~1/DN=x"},
       [](const CMessage& m) {
         // The line is cut at 1024 bytes and "Subject:" takes 8 of them, which leaves 1016 of the
         // 1100 letters. The TO: text starts at byte 1108, so it must be neither part of the
         // subject nor a recipient.
         EXPECT_EQ(m.Subject, std::string(1016, 'a'));
         EXPECT_TRUE(m.Recipients.empty());
       }},
  };
  for (const Case& c : cases) {
    // The trace is cut to 40 characters so that the overlong subject row does not flood a failure
    // report.
    SCOPED_TRACE(c.lines.front().substr(0, 40));
    std::vector<std::string> lines{exchtest::kFromLine};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    ASSERT_EQ(Read(Lines(lines)), 1);
    c.check(*message_);
  }
}

// The From line holds just a display name, so address and domain can only have come from the MAIL
// FROM line before it.
TEST_F(Reading, TheSenderComesFromTheEnvelopeWithoutADirectoryName) {
  ASSERT_EQ(Read(Lines({kMailFrom, "From:Smith, John", kTo})), 1);
  EXPECT_EQ(message_->Sender.Address, "JSMITH");
  EXPECT_EQ(message_->Sender.Domain, "/O=ACME/OU=LONDON");
}

// In the first two rows the body block stands before the From line, so its work file has been
// written by the time the sender turns out to be missing. Dropping the message then has to undo
// that as well as remove the file from OUT/.
TEST_F(Reading, AMessageWithoutSenderIsDroppedWithItsWorkFiles) {
  struct Case {
    std::vector<std::string> lines;
  } cases[] = {
      {{Block("----beginbody", "text", "----endbody"), "From:.", kTo}},
      {{Block("----beginbody", "text", "----endbody"), "From:", kTo}},
      // No directory name and no envelope: nothing is left of the sender.
      {{"From:Smith, John", kTo}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front());
    EXPECT_EQ(Read(Lines(c.lines)), 0);
    // Version.dat is the fixture's own file. That it alone remains shows the message file was
    // deleted and will not be met again at the next fetch.
    EXPECT_EQ(GatewayTree::Names(tree_->out()), std::vector<std::string>{"Version.dat"});
    EXPECT_EQ(WorkFiles(), std::vector<std::string>{});
    // The list has to be emptied along with the work files, or its items would name paths that no
    // longer exist.
    EXPECT_TRUE(message_->Files.empty());
  }
}

TEST_F(Reading, SendTimes) {
  // The 15 seconds are deliberate: values that fall back to the present are expected at 9:30:00,
  // which shows that seconds are cut off.
  const std::int64_t now = platform::FromLocalTime(2010, 6, 20, 9, 30, 15);
  platform::FakeClock clock(now);
  platform::SetCurrentClock(&clock);
  // Fields out of range are replaced one by one from the clock. In "25-13-2001 14:30" only month
  // 13 is bad, which gives 25 June 2001 14:30. In "1969/12/25 25:30" the year becomes 2010 and the
  // hour 9, while day, month and minutes stand. A date such as 31 February has each field in
  // range, so there the whole value, its valid 14:30 included, gives way to the present.
  struct Case {
    const char* value;
    std::int64_t time;  // 0: as the message was built
    int offPeak;
  } cases[] = {
      {"25-12-2001 14:30", platform::FromLocalTime(2001, 12, 25, 14, 30, 0), 0},
      {"2001/12/25 14:30", platform::FromLocalTime(2001, 12, 25, 14, 30, 0), 0},
      {"OFFPEAK", 0, 1},
      {"", 0, 0},
      {"tomorrow", platform::FromLocalTime(2010, 6, 20, 9, 30, 0), 0},
      {"25-13-2001 14:30", platform::FromLocalTime(2001, 6, 25, 14, 30, 0), 0},
      {"1969/12/25 25:30", platform::FromLocalTime(2010, 12, 25, 9, 30, 0), 0},
      // A day the month does not have means now.
      {"31-02-2001 14:30", platform::FromLocalTime(2010, 6, 20, 9, 30, 0), 0},
      {"29-02-2004 08:05", platform::FromLocalTime(2004, 2, 29, 8, 5, 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_EQ(Read(Lines({exchtest::kFromLine, kTo, std::string("MsgFaxTimeSend:") + c.value})), 1);
    EXPECT_EQ(message_->DateTime, c.time == 0 ? built_ : c.time);
    EXPECT_EQ(message_->OffPeak, c.offPeak);
  }
  platform::SetCurrentClock(nullptr);
}

TEST_F(Reading, TheRtfBodyReplacesTheTextOnlyWhenAskedAndUsed) {
  // The two bodies differ in formatting: this one has a single look throughout, the other changes
  // font size between its words. That difference decides the rows where the message leaves the
  // choice open.
  const std::string plain = "{\\rtf1\\ansi\\pard Hello\\par}";
  const std::string rich = "{\\rtf1\\ansi\\pard\\fs20 Small\\fs40 Big\\par}";
  // With RTF_Used=1, MsgRtf:1 takes the RTF body and MsgRtf:0 keeps the text. MsgRtf:2 goes by the
  // content, so the plain RTF loses to the text and the rich one wins, and with no MsgRtf line the
  // rich one wins too. Without RTF_Used the text stays in both rows.
  struct Case {
    const char* ini;
    const char* msgRtf;  // null: no line
    const std::string* rtf;
    // 61536 comes back when the message asks for its RTF body but the settings do not use it. It
    // is not 0, so GetNextMessage still counts the message as fetched, and the file checks below
    // apply to that row too.
    int result;
    std::vector<std::string> names;  // the files' names, body as "<body>"
    bool body = true;
  } cases[] = {
      {"", "MsgRtf:1", &plain, 61536, {"<body>", "a.tif"}},
      {"", "MsgRtf:0", &rich, 1, {"<body>", "a.tif"}},
      {"[General]\r\nRTF_Used=1\r\n", "MsgRtf:1", &plain, 1, {"a.tif", "b.rtf"}},
      {"[General]\r\nRTF_Used=1\r\n", "MsgRtf:0", &rich, 1, {"<body>", "a.tif"}},
      {"[General]\r\nRTF_Used=1\r\n", "MsgRtf:2", &plain, 1, {"<body>", "a.tif"}},
      {"[General]\r\nRTF_Used=1\r\n", "MsgRtf:2", &rich, 1, {"a.tif", "b.rtf"}},
      {"[General]\r\nRTF_Used=1\r\n", nullptr, &rich, 1, {"a.tif", "b.rtf"}},
      // Without a text body the RTF body takes nothing else away.
      {"[General]\r\nRTF_Used=1\r\n", "MsgRtf:1", &plain, 1, {"a.tif", "b.rtf"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.ini) + (c.msgRtf ? c.msgRtf : "-") + *c.rtf);
    std::vector<std::string> lines{exchtest::kFromLine, kTo};
    if (c.msgRtf != nullptr) lines.push_back(c.msgRtf);
    if (c.body) lines.push_back(Block("----beginbody", "Hello", "----endbody"));
    lines.push_back(Block("----beginattach:a.tif", "II*page"));
    lines.push_back(Block("----beginattachRtf:b.rtf", *c.rtf));
    ASSERT_EQ(Read(Lines(lines), c.ini), c.result);
    std::vector<std::string> names;
    for (const CFileItem* file : Files()) {
      EXPECT_TRUE(std::filesystem::exists(file->Path));
      // The body's name is taken from its generated work file and cannot be predicted, so it is
      // recognised by its type. In this test no attachment has type FILE_TEXT.
      names.push_back(file->Type == FILE_TEXT ? "<body>" : file->Name);
    }
    EXPECT_EQ(names, c.names);
    // Nothing else is left in the work directory.
    EXPECT_EQ(WorkFiles().size(), names.size());
  }
}

// The text after the colon is carried into the note behind a fixed phrase, and a second report
// line is joined on after a CR LF. The row "Your message was read by Bob" has no colon, so the
// whole line is appended and the phrase appears twice.
TEST_F(Reading, ReportsBecomeANoteAtTheHead) {
  struct Case {
    std::vector<std::string> lines;
    const char* note;
  } cases[] = {
      {{"Your message was not delivered to:Bob", "Reason:No answer"},
       "Your message was not sent to :Bob\r\n for the following reason: :No answer"},
      {{"Your message was successfully delivered to: Bob", "Time: 14:30"},
       "Your message was sucessfully sent to : Bob\r\n at : 14:30"},
      {{"Your message was read by Bob"}, "Your message was read by Your message was read by Bob"},
      {{"Your message was not read by:Bob"}, "Your message was not read by :Bob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front());
    std::vector<std::string> lines{exchtest::kFromLine, kTo, Block("----beginbody", "text", "----endbody")};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    ASSERT_EQ(Read(Lines(lines)), 1);
    const auto files = Files();
    // Body and note must both be there. The report lines stand after the body block in the
    // message, so finding the note at index 0 shows that it was put in front and not appended.
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]->Name, "NOTE");
    EXPECT_EQ(files[0]->Type, FILE_TEXT);
    EXPECT_EQ(ReadFile(files[0]->Path), c.note);
    EXPECT_EQ(files[0]->Size, static_cast<long>(std::string(c.note).size()));
  }
}

// Byte 82 is an e with acute accent in the OEM code page and E9 is the same letter in the Windows
// one. A second conversion would take E9 for an OEM byte and turn it into another character.
TEST_F(Reading, AReportIsConvertedOnce) {
  // Set up by hand because OemMode has to be in the service before the driver reads the file, and
  // Read builds the tree and fetches in one go.
  tree_ = std::make_unique<GatewayTree>();
  tree_->service.OemMode = 2;  // OEM to Windows
  tree_->Drop("A.TMP", Lines({exchtest::kFromLine, kTo, "Your message was read by:Ren\x82"}));
  message_ = std::make_unique<CMessage>();
  CViaexch driver(&tree_->service, message_.get());
  ASSERT_EQ(driver.GetNextMessage(), 1);
  ASSERT_EQ(message_->Files.size(), 1u);
  EXPECT_EQ(ReadFile(message_->Files.front()->Path), "Your message was read by :Ren\xE9");
}

TEST_F(Reading, ARefusedAccountLeavesTheListAlone) {
  version_.clear();
  const std::string before =
      "[USER]\r\nEmailname: ex:Smith, John[JSMITH]@/O=ACME/OU=LONDON\r\nEmailCorvname: JANE\r\n"
      "Profile: YES\r\n";
  // Both accounts leave FaxUser empty, so the field alone cannot tell them apart. A name with a
  // semicolon is refused and must not touch the list, while an empty one is a valid request that
  // changes it.
  struct Case {
    const char* account;
    bool kept;
  } cases[] = {{"UserAccount:J;SMITH", true}, {"UserAccount:", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    // No Version.dat is written into this tree, so the upkeep of the list is active and an
    // unchanged list really is due to the refused account.
    tree_ = std::make_unique<GatewayTree>();
    WriteFile(tree_->list(), before);
    tree_->Drop("A.TMP", Lines({exchtest::kFromLine, kTo, c.account}));
    message_ = std::make_unique<CMessage>();
    CViaexch driver(&tree_->service, message_.get());
    ASSERT_EQ(driver.GetNextMessage(), 1);
    EXPECT_EQ(message_->Sender.FaxUser, "");
    // An empty account takes the registration away, as the list's rules say.
    EXPECT_EQ(ReadFile(tree_->list()) == before, c.kept);
  }
}

TEST_F(Reading, TheIdentifierStaysOnlyForARoutedFirstRecipient) {
  // With a routed first recipient the /U=.../N=... form and the twelve digits are kept, but
  // "12345" is cleared. Without the route even a well-formed identifier goes. With no recipient at
  // all the rule does not apply, and "12345" stays as it came.
  struct Case {
    const char* id;
    const char* to;  // null: no recipient
    const char* kept;
  } cases[] = {
      {"/U=JSMITH/N=12", kToRouted, "/U=JSMITH/N=12"},
      {"000000001234", kToRouted, "000000001234"},
      {"/U=JSMITH/N=12", kTo, ""},
      {"12345", kToRouted, ""},
      {"12345", nullptr, "12345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + (c.to ? c.to : "-"));
    std::vector<std::string> lines{exchtest::kFromLine, std::string("X-Message-ID:") + c.id};
    if (c.to != nullptr) lines.push_back(c.to);
    ASSERT_EQ(Read(Lines(lines)), 1);
    EXPECT_EQ(message_->QSMessageID, c.kept);
  }
}

TEST_F(Reading, AttachmentNamesAndTypes) {
  // Block appends the count, so the first row reads "----beginattach:C:\TEMP\report.doc:4" and the
  // count has to be taken after the last colon, not the first. Directories are cut off at either
  // kind of slash, extensions give the type in any case, and a name without one counts as text. A
  // name of dots alone is replaced by "attachment".
  struct Case {
    const char* marker;
    const char* name;
    FILETYPE type;
    const char* extension;  // of the work file
  } cases[] = {
      {"----beginattach:C:\\TEMP\\report.doc", "report.doc", FILE_OTHER, ".doc"},
      {"----beginattach:/tmp/page.PS", "page.PS", FILE_POSTSCRIPT, ".PS"},
      {"----beginattach:job.pcl", "job.pcl", FILE_PCL, ".pcl"},
      {"----beginattach:fax.FAX", "fax.FAX", FILE_FAX, ".FAX"},
      {"----beginattach:README", "README", FILE_TEXT, ".txt"},
      // The work file's extension keeps letters and digits only; the
      // type follows the name's own.
      {"----beginattach:x.t$x!t", "x.t$x!t", FILE_OTHER, ".txt"},
      {"----beginattach:x.$$$", "x.$$$", FILE_OTHER, ".bin"},
      {"----beginattach:long.abcdefghijk", "long.abcdefghijk", FILE_OTHER, ".abcdefgh"},
      {"----beginattach:..", "attachment", FILE_TEXT, ".txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marker);
    ASSERT_EQ(Read(Lines({exchtest::kFromLine, kTo, Block(c.marker, "data")})), 1);
    const auto files = Files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]->Name, c.name);
    EXPECT_EQ(files[0]->Type, c.type);
    EXPECT_EQ(files[0]->Size, 4);
    EXPECT_EQ(std::filesystem::path(files[0]->Path).extension(), c.extension);
    // Whatever path the marker names, the work file has to lie directly in MG/. The name from the
    // message supplies no more than the extension.
    EXPECT_EQ(std::filesystem::path(files[0]->Path).parent_path(), std::filesystem::path(tree_->root("MG")));
    EXPECT_EQ(ReadFile(files[0]->Path), "data");
  }
}

// None of these markers may produce a file: two lack a count, one has a number but no name, and
// the last is complete but announces 0 bytes. The message itself is still read with result 1.
TEST_F(Reading, BlockMarkersWithoutCountsOrBytes) {
  ASSERT_EQ(Read(Lines({exchtest::kFromLine, kTo, "----beginattach:a.tif", "----beginbody:",
                        "----beginattach:3", Block("----beginattach:empty.tif", "")})),
            1);
  EXPECT_TRUE(message_->Files.empty());
  EXPECT_EQ(WorkFiles(), std::vector<std::string>{});
}

// The marker announces 100 bytes and the file ends after 5. The size has to be that of the bytes
// present, and the message still counts as read.
TEST_F(Reading, ABlockThatRunsPastTheEndKeepsWhatItHas) {
  ASSERT_EQ(Read(Lines({exchtest::kFromLine, kTo}) + "----beginattach:a.tif:100\r\nshort"), 1);
  const auto files = Files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]->Size, 5);
}

TEST_F(Reading, ABlockWithoutACopyIsSkippedAndTheMessageWaits) {
  // Attachment bytes that would read as lines: a recipient, a sender that
  // drops the message, the end.
  const std::string inside = "TO:FAX:x~1/DN=x\r\nFrom:.\r\nMAPIMAIL.DAT:\r\n";
  const std::string bytes =
      Lines({exchtest::kFromLine, kTo, Block("----beginattach:a.tif", inside)});
  tree_ = std::make_unique<GatewayTree>();
  // The work directory does not exist, so the copy of the attachment cannot be created. The reader
  // must still step over the block by its count, or the lines inside would be taken for header
  // lines.
  tree_->service.OutPath = tree_->root("missing") + "/";
  tree_->Drop("A.TMP", bytes);
  message_ = std::make_unique<CMessage>();
  CViaexch driver(&tree_->service, message_.get());
  EXPECT_EQ(driver.GetNextMessage(), 0);
  // kTo stands before the block and had already been read, so an empty list shows both that the
  // inner TO: line was ignored and that the half-filled message was cleared.
  EXPECT_TRUE(message_->Recipients.empty());
  // The file is unchanged in OUT/, so a later fetch can try it again once the copy can be made.
  EXPECT_EQ(ReadFile(tree_->out("A.TMP")), bytes);
  // GetTheMessage itself: the same, the file stays.
  EXPECT_EQ(driver.GetTheMessage("A.TMP"), 0);
  EXPECT_TRUE(std::filesystem::exists(tree_->out("A.TMP")));
}

// The name pushes ":7" past the 1024 bytes kept of a line, so the length of the block is unknown.
// Reading on would take its content "From:." for an empty sender and delete the message, so the
// reader has to give up and leave the file as it is.
TEST_F(Reading, ABlockLineTooLongToHoldItsCountAbandonsTheMessage) {
  const std::string bytes = Lines({exchtest::kFromLine, kTo,
                                   "----beginattach:" + std::string(1100, 'n') + ".tif:7",
                                   "From:.", "----endattach"});
  EXPECT_EQ(Read(bytes), 0);
  EXPECT_EQ(ReadFile(tree_->out("A.TMP")), bytes);
  EXPECT_EQ(WorkFiles(), std::vector<std::string>{});
}

TEST_F(Reading, GetTheMessageReadsOnlyFilesOfOut) {
  tree_ = std::make_unique<GatewayTree>();
  // The file exists and holds a complete message, so the result 0 below comes from the "../" in
  // the name and not from a failed open.
  WriteFile(tree_->root("gateway/A.TMP"), Lines({exchtest::kFromLine, kTo}));
  message_ = std::make_unique<CMessage>();
  CViaexch driver(&tree_->service, message_.get());
  EXPECT_EQ(driver.GetTheMessage("../A.TMP"), 0);
  EXPECT_TRUE(message_->Recipients.empty());
}

}  // namespace
