// The Exchange road back to the mail users, end to end: notices of faxes
// that cannot be sent reach the sender's mailbox through IN/ and the
// Exchange side's delivery, and queue commands of Exchange users reach the
// fax server's queue manager (fixture: exchangefixture.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "outside/faxserver/queuemanager.h"
#include "outside/faxserver/standin_server.h"
#include "outside/faxserver/submitconsumer.h"
#include "platform/process.h"
#include "tests/e2e/exchangefixture.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;

class ExchangeResults : public e2e::ExchangeRoadTest {
 protected:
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
    const std::string box = root_.file("exchange/mailboxes/" + alias + "/");
    std::vector<std::string> found;
    for (const std::string& name : testsupport::DirectoryNames(box)) found.push_back(box + name + "/");
    return found;
  }
  std::vector<std::string> InFiles() const { return testsupport::DirectoryNames(Gateway("IN")); }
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
};

TEST_F(ExchangeResults, AFaxNumberWithoutDigitComesBackRejected) {
  SendFax("Offer", {{"UserAccount", "JANE - Jane Doe"}}, {}, "nodigits");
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
