// The Exchange road back to the mail users, end to end: notices of faxes
// that cannot be sent reach the sender's mailbox through IN/ and the
// Exchange side's delivery, and queue commands of Exchange users reach the
// fax server's queue manager.  A temporary install tree with an Exchange
// service in SERVMAIL.DAT (codes 10 and 23), the Exchange stand-in and the
// fax server stand-in; the built mgw-mailpass runs one pass (--once) at a
// time with the built connectors of the program directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgkit/message.h"
#include "msgkit/service.h"
#include "outside/exchange/exchsite.h"
#include "outside/faxserver/queuemanager.h"
#include "outside/faxserver/standin_server.h"
#include "outside/faxserver/standin_tree.h"
#include "outside/faxserver/submitconsumer.h"
#include "platform/process.h"
#include "router/filtre.h"
#include "router/listservice.h"
#include "tests/e2e/e2esupport.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

class ExchangeResults : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"install/DATA", "install/MG", "windows", "faxserver", "faxout",
                            "faxin", "submit", "files"})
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
                  e2e::FaxSideIni(root_, layout_.iniPath, "Api=0\r\n"));

    exchange::SiteOptions site;
    site.root = root_.file("exchange");
    site.gatewayPath = Gateway();
    site.mailboxes = {{"LONDON", "JSMITH", "John", "Smith"}};
    ASSERT_TRUE(exchange::ExchangeSite::Build(site, &error)) << error;
    ASSERT_TRUE(site_.Load(&error)) << error;
    fs::permissions(Gateway("OUT"), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);

    CListService list;
    auto* service = new CService;
    service->ServiceName = "emission";
    service->Description = "Exchange ACME";
    service->ViaIn = MVIA_EXCHANGE;
    service->ViaOut = MVIA_FAXSERVER;
    service->GatewayPath = Gateway();
    service->TypeExtension = "TMP";
    service->InPath = Install("MG/");
    service->OutPath = Install("MG/");
    service->Organisation = "ACME";
    service->Site = "LONDON";
    list.AddServiceList(service);
    ASSERT_EQ(list.SaveService(Install("DATA/SERVMAIL.DAT")), 1);
    ASSERT_EQ(CFiltre().SaveFiltre(Install("DATA")), 1);
  }

  std::string Install(const std::string& name = "") const { return root_.file("install/" + name); }
  std::string Gateway(const std::string& name = "") const { return root_.file("gateway/" + name); }
  std::string JaneOut(const std::string& name = "") const {
    return layout_.UserArea("JANE") + "C-OUT/" + name;
  }
  // The gateway files waiting in OUT/ (Version.dat aside).
  std::vector<std::string> Waiting() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Gateway("OUT")))
      if (entry.path().filename() != "Version.dat") names.push_back(entry.path().filename());
    return names;
  }

  // John Smith's fax to Sales, with the given option lines.
  void SendFax(const std::string& subject,
               const std::vector<std::pair<std::string, std::string>>& options,
               const std::string& number = "0123456") {
    exchange::FaxSubmission fax;
    fax.from = "JSMITH";
    fax.to = {"FAX:Sales~" + number + "/DN=Sales"};
    fax.subject = subject;
    fax.text = "Dear Sales\r\n";
    fax.options = options;
    std::string error;
    ASSERT_TRUE(site_.Send(fax, nullptr, &error)) << error;
  }

  std::string RunOnce() {
    return e2e::RunMailPassOnce(
        Install(), root_.file("run.out"),
        {{"WINDIR", root_.file("windows")},
         {"CRVXINIT", fs::path(layout_.iniPath).parent_path().string()}});
  }

  // Runs the built exchange-standin with `args` after the verb's root.
  int Standin(const std::string& verb, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {std::string(MGW_BIN_DIR) + "/exchange-standin", verb,
                                     root_.file("exchange")};
    argv.insert(argv.end(), args.begin(), args.end());
    int code = -1;
    std::string error;
    EXPECT_EQ(platform::RunHidden(argv, {}, 20000, &code, &error), platform::WaitStatus::Exited)
        << error;
    return code;
  }
  // The deliveries in a mailbox of the Exchange side, oldest first.
  std::vector<std::string> Deliveries(const std::string& alias) const {
    std::vector<std::string> found;
    const fs::path box = root_.file("exchange/mailboxes/" + alias);
    if (!fs::exists(box)) return found;
    for (const auto& entry : fs::directory_iterator(box)) found.push_back(entry.path().string() + "/");
    std::sort(found.begin(), found.end());
    return found;
  }
  std::vector<std::string> InFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Gateway("IN"))) names.push_back(entry.path().filename());
    return names;
  }
  // The fax server takes the submit files and tries them; the names of
  // the messages submitted.
  std::vector<std::string> SubmitAndTry() {
    testsupport::ScopedEnv windows("WINDIR", root_.file("windows"));
    testsupport::ScopedEnv ini("CRVXINIT", fs::path(layout_.iniPath).parent_path().string());
    faxserver::Server server(layout_);
    std::string error;
    EXPECT_TRUE(server.Start(&error)) << error;
    faxserver::SubmitConsumer consumer(root_.file("submit"));
    while (consumer.Step() == 1) {
    }
    faxserver::QueueManager queue(layout_);
    queue.SetDefaultOutcome(faxserver::Outcome::failed);
    queue.Step();
    std::vector<std::string> names;
    for (const auto& submitted : consumer.Log()) names.push_back(submitted.message);
    return names;
  }

  testsupport::TempDir root_;
  faxserver::TreeLayout layout_;
  exchange::ExchangeSite site_{root_.file("exchange")};
};


