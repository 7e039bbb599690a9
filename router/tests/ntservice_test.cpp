// CNTService: the recorded state, and starting and stopping a service
// through the file-backed service table with a fake clock.
#include "router/ntservice.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <memory>

#include "platform/clock.h"
#include "platform/services.h"
#include "testsupport/testsupport.h"

namespace {

TEST(NTService, NewEntryIsAStoppedOwnProcessService) {
  CNTService entry;
  EXPECT_EQ(entry.CurrentState, 1);
  EXPECT_EQ(entry.ServiceType, 16);
  EXPECT_EQ(entry.IsRunning(), 0);
}

TEST(NTService, IsRunningReadsOnlyTheRecordedState) {
  // The index is the state number: 2 (start pending), 4 (running) and 5 (continue pending) count
  // as running, while stop pending and the paused states do not.
  const int running[] = {0, 0, 1, 0, 1, 1, 0, 0};  // states 0..7
  for (int state = 0; state <= 7; ++state) {
    CNTService entry;
    entry.Set("mgw", "mgw", state, 16);
    EXPECT_EQ(entry.IsRunning(), running[state]) << "state " << state;
  }
}

// The fake clock is installed for the whole process. TearDown removes it before the members are
// destroyed, so the global pointer never outlives clock_.
class NTServiceControlTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetCurrentClock(&clock_); }
  void TearDown() override { platform::SetCurrentClock(nullptr); }

  void Install(const std::string& name, platform::ServiceState state,
               bool staysPending) {
    platform::ServiceStatus status;
    status.state = state;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(table_.Install(name, status, staysPending), 0);
  }
  int StateOf(const std::string& name) {
    platform::ServiceStatus status;
    EXPECT_EQ(table_.Query(name, &status), 0);
    return static_cast<int>(status.state);
  }

  // tmp_ must stay declared before table_, whose initializer takes its path from it.
  testsupport::TempDir tmp_;
  platform::FileServiceTable table_{tmp_.file("services")};
  platform::FakeClock clock_{1000000};
};

TEST_F(NTServiceControlTest, StartReturnsAsSoonAsTheServiceRuns) {
  Install("faxsrv", platform::ServiceState::Stopped, false);
  CNTService entry;
  entry.Set("faxsrv", "faxsrv", 1, 16);
  int error = -1;
  EXPECT_EQ(entry.Start(&table_, &error), 1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(StateOf("faxsrv"), 4);
  // The wait ends when the service is seen running, not after a fixed time, so hardly any fake
  // time passes.
  EXPECT_LT(clock_.SleptMillis(), 100);
  // The recorded state is the list's affair.
  EXPECT_EQ(entry.CurrentState, 1);
  EXPECT_EQ(entry.ServiceHandle, nullptr);
}

TEST_F(NTServiceControlTest, StopOfAHangingServiceGivesUpAfterOneAndAHalfSeconds) {
  Install("hangs", platform::ServiceState::Running, true);
  CNTService entry;
  entry.Set("hangs", "hangs", 4, 16);
  int error = -1;
  // The result 1 says that the stop request was accepted, not that the service has stopped: its
  // state is still 3, stop pending, when the wait gives up.
  EXPECT_EQ(entry.Stop(&table_, &error), 1);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(StateOf("hangs"), 3);
  EXPECT_GE(clock_.SleptMillis(), 1500);
  EXPECT_LT(clock_.SleptMillis(), 1600);
}

TEST_F(NTServiceControlTest, RefusedRequestsReportTheErrorNumber) {
  Install("up", platform::ServiceState::Running, false);
  CNTService entry;
  entry.Set("up", "up", 4, 16);
  int error = 0;
  EXPECT_EQ(entry.Start(&table_, &error), 0);
  EXPECT_EQ(error, platform::ServiceError::ServiceAlreadyRunning);

  CNTService missing;
  missing.Set("nothere", "nothere", 1, 16);
  // Presetting -1 shows that error is written on this path too. For a name not in the table it
  // becomes 0, so only the return value tells of the failure.
  error = -1;
  EXPECT_EQ(missing.Start(&table_, &error), 0);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(missing.Stop(&table_, &error), 0);
  EXPECT_EQ(error, 0);
}

TEST_F(NTServiceControlTest, OpenWithoutManagerAsksNothing) {
  CNTService entry;
  entry.Set("up", "up", 4, 16);
  EXPECT_EQ(entry.Open(nullptr), 0);
  EXPECT_EQ(entry.QueryState(), 0);
  int error = -1;
  EXPECT_EQ(entry.Start(nullptr, &error), 0);
  EXPECT_EQ(error, 0);
}

TEST(NTService, HasItsRunTimeClassRecord) {
  // The caller owns what CreateObject returns.
  std::unique_ptr<CNTService> entry(CNTService::CreateObject());
  EXPECT_STREQ(entry->GetRuntimeClass(), "CNTService");
  EXPECT_EQ(entry->CurrentState, 1);
}

TEST_F(NTServiceControlTest, ATimerFiresWhileStartWaits) {
  // QCoreApplication keeps references to argc and argv, so they must live as long as it does;
  // static storage ensures that. The object itself is never deleted.
  static int argc = 1;
  static char name[] = "ntservice_test";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
  Install("slow", platform::ServiceState::Stopped, true);  // stays start pending
  CNTService entry;
  entry.Set("slow", "slow", 1, 16);
  int stateWhenFired = 0;
  // A zero timer fires only when Qt events are processed, so Start has to do that while it waits.
  // The callback then reads state 2, start pending; a wait that only slept would leave
  // stateWhenFired at 0.
  QTimer::singleShot(0, [&] { stateWhenFired = StateOf("slow"); });
  int error = -1;
  EXPECT_EQ(entry.Start(&table_, &error), 1);
  EXPECT_EQ(stateWhenFired, 2);  // the timer ran inside the wait
  EXPECT_GE(clock_.SleptMillis(), 1500);
}

}  // namespace
