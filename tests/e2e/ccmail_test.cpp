// cc:Mail end to end: a temporary install tree with a cc:Mail service in
// SERVMAIL.DAT (codes 1 and 23) over a post office PARIS of the messaging
// library stand-in, and a fax-server tree of the fax server stand-in.  Jean
// Dupont posts to the fax side through the route FAXPO, which delivers
// into the gateway user's mailbox; the built mgw-mailpass runs one pass
// with the built connectors; receipts and reports come back into Jean's
// mailbox.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "msgkit/message.h"
#include "msgkit/service.h"
#include "outside/faxserver/queuemanager.h"
#include "outside/faxserver/standin_server.h"
#include "outside/faxserver/standin_tree.h"
#include "outside/vim/postoffice.h"
#include "router/filtre.h"
#include "router/listservice.h"
#include "tests/e2e/e2esupport.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Gives each test its own temporary tree, with helpers to post mail, run one pass of the real
// program and look at both ends. A test usually posts first, calls RunOnce, then checks the
// gateway's mailbox, Jean's mailbox for replies and JEAN's send list for submissions. The fax
// server isn't started by the fixture; a test that needs a submission accepted starts it itself.
class CcMail : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directories come first because the later steps copy and write files into them.
    for (const char* dir : {"install/DATA", "install/MG", "windows", "faxserver", "faxout",
                            "faxin", "submit", "files"})
      fs::create_directories(root_.file(dir));
    faxserver::TreeOptions tree;
    tree.root = root_.file("faxserver");
    tree.users = {"JEAN"};
    std::string error;
    // This call fills layout_, so it must precede WriteIni, which takes the fax server's INI path
    // from there.
    ASSERT_TRUE(faxserver::BuildServerTree(tree, &layout_, &error)) << error;
    for (const char* table : {"TABLEENU.MSG", "TABLEFRA.MSG"})
      fs::copy_file(std::string(MGW_BIN_DIR) + "/" + table, Install(table));
    WriteIni("Api=1\r\n");
    // Pairs the mail name Jean Dupont with the fax user JEAN, under whose area the tests look for
    // submissions.
    WriteFile(root_.file("MAILLIST.TXT"),
              "[USER]\r\nCorvName: JEAN\r\nEmailname: ccm:Jean Dupont\r\n");

    vimstandin::PostOfficeLayout layout;
    layout.root = PostOffice();
    layout.name = "PARIS";
    // The account, its password and the route name recur in SaveService, and the route also in the
    // addresses given to Post; they have to change together.
    layout.users = {{"Jean Dupont", ""}, {"FAX GATEWAY", "gate-pass"}};
    layout.routes = {{"FAXPO", "FAX GATEWAY"}};
    ASSERT_TRUE(vimstandin::BuildPostOffice(layout, &error)) << error;
    // With 0 a handled message leaves the gateway's mailbox; the test for kept mail saves the
    // service again with 1.
    SaveService(0);
    ASSERT_EQ(CFiltre().SaveFiltre(Install("DATA")), 1);
  }

  std::string Install(const std::string& name = "") const { return root_.file("install/" + name); }
  std::string PostOffice() const { return root_.file("po"); }
  std::string JeanOut(const std::string& name = "") const {
    return layout_.UserArea("JEAN") + "C-OUT/" + name;
  }

  void WriteIni(const std::string& corvane) {
    WriteFile(Install("DATA/Driver.ini"),
              "[General]\r\nPollingSec=1\r\nFileLog=0\r\n" +
                  e2e::FaxSideIni(root_, layout_.iniPath, corvane) +
                  // The router writes a cc:Mail sender as "name@post office";
                  // the fax-user list names Jean without his post office.
                  "[ImportEmail]\r\nNoAdr=1\r\n");
  }

  // The cc:Mail service; its password is sealed under the programs' own
  // Windows directory.
  void SaveService(int keep) {
    // RunOnce hands the program this same directory as WINDIR, so that it works with the one the
    // password was sealed under. The scoped setting ends with this function.
    testsupport::ScopedEnv windows("WINDIR", root_.file("windows"));
    auto* service = new CService;
    service->ServiceName = "emission";
    service->Description = "cc:Mail PARIS";
    service->ViaIn = MVIA_CCMAIL;
    service->ViaOut = MVIA_FAXSERVER;
    service->GatewayPath = PostOffice();
    service->Account = "FAX GATEWAY";
    service->AccountPassword = "gate-pass";
    service->SvcValue8 = 0;
    service->SvcValue9 = keep;
    service->RecipientContainer = "FAXPO";
    service->InPath = Install("MG/");
    service->OutPath = Install("MG/");
    CListService list;
    list.AddServiceList(service);
    // The list holds just this one service, and a later call saves under the same file name, which
    // lets a test change the keep setting after SetUp.
    ASSERT_EQ(list.SaveService(Install("DATA/SERVMAIL.DAT")), 1);
  }

  // Jean posts a text (and a TIFF when asked) to `to`.
  void Post(const std::string& to, const std::string& subject, bool tiff = false) {
    // The subject also names the text file, so it must be usable as a file name.
    const std::string text = root_.file("files/" + subject + ".txt");
    WriteFile(text, "Dear John\r\n");
    vimstandin::PostedMessage m;
    m.from = "Jean Dupont";
    m.recipients = {{97, to}};
    m.subject = subject;
    m.items = {{62, "VIM_TEXT", "", text}};
    if (tiff) {
      const std::string scan = root_.file("files/scan.tif");
      // The length is passed because the bytes contain NULs; without it the string would end after
      // "II*". This is only a TIFF header with no image, enough for a test that stops at queueing.
      WriteFile(scan, std::string("II*\0\x08\0\0\0", 8));
      m.items.push_back({6, "", "scan.tif", scan});
    }
    std::string error;
    ASSERT_TRUE(vimstandin::PostMessage(PostOffice(), m, &error)) << error;
  }
  std::vector<vimstandin::StoredMessage> Mailbox(const std::string& user) const {
    return vimstandin::ListMailbox(PostOffice(), user);
  }

  std::string RunOnce() {
    // The returned text is streamed into the assertions so that a failure shows what the pass
    // reported. CRVXINIT gets the directory of the fax server's INI file, not the file itself.
    return e2e::RunMailPassOnce(
        Install(), root_.file("run.out"),
        {{"WINDIR", root_.file("windows")},
         {"CRVXINIT", fs::path(layout_.iniPath).parent_path().string()}});
  }

  // The values of JEAN's send list.
  std::vector<std::string> ListValues(const std::string& key) const {
    return e2e::MessageListValues(JeanOut("MSGDIR.CTL"), key);
  }

  testsupport::TempDir root_;
  faxserver::TreeLayout layout_;
};

