// The GroupWise stand-in: its layout, the export of users' mail and the
// strict checks of what it is given.
#include <gtest/gtest.h>

#include <filesystem>

#include "outside/groupwise/gwsystem.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Drives the gateway through its files: each test drops input into the system root or the gateway
// path, runs a cycle and then reads back what was left in the directories, the log or a mailbox.
// Both trees live under one temporary directory, "gwsys" for the system and "gw" for the gateway
// path. SetUp must succeed first, since it builds the layout and loads it into the shared system
// object. The assertions compare exact text, including CRLF line ends and blanks after "=",
// because the file format itself is under test.
class Standin : public ::testing::Test {
 protected:
  // Build is static and only writes files; system_ learns the domain, gateway path and users from
  // Load, so the order is fixed. The two users sit in different post offices so that tests can
  // tell filtering and addressing by post office apart.
  void SetUp() override {
    groupwise::SystemOptions options;
    options.root = tmp_.file("gwsys");
    options.gatewayPath = tmp_.file("gw");
    options.users = {{"PO1", "jsmith", "John", "Smith"}, {"PO2", "eadams", "Eve", "Adams"}};
    std::string error;
    ASSERT_TRUE(groupwise::GroupWiseSystem::Build(options, &error)) << error;
    ASSERT_TRUE(system_.Load(&error)) << error;
  }
  std::string Gw(const std::string& name = "") const { return tmp_.file("gw/" + name); }
  // Sorted because directory_iterator gives no particular order, and callers compare whole lists.
  // Yields bare names, so a caller puts the directory in front again to read a file.
  std::vector<std::string> Files(const std::string& dir) const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Gw(dir))) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Log() const { return ReadFile(tmp_.file("gwsys/LOG.TXT")); }

  testsupport::TempDir tmp_;
  // Must stay declared after tmp_: its initializer calls tmp_.file(), and members are constructed
  // in declaration order.
  groupwise::GroupWiseSystem system_{tmp_.file("gwsys")};
};

TEST_F(Standin, BuildLaysOutTheGatewayAndItsLauncher) {
  for (const char* dir : {"API_IN", "API_OUT", "ATT_IN", "ATT_OUT", "GWPROB"})
    EXPECT_TRUE(fs::is_directory(Gw(dir))) << dir;
  const std::string pif = ReadFile(Gw("MGWAPI.PIF"));
  EXPECT_NE(pif.find("[Program]\r\nPath=/"), std::string::npos);
  EXPECT_NE(pif.find("Arguments=launch --root \"" + tmp_.file("gwsys") + "\""), std::string::npos);
}

TEST_F(Standin, AUsersMailIsExportedInTheGatewaysForm) {
  WriteFile(tmp_.file("page.tif"), "II*page");
  groupwise::OutgoingMail mail;
  mail.from = "jsmith";
  // One recipient of each kind: "Sales@0123456" comes out as an FUA under the gateway's own post
  // office, FAXGW, while the plain id "eadams" is looked up and comes out as a WPU under PO2.
  mail.to = {"Sales@0123456", "eadams"};
  mail.blind = {"Boss@0999"};
  mail.subject = "Offer";
  mail.text = "Hello\r\n";
  mail.files = {tmp_.file("page.tif")};
  mail.priority = "High";
  std::string error;
  ASSERT_TRUE(system_.Send(mail, &error)) << error;
  system_.RunCycle();
  auto out = Files("API_OUT");
  ASSERT_EQ(out.size(), 1u);
  const std::string text = ReadFile(Gw("API_OUT/" + out[0]));
  // The first two lines take 14 and 17 characters with their CRLFs, so the 32nd is the first
  // letter of the third line.
  EXPECT_EQ(text.substr(0, 32), "WPC-API=1.0;\r\nMSG-TYPE= MAIL;\r\nD");
  // "; ," says another record follows and "; ;" ends the list. ALL-TO closes right after eadams,
  // which also shows that the blind recipient is kept out of it and left to TO-BC.
  EXPECT_NE(text.find("MSG-PRIORITY= High;\r\nSUBJECT= Offer;\r\nFROM=\r\n    WPD= DOM1;\r\n"
                      "    WPPO= PO1;\r\n    WPU= jsmith;\r\n    FN= John;\r\n    LN= Smith; ;\r\n"
                      "ALL-TO=\r\n    WPD= DOM1;\r\n    WPPO= FAXGW;\r\n    FUA= Sales@0123456; ,\r\n"
                      "    WPD= DOM1;\r\n    WPPO= PO2;\r\n    WPU= eadams; ;\r\nTO-BC=\r\n"),
            std::string::npos)
      << text;
  // Size is the byte count of "II*page", 7, and the doubled semicolon closes the attachment list.
  EXPECT_NE(text.find("    Original-File= page.tif;\r\n    Size= 7;;\r\n-END-\r\n"), std::string::npos);
  // The text and the page in ATT_OUT/, the text behind a header.
  auto att = Files("ATT_OUT");
  ASSERT_EQ(att.size(), 2u);
  std::string body;
  // The gateway picks the names in ATT_OUT/, so the text is recognised by its ".ATT" suffix. The
  // length test keeps the subtraction from wrapping around on short names.
  for (const std::string& name : att)
    if (name.size() > 4 && name.substr(name.size() - 4) == ".ATT") body = ReadFile(Gw("ATT_OUT/" + name));
  EXPECT_NE(body.find("\r\n\r\nHello\r\n"), std::string::npos);
  // A mail left in OUTBOX/ would be exported again by the next cycle.
  EXPECT_TRUE(fs::is_empty(tmp_.file("gwsys/OUTBOX")));
}

