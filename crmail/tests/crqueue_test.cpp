// Queue and system requests, the send step and deleting messages.
#include "crmail/crqueue.h"

#include <gtest/gtest.h>

#include <functional>

#include <sys/wait.h>
#include <unistd.h>

#include "crmail/crsession.h"
#include "crmail/tests/queue_fixture.h"
#include "platform/atomic_file.h"
#include "platform/instancelock.h"

using namespace crtest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

using Queue = QueueFixture;

// Start shared by the request files these tests expect. Tests append the Server line and what
// follows and then compare the whole file text, so the blank line and the CR LF ends here are part
// of the expected bytes.
const std::string kRequestHead =
    "[CORVANE]\r\nType: Request\r\nRevision: A\r\n\r\n[REQUEST]\r\n";

// Takes the name without an extension and adds .TXT itself. The entry starts with an empty line,
// so kHeader + Entry(...) + Entry(...) is the exact text of a two-entry list and can be compared
// with List() byte for byte after a removal.
std::string Entry(const std::string& name, const std::string& status) {
  return "\r\n[DOCUMENT]\r\nFile: " + name + ".TXT\r\nComment: c\r\n[MESSAGE]\r\n"
         "Type: SEND\r\nStatus: " + status + "\r\n";
}

const std::string kHeader = "[CORVANE]\r\nType: SendDir\r\nRevision: A\r\n";

TEST_F(Queue, RequestFilesOfEachKind) {
  // The history gives the out message the id Id-7, while the in message has an empty control file.
  // "abort in" still succeeds because it passes no id, so there is nothing to compare.
  WriteFile(OutDir() + "MSG1.CTL", "[HISTORY]\r\nMessageID: Id-7\r\n");
  WriteFile(InDir() + "MSG1.CTL", "");
  struct Case {
    const char* what;
    std::function<uint16_t()> call;
    uint16_t result;
    std::string request;  // empty: none written
  };
  // The lambdas delay each call until its turn in the loop. "msg1" must come out as MSG1.CTL in
  // the request, whereas ids are compared by case: "id-7" does not match Id-7 and gives 0xF70E.
  // Hold and rush are refused for directory 2, and the list's own name is refused as a message
  // name.
  const Case cases[] = {
      {"abort out", [&] { return CrxAbortMsg(session_, 1, "msg1"); }, 0,
       "Type: DELETE\r\nUser: SMITH\r\nFile: MSG1.CTL\r\nDirectory: C-OUT\r\n"},
      {"abort in", [&] { return CrxAbortMsgEx(session_, 2, "MSG1", nullptr); }, 0,
       "Type: DELETE\r\nUser: SMITH\r\nFile: MSG1.CTL\r\nDirectory: C-IN\r\n"},
      {"hold", [&] { return CrxHoldMsgEx(session_, 1, "MSG1", "Id-7"); }, 0,
       "Type: HOLD\r\nUser: SMITH\r\nFile: MSG1.CTL\r\nDirectory: C-OUT\r\n"},
      {"release", [&] { return CrxReleaseMsg(session_, 1, "MSG1"); }, 0,
       "Type: RELEASE\r\nUser: SMITH\r\nFile: MSG1.CTL\r\nDirectory: C-OUT\r\n"},
      {"rush", [&] { return CrxRushMsgEx(session_, 1, "MSG1", nullptr); }, 0,
       "Type: RUSH\r\nUser: SMITH\r\nFile: MSG1.CTL\r\nDirectory: C-OUT\r\n"},
      {"hold in", [&] { return CrxHoldMsgEx(session_, 2, "MSG1", nullptr); }, 0xF700, ""},
      {"rush in", [&] { return CrxRushMsgEx(session_, 2, "MSG1", nullptr); }, 0xF700, ""},
      {"wrong id", [&] { return CrxAbortMsgEx(session_, 1, "MSG1", "id-7"); }, 0xF70E, ""},
      {"no history", [&] { return CrxHoldMsgEx(session_, 1, "NOCTL", "Id-7"); }, 0xF70E, ""},
      {"list name", [&] { return CrxHoldMsg(session_, 1, "msgdir"); }, 0xF700, ""},
      {"stop", [&] { return CrxStopServer(session_, 0); }, 0, "SYSMAN"},
      {"restart", [&] { return CrxRestartServer(session_, 0); }, 0, "SYSMAN"},
      {"stop reserved", [&] { return CrxStopServer(session_, 1); }, 0xF700, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), c.result);
    if (c.request.empty()) {
      EXPECT_TRUE(Requests().empty());
    } else if (c.request == "SYSMAN") {
      // SYSMAN is a marker in the table, not the expected text. The request type follows from the
      // row's name: "stop" expects SHUTDOWN and the other such row RESTART, so renaming the "stop"
      // row changes what is expected.
      EXPECT_EQ(OnlyRequestText(), kRequestHead + "Server: SYSMAN\r\nType: " +
                                       (std::string(c.what) == "stop" ? "SHUTDOWN" : "RESTART") +
                                       "\r\n");
    } else {
      EXPECT_EQ(OnlyRequestText(), kRequestHead + "Server: QUEUEMAN\r\n" + c.request);
    }
    for (const auto& name : Requests()) EXPECT_EQ(name.substr(name.size() - 4), ".CTL");
    // The request area is emptied after each row, because the next row expects either exactly one
    // request or none.
    ClearRequests();
  }
}

