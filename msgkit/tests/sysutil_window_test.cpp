// The message pump, window placement, dialog icons and the folder picker.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "msgkit/sysutil_window.h"
#include "platform/clock.h"
#include "testsupport/testsupport.h"

namespace {

// Runs, like the next two tests, before WindowTest creates the QApplication: googletest takes test
// suites in the order they are defined unless told to shuffle.
TEST(PumpWaitingMessages, WithoutAnApplicationReturnsAtOnce) {
  EXPECT_EQ(PumpWaitingMessages(0), 1);
}

// In the first cycle the check counts its calls and is never true, so only the time limit can end
// it: 50 ms, slept on the fake clock. In the second the check turns true at its third call and
// ends the cycle there. A null check gives false.
TEST(PumpCycle, LastsFiftyMillisecondsOnTheClockAndEndsWhenTheCheckSaysSo) {
  platform::FakeClock clock(1000);
  platform::SetCurrentClock(&clock);
  int iterations = 0;
  EXPECT_FALSE(PumpCycle([&] { return ++iterations < 0; }));
  EXPECT_EQ(clock.SleptMillis(), 50);
  EXPECT_GT(iterations, 1);
  iterations = 0;
  EXPECT_TRUE(PumpCycle([&] { return ++iterations == 3; }));
  EXPECT_EQ(iterations, 3);
  EXPECT_FALSE(PumpCycle(nullptr));
  // The clock is a local, so the global pointer must let go of it before the test returns. The
  // checks above, being EXPECTs, do not return early when they fail.
  platform::SetCurrentClock(nullptr);
}

TEST(BrowseForFolder, WithoutAScreenGivesNoFolder) {
  char path[300];
  std::memset(path, 'x', sizeof path);
  EXPECT_EQ(BrowseForFolder(path, sizeof path, "Choose", nullptr), 0);
  EXPECT_EQ(path[0], 'x');
}

class WindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QApplication keeps a reference to argc and uses argv for as long as it lives, so these must
    // outlast this function.
    static int argc = 1;
    static char name[] = "msgkit_sysutil_window_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  static QApplication* app_;
};
QApplication* WindowTest::app_ = nullptr;

TEST_F(WindowTest, PumpRunsWhatIsWaiting) {
  int ran = 0;
  QMetaObject::invokeMethod(app_, [&] { ++ran; }, Qt::QueuedConnection);
  QMetaObject::invokeMethod(app_, [&] { ++ran; }, Qt::QueuedConnection);
  EXPECT_EQ(PumpWaitingMessages(0), 1);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(PumpWaitingMessages(0), 1);  // nothing waiting: returns
}

TEST_F(WindowTest, PumpStopsWhileEventsKeepComing) {
  std::atomic<int> ran{0};
  bool stop = false;
  // Each run posts the next one, so the queue never runs dry and the pump has to give up by
  // itself, within two seconds of real time.
  std::function<void()> repost = [&] {
    ++ran;
    if (!stop) QMetaObject::invokeMethod(app_, repost, Qt::QueuedConnection);
  };
  QMetaObject::invokeMethod(app_, repost, Qt::QueuedConnection);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PumpWaitingMessages(0), 1);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_GT(ran.load(), 1);
  // One event is still queued and refers to this test's locals. With stop set it runs once more
  // without posting again, so none is left to touch them after the test ends.
  stop = true;
  PumpWaitingMessages(0);
}

TEST_F(WindowTest, PumpCycleRunsWaitingEventsOnTheMainThread) {
  bool ran = false;
  QTimer::singleShot(0, [&] { ran = true; });
  EXPECT_TRUE(PumpCycle([&] { return ran; }));
}

TEST_F(WindowTest, PumpOnAThreadWithoutAnEventLoopLeavesTheMainQueueAlone) {
  int ran = 0;
  QMetaObject::invokeMethod(app_, [&] { ++ran; }, Qt::QueuedConnection);
  int result = 0;
  std::thread worker([&] { result = PumpWaitingMessages(0); });
  worker.join();
  EXPECT_EQ(result, 1);
  EXPECT_EQ(ran, 0);
  PumpWaitingMessages(0);
  EXPECT_EQ(ran, 1);
}

