// The driver as the router and the configuration interface see it: the
// library's creation entry, its identity and settings, and the address
// lists.
#include <gtest/gtest.h>

#include <filesystem>

#include "connectors/smtplink/tests/smtpfixture.h"
#include "connectors/smtplink/viasmtp.h"
#include "msgkit/connectorloader.h"
#include "msgkit/message.h"
#include "msgkit/sysutil_dirs.h"
#include "platform/dirs.h"
#include "platform/resources.h"

namespace {

using smtptest::GatewayTree;
using testsupport::WriteFile;

// Two tests read addresses.txt through this path, so a line changed there alters the expected
// lists of both, and may move the entry one of them picks by position.
std::string ListFile(const std::string& name) {
  return std::string(MGW_TEST_DATA_DIR) + "/lists/" + name;
}

// Goes through the connector loader instead of constructing CViaSMTP directly, so that the built
// library and its creation entry are tested too. The first half creates a driver without service
// or message, the second one that reads a real message file.
TEST(CreateDriver, TheBuiltLibraryMakesAnSmtpDriver) {
  platform::SetProgramDirectory(MGW_BIN_DIR);
  ASSERT_TRUE(platform::Resources().Load(std::string(MGW_BIN_DIR) + "/libenumgw32.so"));
  msgkit::ConnectorStatus status;
  std::string error;
  // Null pointers are passed on purpose: a driver has to be creatable, and able to tell its name
  // and tag, before it has a service.
  std::unique_ptr<CMovDriver> named(
      msgkit::CreateConnectorDriver("libsmtplink.so", nullptr, nullptr, &status, &error));
  ASSERT_TRUE(named) << error;
  EXPECT_EQ(named->GetDriverName(), "SMTP Mail");
  EXPECT_EQ(named->DriverTag, "SMTP");
  EXPECT_EQ(named->TestLiaison(), 0);  // no service: no link
  EXPECT_EQ(named->TestInstall(), 0);  // no service: no gateway to answer

  GatewayTree tree;
  // The file must be in place before GetNextMessage is called; its SUBJECT line should come out in
  // the CMessage that was handed over at creation.
  WriteFile(tree.out("m.TMP"), "FROM:jane@example.org\nTO:0123@gw\nSUBJECT:hi\n");
  CMessage message;
  std::unique_ptr<CMovDriver> driver(
      msgkit::CreateConnectorDriver("libsmtplink.so", &tree.service, &message, &status));
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->TestLiaison(), 1);
  EXPECT_EQ(driver->GetNextMessage(), 1);
  EXPECT_EQ(message.Subject, "hi");
  // Destroys the driver while the resources are still loaded; left to the end of the scope, it
  // would go after Unload.
  driver.reset();
  platform::Resources().Unload();
  platform::SetProgramDirectory("");
}

// The 1 at the start shows that the service is complete, so the later zeros come from the changes
// made in between. The driver gets no message, since TestInstall is asked about directories alone.
TEST(CViaSMTP, TestInstallNeedsBothDropDirectoriesWritable) {
  GatewayTree tree;
  CViaSMTP driver(&tree.service, nullptr);
  EXPECT_EQ(driver.TestInstall(), 1);
  std::filesystem::permissions(tree.in(), std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_exec);
  // The permission bits do not stop root, so the check on the read-only directory is skipped when
  // it still proves writable.
  const bool root = IsDirectoryWritable(tree.in()) == 1;  // root writes anyway
  if (!root) EXPECT_EQ(driver.TestInstall(), 0);
  // Full rights come back first, so that the next 0 is due to the missing directory and not to its
  // permissions.
  std::filesystem::permissions(tree.in(), std::filesystem::perms::owner_all);
  std::filesystem::remove(tree.in());
  EXPECT_EQ(driver.TestInstall(), 0);
  tree.service.GatewayPath.clear();
  EXPECT_EQ(driver.TestInstall(), 0);
}

