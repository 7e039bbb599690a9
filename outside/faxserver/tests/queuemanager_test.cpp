// The stand-in's queue manager and submit consumer, driven through the
// client library as the gateway drives them.
#include "outside/faxserver/queuemanager.h"

#include <gtest/gtest.h>

#include <cstring>

#include "crmail/crmail.h"
#include "crmail/tests/server_tree.h"
#include "outside/faxserver/standin_server.h"
#include "outside/faxserver/submitconsumer.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "testsupport/testsupport.h"

using crtest::ServerTree;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

const std::string kSubmit =
    "%%[MESSAGE]\r\nTo: Jean Dupont\r\nFax: 0123\r\nTo: Ann Lee\r\nSMS: 0777\r\n"
    "%%[TEXT]\r\nHello\r\n";

class QueueManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.built());
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    ASSERT_EQ(CrxAPIInit(&session_, "SMITH", 0, crtest::RecordReport), 0);
  }
  void TearDown() override { CrxAPIClosedown(session_); }
  std::string Send() {
    WriteFile(tree_.path("m.sub"), kSubmit);
    char name[9] = {};
    EXPECT_EQ(CrxSendSubmitFile(session_, tree_.path("m.sub").c_str(), "MAIL", name), 0);
    return name;
  }
  short StatusOf(const std::string& name) {
    CRMSGINFO info;
    if (CrxGetMsgInfo(session_, 1, name.c_str(), &info) != 0) return -1;
    return info.status;
  }
  std::vector<std::string> Requests() {
    std::vector<platform::FileEntry> entries;
    platform::FindFiles(tree_.layout().requestArea, "~RQST*.*", &entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
  }

  ServerTree tree_;
  faxserver::Server server_{tree_.layout()};
  faxserver::QueueManager queue_{tree_.layout()};
  CrxSession* session_ = nullptr;
};

