// Server statistics from STATUS.LOG and starting the system manager.
#include "crmail/crstatus.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "crmail/crsession.h"
#include "crmail/tests/queue_fixture.h"

using namespace crtest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

using Status = QueueFixture;

// The StatusExt and SentOK lines ahead of the first "Device:" line belong to no device, so a
// reader must not carry them into LINE1 or LINE2. LINE2 has no SentOK line, which shows what an
// absent value reads as. Names are partly in lower case because the reader is expected to return
// them in upper case.
const std::string kStatusLog =
    "[TOTALS]\r\nDeferred: 1\r\nWaitingResend: 2\r\nWaitingConvert: 3\r\nConverting: 4\r\n"
    "WaitingDevice: 5\r\nSending: 6\r\nScanning: 7\r\nRouterSub: 8\r\nRemoteAccept: 9\r\n"
    "[DEVICES]\r\nStatusExt: Er\r\nSentOK: 99\r\n"
    "Device: line1\r\nStatusExt: Se\r\nUser: jsmith\r\nMessage: ~mail000\r\nTotalPages: 2\r\n"
    "CurrentPage: 1\r\nConnectFails: 3\r\nSendFails: 4\r\nSentOK: 12\r\n"
    "Device: LINE2\r\nStatusExt: wc\r\n"
    "Device: LINE3\r\nStatusExt: OK\r\n"
    "[LINKS]\r\n"
    "RemoteServer: up\r\nRemoteLinkStatus: ONLINE\r\nLocalLinkStatus: online\r\n"
    "ConnectionStatus: OK\r\nSentOK: 5\r\nReceived: 6\r\n"
    "RemoteServer: down\r\nRemoteLinkStatus: ONLINE\r\nLocalLinkStatus: OFFLINE\r\n"
    "ConnectionStatus: ON\r\n"
    "RemoteServer: unknown\r\nRemoteLinkStatus: LINKINIT\r\nLocalLinkStatus: ONLINE\r\n";

std::string StatusPath(const ServerTree& tree) { return tree.layout().systemArea + "C-DB/STATUS.LOG"; }

TEST_F(Status, TotalsAndDevices) {
  WriteFile(StatusPath(tree_), kStatusLog);
  CRSERVERINFO info;
  CRDEVICEINFOEX devices[3];
  // The fill pattern makes writes visible. An entry the call fills loses its 0x55 bytes, even for
  // values the log lacks, and an entry beyond the given room keeps them.
  std::memset(devices, 0x55, sizeof devices);
  short count = 0;
  // There is room for two devices while the log holds three. The count comes back as 3, the number
  // in the log, so a caller must not use it as the number of entries filled.
  ASSERT_EQ(CrxGetServerStatus(session_, sizeof info, &info, 2, &count, nullptr, devices), 0);
  EXPECT_EQ(info.deferred, 1);
  EXPECT_EQ(info.scanning, 7);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(devices[0].name, "LINE1");
  EXPECT_EQ(devices[0].status, 7);
  EXPECT_STREQ(devices[0].user, "JSMITH");
  EXPECT_STREQ(devices[0].message, "~MAIL000");
  EXPECT_EQ(devices[0].totalPages, 2);
  EXPECT_EQ(devices[0].currentPage, 1);
  EXPECT_EQ(devices[0].connectFails, 3);
  EXPECT_EQ(devices[0].sendFails, 4);
  EXPECT_EQ(devices[0].sentOk, 12);
  EXPECT_STREQ(devices[1].name, "LINE2");
  EXPECT_EQ(devices[1].status, 6);
  EXPECT_EQ(devices[1].sentOk, 0);
  EXPECT_EQ(static_cast<unsigned char>(devices[2].name[0]), 0x55);

  // A structure size other than the real one is refused as a bad argument while the server still
  // runs. After the stop, the earlier valid call fails with a different code although the test
  // leaves STATUS.LOG in place, so an old log is not reported as current.
  EXPECT_EQ(CrxGetServerStatus(session_, 18, &info, 2, &count, nullptr, devices), 0xF700);
  server_.Stop();
  EXPECT_EQ(CrxGetServerStatus(session_, sizeof info, &info, 2, &count, nullptr, devices),
            0xF70C);
}

TEST_F(Status, MissingStatisticsFile) {
  CRSERVERINFO info;
  short count = 0;
  EXPECT_EQ(CrxGetServerStatus(session_, sizeof info, &info, 0, &count, nullptr, nullptr),
            0xF70B);
}

TEST_F(Status, LinksAndTheirOverallState) {
  WriteFile(StatusPath(tree_), kStatusLog);
  crmail::Session* session = crmail::FindSession(session_);
  CRSERVERINFOEX info;
  CRLINKINFOEX links[3];
  short devices = 0, count = 0;
  // A device room of 0 with a null array is accepted, so links can be read without devices.
  ASSERT_EQ(crmail::ReadServerStatus(*session, &info, 0, &devices, nullptr, 3, &count, links), 0);
  EXPECT_EQ(info.routerSubmitted, 8);
  EXPECT_EQ(info.remoteAccept, 9);
  ASSERT_EQ(count, 3);
  struct Expect {
    const char* name;
    short remote, local, connection, overall;
  };
  // The overall state is 1 for UP, where all three parts are 1. DOWN gets 0 because its local
  // state is 2, although the other two are good. UNKNOWN is still at LINKINIT (4) and has no
  // ConnectionStatus line, which gives -1 for both the connection and the overall state.
  const Expect expected[] = {{"UP", 1, 1, 1, 1}, {"DOWN", 1, 2, 1, 0}, {"UNKNOWN", 4, 1, -1, -1}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_STREQ(links[i].name, expected[i].name);
    EXPECT_EQ(links[i].remoteState, expected[i].remote);
    EXPECT_EQ(links[i].localState, expected[i].local);
    EXPECT_EQ(links[i].connection, expected[i].connection);
    EXPECT_EQ(links[i].overall, expected[i].overall);
  }
  EXPECT_EQ(links[0].sentOk, 5);
  EXPECT_EQ(links[0].received, 6);
}

