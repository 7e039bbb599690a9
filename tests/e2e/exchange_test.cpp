// The Exchange road end to end: faxes of Exchange users fetched from OUT/,
// submitted to the fax server stand-in and sent (fixture:
// exchangefixture.h).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "msgkit/message.h"
#include "outside/faxserver/queuemanager.h"
#include "outside/faxserver/standin_server.h"
#include "outside/faxserver/submitconsumer.h"
#include "platform/process.h"
#include "tests/e2e/exchangefixture.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

class ExchangeRoad : public e2e::ExchangeRoadTest {
 protected:
  // The fax server takes the submit files and sends them: JANE's list
  // then holds each one sent to 0123456 with its text.
  void ExpectSubmittedAndSent(const std::string& lines, std::size_t count) {
    testsupport::ScopedEnv windows("WINDIR", root_.file("windows"));
    testsupport::ScopedEnv ini("CRVXINIT", fs::path(layout_.iniPath).parent_path().string());
    faxserver::Server server(layout_);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    faxserver::SubmitConsumer consumer(root_.file("submit"));
    while (consumer.Step() == 1) {
    }
    ASSERT_EQ(consumer.Log().size(), count) << lines;
    faxserver::QueueManager queue(layout_);
    for (const auto& submitted : consumer.Log()) {
      EXPECT_EQ(submitted.user, "JANE");
      EXPECT_EQ(submitted.result, 0);
      const std::string control = ReadFile(JaneOut(submitted.message + ".CTL"));
      EXPECT_NE(control.find("0123456"), std::string::npos) << control;
      EXPECT_NE(ReadFile(JaneOut(submitted.message + ".TXT")).find("Dear Sales"), std::string::npos);
      EXPECT_EQ(queue.Step(), 1);
      EXPECT_NE(ReadFile(JaneOut(submitted.message + ".CTL")).find("SentOK:"), std::string::npos);
    }
    ASSERT_EQ(queue.Log().size(), count);
    for (const auto& sent : queue.Log()) EXPECT_TRUE(sent.handled) << sent.error;
  }
};

TEST_F(ExchangeRoad, AFaxWithAnAccountIsSubmittedForThatFaxUserAndSent) {
  // A text fax and a text with a TIFF, both under John's account JANE.
  WriteFile(root_.file("files/scan.tif"), std::string("II*\0\x08\0\0\0", 8));
  SendFax("Offer", {{"UserAccount", "JANE - Jane Doe"}});
  SendFax("Scan", {{"UserAccount", "JANE - Jane Doe"}}, {root_.file("files/scan.tif")});
  const std::string lines = RunOnce();
  EXPECT_TRUE(Waiting().empty()) << lines;
  EXPECT_FALSE(fs::exists(Install("DATA/HELD"))) << lines;
  // The sender of Exchange 2000 is in the fax-user list with his account.
  const std::string list = ReadFile(root_.file("MAILLIST.TXT"));
  EXPECT_NE(list.find("Emailname: ex:Smith, John[JSMITH]@/O=ACME/OU=LONDON\r\nEmailCorvname: JANE\r\n"),
            std::string::npos)
      << list;

  // The TIFF is rendered first: the message waits in the conversion
  // queue, sent by JANE, with the scan's bytes beside it.
  std::vector<std::string> queued;
  for (const auto& entry : fs::directory_iterator(Install("MG")))
    if (entry.path().extension() == ".$CV") queued.push_back(entry.path());
  ASSERT_EQ(queued.size(), 1u) << lines;
  CMessage waiting;
  ASSERT_EQ(waiting.ChargeMessage(queued[0]), 1);
  EXPECT_EQ(waiting.Subject, "Scan");
  EXPECT_EQ(waiting.Sender.FaxUser, "JANE");

  // The text fax is submitted for JANE and sent.
  ExpectSubmittedAndSent(lines, 1);
}

TEST_F(ExchangeRoad, ARequestForAnUnlistedUserIsAppliedBeforeHisFax) {
  // An Exchange 5.5 gateway: senders are not registered from their
  // messages, so the list holds what the request puts there, and the
  // fax-server connector finds John's fax user by his address.
  BuildSite("55");
  // The request comes from the stand-in's command line, as the Exchange
  // side's form writes it.
  platform::ProcessOptions options;
  int code = -1;
  std::string error;
  ASSERT_EQ(platform::RunHidden({std::string(MGW_BIN_DIR) + "/exchange-standin", "config",
                                 root_.file("exchange"), "--user", "JSMITH", "--crid", "JANE",
                                 "--outgoing", "1"},
                                options, 20000, &code, &error),
            platform::WaitStatus::Exited)
      << error;
  ASSERT_EQ(code, 0);
  SendFax("Offer", {});
  ASSERT_EQ(Waiting().size(), 2u);
  EXPECT_FALSE(fs::exists(root_.file("MAILLIST.TXT")));

  const std::string lines = RunOnce();
  EXPECT_TRUE(Waiting().empty()) << lines;
  const std::string list = ReadFile(root_.file("MAILLIST.TXT"));
  EXPECT_NE(list.find("Emailname: ex:Smith, John[JSMITH]@/O=ACME/OU=LONDON\r\n"), std::string::npos)
      << list;
  EXPECT_NE(list.find("EmailCorvname: JANE\r\n"), std::string::npos) << list;
  ExpectSubmittedAndSent(lines, 1);
}

}  // namespace