TEST_F(QueueManagerTest, OneSentOneFailed) {
  const std::string sent = Send();
  const std::string failed = Send();
  queue_.SetOutcome(failed, faxserver::Outcome::failed);
  // A request still being written is left alone.
  WriteFile(tree_.layout().requestArea + "~RQST999.TMP", "[CORVANE]\r\n");
  EXPECT_EQ(queue_.Step(), 2);
  EXPECT_EQ(Requests(), std::vector<std::string>{"~RQST999.TMP"});

  CRMSGINFO list[4];
  short count = 0;
  ASSERT_EQ(CrxGetMsgList(session_, 1, 4, &count, list), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0].status, 30);
  EXPECT_EQ(list[1].status, 31);

  CRMSGHISTORY history[4];
  ASSERT_EQ(CrxGetMsgHistory(session_, 1, sent.c_str(), 0, 0, 4, &count, nullptr, history), 0);
  ASSERT_EQ(count, 2);  // one line per addressee
  EXPECT_EQ(history[0].kind, 1);
  EXPECT_EQ(history[0].itemNumber, 1);
  EXPECT_EQ(history[0].routeCode, 100);
  EXPECT_STREQ(history[0].text, "Sent OK");
  EXPECT_EQ(history[1].itemNumber, 2);
  EXPECT_EQ(history[1].routeCode, 107);
  ASSERT_EQ(CrxGetMsgHistory(session_, 1, failed.c_str(), 0, 0, 4, &count, nullptr, history),
            0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(history[0].kind, 4);
  EXPECT_EQ(history[0].code, 3);

  // The statistics the server wrote.
  CRSERVERINFO info;
  CRDEVICEINFOEX devices[2];
  ASSERT_EQ(CrxGetServerStatus(session_, sizeof info, &info, 2, &count, nullptr, devices), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(devices[0].sentOk, 1);
  EXPECT_EQ(devices[0].sendFails, 1);

  // Completed messages can now be deleted, files and all.
  EXPECT_EQ(CrxDeleteMsg(session_, 1, sent.c_str(), 1), 0);
  EXPECT_EQ(StatusOf(sent), -1);
  EXPECT_FALSE(platform::Exists(tree_.layout().UserArea("SMITH") + "C-OUT/" + sent + ".CTL"));
}

TEST_F(QueueManagerTest, HoldReleaseRushAndAbort) {
  const std::string name = Send();
  EXPECT_EQ(queue_.TakeRequests(), 1);
  EXPECT_EQ(StatusOf(name), 4);
  ASSERT_EQ(CrxHoldMsg(session_, 1, name.c_str()), 0);
  queue_.Step();
  EXPECT_EQ(StatusOf(name), 2);
  ASSERT_EQ(CrxReleaseMsg(session_, 1, name.c_str()), 0);
  EXPECT_EQ(queue_.TakeRequests(), 1);
  EXPECT_EQ(StatusOf(name), 4);
  EXPECT_EQ(queue_.Transmit(), 1);
  EXPECT_EQ(StatusOf(name), 30);

  const std::string other = Send();
  queue_.TakeRequests();
  ASSERT_EQ(CrxAbortMsg(session_, 1, other.c_str()), 0);
  queue_.Step();
  EXPECT_EQ(StatusOf(other), 31);
  ASSERT_EQ(queue_.Log().size(), 5u);
  EXPECT_EQ(queue_.Log().back().type, "DELETE");
  EXPECT_TRUE(queue_.Log().back().handled);

  // The message id the server wrote is the one the Ex requests check.
  const std::string control =
      ReadFile(tree_.layout().UserArea("SMITH") + "C-OUT/" + other + ".CTL");
  const std::size_t at = control.find("MessageID: ");
  ASSERT_NE(at, std::string::npos);
  const std::string id = control.substr(at + 11, control.find('\r', at) - at - 11);
  EXPECT_EQ(CrxRushMsgEx(session_, 1, other.c_str(), id.c_str()), 0);
  EXPECT_EQ(CrxRushMsgEx(session_, 1, other.c_str(), "other"), 0xF70E);
}

TEST_F(QueueManagerTest, HistoryTextInsideTheMessageIsNoHistoryParagraph) {
  // Names and cover text come from mail; "[HISTORY]" inside them must not
  // pass for the paragraph the server keeps its history lines in.
  WriteFile(tree_.path("h.sub"),
            "%%[MESSAGE]\r\nCovertext: see [HISTORY]\r\nTo: [HISTORY]\r\nFax: 1\r\n"
            "%%[TEXT]\r\nHi\r\n");
  char name[9] = {};
  ASSERT_EQ(CrxSendSubmitFile(session_, tree_.path("h.sub").c_str(), "MAIL", name), 0);
  queue_.Step();
  EXPECT_EQ(StatusOf(name), 30);
  CRMSGHISTORY history[2];
  short count = 0;
  ASSERT_EQ(CrxGetMsgHistory(session_, 1, name, 0, 0, 2, &count, nullptr, history), 0);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(history[0].kind, 1);
}

TEST_F(QueueManagerTest, ForgedRequestsTouchNothing) {
  const std::string area = tree_.layout().requestArea;
  const std::string head = "[CORVANE]\r\nType: Request\r\n\r\n[REQUEST]\r\nServer: QUEUEMAN\r\n";
  WriteFile(area + "~RQST001.CTL", head + "Type: DELETE\r\nUser: ../SMITH\r\nFile: X.CTL\r\n");
  WriteFile(area + "~RQST002.CTL", head + "Type: DELETE\r\nUser: SMITH\r\nFile: ../../x.CTL\r\n");
  WriteFile(area + "~RQST003.CTL", head + "Type: SEND\r\nUser: SMITH\r\nFile: NONE.CTL\r\n");
  const std::string list = ReadFile(tree_.layout().UserArea("SMITH") + "C-OUT/MSGDIR.CTL");
  EXPECT_EQ(queue_.Step(), 3);
  EXPECT_TRUE(Requests().empty());
  for (const auto& record : queue_.Log()) EXPECT_FALSE(record.handled) << record.file;
  EXPECT_EQ(ReadFile(tree_.layout().UserArea("SMITH") + "C-OUT/MSGDIR.CTL"), list);
}

TEST_F(QueueManagerTest, SystemRequests) {
  ASSERT_EQ(CrxRestartServer(session_, 0), 0);
  queue_.Step();
  EXPECT_TRUE(queue_.RestartRequested());
  ASSERT_EQ(CrxStopServer(session_, 0), 0);
  queue_.Step();
  EXPECT_TRUE(queue_.ShutdownRequested());
}

TEST_F(QueueManagerTest, SubmitDirectoryConsumer) {
  const std::string drop = tree_.path("submit");
  ASSERT_EQ(platform::MakeDirectory(drop), platform::FileCause::none);
  WriteFile(drop + "/page.tif", std::string("II*\0\r\n%%[TEXT]\r\n", 16));
  WriteFile(drop + "/AAAAAAAA.SUB",
            "USER: smith\r\n%%[MESSAGE]\r\nTo: A\r\nFax: 1\r\n%%[TEXT]\r\nHi\r\n"
            "%%[FILE]\r\npage.tif\r\n");
  WriteFile(drop + "/BBBBBBBB.SUB", "USER: NOBODY\r\n%%[MESSAGE]\r\nTo: A\r\nFax: 1\r\n");
  // As the fax-server connector writes it: "USER:" after "%%[MESSAGE]".
  WriteFile(drop + "/CCCCCCCC.SUB",
            "%%[MESSAGE]\r\nUSER: SMITH\r\nTo: A\r\nFax: 1\r\n%%[TEXT]\r\nHi\r\n");
  // A "USER:" after the first addressee names no sender.
  WriteFile(drop + "/DDDDDDDD.SUB", "%%[MESSAGE]\r\nTo: A\r\nUSER: SMITH\r\nFax: 1\r\n");
  faxserver::SubmitConsumer consumer(drop);
  EXPECT_EQ(consumer.Step(), 4);
  ASSERT_EQ(consumer.Log().size(), 4u);
  EXPECT_EQ(consumer.Log()[0].result, 0);
  EXPECT_EQ(consumer.Log()[0].user, "SMITH");
  EXPECT_NE(consumer.Log()[1].result, 0);
  EXPECT_EQ(consumer.Log()[2].result, 0);
  EXPECT_EQ(consumer.Log()[2].user, "SMITH");
  EXPECT_NE(consumer.Log()[3].result, 0);
  EXPECT_EQ(consumer.Log()[3].user, "");
  EXPECT_FALSE(platform::Exists(drop + "/AAAAAAAA.SUB"));
  EXPECT_TRUE(platform::Exists(drop + "/BBBBBBBB.ERR"));
  EXPECT_FALSE(platform::Exists(drop + "/CCCCCCCC.SUB"));
  EXPECT_TRUE(platform::Exists(drop + "/DDDDDDDD.ERR"));
  const std::string name = consumer.Log()[0].message;
  EXPECT_EQ(ReadFile(tree_.layout().UserArea("SMITH") + "C-OUT/" + name + ".001"),
            std::string("II*\0\r\n%%[TEXT]\r\n", 16));
  queue_.Step();
  EXPECT_EQ(StatusOf(name), 30);
  EXPECT_EQ(consumer.Step(), 0);
}

TEST(StandinRun, PollsAndStopsOnShutdownRequest) {
  ServerTree tree;
  ASSERT_TRUE(tree.built());
  platform::Process process;
  std::string error;
  ASSERT_TRUE(platform::Process::Start(
      {MGW_FAXSERVER_STANDIN, "run", tree.path("srv"), "--poll", "20"}, {}, &process, &error))
      << error;
  CrxSession* session = nullptr;
  ASSERT_EQ(CrxAPIInit(&session, "SMITH", 0, nullptr), 0);
  bool running = false;
  for (int i = 0; i < 250 && !running; ++i) {
    running = CrxCheckServer(session) == 0;
    if (!running) ::usleep(20000);
  }
  ASSERT_TRUE(running);
  WriteFile(tree.path("m.sub"), kSubmit);
  char name[9] = {};
  ASSERT_EQ(CrxSendSubmitFile(session, tree.path("m.sub").c_str(), "MAIL", name), 0);
  CRMSGINFO info{};
  for (int i = 0; i < 250 && info.status != 30; ++i) {
    CrxGetMsgInfo(session, 1, name, &info);
    if (info.status != 30) ::usleep(20000);
  }
  EXPECT_EQ(info.status, 30);
  ASSERT_EQ(CrxStopServer(session, 0), 0);
  int code = -1;
  EXPECT_EQ(process.Wait(10000, &code), platform::WaitStatus::Exited);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(CrxCheckServer(session), 0xF70C);
  CrxAPIClosedown(session);
}

}  // namespace
