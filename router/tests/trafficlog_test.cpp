/*
 * Checks the logs of mail traffic: lines of columns between bars, ended by CR LF, with the day
 * first in the date. The service name picks the log: "reception" goes to receive.log, "cptrendu"
 * to StBack.log and the other names tried here to send.log, while conversions have a call of their
 * own for convert.log. The tests change the fixture's one message step by step, so what a write
 * logs depends on the fields set before it.
 */
#include "router/trafficlog.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "msgkit/message.h"
#include "msgkit/service.h"
#include "routertest.h"

namespace {

using routertest::RouterTest;
using testsupport::ReadFile;
using testsupport::WriteFile;

void AddRecipient(CMessage& message, const std::string& name, const std::string& address) {
  auto* recipient = new CCorrespondent;
  recipient->Name = name;
  recipient->Address = address;
  message.AddRecipient(recipient);
}

class TrafficLogTest : public RouterTest {
 protected:
  // 5 March 2001 at 09:07 appears as 05/03/01 and 09:07. The two recipients differ in name and
  // number, so a line shows which of them it was made from.
  void SetUp() override {
    RouterTest::SetUp();
    message_.DateTime = platform::FromLocalTime(2001, 3, 5, 9, 7, 0);
    message_.Sender.Name = "Jones";
    AddRecipient(message_, "Smith", "0471");
    AddRecipient(message_, "Brown", "0472");
  }
  // Only the name of the service is set, as the tests choose the log by it alone.
  void Write(const std::string& serviceName) {
    CService service;
    service.ServiceName = serviceName;
    WriteTrafficLog(service, message_);
  }
  CMessage message_;
};

// One message gives send.log a line for each recipient, but the other three logs a single line. In
// receive.log the remark stands where send.log has the sender.
TEST_F(TrafficLogTest, LinesOfEachLogInTheirExactForm) {
  message_.Result.Remark = "+33 1 23 45";
  message_.Result.Code = 3;
  Write("reception");
  message_.Result.Remark = "SMITH FAX";
  message_.Result.Code = 2;
  message_.Result.Duration = "01'05\"";
  message_.Result.StatusText = "0";
  message_.RecipientName = "Smith";
  Write("cptrendu");
  Write("emission");
  // Changed only after the StBack.log line is written, so that line ends in 0 and the convert.log
  // line in 0000.
  message_.Result.StatusText = "0000";
  WriteConvertLog(message_);

  struct Row {
    const char* file;
    const char* bytes;
  } rows[] = {
      {"send.log", "|05/03/01|09:07|Jones|Smith|0471|\r\n|05/03/01|09:07|Jones|Brown|0472|\r\n"},
      {"receive.log", "|05/03/01|09:07|+33 1 23 45|Smith|3|\r\n"},
      {"StBack.log", "|05/03/01|09:07|0471|Smith||SMITH FAX|2|01'05\"|0|\r\n"},
      {"convert.log", "|05/03/01|09:07|Jones|Smith|0471|2|0000|\r\n"},
  };
  for (const Row& row : rows) EXPECT_EQ(ReadFile(Data(row.file)), row.bytes) << row.file;
}

TEST_F(TrafficLogTest, ServiceNamesPickTheLogExactly) {
  Write("Reception");  // not "reception": an ordinary service
  Write("cptrenduconversion");
  EXPECT_FALSE(std::filesystem::exists(Data("receive.log")));
  EXPECT_FALSE(std::filesystem::exists(Data("StBack.log")));
  // Two writes of two recipients each, with 35 bytes a line including CR LF: 140 bytes.
  EXPECT_EQ(ReadFile(Data("send.log")).size(), 2 * 2 * 35u);
}

// An empty field leaves its two bars side by side, so later columns keep their places; a result
// code that was not set is written as 0.
TEST_F(TrafficLogTest, LinesAreAppendedAndEmptyColumnsKept) {
  WriteFile(Data("StBack.log"), "earlier\r\n");
  message_.Recipients.front()->Address.clear();
  message_.RecipientName = "Smith";
  Write("cptrendu");
  EXPECT_EQ(ReadFile(Data("StBack.log")), "earlier\r\n|05/03/01|09:07||Smith|||0|||\r\n");
}

// Without recipients the log file is not even created.
TEST_F(TrafficLogTest, MessagesWithoutRecipientsAddNothing) {
  CMessage empty;
  CService service;
  for (const char* name : {"reception", "cptrendu", "emission"}) {
    service.ServiceName = name;
    WriteTrafficLog(service, empty);
  }
  WriteConvertLog(empty);
  for (const char* file : {"receive.log", "StBack.log", "send.log", "convert.log"}) {
    EXPECT_FALSE(std::filesystem::exists(Data(file))) << file;
  }
}

TEST_F(TrafficLogTest, OutsideTextCannotForgeLinesOrColumns) {
  // Each bar, CR and LF becomes one space, so "|", CR, LF, "|" after the x turn into four.
  message_.Sender.Name = "Eve|x|\r\n|01/01/01|00:00|forged";
  message_.Recipients.pop_back();
  // The recipient was taken off the list directly, so the count has to be set by hand to match.
  message_.RecipientCount = 1;
  // The length 5 carries the NUL into the name; a plain literal would end after "Sm".
  message_.Recipients.front()->Name = std::string("Sm\0th", 5);
  Write("emission");
  EXPECT_EQ(ReadFile(Data("send.log")),
            "|05/03/01|09:07|Eve x    01/01/01 00:00 forged|Sm th|0471|\r\n");
}

TEST_F(TrafficLogTest, LogPathIsFollowedAtEveryWrite) {
  const std::string logs = install_.path() + "/logs";
  std::filesystem::create_directories(logs);
  // An existing directory without a trailing separator.
  WriteDriverIni("[General]\r\nLogPath=" + logs + "\r\n");
  WriteConvertLog(message_);
  EXPECT_TRUE(std::filesystem::exists(logs + "/convert.log"));
  // A directory that does not exist: the data directory.
  WriteDriverIni("[General]\r\nLogPath=" + install_.path() + "/nowhere\r\n");
  WriteConvertLog(message_);
  EXPECT_TRUE(std::filesystem::exists(Data("convert.log")));
  // Back to the directory, then cleared: the data directory at once.
  WriteDriverIni("[General]\r\nLogPath=" + logs + "/\r\n");
  // A separator already at the end of the path is not doubled.
  EXPECT_EQ(router::TrafficLogPath("send.log"), logs + "/send.log");
  WriteDriverIni("[General]\r\nLogPath=\r\n");
  EXPECT_EQ(router::TrafficLogPath("send.log"), Data("send.log"));
  WriteConvertLog(message_);
  // The data directory took two conversions, one while LogPath named a missing directory and one
  // after it was cleared; the log directory took one, hence half the size.
  EXPECT_EQ(ReadFile(logs + "/convert.log").size(), ReadFile(Data("convert.log")).size() / 2);
}

// A missing file gives an empty path. Section and key are found whatever their case, and the
// spaces around the value are dropped.
TEST_F(TrafficLogTest, LogPathSetting) {
  const std::string ini = install_.file("x.ini");
  EXPECT_EQ(GetLogPath(ini), "");
  WriteFile(ini, "[general]\r\nlogpath = /var/log/mgw \r\n");
  EXPECT_EQ(GetLogPath(ini), "/var/log/mgw");
}

}  // namespace
