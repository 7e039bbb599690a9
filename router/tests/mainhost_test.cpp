// The headless main host: what the fax side calls of it (progress with its
// line, the mail side's wake-up, the conversion service) and the wait for
// a side's pass.
#include <thread>

#include "msgkit/mvia.h"
#include "router/faxside.h"
#include "router/listservice.h"
#include "router/mainhost.h"
#include "routertest.h"

namespace {

class MainHostTest : public routertest::RouterTest {
 protected:
  // The router state sits behind free functions and outlives a fixture, so offline flags or a busy
  // mark from an earlier test would carry over without this reset. The base SetUp comes first.
  void SetUp() override {
    RouterTest::SetUp();
    router::ResetRouterState();
  }
};

// Event 2 carries a page and event 3 a percentage. The second line still says page 4, so the host
// must keep the page between calls.
TEST_F(MainHostTest, ProgressUpdatesReachTheSinkAsOneLineEach) {
  router::HeadlessMainHost host;
  std::vector<std::string> lines;
  host.SetProgressSink([&](const std::string& line) { lines.push_back(line); });
  EXPECT_EQ(host.UpdateConversionProgress(2, 4), 1);
  EXPECT_EQ(host.UpdateConversionProgress(3, 75), 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Conversion progress: event 2, value 4, page 4, 0 %");
  EXPECT_EQ(lines[1], "Conversion progress: event 3, value 75, page 4, 75 %");
  EXPECT_EQ(host.Rendering().totalPages.load(), 1);
  EXPECT_EQ(host.Display().position, 75);
  // This call shows the label but leaves the progress controls hidden; they need their own call,
  // ShowProgressControls.
  host.ShowConversionProgress(1);
  EXPECT_TRUE(host.Display().labelVisible);
  EXPECT_FALSE(host.Display().progressVisible);
  EXPECT_EQ(host.Display().pageText, "");
  host.ShowProgressControls(1);
  EXPECT_TRUE(host.Display().progressVisible);
  EXPECT_EQ(host.GetFreeResources(), 80);
  EXPECT_EQ(host.CriticalResources(), 25);
}

TEST_F(MainHostTest, WakeMailSideRunsTheMailSidesStart) {
  router::HeadlessMainHost host;
  host.WakeMailSide();  // nothing set: nothing happens
  int woken = 0;
  host.SetMailWake([&] { ++woken; });
  // join() orders the thread's increment before the check, so woken can stay a plain int.
  std::thread([&] { host.WakeMailSide(); }).join();
  EXPECT_EQ(woken, 1);
  // Calls are counted even with no wake-up set: two calls, one wake.
  EXPECT_EQ(host.WakeMailSideCalls(), 2);
}

TEST_F(MainHostTest, CreateServiceForTFaxReplacesServfaxWithTheConversionService) {
  router::SetFaxServerCode(23);
  testsupport::WriteFile(Data("SERVFAX.DAT"), "damaged");
  router::HeadlessMainHost host;
  host.CreateServiceForTFax();
  CListService list;
  ASSERT_EQ(list.LoadService(Data("SERVFAX.DAT")), 1);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.Services.front()->ServiceName, "conversion");
  EXPECT_EQ(list.Services.front()->ViaIn, MVIA_CONVERSION);
  EXPECT_EQ(list.Services.front()->ViaOut, MVIA_FAXSERVER);
}

TEST_F(MainHostTest, WaitSideIdleSetsBothOfflineAndGivesUpAfterFiftySeconds) {
  router::MailSideState().busy = 1;
  // Side 1 is the mail side, whose busy mark is never cleared here, so the wait runs to its bound.
  // Side 0 is the fax side.
  EXPECT_FALSE(router::WaitSideIdle(1));  // the fake clock runs through the bound
  EXPECT_EQ(router::MailSideState().offline.load(), 1);
  EXPECT_EQ(router::FaxSideState().offline.load(), 1);
  EXPECT_TRUE(router::WaitSideIdle(0));  // the fax side is idle
  // The mark is global and must not reach the next test.
  router::MailSideState().busy = 0;
}

TEST_F(MainHostTest, TheHeadlessFaxSideKeepsEveryConvMailButSixty) {
  router::HeadlessFaxSide fax;
  EXPECT_EQ(fax.OnConvMail(5, 0), 0);
  // The return value is 0 for mail 60 as well, so only ConvMails() shows that it was left out.
  EXPECT_EQ(fax.OnConvMail(60, 1), 0);
  EXPECT_EQ(fax.OnConvMail(2, 50), 0);
  EXPECT_EQ(fax.ConvMails(), (std::vector<std::pair<int, int>>{{5, 0}, {2, 50}}));
}

}  // namespace
