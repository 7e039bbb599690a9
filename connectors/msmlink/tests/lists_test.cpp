// Address lists: export lines cut into addresses, the local and global
// lists read through the stand-in's list programs, and fax addresses added
// to MS Mail as 42-byte records.
#include <gtest/gtest.h>

#include <filesystem>

#include "connectors/msmlink/tests/msfixture.h"
#include "connectors/msmlink/viamsm.h"
#include "msgkit/correspondent.h"
#include "platform/profile.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

class Lists : public mstest::PostOfficeTest {
 protected:
  // The list read from an export file written by hand.
  CorrespondentList Read(const std::string& exported, bool global) {
    WriteFile(tree_.mg("MSWORK.out"), exported);
    CViamsm driver(&tree_.service, nullptr);
    CorrespondentList list;
    EXPECT_EQ(driver.DoGetCorrList(&list, global), &list);
    EXPECT_FALSE(fs::exists(tree_.mg("MSWORK.out")));
    return list;
  }
  static std::vector<std::string> Mailboxes(const CorrespondentList& list) {
    std::vector<std::string> boxes;
    for (const auto& address : list) boxes.push_back(address->Address);
    return boxes;
  }
  static CCorrespondent* Fax(const std::string& text3, const std::string& name = "Fax") {
    auto* address = new CCorrespondent;
    address->PutCorrespondent(name, MVIA_FAXSERVER, text3, "GATE", "", "NET", "", "", "", COPY_TO,
                              "", "", "", ADRESS_PLAIN);
    return address;
  }
  void BuildWithGateway() {
    BuildPostOffice({"JDOE:Doe, Jane", "JSMITH:Smith, John"});
    msmail::AddDirectoryEntry(tree_.service.GatewayPath, "PROFS/NODE/KLAUS", "Klaus", "PROFS");
    msmail::AddDirectoryEntry(tree_.service.GatewayPath, "MHS/HUB/ERIC", "Eric", "MHS");
    CViamsm driver(&tree_.service, nullptr);
    ASSERT_EQ(driver.CreeBp(), 1) << Log();
  }
};

TEST_F(Lists, AnExportLineBecomesAnAddress) {
  CorrespondentList list = Read("  Smith JohnPCM:NET/PO1/JSMITH\r\n", false);
  ASSERT_EQ(list.size(), 1u);
  const CCorrespondent& a = *list.front();
  EXPECT_EQ(a.Address, "JSMITH");
  EXPECT_EQ(a.PostOffice, "PO1");
  EXPECT_EQ(a.Network, "NET");
  EXPECT_EQ(a.FullAddress, "Smith John");
  EXPECT_EQ(a.Via, MVIA_MSMAIL);
  EXPECT_EQ(a.AddressType, ADRESS_PLAIN);
  EXPECT_EQ(a.Handled, 1);
  // The alias flag gives the display form, last name first.
  EXPECT_EQ(a.Name, "Smith John[JSMITH]");
  tree_.Ini("[MsMail]\nAlias=0\n");
  EXPECT_EQ(Read("  Smith JohnPCM:NET/PO1/JSMITH\r\n", false).front()->Name, "JSMITH");
}

TEST_F(Lists, TheLocalListKeepsTheFirstPostOffice) {
  CorrespondentList list = Read(
      "  EarlyPCM:NOPOST\r\n"
      "  AnnPCM:NET/PO1/ANN\r\n"
      "  BobPCM:NET/po1/BOB\r\n"
      "  CarlPCM:NET/PO2/CARL\r\n"
      "  LatePCM:LATE\r\n"
      "  DanPROFS:NET/PO1/DAN\r\n",
      false);
  ASSERT_EQ(Mailboxes(list), (std::vector<std::string>{"NOPOST", "ANN", "BOB", "DAN"}));
  // A PROFS marker is no marker of the local list: the line is cut whole.
  EXPECT_EQ(list.back()->Network, "DanPROFS:NET");
  EXPECT_EQ(list.back()->FullAddress, "");
}

