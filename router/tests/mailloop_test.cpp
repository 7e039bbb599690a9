// The mail side's loop: StartCapture, the tick and start timers, the busy
// and offline flags, the worker's end, and the real thread and Qt timer
// adapters.
#include "router/mailloop.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>

#include "msgkit/stringhelpers.h"
#include "router/faxside.h"
#include "router/mainhost.h"
#include "router/tests/routertest.h"
#include "router/timers.h"
#include "router/timers_qt.h"

namespace {

constexpr int kTick = CListBoxTMail::kTickTimer;
constexpr int kStart = CListBoxTMail::kStartTimer;

// Passes that end at once (no FILTRE.DAT): the loop is what is tested.
class MailLoopTest : public routertest::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    // The side state is shared by the whole process, so each test starts from a reset one.
    // environmentOk is set after the reset because a pass with 0 there ends early and stops the
    // timers.
    router::ResetRouterState();
    router::MailSideState().environmentOk = 1;
    list_ = std::make_unique<CListBoxTMail>(timers_, threads_, host_, fax_);
  }
  void TearDown() override {
    list_.reset();
    router::ResetRouterState();
    RouterTest::TearDown();
  }
  router::SideState& Mail() { return router::MailSideState(); }

  // Nothing here runs by itself: a timer fires when the test calls Fire, and a launched worker
  // runs when it calls RunPending. That lets a test look at the state between the launch and the
  // run.
  router::ManualTimerSource timers_;
  router::ManualThreadStarter threads_;
  router::HeadlessMainHost host_;
  router::HeadlessFaxSide fax_;
  // Declared last, so it is destroyed before the timers, threads, host and fax side it was given.
  std::unique_ptr<CListBoxTMail> list_;
};

TEST_F(MailLoopTest, StartCaptureArmsBothTimersAndResetsTheSide) {
  router::SharedState().pollingValue = 60;
  // Both flags start at the opposite of what StartCapture must leave behind, so the checks cannot
  // pass by chance.
  Mail().offline = 1;
  Mail().captureRequest = 0;
  list_->StartCapture();
  EXPECT_EQ(timers_.Interval(kTick), 1000);
  EXPECT_EQ(timers_.Interval(kStart), 1000);
  EXPECT_EQ(Mail().offline.load(), 0);
  EXPECT_EQ(Mail().captureRequest.load(), 1);
  EXPECT_EQ(Mail().countdown.load(), 60);
}

TEST_F(MailLoopTest, StartCaptureDoesNothingWhenSwitchedOffOrBusy) {
  WriteDriverIni("[MGW32]\r\nTMail=0\r\n");
  list_->StartCapture();
  EXPECT_FALSE(timers_.IsArmed(kTick));
  EXPECT_FALSE(timers_.IsArmed(kStart));

  // Clears the TMail switch, so that in this half busy alone can be what blocks StartCapture.
  WriteDriverIni("");
  Mail().busy = 1;
  Mail().offline = 1;
  list_->StartCapture();
  EXPECT_FALSE(timers_.IsArmed(kStart));
  EXPECT_EQ(Mail().offline.load(), 1) << "a StartCapture during a pass is lost";
}

// One tick of timer 100 from a given state.
struct Tick {
  const char* name;
  int countdown;
  int comOnline;  // -1: key absent
  int busy;
  // Expected.
  bool launched;
  // Whether the tick timer is still armed after firing. A launch leaves it unarmed, and the worker
  // arms it again when it ends.
  bool rearmed;
  int countdownAfter;
};

class MailLoopTickTest : public MailLoopTest, public ::testing::WithParamInterface<Tick> {};

TEST_P(MailLoopTickTest, TickLaunchesWhenDueAndIdle) {
  const Tick& row = GetParam();
  if (row.comOnline >= 0)
    WriteDriverIni("[General]\r\nComOnline=" + std::to_string(row.comOnline) + "\r\n");
  Mail().countdown = row.countdown;
  Mail().busy = row.busy;
  timers_.Arm(kTick, 1000);
  ASSERT_TRUE(timers_.Fire(kTick));
  EXPECT_EQ(threads_.Started(), row.launched ? 1 : 0);
  EXPECT_EQ(timers_.IsArmed(kTick), row.rearmed);
  EXPECT_EQ(Mail().countdown.load(), row.countdownAfter);
  // Launching marks the side busy before the worker runs.
  if (row.launched) {
    EXPECT_EQ(Mail().busy.load(), 1);
  }
}

