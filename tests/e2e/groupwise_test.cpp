// The GroupWise road end to end: a temporary install tree with a
// GroupWise service in SERVMAIL.DAT, the GroupWise stand-in (a system, its
// users' mailboxes and its API gateway, started through the launcher
// MGWAPI.PIF or serving by itself), and the fax server stand-in's tree,
// submit consumer and queue manager.  The built mgw-mailpass runs one pass
// (--once) with the built connectors of the program directory.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgkit/service.h"
#include "outside/faxserver/queuemanager.h"
#include "outside/faxserver/standin_server.h"
#include "outside/faxserver/standin_tree.h"
#include "outside/faxserver/submitconsumer.h"
#include "outside/groupwise/gwsystem.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "router/filtre.h"
#include "router/listservice.h"
#include "tests/e2e/e2esupport.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

class GroupWiseRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"install/DATA", "install/MG", "windows", "faxserver", "faxout",
                            "faxin", "submit"})
      fs::create_directories(root_.file(dir));
    faxserver::TreeOptions tree;
    tree.root = root_.file("faxserver");
    tree.users = {"JANE"};
    std::string error;
    ASSERT_TRUE(faxserver::BuildServerTree(tree, &layout_, &error)) << error;
    for (const char* table : {"TABLEENU.MSG", "TABLEFRA.MSG"})
      fs::copy_file(std::string(MGW_BIN_DIR) + "/" + table, Install(table));
    WriteIni("");
    // The GroupWise user jsmith sends as the fax user JANE: the list
    // holds the address the router forms for a GroupWise sender.
    WriteFile(root_.file("MAILLIST.TXT"),
              "[USER]\r\nCorvName: JANE\r\nEmailname: grw:Smith John[jsmith]@DOM1.PO1\r\n");

    groupwise::SystemOptions options;
    options.root = root_.file("gwsys");
    options.gatewayPath = Gateway();
    options.users = {{"PO1", "jsmith", "John", "Smith"}};
    options.program = std::string(MGW_BIN_DIR) + "/groupwise-standin";
    ASSERT_TRUE(groupwise::GroupWiseSystem::Build(options, &error)) << error;
    ASSERT_TRUE(system_.Load(&error)) << error;

    CListService list;
    auto* service = new CService;
    service->ServiceName = "emission";
    service->Description = "GroupWise gateway";
    service->ViaIn = MVIA_GROUPWISE;
    service->ViaOut = MVIA_FAXSERVER;
    service->GatewayPath = Gateway();
    service->InPath = Install("MG/");
    service->OutPath = Install("MG/");
    service->MailDomain = "DOM1";
    service->Site = "FAXGW";
    service->Account = "DOM1.FAXGW";
    list.AddServiceList(service);
    ASSERT_EQ(list.SaveService(Install("DATA/SERVMAIL.DAT")), 1);
    ASSERT_EQ(CFiltre().SaveFiltre(Install("DATA")), 1);
  }

  std::string Install(const std::string& name = "") const { return root_.file("install/" + name); }
  std::string Gateway(const std::string& name = "") const { return root_.file("gateway/" + name); }
  std::string JaneOut(const std::string& name = "") const {
    return layout_.UserArea("JANE") + "C-OUT/" + name;
  }

  void WriteIni(const std::string& grwise) {
    WriteFile(Install("DATA/Driver.ini"),
              "[General]\r\nPollingSec=1\r\nFileLog=0\r\n[GrWise]\r\n" + grwise +
                  e2e::FaxSideIni(root_, layout_.iniPath, "Api=0\r\n"));
  }

  void Send(const std::string& to) {
    groupwise::OutgoingMail mail;
    mail.from = "jsmith";
    mail.to = {to};
    mail.subject = "Road test";
    mail.text = "Dear Sales\r\n";
    std::string error;
    ASSERT_TRUE(system_.Send(mail, &error)) << error;
  }

  std::vector<std::pair<std::string, std::string>> ProgramEnvironment() const {
    return {{"WINDIR", root_.file("windows")},
            {"CRVXINIT", fs::path(layout_.iniPath).parent_path().string()}};
  }

  std::string RunOnce() {
    return e2e::RunMailPassOnce(Install(), root_.file("run.out"), ProgramEnvironment());
  }

  bool Empty(const std::string& dir) const { return fs::is_empty(dir); }

  // The fax server takes the submit file and sends the fax: JANE's list
  // then holds one message sent to 0123456.
  void ExpectSubmittedAndSent(const std::string& lines) {
    testsupport::ScopedEnv windows("WINDIR", root_.file("windows"));
    testsupport::ScopedEnv ini("CRVXINIT", fs::path(layout_.iniPath).parent_path().string());
    faxserver::Server server(layout_);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    faxserver::SubmitConsumer consumer(root_.file("submit"));
    ASSERT_EQ(consumer.Step(), 1) << lines;
    ASSERT_EQ(consumer.Log().size(), 1u);
    EXPECT_EQ(consumer.Log()[0].user, "JANE");
    EXPECT_EQ(consumer.Log()[0].result, 0);
    const std::string name = consumer.Log()[0].message;
    const std::string control = ReadFile(JaneOut(name + ".CTL"));
    EXPECT_NE(control.find("0123456"), std::string::npos) << control;
    EXPECT_NE(ReadFile(JaneOut(name + ".TXT")).find("Dear Sales"), std::string::npos);
    faxserver::QueueManager queue(layout_);
    EXPECT_EQ(queue.Step(), 1);
    ASSERT_EQ(queue.Log().size(), 1u);
    EXPECT_TRUE(queue.Log()[0].handled) << queue.Log()[0].error;
    EXPECT_NE(ReadFile(JaneOut(name + ".CTL")).find("SentOK:"), std::string::npos);
  }

  testsupport::TempDir root_;
  faxserver::TreeLayout layout_;
  groupwise::GroupWiseSystem system_{root_.file("gwsys")};
};