TEST_F(Standin, AGoodMailIsDeliveredToKnownUsersAndUnknownOnesAreLogged) {
  WriteFile(Gw("ATT_IN/TGWBODYA"), "Your fax 0291\r\n");
  WriteFile(Gw("ATT_IN/TGWPAGEA"), "II*");
  // Covers the harder parts of the grammar: no blank after "=" in some lines, a TO-TEXT value
  // folded over two lines, and a subject holding a semicolon, where only the last one on the line
  // ends the value.
  WriteFile(Gw("API_IN/TGWMAILA"),
            "WPC-API=1.0;\r\nMSG-TYPE=MAIL;\r\nTO=\r\n    WPD= DOM1;\r\n    WPPO= PO1;\r\n"
            "    WPU= jsmith; ,\r\n    WPD= DOM1;\r\n    WPPO= PO9;\r\n    WPU= nobody; ;\r\n"
            "TO-TEXT=jsmith,\r\n nobody;\r\nSUBJECT=Rejected: a;b;\r\nMSG-PRIORITY=Normal;\r\n"
            "MSG-FILE=TGWBODYA;\r\nATTACH-FILE=Current-File=TGWPAGEA;\r\n"
            "            Original-File=p1.tif;\r\n            Size=3;;\r\n-END-\r\n");
  // The result counts files, not recipients: an unknown recipient neither lowers it nor gets the
  // mail refused.
  EXPECT_EQ(system_.RunCycle(), 1);
  auto box = system_.Mailbox("jsmith");
  ASSERT_EQ(box.size(), 1u);
  const std::string delivered = ReadFile(box[0]);
  EXPECT_NE(delivered.find("Subject: Rejected: a;b\r\n"), std::string::npos);
  EXPECT_NE(delivered.find("Attachment: p1.tif 3\r\n"), std::string::npos);
  EXPECT_NE(delivered.find("Text:\r\nYour fax 0291\r\n"), std::string::npos);
  EXPECT_NE(Log().find("unknown user DOM1.PO9.nobody"), std::string::npos);
  EXPECT_TRUE(Files("API_IN").empty());
  EXPECT_TRUE(Files("ATT_IN").empty());
}

TEST_F(Standin, MalformedFilesGoToGwprob) {
  // Each text breaks the grammar or names something absent. In "list not closed", for example, the
  // "; ," after WPU promises another record, but SUBJECT follows.
  struct Case {
    const char* what;
    const char* text;
  } cases[] = {
      {"no header", "MSG-TYPE=MAIL;\r\n-END-\r\n"},
      {"no end", "WPC-API=1.0;\r\nMSG-TYPE=MAIL;\r\nSUBJECT=x;\r\n"},
      {"list not closed", "WPC-API=1.0;\r\nMSG-TYPE=MAIL;\r\nTO=\r\n    WPU= a; ,\r\nSUBJECT=x;\r\n-END-\r\n"},
      {"value not closed", "WPC-API=1.0;\r\nMSG-TYPE=MAIL;\r\nSUBJECT=x\r\n-END-\r\n"},
      {"missing text", "WPC-API=1.0;\r\nMSG-TYPE=MAIL;\r\nMSG-FILE=TGWNONEA;\r\n-END-\r\n"},
      {"missing attachment",
       "WPC-API=1.0;\r\nMSG-TYPE=MAIL;\r\nATTACH-FILE=Current-File=TGWNONEB;\r\n"
       "            Size=3;;\r\n-END-\r\n"},
      {"attachments not closed",
       "WPC-API=1.0;\r\nMSG-TYPE=MAIL;\r\nATTACH-FILE=Current-File=X;\r\n-END-\r\n"},
      {"unknown type", "WPC-API=1.0;\r\nMSG-TYPE=FOO;\r\n-END-\r\n"},
      {"add without object",
       "WPC-API=1.0;\r\nMSG-TYPE=ADMIN;\r\nDS-USER=\r\n    OPERATION=add;\r\n    Domain=D;\r\n    ;\r\n-END-\r\n"},
      {"empty admin", "WPC-API=1.0;\r\nMSG-TYPE=ADMIN;\r\n-END-\r\n"},
  };
  // Every case reuses one file name, so the copy in GWPROB/ is removed before the next; otherwise
  // a leftover could make a later case pass. EXPECT lets the remaining cases run after a failure.
  for (const Case& c : cases) {
    WriteFile(Gw("API_IN/TGWBADXX"), c.text);
    system_.RunCycle();
    EXPECT_EQ(Files("GWPROB"), (std::vector<std::string>{"TGWBADXX"})) << c.what;
    fs::remove(Gw("GWPROB/TGWBADXX"));
  }
}

