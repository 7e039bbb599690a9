// The stand-in's queue manager and submit consumer, driven through the
// client library as the gateway drives them.
#include "outside/faxserver/queuemanager.h"

#include <gtest/gtest.h>

#include <cstdio>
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

// Holds the server's lock through server_ for the length of a test, while queue_ is stepped by
// hand, so a test can look at the states between two steps. The lock is released by the destructor
// of server_, not by TearDown.
class QueueManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.built());
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    ASSERT_EQ(CrxAPIInit(&session_, "SMITH", 0, crtest::RecordReport), 0);
  }
  void TearDown() override { CrxAPIClosedown(session_); }
  // Rewrites the same m.sub for each message and returns the name the library gave it, 8
  // characters at most plus the NUL. EXPECT is used because the ASSERT macros cannot stand in a
  // function that returns a value.
  std::string Send() {
    WriteFile(tree_.path("m.sub"), kSubmit);
    char name[9] = {};
    EXPECT_EQ(CrxSendSubmitFile(session_, tree_.path("m.sub").c_str(), "MAIL", name), 0);
    return name;
  }
  // Returns -1 when the library cannot find the message, which is how a test sees that it is gone.
  short StatusOf(const std::string& name) {
    CRMSGINFO info;
    if (CrxGetMsgInfo(session_, 1, name.c_str(), &info) != 0) return -1;
    return info.status;
  }
  // The pattern also matches requests still under their .TMP name, so an empty result means that
  // neither kind is left.
  std::vector<std::string> Requests() {
    std::vector<platform::FileEntry> entries;
    platform::FindFiles(tree_.layout().requestArea, "~RQST*.*", &entries);
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
  }

  // Must stay declared before server_ and queue_: members are built in this order, and both take
  // their layout from the tree.
  ServerTree tree_;
  faxserver::Server server_{tree_.layout()};
  faxserver::QueueManager queue_{tree_.layout()};
  CrxSession* session_ = nullptr;
};

// Sends two messages with two addressees each, lets one fail, and follows both outcomes through
// list, history, statistics and deletion.
TEST_F(QueueManagerTest, OneSentOneFailed) {
  const std::string sent = Send();
  const std::string failed = Send();
  // The outcome is tied to the message name and must be set before the step that transmits it; the
  // other message gets the default.
  queue_.SetOutcome(failed, faxserver::Outcome::failed);
  // A request still being written is left alone.
  WriteFile(tree_.layout().requestArea + "~RQST999.TMP", "[CORVANE]\r\n");
  // Two send requests are counted; the .TMP file is neither counted nor removed.
  EXPECT_EQ(queue_.Step(), 2);
  EXPECT_EQ(Requests(), std::vector<std::string>{"~RQST999.TMP"});

  CRMSGINFO list[4];
  short count = 0;
  ASSERT_EQ(CrxGetMsgList(session_, 1, 4, &count, list), 0);
  ASSERT_EQ(count, 2);
  // The list keeps the order of sending, so entry 0 is the sent message (30) and entry 1 the
  // failed one (31).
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
  // The route code follows the kind of address: 100 for the "Fax:" addressee above, 107 for the
  // "SMS:" one.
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
  // Messages are counted here, not addressees: the sent message went to two, yet sentOk is 1.
  EXPECT_EQ(devices[0].sentOk, 1);
  EXPECT_EQ(devices[0].sendFails, 1);

  // Completed messages can now be deleted, files and all.
  EXPECT_EQ(CrxDeleteMsg(session_, 1, sent.c_str(), 1), 0);
  EXPECT_EQ(StatusOf(sent), -1);
  EXPECT_FALSE(platform::Exists(tree_.layout().UserArea("SMITH") + "C-OUT/" + sent + ".CTL"));
}

