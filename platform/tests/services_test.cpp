/*
 * Tests the two service back ends behind one set of calls: FileServiceTable, which keeps one file
 * per service below the Windows directory, and SystemdServices, which runs systemctl. The file
 * tests install entries through the table object and then act through the free functions, which
 * pick their back end from MGW_SERVICES, so both sides meet only in the files. The systemd tests
 * pass in a shell script instead of systemctl and read its log to see what was run. Status results
 * are checked for what they hold after a failure as well as after a success.
 */
#include "platform/services.h"

#include "testsupport/testsupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace platform {
namespace {

using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// The order of the members matters: the directory comes first, then the two variables that point
// at it and select the file back end, and the table last, so that it is built with both already
// set.
class FileServices : public ::testing::Test {
 protected:
  TempDir windows_;
  ScopedEnv windir_{"WINDIR", windows_.path()};
  ScopedEnv backend_{"MGW_SERVICES", std::string("file")};
  FileServiceTable table_;
};

TEST_F(FileServices, ServiceIsStartedQueriedAndStopped) {
  // A default status describes a stopped service of the own-process type, as the first query below
  // confirms.
  ASSERT_EQ(table_.Install("E-Mail Gateway", ServiceStatus{}), ServiceError::Success);
  EXPECT_EQ(table_.directory(), windows_.path() + "/services");

  ServiceStatus status;
  ASSERT_EQ(QueryService("E-Mail Gateway", &status), ServiceError::Success);
  EXPECT_EQ(status.state, ServiceState::Stopped);
  EXPECT_EQ(status.serviceType, kServiceWin32OwnProcess);

  ASSERT_EQ(StartService("E-Mail Gateway"), ServiceError::Success);
  ASSERT_EQ(QueryService("E-Mail Gateway", &status), ServiceError::Success);
  EXPECT_EQ(status.state, ServiceState::Running);
  // Starting is not idempotent: a second start is an error that leaves the service running, and a
  // second stop below is refused in the same way.
  EXPECT_EQ(StartService("E-Mail Gateway"), ServiceError::ServiceAlreadyRunning);

  ASSERT_EQ(StopService("E-Mail Gateway"), ServiceError::Success);
  ASSERT_EQ(QueryService("E-Mail Gateway", &status), ServiceError::Success);
  EXPECT_EQ(status.state, ServiceState::Stopped);
  EXPECT_EQ(StopService("E-Mail Gateway"), ServiceError::ServiceNotActive);
}

TEST_F(FileServices, UnknownServiceIsReported) {
  ServiceStatus status;
  // A state that no fresh status has, so that a failed query which still wrote to the output would
  // show.
  status.state = ServiceState::Paused;
  EXPECT_EQ(QueryService("Dialogic", &status), ServiceError::ServiceDoesNotExist);
  EXPECT_EQ(status.state, ServiceState::Paused);  // untouched
  EXPECT_EQ(StartService("Dialogic"), ServiceError::ServiceDoesNotExist);
  EXPECT_EQ(StopService("Dialogic"), ServiceError::ServiceDoesNotExist);
  EXPECT_FALSE(ServiceExists("Dialogic"));
  EXPECT_EQ(table_.Remove("Dialogic"), ServiceError::ServiceDoesNotExist);
}

TEST_F(FileServices, NamesAreMatchedWithoutRegardToCase) {
  ASSERT_EQ(table_.Install("Spooler", ServiceStatus{ServiceState::Running, 16}),
            ServiceError::Success);
  EXPECT_TRUE(ServiceExists("SPOOLER"));
  // The installed name is Spooler; stop and remove must find that same entry under other spellings
  // and not make a second one.
  EXPECT_EQ(StopService("spooler"), ServiceError::Success);
  ServiceStatus status;
  ASSERT_EQ(QueryService("Spooler", &status), ServiceError::Success);
  EXPECT_EQ(status.state, ServiceState::Stopped);
  EXPECT_EQ(table_.Remove("SPOOLER"), ServiceError::Success);
  EXPECT_FALSE(ServiceExists("Spooler"));
}

TEST_F(FileServices, BadNamesAreRefusedBeforeAnyFileIsUsed) {
  // A file that a path-like name would reach.
  WriteFile(windows_.file("escaped"), "State=4\r\n");
  ::mkdir(windows_.file("services").c_str(), 0700);
  // Seen from the services directory, "../escaped" is exactly the file written above. The name of
  // 257 letters is one longer than the longest name accepted.
  const std::string names[] = {"", "../escaped", "a/b", ".hidden", "..", "x\ny", "x\ty",
                               " lead", "trail ", std::string(257, 'a'), "semi;colon"};
  for (const std::string& name : names) {
    // The status pointer is null, so the name has to be refused before any result is written.
    EXPECT_EQ(QueryService(name, nullptr), ServiceError::InvalidName) << name;
    EXPECT_EQ(StartService(name), ServiceError::InvalidName) << name;
    EXPECT_EQ(table_.Install(name, ServiceStatus{}), ServiceError::InvalidName) << name;
  }
  // Had a start or an install followed the path, this file would have been rewritten.
  EXPECT_EQ(ReadFile(windows_.file("escaped")), "State=4\r\n");
}

// Each row gives one name and the verdict of both checks. Blanks and a leading dash are fine in a
// file name but not for systemctl, where a dash would begin an option. Both checks share the
// length limit: 256 characters pass and 257 do not.
TEST(ServiceNames, SystemctlNamesAreNarrowerThanFileNames) {
  struct Case {
    std::string name;
    bool systemd;
    bool file;
  } cases[] = {
      {"spooler", true, true},
      {"getty@tty1.service", true, true},
      {"my_svc-2.0", true, true},
      {"E-Mail Gateway", false, true},
      {"-now", false, true},
      {".x", false, false},
      {"a/b", false, false},
      {"a;b", false, false},
      {"$(reboot)", false, false},
      {"", false, false},
      {std::string(256, 'a'), true, true},
      {std::string(257, 'a'), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsValidSystemdServiceName(c.name), c.systemd) << c.name;
    EXPECT_EQ(IsValidFileServiceName(c.name), c.file) << c.name;
  }
}

TEST_F(FileServices, ServiceThatHangsStaysPending) {
  // With staysPending set, a start or stop succeeds but the service goes no further than the
  // pending state.
  ASSERT_EQ(table_.Install("Slow", ServiceStatus{}, /*staysPending=*/true), ServiceError::Success);
  ASSERT_EQ(StartService("Slow"), ServiceError::Success);
  ServiceStatus status;
  ASSERT_EQ(QueryService("Slow", &status), ServiceError::Success);
  EXPECT_EQ(status.state, ServiceState::StartPending);
  // A service still starting already counts as active, yet it takes no stop request, as the next
  // line shows.
  EXPECT_TRUE(IsActiveState(status.state));
  EXPECT_EQ(StopService("Slow"), ServiceError::ServiceCannotAcceptControl);

  // Installing under an existing name replaces the entry, which puts the service into Running
  // without passing through a start.
  ASSERT_EQ(table_.Install("Slow", ServiceStatus{ServiceState::Running, 16}, true),
            ServiceError::Success);
  ASSERT_EQ(StopService("Slow"), ServiceError::Success);
  ASSERT_EQ(QueryService("Slow", &status), ServiceError::Success);
  EXPECT_EQ(status.state, ServiceState::StopPending);
  EXPECT_EQ(StartService("Slow"), ServiceError::ServiceCannotAcceptControl);
}

TEST_F(FileServices, PausedServiceStopsAndCannotBeStarted) {
  ASSERT_EQ(table_.Install("Print", ServiceStatus{ServiceState::Paused, 32}), ServiceError::Success);
  // A paused service counts as already started, so the way back to running is a stop followed by a
  // start.
  EXPECT_EQ(StartService("Print"), ServiceError::ServiceAlreadyRunning);
  ASSERT_EQ(StopService("Print"), ServiceError::Success);
  ServiceStatus status;
  ASSERT_EQ(QueryService("Print", &status), ServiceError::Success);
  EXPECT_EQ(status.state, ServiceState::Stopped);
  EXPECT_EQ(status.serviceType, 32);  // kept across the change
}

TEST_F(FileServices, HandWrittenFilesAreReadAndBadOnesReported) {
  ::mkdir(windows_.file("services").c_str(), 0700);
  // Differs on purpose from the other files here: a small letter in the key, blanks around the
  // equals sign and bare line feeds. All of these are accepted.
  WriteFile(windows_.file("services/Connector"), "state = 4\nType=16\n");
  // State numbers run from 1 to 7, so 9 makes the file corrupt. A file with no state at all, like
  // the next one, is corrupt too.
  WriteFile(windows_.file("services/Broken"), "State=9\r\n");
  WriteFile(windows_.file("services/Empty"), "");
  ServiceStatus status;
  ASSERT_EQ(QueryService("Connector", &status), ServiceError::Success);
  EXPECT_EQ(status.state, ServiceState::Running);
  EXPECT_EQ(QueryService("Broken", &status), ServiceError::FileCorrupt);
  EXPECT_EQ(StartService("Broken"), ServiceError::FileCorrupt);
  // A refused start must leave the damaged file as it was and not replace it with a fresh state.
  EXPECT_EQ(ReadFile(windows_.file("services/Broken")), "State=9\r\n");
  EXPECT_EQ(QueryService("Empty", &status), ServiceError::FileCorrupt);
}

TEST(ServiceStates, ActiveStatesAreStartPendingRunningContinuePending) {
  // Goes through every state number: 2, 4 and 5 must count as active, and 1, 3, 6 and 7 must not.
  for (int s = 1; s <= 7; ++s) {
    EXPECT_EQ(IsActiveState(static_cast<ServiceState>(s)), s == 2 || s == 4 || s == 5) << s;
  }
}

TEST(ServiceBackend, ChosenByEnvironmentOrInstalledControl) {
  {
    ScopedEnv backend("MGW_SERVICES", std::string("file"));
    // A pointer cast gives null when the object is of another type, so this tells which back end
    // was chosen.
    EXPECT_NE(dynamic_cast<FileServiceTable*>(&CurrentServiceControl()), nullptr);
  }
  {
    ScopedEnv backend("MGW_SERVICES", std::string("systemd"));
    EXPECT_NE(dynamic_cast<SystemdServices*>(&CurrentServiceControl()), nullptr);
    // Only the address of this table is compared, so its directory need not exist.
    FileServiceTable mine("/nonexistent");
    SetServiceControl(&mine);
    EXPECT_EQ(&CurrentServiceControl(), &mine);
    // Hands the choice back to the environment. It must happen before the block ends, because the
    // installed pointer refers to a local object.
    SetServiceControl(nullptr);
    EXPECT_NE(dynamic_cast<SystemdServices*>(&CurrentServiceControl()), nullptr);
  }
  {
    ScopedEnv backend("MGW_SERVICES", std::nullopt);
    struct stat st {};
    // This directory exists on a system booted with systemd. The expected answer is taken from the
    // host, so the test holds on machines of either kind.
    bool systemd = ::stat("/run/systemd/system", &st) == 0;
    EXPECT_EQ(dynamic_cast<SystemdServices*>(&CurrentServiceControl()) != nullptr, systemd);
  }
}

// A stand-in for systemctl: logs its arguments and answers as systemd would
// for a few units.
class SystemdBackend : public ::testing::Test {
 protected:
  // The loop "for unit; do :; done" leaves the last argument in unit, so the script relies on the
  // unit name coming last. For show it prints the two properties, or fails for down.service. Any
  // other verb succeeds except for refuse.service, which reports itself inactive so that a start
  // gets past the state check and is turned down by the command itself.
  void SetUp() override {
    script_ = dir_.file("systemctl");
    WriteFile(script_,
              "#!/bin/sh\n"
              "echo \"$*\" >> '" + dir_.file("calls") + "'\n"
              "for unit; do :; done\n"
              "case \"$1\" in\n"
              "show)\n"
              "  case \"$unit\" in\n"
              "  running.service) printf 'LoadState=loaded\\nActiveState=active\\n' ;;\n"
              "  starting.service) printf 'LoadState=loaded\\nActiveState=activating\\n' ;;\n"
              "  stopping.service) printf 'LoadState=loaded\\nActiveState=deactivating\\n' ;;\n"
              "  stopped.service|refuse.service) printf 'LoadState=loaded\\nActiveState=inactive\\n' ;;\n"
              "  failed.service) printf 'LoadState=loaded\\nActiveState=failed\\n' ;;\n"
              "  masked.service) printf 'LoadState=masked\\nActiveState=inactive\\n' ;;\n"
              "  down.service) exit 1 ;;\n"
              "  *) printf 'LoadState=not-found\\nActiveState=inactive\\n' ;;\n"
              "  esac ;;\n"
              "*) [ \"$unit\" = refuse.service ] && exit 1 ;;\n"
              "esac\n"
              "exit 0\n");
    ::chmod(script_.c_str(), 0700);
  }
  // The log comes into being with the first run of the script and grows by one line per run.
  // Without a run there is no file, and the text is expected to be empty.
  std::string Calls() { return ReadFile(dir_.file("calls")); }