// The countdown drops by one first, and a pass is due at zero or below: 5 becomes 4 and waits, 1
// becomes 0 and launches, 0 becomes -1 and launches too. ComOnline=1 brings 30 straight to 0. If
// the side is busy, a due tick launches nothing and stays armed, so the next one tries again.
INSTANTIATE_TEST_SUITE_P(
    Ticks, MailLoopTickTest,
    ::testing::Values(Tick{"countingDown", 5, -1, 0, false, true, 4},
                      Tick{"reachesZero", 1, -1, 0, true, false, 0},
                      Tick{"pollingZeroGoesBelowZero", 0, -1, 0, true, false, -1},
                      Tick{"longBelowZero", -7, -1, 0, true, false, -8},
                      Tick{"dueButBusy", 1, -1, 1, false, true, 0},
                      Tick{"comOnlineForcesPass", 30, 1, 0, true, false, 0},
                      Tick{"comOnlineWhileBusy", 30, 1, 1, false, true, 0},
                      Tick{"comOnlineZeroIsNormal", 30, 0, 0, false, true, 29}),
    [](const ::testing::TestParamInfo<Tick>& info) { return info.param.name; });

// One firing of the start timer 101.
struct Start {
  const char* name;
  int captureRequest;
  int offline;
  int busy;
  bool launched;
  int captureAfter;
  // Whether the firing makes the host's count of EnableClose calls rise to one.
  bool closeEnabledCall;
};

class MailLoopStartTest : public MailLoopTest, public ::testing::WithParamInterface<Start> {};

TEST_P(MailLoopStartTest, StartTimerLaunchesOrStops) {
  const Start& row = GetParam();
  Mail().captureRequest = row.captureRequest;
  Mail().offline = row.offline;
  Mail().busy = row.busy;
  timers_.Arm(kTick, 1000);
  timers_.Arm(kStart, 1000);
  ASSERT_TRUE(timers_.Fire(kStart));
  // The start timer is spent after one firing in every row, even when the side was busy.
  EXPECT_FALSE(timers_.IsArmed(kStart));
  EXPECT_EQ(threads_.Started(), row.launched ? 1 : 0);
  EXPECT_EQ(Mail().captureRequest.load(), row.captureAfter);
  EXPECT_EQ(host_.EnableCloseCalls(), row.closeEnabledCall ? 1 : 0);
  // Launching or stopping kills the tick; otherwise it keeps ticking.
  EXPECT_EQ(timers_.IsArmed(kTick), !row.launched && !row.closeEnabledCall);
}

// A launch uses up the request, so captureRequest goes from 1 to 0; offline and busy leave it at
// 1. Offline also stops the tick and calls the host. Busy does neither, so the tick that is still
// armed can start the pass later.
INSTANTIATE_TEST_SUITE_P(
    Starts, MailLoopStartTest,
    ::testing::Values(Start{"idleStarts", 1, 0, 0, true, 0, false},
                      Start{"offlineStops", 1, 1, 0, false, 1, true},
                      Start{"busyWaits", 1, 0, 1, false, 1, false},
                      Start{"noRequest", 0, 0, 0, false, 0, false}),
    [](const ::testing::TestParamInfo<Start>& info) { return info.param.name; });

TEST_F(MailLoopTest, TwoPassesOfTheSideNeverRunAtOnce) {
  router::SharedState().pollingValue = 1;
  list_->StartCapture();
  ASSERT_TRUE(timers_.Fire(kStart));  // launched, worker not run yet
  EXPECT_EQ(Mail().busy.load(), 1);
  list_->StartCapture();              // lost while busy
  // The launch stopped the tick, so it has to be armed by hand to try this way in.
  timers_.Arm(kTick, 1000);
  Mail().countdown = 1;
  ASSERT_TRUE(timers_.Fire(kTick));   // due, but busy
  // The launch also used up the request; it is set again so that busy is the only thing in the
  // way.
  Mail().captureRequest = 1;
  timers_.Arm(kStart, 1000);
  ASSERT_TRUE(timers_.Fire(kStart));
  // StartCapture, the tick and the start timer were each tried while the first worker was pending,
  // and none of them launched a second one.
  EXPECT_EQ(threads_.Started(), 1);
  threads_.RunPending();
  EXPECT_EQ(Mail().busy.load(), 0);
}

