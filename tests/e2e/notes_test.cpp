// Notes end to end: a temporary install tree with a Notes service in
// SERVMAIL.DAT (codes 3 and 23) over a server Hub/Acme of the Notes library
// stand-in (NOTES.INI in the programs' Windows directory), and a fax-server
// tree of the fax server stand-in.  Jane Doe's memo, routed into the
// gateway's mail file, is fetched by the built mgw-mailpass with the built
// connectors and sent by the fax server as JANE, the fax-server user her
// person document in names.nsf names (the fax-user list does not name her).
// A memo to a number without digits comes back as the "0291" notice, which
// the connector deposits in mail.box and notes-standin route delivers into
// Jane's mail file; Jane's fax options memo writes her record of the
// fax-user list, Bob's naming Jane changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgkit/service.h"
#include "outside/notes/notestore.h"
#include "outside/faxserver/queuemanager.h"
#include "outside/faxserver/standin_server.h"
#include "outside/faxserver/standin_tree.h"
#include "platform/process.h"
#include "router/filtre.h"
#include "router/listservice.h"
#include "tests/e2e/e2esupport.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

class Notes : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"install/DATA", "install/MG", "windows", "faxserver", "faxout",
                            "faxin", "submit", "hub/mail", "local"})
      fs::create_directories(root_.file(dir));
    faxserver::TreeOptions tree;
    tree.root = root_.file("faxserver");
    tree.users = {"JANE"};
    std::string error;
    ASSERT_TRUE(faxserver::BuildServerTree(tree, &layout_, &error)) << error;
    for (const char* table : {"TABLEENU.MSG", "TABLEFRA.MSG"})
      fs::copy_file(std::string(MGW_BIN_DIR) + "/" + table, Install(table));
    WriteFile(Install("DATA/Driver.ini"),
              "[General]\r\nPollingSec=1\r\nFileLog=0\r\n" +
                  e2e::FaxSideIni(root_, layout_.iniPath, "Api=1\r\n") + "[ImportEmail]\r\nNoAdr=1\r\n");
    WriteFile(root_.file("MAILLIST.TXT"),
              "[USER]\r\nCorvName: JANE\r\nEmailname: not:someone else\r\n");
    WriteFile(root_.file("windows/NOTES.INI"),
              "[Notes]\nDirectory=" + root_.file("local") +
                  "\nPorts=TCPIP\nDomain=Acme\nMailServer=CN=Hub/O=Acme\n[Servers]\nHub/Acme=" +
                  root_.file("hub") + "\n");
    Standin({"create", MailFile(), "Fax gateway"});
    Standin({"create", root_.file("hub/mail.box"), "Mail router mailbox"});
    Standin({"create", root_.file("hub/mail/jane.nsf"), "Jane Doe"});
    Standin({"create", root_.file("hub/names.nsf"), "Acme's Address Book"});
    Standin({"view", root_.file("hub/names.nsf"), "CRProfileView"});
    Standin({"post", root_.file("hub/names.nsf"), "Form=Person",
             "FullName=CN=Jane Doe/O=Acme,Jane Doe", "CROutCheck=1", "CRProfile=JANE",
             "MailFile=mail/jane.nsf"});
    Standin({"post", root_.file("hub/names.nsf"), "Form=Domain", "FullName=FAX",
             "MailFile=fax.nsf"});
    SaveService(0);
    ASSERT_EQ(CFiltre().SaveFiltre(Install("DATA")), 1);
  }

  std::string Install(const std::string& name = "") const { return root_.file("install/" + name); }
  std::string MailFile() const { return root_.file("hub/fax.nsf"); }
  std::string JaneOut(const std::string& name = "") const {
    return layout_.UserArea("JANE") + "C-OUT/" + name;
  }

  void Standin(std::vector<std::string> args) {
    args.insert(args.begin(), std::string(MGW_BIN_DIR) + "/notes-standin");
    int code = -1;
    std::string error;
    const auto status = platform::RunHidden(args, platform::ProcessOptions{}, 10000, &code, &error);
    ASSERT_TRUE(status == platform::WaitStatus::Exited && code == 0) << args[1] << error;
  }

  void SaveService(int keep) {
    testsupport::ScopedEnv windows("WINDIR", root_.file("windows"));
    auto* service = new CService;
    service->ServiceName = "emission";
    service->Description = "Notes Hub/Acme";
    service->ViaIn = MVIA_NOTES;
    service->ViaOut = MVIA_FAXSERVER;
    service->SvcText25 = "CN=Hub/O=Acme";
    service->SvcText24 = "fax.nsf";
    service->MailDomain = "FAX";
    service->SvcValue9 = keep;
    service->InPath = Install("MG/");
    service->OutPath = Install("MG/");
    CListService list;
    list.AddServiceList(service);
    ASSERT_EQ(list.SaveService(Install("DATA/SERVMAIL.DAT")), 1);
  }

  // A memo of Jane's, as her client leaves it in the server's mail.box.
  void Send(const std::string& from, const std::string& to, const std::string& subject,
            const std::string& body) {
    Standin({"post", root_.file("hub/mail.box"), "Form=Memo", "From=" + from, "SendTo=" + to,
             "Subject=" + subject, "Body=" + body, "route=" + to});
    Standin({"route", root_.file("hub")});
  }

  // Jane's memo as the Notes router leaves it in the gateway's mail file.
  void Route(const std::string& to, const std::string& subject) {
    Standin({"post", MailFile(), "Form=Memo", "From=CN=Jane Doe/O=Acme@Acme", "SendTo=" + to,
             "Subject=" + subject, "Body=Dear Ann", "route=" + to});
  }

  std::string RunOnce() {
    return e2e::RunMailPassOnce(
        Install(), root_.file("run.out"),
        {{"WINDIR", root_.file("windows")},
         {"CRVXINIT", fs::path(layout_.iniPath).parent_path().string()}});
  }

  std::vector<std::string> ListValues(const std::string& key) const {
    return e2e::MessageListValues(JaneOut("MSGDIR.CTL"), key);
  }

  int UndoneMemos() const {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(MailFile()))
      if (entry.path().extension() == ".NOTE" &&
          ReadFile(entry.path().string()).find("Done=0") != std::string::npos)
        ++count;
    return count;
  }

  testsupport::TempDir root_;
  faxserver::TreeLayout layout_;
};