TEST_F(ExchangeResults, AFaxNumberWithoutDigitComesBackRejected) {
  SendFax("Offer", {{"UserAccount", "JANE - Jane Doe"}}, "nodigits");
  const std::string lines = RunOnce();
  EXPECT_TRUE(Waiting().empty()) << lines;
  EXPECT_TRUE(fs::is_empty(root_.file("submit"))) << lines;
  ASSERT_EQ(InFiles().size(), 1u) << lines;
  EXPECT_EQ(fs::path(InFiles()[0]).extension(), ".TMP");

  ASSERT_EQ(Standin("run", {"--once"}), 0);
  EXPECT_TRUE(InFiles().empty());
  const std::vector<std::string> box = Deliveries("JSMITH");
  ASSERT_EQ(box.size(), 1u) << ReadFile(root_.file("exchange/LOG.TXT"));
  const std::string notice = ReadFile(box[0] + "message.txt");
  EXPECT_NE(notice.find("Class: IPM.NOTE.FAX.REJECTED\r\n"), std::string::npos) << notice;
  EXPECT_NE(notice.find("Subject: Fax to Sales rejected: bad fax number nodigits\r\n"), std::string::npos)
      << notice;
  // The "0291" entry of the message table.
  const std::string body = ReadFile(box[0] + "body.txt");
  EXPECT_NE(body.find("The fax number of the recipient is not valid:nodigits"), std::string::npos) << body;
}

TEST_F(ExchangeResults, AnUnlistedSenderWithoutAccountIsToldSo) {
  SendFax("Offer", {});
  const std::string lines = RunOnce();
  EXPECT_TRUE(Waiting().empty()) << lines;
  EXPECT_TRUE(fs::is_empty(root_.file("submit"))) << lines;
  ASSERT_EQ(Standin("run", {"--once"}), 0);
  const std::vector<std::string> box = Deliveries("JSMITH");
  ASSERT_EQ(box.size(), 1u) << lines << ReadFile(root_.file("exchange/LOG.TXT"));
  const std::string notice = ReadFile(box[0] + "message.txt");
  EXPECT_NE(notice.find("Class: IPM.NOTE.FAX.REJECTED\r\n"), std::string::npos) << notice;
  EXPECT_NE(notice.find("Subject: Fax to Sales rejected"), std::string::npos) << notice;
}

TEST_F(ExchangeResults, AHoldCommandReachesTheQueueManager) {
  SendFax("Offer", {{"UserAccount", "JANE - Jane Doe"}});
  std::string lines = RunOnce();
  ASSERT_TRUE(Waiting().empty()) << lines;
  const std::vector<std::string> submitted = SubmitAndTry();
  ASSERT_EQ(submitted.size(), 1u) << lines;
  // The fax's name and the identifier the fax server gave it.
  const std::string control = ReadFile(JaneOut(submitted[0] + ".CTL"));
  const std::size_t at = control.find("MessageID: ");
  ASSERT_NE(at, std::string::npos) << control;
  const std::string id = control.substr(at + 11, control.find('\r', at) - at - 11);
  ASSERT_EQ(Standin("command", {"--word", "HOLD", "--fax", "JANE:" + submitted[0] + ":" + id}), 0);

  // The fax server runs while the pass passes the command on.
  faxserver::Server server(layout_);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  lines = RunOnce();
  EXPECT_TRUE(Waiting().empty()) << lines;
  testsupport::ScopedEnv windows("WINDIR", root_.file("windows"));
  faxserver::QueueManager queue(layout_);
  queue.TakeRequests();
  ASSERT_EQ(queue.Log().size(), 1u) << lines;
  EXPECT_EQ(queue.Log()[0].type, "HOLD");
  EXPECT_EQ(queue.Log()[0].user, "JANE");
  EXPECT_EQ(queue.Log()[0].message, submitted[0]);
  EXPECT_TRUE(queue.Log()[0].handled) << queue.Log()[0].error;
}

}  // namespace
