// The mail road end to end: a temporary install tree with an SMTP service
// in SERVMAIL.DAT and a fax-server tree of the stand-in; the built
// mgw-mailpass runs passes over it (one pass per run, --once, or passes on
// its timers until SIGTERM), with the built connectors of the program
// directory.  The fax server's side runs in the test: the stand-in's lock,
// its queue manager and its submit-directory consumer over the same tree,
// and the gateway library's spool under the programs' Windows directory.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "msgkit/message.h"
#include "msgkit/service.h"
#include "outside/faxserver/queuemanager.h"
#include "outside/faxserver/standin_server.h"
#include "outside/faxserver/standin_tree.h"
#include "outside/faxserver/submitconsumer.h"
#include "platform/clock.h"
#include "platform/instancelock.h"
#include "platform/profile.h"
#include "platform/process.h"
#include "router/filtre.h"
#include "router/listservice.h"
#include "tests/e2e/e2esupport.h"
#include "testsupport/testsupport.h"

#include "tests/e2e/mailroadfixture.h"

namespace {

namespace fs = std::filesystem;
using e2e::MailRoad;
using testsupport::ReadFile;
using testsupport::WriteFile;

TEST_F(MailRoad, RecipientWithoutDigitComesBackAsReceiptInIn) {
  DropMail("nodigit", "John <nodigits@fax.example.org>", "Dear John\n");
  const std::string lines = RunOnce();
  EXPECT_TRUE(Files(Gateway("OUT"), ".TMP").empty()) << lines;
  const auto replies = Files(Gateway("IN"), ".TMP");
  ASSERT_EQ(replies.size(), 1u) << lines;
  // The receipt goes to the sender and carries the rejection's code.
  const std::string receipt = ReadFile(replies[0]);
  EXPECT_NE(receipt.find("TO:<jane@example.org>"), std::string::npos) << receipt;
  // The "0291" entry of the message table: its subject and its text.
  EXPECT_NE(receipt.find("SUBJECT:Fax to ??? rejected: bad fax number nodigits\r\n"),
            std::string::npos)
      << receipt;
  EXPECT_NE(receipt.find("The fax number of the recipient is not valid:nodigits"),
            std::string::npos)
      << receipt;
  EXPECT_NE(receipt.find("Original Fax Subject : Road test"), std::string::npos) << receipt;
  EXPECT_FALSE(fs::exists(Install("DATA/HELD"))) << "nothing was held";
}

TEST_F(MailRoad, AttachmentToRenderIsQueuedForConversion) {
  WriteFile(Gateway("OUT/offer.doc"), "not a fax image");
  DropMail("render", "John <0123456@fax.example.org>", "See the offer\n", "offer.doc");
  const std::string lines = RunOnce();
  EXPECT_TRUE(Files(Gateway("OUT"), ".TMP").empty()) << lines;
  // Stored in the conversion queue under the "$CV" type.
  std::vector<std::string> queued;
  for (const auto& file : Files(Install("MG")))
    if (file.size() > 4 && file.substr(file.size() - 4) == ".$CV") queued.push_back(file);
  EXPECT_EQ(queued.size(), 1u) << lines;
}

TEST_F(MailRoad, ResultRecordReachesTheGatewayLibraryThroughCptrendu) {
  // The fax server's record of a sent fax, as it leaves it in its out
  // directory: 17 lines, the last four the queue texts.
  WriteFile(root_.file("faxout/R0001.TRO"),
            "2001-03-05 14:07:00\r\nJANE\r\n0\r\nJohn\r\njane@example.org\r\n3\r\n1\r\n"
            "95\r\n1\r\n0123456\r\n+33 1 23 45 67 89\r\nRoad test\r\n4711\r\n"
            "MSG00042\r\nSENT\r\n1\r\nOK\r\n");
  const std::string lines = RunOnce();
  const std::string spool = root_.file("windows/MGW32DLL/SPOOL");
  ASSERT_TRUE(fs::is_directory(spool)) << lines;
  const auto spooled = Files(spool);
  ASSERT_EQ(spooled.size(), 1u) << lines;
  EXPECT_EQ(spooled[0].substr(spooled[0].size() - 4), ".RES");
  CMessage stored;
  ASSERT_EQ(stored.ChargeMessage(spooled[0]), 1);
  EXPECT_EQ(stored.Subject, "Fax sent: Road test");
  EXPECT_EQ(stored.Status, 0);
  ASSERT_EQ(stored.RecipientCount, 1);
  EXPECT_EQ(stored.Recipients.front()->Address, "jane@example.org");
  EXPECT_EQ(stored.Result.FaxNumber, "0123456");
  EXPECT_EQ(stored.Result.Code, 3);
  EXPECT_EQ(stored.QSMessageID, "MSG00042");
  EXPECT_EQ(stored.QSAddrStatus, "OK");
  // Handed on once: the record is gone, not marked or refused for a
  // later pass to take again.
  EXPECT_TRUE(Files(root_.file("faxout")).empty()) << lines;
  EXPECT_FALSE(fs::exists(Install("DATA/HELD"))) << "nothing was held";
}

TEST_F(MailRoad, TextMailIsSubmittedInLibraryModeAndSent) {
  WriteIni("", "Api=1\r\n");
  faxserver::Server server(layout_);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  DropMail("library", "John <0123456@fax.example.org>", "Dear John\n");
  const std::string lines = RunOnce();
  EXPECT_TRUE(Files(Gateway("OUT"), ".TMP").empty()) << lines;
  EXPECT_TRUE(Files(Gateway("IN"), ".TMP").empty()) << "no receipt: " << lines;
  EXPECT_FALSE(fs::exists(Install("DATA/HELD"))) << lines;
  // The submit file was handed over and is gone from the work directory.
  EXPECT_TRUE(Files(Install("MG"), ".TMP").empty()) << lines;

  // Submitted for JANE: one message in her list, waiting for the server.
  const std::vector<std::string> names = ListedMessages();
  ASSERT_EQ(names.size(), 1u) << lines << ReadFile(JaneOut("MSGDIR.CTL"));
  EXPECT_EQ(ListStatuses(), std::vector<std::string>{"Su"});
  const std::string control = ReadFile(JaneOut(names[0] + ".CTL"));
  EXPECT_NE(control.find("Via: FAX-ANY 0123456\r\n"), std::string::npos) << control;
  EXPECT_NE(control.find("NotifyMail: smtp:jane@example.org\r\n"), std::string::npos) << control;
  EXPECT_NE(control.find("Subject: Road test\r\n"), std::string::npos) << control;
  EXPECT_NE(ReadFile(JaneOut("MSGDIR.CTL")).find("\r\nSubject: Road test\r\n"),
            std::string::npos)
      << ReadFile(JaneOut("MSGDIR.CTL"));
  EXPECT_NE(ReadFile(JaneOut(names[0] + ".TXT")).find("Dear John"), std::string::npos);

  // The queue manager takes the send request and sends the fax.
  faxserver::QueueManager queue(layout_);
  EXPECT_EQ(queue.Step(), 1);
  ASSERT_EQ(queue.Log().size(), 1u);
  EXPECT_TRUE(queue.Log()[0].handled) << queue.Log()[0].error;
  EXPECT_EQ(queue.Log()[0].type, "SEND");
  EXPECT_EQ(queue.Log()[0].user, "JANE");
  EXPECT_EQ(ListStatuses(), std::vector<std::string>{"OK"});
  EXPECT_NE(ReadFile(JaneOut(names[0] + ".CTL")).find("SentOK:"), std::string::npos);
}

TEST_F(MailRoad, RecipientNameReachesTheActivityLineAndTheSubmission) {
  WriteIni("", "Api=1\r\n");
  // The option aliases that listing the SMTP connector writes.
  ASSERT_TRUE(platform::WriteProfileString(Install("DATA/Driver.ini"), "SMTP fields", "cov",
                                           std::string("cover")));
  faxserver::Server server(layout_);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  DropMail("named", "John Smith <0123456@fax.example.org>", "Dear John\n");
  const std::string lines = RunOnce();
  EXPECT_NE(lines.find("Message delivered to: John Smith"), std::string::npos) << lines;
  const std::vector<std::string> names = ListedMessages();
  ASSERT_EQ(names.size(), 1u) << lines;
  const std::string control = ReadFile(JaneOut(names[0] + ".CTL"));
  EXPECT_NE(control.find("Name: John Smith"), std::string::npos) << control;
}

TEST_F(MailRoad, TextMailIsSubmittedThroughTheSubmitDirectoryAndSent) {
  WriteIni("", "Api=0\r\n");
  DropMail("dropped", "John <0123456@fax.example.org>", "Dear John\n");
  const std::string lines = RunOnce();
  EXPECT_TRUE(Files(Gateway("OUT"), ".TMP").empty()) << lines;
  EXPECT_TRUE(Files(Gateway("IN"), ".TMP").empty()) << "no receipt: " << lines;
  EXPECT_FALSE(fs::exists(Install("DATA/HELD"))) << lines;

  // The submit file is published complete, for JANE, with the copy of the
  // body it names beside it.
  const std::string submitDirectory = root_.file("submit");
  EXPECT_TRUE(Files(submitDirectory, ".TMP").empty()) << lines;
  const auto submits = Files(submitDirectory, ".SUB");
  ASSERT_EQ(submits.size(), 1u) << lines;
  const std::string submit = ReadFile(submits[0]);
  EXPECT_EQ(submit.rfind("%%[MESSAGE]\r\nUSER: JANE\r\n", 0), 0u) << submit;
  EXPECT_NE(submit.find("FAX: 0123456\r\n"), std::string::npos) << submit;
  EXPECT_EQ(Files(submitDirectory).size(), 2u) << submit;
  EXPECT_TRUE(ListedMessages().empty());

  // The server side runs in this process: it needs the same Windows
  // directory and server ini as the gateway.
  testsupport::ScopedEnv windows("WINDIR", root_.file("windows"));
  testsupport::ScopedEnv ini("CRVXINIT", ServerIniDirectory());
  faxserver::Server server(layout_);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  faxserver::SubmitConsumer consumer(submitDirectory);
  EXPECT_EQ(consumer.Step(), 1);
  ASSERT_EQ(consumer.Log().size(), 1u);
  EXPECT_EQ(consumer.Log()[0].user, "JANE");
  EXPECT_EQ(consumer.Log()[0].result, 0);
  EXPECT_TRUE(Files(submitDirectory, ".SUB").empty());
  EXPECT_TRUE(Files(submitDirectory, ".ERR").empty());

  const std::vector<std::string> names = ListedMessages();
  ASSERT_EQ(names.size(), 1u) << ReadFile(JaneOut("MSGDIR.CTL"));
  EXPECT_EQ(names[0], consumer.Log()[0].message);
  EXPECT_NE(ReadFile(JaneOut(names[0] + ".TXT")).find("Dear John"), std::string::npos);
  faxserver::QueueManager queue(layout_);
  EXPECT_EQ(queue.Step(), 1);
  ASSERT_EQ(queue.Log().size(), 1u);
  EXPECT_TRUE(queue.Log()[0].handled) << queue.Log()[0].error;
  EXPECT_EQ(queue.Log()[0].user, "JANE");
  EXPECT_EQ(ListStatuses(), std::vector<std::string>{"OK"});
}

TEST_F(MailRoad, SecondRouterOnTheSameInstallIsRefused) {
  DropMail("waiting", "John <0123456@fax.example.org>", "Dear John\n");
  // Another router holds the install.
  platform::InstanceLock other;
  std::string error;
  ASSERT_TRUE(other.Acquire(Install("DATA/ROUTER.LCK"), &error)) << error;
  const std::string output = root_.file("second.out");
  platform::ProcessOptions options;
  options.environment = ProgramEnvironment();
  int code = -1;
  ASSERT_EQ(platform::RunHidden({"/bin/sh", "-c", "exec \"$0\" --install \"$1\" --once > \"$2\" 2>&1",
                                 std::string(MGW_BIN_DIR) + "/mgw-mailpass", Install(), output},
                                options, 60000, &code, &error),
            platform::WaitStatus::Exited)
      << error;
  EXPECT_EQ(code, 3);
  EXPECT_NE(ReadFile(output).find("another router runs on this install"), std::string::npos)
      << ReadFile(output);
  EXPECT_EQ(Files(Gateway("OUT"), ".TMP").size(), 1u);
  // Once it is gone, the next router runs.
  other.Release();
  RunOnce();
  EXPECT_TRUE(Files(Gateway("OUT"), ".TMP").empty());
}

TEST_F(MailRoad, ConfigChangedMakesTheNextCycleReloadTheServiceList) {
  // Continuous cycling: one pass that never ends by itself, so only the
  // configuration change can bring the new service list into it.
  WriteIni("PollingSec=0\r\n");
  CService* off = Smtp("old gateway");
  off->SvcValue10 = 0;
  SaveServices({off});
  DropMail("later", "John <nodigits@fax.example.org>", "Dear John\n");

  platform::ProcessOptions options;
  options.environment = ProgramEnvironment();
  platform::Process runner;
  std::string error;
  ASSERT_TRUE(platform::Process::Start(
      {"/bin/sh", "-c", "exec \"$0\" --install \"$1\" > \"$2\" 2>&1",
       std::string(MGW_BIN_DIR) + "/mgw-mailpass", Install(), root_.file("run.out")},
      options, &runner, &error))
      << error;
  auto waitFor = [](const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) platform::SystemClock().Sleep(50);
    return done();
  };
  const std::string lines = root_.file("run.out");
  // The pass is cycling over the disabled service.
  ASSERT_TRUE(waitFor([&] { return ReadFile(lines).find("old gateway") != std::string::npos; }))
      << ReadFile(lines);
  EXPECT_EQ(Files(Gateway("OUT"), ".TMP").size(), 1u);