TEST_F(Queue, MessageNamesThatCouldLeaveTheDirectoryAreRefused) {
  // An existing message gives patterns such as "*" and "MSG?" something to match, so the checks
  // after the loop would notice a name that was expanded instead of refused.
  WriteFile(OutDir() + "MSG1.CTL", "");
  const char* names[] = {"*", "MSG?", "../X", "a/b", "a\\b", "..", "A.CTL", "", "NINECHARS",
                         "A\rB"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CrxAbortMsg(session_, 1, name), 0xF700);
    EXPECT_EQ(CrxHoldMsgEx(session_, 1, name, nullptr), 0xF700);
    EXPECT_EQ(CrxReleaseMsgEx(session_, 1, name, nullptr), 0xF700);
    EXPECT_EQ(CrxRushMsgEx(session_, 1, name, nullptr), 0xF700);
    EXPECT_EQ(CrxSendMsg(session_, name, "TXT", nullptr), 0xF700);
    // The empty name in the table matters most here: a null name asks for all messages to be
    // deleted, and "" must not be taken for it.
    EXPECT_EQ(CrxDeleteMsg(session_, 1, name, 1), 0xF700);
    // Null result pointers are enough in this call and the next, since a bad name has to be
    // refused before any result is filled in.
    EXPECT_EQ(CrxGetMsgInfo(session_, 1, name, nullptr), 0xF700);
    short count = 0;
    EXPECT_EQ(CrxGetMsgHistory(session_, 1, name, 0, 0, 1, &count, nullptr, nullptr), 0xF700);
  }
  EXPECT_TRUE(Requests().empty());
  EXPECT_TRUE(platform::Exists(OutDir() + "MSG1.CTL"));
  EXPECT_TRUE(platform::Exists(OutDir() + "MSGDIR.CTL"));
}

TEST_F(Queue, StoppedServerGetsNoRequest) {
  WriteFile(OutDir() + "MSG1.CTL", "");
  WriteFile(OutDir() + "MSG1.TXT", "x");
  // From here the server counts as not running, and the same requests that succeed elsewhere in
  // this fixture give 0xF70C.
  server_.Stop();
  EXPECT_EQ(CrxAbortMsg(session_, 1, "MSG1"), 0xF70C);
  EXPECT_EQ(CrxHoldMsg(session_, 1, "MSG1"), 0xF70C);
  EXPECT_EQ(CrxReleaseMsg(session_, 1, "MSG1"), 0xF70C);
  EXPECT_EQ(CrxRushMsgEx(session_, 1, "MSG1", nullptr), 0xF70C);
  EXPECT_EQ(CrxSendMsg(session_, "MSG1", "TXT", nullptr), 0xF70C);
  EXPECT_EQ(CrxStopServer(session_, 0), 0xF70C);
  EXPECT_EQ(CrxRestartServer(session_, 0), 0xF70C);
  EXPECT_TRUE(Reports().empty());
  EXPECT_TRUE(Requests().empty());
  // The refused send must not have listed MSG1 either. An entry without a request would make a
  // later send of the same name fail as a duplicate.
  EXPECT_EQ(List(), kHeader);
  // Deleting all messages needs the server stopped.
  WriteFile(OutDir() + "MSGDIR.CTL", kHeader + Entry("MSG1", "Su"));
  // The null name selects every message in the out directory. The entry and the files go, and the
  // list file itself stays with just its header.
  EXPECT_EQ(CrxDeleteMsg(session_, 1, nullptr, 1), 0);
  EXPECT_EQ(List(), kHeader);
  EXPECT_FALSE(platform::Exists(OutDir() + "MSG1.CTL"));
  EXPECT_FALSE(platform::Exists(OutDir() + "MSG1.TXT"));
}