// Case does not matter for link words. An unknown device word gives 0, the same as "bu", so the
// code alone cannot tell them apart. "ON" is no link state here, though it counts as 1 in a
// ConnectionStatus line.
TEST(StatusCodes, DeviceWords) {
  EXPECT_EQ(crmail::DeviceStatusCode("In"), 13);
  EXPECT_EQ(crmail::DeviceStatusCode("bu"), 0);
  EXPECT_EQ(crmail::DeviceStatusCode("Xx"), 0);
  EXPECT_EQ(crmail::LinkStateCode("linkshutdown"), 5);
  EXPECT_EQ(crmail::LinkStateCode("ON"), 0);
}

TEST_F(Status, StartServerRunsTheSysmanProgram) {
  // While running: refused.
  EXPECT_EQ(CrxStartServer(session_, nullptr, nullptr), 0xF71B);
  server_.Stop();
  // A section name must carry its brackets; without them the call fails before any program is
  // looked up.
  EXPECT_EQ(CrxStartServer(session_, nullptr, "SERVER"), 0xF700);
  const std::string script = tree_.path("sysman.sh");
  const std::string out = tree_.path("args.txt");
  // The arguments are written aside and renamed in: args.txt appears whole.
  WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > " + out +
                        ".part && mv " + out + ".part " + out + "\n");
  ::chmod(script.c_str(), 0755);
  const std::string setup = tree_.layout().systemArea + "C-DB/SETUP.INI";
  // Each section tries one form of the Sysman line: a quoted command with an argument, no program
  // at all, a command 76 characters longer than the script path, and a relative path.
  WriteFile(setup, "[SERVER]\r\nSysman: SYSMAN \"" + script + " -x\"\r\n[OTHER]\r\n"
                   "Sysman: SYSMAN\r\n[LONG]\r\nSysman: SYSMAN \"" + script + " " +
                   std::string(75, 'a') + "\"\r\n[REL]\r\nSysman: SYSMAN bin/none\r\n");
  ASSERT_EQ(CrxStartServer(session_, nullptr, ""), 0);
  // The call returns without waiting for the program, so the test polls for up to 60 seconds.
  for (int i = 0; i < 6000 && !std::filesystem::exists(out); ++i) ::usleep(10000);
  // The script puts brackets round each argument, so "[[SERVER]]" is the argument "[SERVER]". It
  // follows the command's own "-x", and it also shows that an empty name selects that section.
  EXPECT_EQ(ReadFile(out), "[-x]\n[[SERVER]]\n");
  EXPECT_EQ(CrxStartServer(session_, nullptr, "[other]"), 0xF71E);
  EXPECT_EQ(CrxStartServer(session_, nullptr, "[LONG]"), 0xF71E);
  EXPECT_EQ(CrxStartServer(session_, nullptr, "[MISSING]"), 0xF71E);
  EXPECT_EQ(CrxStartServer(session_, nullptr, "[REL]"), 0xF71C);
}

// SETUP.INI names a program to run: neither it nor the program may be a
// file that other users can change.
TEST_F(Status, StartServerRunsNothingOthersCanChange) {
  server_.Stop();
  const std::string script = tree_.path("sysman.sh");
  const std::string out = tree_.path("ran.txt");
  WriteFile(script, "#!/bin/sh\necho ran > " + out + "\n");
  const std::string setup = tree_.layout().systemArea + "C-DB/SETUP.INI";
  WriteFile(setup, "[SERVER]\r\nSysman: SYSMAN \"" + script + "\"\r\n");
  // Each row loosens one of the two files and leaves the other acceptable, so the result code
  // tells which of them was refused.
  struct Row {
    const char* what;
    mode_t setupMode;
    mode_t scriptMode;
    int result;
  } rows[] = {
      {"SETUP.INI writable by all", 0666, 0755, 0xF71E},
      {"program writable by all", 0644, 0777, 0xF71C},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ::chmod(setup.c_str(), row.setupMode);
    ::chmod(script.c_str(), row.scriptMode);
    EXPECT_EQ(CrxStartServer(session_, nullptr, nullptr), row.result);
  }
  ::usleep(200000);
  EXPECT_EQ(ReadFile(out), "") << "nothing was run";
  ::chmod(setup.c_str(), 0644);
  ::chmod(script.c_str(), 0755);
  // With both modes restored the same call succeeds, which proves that the modes alone caused the
  // refusals above.
  ASSERT_EQ(CrxStartServer(session_, nullptr, nullptr), 0);
  // The shell creates the file before echo writes to it, so the loop waits for content and not
  // just for the file to exist.
  for (int i = 0; i < 200 && ReadFile(out).empty(); ++i) ::usleep(10000);
  EXPECT_EQ(ReadFile(out), "ran\n");
}

}  // namespace