  SaveServices({Smtp("new gateway")});
  ASSERT_TRUE(platform::WriteProfileString(Install("DATA/Driver.ini"), "General",
                                          "ConfigChanged", std::string("1")));
  EXPECT_TRUE(waitFor([&] { return Files(Gateway("IN"), ".TMP").size() == 1; }))
      << ReadFile(lines);
  EXPECT_TRUE(Files(Gateway("OUT"), ".TMP").empty());

  ASSERT_EQ(::kill(runner.pid(), SIGTERM), 0);
  int code = -1;
  EXPECT_EQ(runner.Wait(20000, &code), platform::WaitStatus::Exited);
  EXPECT_EQ(code, 0) << ReadFile(lines);
}

TEST_F(MailRoad, StopSignalEndsAPassThatWouldCycleForEver) {
  // Continuous cycling over a disabled service: the pass never ends by
  // itself, in either mode; a stop signal takes the side offline and the
  // program leaves after the current service, with exit code 0.
  WriteIni("PollingSec=0\r\n");
  CService* off = Smtp("idle gateway");
  off->SvcValue10 = 0;
  SaveServices({off});
  for (const bool once : {true, false}) {
    const std::string mode = once ? "--once" : "timers";
    const std::string lines = root_.file("stop-" + mode + ".out");
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     "out=$1; shift; exec \"$0\" \"$@\" > \"$out\" 2>&1",
                                     std::string(MGW_BIN_DIR) + "/mgw-mailpass", lines,
                                     "--install", Install()};
    if (once) argv.push_back("--once");
    platform::ProcessOptions options;
    options.environment = ProgramEnvironment();
    platform::Process runner;
    std::string error;
    ASSERT_TRUE(platform::Process::Start(argv, options, &runner, &error)) << error;
    bool cycling = false;
    for (int i = 0; i < 300 && !cycling; ++i) {
      const std::string text = ReadFile(lines);
      // Two passes over the service: the pass is cycling.
      const std::size_t first = text.find("idle gateway");
      cycling = first != std::string::npos &&
                text.find("idle gateway", first + 1) != std::string::npos;
      if (!cycling) platform::SystemClock().Sleep(50);
    }
    ASSERT_TRUE(cycling) << mode << ": " << ReadFile(lines);
    ASSERT_EQ(::kill(runner.pid(), SIGTERM), 0);
    int code = -1;
    EXPECT_EQ(runner.Wait(20000, &code), platform::WaitStatus::Exited) << mode;
    EXPECT_EQ(code, 0) << mode << ": " << ReadFile(lines);
  }
}

}  // namespace