TEST_F(Notes, RoutedMemoIsSubmittedForJaneAndSentOnce) {
  faxserver::Server server(layout_);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  Route("Ann@5551234@FAX", "Offer");
  const std::string lines = RunOnce();
  EXPECT_EQ(UndoneMemos(), 0) << lines;
  const std::vector<std::string> files = ListValues("File: ");
  ASSERT_EQ(files.size(), 1u) << lines;
  const std::string name = files[0].substr(0, files[0].find('.'));
  const std::string control = ReadFile(JaneOut(name + ".CTL"));
  EXPECT_NE(control.find("5551234"), std::string::npos) << control;
  EXPECT_NE(control.find("Subject: Offer\r\n"), std::string::npos) << control;

  faxserver::QueueManager queue(layout_);
  EXPECT_EQ(queue.Step(), 1);
  EXPECT_EQ(ListValues("Status: "), std::vector<std::string>{"OK"});

  const std::string second = RunOnce();
  EXPECT_EQ(ListValues("File: ").size(), 1u) << "nothing submitted again: " << second;
}

TEST_F(Notes, KeptMemoStaysAndIsNotFaxedTwice) {
  SaveService(1);
  faxserver::Server server(layout_);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  Route("Ann@5551234@FAX", "Kept");
  const std::string first = RunOnce();
  const std::string second = RunOnce();
  int notes = 0;
  for (const auto& entry : fs::directory_iterator(MailFile()))
    notes += entry.path().extension() == ".NOTE";
  EXPECT_EQ(notes, 1) << first;
  EXPECT_EQ(UndoneMemos(), 0) << first;
  EXPECT_EQ(ListValues("File: ").size(), 1u) << first << second;
}

TEST_F(Notes, MemoToABadNumberComesBackIntoJanesMailFile) {
  Send("CN=Jane Doe/O=Acme@Acme", "Bob@none@FAX", "Letter", "Dear Bob");
  ASSERT_EQ(UndoneMemos(), 1) << "routed into the gateway's mail file";
  const std::string lines = RunOnce();
  EXPECT_EQ(UndoneMemos(), 0) << lines;
  EXPECT_TRUE(ListValues("File: ").empty()) << lines;
  // The notice waits in mail.box for the Notes router.
  Standin({"route", root_.file("hub")});
  const auto jane = notesstandin::LoadNotes(root_.file("hub/mail/jane.nsf"));
  ASSERT_EQ(jane.size(), 1u) << lines;
  // The "0291" entry of the message table: its subject and its text.
  EXPECT_EQ(*jane[0].Item("Subject"), "Fax to Bob rejected: bad fax number none") << lines;
  const std::string* body = jane[0].Item("Body");
  ASSERT_NE(body, nullptr);
  EXPECT_NE(body->find("The fax number of the recipient is not valid:none"), std::string::npos)
      << *body;
  EXPECT_EQ(jane[0].route, std::vector<std::string>{"Jane Doe@Acme"});
  EXPECT_TRUE(notesstandin::LoadNotes(root_.file("hub/mail.box")).empty());
}

TEST_F(Notes, JanesConfigurationMemoWritesHerRecordAndBobsChangesNothing) {
  const std::string jane =
      "[UserCfg]\nMailUser=CN=Jane Doe/O=Acme\nDomain=Acme\nUserID=JANE - Jane Doe\n"
      "DID=42\nIn=1\nOut=1\nCRInPrt=0\nCROutPrt=1";
  Send("CN=Bob Ray/O=Acme@Acme", "Fax Gateway@FAX", "TrobelMailConfigurationMailFax", jane);
  const std::string before = ReadFile(root_.file("MAILLIST.TXT"));
  std::string lines = RunOnce();
  EXPECT_EQ(ReadFile(root_.file("MAILLIST.TXT")), before) << lines;
  EXPECT_EQ(UndoneMemos(), 0) << "Bob's memo is consumed: " << lines;

  Send("CN=Jane Doe/O=Acme@Acme", "Fax Gateway@FAX", "TrobelMailConfigurationMailFax", jane);
  lines = RunOnce();
  EXPECT_EQ(ReadFile(root_.file("MAILLIST.TXT")),
            // The other record in its written form, a record without a
            // profile marked "NO".
            "[USER]\r\nCorvname: JANE\r\nEmailname: not:someone else\r\nProfile: NO\r\n"
            "\r\n[USER]\r\nEmailname: not:Jane Doe@Acme\r\nEmailCorvname: JANE\r\n"
            "Profile: YES\r\nSubAddr: 42\r\nPrintRecd: NO\r\nPrintSent: YES\r\n")
      << lines;
  EXPECT_EQ(UndoneMemos(), 0) << lines;
  EXPECT_TRUE(ListValues("File: ").empty()) << "nothing faxed: " << lines;
}

}  // namespace
