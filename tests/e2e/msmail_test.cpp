// The MS Mail road end to end: a temporary install tree with an MS Mail
// service in SERVMAIL.DAT, the MS Mail stand-in's post office (its gateway
// post office made through the built connector's CreeBp) and gateway
// programs, and the fax server stand-in's tree and submit consumer.  The
// built mgw-mailpass runs one pass (--once) in the install directory, so
// that the programs get the work directory as "./MG/".
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "msgkit/connectorloader.h"
#include "msgkit/service.h"
#include "outside/faxserver/queuemanager.h"
#include "outside/faxserver/standin_server.h"
#include "outside/faxserver/standin_tree.h"
#include "outside/faxserver/submitconsumer.h"
#include "outside/msmail/postoffice.h"
#include "platform/dirs.h"
#include "platform/process.h"
#include "router/filtre.h"
#include "router/listservice.h"
#include "tests/e2e/e2esupport.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

class MsMailRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"install/DATA", "install/MG", "windows", "faxserver", "faxout",
                            "faxin", "submit", "po"})
      fs::create_directories(root_.file(dir));
    faxserver::TreeOptions tree;
    tree.root = root_.file("faxserver");
    tree.users = {"JANE"};
    std::string error;
    ASSERT_TRUE(faxserver::BuildServerTree(tree, &layout_, &error)) << error;
    for (const char* table : {"TABLEENU.MSG", "TABLEFRA.MSG"})
      fs::copy_file(std::string(MGW_BIN_DIR) + "/" + table, Install(table));
    // The MS Mail user JDOE sends as the fax user JANE: the list holds
    // the address the router forms for an MS Mail sender (display form,
    // then network and post office), which also takes notices back.
    WriteFile(root_.file("MAILLIST.TXT"),
              "[USER]\r\nCorvName: JANE\r\nEmailname: msm:Doe Jane[JDOE]@NET/PO1\r\n");

    msmail::BuildOptions options;
    options.share = root_.file("po");
    options.password = "secret";
    options.users = {"JDOE:Doe, Jane"};
    ASSERT_TRUE(msmail::Build(options, &error)) << error;

    service_.ServiceName = "msmail";
    service_.Description = "MS Mail gateway";
    service_.ViaIn = MVIA_MSMAIL;
    service_.ViaOut = MVIA_FAXSERVER;
    service_.GatewayPath = root_.file("po");
    service_.SvcText30 = "M:";
    service_.InPath = Install("MG/");
    service_.OutPath = Install("MG/");
    service_.ServiceDir = Install("DATA/");
    service_.Site = "NET/GATE";
    service_.RecipientContainer = "NET/GATE";
    service_.Account = "ADMIN";
    service_.AccountPassword = "secret";
    service_.ListFile = "MSWORK";
  }

  // The service's Driver.ini and the gateway's side of the post office
  // (its gateway post office, or in Microsoft Fax mode the FAX gateway),
  // made by the built connector in the install directory; then the
  // service list.
  void Prepare(bool microsoftFax) {
    WriteFile(Install("DATA/Driver.ini"),
              "[General]\r\nPollingSec=1\r\nFileLog=0\r\n[MsMail]\r\nMicroSoftFax=" +
                  std::string(microsoftFax ? "1" : "0") + "\r\n" +
                  e2e::FaxSideIni(root_, layout_.iniPath, "Api=0\r\n"));
    if (microsoftFax) {
      service_.Site.clear();
      service_.RecipientContainer.clear();
    }
    {
      testsupport::ScopedEnv windows("WINDIR", root_.file("windows"));
      const fs::path previous = fs::current_path();
      fs::current_path(Install());
      platform::SetProgramDirectory(MGW_BIN_DIR);
      CService copy;
      copy = &service_;
      std::unique_ptr<CMovDriver> driver(
          msgkit::CreateConnectorDriver("libmsmlink.so", &copy, nullptr));
      ASSERT_TRUE(driver);
      EXPECT_EQ(driver->CreeBp(), 1) << ReadFile(root_.file("po/LOG.TXT"));
      driver.reset();
      platform::SetProgramDirectory("");
      fs::current_path(previous);
    }

    // The password is sealed with the key of the pass's Windows directory.
    testsupport::ScopedEnv windows("WINDIR", root_.file("windows"));
    CListService list;
    auto* saved = new CService;
    *saved = &service_;
    list.AddServiceList(saved);
    ASSERT_EQ(list.SaveService(Install("DATA/SERVMAIL.DAT")), 1);
    ASSERT_EQ(CFiltre().SaveFiltre(Install("DATA")), 1);
  }

  std::string Install(const std::string& name = "") const { return root_.file("install/" + name); }

  // JDOE's mail to a user of the gateway post office, or to a FAX-typed
  // address ("FAX:" and its lines separated by "|").
  void Send(const std::string& to) {
    msmail::OutgoingMail mail;
    mail.from = "JDOE";
    if (to.rfind("FAX:", 0) == 0) mail.fax = {to.substr(4)};
    else mail.to = {to};
    mail.subject = "Road test";
    mail.text = "Dear Sales\r\n";
    std::string error;
    ASSERT_TRUE(msmail::Send(root_.file("po"), mail, &error)) << error;
  }

  std::string RunOnce() {
    return e2e::RunMailPassOnce(
        Install(), root_.file("run.out"),
        {{"WINDIR", root_.file("windows")},
         {"CRVXINIT", fs::path(layout_.iniPath).parent_path().string()}},
        Install());
  }

  // The fax server takes the submit file and sends the fax: JANE's list
  // then holds one message sent to 0123456; the control file's text.
  std::string ExpectSubmittedAndSent(const std::string& lines) {
    testsupport::ScopedEnv windows("WINDIR", root_.file("windows"));
    testsupport::ScopedEnv ini("CRVXINIT", fs::path(layout_.iniPath).parent_path().string());
    faxserver::Server server(layout_);
    std::string error;
    EXPECT_TRUE(server.Start(&error)) << error;
    faxserver::SubmitConsumer consumer(root_.file("submit"));
    EXPECT_EQ(consumer.Step(), 1) << lines << ReadFile(root_.file("po/LOG.TXT"));
    if (consumer.Log().size() != 1u) {
      ADD_FAILURE() << "submissions: " << consumer.Log().size() << "\n" << lines;
      return "";
    }
    EXPECT_EQ(consumer.Log()[0].user, "JANE");
    const std::string name = consumer.Log()[0].message;
    const std::string control = ReadFile(layout_.UserArea("JANE") + "C-OUT/" + name + ".CTL");
    EXPECT_NE(control.find("0123456"), std::string::npos) << control;
    EXPECT_NE(ReadFile(layout_.UserArea("JANE") + "C-OUT/" + name + ".TXT").find("Dear Sales"),
              std::string::npos);
    faxserver::QueueManager queue(layout_);
    EXPECT_EQ(queue.Step(), 1);
    if (queue.Log().size() == 1u) {
      EXPECT_TRUE(queue.Log()[0].handled) << queue.Log()[0].error;
    }
    EXPECT_NE(ReadFile(layout_.UserArea("JANE") + "C-OUT/" + name + ".CTL").find("SentOK:"),
              std::string::npos);
    return control;
  }

  testsupport::TempDir root_;
  faxserver::TreeLayout layout_;
  CService service_;
};