// Calls TakeRequests and Transmit apart where the state between them matters; a full Step would
// carry a waiting message (4) straight on to its end (30).
TEST_F(QueueManagerTest, HoldReleaseRushAndAbort) {
  const std::string name = Send();
  EXPECT_EQ(queue_.TakeRequests(), 1);
  EXPECT_EQ(StatusOf(name), 4);
  ASSERT_EQ(CrxHoldMsg(session_, 1, name.c_str()), 0);
  // A full step, to show that a held message is not transmitted: it stays at 2.
  queue_.Step();
  EXPECT_EQ(StatusOf(name), 2);
  ASSERT_EQ(CrxReleaseMsg(session_, 1, name.c_str()), 0);
  // The release puts the message back to waiting, and only the Transmit call below sends it.
  EXPECT_EQ(queue_.TakeRequests(), 1);
  EXPECT_EQ(StatusOf(name), 4);
  EXPECT_EQ(queue_.Transmit(), 1);
  EXPECT_EQ(StatusOf(name), 30);

  const std::string other = Send();
  queue_.TakeRequests();
  ASSERT_EQ(CrxAbortMsg(session_, 1, other.c_str()), 0);
  queue_.Step();
  EXPECT_EQ(StatusOf(other), 31);
  // Five requests so far: send, hold, release, send and abort. The abort reaches the queue manager
  // as a request of type DELETE.
  ASSERT_EQ(queue_.Log().size(), 5u);
  EXPECT_EQ(queue_.Log().back().type, "DELETE");
  EXPECT_TRUE(queue_.Log().back().handled);

  // The message id the server wrote is the one the Ex requests check.
  const std::string control =
      ReadFile(tree_.layout().UserArea("SMITH") + "C-OUT/" + other + ".CTL");
  const std::size_t at = control.find("MessageID: ");
  ASSERT_NE(at, std::string::npos);
  // "MessageID: " is 11 characters long. With the key at 100 and the CR at 121, the id starts at
  // 111 and is 121 - 100 - 11 = 10 characters long.
  const std::string id = control.substr(at + 11, control.find('\r', at) - at - 11);
  EXPECT_EQ(CrxRushMsgEx(session_, 1, other.c_str(), id.c_str()), 0);
  // The same call with an id that is not the message's own is refused, so a request cannot hit a
  // later message that reuses the name.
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
  // One addressee, so one line; the two "[HISTORY]" texts must neither add entries nor hide the
  // real one.
  ASSERT_EQ(count, 1);
  EXPECT_EQ(history[0].kind, 1);
}

// The three requests carry a path in the user name, a path in the file name, and the name of a
// message that does not exist.
TEST_F(QueueManagerTest, ForgedRequestsTouchNothing) {
  const std::string area = tree_.layout().requestArea;
  const std::string head = "[CORVANE]\r\nType: Request\r\n\r\n[REQUEST]\r\nServer: QUEUEMAN\r\n";
  WriteFile(area + "~RQST001.CTL", head + "Type: DELETE\r\nUser: ../SMITH\r\nFile: X.CTL\r\n");
  WriteFile(area + "~RQST002.CTL", head + "Type: DELETE\r\nUser: SMITH\r\nFile: ../../x.CTL\r\n");
  WriteFile(area + "~RQST003.CTL", head + "Type: SEND\r\nUser: SMITH\r\nFile: NONE.CTL\r\n");
  const std::string list = ReadFile(tree_.layout().UserArea("SMITH") + "C-OUT/MSGDIR.CTL");
  // Refused requests count as taken and their files are removed, so they do not come back at the
  // next step.
  EXPECT_EQ(queue_.Step(), 3);
  EXPECT_TRUE(Requests().empty());
  for (const auto& record : queue_.Log()) EXPECT_FALSE(record.handled) << record.file;
  // Compared as a whole, so any change to the message list would show.
  EXPECT_EQ(ReadFile(tree_.layout().UserArea("SMITH") + "C-OUT/MSGDIR.CTL"), list);
}

