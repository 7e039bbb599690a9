// The driver on the drive table and the gateway programs: construction,
// rel, the command lines, and a fetch and the post office programs run
// against the stand-in's post office.
#include <gtest/gtest.h>

#include <filesystem>

#include "connectors/msmlink/tests/msfixture.h"
#include "connectors/msmlink/viamsm.h"
#include "msgkit/correspondent.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"
#include "outside/msmail/postoffice.h"
#include "platform/dirs.h"
#include "platform/drives.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Adds nothing to its base, which supplies the tree_, windows_ and BuildPostOffice used below. The
// tests set the service's fields before they build a driver, because the constructor already works
// on them: it connects the share and writes the drive letter it got back into SvcText30.
class Driver : public mstest::PostOfficeTest {};

TEST_F(Driver, WithoutServiceAndMessageOnlyTheTag) {
  CViamsm driver(nullptr, nullptr);
  EXPECT_EQ(driver.DriverTag, "MSM");
  EXPECT_EQ(driver.TestLiaison(), 1);
  EXPECT_EQ(CViamsm::RelativeWorkDirectory(), "");
  // "Z" is the letter the tests below see as a substitute; without a service the constructor must
  // not take it.
  EXPECT_TRUE(platform::DriveDirectory("Z").empty());
}

TEST_F(Driver, TheShareIsConnectedAndFoundNextTime) {
  tree_.service.SvcText30 = "M:";
  { CViamsm driver(&tree_.service, nullptr); EXPECT_EQ(driver.TestLiaison(), 1); }
  // The colon is gone: the constructor leaves the bare letter of the drive it uses.
  EXPECT_EQ(tree_.service.SvcText30, "M");
  EXPECT_EQ(platform::DriveDirectory("M"), tree_.service.GatewayPath);  // kept
  // The drive outlived the first driver and already points at the gateway path, so it is used
  // again and no substitute is taken.
  CViamsm again(&tree_.service, nullptr);
  EXPECT_EQ(tree_.service.SvcText30, "M");
}

TEST_F(Driver, ALetterHeldElsewhereGetsASubstituteThatIsReleased) {
  // The letter the service asks for is given to another directory first, which forces the driver
  // to choose a different one.
  ASSERT_TRUE(platform::AssignDrive("M", windows_.path()));
  tree_.service.SvcText30 = "M:";
  {
    CViamsm driver(&tree_.service, nullptr);
    EXPECT_EQ(tree_.service.SvcText30, "Z");
    EXPECT_EQ(platform::DriveDirectory("Z"), tree_.service.GatewayPath);
  }
  // The destructor releases only the drive that the driver took as a substitute; the other
  // holder's "M" must stay as it was.
  EXPECT_EQ(platform::DriveDirectory("Z"), "");
  EXPECT_EQ(platform::DriveDirectory("M"), windows_.path());
}

TEST_F(Driver, NoGatewayPathNoLink) {
  tree_.service.GatewayPath.clear();
  CViamsm driver(&tree_.service, nullptr);
  EXPECT_EQ(driver.TestLiaison(), 0);
  EXPECT_EQ(driver.TestInstall(), 0);
}

TEST_F(Driver, RelUnderTheCurrentDirectoryAndElsewhere) {
  // A path below the first argument becomes "./" and the rest, whether or not that argument ends
  // in a slash. Any other path comes back unchanged, as in the last line.
  EXPECT_EQ(CViamsm::MakeRelative("/gate", "/gate/Work/"), "./Work/");
  EXPECT_EQ(CViamsm::MakeRelative("/gate/", "/gate/Work/"), "./Work/");
  EXPECT_EQ(CViamsm::MakeRelative("/other", "/gate/Work/"), "/gate/Work/");
}

TEST_F(Driver, CommandLinesHideThePasswordAndAreMeasured) {
  tree_.service.SvcText30 = "M:";
  tree_.service.Account = "ADMINIST";
  tree_.service.AccountPassword = "PASSWORD";
  tree_.service.Site = "NETWORK/PO";
  CViamsm driver(&tree_.service, nullptr);
  // Read after the driver is built: the function is static, and it is the constructor that gives
  // it its value.
  const std::string rel = CViamsm::RelativeWorkDirectory();
  CViamsm::Command fetch = driver.BuildCommand(CViamsm::CommandKind::kFetch, "ABCDEFGH");
  EXPECT_EQ(fetch.text, "MSGET.PIF -aADMINIST:* " + rel + "ABCDEFGH.out NETWORK/PO -bf" + rel +
                            "ABCDEFGH.err -dM -n1 -f2 -h -yny");
  // The measured line has the real password: 7 more characters than the
  // shown one.
  EXPECT_EQ(fetch.length, fetch.text.size() + 7);
  EXPECT_EQ(fetch.text.find("PASSWORD"), std::string::npos);
  // rel "./WORK/" gives the 103-character line of the gateway's manual.
  EXPECT_EQ(rel, "./MG/");
  // rel stands twice in the line, and "./WORK/" is 2 characters longer than "./MG/". The shown
  // text has 92 characters, the password adds 7, and 2 times 2 more give 103.
  EXPECT_EQ(fetch.length + 2 * (std::string("./WORK/").size() - rel.size()), 103u);
  EXPECT_EQ(driver.BuildCommand(CViamsm::CommandKind::kCreate, "").text,
            "MSCRE.PIF -aADMINIST:* -cNETWORK/PO -bf" + rel + "MSWORK.err -dM");
  EXPECT_EQ(driver.BuildCommand(CViamsm::CommandKind::kRemove, "NET/OLD").text,
            "MSCRE.PIF -aADMINIST:* -eNET/OLD -bf" + rel + "MSWORK.err -dM");
}