TEST_F(GroupWiseRoad, AUsersFaxIsFetchedThroughTheLauncherSubmittedAndSent) {
  Send("Sales@0123456");
  const std::string lines = RunOnce();
  EXPECT_TRUE(Empty(Gateway("API_OUT"))) << lines;
  EXPECT_TRUE(Empty(Gateway("ATT_OUT"))) << lines;
  EXPECT_TRUE(Empty(root_.file("gwsys/OUTBOX"))) << lines;
  EXPECT_TRUE(system_.Mailbox("jsmith").empty()) << "no notice: " << lines;
  EXPECT_FALSE(fs::exists(Install("DATA/HELD"))) << lines;
  ExpectSubmittedAndSent(lines);
}

TEST_F(GroupWiseRoad, ARecipientWithoutDigitComesBackIntoTheSendersMailbox) {
  // The launcher as installed: the program directory's copy, naming the
  // stand-in there, which finds its system from the gateway path.
  fs::copy_file(std::string(MGW_BIN_DIR) + "/MGWAPI.PIF", Gateway("MGWAPI.PIF"),
                fs::copy_options::overwrite_existing);
  Send("Sales@nodigits");
  const std::string lines = RunOnce();
  EXPECT_TRUE(Empty(Gateway("API_OUT"))) << lines;
  // The gateway took the notice: nothing refused, nothing left for it.
  EXPECT_TRUE(Empty(Gateway("GWPROB"))) << ReadFile(root_.file("gwsys/LOG.TXT"));
  EXPECT_TRUE(Empty(Gateway("API_IN"))) << lines;
  EXPECT_TRUE(Empty(Gateway("ATT_IN"))) << lines;
  const auto box = system_.Mailbox("jsmith");
  ASSERT_EQ(box.size(), 1u) << lines << ReadFile(root_.file("gwsys/LOG.TXT"));
  const std::string notice = ReadFile(box[0]);
  // The "0291" entry of the message table: its subject and its text.
  EXPECT_NE(notice.find("Subject: Fax to Sales rejected: bad fax number nodigits\r\n"),
            std::string::npos)
      << notice;
  EXPECT_NE(notice.find("The fax number of the recipient is not valid:nodigits"), std::string::npos)
      << notice;
  EXPECT_TRUE(Empty(root_.file("submit"))) << lines;
}

TEST_F(GroupWiseRoad, ASelfRunningGatewayIsReadWithoutTheLauncher) {
  WriteIni("NLM=2\r\n");
  // Without the launcher a missing PIF is never asked for.
  fs::remove(Gateway("MGWAPI.PIF"));
  platform::Process gateway;
  std::string error;
  ASSERT_TRUE(platform::Process::Start({std::string(MGW_BIN_DIR) + "/groupwise-standin", "serve",
                                        root_.file("gwsys"), "--interval", "1"},
                                       {}, &gateway, &error))
      << error;
  Send("Sales@0123456");
  bool exported = false;
  for (int i = 0; i < 200 && !exported; ++i) {
    exported = !Empty(Gateway("API_OUT"));
    if (!exported) platform::SystemClock().Sleep(50);
  }
  ASSERT_TRUE(exported) << ReadFile(root_.file("gwsys/LOG.TXT"));
  const std::string lines = RunOnce();
  ASSERT_EQ(::kill(gateway.pid(), SIGTERM), 0);
  EXPECT_EQ(gateway.Wait(20000), platform::WaitStatus::Exited);
  EXPECT_TRUE(Empty(Gateway("API_OUT"))) << lines;
  ExpectSubmittedAndSent(lines);
}

}  // namespace