TEST_F(CcMail, TextIsSentByTheQueueManagerAndATiffGoesToBeRendered) {
  // The server has to be running before the mail pass, or the submission is refused as in the test
  // for refused faxes.
  faxserver::Server server(layout_);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  Post("Fax#5551234 at FAXPO", "Offer");
  Post("Fax#5551234 at FAXPO", "Scan", true);
  // Shows that the route delivered both messages, so that the empty mailbox after the run proves
  // they were taken.
  ASSERT_EQ(Mailbox("FAX GATEWAY").size(), 2u);
  const std::string lines = RunOnce();
  EXPECT_TRUE(Mailbox("FAX GATEWAY").empty()) << lines;
  EXPECT_TRUE(Mailbox("Jean Dupont").empty()) << "no receipt: " << lines;
  EXPECT_FALSE(fs::exists(Install("DATA/HELD"))) << lines;

  // The text went to the fax server for JEAN.
  const std::vector<std::string> files = ListValues("File: ");
  // Two messages were posted but one file is expected, since the one with the TIFF isn't submitted
  // yet.
  ASSERT_EQ(files.size(), 1u) << lines;
  // Cutting at the first dot gives the base name shared by the control file and the text:
  // "ABC.TXT" leads to "ABC.CTL".
  const std::string name = files[0].substr(0, files[0].find('.'));
  const std::string control = ReadFile(JeanOut(name + ".CTL"));
  EXPECT_NE(control.find("Via: FAX-ANY 5551234\r\n"), std::string::npos) << control;
  EXPECT_NE(control.find("Subject: Offer\r\n"), std::string::npos) << control;
  EXPECT_NE(ReadFile(JeanOut(name + ".TXT")).find("Dear John"), std::string::npos);

  // A TIFF attachment is rendered first: the message waits in the
  // conversion queue, with the scan's bytes beside it.
  int queued = 0;
  // Each comparison adds 0 or 1, so the sum counts the files with the queue's extension.
  for (const auto& entry : fs::directory_iterator(Install("MG")))
    queued += entry.path().extension() == ".$CV";
  EXPECT_EQ(queued, 1) << lines;

  // The queue is stepped only now, so the checks above see the submission as the mail pass left
  // it.
  faxserver::QueueManager queue(layout_);
  EXPECT_EQ(queue.Step(), 1);
  ASSERT_EQ(queue.Log().size(), 1u);
  EXPECT_TRUE(queue.Log()[0].handled) << queue.Log()[0].error;
  EXPECT_EQ(queue.Log()[0].user, "JEAN");
  // Comparing the whole vector also proves that the list holds exactly one status.
  EXPECT_EQ(ListValues("Status: "), std::vector<std::string>{"OK"});
}

