// Writing messages for GroupWise users: the MAIL file, its ATT_IN/ copies,
// the header copy and the outcomes of a delivery.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "connectors/gwlink/tests/gwfixture.h"
#include "connectors/gwlink/viawpo.h"
#include "msgkit/message.h"
#include "msgkit/passjournal.h"
#include "platform/clock.h"

namespace {

using gwtest::GatewayTree;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The generated names differ from run to run; masking them lets the rest of the file be compared
// byte for byte.
std::string Names(std::string text) {
  return std::regex_replace(text, std::regex("TGW[A-Z]{5}"), "TGW?????");
}

class Writing : public ::testing::Test {
 protected:
  // The ini text is a parameter so that a derived fixture can leave out ApiLaunch=0 and get the
  // launcher.
  explicit Writing(const std::string& ini = "[GrWise]\r\nApiLaunch=0\r\n") : tree_(ini) {}

  // The address is also passed as the name, which is why TO-TEXT= in the golden file shows it. The
  // message owns the recipient; the returned pointer is borrowed.
  CCorrespondent* Recipient(MVIA via, COPYTYPE copy, const std::string& address,
                            const std::string& postOffice, const std::string& domain) {
    auto* r = new CCorrespondent;
    r->PutCorrespondent(address, via, address, postOffice, domain, "", "", "", "", copy, "", "", "",
                        static_cast<ADRESSTYPE>(2));
    message_.AddRecipient(r);
    return r;
  }
  std::string File(const std::string& name, const std::string& bytes, FILETYPE type,
                   const std::string& original) {
    const std::string path = tree_.mg(name);
    WriteFile(path, bytes);
    auto* item = new CFileItem;
    item->PutItem(path, original, "", static_cast<long>(bytes.size()), type, 0);
    message_.AddFile(item);
    return path;
  }
  // The golden message.
  void Golden() {
    // One recipient per copy type. The third has neither domain nor post office, so its dotted
    // address must supply both.
    Recipient(MVIA_GROUPWISE, COPY_TO, "jsmith", "PO1", "DOM1");
    Recipient(MVIA_GROUPWISE, COPY_BCC, "aadams", "PO2", "DOM1");
    Recipient(MVIA_SMTP, COPY_CC, "DOM.PO.USER", "", "");
    message_.Sender.PutCorrespondent("Fax Gateway", MVIA_FAXSERVER, "faxgw", "", "", "", "", "",
                                     "", COPY_TO, "", "", "", static_cast<ADRESSTYPE>(1));
    message_.Subject = "Fax \"to\" Sales \"Q3\" r\xE9sum\xE9";
    message_.Priority = 4;
    message_.ReceiptRequest = 2;
    File("BODY.TXT", "Dear r\xE9sum\xE9\r\n", FILE_TEXT, "body.txt");
    File("PAGE1.TIF", "II*1", FILE_OTHER, "page1.tif");
    File("PAGE2.TIF", "II*2", FILE_OTHER, "page2.tif");
    // An empty file must give no entry and no copy, yet be removed with the others after delivery.
    File("EMPTY.TXT", "", FILE_TEXT, "empty.txt");
  }
  // Returns the text only when API_IN/ holds exactly one file. None or several give "", so a
  // second publication fails the content checks too.
  std::string Published() {
    auto names = tree_.Files("API_IN");
    return names.size() == 1 ? ReadFile(tree_.gw("API_IN/" + names[0])) : "";
  }