TEST_F(Queue, DeleteAllWhileRunningIsRefused) {
  WriteFile(OutDir() + "MSG1.CTL", "");
  EXPECT_EQ(CrxDeleteMsg(session_, 1, nullptr, 1), 0xF71B);
  EXPECT_TRUE(platform::Exists(OutDir() + "MSG1.CTL"));
}

TEST_F(Queue, DeleteOneMessage) {
  WriteFile(OutDir() + "MSGDIR.CTL",
            kHeader + Entry("DONE", "OK") + Entry("BUSY", "Wa") + Entry("LAST", "Fa"));
  // DONE has files in the out directory, in G3F and in PREVIEW, under several extensions.
  // DONEX.TXT shares only the first letters and has to survive, so files are matched by the whole
  // name before the dot.
  for (const char* file : {"DONE.CTL", "DONE.TXT", "G3F/DONE.G3F", "PREVIEW/DONE.001",
                           "BUSY.CTL", "GONE.CTL", "GONE.TXT", "DONEX.TXT"})
    WriteFile(OutDir() + file, "x");
  // Not completed: refused, nothing deleted.
  EXPECT_EQ(CrxDeleteMsg(session_, 1, "BUSY", 1), 0xF70F);
  EXPECT_TRUE(platform::Exists(OutDir() + "BUSY.CTL"));
  // Completed: the entry and every file of the name go.
  EXPECT_EQ(CrxDeleteMsg(session_, 1, "done", 1), 0);
  // Removing the first of three entries must leave the bytes of the other two as they were, which
  // the comparison of the full text shows.
  EXPECT_EQ(List(), kHeader + Entry("BUSY", "Wa") + Entry("LAST", "Fa"));
  for (const char* file : {"DONE.CTL", "DONE.TXT", "G3F/DONE.G3F", "PREVIEW/DONE.001"})
    EXPECT_FALSE(platform::Exists(OutDir() + file)) << file;
  EXPECT_TRUE(platform::Exists(OutDir() + "DONEX.TXT"));
  // Not listed: reported, and its files still deleted.
  Reports().clear();
  // A missing entry is no failure to the caller: the result is 0 and the report alone tells of it.
  EXPECT_EQ(CrxDeleteMsg(session_, 1, "GONE", 1), 0);
  EXPECT_EQ(Reports(), std::vector<std::string>{"Message GONE not found"});
  EXPECT_FALSE(platform::Exists(OutDir() + "GONE.TXT"));
  // The last entry goes without leaving an empty line behind.
  EXPECT_EQ(CrxDeleteMsg(session_, 1, "LAST", 0), 0);
  EXPECT_EQ(List(), kHeader + Entry("BUSY", "Wa"));
}

TEST_F(Queue, SendMsgChecksAndLists) {
  // The checks run from outside in: without the message's files the result is 0xF70B; with them,
  // an unknown extension or a comment of 41 characters gives 0xF700. Neither of these may leave a
  // request behind.
  EXPECT_EQ(CrxSendMsg(session_, "MSG1", "TXT", "note"), 0xF70B);
  WriteFile(OutDir() + "MSG1.CTL", "");
  WriteFile(OutDir() + "MSG1.TXT", "x");
  EXPECT_EQ(CrxSendMsg(session_, "MSG1", "XYZ", nullptr), 0xF700);
  EXPECT_EQ(CrxSendMsg(session_, "MSG1", "TXT", std::string(41, 'c').c_str()), 0xF700);
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(CrxSendMsg(session_, "MSG1", "TXT", nullptr), 0);
  // A null comment is written as an empty Comment and an empty Subject, not left out. The lines
  // and their order are compared exactly, including AssocFile without a space after its colon.
  EXPECT_EQ(List(), kHeader +
                        "\r\n[DOCUMENT]\r\nFile: MSG1.TXT\r\nComment: \r\n[MESSAGE]\r\n"
                        "AssocFile:\r\nFormat: ASCII\r\nAccepted: 00-00-00 00:00:00\r\n"
                        "Type: SEND\r\nStatus: Su\r\nUserStatus: Aw\r\nSubject: \r\n");
  EXPECT_EQ(OnlyRequestText(),
            kRequestHead + "Server: QUEUEMAN\r\nType: SEND\r\nUser: SMITH\r\nFile: MSG1.CTL\r\n");
  ClearRequests();
  // MSG1 is listed by now, so a second send gives 0xF710 and must not publish a second request for
  // the same message.
  EXPECT_EQ(CrxSendMsg(session_, "MSG1", "TXT", nullptr), 0xF710);
  EXPECT_TRUE(Requests().empty());
}