TEST_F(Driver, MicrosoftFaxLines) {
  // The setting has to be in place before the driver is built. It changes the program names and
  // drops the post office from the fetch line.
  tree_.Ini("[MsMail]\nMicroSoftFax=1\n");
  tree_.service.SvcText30 = "M:";
  CViamsm driver(&tree_.service, nullptr);
  const std::string rel = CViamsm::RelativeWorkDirectory();
  EXPECT_EQ(driver.BuildCommand(CViamsm::CommandKind::kFetch, "ABCDEFGH").text,
            "MSGETF.PIF -aADMIN:* " + rel + "ABCDEFGH.out -bf" + rel +
                "ABCDEFGH.err -dM -n1 -f2 -h -yny");
  EXPECT_EQ(driver.BuildCommand(CViamsm::CommandKind::kCreate, "").text,
            "MSCREF.PIF -C -G -SFAX -DM");
  // No post office was built in this test, so the 1 is the answer of this mode and does not come
  // from a removal.
  EXPECT_EQ(driver.DetruitBp("anything"), 1);
}

TEST_F(Driver, ALineOf128IsNotStarted) {
  // One character of the post office more than 77
  // makes 128.
  tree_.service.Site = std::string(77, 'P');
  {
    CViamsm driver(&tree_.service, nullptr);
    // The create line has 50 characters without the post office, counting the 6 of the password,
    // so 77 more give 127, the longest that may be started.
    EXPECT_EQ(driver.BuildCommand(CViamsm::CommandKind::kCreate, "").length, 127u);
  }
  tree_.service.Site += "P";
  // With a post office in place, the 0 below cannot come from its absence.
  BuildPostOffice();
  CViamsm driver(&tree_.service, nullptr);
  EXPECT_EQ(driver.CreeBp(), 0);
  EXPECT_FALSE(std::filesystem::exists(tree_.mg("MSWORK.err")));
}

TEST_F(Driver, CreeBpThenAFetchedFaxForTheFaxServer) {
  BuildPostOffice();
  {
    CViamsm driver(&tree_.service, nullptr);
    ASSERT_EQ(driver.CreeBp(), 1) << ReadFile(tree_.service.GatewayPath + "/LOG.TXT");
    EXPECT_EQ(driver.CreeBp(), 1);  // "102": it exists already
    EXPECT_EQ(driver.TestInstall(), 1);
  }
  WriteFile(tree_.root("quote.pdf"), "%PDF");
  msmail::OutgoingMail mail;
  mail.from = "JDOE";
  // The part after the "@" is the fax number; it has to arrive as the recipient's address, with
  // the fax server as its route.
  mail.to = {"John Smith@0123456"};
  mail.subject = "Prices";
  mail.text = "Dear John\r\n";
  mail.attachments = {tree_.root("quote.pdf")};
  std::string error;
  ASSERT_TRUE(msmail::Send(tree_.service.GatewayPath, mail, &error)) << error;

  CMessage message;
  CViamsm driver(&tree_.service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1) << ReadFile(tree_.service.GatewayPath + "/LOG.TXT");
  EXPECT_EQ(message.Subject, "Prices");
  ASSERT_EQ(message.RecipientCount, 1);
  EXPECT_EQ(message.Recipients.front()->Via, MVIA_FAXSERVER);
  EXPECT_EQ(message.Recipients.front()->Address, "0123456");
  EXPECT_EQ(message.Sender.Address, "JDOE");
  // The mail's text counts as a file too: it comes first and the attachment last.
  ASSERT_EQ(message.FileCount, 2);
  EXPECT_EQ(message.Files.back()->Name, "quote.pdf");
  EXPECT_EQ(ReadFile(message.Files.back()->Path), "%PDF");
  EXPECT_EQ(ReadFile(message.Files.front()->Path), "Dear John\r\n");
  // The fetch must take the mail out of the post office, or the second driver below would get it
  // again.
  EXPECT_TRUE(std::filesystem::is_empty(tree_.service.GatewayPath + "/QUEUE"));
  // No second message.
  CMessage none;
  CViamsm next(&tree_.service, &none);
  EXPECT_EQ(next.GetNextMessage(), 0);
}