TEST_F(WindowTest, CenterWindowOnScreenKeepsTheSizeAndShows) {
  QWidget window;
  window.resize(200, 100);
  window.move(0, 0);
  CenterWindowOnScreen(&window);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.size(), QSize(200, 100));
  // Integer halves can shift a centre by a pixel, hence the tolerance. An area of 800 spans 0 to
  // 799 with centre 399; a window of 200 placed at 300 spans 300 to 499, centre 399 too.
  const QPoint screenCentre = window.screen()->availableGeometry().center();
  const QPoint centre = window.geometry().center();
  EXPECT_LE(std::abs(centre.x() - screenCentre.x()), 2);
  EXPECT_LE(std::abs(centre.y() - screenCentre.y()), 2);
  CenterWindowOnScreen(nullptr);  // nothing to do
}

TEST_F(WindowTest, DrawDialogIconShowsTheIconOnTheItem) {
  testsupport::TempDir dir;
  const std::string iconPath = dir.file("alert.png");
  QImage image(16, 16, QImage::Format_ARGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(iconPath)));

  QWidget dialog;
  auto* label = new QLabel(&dialog);
  // Items are found by number through the object name, so "5" is item 5. A label takes the picture
  // itself; the plain widget "6" gets a child label at (0, 0), and drawing again leaves just one.
  label->setObjectName("5");
  auto* frame = new QWidget(&dialog);
  frame->setObjectName("6");
  DrawDialogIcon(&dialog, 5, iconPath.c_str());
  EXPECT_FALSE(label->pixmap().isNull());
  DrawDialogIcon(&dialog, 6, iconPath.c_str());
  DrawDialogIcon(&dialog, 6, iconPath.c_str());  // drawn again, not twice
  const auto drawn = frame->findChildren<QLabel*>();
  ASSERT_EQ(drawn.size(), 1);
  EXPECT_FALSE(drawn[0]->pixmap().isNull());
  EXPECT_EQ(drawn[0]->pos(), QPoint(0, 0));
  DrawDialogIcon(&dialog, 7, iconPath.c_str());  // no such item
  DrawDialogIcon(&dialog, 5, dir.file("missing.png").c_str());
  EXPECT_FALSE(label->pixmap().isNull());
}

TEST_F(WindowTest, BrowseForFolderRefusesSmallBuffersAndHasNoPickerOffscreen) {
  char small[100];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(BrowseForFolder(small, sizeof small, "Choose", nullptr), 0);
  EXPECT_EQ(small[0], 'x');
  char path[260];
  std::memset(path, 'x', sizeof path);
  EXPECT_EQ(BrowseForFolder(path, sizeof path, "Choose", nullptr), 0);
  EXPECT_EQ(path[0], 'x');
  EXPECT_EQ(BrowseForFolder(nullptr, 300, "Choose", nullptr), 0);
}

TEST_F(WindowTest, ScriptedPickersStartAtThePathGivenAndMayCancel) {
  std::vector<std::string> seen;
  std::string answer = "/srv/users.txt";
  // The script holds references to seen and answer, so a later change of answer is what the next
  // call returns, and the previous picker must be put back before the two go out of scope.
  PathPicker previous = SetPathPicker(
      [&](PathPickerKind kind, const std::string& start, const std::string& extension) {
        seen.push_back((kind == PathPickerKind::kFolder ? "folder " : "file ") + start + " " +
                       extension);
        return answer;
      });
  char path[300] = "/srv/old/list.txt";
  EXPECT_EQ(BrowseForFile(path, sizeof path, "txt", nullptr), 1);
  EXPECT_STREQ(path, "/srv/users.txt");
  std::strcpy(path, "/srv/gate");
  answer = "/srv/gate2";
  EXPECT_EQ(BrowseForFolder(path, sizeof path, "", nullptr), 1);
  EXPECT_STREQ(path, "/srv/gate2");
  answer.clear();  // Cancel leaves the path alone
  EXPECT_EQ(BrowseForFile(path, sizeof path, "", nullptr), 0);
  EXPECT_STREQ(path, "/srv/gate2");
  answer = std::string(400, 'a');  // does not fit
  EXPECT_EQ(BrowseForFolder(path, sizeof path, "", nullptr), 0);
  EXPECT_STREQ(path, "/srv/gate2");
  // The cancelled and the over-long answer are listed too, since the picker is asked before its
  // answer is judged. Calls without an extension end in the space.
  EXPECT_EQ(seen, (std::vector<std::string>{"file /srv/old/list.txt txt", "folder /srv/gate ",
                                            "file /srv/gate2 ", "folder /srv/gate2 "}));
  SetPathPicker(previous);
  // Without a script and without a screen: no picker.
  EXPECT_EQ(BrowseForFile(path, sizeof path, "", nullptr), 0);
}

}  // namespace