// Each refused request differs from an acceptable one in a single point or two, and the last part
// sends the acceptable form to show that the refusals came from those points.
TEST_F(QueueManagerTest, RequestsTheServerWouldRefuseTouchNothing) {
  const std::string name = Send();
  // Taken but not transmitted, so the message is waiting (4) and a hold that slipped through would
  // change the list.
  ASSERT_EQ(queue_.TakeRequests(), 1);
  ASSERT_EQ(StatusOf(name), 4);
  const std::string head = "[CORVANE]\r\nType: Request\r\nRevision: A\r\n\r\n";
  const std::string request = "[REQUEST]\r\nServer: QUEUEMAN\r\n";
  const std::string file = "User: SMITH\r\nFile: " + name + ".CTL\r\n";
  const std::vector<std::string> refused = {
      // no request header, or a header of another kind of file
      request + "Type: HOLD\r\n" + file + "Directory: C-OUT\r\n",
      "[CORVANE]\r\nType: SendDir\r\n\r\n" + request + "Type: HOLD\r\n" + file +
          "Directory: C-OUT\r\n",
      // every request but SEND names its directory, one of the two
      head + request + "Type: HOLD\r\n" + file,
      head + request + "Type: DELETE\r\n" + file + "Directory: C-DB\r\n",
      head + request + "Type: HOLD\r\n" + file + "Directory: C-IN\r\n",
      // the message list is no message
      head + request + "Type: DELETE\r\nUser: SMITH\r\nFile: msgdir.CTL\r\nDirectory: C-OUT\r\n",
  };
  const std::string area = tree_.layout().requestArea;
  // The index completes a three-digit name, ~RQST000.CTL to ~RQST005.CTL; more than ten entries
  // would need another way of numbering.
  for (std::size_t i = 0; i < refused.size(); ++i)
    WriteFile(area + "~RQST00" + std::to_string(i) + ".CTL", refused[i]);
  const std::string list = ReadFile(tree_.layout().UserArea("SMITH") + "C-OUT/MSGDIR.CTL");
  EXPECT_EQ(queue_.TakeRequests(), static_cast<int>(refused.size()));
  EXPECT_TRUE(Requests().empty());
  // The first log record belongs to the send request above, which was accepted, so it is left out
  // by its file name.
  for (const auto& record : queue_.Log())
    if (record.file != queue_.Log().front().file) EXPECT_FALSE(record.handled) << record.file;
  EXPECT_EQ(ReadFile(tree_.layout().UserArea("SMITH") + "C-OUT/MSGDIR.CTL"), list);

  // The same hold, written as a request, is taken.
  WriteFile(area + "~RQST100.CTL", head + request + "Type: hold\r\n" + file +
                                       "; a comment line\r\nDirectory: c-out\r\n");
  // Type and directory are in lower case here and a comment line stands between the keys; none of
  // this may matter.
  EXPECT_EQ(queue_.TakeRequests(), 1);
  EXPECT_TRUE(queue_.Log().back().handled) << queue_.Log().back().error;
  EXPECT_EQ(StatusOf(name), 2);
}

// The queue manager only raises flags for these requests. Acting on them is up to the loop that
// steps it, so server_ keeps its lock throughout.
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
  // The length is given because the text holds a NUL: 4 bytes up to and with it, 2 for CR LF, 8
  // for "%%[TEXT]" and 2 for the last CR LF make 16. The section line inside the page must be
  // copied as data, not read as part of a submit file.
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
  // Failed files count as taken too. page.tif does not match *.SUB and is reached only through the
  // submit file that names it.
  EXPECT_EQ(consumer.Step(), 4);
  ASSERT_EQ(consumer.Log().size(), 4u);
  // Files are taken in name order, so the log indexes 0 to 3 stand for the files A to D.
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
  // The attached page lies next to the control file under the message's name with the extension
  // .001, byte for byte.
  EXPECT_EQ(ReadFile(tree_.layout().UserArea("SMITH") + "C-OUT/" + name + ".001"),
            std::string("II*\0\r\n%%[TEXT]\r\n", 16));
  queue_.Step();
  EXPECT_EQ(StatusOf(name), 30);
  // Nothing is left to take: two files were deleted, and the two renamed to .ERR no longer match
  // the pattern.
  EXPECT_EQ(consumer.Step(), 0);
}

// Covers the real program from start to exit: lock, polling loop, transmission and shutdown by
// request. The short poll interval of 20 ms keeps the waits below brief.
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
  // The process needs time to take its lock, so the check is repeated up to 250 times, 20 ms
  // apart, about 5 seconds in total.
  for (int i = 0; i < 250 && !running; ++i) {
    running = CrxCheckServer(session) == 0;
    if (!running) ::usleep(20000);
  }
  ASSERT_TRUE(running);
  WriteFile(tree.path("m.sub"), kSubmit);
  char name[9] = {};
  ASSERT_EQ(CrxSendSubmitFile(session, tree.path("m.sub").c_str(), "MAIL", name), 0);
  // Zeroed so that the loop has a defined status to test before the first read.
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
  // The same check gave 0 while the process ran; the new value shows that the lock went with it.
  EXPECT_EQ(CrxCheckServer(session), 0xF70C);
  CrxAPIClosedown(session);
}

}  // namespace

namespace {

// Splits at CR LF and adds no empty entry for a final one, so a record's size is its number of
// lines. Without a CR LF, substr cuts the oversized length down to the rest of the text.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  return lines;
}

}  // namespace