TEST_F(Standin, DirectoryRequestsAreAnsweredAndAdditionsKept) {
  WriteFile(Gw("API_IN/TGWLISTA"),
            "WPC-API=1.0;\r\nMSG-TYPE=ADMIN;\r\nDS-USER=\r\n    OPERATION= LIST;\r\n"
            "    Domain= DOM1;\r\n    Post-Office= PO2;\r\n    ;\r\n-END-\r\n");
  system_.RunCycle();
  auto out = Files("API_OUT");
  ASSERT_EQ(out.size(), 1u);
  const std::string response = ReadFile(Gw("API_OUT/" + out[0]));
  EXPECT_NE(response.find("MSG-TYPE= ADMIN;\r\nOPERATION= LIST;\r\nDS-USER=\r\n    Domain= DOM1;\r\n"
                          "    Post-Office= PO2;\r\n    Object= eadams;\r\n"),
            std::string::npos);
  // jsmith belongs to PO1, so the Post-Office line must have narrowed the list.
  EXPECT_EQ(response.find("jsmith"), std::string::npos);

  WriteFile(Gw("API_IN/TGWADDAA"),
            "WPC-API=1.0;\r\nMSG-TYPE=ADMIN;\r\nDS-USER=\r\n    OPERATION=add;\r\n    Domain=DOM1;\r\n"
            "    Post-Office=FAXGW;\r\n    Object=Sales;\r\n    Last-Name=Sales;\r\n    GW-ALIAS=\r\n"
            "        External-Name=Sales@0123456;\r\n        Type=DOM1.FAXGW;;\r\n    ;\r\n-END-\r\n");
  system_.RunCycle();
  // The request has no first name, which leaves an empty field between the two "Sales", the object
  // and the last name.
  EXPECT_EQ(system_.AddedEntries(),
            (std::vector<std::string>{"ADDED|DOM1|FAXGW|Sales||Sales|Sales@0123456|DOM1.FAXGW"}));
}

TEST_F(Standin, RefusingOnPurpose) {
  // Written after Load, so the cycle has to notice it without a reload. The request is the same
  // text the launch test gets answered, which leaves the word "refuse" as the reason it fails.
  WriteFile(tmp_.file("gwsys/FAIL.TXT"), "refuse\n");
  WriteFile(Gw("API_IN/TGWGOODA"),
            "WPC-API=1.0;\r\nMSG-TYPE=ADMIN;\r\n-GET-DIRECTORY-\r\n-END-\r\n");
  system_.RunCycle();
  EXPECT_EQ(Files("GWPROB"), (std::vector<std::string>{"TGWGOODA"}));
  EXPECT_TRUE(Files("API_OUT").empty());
}

TEST_F(Standin, TheProgramRunsOneCycleWhenLaunched) {
  WriteFile(Gw("API_IN/TGWGOODA"), "WPC-API=1.0;\r\nMSG-TYPE=ADMIN;\r\n-GET-DIRECTORY-\r\n-END-\r\n");
  // Runs a separate process that shares only the files on disk with this fixture. No --root is
  // passed, so the gateway path has to be enough for it to do the cycle.
  const std::string command = std::string(MGW_GROUPWISE_STANDIN) + " launch /ph-" + Gw() + " /sc";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_TRUE(Files("API_IN").empty());
  EXPECT_EQ(Files("API_OUT").size(), 1u);
}

// A verb without what it needs shows every verb with its arguments.
TEST(StandinCommandLine, AVerbWithoutItsArgumentsShowsTheWholeUsage) {
  for (const std::string verb : {"build", "send", "launch", "serve", "mailbox"}) {
    ::testing::internal::CaptureStderr();
    // A bare verb lacks a required argument in each case, so the call returns 2 before doing any
    // work. The usage is checked for the build and mailbox lines, whichever verb was given.
    EXPECT_EQ(groupwise::RunCommand({verb}), 2) << verb;
    const std::string usage = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(usage.find("build <root> --gateway-path <dir>"), std::string::npos) << usage;
    EXPECT_NE(usage.find("mailbox <root> <user id>"), std::string::npos) << usage;
  }
}

}  // namespace