// Fixes the return values callers get from these members: the two address book calls answer 1 and
// the others 0. The last two checks cover the defaults NameOrder 0 and ImportDelimiter ",".
TEST(CViaSMTP, MembersOfTheContractThatDoNothing) {
  GatewayTree tree;
  CMessage message;
  CViaSMTP driver(&tree.service, &message);
  // The calls go through the base type, the way a holder of a CMovDriver makes them.
  CMovDriver& base = driver;
  EXPECT_EQ(base.RemoveMessage(), 0);
  EXPECT_EQ(base.MarkMessageAsRead(), 0);
  EXPECT_EQ(base.DoPutResult(), 0);
  EXPECT_EQ(base.CreeBp(), 0);
  EXPECT_EQ(base.DetruitBp("x"), 0);
  EXPECT_EQ(base.ADERecipientInAdressBook(nullptr), 1);
  EXPECT_EQ(base.ADEListRecipientInAdressBook(nullptr), 1);
  EXPECT_EQ(base.GetTheMessage(), 0);
  EXPECT_EQ(base.PutTheMessage(), 0);
  EXPECT_EQ(driver.NameOrder, 0);
  EXPECT_EQ(driver.ImportDelimiter, ",");
}

// Each case builds its own tree and driver, because the delimiter is checked directly after
// construction. "<||||>" has six characters and is cut to the first four; an empty value and a
// missing section both give the comma.
TEST(CViaSMTP, ReadsTheImportDelimiter) {
  struct Case {
    const char* ini;
    const char* delimiter;
  } cases[] = {
      {"[SMTP]\r\nDelimImport=;\r\n", ";"},
      {"[SMTP]\r\nDelimImport=<||||>\r\n", "<|||"},  // at most 4 characters
      {"[SMTP]\r\nDelimImport=\r\n", ","},
      {"", ","},
  };
  for (const Case& c : cases) {
    GatewayTree tree(c.ini);
    CMessage message;
    CViaSMTP driver(&tree.service, &message);
    EXPECT_EQ(driver.ImportDelimiter, c.delimiter) << c.ini;
  }
}

// Keeps the list's order, so comparing the result checks both which entries there are and where
// they stand.
std::vector<std::string> Addresses(const CorrespondentList& list) {
  std::vector<std::string> addresses;
  for (const auto& entry : list) addresses.push_back(entry->Address);
  return addresses;
}

// Three wildcards built from Site come first, then the entries of the file in sorted order. The
// returned pointer has to be the caller's own list.
TEST(AddressLists, GlobalListHasWildcardsThenTheFileInOrder) {
  GatewayTree tree;
  tree.service.Site = "DOMAIN";
  tree.service.SvcText24 = ListFile("addresses.txt");
  CViaSMTP driver(&tree.service, nullptr);
  CorrespondentList list;
  ASSERT_EQ(driver.DoGetCorrListGlobale(&list), &list);
  EXPECT_EQ(driver.ListScope, 1);
  EXPECT_EQ(Addresses(list),
            (std::vector<std::string>{"<*@DOMAIN>", "<*@*>", "<*@*.DOMAIN>",
                                      "Adams Anna <aadams@domain>", "Berg Anna <aberg@other.example>",
                                      "Smith John <jsmith@DOMAIN>",
                                      // no first field: placed by its Name, "nobody"
                                      "<nobody@DOMAIN>", "Name Tab\tbed <tab@DOMAIN>",
                                      "<zoe@DOMAIN>"}));
  // Index 5 is the third entry behind the three wildcards, "Smith John". Name is the part before
  // '@', while Ext1 and Ext2 hold the first two fields, which appear in the reverse order in
  // Address.
  const CCorrespondent& john = **std::next(list.begin(), 5);
  EXPECT_EQ(john.Name, "jsmith");
  EXPECT_EQ(john.FullAddress, "jsmith");
  EXPECT_EQ(john.Domain, "DOMAIN");
  EXPECT_EQ(john.Ext1, "John");
  EXPECT_EQ(john.Ext2, "Smith");
  EXPECT_EQ(john.Via, MVIA_SMTP);
  EXPECT_EQ(john.CopyType, COPY_TO);
  EXPECT_EQ(john.AddressType, ADRESS_PLAIN);
  EXPECT_EQ(john.Handled, 1);
  EXPECT_EQ(john.Comment, "");
}

