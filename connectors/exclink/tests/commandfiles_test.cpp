// Queue command files run through the real client library over a stand-in
// fax server tree; what they did is seen in the queue manager's requests.
#include "connectors/exclink/commandfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "connectors/exclink/viaexch.h"
#include "crmail/crmail.h"
#include "crmail/tests/server_tree.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "outside/faxserver/queuemanager.h"
#include "outside/faxserver/standin_server.h"
#include "platform/eventlog.h"
#include "platform/fs.h"
#include "testsupport/testsupport.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

const std::string kSubmit = "%%[MESSAGE]\r\nTo: Jean Dupont\r\nFax: 0123\r\n%%[TEXT]\r\nHello\r\n";

struct Fax {
  std::string name;
  std::string id;
};

class CommandFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tree_.built());
    std::string error;
    ASSERT_TRUE(server_.Start(&error)) << error;
    out_ = tree_.path("OUT/");
    ASSERT_EQ(::mkdir(out_.c_str(), 0755), 0);
  }

  // A fax of `user`, sent once so that the server gave it its identifier.
  Fax Send(const std::string& user) {
    CrxSession* session = nullptr;
    EXPECT_EQ(CrxAPIInit(&session, user.c_str(), 0, nullptr), 0);
    WriteFile(tree_.path("m.sub"), kSubmit);
    char name[9] = {};
    EXPECT_EQ(CrxSendSubmitFile(session, tree_.path("m.sub").c_str(), "MAIL", name), 0);
    CrxAPIClosedown(session);
    queue_.Step();
    const std::string control = ReadFile(tree_.layout().UserArea(user) + "C-OUT/" + name + ".CTL");
    const std::size_t at = control.find("MessageID: ");
    EXPECT_NE(at, std::string::npos);
    return {name, control.substr(at + 11, control.find('\r', at) - at - 11)};
  }
  static std::string Line(const std::string& user, const Fax& fax) {
    return "/U=" + user + "/F=" + fax.name + "/N=" + fax.id;
  }
  // The command requests the queue manager takes now: "TYPE USER MESSAGE".
  std::vector<std::string> Requests() {
    const std::size_t before = queue_.Log().size();
    queue_.TakeRequests();
    std::vector<std::string> taken;
    for (std::size_t i = before; i < queue_.Log().size(); ++i) {
      const faxserver::RequestRecord& r = queue_.Log()[i];
      taken.push_back(r.type + " " + r.user + " " + r.message);
    }
    return taken;
  }
  int Process(std::int64_t now = 2000000000) {
    return exclink::ProcessCommandFiles(out_, now,
                                        [this](const std::string& text) { reports_.push_back(text); });
  }
  bool Reported(const std::string& part) const {
    for (const std::string& r : reports_)
      if (r.find(part) != std::string::npos) return true;
    return false;
  }

  crtest::ServerTree tree_{{"SMITH", "JONES"}};
  faxserver::Server server_{tree_.layout()};
  faxserver::QueueManager queue_{tree_.layout()};
  std::string out_;
  std::vector<std::string> reports_;
};

TEST_F(CommandFilesTest, LinesOfTwoUsersEmptyLineAndLastLineWithoutCrLf) {
  const Fax a = Send("SMITH");
  const Fax b = Send("JONES");
  const Fax c = Send("SMITH");
  WriteFile(out_ + "cmd1.tmp", "[hold]\r\n" + Line("SMITH", a) + "\r\n\r\n" + Line("jones", b) +
                                   "\r\n" + Line("SMITH", c));
  EXPECT_EQ(Process(), 1);
  EXPECT_FALSE(platform::Exists(out_ + "cmd1.tmp"));
  EXPECT_EQ(Requests(), (std::vector<std::string>{"HOLD SMITH " + a.name, "HOLD JONES " + b.name,
                                                  "HOLD SMITH " + c.name}));
  EXPECT_TRUE(reports_.empty());
}

TEST_F(CommandFilesTest, EachCommandWord) {
  const Fax a = Send("SMITH");
  const struct {
    const char* word;
    const char* request;
  } cases[] = {{"RUSH", "RUSH"}, {"Release", "RELEASE"}, {"HOLD", "HOLD"}, {"abort", "DELETE"}};
  for (const auto& c : cases) {
    WriteFile(out_ + "cmd1.tmp", std::string("[") + c.word + "]\r\n" + Line("SMITH", a) + "\r\n");
    EXPECT_EQ(Process(), 1) << c.word;
    EXPECT_EQ(Requests(), std::vector<std::string>{std::string(c.request) + " SMITH " + a.name})
        << c.word;
  }
}