  TempDir dir_;
  std::string script_;
};

TEST_F(SystemdBackend, StatesAreReadFromActiveState) {
  SystemdServices systemd(script_);
  // A failed unit counts as stopped, and a name that already ends in .service gets no second
  // suffix. In the last three rows the query fails and the state is the one put in beforehand.
  struct Case {
    std::string name;
    int rc;
    ServiceState state;
  } cases[] = {
      {"running", ServiceError::Success, ServiceState::Running},
      {"starting", ServiceError::Success, ServiceState::StartPending},
      {"stopping", ServiceError::Success, ServiceState::StopPending},
      {"stopped", ServiceError::Success, ServiceState::Stopped},
      {"failed", ServiceError::Success, ServiceState::Stopped},
      {"running.service", ServiceError::Success, ServiceState::Running},
      {"masked", ServiceError::ServiceDisabled, ServiceState::Paused},
      {"nothere", ServiceError::ServiceDoesNotExist, ServiceState::Paused},
      {"down", ServiceError::ServiceDatabaseDoesNotExist, ServiceState::Paused},
  };
  for (const Case& c : cases) {
    // Starts from a state that the script never leads to, so an output written on failure would be
    // seen.
    ServiceStatus status{ServiceState::Paused, 0};
    EXPECT_EQ(systemd.Query(c.name, &status), c.rc) << c.name;
    EXPECT_EQ(status.state, c.state) << c.name;
  }
  // The "--" ends the options, and the line end after the unit shows that nothing follows it.
  EXPECT_NE(Calls().find("show --no-pager --property=LoadState --property=ActiveState -- "
                         "running.service\n"),
            std::string::npos);
}

TEST_F(SystemdBackend, StartAndStopQueueJobsAndReportRefusals) {
  SystemdServices systemd(script_);
  EXPECT_EQ(systemd.Start("stopped"), ServiceError::Success);
  // With --no-block the command returns once the job is queued, and --no-ask-password keeps it
  // from waiting at a prompt.
  EXPECT_NE(Calls().find("start --no-block --no-ask-password -- stopped.service"),
            std::string::npos);
  EXPECT_EQ(systemd.Stop("running"), ServiceError::Success);
  EXPECT_NE(Calls().find("stop --no-block --no-ask-password -- running.service"),
            std::string::npos);
  // Refused because of the unit's state, which is why the result is more exact than a bare failure
  // of the command.
  EXPECT_EQ(systemd.Start("running"), ServiceError::ServiceAlreadyRunning);
  EXPECT_EQ(systemd.Stop("stopped"), ServiceError::ServiceNotActive);
  EXPECT_EQ(systemd.Stop("starting"), ServiceError::ServiceCannotAcceptControl);
  // The unit is inactive, so the start command is really run; its exit code of 1 becomes
  // AccessDenied.
  EXPECT_EQ(systemd.Start("refuse"), ServiceError::AccessDenied);
  EXPECT_EQ(systemd.Start("nothere"), ServiceError::ServiceDoesNotExist);
}

TEST_F(SystemdBackend, BadNamesNeverReachSystemctl) {
  SystemdServices systemd(script_);
  // The list holds C strings, so each turn builds a std::string of its own.
  for (const std::string name : {"E-Mail Gateway", "--now", "-H", "a;reboot", "x/../y", ""}) {
    EXPECT_EQ(systemd.Query(name, nullptr), ServiceError::InvalidName) << name;
    EXPECT_EQ(systemd.Start(name), ServiceError::InvalidName) << name;
    EXPECT_EQ(systemd.Stop(name), ServiceError::InvalidName) << name;
  }
  // Any run would have left a line, even one that failed, so an empty log shows that the names
  // were refused first.
  EXPECT_EQ(Calls(), "");
}

TEST(SystemdMissing, UnrunnableSystemctlMeansNoServiceManager) {
  // The program cannot be run at all, which gives the same error as a systemctl that exits with a
  // failure on show.
  SystemdServices systemd("/nonexistent/systemctl");
  EXPECT_EQ(systemd.Query("spooler", nullptr), ServiceError::ServiceDatabaseDoesNotExist);
  EXPECT_EQ(systemd.Start("spooler"), ServiceError::ServiceDatabaseDoesNotExist);
}

}  // namespace
}  // namespace platform