TEST_F(Driver, AWrongPasswordIsRefused) {
  BuildPostOffice();
  // Changed only after the post office was built, so that the two no longer agree.
  tree_.service.AccountPassword = "wrong";
  CViamsm driver(&tree_.service, nullptr);
  EXPECT_EQ(driver.CreeBp(), 0);
  EXPECT_EQ(driver.TestInstall(), 0);
}

TEST_F(Driver, DetruitBpRefusesNamesThatAreNoNames) {
  BuildPostOffice();
  CViamsm driver(&tree_.service, nullptr);
  // The name becomes part of a command line: a leading dash would read as an option, and a blank
  // or a tab would split it into two arguments. An empty name leaves nothing to remove.
  for (const char* name : {"", "-x", "A B", "A\tB"}) EXPECT_EQ(driver.DetruitBp(name), 0) << name;
  ASSERT_EQ(driver.CreeBp(), 1);
  EXPECT_EQ(driver.DetruitBp("NET/GATE"), 1);
  // The same name fails the second time because the first call has already removed it.
  EXPECT_EQ(driver.DetruitBp("NET/GATE"), 0);
}

TEST_F(Driver, EveryOtherCommandLine) {
  tree_.service.SvcText30 = "M:";
  CViamsm driver(&tree_.service, nullptr);
  using Kind = CViamsm::CommandKind;
  // One kind of command, the name given to it and the line expected as shown. The listing kinds
  // are given an empty name.
  struct Row {
    Kind kind;
    const char* name;
    const char* text;
  } rows[] = {
      {Kind::kPut, "./MG/ABCDEFGH.MSM",
       "MSPUT.PIF -aADMIN:* ./MG/ABCDEFGH.MSM -bf./MG/errput.msm -dM -f2 -j"},
      {Kind::kListLocal, "", "IMPORT.PIF ADMIN -P* -F./MG/MSWORK.out -DM -xNET/GATE -y -n"},
      {Kind::kListGlobal, "", "IMPORT.PIF ADMIN -P* -F./MG/MSWORK.out -DM -x -y -n"},
      {Kind::kListProfs, "", "IMPPROFS.PIF ADMIN -P* -F./MG/MSWORK.out -DM -GPROFS -x -y -n"},
      {Kind::kListMhs, "", "IMPMHS.PIF ADMIN -P* -F./MG/MSWORK.out -DM -GMHS -x -y -n"},
      {Kind::kAddList, "NET/GATE",
       "MSCRE.PIF -aADMIN:* -liNET/GATE/./MG/MSWORK.ade -bf./MG/errade.msm -dM"},
  };
  for (const Row& row : rows) {
    CViamsm::Command command = driver.BuildCommand(row.kind, row.name);
    EXPECT_EQ(command.text, row.text);
    // Measured with the password ("secret" in place of "*").
    EXPECT_EQ(command.length, command.text.size() + 5) << row.text;
    // The argument list is checked apart from the text, since a password hidden in one could still
    // stand in the other.
    for (const std::string& argument : command.arguments)
      EXPECT_EQ(argument.find("secret"), std::string::npos) << row.text;
  }
}

TEST_F(Driver, ErrorFilesOfThePostOfficePrograms) {
  // A creation program that leaves the error file the test asks for.
  testsupport::TempDir programs;
  // The shell takes the first argument after the -c text as $0, so $2 is the third one, the error
  // file option, in the create line and in the remove line alike. Stripping "-bf" leaves the path
  // to copy to. If the source is missing, cp fails silently and no error file appears.
  WriteFile(programs.file("MSCRE.PIF"),
            "[Program]\nPath=/bin/sh\nArguments=-c \"cp $MSMAIL_ERROR_TEXT ${2#-bf} 2>/dev/null\"\n");
  platform::SetProgramDirectory(programs.path());
  // What the error file holds, whether there is one at all, and the results expected of CreeBp and
  // DetruitBp. An empty file means success and a missing one failure. "102" is success for
  // creation only, and it counts when it starts after 255 characters but not after 256.
  struct Case {
    std::string text;
    bool present;
    int create, remove;
  } cases[] = {
      {"", true, 1, 1},
      {"102 exists\r\n", true, 1, 0},
      {std::string(255, 'x') + "102", true, 1, 0},
      {std::string(256, 'x') + "102", true, 0, 0},
      {"refused\r\n", true, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    // The second name is never written, so in that case the program has nothing to copy.
    const std::string source = tree_.root(c.present ? "errtext" : "missing");
    if (c.present) WriteFile(source, c.text);
    testsupport::ScopedEnv text("MSMAIL_ERROR_TEXT", source);
    CViamsm driver(&tree_.service, nullptr);
    EXPECT_EQ(driver.CreeBp(), c.create) << c.text.size();
    // The error file must be gone after each call, or the next one could read an old answer as its
    // own.
    EXPECT_FALSE(std::filesystem::exists(tree_.mg("MSWORK.err")));
    EXPECT_EQ(driver.DetruitBp("NET/OLD"), c.remove) << c.text.size();
    EXPECT_FALSE(std::filesystem::exists(tree_.mg("MSWORK.err")));
  }
}

}  // namespace