// Site is in lower case here, yet lines with "@DOMAIN" are kept, so the domain is compared without
// regard to case. The wildcards use Site as spelled, and the other.example line is missing.
// ListScope is 0 for this list and 1 for the global one.
TEST(AddressLists, LocalListTakesTheLinesOfTheImportDomain) {
  GatewayTree tree;
  tree.service.Site = "domain";
  tree.service.SvcText24 = ListFile("addresses.txt");
  CViaSMTP driver(&tree.service, nullptr);
  CorrespondentList list;
  ASSERT_EQ(driver.DoGetCorrListLocale(&list), &list);
  EXPECT_EQ(driver.ListScope, 0);
  EXPECT_EQ(Addresses(list),
            (std::vector<std::string>{"<*@domain>", "<*@*>", "<*@*.domain>",
                                      "Adams Anna <aadams@domain>", "Smith John <jsmith@DOMAIN>",
                                      "<nobody@DOMAIN>", "Name Tab\tbed <tab@DOMAIN>",
                                      "<zoe@DOMAIN>"}));
}

// "AmyAsh" sorts before "Bob" and goes to the front; "CarlYoung" sorts after it and goes to the
// end, behind the wildcards.
TEST(AddressLists, InsertsAmongTheCallersEntriesAndHonoursTheDelimiter) {
  GatewayTree tree("[SMTP]\r\nDelimImport=;\r\n");
  tree.service.Site = "DOMAIN";
  tree.service.SvcText24 = tree.root("semicolon.txt");
  WriteFile(tree.service.SvcText24, "Carl;Young;cy@DOMAIN\nAmy;Ash;aa@DOMAIN\nJohn,Smith,js@DOMAIN\n");
  CViaSMTP driver(&tree.service, nullptr);
  CorrespondentList list;
  // The list takes over this entry, so the test does not delete it. Ext1 is the sort key; Address
  // is set so that the entry shows up in the result.
  auto* existing = new CCorrespondent;
  existing->Ext1 = "Bob";
  existing->Address = "existing";
  list.emplace_back(existing);
  ASSERT_EQ(driver.DoGetCorrListGlobale(&list), &list);
  // Each entry goes before the first that sorts after it, the caller's
  // entry included ("Bob" sorts after "AmyAsh"); "John,Smith" is no entry.
  EXPECT_EQ(Addresses(list),
            (std::vector<std::string>{"Ash Amy <aa@DOMAIN>", "existing", "<*@DOMAIN>", "<*@*>",
                                      "<*@*.DOMAIN>", "Young Carl <cy@DOMAIN>"}));
}

// A null result does not mean an untouched list: the three wildcards are already in it. A null
// list gives null as well.
TEST(AddressLists, MissingFileGivesNullButKeepsTheWildcards) {
  GatewayTree tree;
  tree.service.Site = "DOMAIN";
  tree.service.SvcText24 = tree.root("none.txt");
  CViaSMTP driver(&tree.service, nullptr);
  CorrespondentList list;
  EXPECT_EQ(driver.DoGetCorrListGlobale(&list), nullptr);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_EQ(driver.DoGetCorrListLocale(nullptr), nullptr);
}

// The four entries are the three wildcards and Ann Lee. The first piece, 512 times 'x', holds no
// delimiter and makes no entry.
TEST(AddressLists, LongLinesContinueAsTheNextLine) {
  GatewayTree tree;
  tree.service.Site = "DOMAIN";
  tree.service.SvcText24 = tree.root("long.txt");
  // 512 characters kept; the rest, "Ann,Lee,al@DOMAIN", is a line of its own.
  WriteFile(tree.service.SvcText24, std::string(512, 'x') + "Ann,Lee,al@DOMAIN\n");
  CViaSMTP driver(&tree.service, nullptr);
  CorrespondentList list;
  ASSERT_EQ(driver.DoGetCorrListGlobale(&list), &list);
  EXPECT_EQ(Addresses(list).back(), "Lee Ann <al@DOMAIN>");
  EXPECT_EQ(list.size(), 4u);
}

