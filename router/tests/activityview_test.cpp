#include "router/activityview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <atomic>
#include <chrono>
#include <thread>

#include "msgkit/service.h"
#include "routertest.h"

// Drawing text loads fontconfig's cache, which that library keeps for the
// life of the process; the leak checker is told so, nothing of ours is
// hidden.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace {

using routertest::RouterTest;

// One application for the whole run, never destroyed: Qt's own statics may
// be gone by the time static destructors run at exit.
QApplication& App() {
  static int argc = 1;
  static char name[] = "router_activityview_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Runs the event loop until `done` holds or five seconds have passed.
template <typename Done>
bool PumpUntil(Done done) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return done();
}

class ActivityViewTest : public RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    App();
  }
};

TEST_F(ActivityViewTest, LinesFromAWorkerThreadReachTheView) {
  CListBoxActivity model;
  model.SetMailSource();
  model.SetLineLimit(7);
  model.SetPlainMode();
  model.AddLine("before the view", 0, "");
  CActivityListView view(&model);
  view.resize(400, 200);
  view.show();
  std::thread worker([&model] {
    for (int i = 0; i < 20; ++i) model.AddLogLine("pass " + std::to_string(i), 1, "");
  });
  worker.join();
  ASSERT_TRUE(PumpUntil([&] {
    return view.count() == 7 && view.item(6)->text().endsWith("pass 19");
  }));
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(view.item(i)->text(),
              QString::fromStdString("05-03-14 09:30:05  MGWMAIL    - (I) -    pass " +
                                     std::to_string(13 + i)));
  }
}

TEST_F(ActivityViewTest, OwnerDrawnLinesAreDrawnWithTheirIcons) {
  CListBoxActivity model;
  CService service;
  service.Description = "Courrier \xE9lectronique";  // Windows-1252 e acute
  std::string state;
  model.AddServiceStateLine(&service, 1, 27, state, 0, "");
  model.AddServiceLine(&service, 10, "installed", 1, "");
  CActivityListView view(&model);
  view.resize(400, 100);
  view.show();
  ASSERT_TRUE(PumpUntil([&] { return view.count() == 2; }));
  EXPECT_EQ(view.item(0)->text(), QString::fromUtf8("27  Courrier \u00e9lectronique enabled"));
  QStyleOptionViewItem option;
  EXPECT_EQ(view.itemDelegate()->sizeHint(option, view.model()->index(0, 0)).height(), 15);

  // The icon column of the first line (no stamp: icon at 1) shows the tile.
  const QImage shot = view.viewport()->grab().toImage();
  const QImage icon = ActivityIcon("27").toImage();
  const QRect row = view.visualItemRect(view.item(0));
  EXPECT_EQ(shot.pixelColor(row.left() + 1 + 1, row.top() + 7), icon.pixelColor(1, 7));
  EXPECT_EQ(ActivityIcon("27").size(), QSize(20, 15));
}

// A status line whose text is wider than its column moves every status to
// the right of the widest text, so that no name is cut and the statuses
// stay in one column; a short one keeps the column at 211 (131 without a
// stamp), and a cleared list starts again from there.
TEST_F(ActivityViewTest, TheStatusColumnMakesRoomForTheWidestText) {
  CListBoxActivity model;
  CService shortName, longName;
  shortName.Description = "SMTP";
  longName.Description = "Novell GroupWise Enterprise Messaging";
  std::string state;
  model.AddServiceStateLine(&shortName, 1, 27, state, 0, "");
  CActivityListView view(&model);
  view.resize(600, 100);
  view.show();
  ASSERT_TRUE(PumpUntil([&] { return view.count() == 1; }));
  EXPECT_EQ(view.StatusColumn(true), 211);
  EXPECT_EQ(view.StatusColumn(false), 131);

  model.AddServiceStateLine(&longName, 0, 4, state, 0, "");
  ASSERT_TRUE(PumpUntil([&] { return view.count() == 2; }));
  const int textEnd = 31 + view.fontMetrics().horizontalAdvance(
                               QString::fromStdString(longName.Description));
  EXPECT_GT(view.StatusColumn(false), textEnd);
  EXPECT_EQ(view.StatusColumn(true), view.StatusColumn(false) + 80);

  model.ResetContent();
  ASSERT_TRUE(PumpUntil([&] { return view.count() == 0; }));
  EXPECT_EQ(view.StatusColumn(true), 211);
}

TEST_F(ActivityViewTest, ViewCanGoWhileWorkersStillAddLines) {
  CListBoxActivity model;
  model.SetLineLimit(7);
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    while (!stop) model.AddLine("busy", 0, "");
  });
  // The views must come and go while the worker is really adding lines:
  // on a loaded machine it may not have run yet.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (model.GetCount() < 7 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::yield();
  for (int i = 0; i < 20; ++i) {
    auto view = std::make_unique<CActivityListView>(&model);
    QCoreApplication::processEvents();
    view.reset();
    QCoreApplication::processEvents();
  }
  stop = true;
  worker.join();
  EXPECT_EQ(model.GetCount(), 7);
}

}  // namespace
