// Directory requests: the request files byte for byte, the list response
// and its order, the object names of added addresses.
#include <gtest/gtest.h>

#include <filesystem>

#include "connectors/gwlink/tests/gwfixture.h"
#include "connectors/gwlink/viawpo.h"
#include "msgkit/correspondent.h"

namespace {

using gwtest::GatewayTree;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Of these five records the tests expect three in the list. The one without a Post-Office and the
// one without fields give no entry. They stand in the order Smith, Adams, Brown, so a sorted list
// can be told from the file's order.
const char kResponse[] =
    "WPC-API=1.0;\r\n"
    "MSG-TYPE= ADMIN;\r\n"
    "OPERATION= LIST;\r\n"
    "DS-USER=\r\n    Domain= DOM1;\r\n    Post-Office= PO1;\r\n    Object= jsmith;\r\n"
    "    First-Name= John;\r\n    Last-Name= Smith;\r\n;\r\n"
    "DS-USER=\r\n    Domain= DOM1;\r\n    Post-Office= PO1;\r\n    Object= eadams;\r\n"
    "    First-Name= Eve;\r\n    Last-Name= Adams;\r\n;\r\n"
    "DS-USER=\r\n    Domain= DOM1;\r\n    Post-Office= PO2;\r\n    Object= Brown;\r\n"
    "    Last-Name= ;\r\n;\r\n"
    "DS-USER=\r\n    Domain= DOM1;\r\n    Object= nopo;\r\n;\r\n"
    "DS-USER=\r\n;\r\n"
    "-END-\r\n";

// A launcher that keeps every request in seen/ and answers with `answer`
// in API_OUT/ (when not empty).
std::string Answering(const GatewayTree& tree, const std::string& answer) {
  // The answer is kept outside the gateway's directories and copied to API_OUT/ when the launcher
  // runs, so no response exists before the request. The seen/ directory must be there first, or
  // the script's cp would fail.
  std::filesystem::create_directories(tree.root("seen"));
  if (!answer.empty()) WriteFile(tree.root("answer"), answer);
  // The shell expands $GW, while the tree.root() paths are written into the script here. The copy
  // has one fixed name, so a later request replaces an earlier one. Removing the file from API_IN/
  // plays the gateway taking it.
  return "for f in \"$GW\"/API_IN/*; do cp \"$f\" \"" + tree.root("seen") +
         "/request\"; rm -f \"$f\"; done\n" +
         (answer.empty() ? "" : "cp \"" + tree.root("answer") + "\" \"$GW\"/API_OUT/RESP0001\n");
}

TEST(ListRequests, TheWholeDirectoryIsAskedForAndTheResponseReadInOrder) {
  GatewayTree tree;
  tree.Launcher(Answering(tree, kResponse));
  CViawpo driver(&tree.service, nullptr);
  CorrespondentList list;
  ASSERT_EQ(driver.DoGetCorrListGlobale(&list), &list);
  EXPECT_EQ(ReadFile(tree.root("seen/request")),
            "WPC-API=1.0;\r\nMSG-TYPE=ADMIN;\r\n-GET-DIRECTORY-\r\n-END-\r\n");
  std::vector<std::string> names;
  for (const auto& entry : list) names.push_back(entry->Name);
  // Sorted by name. Without a first name the space before the bracket stays, as in "Brown
  // [Brown]".
  EXPECT_EQ(names, (std::vector<std::string>{"Adams Eve[eadams]", "Brown [Brown]",
                                             "Smith John[jsmith]"}));
  const CCorrespondent& adams = *list.front();
  EXPECT_EQ(adams.Address, "eadams");
  EXPECT_EQ(adams.Domain, "DOM1");
  EXPECT_EQ(adams.PostOffice, "PO1");
  EXPECT_EQ(adams.Via, MVIA_GROUPWISE);
  EXPECT_EQ(adams.Handled, 1);
  // An empty last name takes the object.
  EXPECT_EQ((*std::next(list.begin()))->Ext1, "Brown");
  // The response was read and removed.
  EXPECT_TRUE(tree.Files("API_OUT").empty());
}

TEST(ListRequests, TheLocalListAsksForTheGatewaysPostOffice) {
  GatewayTree tree;
  // A semicolon ends a value in the request, so the one inside the domain has to go: DO;M1 is sent
  // as DOM1.
  tree.service.MailDomain = "DO;M1";
  tree.Launcher(Answering(tree, kResponse));
  CViawpo driver(&tree.service, nullptr);
  CorrespondentList list;
  ASSERT_NE(driver.DoGetCorrListLocale(&list), nullptr);
  EXPECT_EQ(ReadFile(tree.root("seen/request")),
            "WPC-API=1.0;\r\nMSG-TYPE=ADMIN;\r\nDS-USER=\r\n    OPERATION= LIST;\r\n"
            "    Domain= DOM1;\r\n    Post-Office= FAXGW;\r\n    ;\r\n-END-\r\n");
}

TEST(ListRequests, NoResponseARefusalOrALongCommandLineGiveNoList) {
  {
    GatewayTree tree;
    tree.Launcher(Answering(tree, ""));
    CorrespondentList list;
    EXPECT_EQ(CViawpo(&tree.service, nullptr).DoGetCorrListGlobale(&list), nullptr);
  }
  {
    GatewayTree tree;
    // Moving the request to GWPROB/ is how the gateway shows a refusal.
    tree.Launcher("for f in \"$GW\"/API_IN/*; do mv \"$f\" \"$GW\"/GWPROB/; done");
    CorrespondentList list;
    EXPECT_EQ(CViawpo(&tree.service, nullptr).DoGetCorrListGlobale(&list), nullptr);
  }
  {
    GatewayTree tree;
    // The launcher gets this path in its /ph- argument, so 70 more characters lengthen the command
    // line. The request must not be left in API_IN/ either.
    tree.service.GatewayPath = tree.gw() + std::string(70, 'x') + "/../";
    CorrespondentList list;
    EXPECT_EQ(CViawpo(&tree.service, nullptr).DoGetCorrListGlobale(&list), nullptr);
    EXPECT_TRUE(tree.Files("API_IN").empty());
  }
}

// OPERATION= LIST alone does not make a list response, the type must be ADMIN too. A file of
// another type is neither read into the list nor removed.
TEST(ListRequests, AResponseNotOfTypeAdminIsLeft) {
  GatewayTree tree;
  WriteFile(tree.gw("API_OUT/R1"), "WPC-API=1.0;\r\nMSG-TYPE= MAIL;\r\nOPERATION= LIST;\r\n-END-\r\n");
  CViawpo driver(&tree.service, nullptr);
  CorrespondentList list;
  EXPECT_EQ(driver.IsListResponse("R1"), 0);
  EXPECT_EQ(driver.ReadListResponse("R1", &list), nullptr);
  EXPECT_EQ(tree.Files("API_OUT").size(), 1u);
  EXPECT_EQ(driver.FindListResponse(), "");
}

TEST(ListRequests, ASelfRunningGatewaysResponseEndsThePumpWait) {
  // A turn of this wait sleeps 50 ms, so 100000 turns would last 5000 seconds. Staying under 5
  // seconds on the real clock shows that the response already in API_OUT/ ends the wait.
  GatewayTree tree("[GrWise]\r\nApiLaunch=0\r\n[App]\r\nTimeOut=100000\r\n");
  WriteFile(tree.gw("API_OUT/RESP"), kResponse);
  CViawpo driver(&tree.service, nullptr);
  CorrespondentList list;
  auto started = std::chrono::steady_clock::now();
  ASSERT_NE(driver.DoGetCorrListGlobale(&list), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(list.size(), 3u);
}

// With both names given, LAST_First chooses between "Ann Jones" and "JONES_Ann". Without them the
// object comes from Name: "Jones, Ann" gives Jones, "abcd@0123" gives abcd, and a bracketed part
// wins, so "Ann Jones[ajones]" gives ajones. In the Jones#1 row the "#1" does not reach the
// object. In the last row "a_b" is kept although both names are set.
TEST(AddRequests, ObjectNames) {
  struct Case {
    const char* ini;
    const char* name;
    const char* last;
    const char* first;
    const char* object;
  } cases[] = {
      {"[GrWise]\r\nIdForAde=0\r\nLAST_First=0\r\n", "Jones, Ann", "Jones", "Ann", "Ann Jones"},
      {"[GrWise]\r\nIdForAde=1\r\nLAST_First=1\r\n", "Jones, Ann", "Jones", "Ann", "JONES_Ann"},
      {"[GrWise]\r\nIdForAde=0\r\n", "Jones, Ann", "", "", "Jones"},
      {"[GrWise]\r\nIdForAde=0\r\n", "Jones, Ann", "Jones#1", "", "Jones"},
      {"[GrWise]\r\nIdForAde=0\r\n", "abcd@0123", "", "", "abcd"},
      {"[GrWise]\r\nIdForAde=1\r\n", "Ann Jones[ajones]", "", "", "ajones"},
      {"[GrWise]\r\nIdForAde=1\r\nLAST_First=1\r\n", "a_b", "Jones", "ann", "a_b"},
  };
  for (const Case& c : cases) {
    GatewayTree tree(c.ini);
    CViawpo driver(&tree.service, nullptr);
    CCorrespondent address;
    address.Name = c.name;
    address.Ext1 = c.last;
    address.Ext2 = c.first;
    EXPECT_EQ(driver.AddObjectName(address), c.object) << c.ini << c.name;
  }
}

// Dots, commas and semicolons are dropped from the name, so "a.b,c;d" becomes abcd, which also
// serves as last name because Ext1 is empty. The address loses only its semicolon and keeps the @.
// The launcher gives no response, so success rests on the request being taken and not refused.
TEST(AddRequests, TheRecordByteForByteAndTheOutcome) {
  GatewayTree tree("[GrWise]\r\nIdForAde=0\r\n");
  tree.Launcher(Answering(tree, ""));
  CViawpo driver(&tree.service, nullptr);
  CCorrespondent address;
  address.Name = "a.b,c;d";
  address.Address = "Sales@0123;456";
  address.Domain = "DOM1";
  address.PostOffice = "FAXGW";
  EXPECT_EQ(driver.ADERecipientInAdressBook(&address), 1);
  EXPECT_EQ(ReadFile(tree.root("seen/request")),
            "WPC-API=1.0;\r\nMSG-TYPE=ADMIN;\r\nDS-USER=\r\n    OPERATION=add;\r\n"
            "    Domain=DOM1;\r\n    Post-Office=FAXGW;\r\n    Object=abcd;\r\n"
            "    Last-Name=abcd;\r\n    GW-ALIAS=\r\n        External-Name=Sales@0123456;\r\n"
            "        Type=DOM1.FAXGW;;\r\n    ;\r\n-END-\r\n");
}

TEST(AddRequests, AnEmptyNameWritesNothingAndAnEmptyListStillSendsItsFrame) {
  GatewayTree tree("[GrWise]\r\nApiLaunch=0\r\n");
  CViawpo driver(&tree.service, nullptr);
  CCorrespondent empty;
  EXPECT_EQ(driver.ADERecipientInAdressBook(&empty), 0);
  EXPECT_TRUE(tree.Files("API_IN").empty());

  GatewayTree launched;
  launched.Launcher(Answering(launched, ""));
  CViawpo withLauncher(&launched.service, nullptr);
  CorrespondentList list;
  // The only entry has no name, so it adds no record, yet the header and -END- are still sent and
  // the call succeeds. The single add above returns 0 for the same entry and writes no file.
  list.push_back(std::make_unique<CCorrespondent>());
  EXPECT_EQ(withLauncher.ADEListRecipientInAdressBook(&list), 1);
  EXPECT_EQ(ReadFile(launched.root("seen/request")), "WPC-API=1.0;\r\nMSG-TYPE=ADMIN;\r\n-END-\r\n");
}

TEST(AddRequests, ARefusalFails) {
  GatewayTree tree;
  tree.Launcher("for f in \"$GW\"/API_IN/*; do mv \"$f\" \"$GW\"/GWPROB/; done");
  CViawpo driver(&tree.service, nullptr);
  CCorrespondent address;
  address.Name = "Ann";
  EXPECT_EQ(driver.ADERecipientInAdressBook(&address), 0);
}

}  // namespace
