// The cc:Mail connector's address book: directory listings, entries and
// alias entries in the stand-in's directories.
#include "connectors/ccmlink/tests/ccmfixture.h"

namespace {

using ccmtest::PostOfficeTest;

class Book : public PostOfficeTest {
 protected:
  // The assertion in here ends only this helper: after a failed seed the calling test runs on,
  // with the failure recorded.
  void Seed(const std::string& directory, int kind, char character, const std::string& name,
            const std::string& address, const std::string& text = "") {
    vimstandin::DirectoryEntry entry;
    entry.kind = kind;
    entry.character = character;
    entry.name = name;
    entry.address = address;
    entry.text = text;
    ASSERT_TRUE(vimstandin::AddDirectoryEntry(PostOffice(), directory, entry));
  }
  std::vector<std::string> Names(const CorrespondentList& list) {
    std::vector<std::string> names;
    for (const auto& entry : list) names.push_back(entry->Name);
    return names;
  }
  // The one text serves as several of the address fields at once. Ext1 and Ext2 are set afterwards
  // because the call takes no argument for them.
  CCorrespondent Address(const std::string& address, const std::string& ext1,
                         const std::string& ext2, const std::string& cover) {
    CCorrespondent c;
    c.PutCorrespondent(address, MVIA_CCMAIL, address, "FAXPO", "", "", "", "", address, COPY_TO,
                       "", cover, "", ADRESS_PLAIN);
    c.Ext1 = ext1;
    c.Ext2 = ext2;
    return c;
  }
  // Keeps kinds 260 (the address entry) and 258 (its alias) in stored order, so the fixture's own
  // people do not disturb the comparisons.
  std::vector<std::pair<int, std::string>> Entries() {
    std::vector<std::pair<int, std::string>> entries;
    for (const auto& e : vimstandin::ReadDirectory(PostOffice(), ""))
      if (e.kind == 258 || e.kind == 260) entries.emplace_back(e.kind, e.name);
    return entries;
  }
};

TEST_F(Book, ReferenceTexts) {
  // Five digits are a minimum width: 12 is padded to 00012, but 123456 keeps all six. The closing
  // bracket without an opening one is part of the expected text.
  EXPECT_EQ(CViaccm::DirectoryReference(12, 345), "00012/00345)");
  EXPECT_EQ(CViaccm::DirectoryReference(123456, 7), "123456/00007)");
}

TEST_F(Book, AddressTypes) {
  // The character can outweigh the kind: 260 gives 3 with a blank but 2 with ']', and kind 0 gives
  // 4 with '&' instead of 1. Kind 5, which has no rule of its own here, falls to 1.
  struct Case {
    int kind;
    char character;
    int type;
  } cases[] = {{0, '&', 4}, {260, ']', 2}, {38, ' ', 4}, {97, ' ', 0}, {258, ' ', 0},
               {259, ' ', 0}, {260, ' ', 3}, {273, ' ', 2}, {0, ' ', 1}, {5, 'x', 1}};
  for (const Case& c : cases)
    EXPECT_EQ(CViaccm::SetAdrType(c.kind, c.character), c.type) << c.kind << c.character;
}

TEST_F(Book, LocalAndGlobalListings) {
  // Each seed probes one filter. The local listing must leave out all four of these; the global
  // one admits kinds 260 and 38 but still drops kind 258 and the ']' entry. The public directory
  // adds its person, and its alias is dropped too.
  Seed("", 260, ' ', "Added Entry", "Added at FAXPO", "cover text");
  Seed("", 258, ' ', "DUPONT, Jean", "Jean Dupont");
  Seed("", 0, ']', "Bracketed", "Bracketed at PARIS");
  Seed("", 38, ' ', "Sales, Team", "Sales at PARIS");
  Seed("VIM_PUBLIC", 0, ' ', "Public, Person", "Person at LYON");
  Seed("VIM_PUBLIC", 258, ' ', "ALIAS, Public", "Person");
  CMessage message;
  CViaccm driver(&service, &message);
  CorrespondentList local;
  ASSERT_EQ(driver.DoGetCorrListLocale(&local), &local);
  EXPECT_EQ(Names(local), (std::vector<std::string>{"Jean Dupont", "Ann Smith", "FAX GATEWAY"}));
  const CCorrespondent& jean = *local.front();
  EXPECT_EQ(jean.Address, "Jean Dupont at PARIS");
  EXPECT_EQ(jean.PostOffice, "PARIS");
  EXPECT_EQ(jean.Extra1, "00001/00001)");
  EXPECT_EQ(jean.Extra3, "Directory");
  EXPECT_EQ(jean.Via, MVIA_CCMAIL);
  EXPECT_EQ(jean.Handled, 1);

  CorrespondentList global;
  ASSERT_EQ(driver.DoGetCorrListGlobale(&global), &global);
  EXPECT_EQ(Names(global), (std::vector<std::string>{"Jean Dupont", "Ann Smith", "FAX GATEWAY",
                                                     "Added Entry", "Sales, Team",
                                                     "Public, Person"}));
  // The three fixture people come first, so index 3 is the first seeded entry that passed the
  // filter.
  auto added = std::next(global.begin(), 3);
  EXPECT_EQ((*added)->AddressType, 3);
  EXPECT_EQ((*added)->CoverSheet, "cover text");
  EXPECT_EQ((*std::next(added))->AddressType, 4);
  EXPECT_EQ(global.back()->Ext2, "") << "the public directory's names are not split";
}

TEST_F(Book, NameSplitFollowsLastNameFirstName) {
  Seed("", 0, ' ', "Dupont, Jean", "Jean at PARIS");
  Seed("", 0, ' ', "Durand", "Durand at PARIS");
  Seed("VIM_PUBLIC", 0, ' ', "Public, Person", "Person at LYON");
  // The setting changes only the displayed name: "Dupont, Jean" is split into Ext1 and Ext2 either
  // way. A name without a comma stays whole with an empty Ext2, and the public name is never
  // turned round.
  for (int order : {0, 1}) {
    WriteIni("LastNameFirstName=" + std::to_string(order) + "\r\n");
    CMessage message;
    CViaccm driver(&service, &message);
    CorrespondentList list;
    ASSERT_NE(driver.DoGetCorrListGlobale(&list), nullptr);
    auto dupont = std::next(list.begin(), 3);
    EXPECT_EQ((*dupont)->Name, order == 0 ? "Jean Dupont" : "Dupont, Jean");
    EXPECT_EQ((*dupont)->Ext1, "Dupont");
    EXPECT_EQ((*dupont)->Ext2, "Jean");
    EXPECT_EQ((*std::next(dupont))->Name, "Durand");
    EXPECT_EQ((*std::next(dupont))->Ext2, "");
    EXPECT_EQ(list.back()->Name, "Public, Person");
  }
}

TEST_F(Book, ListingFailures) {
  CMessage message;
  CViaccm driver(&service, &message);
  CorrespondentList list;
  vimstandin::ScriptStatus("VimDirectoryOpen", VIM_FAILURE);
  EXPECT_EQ(driver.DoGetCorrListLocale(&list), nullptr);
  // The second entry fails: the first stays in the caller's list.
  vimstandin::ScriptStatus("VimDirectoryList", VIM_FAILURE, 1, 1);
  // A null result does not mean an untouched list: entries read before the failure remain in it.
  EXPECT_EQ(driver.DoGetCorrListGlobale(&list), nullptr);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Jean Dupont"}));
  // A failing public directory only ends that part.
  list.clear();
  // The last argument is the number of calls let through first, so the post office's own directory
  // opens and the public one fails.
  vimstandin::ScriptStatus("VimDirectoryOpen", VIM_FAILURE, 1, 1);
  EXPECT_EQ(driver.DoGetCorrListGlobale(&list), &list);
  EXPECT_EQ(list.size(), 3u);
  // Without a session nothing opens.
  service.AccountPassword = "wrong";
  CViaccm down(&service, &message);
  EXPECT_EQ(down.DoGetCorrListLocale(&list), nullptr);
  // This borrows an entry from the listing before, so the failed listing just above must have left
  // the list filled.
  EXPECT_EQ(down.ADERecipientInAdressBook(&*list.front()), 0);
}

TEST_F(Book, AliasForms) {
  // The alias comes from Ext1 and Ext2 when they are set, else from the two words of the cover
  // sheet. PseudoConverter 0 reads those as last name first, 1 as first name first, so both orders
  // give "DUPONT, Jean". A single word such as "Nobody" cannot be split, and the mailbox name is
  // used.
  struct Case {
    const char* ext1;
    const char* ext2;
    const char* cover;
    int pseudo;
    const char* alias;
  } cases[] = {
      {"dupont", "JEAN", "", 0, "DUPONT, Jean"},
      {"", "", "Dupont Jean", 0, "DUPONT, Jean"},
      {"", "", "Jean Dupont", 1, "DUPONT, Jean"},
      {"", "", "Nobody", 0, "mailbox"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Emptied for each case, so that the two entries counted below are exactly the ones this call
    // added.
    testsupport::WriteFile(PostOffice() + "/DIRECTORY.TXT", "");
    testsupport::WriteFile(tmp_.file("DATA/Driver.ini"),
                           "[Ccmail]\r\nAlias=1\r\n[MsMail]\r\nPseudoConverter=" +
                               std::to_string(c.pseudo) + "\r\n");
    // The ini file is rewritten in each round; without the flush, values cached from the round
    // before could be read.
    platform::FlushProfileCache();
    CMessage message;
    CViaccm driver(&service, &message);
    const std::string mailbox = "box" + std::to_string(++n);
    CCorrespondent address = Address(mailbox, c.ext1, c.ext2, c.cover);
    // "Display" matches no expected alias, so a driver that built the alias from the name would
    // fail the first three cases.
    address.Name = std::string(c.alias) == "mailbox" ? mailbox : "Display";
    address.FullAddress = address.Name;
    ASSERT_EQ(driver.ADERecipientInAdressBook(&address), 1);
    EXPECT_EQ(address.AddressType, 3);
    const auto entries = vimstandin::ReadDirectory(PostOffice(), "");
    ASSERT_EQ(entries.size(), 2u);
    // Order matters here: the address entry is stored first, then the alias, whose address field
    // holds the mailbox name and so leads back to that entry.
    EXPECT_EQ(entries[entries.size() - 2].kind, 260);
    EXPECT_EQ(entries[entries.size() - 2].name, mailbox);
    EXPECT_EQ(entries[entries.size() - 2].address, "FAXPO");
    EXPECT_EQ(entries.back().kind, 258);
    EXPECT_EQ(entries.back().name, std::string(c.alias) == "mailbox" ? mailbox : c.alias)
        << c.cover;
    EXPECT_EQ(entries.back().address, mailbox);
  }
}

TEST_F(Book, EntryTakesTheFullAddressAsCoverSheet) {
  CMessage message;
  CViaccm driver(&service, &message);
  CCorrespondent address = Address("ann", "", "", "old cover");
  address.FullAddress = "Ann Smith <ann>";
  ASSERT_EQ(driver.ADERecipientInAdressBook(&address), 1);
  EXPECT_EQ(address.CoverSheet, "Ann Smith <ann>") << "the caller's address changes";
  // New entries are appended, so the last one is the entry just added; its text is the full
  // address, not the old cover sheet.
  EXPECT_EQ(vimstandin::ReadDirectory(PostOffice(), "").back().text, "Ann Smith <ann>");
  EXPECT_EQ(Entries().size(), 1u) << "no alias with the switch off";
}

TEST_F(Book, ExistingEntryCountsAsAddedAndStillGetsItsAlias) {
  WriteIni("Alias=1\r\n");
  Seed("", 260, ' ', "jean", "FAXPO");
  CMessage message;
  CViaccm driver(&service, &message);
  CCorrespondent address = Address("jean", "Dupont", "Jean", "");
  // The seeded entry has the same name and address as the one being added. The call still reports
  // success, stores no second 260 entry and goes on to the alias.
  EXPECT_EQ(driver.ADERecipientInAdressBook(&address), 1);
  EXPECT_EQ(Entries(), (std::vector<std::pair<int, std::string>>{{260, "jean"},
                                                                  {258, "DUPONT, Jean"}}));
}

TEST_F(Book, ListWithOneFailingEntry) {
  WriteIni("Alias=1\r\n");
  CMessage message;
  CViaccm driver(&service, &message);
  CorrespondentList list;
  for (const char* name : {"one", "two", "three"}) {
    list.push_back(std::make_unique<CCorrespondent>(Address(name, name, "X", "")));
    // A successful add sets the type to 3, so starting from the group type makes any change
    // visible at the end.
    list.back()->AddressType = ADRESS_GROUP;
  }
  // The second entry is refused (the first add, its alias, then this).
  vimstandin::ScriptStatus("VimDirectoryAdd", VIM_FAILURE, 1, 2);
  // One refusal makes the whole result 0, yet the loop goes on: "three" is stored after "two"
  // failed. "two" gets no alias either, since an alias follows only an entry that was accepted.
  EXPECT_EQ(driver.ADEListRecipientInAdressBook(&list), 0);
  EXPECT_EQ(Entries(), (std::vector<std::pair<int, std::string>>{
                           {260, "one"}, {258, "ONE, X"}, {260, "three"}, {258, "THREE, X"}}));
  for (const auto& entry : list) EXPECT_EQ(entry->AddressType, ADRESS_GROUP) << "left as it was";
}

}  // namespace