TEST_F(MailLoopTest, WorkerEndResetsTheCountdownAndRearmsTheTick) {
  router::SharedState().pollingValue = 60;
  list_->StartCapture();
  ASSERT_TRUE(timers_.Fire(kStart));
  threads_.RunPending();
  EXPECT_EQ(Mail().busy.load(), 0);
  EXPECT_EQ(Mail().countdown.load(), 60);
  EXPECT_TRUE(timers_.IsArmed(kTick));
  EXPECT_TRUE(host_.CloseEnabled());
  // The next pass starts 60 ticks after this one ended.
  for (int tick = 1; tick < 60; ++tick) ASSERT_TRUE(timers_.Fire(kTick));
  EXPECT_EQ(threads_.Started(), 1);
  // The 59 ticks above took the countdown from 60 to 1; this one takes it to 0 and launches.
  ASSERT_TRUE(timers_.Fire(kTick));
  EXPECT_EQ(threads_.Started(), 2);
}

TEST_F(MailLoopTest, PollingZeroKeepsCyclingAfterAPassThatEndedEarly) {
  router::SharedState().pollingValue = 0;
  // Continuous cycling repeats inside a running pass. This pass ends before its first cycle, so
  // the tick has to bring the next one.
  router::SharedState().continuousCycling = 1;
  list_->StartCapture();
  ASSERT_TRUE(timers_.Fire(kStart));
  threads_.RunPending();  // ends at once (no filter record)
  EXPECT_EQ(Mail().countdown.load(), 0);
  ASSERT_TRUE(timers_.Fire(kTick));  // 0 -> -1: still due
  EXPECT_EQ(threads_.Started(), 2);
}

TEST_F(MailLoopTest, AThreadThatCannotStartIsReportedAndRetried) {
  // The list may already hold lines, so the report is counted against what was there before.
  std::vector<std::string> before = list_->Lines();
  list_->StartCapture();
  threads_.FailNextStart();
  ASSERT_TRUE(timers_.Fire(kStart));
  // Busy was set for the launch and must be given back when the thread fails to start, or later
  // ticks would only wait.
  EXPECT_EQ(Mail().busy.load(), 0);
  EXPECT_TRUE(timers_.IsArmed(kTick));
  ASSERT_EQ(list_->GetCount(), static_cast<int>(before.size()) + 1);
  EXPECT_NE(list_->Lines().back().find("Unable to start the mail pass"), std::string::npos);
  Mail().countdown = 1;
  ASSERT_TRUE(timers_.Fire(kTick));
  // The failed start is not counted, so this is the retry.
  EXPECT_EQ(threads_.Started(), 1);
}

TEST_F(MailLoopTest, NullListWorkerClearsBusy) {
  Mail().busy = 1;
  // Even with no list to work on, the worker has to clear busy; a flag left at 1 would block every
  // later launch.
  EXPECT_EQ(CListBoxTMail::CaptureThread(nullptr), -1);
  EXPECT_EQ(Mail().busy.load(), 0);
}

TEST_F(MailLoopTest, OfflineWithoutStopTimersStillLetsTheTickStartAPass) {
  list_->StartCapture();
  // Set after StartCapture, which would clear it again.
  Mail().offline = 1;  // as WaitEndOfPass leaves it
  ASSERT_TRUE(timers_.Fire(kStart));
  EXPECT_EQ(threads_.Started(), 0);
  // The start timer found the side offline and stopped the tick as well, so it is armed again
  // here. The tick does not look at offline.
  timers_.Arm(kTick, 1000);
  Mail().countdown = 1;
  ASSERT_TRUE(timers_.Fire(kTick));
  EXPECT_EQ(threads_.Started(), 1);
  threads_.RunPending();
  EXPECT_EQ(Mail().offline.load(), 0) << "the pass clears offline first";
}