TEST_F(CcMail, KeptMessageIsMarkedReadAndNotFaxedAgain) {
  // Replaces the service saved by SetUp and must come before the first run.
  SaveService(1);
  faxserver::Server server(layout_);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  Post("Fax#5551234 at FAXPO", "Kept");
  const std::string first = RunOnce();
  // The message is still in the mailbox for this second pass; a single file in the send list
  // afterwards shows that it was submitted once.
  const std::string second = RunOnce();
  const auto box = Mailbox("FAX GATEWAY");
  ASSERT_EQ(box.size(), 1u) << first;
  EXPECT_EQ(box[0].read, 1);
  EXPECT_EQ(ListValues("File: ").size(), 1u) << first << second;
}

TEST_F(CcMail, RecipientWithoutDigitBringsA0291Receipt) {
  // The part after "#" stands where the number belongs and has no digit. No server is started, yet
  // the receipt must speak of the number and not of a server that isn't running.
  Post("Fax#Nobody at FAXPO", "Letter");
  const std::string lines = RunOnce();
  EXPECT_TRUE(Mailbox("FAX GATEWAY").empty()) << lines;
  const auto replies = Mailbox("Jean Dupont");
  ASSERT_EQ(replies.size(), 1u) << lines;
  EXPECT_NE(replies[0].subject.find("rejected: bad fax number Nobody"), std::string::npos)
      << replies[0].subject;
  // Guards the access to item 0 below; a fatal assertion is needed because a mere expectation
  // would carry on and read past an empty list.
  ASSERT_FALSE(replies[0].items.empty());
  const std::string report = vimstandin::ItemBytes(replies[0], 0);
  EXPECT_NE(report.find("The fax number of the recipient is not valid:Nobody"),
            std::string::npos)
      << report;
  EXPECT_TRUE(ListValues("File: ").empty());
}

TEST_F(CcMail, FaxTheServerSideRefusesBringsAReceipt) {
  // No fax server runs: the submission is refused.
  Post("Fax#5551234 at FAXPO", "Refused");
  const std::string lines = RunOnce();
  EXPECT_TRUE(Mailbox("FAX GATEWAY").empty()) << lines;
  const auto replies = Mailbox("Jean Dupont");
  ASSERT_EQ(replies.size(), 1u) << lines;
  // The reply must come from the gateway's account, written with its post office.
  EXPECT_EQ(replies[0].originator.address2, "FAX GATEWAY at PARIS");
  ASSERT_FALSE(replies[0].items.empty());
  EXPECT_EQ(replies[0].subject, "Fax to Fax rejected (5551234)");
  const std::string report = vimstandin::ItemBytes(replies[0], 0);
  EXPECT_NE(report.find("Status: SERVER_NOT_RUNNING"), std::string::npos) << report;
  EXPECT_NE(report.find("Original Fax Subject                   : Refused"), std::string::npos)
      << report;
  // A refusal is answered with a receipt, so nothing may be left behind as held.
  EXPECT_FALSE(fs::exists(Install("DATA/HELD"))) << lines;
}