// Feeds 20000 unsorted lines and checks that the keys rise strictly, which also rules out lost and
// doubled entries together with the count of 20003.
TEST(AddressLists, ALargeFileStaysInOrder) {
  GatewayTree tree;
  tree.service.Site = "DOMAIN";
  tree.service.SvcText24 = tree.root("large.txt");
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    // 7919 shares no factor with 20000, so the remainders run through 0 to 19999 once each; i = 3
    // gives 3757. Adding 100000 gives every key six digits, so text order equals number order.
    int key = (i * 7919) % 20000;  // every key once, out of order
    text += "N" + std::to_string(100000 + key) + ",F,u" + std::to_string(i) + "@DOMAIN\n";
  }
  WriteFile(tree.service.SvcText24, text);
  CViaSMTP driver(&tree.service, nullptr);
  CorrespondentList list;
  ASSERT_EQ(driver.DoGetCorrListGlobale(&list), &list);
  ASSERT_EQ(list.size(), 20003u);
  std::string previous;
  // Starts behind the three wildcards, whose place does not follow the key checked here.
  for (auto it = std::next(list.begin(), 3); it != list.end(); ++it) {
    std::string key = (*it)->Ext1 + (*it)->Ext2;
    EXPECT_LT(previous, key);
    previous = key;
  }
}

// Mixed lines (equal keys, empty first fields, names before and after the
// wildcards) end up where inserting them one by one, each before the first
// entry that sorts after it, puts them.
TEST(AddressLists, MixedLinesMatchOneByOneInsertion) {
  // Compares the driver with a simple model that inserts one entry at a time. Any faster way of
  // building the list has to give this same order.
  GatewayTree tree;
  tree.service.Site = "D";
  tree.service.SvcText24 = tree.root("mixed.txt");
  const char* lines[] = {"b,x,1@D", "a,y,2@D", "b,x,3@D", ",,!early@D", ",q,4@D",
                         "a,y,5@D", "c,,6@D",  ",,zz@D",   "a,a,7@D",    "b,x,8@D"};
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\n";
  WriteFile(tree.service.SvcText24, text);

  struct Entry {
    std::string name, ext1, ext2, address;
  };
  std::vector<Entry> expected;
  // The new entry decides what is compared: Name when its first field is empty, otherwise both
  // fields joined. The result therefore follows no single sort key and depends on the order of
  // insertion. Equal keys go behind earlier ones, so 1@D, 3@D and 8@D stay in file order.
  auto insert = [&](Entry e) {
    auto it = expected.begin();
    if (e.ext1.empty())
      while (it != expected.end() && !(it->name > e.name)) ++it;
    else
      while (it != expected.end() && !(it->ext1 + it->ext2 > e.ext1 + e.ext2)) ++it;
    expected.insert(it, e);
  };
  // The wildcards go in first under the name "*"; "!early" sorts before that and lands in front of
  // them.
  for (const char* w : {"<*@D>", "<*@*>", "<*@*.D>"}) insert({"*", "", "", w});
  for (const char* line : lines) {
    std::string l = line;
    std::size_t c1 = l.find(','), c2 = l.find(',', c1 + 1);
    std::string f = l.substr(0, c1), g = l.substr(c1 + 1, c2 - c1 - 1), a = l.substr(c2 + 1);
    // An empty second field leaves just the bracketed address, as for "c,,6@D", which gives
    // "<6@D>". With an empty first field its blank remains, so ",q,4@D" gives "q  <4@D>".
    insert({a.substr(0, a.find('@')), f, g, g.empty() ? "<" + a + ">" : g + " " + f + " <" + a + ">"});
  }

  CViaSMTP driver(&tree.service, nullptr);
  CorrespondentList list;
  ASSERT_EQ(driver.DoGetCorrListGlobale(&list), &list);
  std::vector<std::string> want;
  for (const Entry& e : expected) want.push_back(e.address);
  EXPECT_EQ(Addresses(list), want);
}

}  // namespace