TEST_F(Lists, TheGlobalListTakesEveryMailbox) {
  CorrespondentList list = Read(
      "  AnnPCM:NET/PO1/ANN\r\n"
      "  KlausPROFS:NODE/VM/KLAUS\r\n"
      "  EricMHS:HUB/WG/ERIC\r\n"
      "  NET/PO3/NOMARK\r\n"
      "  EmptyPCM:NET/PO1/\r\n",
      true);
  ASSERT_EQ(Mailboxes(list), (std::vector<std::string>{"ANN", "KLAUS", "ERIC", "NOMARK"}));
  auto it = list.begin();
  EXPECT_EQ((*it)->Network, "NET");
  EXPECT_EQ((*++it)->Network, "PROFS:NODE");
  EXPECT_EQ((*++it)->Network, "MHS:HUB");
  EXPECT_EQ((*++it)->FullAddress, "");
  EXPECT_EQ((*it)->PostOffice, "PO3");
}

TEST_F(Lists, ListsFromThePostOffice) {
  BuildWithGateway();
  // An export that an earlier run left is never taken for today's list.
  WriteFile(tree_.mg("MSWORK.out"), "  StalePCM:NET/GATE/STALE\r\n");
  CorrespondentList added;
  added.emplace_back(Fax("0123456"));
  added.emplace_back(Fax("Smith John@0987"));
  {
    CViamsm driver(&tree_.service, nullptr);
    ASSERT_EQ(driver.ADEListRecipientInAdressBook(&added), 1) << Log();
  }
  CorrespondentList local;
  {
    CViamsm driver(&tree_.service, nullptr);
    ASSERT_EQ(driver.DoGetCorrListLocale(&local), &local) << Log();
  }
  // The gateway's own entries, with their aliases.
  ASSERT_EQ(Mailboxes(local), (std::vector<std::string>{"WST0000000", "WST0000001"}));
  EXPECT_EQ(local.back()->FullAddress, "Smith John@0987");
  // An entry the gateway added: first name first, the number kept.
  EXPECT_EQ(local.back()->Name, "Smith John@0987[WST0000001]");

  CorrespondentList global;
  CViamsm driver(&tree_.service, nullptr);
  ASSERT_EQ(driver.DoGetCorrListGlobale(&global), &global) << Log();
  EXPECT_EQ(Mailboxes(global), (std::vector<std::string>{"JDOE", "JSMITH", "WST0000000",
                                                          "WST0000001", "KLAUS", "ERIC"}));
  EXPECT_FALSE(fs::exists(tree_.mg("MSWORK.out")));
}

TEST_F(Lists, WithoutTheirPifsThePartsAreNotRun) {
  BuildWithGateway();
  // A program directory with IMPORT.PIF only.
  testsupport::TempDir programs;
  WriteFile(programs.file("IMPORT.PIF"), "[Program]\nPath=" + std::string(MGW_BIN_DIR) +
                                             "/msmail-standin\nArguments=import\n");
  fs::permissions(programs.file("IMPORT.PIF"), fs::perms::owner_read | fs::perms::owner_write);
  platform::SetProgramDirectory(programs.path());
  CorrespondentList global;
  CViamsm driver(&tree_.service, nullptr);
  ASSERT_EQ(driver.DoGetCorrListGlobale(&global), &global) << Log();
  EXPECT_EQ(Mailboxes(global), (std::vector<std::string>{"JDOE", "JSMITH"}));
}

