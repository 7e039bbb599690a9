/*
 * Runs the message processor against messages built in memory and real files in the MG folder. The
 * fixture holds one service, message, activity list and processor. A test fills the message
 * through the helpers, calls the processor, then reads back the message, the log lines or the
 * disk. Loops over cases that reuse the fixture's message clear it first, because recipients,
 * files and status would otherwise carry over. Counts are kept beside the containers, so many
 * tests check both.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgkit/message.h"
#include "msgkit/service.h"
#include "router/activity.h"
#include "router/filtre.h"
#include "router/processor.h"
#include "routertest.h"

namespace {

using routertest::RouterTest;
namespace fs = std::filesystem;

// Googletest builds a new fixture object for each test, so the members below start fresh and no
// test sees another's recipients or files.
class ItemsTest : public RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    // The trailing slash matters: the helpers join a file name to this path by plain
    // concatenation.
    mg_ = router::InstallDirectory() + "MG/";
    fs::create_directories(mg_);
  }
  // Hands the new object to the message, and nothing here deletes it afterwards. Fields not set
  // here, such as CopyType and AddressType, keep what the constructor gave them.
  CCorrespondent* AddRecipient(const std::string& name,
                               const std::string& address, MVIA via) {
    auto* to = new CCorrespondent;
    to->Name = name;
    to->Address = address;
    to->Via = via;
    message_.AddRecipient(to);
    return to;
  }
  // Adds a file item and returns its full path. With onDisk false the item points at a file that
  // does not exist, which is how a failed deletion is provoked. The type is a plain int so that
  // case tables can list numbers.
  std::string AddFile(const std::string& name, int type, bool onDisk = true) {
    const std::string path = mg_ + name;
    if (onDisk) testsupport::WriteFile(path, "x");
    auto* item = new CFileItem;
    item->PutItem(path, name, "", 1, static_cast<FILETYPE>(type), 0);
    message_.AddFile(item);
    return path;
  }
  // Keeps list order, so comparing the result also checks that recipients were not reordered.
  std::vector<std::string> Addresses() const {
    std::vector<std::string> out;
    for (const auto& r : message_.Recipients) out.push_back(r->Address);
    return out;
  }
  bool HasLine(const std::string& text) const { return routertest::HasActivityLine(list_, text); }

  std::string mg_;
  CService service_;
  CMessage message_;
  CListBoxActivity list_;
  CMessageProcessor processor_;
};

TEST_F(ItemsTest, RemplaceParReplacesEveryOccurrenceOnce) {
  struct Case {
    std::string target, search, replacement, want;
  };
  const std::vector<Case> cases = {
      {"1<X>2<X>3", "<X>", "a<X>b", "1a<X>b2a<X>b3"},
      {"Fax to <NOM> at <NUM>", "<NOM>", "", "Fax to ??? at <NUM>"},
      {"Fax to <NOM>", "<nom>", "Smith", "Fax to <NOM>"},  // case counts
      {"unchanged", "", "x", "unchanged"},
  };
  for (const Case& c : cases) {
    std::string target = c.target;
    processor_.RemplacePar(&target, c.search, c.replacement);
    EXPECT_EQ(target, c.want) << c.target;
  }
}

// The mail system decides which parts count. MS Mail uses network and post office and ignores the
// domain, so DOM, NET and PO give box1@NET/PO. Notes prefers the domain to the network, giving
// box1@DOM, and GroupWise appends the post office after a dot. SMTP with a domain leaves Address
// untouched; without one, Address becomes the bare name.
TEST_F(ItemsTest, FormatAdressCorrBuildsTheAddressFromItsParts) {
  struct Case {
    std::string domain, network, postOffice;
    MVIA via;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"", "", "", MVIA_MSMAIL, "box1"},
      {"", "", "PO", MVIA_CCMAIL, "box1@PO"},
      {"", "NET", "", MVIA_MSMAIL, "box1@NET"},
      {"", "NET", "PO", MVIA_MSMAIL, "box1@NET/PO"},
      {"DOM", "NET", "", MVIA_NOTES, "box1@DOM"},
      {"DOM", "", "PO", MVIA_GROUPWISE, "box1@DOM.PO"},
      {"DOM", "NET", "PO", MVIA_MSMAIL, "box1@NET/PO"},
      {"DOM", "NET", "", MVIA_MSMAIL, "box1@NET"},
      {"example.org", "", "", MVIA_SMTP, "kept as fetched"},
      {"", "", "", MVIA_SMTP, "box1"},
  };
  for (const Case& c : cases) {
    CCorrespondent address;
    address.Name = "box1";
    // A recognisable old value shows whether the call rebuilt Address or left it as it was.
    address.Address = "kept as fetched";
    address.Domain = c.domain;
    address.Network = c.network;
    address.PostOffice = c.postOffice;
    address.Via = c.via;
    processor_.FormatAdressCorr(&address);
    EXPECT_EQ(address.Address, c.want) << c.domain << "|" << c.network << "|"
                                       << c.postOffice;
  }
}

// Address is both input and output: it enters as the full text and leaves as the part before the
// @, while the rest goes to the fields used by ViaOut. For a Notes group, Sales#Group@DOM leaves
// the whole Sales#Group in Name but only Group in Address, with AddressType 4. GroupWise text
// without a post office returns 0 and leaves Domain empty.
TEST_F(ItemsTest, FormatRecipientSplitsByTheOutgoingMailSystem) {
  struct Case {
    const char* label;
    MVIA viaOut;
    int msFormat;  // [Exchange] MsFormat, -1 absent
    std::string input;
    int result;
    std::string name, address, postOffice, network, domain;
    int addressType;
  };
  const std::vector<Case> cases = {
      {"cc:Mail", MVIA_CCMAIL, -1, "jo@PO1", 1, "jo", "jo", "PO1", "", "", 1},
      {"MS Mail", MVIA_MSMAIL, -1, "jo@NET/PO", 1, "jo", "jo", "PO", "NET", "", 1},
      {"MS Mail without post office ends early, untrimmed", MVIA_MSMAIL, -1,
       " jo @NET", 1, " jo ", " jo ", "", "NET", "", 1},
      {"Notes group", MVIA_NOTES, -1, "Sales#Group@DOM", 1, "Sales#Group",
       "Group", "", "", "DOM", 4},
      {"GroupWise", MVIA_GROUPWISE, -1, "jo@DOM.PO", 1, "jo", "jo", "PO", "",
       "DOM", 1},
      {"GroupWise without post office", MVIA_GROUPWISE, -1, "jo@DOM", 0, "jo",
       "jo", "", "", "", 1},
      {"MHS", MVIA_MHS, -1, "jo@HUB", 1, "jo", "jo", "", "", "HUB", 1},
      {"Exchange, domain form", MVIA_EXCHANGE, -1, "jo@ORG", 1, "jo", "jo", "",
       "", "ORG", 1},
      {"Exchange, MS Mail form", MVIA_EXCHANGE, 1, "jo@NET/PO", 1, "jo", "jo",
       "PO", "NET", "", 1},
      // SMTP addresses lose their angle brackets.
      {"SMTP display form", MVIA_SMTP, -1, "Sales Desk <desk@HOST>", 1,
       "Sales Desk <desk", "desk", "", "", "HOST", 1},
      {"SMTP bracketed", MVIA_SMTP, -1, "<desk@HOST>", 1, "<desk", "desk", "",
       "", "HOST", 1},
      {"SMTP plain", MVIA_SMTP, -1, "desk@mail.example.org", 1, "desk", "desk",
       "", "", "mail.example.org", 1},
      {"SMTP group keeps its #", MVIA_SMTP, -1, "team#x@HOST", 1, "team#x",
       "team#x", "", "", "HOST", 4},
      {"no @: the whole text is the host part", MVIA_NOTES, -1, "DOM", 1, "",
       "", "", "", "DOM", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A negative value writes an empty ini, which removes the setting left by an earlier case.
    // With MsFormat=1, Exchange splits jo@NET/PO into network and post office as MS Mail does.
    WriteDriverIni(c.msFormat < 0 ? "" :
                   "[Exchange]\r\nMsFormat=" + std::to_string(c.msFormat) + "\r\n");
    // The ini has just been rewritten, so cached values must be dropped or a case could run with
    // the previous MsFormat.
    platform::FlushProfileCache();
    CService service;
    service.ViaOut = c.viaOut;
    CCorrespondent address;
    address.Address = c.input;
    EXPECT_EQ(processor_.FormatRecipient(&service, &address), c.result);
    EXPECT_EQ(address.Name, c.name);
    EXPECT_EQ(address.Address, c.address);
    EXPECT_EQ(address.PostOffice, c.postOffice);
    EXPECT_EQ(address.Network, c.network);
    EXPECT_EQ(address.Domain, c.domain);
    EXPECT_EQ(address.AddressType, c.addressType);
  }
}

// Dashes become commas and outer blanks go, while inner blanks stay: +33 1-23-45 turns into +33
// 1,23,45. A refusal puts 0291 and the offending address in StatusText, or 0290 when there are no
// recipients. It also sets Status to 2 and makes ViaOut equal to ViaIn.
TEST_F(ItemsTest, VerifPhoneNumberChecksAndNormalisesNumbers) {
  struct Case {
    std::vector<std::string> recipients;
    int result;
    std::string statusText;
    std::vector<std::string> after;
  };
  const std::vector<Case> cases = {
      {{"+33 1-23-45"}, 1, "", {"+33 1,23,45"}},
      {{"  0123 456  "}, 1, "", {"0123 456"}},
      {{"office"}, 0, "0291office", {}},
      {{"box-a", "box-b"}, 1, "", {"box,a", "box,b"}},
      {{}, 0, "0290", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.statusText + "|" + std::to_string(c.recipients.size()));
    // The box-a case follows the refused office case and expects Status 0 and an empty StatusText,
    // so nothing of the earlier result may survive. RecipientCount is a field of its own and has
    // to be zeroed together with the container.
    message_.ClearMsg();
    message_.Recipients.clear();
    message_.RecipientCount = 0;
    for (const std::string& r : c.recipients) AddRecipient("R", r, MVIA_FAXSERVER);
    // Built anew for each case because a refusal changes ViaOut.
    CService service;
    service.ViaIn = MVIA_SMTP;
    service.ViaOut = MVIA_FAXSERVER;
    EXPECT_EQ(processor_.VerifPhoneNumber(&list_, &service, &message_), c.result);
    EXPECT_EQ(message_.Result.StatusText, c.statusText);
    // Addresses are compared only after success; the empty lists in the failing rows are not
    // expectations.
    if (c.result == 1) {
      EXPECT_EQ(Addresses(), c.after);
      EXPECT_EQ(service.ViaOut, MVIA_FAXSERVER);
      EXPECT_EQ(message_.Status, 0);
    } else {
      EXPECT_EQ(service.ViaOut, MVIA_SMTP);
      EXPECT_EQ(message_.Status, 2);
    }
  }
}

// SvcText12, 14 and 16 hold three default addresses, switched by SvcValue5, 6 and 7. Duplicates
// are found without regard to case: abc0123 matches the existing ABC0123 and is skipped, 0456 is
// added, and 0789 is switched off, which leaves two recipients.
TEST_F(ItemsTest, DefaultRecipientsAreAddedOnceEach) {
  service_.ViaOut = MVIA_FAXSERVER;
  service_.SvcText12 = "abc0123";
  service_.SvcValue5 = 1;
  service_.SvcText14 = "0456";
  service_.SvcValue6 = 1;
  service_.SvcText16 = "0789";
  service_.SvcValue7 = 0;  // switched off
  AddRecipient("Desk", "ABC0123", MVIA_FAXSERVER);
  EXPECT_EQ(processor_.PutDefaultRecipient(&list_, &service_, &message_), 1);
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"ABC0123", "0456"}));
  EXPECT_EQ(message_.RecipientCount, 2);
  const CCorrespondent& added = *message_.Recipients.back();
  EXPECT_EQ(added.Via, MVIA_FAXSERVER);
  EXPECT_EQ(added.CopyType, COPY_TO);
  EXPECT_TRUE(HasLine("Incoming Fax routed to: "));

  std::string out = "unchanged";
  // Index 4 lies past the three defaults and leaves the output alone, whereas index 3 is a valid
  // but switched-off entry and empties it.
  processor_.GetDefaultRecipient(&service_, 4, &out);
  EXPECT_EQ(out, "unchanged");
  processor_.GetDefaultRecipient(&service_, 3, &out);
  EXPECT_EQ(out, "");
}

// Defaults are split for the outgoing system just as typed addresses are, so Ann@DOM arrives as
// address Ann in domain DOM. The second default has no text and adds nothing.
TEST_F(ItemsTest, DefaultRecipientsOnAMessageWithoutRecipients) {
  service_.ViaOut = MVIA_NOTES;
  service_.SvcText12 = "Ann@DOM";
  service_.SvcValue5 = 1;
  service_.SvcText16 = "Bob@DOM";
  service_.SvcValue7 = 1;
  processor_.PutDefaultRecipient(&list_, &service_, &message_);
  // Must stop the test on failure, since front() and back() on an empty container are undefined.
  ASSERT_EQ(message_.RecipientCount, 2);
  EXPECT_EQ(message_.Recipients.front()->Address, "Ann");
  EXPECT_EQ(message_.Recipients.front()->Domain, "DOM");
  EXPECT_EQ(message_.Recipients.back()->Name, "Bob");
}

// Only recipients with Via set to the fax server stay, in their old order. The cursor is parked on
// a recipient that gets removed, so the removal has to move it to a surviving entry instead of
// leaving it on a deleted one.
TEST_F(ItemsTest, RecipientsNotForTheFaxServerAreRemoved) {
  AddRecipient("a", "1", MVIA_FAXSERVER);
  AddRecipient("b", "x@y", MVIA_SMTP);
  AddRecipient("c", "2", MVIA_FAXSERVER);
  AddRecipient("d", "z", MVIA_NOTES);
  message_.SetRecipientHead();
  message_.GetNextRecipient();  // the cursor on "b"
  processor_.EpureRecipientNotViaFax(&message_);
  EXPECT_EQ(Addresses(), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(message_.RecipientCount, 2);
  ASSERT_NE(message_.GetNextRecipient(), nullptr);  // cursor still valid
}

// The SMTP recipient stays in the message but must not show up in the activity list, neither by
// name nor by address.
TEST_F(ItemsTest, CheckRecipientRoutShowsTheFaxRecipientsOnly) {
  service_.ViaOut = MVIA_FAXSERVER;
  AddRecipient("Smith", "0471", MVIA_FAXSERVER);
  AddRecipient("Copy", "c@d", MVIA_SMTP);
  processor_.CheckRecipientRout(&list_, &service_, &message_);
  EXPECT_TRUE(HasLine("Message delivered to: Smith"));
  EXPECT_TRUE(HasLine("Fax Number: 0471"));
  EXPECT_FALSE(HasLine("Copy"));
  EXPECT_EQ(list_.WasLastLineLogged(), 1);
}

// Names are numbered from 1 in list order and the type helps pick the extension. Type 7 keeps the
// file's own extension, so c.doc as third file becomes Fax3.doc, while d.ps with type 5 gets none.
// For the PAGEFFF names the hardware setting decides: .tif with 1, .dcx with 0.
TEST_F(ItemsTest, RenomePageNamesFilesByType) {
  struct Case {
    int standardHardware;
    std::vector<std::pair<std::string, int>> files;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {1, {{"a.txt", 1}, {"b.tif", 3}, {"c.doc", 7}},
       {"Fax1.txt", "Fax2.tif", "Fax3.doc"}},
      {1, {{"a.fax", 2}, {"b.dcx", 4}, {"c.rtf", 8}, {"d.ps", 5}},
       {"Fax1.fax", "Fax2.dcx", "Fax3.rtf", "Fax4"}},
      {1, {{"PAGEFFF.001", 7}}, {"Fax1.tif"}},
      {0, {{"pagefff.001", 7}}, {"Fax1.dcx"}},
      {1, {{"noext", 7}}, {"Fax1"}},
  };
  for (const Case& c : cases) {
    CFiltre filter;
    filter.StandardHardware = c.standardHardware;
    // The filter object is not passed to the processor, so saving it is what lets RenomePage see
    // StandardHardware.
    ASSERT_EQ(filter.SaveFiltre(""), 1);
    message_.ClearMsg();
    for (const auto& [name, type] : c.files) AddFile(name, type);
    EXPECT_EQ(processor_.RenomePage(&message_), 1);
    std::vector<std::string> names;
    for (const auto& f : message_.Files) names.push_back(f->Name);
    EXPECT_EQ(names, c.names);
  }
}

// The folder name contains a dot and the file name does not. Searching the whole path for the last
// dot would yield .2/readme as extension instead of none.
TEST_F(ItemsTest, RenomePageTakesTheExtensionOfTheFileName) {
  fs::create_directories(mg_ + "v1.2");
  auto* item = new CFileItem;
  item->PutItem(mg_ + "v1.2/readme", "readme", "", 1, FILE_OTHER, 0);
  message_.AddFile(item);
  processor_.RenomePage(&message_);
  EXPECT_EQ(message_.Files.front()->Name, "Fax1");
}

// One failed deletion turns the result into 0 but does not stop the loop: c.doc comes after the
// missing file and is still deleted. The items remain in the message, and a message without files
// counts as success.
TEST_F(ItemsTest, EffaceItemDeletesWhatItCanAndKeepsTheItems) {
  const std::string a = AddFile("a.txt", 1);
  AddFile("missing.txt", 1, false);
  const std::string c = AddFile("c.doc", 7);
  EXPECT_EQ(processor_.EffaceItem(&message_), 0);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(c));
  EXPECT_EQ(message_.FileCount, 3);
  EXPECT_EQ(message_.Files.size(), 3u);

  CMessage empty;
  EXPECT_EQ(processor_.EffaceItem(&empty), 1);
}

// Unlike EffaceItem, this also drops the items, and the file cursor must then yield null rather
// than a removed item.
TEST_F(ItemsTest, ClearFileItemsEmptiesTheMessage) {
  const std::string a = AddFile("a.txt", 1);
  EXPECT_EQ(processor_.ClearFileItems(&message_), 1);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_TRUE(message_.Files.empty());
  EXPECT_EQ(message_.FileCount, 0);
  EXPECT_EQ(message_.GetNextFile(), nullptr);
}

TEST_F(ItemsTest, EffaceFichierSauvagardeDeletesTheFetchedRecord) {
  const std::string record = mg_ + "ABCD.$RO";
  testsupport::WriteFile(record, "record");
  service_.SvcText33 = record;
  processor_.EffaceFichierSauvagarde(&service_);
  EXPECT_FALSE(fs::exists(record));
  service_.SvcText33.clear();
  processor_.EffaceFichierSauvagarde(&service_);  // nothing to delete
}

// The report file goes to InPath even though OutPath is set too, and its item is put before the
// existing ones.
TEST_F(ItemsTest, PutNewItemMessageWritesTheReportAtTheHead) {
  AddFile("body.txt", 1);
  AddFile("att.doc", 7);
  message_.SetFileItemHead();  // cursor on body.txt
  service_.InPath = mg_;
  service_.OutPath = router::DataDirectory();
  ASSERT_EQ(processor_.PutNewItemMessage(&service_, &message_, "Item", "x"), 1);
  ASSERT_EQ(message_.FileCount, 3);
  const CFileItem& report = *message_.Files.front();
  EXPECT_EQ(report.Name, "Receipt");
  EXPECT_EQ(report.Type, FILE_TEXT);
  // Since mg_ ends in a slash, its parent_path() is the MG folder itself, the same value as for a
  // file inside it.
  EXPECT_EQ(fs::path(report.Path).parent_path(), fs::path(mg_).parent_path());
  EXPECT_EQ(fs::path(report.Path).extension(), ".txt");
  EXPECT_EQ(testsupport::ReadFile(report.Path), processor_.ReportText);
  EXPECT_EQ(report.Size, static_cast<long>(fs::file_size(report.Path)));
  // Inserting at the head must not disturb a walk in progress: the cursor still gives body.txt,
  // not the new report.
  EXPECT_EQ(message_.GetNextFile()->Name, "body.txt");
}

// InPath is left unset here, so the report has to land in OutPath.
TEST_F(ItemsTest, PutNewItemExtendedMessageFallsBackToOutPath) {
  service_.OutPath = mg_;
  for (int kind : {0, 1, 2, 3}) {
    SCOPED_TRACE(kind);
    // The message is not cleared between kinds, so the count grows from 0 to 4 and is compared
    // with its value before the call.
    const int before = message_.FileCount;
    ASSERT_EQ(processor_.PutNewItemExtendedMessage(&service_, &message_, "t", kind), 1);
    EXPECT_EQ(message_.FileCount, before + 1);
    EXPECT_EQ(fs::path(message_.Files.front()->Path).parent_path(),
              fs::path(mg_).parent_path());
  }
}

// When the report file cannot be written, no item may be added, or the message would list a file
// that does not exist.
TEST_F(ItemsTest, PutNewItemMessageFailsWithoutADirectory) {
  service_.InPath = router::InstallDirectory() + "missing/";
  AddFile("body.txt", 1);
  EXPECT_EQ(processor_.PutNewItemMessage(&service_, &message_, "a", "b"), 0);
  EXPECT_EQ(message_.FileCount, 1);
  EXPECT_EQ(message_.Files.size(), 1u);
}

// Used to send a status back: all former recipients go and one with the sender's values takes
// their place.
TEST_F(ItemsTest, SenderBecomesTheOnlyRecipient) {
  AddRecipient("a", "1", MVIA_FAXSERVER);
  AddRecipient("b", "2", MVIA_FAXSERVER);
  message_.Sender.Name = "Ann";
  message_.Sender.Address = "ann";
  message_.Sender.Domain = "example.org";
  message_.Sender.Via = MVIA_SMTP;
  EXPECT_EQ(processor_.PutSenderMessage(&list_, &message_), 1);
  ASSERT_EQ(message_.RecipientCount, 1);
  ASSERT_EQ(message_.Recipients.size(), 1u);
  const CCorrespondent& r = *message_.Recipients.front();
  EXPECT_EQ(r.Name, "Ann");
  EXPECT_EQ(r.Address, "ann");
  EXPECT_EQ(r.Domain, "example.org");
  EXPECT_EQ(r.Via, MVIA_SMTP);
  EXPECT_TRUE(HasLine("Returned status delivered to: Ann"));
}

TEST_F(ItemsTest, ClearSenderKeepsOnlyTheExtendedTexts) {
  CCorrespondent& s = message_.Sender;
  // Every field gets a value different from its cleared state, so one that ClearSender skipped
  // would show up. The four fields set below are outside this call and must survive.
  s.PutCorrespondent("Ann", MVIA_SMTP, "ann", "PO", "DOM", "NET", "c", "e2",
                     "full", COPY_CC, "e1", "cover", "e3", ADRESS_GROUP);
  s.Ext1 = "Smith";
  s.Organisation = "ACME";
  s.FaxUser = "ANN";
  s.AddrNum = "7";
  processor_.ClearSender(&message_);
  for (const std::string* text : {&s.Name, &s.Address, &s.PostOffice, &s.Domain,
                                  &s.Network, &s.Comment, &s.Extra2,
                                  &s.FullAddress, &s.Extra1, &s.CoverSheet,
                                  &s.Extra3}) {
    EXPECT_EQ(*text, "");
  }
  EXPECT_EQ(s.Via, MVIA_CLEARED);
  EXPECT_EQ(s.AddressType, ADRESS_PLAIN);
  EXPECT_EQ(s.CopyType, COPY_TO);
  EXPECT_EQ(s.Ext1, "Smith");
  EXPECT_EQ(s.Organisation, "ACME");
  EXPECT_EQ(s.FaxUser, "ANN");
  EXPECT_EQ(s.AddrNum, "7");
}

TEST_F(ItemsTest, CatchViaAndPutFileNameItem) {
  EXPECT_EQ(processor_.CatchVia(MVIA_FAXSERVER), "Fax:");
  EXPECT_EQ(processor_.CatchVia(MVIA_SMTP), "");
  CFileItem item;
  // The name is passed empty, so the expected one can only come from the path: the folder is cut
  // off and, for this type, G3F is replaced by DCX. An item without a path makes the call return
  // 0.
  item.PutItem(mg_ + "PAGES001.G3F", "", "", 1, FILE_TIFFPAGE, 0);
  EXPECT_EQ(processor_.PutFileNameItem(&item), 1);
  EXPECT_EQ(item.Name, "PAGES001.DCX");
  CFileItem empty;
  EXPECT_EQ(processor_.PutFileNameItem(&empty), 0);
}

}  // namespace