TEST_F(Queue, RequestWriteFailureLeavesNoFile) {
  crmail::SetRequestWriteHook([](const std::string&) { return false; });
  WriteFile(OutDir() + "MSG1.CTL", "");
  EXPECT_EQ(CrxHoldMsg(session_, 1, "MSG1"), 0xF714);
  // The hook is set through a free function and not through the fixture, so it would outlive this
  // test and make request writes in later tests fail.
  crmail::SetRequestWriteHook(nullptr);
  EXPECT_TRUE(Requests().empty());
}

}  // namespace

namespace {

// What a killed submitter left goes, what a living one is making stays.
TEST_F(Queue, RecoveryRemovesWhatAKilledSubmissionLeft) {
  // Ends right after "File: " so that each use can append its own control file name and the line
  // end.
  const std::string sendRequest = kRequestHead +
                                  "Server: QUEUEMAN\r\nType: SEND\r\nUser: SMITH\r\nFile: ";
  // Killed after listing ~MAIL002 and before publishing its request.
  WriteFile(OutDir() + "MSGDIR.CTL", kHeader + Entry("~MAIL002", "Su"));
  WriteFile(OutDir() + "~MAIL002.CTL", "control");
  WriteFile(OutDir() + "~MAIL002.TXT", "data");
  WriteFile(RequestArea() + "~RQST002.TMP", sendRequest + "~MAIL002.CTL\r\n");
  // Killed before listing ~MAIL003: its request and files are unlisted.
  WriteFile(OutDir() + "~MAIL003.CTL", "control");
  WriteFile(OutDir() + "~MAIL003.TXT", "data");
  WriteFile(RequestArea() + "~RQST003.TMP", sendRequest + "~MAIL003.CTL\r\n");
  // Being made right now by a living writer.
  WriteFile(OutDir() + "~MAIL004.CTL", "control");
  WriteFile(RequestArea() + "~RQST004.TMP", sendRequest + "~MAIL004.CTL\r\n");
  // The held locks are what tells a living writer from a killed one. ~MAIL004 is unlisted and has
  // a .TMP request just like ~MAIL003; without these two locks, kept until the test ends, recovery
  // would have to remove it as well.
  platform::InstanceLock making, requesting;
  ASSERT_TRUE(making.AcquireExisting(OutDir() + "~MAIL004.CTL"));
  ASSERT_TRUE(requesting.AcquireExisting(RequestArea() + "~RQST004.TMP"));
  // A published request and a half-written list replacement.
  WriteFile(RequestArea() + "~RQST001.CTL", sendRequest + "~MAIL001.CTL\r\n");
  WriteFile(OutDir() + ".MSGDIR.CTL.0123456789abcdef.tmp", "half");
  // Being made by a living writer in another process that holds the out
  // directory's lock (as a submission does from the name to the listing)
  // and lists it before it lets go: a recovery waits for the lock.
  WriteFile(OutDir() + "~MAIL005.CTL", "control");
  // The pipe fixes the order: recovery may start only once the child holds the directory lock.
  // Started earlier, it would meet ~MAIL005.CTL unlisted and unlocked, like a leftover.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::DirectoryLock lock(OutDir() + "MSGDIR.CTL");
    const char held = lock.held() ? 'y' : 'n';
    if (::write(ready[1], &held, 1) != 1) ::_exit(1);
    ::usleep(300 * 1000);
    // Written while the child still holds the lock, so a recovery that waited finds ~MAIL005
    // listed. Unlike ~MAIL002 it has no abandoned .TMP request, and its entry and control file
    // stay.
    WriteFile(OutDir() + "MSGDIR.CTL", ReadFile(OutDir() + "MSGDIR.CTL") + Entry("~MAIL005", "Su"));
    ::_exit(0);
  }
  char held = 0;
  ASSERT_EQ(::read(ready[0], &held, 1), 1);
  EXPECT_EQ(held, 'y');

  crmail::RecoverSubmissions(*crmail::FindSession(session_));
  int status = 0;
  // The child is reaped before the list is read, so that its late write is finished whatever
  // recovery did.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  ::close(ready[1]);

  EXPECT_EQ(List(), kHeader + Entry("~MAIL005", "Su"));
  EXPECT_TRUE(platform::Exists(OutDir() + "~MAIL005.CTL"));
  EXPECT_EQ(Requests(), (std::vector<std::string>{"~RQST001.CTL", "~RQST004.TMP"}));
  for (const char* gone : {"~MAIL002.CTL", "~MAIL002.TXT", "~MAIL003.CTL", "~MAIL003.TXT",
                           ".MSGDIR.CTL.0123456789abcdef.tmp"})
    EXPECT_FALSE(platform::Exists(OutDir() + gone)) << gone;
  EXPECT_TRUE(platform::Exists(OutDir() + "~MAIL004.CTL"));
}

}  // namespace