TEST_F(MailLoopTest, EnableCloseLeavesBusyFlagsToTheirPasses) {
  router::FaxSideState().busy = 1;
  Mail().captureRequest = 0;
  // The fax side is busy, so closing stays disabled and neither side's flags are touched.
  host_.EnableClose(1);
  EXPECT_FALSE(host_.CloseEnabled());
  EXPECT_EQ(router::FaxSideState().busy.load(), 1);
  EXPECT_EQ(Mail().captureRequest.load(), 0);
  router::FaxSideState().busy = 0;
  // With both sides idle, closing is enabled and both capture requests go back to 1.
  host_.EnableClose(1);
  EXPECT_TRUE(host_.CloseEnabled());
  EXPECT_EQ(Mail().captureRequest.load(), 1);
  EXPECT_EQ(router::FaxSideState().captureRequest.load(), 1);
}

TEST_F(MailLoopTest, WaitEndOfPassIsBoundedAndTakesBothSidesOffline) {
  // Nothing clears this flag during the wait, so the call can only end by running out of time.
  router::FaxSideState().busy = 1;
  const std::int64_t start = clock_->MonotonicMillis();
  EXPECT_FALSE(host_.WaitEndOfPass(0));
  EXPECT_GE(clock_->MonotonicMillis() - start, router::kWaitEndOfPassMillis);
  EXPECT_EQ(Mail().offline.load(), 1);
  EXPECT_EQ(router::FaxSideState().offline.load(), 1);
  router::FaxSideState().busy = 0;
  EXPECT_TRUE(host_.WaitEndOfPass(0));
}

TEST(MailLoopThreads, RealWorkerRunsThePassOnAnotherThread) {
  testsupport::TempDir install;
  testsupport::TempDir windows;
  testsupport::ScopedEnv windir("WINDIR", windows.path());
  // The DATA directory stays empty, so there is no filter record and the pass ends at once.
  std::filesystem::create_directories(install.path() + "/DATA");
  router::ResetContext();
  router::SetInstallDirectory(install.path());
  router::ResetRouterState();
  router::MailSideState().environmentOk = 1;
  router::ManualTimerSource timers;
  router::HeadlessMainHost host;
  router::HeadlessFaxSide fax;
  {
    // Inside its own block, so the list and then the thread starter are gone before the shared
    // state is reset.
    router::StdThreadStarter threads;
    CListBoxTMail list(timers, threads, host, fax);
    list.StartCapture();
    ASSERT_TRUE(timers.Fire(kStart));
    // Waits for the worker to finish; the checks below read what it leaves at its end.
    threads.JoinAll();
    EXPECT_EQ(router::MailSideState().busy.load(), 0);
    EXPECT_TRUE(timers.IsArmed(kTick));
  }
  router::ResetRouterState();
  router::ResetContext();
}

TEST(MailLoopQt, TimersArmedFromAWorkerFireInTheMainThread) {
  int argc = 1;
  char name[] = "mailloop_test";
  char* argv[] = {name, nullptr};
  // The application object comes before the timer source, as Qt timers need its event loop to
  // fire.
  QCoreApplication app(argc, argv);
  router::QtTimerSource timers;
  std::atomic<int> fired{0};
  std::atomic<bool> inMainThread{false};
  timers.SetHandler([&](int id) {
    if (id == 7) {
      inMainThread = QThread::currentThread() == app.thread();
      ++fired;
    }
  });
  std::thread worker([&] {
    timers.Arm(7, 10);
    timers.Arm(8, 10);
    timers.Kill(8);
  });
  // The worker has ended before any event is processed, so the armed timer must outlive the thread
  // that asked for it.
  worker.join();
  QElapsedTimer waited;
  waited.start();
  // Runs the event loop by hand, for 5 seconds at most, so that a timer that does not fire fails
  // the test instead of hanging it.
  while (fired.load() == 0 && waited.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_EQ(fired.load(), 1);
  EXPECT_TRUE(inMainThread.load());
}

}  // namespace