TEST_F(MsMailRoad, AUsersFaxIsFetchedSubmittedAndSent) {
  ASSERT_NO_FATAL_FAILURE(Prepare(false));
  Send("John Smith@0123456");
  const std::string lines = RunOnce();
  EXPECT_TRUE(fs::is_empty(root_.file("po/QUEUE"))) << lines << ReadFile(root_.file("po/LOG.TXT"));
  EXPECT_FALSE(fs::exists(Install("DATA/HELD"))) << lines;
  EXPECT_TRUE(msmail::Mailbox(root_.file("po"), "JDOE").empty()) << "no notice: " << lines;
  ExpectSubmittedAndSent(lines);
}

TEST_F(MsMailRoad, ARecipientWithoutDigitComesBackIntoTheSendersMailbox) {
  ASSERT_NO_FATAL_FAILURE(Prepare(false));
  Send("Sales@nodigits");
  const std::string lines = RunOnce();
  EXPECT_TRUE(fs::is_empty(root_.file("po/QUEUE"))) << lines;
  const auto box = msmail::Mailbox(root_.file("po"), "JDOE");
  ASSERT_EQ(box.size(), 1u) << lines << ReadFile(root_.file("po/LOG.TXT"));
  const std::string notice = ReadFile(box[0]);
  // The "0291" entry of the message table: its subject (cut as MS Mail
  // takes it) and its text.
  EXPECT_NE(notice.find("Subject: Fax to Sales rejected: bad fax number...\r\n"), std::string::npos)
      << notice;
  EXPECT_NE(notice.find("The fax number of the recipient is not valid:nodigits"), std::string::npos)
      << notice;
  EXPECT_TRUE(fs::is_empty(root_.file("submit"))) << lines;
  // Nothing of the fetch or the delivery is left in the work directory
  // (the router's own lock files aside).
  for (const auto& entry : fs::directory_iterator(Install("MG")))
    if (!entry.is_directory() && entry.path().filename().string()[0] != '~')
      ADD_FAILURE() << "left: " << entry.path() << "\n" << lines;
}

TEST_F(MsMailRoad, AFourLineFaxAddressReachesTheFaxServerInMicrosoftFaxMode) {
  ASSERT_NO_FATAL_FAILURE(Prepare(true));
  EXPECT_NE(ReadFile(root_.file("po/LOG.TXT")).find("installed the FAX gateway"), std::string::npos);
  Send("FAX:John Smith|ACME Sales|1 Main Street|0123456");
  const std::string lines = RunOnce();
  EXPECT_TRUE(fs::is_empty(root_.file("po/QUEUE"))) << lines << ReadFile(root_.file("po/LOG.TXT"));
  EXPECT_FALSE(fs::exists(Install("DATA/HELD"))) << lines;
  EXPECT_TRUE(msmail::Mailbox(root_.file("po"), "JDOE").empty()) << "no notice: " << lines;
  const std::string control = ExpectSubmittedAndSent(lines);
  EXPECT_NE(control.find("John Smith"), std::string::npos) << control;
}

}  // namespace