TEST_F(CommandFilesTest, LinesThatDoNotRun) {
  const Fax a = Send("SMITH");
  const struct {
    std::string text;
    std::vector<std::string> requests;
    const char* report;
  } cases[] = {
      // Unknown word: nothing runs, the file goes.
      {"[PAUSE]\r\n" + Line("SMITH", a) + "\r\n", {}, "no known command"},
      // No command line at all after the first line.
      {"[HOLD]", {}, nullptr},
      // Markers out of order: the user comes out empty, the library refuses it.
      {"[HOLD]\r\n/F=" + a.name + "/U=SMITH/N=" + a.id + "\r\n", {}, "code 0x"},
      // No "/N=": the rest of the file is not run.
      {"[HOLD]\r\n/U=SMITH/F=" + a.name + "\r\n" + Line("SMITH", a) + "\r\n", {}, "incomplete"},
      // An empty identifier never acts on a fax by its name alone.
      {"[HOLD]\r\n/U=SMITH/F=" + a.name + "/N=\r\n" + Line("SMITH", a) + "\r\n",
       {"HOLD SMITH " + a.name},
       "without message identifier"},
      // A wrong identifier: the library refuses the call, the code is reported.
      {"[HOLD]\r\n/U=SMITH/F=" + a.name + "/N=QM99999999\r\n", {}, "refused, code 0xF70E"},
      // A user the fax server does not know: no session, no call.
      {"[HOLD]\r\n" + Line("NOBODY", a) + "\r\n", {}, "no session for fax user \"NOBODY\", code 0x"},
  };
  for (const auto& c : cases) {
    reports_.clear();
    WriteFile(out_ + "cmd1.tmp", c.text);
    EXPECT_EQ(Process(), 1) << c.text;
    EXPECT_FALSE(platform::Exists(out_ + "cmd1.tmp")) << c.text;
    EXPECT_EQ(Requests(), c.requests) << c.text;
    if (c.report) {
      EXPECT_TRUE(Reported(c.report)) << c.text;
    }
  }
}

TEST_F(CommandFilesTest, OldestFileFirstAndFilesThatStay) {
  const Fax a = Send("SMITH");
  const Fax b = Send("SMITH");
  WriteFile(out_ + "cmdA.tmp", "[HOLD]\r\n" + Line("SMITH", a) + "\r\n");
  WriteFile(out_ + "CMDB.TMP", "[RUSH]\r\n" + Line("SMITH", b) + "\r\n");
  testsupport::SetModifiedTime(out_ + "cmdA.tmp", 1000);
  testsupport::SetModifiedTime(out_ + "CMDB.TMP", 900);
  // An empty file is left while its writer may still be at work, then goes.
  WriteFile(out_ + "cmdE.tmp", "");
  testsupport::SetModifiedTime(out_ + "cmdE.tmp", 1000);
  // A file its writer still holds cannot be opened and stays.
  WriteFile(out_ + "cmdH.tmp", "[ABORT]\r\n" + Line("SMITH", a) + "\r\n");
  platform::File held;
  ASSERT_EQ(held.Open(out_ + "cmdH.tmp", platform::FileAccess::write, platform::FileShare::exclusive),
            platform::FileCause::none);

  EXPECT_EQ(Process(1200), 2);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"RUSH SMITH " + b.name, "HOLD SMITH " + a.name}));
  EXPECT_TRUE(platform::Exists(out_ + "cmdE.tmp"));
  EXPECT_TRUE(platform::Exists(out_ + "cmdH.tmp"));

  held.Close();
  EXPECT_EQ(Process(1301), 1);
  EXPECT_FALSE(platform::Exists(out_ + "cmdE.tmp"));
  EXPECT_FALSE(platform::Exists(out_ + "cmdH.tmp"));
  EXPECT_EQ(Requests(), std::vector<std::string>{"DELETE SMITH " + a.name});
}

TEST_F(CommandFilesTest, UntrustedOutDirectoryIsPassedOver) {
  const Fax a = Send("SMITH");
  WriteFile(out_ + "cmd1.tmp", "[HOLD]\r\n" + Line("SMITH", a) + "\r\n");
  ASSERT_EQ(::chmod(out_.c_str(), 0777), 0);
  EXPECT_EQ(Process(), 0);
  EXPECT_TRUE(platform::Exists(out_ + "cmd1.tmp"));
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(Reported("passed over"));
  ::chmod(out_.c_str(), 0755);
}

TEST_F(CommandFilesTest, TheDriverReportsARefusalToTheEventLog) {
  const Fax a = Send("SMITH");
  WriteFile(out_ + "cmd1.tmp", "[HOLD]\r\n/U=SMITH/F=" + a.name + "/N=QM99999999\r\n");
  CService service;
  service.GatewayPath = tree_.path("");
  CMessage message;
  CViaexch driver(&service, &message);
  platform::RecordingEventSink events;
  platform::ScopedEventSink installed(&events);
  driver.ProcessCommandFiles();
  EXPECT_FALSE(platform::Exists(out_ + "cmd1.tmp"));
  ASSERT_EQ(events.records().size(), 1u);
  EXPECT_EQ(events.records()[0].type, platform::EventType::Warning);
  EXPECT_NE(events.records()[0].strings.at(0).find("refused, code 0xF70E"), std::string::npos);
}

}  // namespace
