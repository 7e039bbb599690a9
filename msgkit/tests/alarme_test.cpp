// The alert box: its texts, the alert functions, where alerts go without a
// screen, and the box itself on the offscreen platform.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "msgkit/alarme.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/resources.h"

namespace {

// Collects the trace lines of alerts shown to nobody.
class TraceLines {
 public:
  // The installed function holds `this`, so the object must stay where it is until the destructor
  // takes the function out again. The lock is needed because an alert may be raised on a worker
  // thread.
  TraceLines() {
    msgkit::SetAlertTrace([this](const std::string& line) {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~TraceLines() { msgkit::SetAlertTrace(nullptr); }
  std::vector<std::string> lines() const {
    // The copy is made under the lock, so the caller can compare it while another thread still
    // adds lines.
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class ApplicationNameGuard {
 public:
  explicit ApplicationNameGuard(const std::string& name) { msgkit::SetApplicationName(name); }
  // The name is state of the whole process. Clearing it lets later tests see the fallback names
  // again, which ApplicationName.DefaultsToTheProgramName relies on.
  ~ApplicationNameGuard() { msgkit::SetApplicationName(""); }
};

TEST(CAlarme, SetTextsPutsTheMessageOnTheSecondLine) {
  CAlarme alert;
  EXPECT_EQ(alert.Message, "");
  EXPECT_EQ(alert.Parent(), nullptr);
  alert.SetTexts("Caption", "Unable to read service file.");
  EXPECT_EQ(alert.Caption, "Caption");
  // SetTexts puts a line end in front of the message, which is what moves it to the second line.
  EXPECT_EQ(alert.Message, "\r\nUnable to read service file.");
}

TEST(CAlarme, WithoutAnApplicationTheAlertIsTracedAndAnsweredAtOnce) {
  TraceLines trace;
  CAlarme alert;
  alert.SetTexts("E-Mail Gateway", "Wrong input.\r\nTry again.");
  EXPECT_EQ(alert.DoModal(), 1);
  // The line end in front is dropped. The inner one turns into two blanks, one for each of its
  // bytes.
  EXPECT_EQ(trace.lines(),
            std::vector<std::string>{"ALERT E-Mail Gateway: Wrong input.  Try again."});
}

TEST(CAlarme, AWorkerThreadIsNeverBlocked) {
  TraceLines trace;
  // The worker writes this and the test reads it after join(), so it needs no lock.
  int answer = 0;
  std::thread worker([&] {
    CAlarme alert;
    alert.SetTexts("Gateway", "from a worker");
    answer = alert.DoModal();
  });
  worker.join();
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(trace.lines(), std::vector<std::string>{"ALERT Gateway: from a worker"});
}

TEST(AlertTraceLine, IsOneLineWhateverTheTextsHold) {
  CAlarme alert;
  // The length 10 is given because the text holds a NUL; without it the string would end after
  // "Cap\ntion".
  alert.Caption = std::string("Cap\ntion\0x", 10);
  alert.Message = "\r\n  line one\rline two\n";
  // Line ends and the NUL inside the texts become blanks, while blanks and line ends around the
  // message are cut. The result is a single trace line.
  EXPECT_EQ(msgkit::AlertTraceLine(alert), "ALERT Cap tion x: line one line two");
}

TEST(WithApplicationName, ReplacesEveryPlaceholder) {
  ApplicationNameGuard name("E-Mail Gateway");
  EXPECT_EQ(msgkit::ApplicationName(), "E-Mail Gateway");
  EXPECT_EQ(msgkit::WithApplicationName("%s - %s"), "E-Mail Gateway - E-Mail Gateway");
  EXPECT_EQ(msgkit::WithApplicationName("plain"), "plain");
}

TEST(ApplicationName, DefaultsToTheProgramName) {
  EXPECT_EQ(msgkit::ApplicationName(), "msgkit_alarme_test");
}

// Runs the alert functions against the real text table, with a sink that records each alert
// instead of showing it. The sink is declared before the object that installs its address, so it
// is destroyed after that object.
class AlertFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = platform::JoinPath(MGW_BIN_DIR, platform::kResourceLibraryName);
    // A build without the language resources skips these tests instead of failing them.
    if (!platform::Exists(path)) GTEST_SKIP() << "language resource library not built: " << path;
    std::string error;
    ASSERT_TRUE(platform::Resources().Load(path, &error)) << error;
  }
  ApplicationNameGuard name_{"E-Mail Gateway"};
  msgkit::RecordingAlertSink sink_;
  msgkit::ScopedAlertSink scoped_{&sink_};
};

TEST_F(AlertFunctionsTest, TextsComeFromTheTableWithTheApplicationName) {
  ShowAlarmeId(33643);
  // The first number selects the caption and the second the message. The application name is put
  // into both, as the expected texts of the second alert show.
  ShowAlarmeIds(2, 51458);
  ShowAlarmeIdsText(2, 33643, " SERVMAIL.DAT");
  ShowAlarmeText(2, "%s stops.");
  ShowAlarmeIds(64999, 64998);  // missing texts are empty
  const auto shown = sink_.shown();
  // The size is asserted first, since the lines below index into the list.
  ASSERT_EQ(shown.size(), 5u);
  EXPECT_EQ(shown[0].caption, "E-Mail Gateway");
  EXPECT_EQ(shown[0].message, "\r\nUnable to read service file.");
  EXPECT_EQ(shown[1].caption, "E-Mail Gateway");
  EXPECT_EQ(shown[1].message,
            "\r\nSystem resources are low. Close some programs so that E-Mail Gateway "
            "keeps working.");
  EXPECT_EQ(shown[2].message, "\r\nUnable to read service file. SERVMAIL.DAT");
  EXPECT_EQ(shown[3].message, "\r\nE-Mail Gateway stops.");
  EXPECT_EQ(shown[4].caption, "");
  // Even without a text the alert is raised, and its message is just the line end that SetTexts
  // adds.
  EXPECT_EQ(shown[4].message, "\r\n");
  for (const auto& s : shown) EXPECT_EQ(s.parent, nullptr);
}

// The Qt part, with an application on the offscreen platform.
class AlarmeQtTest : public ::testing::Test {
 protected:
  // QApplication keeps referring to argc and argv for its whole life, so they are static and not
  // locals of this function.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "msgkit_alarme_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  // Deleting the application here leaves none behind for suites that expect to run without one.
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  static QApplication* app_;
};
QApplication* AlarmeQtTest::app_ = nullptr;

TEST_F(AlarmeQtTest, TheBoxShowsCaptionAndMessage) {
  CAlarme alert;
  alert.SetTexts("\xC9tat du service", "Unable to read <b>service</b> file.");
  // The caller owns the box that CreateAlarmeDialog returns, hence the unique_ptr.
  std::unique_ptr<QMessageBox> box(msgkit::CreateAlarmeDialog(alert));
  box->show();
  ASSERT_TRUE(box->isVisible());
  // The box and its children carry numbers as object names, and the lookups below depend on them:
  // 18 is the message label, 1 is OK, 6 is Yes and 7 is No.
  EXPECT_EQ(box->objectName(), "130");
  // The caption went in as Windows-1252, where C9 is the accented capital E; in UTF-8 the same
  // letter is C3 89.
  EXPECT_EQ(box->windowTitle(), QString::fromUtf8("\xC3\x89tat du service"));
  auto* label = box->findChild<QLabel*>("18");
  ASSERT_NE(label, nullptr);
  // The "\r\n" in front arrives in the label as a plain "\n", and the tags stay visible as text.
  EXPECT_EQ(label->text(), "\nUnable to read <b>service</b> file.");
  EXPECT_EQ(label->textFormat(), Qt::PlainText);  // never taken for markup
  EXPECT_TRUE(label->isVisible());
  auto* ok = box->findChild<QPushButton*>("1");
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text(), "&OK");
  // click() runs the connected slots before it returns, so the box is hidden at the next line
  // without an event loop.
  ok->click();
  EXPECT_FALSE(box->isVisible());
}

TEST_F(AlarmeQtTest, OffscreenCountsAsNoScreen) {
  TraceLines trace;
  EXPECT_FALSE(msgkit::AlertScreenAvailable());
  CAlarme alert;
  alert.SetTexts("Gateway", "nobody sees this");
  EXPECT_EQ(alert.DoModal(), 1);  // returns without waiting for a click
  EXPECT_EQ(trace.lines(), std::vector<std::string>{"ALERT Gateway: nobody sees this"});
}

TEST_F(AlarmeQtTest, TheParentWindowReachesTheSink) {
  // The 7 is the sink's answer to alerts that are not questions. DoModal hands it back, which
  // shows that the sink and not a box answered.
  msgkit::RecordingAlertSink sink(7);
  msgkit::ScopedAlertSink scoped(&sink);
  QWidget parent;
  ShowAlarmeIdParent(&parent, 64999);
  ShowAlarmeIdsParent(&parent, 64999, 64998);
  CAlarme alert(&parent);
  EXPECT_EQ(alert.DoModal(), 7);
  const auto shown = sink.shown();
  ASSERT_EQ(shown.size(), 3u);
  for (const auto& s : shown) EXPECT_EQ(s.parent, &parent);
}

TEST_F(AlarmeQtTest, QuestionsAreAnsweredNoWhereNobodyCanAnswer) {
  TraceLines trace;
  CAlarme question;
  question.Style = CAlarme::Kind::kQuestion;
  question.SetTexts("Gateway", "remove it?");
  EXPECT_EQ(question.DoModal(), 0);  // offscreen: No, without waiting
  int fromWorker = -1;
  // The same question object is used again, but join() ends the worker before the main thread goes
  // on, so the two never overlap.
  std::thread worker([&] { fromWorker = question.DoModal(); });
  worker.join();
  EXPECT_EQ(fromWorker, 0);
  // One line from the main thread and one from the worker.
  EXPECT_EQ(trace.lines().size(), 2u);
  CAlarme stop;
  stop.Style = CAlarme::Kind::kStop;
  // A stop alert has nothing to decide, so its unattended answer is 1, as for a plain alert, and
  // not the 0 of a question.
  EXPECT_EQ(stop.DoModal(), 1);
}

TEST_F(AlarmeQtTest, QuestionAndStopBoxesShowTheirButtonsAndIcons) {
  CAlarme question;
  question.Style = CAlarme::Kind::kQuestion;
  question.SetTexts("Gateway", "remove it?");
  std::unique_ptr<QMessageBox> box(msgkit::CreateAlarmeDialog(question));
  EXPECT_EQ(box->icon(), QMessageBox::Question);
  ASSERT_NE(box->findChild<QPushButton*>("6"), nullptr);
  ASSERT_NE(box->findChild<QPushButton*>("7"), nullptr);
  EXPECT_EQ(box->findChild<QPushButton*>("6")->text(), "&Yes");
  // A question offers Yes and No in place of OK, so no child is named "1".
  EXPECT_EQ(box->findChild<QPushButton*>("1"), nullptr);
  CAlarme stop;
  stop.Style = CAlarme::Kind::kStop;
  std::unique_ptr<QMessageBox> stopBox(msgkit::CreateAlarmeDialog(stop));
  EXPECT_EQ(stopBox->icon(), QMessageBox::Critical);
  EXPECT_NE(stopBox->findChild<QPushButton*>("1"), nullptr);
}

TEST_F(AlarmeQtTest, TheRecordingSinkAnswersQuestionsInOrderThenNo) {
  msgkit::RecordingAlertSink sink;
  msgkit::ScopedAlertSink scoped(&sink);
  // Only questions use up these answers. The first takes the 1, the stop box between them takes
  // none, the second takes the 0, and the third finds the list empty.
  sink.AnswerQuestions({1, 0});
  EXPECT_EQ(AskQuestionIdText(nullptr, 64999, " old"), 1);
  ShowStopBoxId(nullptr, 64999);
  EXPECT_EQ(AskQuestionIdText(nullptr, 64999, ""), 0);
  EXPECT_EQ(AskQuestionIdText(nullptr, 64999, ""), 0);  // none left: No
  const auto shown = sink.shown();
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].kind, CAlarme::Kind::kQuestion);
  // The table has no text 64999, so the message is the line end followed by the extra text alone.
  EXPECT_EQ(shown[0].message, "\r\n old");
  EXPECT_EQ(shown[1].kind, CAlarme::Kind::kStop);
}

TEST_F(AlarmeQtTest, TheApplicationsNameIsUsedWhenNoneWasSet) {
  QCoreApplication::setApplicationName("Gateway Test");
  EXPECT_EQ(msgkit::ApplicationName(), "Gateway Test");
  // A name set through msgkit wins over the one Qt holds, which is used only as long as none was
  // set.
  ApplicationNameGuard name("Set By Program");
  EXPECT_EQ(msgkit::ApplicationName(), "Set By Program");
}

}  // namespace