TEST_F(QueueManagerTest, EachTransmissionPublishesItsResultRecord) {
  const std::string results = tree_.path("faxout");
  ASSERT_EQ(platform::MakeDirectory(results), platform::FileCause::none);
  queue_.SetResultDirectory(results);
  WriteFile(tree_.path("r.sub"),
            "%%[MESSAGE]\r\nNotifyMail: smtp:jane@example.org\r\nQSMessageID: MSG42\r\n"
            "Subject: Offer\r\nTo: Jean Dupont\r\nFax: 0123\r\nTo: Ann Lee\r\nFax: 0456\r\n"
            "%%[TEXT]\r\nHello\r\n");
  char sent[9] = {};
  ASSERT_EQ(CrxSendSubmitFile(session_, tree_.path("r.sub").c_str(), "MAIL", sent), 0);
  const std::string failed = Send();
  queue_.SetOutcome(failed, faxserver::Outcome::failed);
  queue_.Step();

  // Published whole under their final names; nothing half-written stays.
  ASSERT_EQ(queue_.PublishedResults().size(), 2u) << queue_.ResultError();
  std::vector<platform::FileEntry> entries;
  // The pattern "*" is deliberately wide: a temporary file left by publishing would raise the
  // count above 2.
  ASSERT_TRUE(platform::FindFiles(results, "*", &entries));
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& entry : entries) EXPECT_EQ(entry.name.substr(entry.name.size() - 4), ".TRO");

  const auto first = Lines(ReadFile(results + "/" + queue_.PublishedResults()[0]));
  ASSERT_EQ(first.size(), 17u);
  EXPECT_EQ(first[0].size(), 19u);  // YYYY-MM-DD hh:mm:ss
  EXPECT_EQ(first[0][4], '-');
  // Line number (from 1) and text.
  const std::pair<int, const char*> sentLines[] = {
      {2, "SMITH"}, {3, "0"},     {4, "Jean Dupont"}, {5, "smtp:jane@example.org"},
      {6, "1"},     {7, "1"},     {10, "0123"},       {12, "Offer"},
      {14, "MSG42"}, {15, "OK"},  {16, "1"},          {17, "OK"}};
  for (const auto& [line, text] : sentLines) EXPECT_EQ(first[line - 1], text) << line;
  EXPECT_NE(first[12], "0");
  // The number is the one the history paragraph of the message carries.
  const std::string control = ReadFile(tree_.layout().UserArea("SMITH") + "C-OUT/" + sent + ".CTL");
  char id[16];
  // The record holds the bare number and the control file the padded form: 7 becomes "QM00000007".
  std::snprintf(id, sizeof id, "QM%08u", static_cast<unsigned>(std::stoul(first[12])));
  EXPECT_NE(control.find(std::string("MessageID: ") + id), std::string::npos) << control;

  const auto second = Lines(ReadFile(results + "/" + queue_.PublishedResults()[1]));
  ASSERT_EQ(second.size(), 17u);
  // Failed (3), nobody to tell by mail, no page, no gateway id: the
  // message's name.
  const std::pair<int, std::string> failedLines[] = {
      {3, "3"}, {5, ""}, {6, "0"}, {14, failed}, {15, "Fa"}, {17, "Fa"}};
  for (const auto& [line, text] : failedLines) EXPECT_EQ(second[line - 1], text) << line;
}

// The result directory does not exist at first, so publishing fails although the message itself is
// transmitted.
TEST_F(QueueManagerTest, ResultRecordThatCannotBePublishedIsKeptForTheNextStep) {
  const std::string results = tree_.path("later");
  queue_.SetResultDirectory(results);
  Send();
  queue_.Step();
  EXPECT_TRUE(queue_.PublishedResults().empty());
  EXPECT_FALSE(queue_.ResultError().empty());
  ASSERT_EQ(platform::MakeDirectory(results), platform::FileCause::none);
  // No new message was sent, so the record published here can only be the one kept from the step
  // before.
  queue_.Step();
  ASSERT_EQ(queue_.PublishedResults().size(), 1u);
  EXPECT_TRUE(platform::Exists(results + "/" + queue_.PublishedResults()[0]));
}

TEST(ResultRecord, TextsFromMailStayOnTheirLine) {
  // The doubled backslash puts a backslash and an n into the control text, not a line break. The
  // LAN-ANY line comes first to show that the fax number is taken from the FAX-ANY one.
  faxserver::ResultRecord record = faxserver::ResultFromControl(
      "[OPTIONS]\r\nSubject: \\nSecond line\r\n[ADDRESSEES]\r\nName: A\r\nVia: LAN-ANY x\r\n"
      "Via: FAX-ANY 0777\r\n",
      "JANE", "~MAIL001", true, 0);
  EXPECT_EQ(record.subject, "Second line");
  EXPECT_EQ(record.faxNumber, "0777");
  // The length 9 takes in the NUL: "Evil" is 4, CR LF 2, then "0", NUL and "x".
  record.addressee = std::string("Evil\r\n0\0x", 9);
  const auto lines = Lines(faxserver::ResultRecordText(record));
  // Still 17 lines: a CR LF let through from the name would make 18 and push each later field down
  // by one. Each of the three bytes becomes one blank, so "Evil" is followed by two.
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[3], std::string("Evil  0 x"));
}