TEST_F(CcMail, RenderingFailureComesBackAsAReport) {
  // What the fax side hands back through the conversion queue: the
  // sender as the mail pass wrote it before the message went to be
  // rendered ("name@post office").
  CMessage returned;
  // The message is built by hand and placed in the queue directory, so this test needs neither
  // Post nor a fax server.
  returned.Status = 2;
  returned.Subject = "Plan";
  // The address carries "@PARIS" while the mailbox is plain "Jean Dupont"; the reply arrives only
  // if the program gets from one to the other.
  returned.Sender.PutCorrespondent("Jean Dupont", MVIA_CCMAIL, "Jean Dupont@PARIS", "PARIS", "", "",
                                   "", "", "Jean Dupont", COPY_TO, "", "", "", ADRESS_PLAIN);
  auto* to = new CCorrespondent;
  to->PutCorrespondent("Fax", MVIA_FAXSERVER, "5551234", "FAXPO", "", "", "", "", "Fax", COPY_TO,
                       "", "", "", ADRESS_PLAIN);
  returned.AddRecipient(to);
  // The report is expected to show the file name without the leading code: "$0301PLAN.DOC" becomes
  // a sentence ending in ":PLAN.DOC".
  returned.Result.StatusText = "$0301PLAN.DOC";
  // Has to be saved before the run, in the directory that the service names as its InPath and
  // OutPath.
  ASSERT_EQ(returned.SauvegardeMessage(Install("MG/000000000001_0000000001_ZZZZZZZZ.$CP")), 1);
  const std::string lines = RunOnce();
  const auto replies = Mailbox("Jean Dupont");
  ASSERT_EQ(replies.size(), 1u) << lines;
  EXPECT_NE(replies[0].subject.find("rejected: attachment could not be converted"),
            std::string::npos)
      << replies[0].subject;
  ASSERT_FALSE(replies[0].items.empty());
  const std::string report = vimstandin::ItemBytes(replies[0], 0);
  EXPECT_NE(report.find("This attachment could not be converted:PLAN.DOC"), std::string::npos)
      << report;
  EXPECT_NE(report.find("Original Fax Subject                   : Plan"), std::string::npos)
      << report;
}

TEST_F(CcMail, DamagedMessageDoesNotStopAGoodOneBehindIt) {
  faxserver::Server server(layout_);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  // The numbers differ in the last digit so that the control file tells which of the two messages
  // was sent.
  Post("Fax#5550001 at FAXPO", "Damaged");
  Post("Fax#5550002 at FAXPO", "Good");
  const auto box = Mailbox("FAX GATEWAY");
  ASSERT_EQ(box.size(), 2u);
  // Removes the item's file but leaves the message listed, so the pass meets it and can't read its
  // text. The check on the remaining subject confirms that box[0] was the message meant.
  fs::remove(box[0].directory + "/" + box[0].items[0].file);
  const std::string lines = RunOnce();
  const auto left = Mailbox("FAX GATEWAY");
  ASSERT_EQ(left.size(), 1u) << lines;
  EXPECT_EQ(left[0].subject, "Damaged");
  const std::vector<std::string> files = ListValues("File: ");
  ASSERT_EQ(files.size(), 1u) << lines;
  const std::string control = ReadFile(JeanOut(files[0].substr(0, files[0].find('.')) + ".CTL"));
  EXPECT_NE(control.find("Via: FAX-ANY 5550002\r\n"), std::string::npos) << control;
  // The damaged message stays in the gateway's mailbox and brings its sender no receipt.
  EXPECT_TRUE(Mailbox("Jean Dupont").empty()) << lines;
}

}  // namespace