TEST_F(Lists, RefusedListsGiveNoList) {
  BuildPostOffice();
  {
    // A wrong password: the program writes no list.
    tree_.service.AccountPassword = "wrong";
    CViamsm driver(&tree_.service, nullptr);
    CorrespondentList list;
    EXPECT_EQ(driver.DoGetCorrListLocale(&list), nullptr);
    EXPECT_NE(Log().find("wrong password"), std::string::npos);
  }
  tree_.service.AccountPassword = "secret";
  // A line of 128 characters or more is not started.
  tree_.service.Site = std::string(100, 'P');
  CViamsm driver(&tree_.service, nullptr);
  CorrespondentList list;
  EXPECT_EQ(driver.DoGetCorrListLocale(&list), nullptr);
}

TEST_F(Lists, TheListFileHoldsOneRecordPerAddress) {
  BuildWithGateway();
  tree_.Ini("[MsMail]\nNoAdr=1\n");
  CorrespondentList added;
  added.emplace_back(Fax("0123456#ext"));
  added.emplace_back(Fax(std::string(35, '9')));          // too long: logged
  added.emplace_back(Fax("a=b[c;d" + std::string(30, '8')));  // logged, cleaned
  added.emplace_back(Fax("0444", ""));                    // no name: skipped
  added.emplace_back(Fax("Ann@0555"));
  added.emplace_back(Fax("0666"));
  CViamsm driver(&tree_.service, nullptr);
  ASSERT_EQ(driver.ADEListRecipientInAdressBook(&added), 1) << Log();
  const std::string records = ReadFile(tree_.mg("MSWORK.ade"));
  ASSERT_EQ(records.size(), 3u * 42);
  auto record = [&](int n) { return records.substr(n * 42, 42); };
  EXPECT_EQ(record(0), std::string("WST0000000\0", 11) + "0123456" + std::string(24, '\0'));
  EXPECT_EQ(record(1).substr(0, 15), std::string("WST0000001\0Ann", 14) + std::string(1, '\0'));
  EXPECT_EQ(record(2).substr(0, 15), std::string("WST0000002\0", 11) + "0666");
  // NoAdr cuts the address itself.
  EXPECT_EQ(added.front()->Address, "0123456");
  const std::string log = tree_.mg("adelog.err");
  EXPECT_EQ(platform::ReadProfileString(log, "MsMail", std::string(35, '9'), "", 80), "0");
  EXPECT_EQ(platform::ReadProfileString(log, "MsMail", "abcd" + std::string(30, '8'), "", 80),
            "0");
  EXPECT_FALSE(fs::exists(tree_.mg("errade.msm")));
  // The next list empties the log first.
  CorrespondentList one;
  one.emplace_back(Fax("0777"));
  ASSERT_EQ(driver.ADEListRecipientInAdressBook(&one), 1);
  EXPECT_EQ(platform::ReadProfileString(log, "MsMail", std::string(35, '9'), "", 80), "");
}

TEST_F(Lists, AddingRefusals) {
  BuildPostOffice();  // no gateway post office: MS Mail refuses the list
  CViamsm driver(&tree_.service, nullptr);
  CorrespondentList list;
  list.emplace_back(Fax("0123"));
  EXPECT_EQ(driver.ADEListRecipientInAdressBook(&list), 0);
  EXPECT_FALSE(fs::exists(tree_.mg("errade.msm")));

  // An empty list: nothing to add, no program.
  CorrespondentList empty;
  const std::string before = Log();
  EXPECT_EQ(driver.ADEListRecipientInAdressBook(&empty), 1);
  EXPECT_EQ(Log(), before);

  // The last address's network and post office go into an argument.
  for (const char* network : {"", "-x", "A B", "A\tB"}) {
    CorrespondentList bad;
    bad.emplace_back(Fax("0123"));
    bad.back()->Network = network;
    EXPECT_EQ(driver.ADEListRecipientInAdressBook(&bad), 0) << network;
  }
  EXPECT_EQ(Log(), before);

  // More entries than aliases.
  CorrespondentList many;
  for (int i = 0; i <= 32000; ++i) many.emplace_back(Fax("0123"));
  EXPECT_EQ(driver.ADEListRecipientInAdressBook(&many), 0);
}

}  // namespace