  GatewayTree tree_;
  CMessage message_;
};

// TO= and TO-BC= hold the GroupWise recipients, to whom the gateway delivers. The ALL- lists show
// the visible recipients whatever their route, so the SMTP copy stands only there and the blind
// copy is missing from them. The subject loses its first quote, and priority 4 is written as High.
const char kGolden[] =
    "WPC-API=1.0;\r\n"
    "MSG-TYPE=MAIL;\r\n"
    "TO=\r\n"
    "    WPD= DOM1;\r\n"
    "    WPPO= PO1;\r\n"
    "    WPU= jsmith; ;\r\n"
    "TO-BC=\r\n"
    "    WPD= DOM1;\r\n"
    "    WPPO= PO2;\r\n"
    "    WPU= aadams; ;\r\n"
    "ALL-TO=\r\n"
    "    WPD= DOM1;\r\n"
    "    WPPO= PO1;\r\n"
    "    WPU= jsmith; ;\r\n"
    "TO-TEXT=jsmith;\r\n"
    "ALL-TO-CC=\r\n"
    "    WPD= DOM;\r\n"
    "    WPPO= PO;\r\n"
    "    WPU= USER; ;\r\n"
    "TO-CC-TEXT=DOM.PO.USER;\r\n"
    "FROM=\r\n"
    "    WPU= faxgw; ;\r\n"
    "FROM-TEXT=Fax Gateway;\r\n"
    "SUBJECT=Fax to\" Sales \"Q3\" r\x82sum\x82;\r\n"
    "MSG-PRIORITY=High;\r\n"
    "SECURITY=Normal;\r\n"
    "SEND-OPTIONS=Notify-Accept;\r\n"
    "MSG-FILE=TGW?????;\r\n"
    "ATTACH-FILE=Current-File=TGW?????;\r\n"
    "            Original-File=page1.tif;\r\n"
    "            Size=4;,\r\n"
    "            Current-File=TGW?????;\r\n"
    "            Original-File=page2.tif;\r\n"
    "            Size=4;;\r\n"
    "-END-\r\n";

TEST_F(Writing, TheGoldenMessageFileAndItsCopies) {
  // Turns the text from the ANSI to the OEM character set: the accented e goes from 0xE9 to 0x82
  // in the subject and the message text, but the pages keep their bytes.
  tree_.service.OemMode = 1;
  Golden();
  CViawpo driver(&tree_.service, &message_);
  ASSERT_EQ(driver.PutTheMessage(&message_), 1);
  const std::string written = Published();
  EXPECT_EQ(Names(written), kGolden);
  // The named copies are in ATT_IN/: the text converted, the pages as they are.
  std::smatch names;
  std::string rest = written;
  std::vector<std::string> copies;
  while (std::regex_search(rest, names, std::regex("(MSG-FILE|Current-File)=(TGW[A-Z]{5});"))) {
    // The match points into rest, so the name must be copied out before rest is replaced by the
    // suffix.
    copies.push_back(names[2]);
    rest = names.suffix();
  }
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_EQ(ReadFile(tree_.gw("ATT_IN/" + copies[0])), "Dear r\x82sum\x82\r\n");
  EXPECT_EQ(ReadFile(tree_.gw("ATT_IN/" + copies[1])), "II*1");
  EXPECT_EQ(ReadFile(tree_.gw("ATT_IN/" + copies[2])), "II*2");
  EXPECT_EQ(tree_.Files("ATT_IN").size(), 3u);
  // Delivered: the message's own files are gone, the empty one too.
  EXPECT_TRUE(std::filesystem::is_empty(tree_.mg()));
  EXPECT_FALSE(std::filesystem::exists(tree_.root("DATA/header.txt")));
}

TEST_F(Writing, TheHeaderCopyHoldsEveryEntry) {
  tree_.Ini("[GrWise]\r\nApiLaunch=0\r\nDupHeader=1\r\nEmitDateLine=1\r\n");
  Golden();
  // Written as day/month/year without seconds, 05/03/01 09:07, on a line just before the subject.
  message_.DateTime = platform::FromLocalTime(2001, 3, 5, 9, 7, 0);
  CViawpo driver(&tree_.service, &message_);
  ASSERT_EQ(driver.PutTheMessage(&message_), 1);
  const std::string written = Published();
  EXPECT_NE(written.find("\r\nDISTRIBUTE-DATE=05/03/01 09:07;\r\nSUBJECT="), std::string::npos);
  EXPECT_EQ(ReadFile(tree_.root("DATA/header.txt")), written);
}

TEST_F(Writing, ValuesCannotAddLinesOrEndFieldsEarly) {
  // A CR or LF becomes a blank each, hence the two blanks before "-END-" and "TO=". A ";" is
  // dropped from addresses and file names but stays in the subject, which a reader takes up to the
  // line's last ";".
  Recipient(MVIA_GROUPWISE, COPY_TO, "js;mith\r\n-END-", "PO1", "DOM1");
  message_.Subject = "a;b\r\nTO=";
  File("BODY.TXT", "x", FILE_TEXT, "b;ody\r\n.txt");
  File("P.TIF", "y", FILE_OTHER, "p;1\n.tif");
  CViawpo driver(&tree_.service, &message_);
  ASSERT_EQ(driver.PutTheMessage(&message_), 1);
  const std::string written = Published();
  EXPECT_NE(written.find("    WPU= jsmith  -END-; ;\r\n"), std::string::npos) << written;
  EXPECT_NE(written.find("SUBJECT=a;b  TO=;\r\n"), std::string::npos) << written;
  EXPECT_NE(written.find("Original-File=p1 .tif;"), std::string::npos) << written;
  // Only the one "-END-" line, the last.
  EXPECT_EQ(written.find("\r\n-END-"), written.size() - 9);
}

TEST_F(Writing, PriorityAndSendOptions) {
  // Priorities 2 and 4 both give High, and receipts 2 and 3 both ask for notification. Values
  // outside the known ones, 7 and 9, fall back to Normal and None.
  struct Case {
    int priority, receipt;
    const char* priorityText;
    const char* options;
  } cases[] = {{0, 0, "Low", "None"}, {1, 1, "Normal", "None"}, {2, 3, "High", "Notify-Accept"},
               {4, 2, "High", "Notify-Accept"}, {7, 9, "Normal", "None"}};
  for (const Case& c : cases) {
    // Published needs a single file, so the one from the previous case has to go first.
    for (const std::string& name : tree_.Files("API_IN")) std::filesystem::remove(tree_.gw("API_IN/" + name));
    message_.Priority = c.priority;
    message_.ReceiptRequest = c.receipt;
    CViawpo driver(&tree_.service, &message_);
    ASSERT_EQ(driver.PutTheMessage(&message_), 1);
    const std::string written = Published();
    EXPECT_NE(written.find(std::string("MSG-PRIORITY=") + c.priorityText + ";"), std::string::npos);
    EXPECT_NE(written.find(std::string("SEND-OPTIONS=") + c.options + ";"), std::string::npos);
  }
}

TEST_F(Writing, ASubjectBeginningWithAQuoteKeepsAllItsQuotes) {
  // Counterpart to the golden subject, where a first quote further inside is left out.
  message_.Subject = "\"a\" \"b\"";
  CViawpo driver(&tree_.service, &message_);
  ASSERT_EQ(driver.PutTheMessage(&message_), 1);
  EXPECT_NE(Published().find("SUBJECT=\"a\" \"b\";"), std::string::npos);
}

TEST_F(Writing, AFailedCopyPublishesNothingAndKeepsTheFiles) {
  Golden();
  std::filesystem::remove(tree_.mg("PAGE2.TIF"));
  CViawpo driver(&tree_.service, &message_);
  EXPECT_EQ(driver.PutTheMessage(&message_), 0);
  EXPECT_TRUE(tree_.Files("API_IN").empty());
  EXPECT_TRUE(tree_.Files("ATT_IN").empty());
  EXPECT_TRUE(std::filesystem::exists(tree_.mg("BODY.TXT")));
  EXPECT_TRUE(std::filesystem::exists(tree_.mg("PAGE1.TIF")));
  // The mail file is first written in the gateway's root and then renamed into API_IN/, so a
  // leftover temporary file would show up here.
  for (const auto& entry : std::filesystem::directory_iterator(tree_.gw()))
    EXPECT_TRUE(entry.is_directory()) << entry.path();
}

TEST_F(Writing, AReplayedDeliveryIsNotWrittenTwice) {
  Golden();
  msgkit::PassJournal journal(tree_.service);
  std::string error;
  // Record comes before the first delivery, so that the publication can be noted under the
  // message's journal entry and found by the second call.
  ASSERT_TRUE(journal.Record(&message_, {}, &error)) << error;
  CViawpo driver(&tree_.service, &message_);
  ASSERT_EQ(driver.PutTheMessage(&message_), 1);
  const auto published = tree_.Files("API_IN");
  ASSERT_EQ(published.size(), 1u);
  // Killed before the router completed the entry: the replay finds the
  // publication noted and writes nothing more.
  EXPECT_EQ(driver.PutTheMessage(&message_), 1);
  EXPECT_EQ(tree_.Files("API_IN"), published);
  EXPECT_EQ(tree_.Files("ATT_IN").size(), 3u);
}

TEST_F(Writing, AReplayCompletesAPublicationAKillInterrupted) {
  msgkit::PassJournal journal(tree_.service);
  std::string error;
  ASSERT_TRUE(journal.Record(&message_, {}, &error)) << error;
  // Written and noted, then killed before the rename into API_IN/.
  WriteFile(tree_.gw("TGWKILLD.NEW"), "WPC-API=1.0;\r\nMSG-TYPE=MAIL;\r\n-END-\r\n");
  // The note holds the temporary name and the final one, divided by "|", and is made before the
  // rename. The replay therefore only has to move TGWKILLD.NEW to API_IN/TGWFINAL; writing the
  // mail afresh would leave a file under another name.
  ASSERT_TRUE(journal.NoteDelivery(message_.JournalEntry, "TGWKILLD.NEW|TGWFINAL"));
  CViawpo driver(&tree_.service, &message_);
  EXPECT_EQ(driver.PutTheMessage(&message_), 1);
  EXPECT_EQ(tree_.Files("API_IN"), (std::vector<std::string>{"TGWFINAL"}));
  EXPECT_FALSE(std::filesystem::exists(tree_.gw("TGWKILLD.NEW")));
}

class WritingWithLauncher : public Writing {
 protected:
  // With an empty ini, ApiLaunch falls back to 1 and NLM to 0, so GatewayCycle runs the launcher
  // program.
  WritingWithLauncher() : Writing("") {}
};

TEST_F(WritingWithLauncher, ARefusalIsAFailureAndKeepsTheFiles) {
  // The gateway refuses a mail by moving it to GWPROB/ under the same name, and that name is what
  // RefusedByGateway looks for.
  tree_.Launcher("for f in \"$GW\"/API_IN/*; do mv \"$f\" \"$GW\"/GWPROB/; done");
  Golden();
  CViawpo driver(&tree_.service, &message_);
  EXPECT_EQ(driver.PutTheMessage(&message_), 0);
  EXPECT_EQ(tree_.Files("GWPROB").size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(tree_.mg("BODY.TXT")));
}

TEST_F(WritingWithLauncher, TakenByTheGatewayIsDelivered) {
  tree_.Launcher("rm -f \"$GW\"/API_IN/* \"$GW\"/ATT_IN/*");
  Golden();
  CViawpo driver(&tree_.service, &message_);
  EXPECT_EQ(driver.PutTheMessage(&message_), 1);
  EXPECT_TRUE(std::filesystem::is_empty(tree_.mg()));
}

// No launcher is set up here, so the program cannot be run. The mail already in API_IN/ and its
// copies must be taken back, or the gateway could still send a message that was reported as
// failed.
TEST_F(WritingWithLauncher, ALauncherThatCannotStartWithdrawsTheMessage) {
  Golden();
  CViawpo driver(&tree_.service, &message_);
  EXPECT_EQ(driver.PutTheMessage(&message_), 0);
  EXPECT_TRUE(tree_.Files("API_IN").empty());
  EXPECT_TRUE(tree_.Files("ATT_IN").empty());
  EXPECT_TRUE(std::filesystem::exists(tree_.mg("BODY.TXT")));
}

TEST(FormatAddressBlock, SplitsDottedAddressesAndStripsAliases) {
  gwtest::GatewayTree tree("[GrWise]\r\nWithOutComma=1\r\n");
  CViawpo driver(&tree.service, nullptr);
  // Copy types 0 to 3 give TO, TO-CC, TO-BC and FROM. Three dotted parts fill domain, post office
  // and user, but with two only the user is kept. An alias in brackets replaces the name before
  // it, WithOutComma=1 removes the comma, and an empty address gives no block even when post
  // office and domain are set.
  struct Case {
    const char* address;
    const char* postOffice;
    const char* domain;
    int copyType;
    const char* block;
  } cases[] = {
      {"jsmith", "PO1", "DOM1", 0, "TO=\r\n    WPD= DOM1;\r\n    WPPO= PO1;\r\n    WPU= jsmith;"},
      {"DOM.PO.USER", "", "", 1, "TO-CC=\r\n    WPD= DOM;\r\n    WPPO= PO;\r\n    WPU= USER;"},
      {"DOM.USER", "", "", 2, "TO-BC=\r\n    WPU= USER;"},
      {"plain", "", "", 0, "TO=\r\n    WPU= plain;"},
      {"Smith John[js]", "", "DOM1", 0, "TO=\r\n    WPD= DOM1;\r\n    WPPO= ;\r\n    WPU= js;"},
      {"Smith, John", "", "", 3, "FROM=\r\n    WPU= Smith John;"},
      {"", "PO1", "DOM1", 0, ""},
  };
  for (const Case& c : cases) {
    CCorrespondent address;
    address.Address = c.address;
    address.PostOffice = c.postOffice;
    address.Domain = c.domain;
    EXPECT_EQ(driver.FormatAddressBlock(false, address, c.copyType, true), c.block) << c.address;
  }
  CCorrespondent all;
  all.Address = "x";
  // With true as the first argument the numbers shift: 2 means ALL-TO-CC here, not a blind copy.
  // False as the last argument leaves out the keyword line, as for further records of a list.
  EXPECT_EQ(driver.FormatAddressBlock(true, all, 2, true), "ALL-TO-CC=\r\n    WPU= x;");
  EXPECT_EQ(driver.FormatAddressBlock(true, all, 0, false), "    WPU= x;");
}

}  // namespace
