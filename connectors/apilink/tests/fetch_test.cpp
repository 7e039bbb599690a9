// Fetching record files: which file is taken, what its name becomes, what
// reaches the message, and the records that must neither block the others
// nor be refused too early.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "connectors/apilink/tests/apilinktest.h"
#include "connectors/apilink/viamgwdll.h"
#include "msgkit/message.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace {

using apilinktest::RecordTree;
using mgw32dll::Function;
using Names = std::vector<std::string>;

// Counts one function in the library's call log. Reading the log does not empty it, so it can be
// asked repeatedly within a test.
int CountCalls(Function function) {
  int count = 0;
  for (const mgw32dll::Call& call : mgw32dll::Calls())
    if (call.function == function) ++count;
  return count;
}

// A clock for open retries: every sleep moves it on, and a hook runs at the
// n-th sleep (to let go of a file that was held).
class RetryClock : public platform::Clock {
 public:
  // atSleep counts from 1. With 0 the hook would not run, since the counter is raised before it is
  // compared.
  RetryClock(int atSleep, std::function<void()> hook) : atSleep_(atSleep), hook_(std::move(hook)) {}
  // Both clocks derive from millis_, so they move together. After 2500 ms this gives 1,000,002, as
  // the division drops the rest.
  std::int64_t Now() const override { return 1'000'000 + millis_ / 1000; }
  std::int64_t MonotonicMillis() const override { return millis_; }
  void Sleep(std::int64_t millis) override {
    // A sleep of 0 or less still counts as 1 ms, so a loop waiting for a deadline on this clock
    // can't stand still.
    millis_ += millis > 0 ? millis : 1;
    // The time has already moved on when the hook runs, and equality lets it run once. The test of
    // hook_ is needed because calling an empty std::function throws.
    if (++sleeps_ == atSleep_ && hook_) hook_();
  }
  int sleeps() const { return sleeps_; }

 private:
  int atSleep_;
  std::function<void()> hook_;
  std::int64_t millis_ = 0;
  int sleeps_ = 0;
};

class ClockScope {
 public:
  // The clock is borrowed and must outlive the scope, so tests declare it first.
  explicit ClockScope(platform::Clock* clock) { platform::SetCurrentClock(clock); }
  // Runs as well when an ASSERT leaves the test early. It sets null and not the clock that was
  // there before, so scopes can't be nested.
  ~ClockScope() { platform::SetCurrentClock(nullptr); }
};

// A fetch does three things that are checked together: it renames the file from TRO to $RO, leaves
// the full path in SvcText33 for later steps, and passes the filled record to the library, which
// writes it into the message.
TEST(GetNextMessage, ResultRecordIsMarkedAndFillsTheMessage) {
  RecordTree tree;
  tree.Drop("result_full.TRO", "A.TRO");
  CMessage message;
  CViaMgwDll driver(&tree.service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1);

  EXPECT_EQ(tree.Records(), Names{"A.$RO"});
  EXPECT_EQ(tree.service.SvcText33, tree.in("A.$RO"));
  EXPECT_STREQ(driver.ResultRecord.email, "ann.smith@example.org");
  EXPECT_EQ(message.QSMessageID, "MSG00042");
  EXPECT_EQ(message.QSMessageStatus, "SENT");
  EXPECT_EQ(message.QSAddrNum, "1");
  EXPECT_EQ(message.QSAddrStatus, "OK");
  EXPECT_EQ(message.Subject, "Fax sent: Quarterly report");
  // Guards the front() below, which is undefined on an empty list.
  ASSERT_EQ(message.RecipientCount, 1);
  EXPECT_EQ(message.Recipients.front()->Address, "ann.smith@example.org");

  const std::vector<mgw32dll::Call> calls = mgw32dll::Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].function, Function::kTroResultToMessage);
  EXPECT_EQ(calls[0].argument, 1);  // line 5 is not empty
}

TEST(GetNextMessage, ReceptionRecordOfSixLines) {
  RecordTree tree("reception");
  tree.Drop("reception.TRO", "R1.TRO");
  CMessage message;
  // A value set beforehand tells "left alone" from "set to empty".
  message.QSMessageID = "earlier";
  CViaMgwDll driver(&tree.service, &message);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(CountCalls(Function::kTroSubmitToMessage), 1);
  EXPECT_EQ(message.Status, 4);
  EXPECT_EQ(message.Subject, "Incoming fax from +44 20 7946 0000");  // CR dropped
  // Pages and channel share the sixth line of the record, which is split at its slash.
  EXPECT_EQ(driver.SubmitRecord.pages, 12);
  EXPECT_EQ(driver.SubmitRecord.channel, 3);
  EXPECT_EQ(message.QSMessageID, "earlier");  // a reception record has no QS texts
  EXPECT_EQ(tree.Records(), Names{"R1.$RO"});
}

TEST(GetNextMessage, LineCountDecidesTheRecordAndTheQsTexts) {
  const std::string full = testsupport::ReadFile(std::string(MGW_TEST_DATA_DIR) + "/result_full.TRO");
  auto firstLines = [&](int count) {
    std::size_t end = 0;
    // After each turn, end stands just behind a line feed. The fixture needs at least count of
    // them: a failed find gives npos, which wraps to 0 with the + 1 and would start the search
    // again.
    for (int i = 0; i < count; ++i) end = full.find('\n', end) + 1;
    return full.substr(0, end);
  };
  // The rows sit on both sides of each limit: 6 and 7 for the layout, 13 and 14 for the QS texts.
  // With 14 lines the id is present, and the status is emptied instead of keeping its old text.
  struct Case {
    int lines;
    Function called;
    const char* id;
    const char* status;
  } cases[] = {
      {6, Function::kTroSubmitToMessage, "keep", "keep"},
      {7, Function::kTroResultToMessage, "keep", "keep"},
      {13, Function::kTroResultToMessage, "keep", "keep"},
      {14, Function::kTroResultToMessage, "MSG00042", ""},  // the missing ones empty
      {17, Function::kTroResultToMessage, "MSG00042", "SENT"},
  };
  for (const Case& c : cases) {
    RecordTree tree;
    // The full record gets an 18th line, which does not count.
    testsupport::WriteFile(tree.in("X.TRO"),
                           firstLines(c.lines) + (c.lines == 17 ? "ignored\n" : ""));
    CMessage message;
    message.QSMessageID = "keep";
    message.QSMessageStatus = "keep";
    CViaMgwDll driver(&tree.service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 1) << c.lines;
    // An ASSERT, since the next line reads the first entry of the log.
    ASSERT_EQ(mgw32dll::Calls().size(), 1u) << c.lines;
    EXPECT_EQ(mgw32dll::Calls()[0].function, c.called) << c.lines;
    EXPECT_EQ(message.QSMessageID, c.id) << c.lines;
    EXPECT_EQ(message.QSMessageStatus, c.status) << c.lines;
  }
}

TEST(GetNextMessage, RefusedRecordDoesNotBlockTheNext) {
  RecordTree tree;
  tree.Drop("result_nobody.TRO", "A.TRO");  // names nobody: the library refuses it
  tree.Drop("result_full.TRO", "B.TRO");
  CMessage message;
  message.QSMessageID = "before";
  {
    // One call has to deal with both files: A is refused and set aside, and the search goes on to
    // B without a second call.
    CViaMgwDll driver(&tree.service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 1);
  }
  EXPECT_EQ(tree.Records(), (Names{"A.PB", "B.$RO"}));
  EXPECT_EQ(tree.service.SvcText33, tree.in("B.$RO"));
  // The id is that of the record that was accepted.
  EXPECT_EQ(message.QSMessageID, "MSG00042");

  // A refused record alone: nothing fetched, and its QS texts do not stay.
  RecordTree alone;
  testsupport::WriteFile(alone.in("Q.TRO"),
                         "1\n\n0\n\n\n0\n0\n0\n0\n\n\n\n0\nID-OF-A-BAD-RECORD\n");
  CMessage untouched;
  untouched.QSMessageID = "before";
  CViaMgwDll driver(&alone.service, &untouched);
  EXPECT_EQ(driver.GetNextMessage(), 0);
  // The id had been read from the file by the time of the refusal, yet the message must still show
  // its former value.
  EXPECT_EQ(untouched.QSMessageID, "before");
  EXPECT_EQ(alone.Records(), Names{"Q.PB"});
}

// A $RO file is a record fetched earlier and not yet cleaned up. It is offered again before new
// TRO files, unless the library refuses it.
TEST(GetNextMessage, MarkedRecordComesFirstAndAFailingOneIsSetAside) {
  RecordTree tree;
  // B would come after A by name, so taking it first shows that the mark outranks the order.
  tree.Drop("result_full.TRO", "B.$RO");
  tree.Drop("result_13.TRO", "A.TRO");
  {
    CMessage message;
    CViaMgwDll driver(&tree.service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 1);
    EXPECT_EQ(tree.service.SvcText33, tree.in("B.$RO"));
    EXPECT_EQ(message.QSMessageID, "MSG00042");
  }
  EXPECT_EQ(tree.Records(), (Names{"A.TRO", "B.$RO"}));  // nothing renamed

  // The library now refuses the marked record: it is set aside, and the
  // waiting record is taken in the same call.
  mgw32dll::ScriptResult(Function::kTroResultToMessage, 0, 1);
  CMessage message;
  CViaMgwDll driver(&tree.service, &message);
  // The scripted refusal covers one call. It hits B, and the library accepts A right afterwards
  // within the same fetch.
  EXPECT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(tree.Records(), (Names{"A.$RO", "B.PB"}));
  EXPECT_EQ(tree.service.SvcText33, tree.in("A.$RO"));
}

TEST(GetNextMessage, BrieflyLockedRecordIsWaitedForNotRefused) {
  RecordTree tree;
  tree.Drop("result_full.TRO", "A.TRO");
  // Held exclusively, which stands for a writer still busy with the file.
  platform::File holder;
  ASSERT_EQ(holder.Open(tree.in("A.TRO"), platform::FileAccess::readWrite,
                        platform::FileShare::exclusive),
            platform::FileCause::none);
  // The hook captures holder by reference, which is possible because holder is declared earlier
  // and so lives longer than the clock.
  RetryClock clock(2, [&] { holder.Close(); });  // the writer lets go after 2 s
  ClockScope scope(&clock);
  CMessage message;
  CViaMgwDll driver(&tree.service, &message);
  EXPECT_EQ(driver.GetNextMessage(), 1);
  // At least two sleeps mean that the open failed and was tried again until the hook released the
  // file. The length of a sleep is not fixed here.
  EXPECT_GE(clock.sleeps(), 2);
  EXPECT_EQ(tree.Records(), Names{"A.$RO"});
}

// A lock that outlasts the retries is no refusal: A keeps its TRO name instead of becoming A.PB,
// and the fetch moves on to B.
TEST(GetNextMessage, RecordLockedForLongIsLeftForTheNextCycle) {
  RecordTree tree;
  tree.Drop("result_full.TRO", "A.TRO");
  tree.Drop("result_13.TRO", "B.TRO");
  platform::File holder;
  ASSERT_EQ(holder.Open(tree.in("A.TRO"), platform::FileAccess::readWrite,
                        platform::FileShare::exclusive),
            platform::FileCause::none);
  {
    // The inner block ends the fake clock's scope, so the second fetch runs on the normal clock
    // again.
    platform::FakeClock clock(1'000'000);
    ClockScope scope(&clock);
    CMessage message;
    CViaMgwDll driver(&tree.service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 1);  // B, while A is held
  }
  EXPECT_EQ(tree.Records(), (Names{"A.TRO", "B.$RO"}));
  // Without this the second fetch would take B again, because marked records come before waiting
  // ones.
  std::filesystem::remove(tree.in("B.$RO"));  // the router's clean-up

  // Must come before the second fetch, which would otherwise find A locked once more.
  holder.Close();
  CMessage message;
  CViaMgwDll driver(&tree.service, &message);
  EXPECT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(tree.Records(), Names{"A.$RO"});
}

// A file of zero bytes may just have been created by its writer. It is left alone while it is
// young and set aside once its age passes kEmptyRecordGraceSeconds.
TEST(GetNextMessage, EmptyRecordWaitsForItsWriterThenIsRefused) {
  RecordTree tree;
  testsupport::WriteFile(tree.in("E.TRO"), "");
  {
    CMessage message;
    CViaMgwDll driver(&tree.service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 0);
  }
  EXPECT_EQ(tree.Records(), Names{"E.TRO"});
  // The library is not asked about an empty record, whatever the file's age.
  EXPECT_TRUE(mgw32dll::Calls().empty());

  // Dates the file five seconds past the grace period, so the test does not depend on the exact
  // second of the limit.
  RecordTree::SetTime(tree.in("E.TRO"),
                      platform::SystemClock().Now() - CViaMgwDll::kEmptyRecordGraceSeconds - 5);
  CMessage message;
  CViaMgwDll driver(&tree.service, &message);
  EXPECT_EQ(driver.GetNextMessage(), 0);
  EXPECT_EQ(tree.Records(), Names{"E.PB"});
}

TEST(GetNextMessage, FindOldestFileTakesTheOldestAndSearchOrderOnTies) {
  // A is first in search order but the youngest by time, so the two rules give different answers
  // and each row shows which one was used.
  struct Case {
    const char* driverIni;
    const char* first;
  } cases[] = {
      {"[General]\r\nFindOldestFile=1\r\n", "B"},  // B and C equally old: B comes first
      {"", "A"},                                   // search order
  };
  for (const Case& c : cases) {
    RecordTree tree("cptrendu", c.driverIni);
    for (const char* name : {"A", "B", "C"}) tree.Drop("result_13.TRO", std::string(name) + ".TRO");
    // The times are set after the files are written, since writing would give them the present
    // time.
    RecordTree::SetTime(tree.in("A.TRO"), 2'000'000'000);
    RecordTree::SetTime(tree.in("B.TRO"), 1'000'000'000);
    RecordTree::SetTime(tree.in("C.TRO"), 1'000'000'000);
    CMessage message;
    CViaMgwDll driver(&tree.service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 1);
    EXPECT_EQ(tree.service.SvcText33, tree.in(std::string(c.first) + ".$RO")) << c.driverIni;
  }
}

TEST(GetNextMessage, NamesAreMatchedWithoutCaseAndNeverReplaceAFile) {
  RecordTree tree;
  tree.Drop("result_13.TRO", "a.tro");
  {
    CMessage message;
    CViaMgwDll driver(&tree.service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 1);
  }
  // The new extension follows the case of the old one: tro becomes $ro.
  EXPECT_EQ(tree.Records(), Names{"a.$ro"});
  // A marked file left behind would be fetched first, and the call below would return 1 instead of
  // 0.
  std::filesystem::remove(tree.in("a.$ro"));

  // A refused name already taken: the older refused file is kept.
  testsupport::WriteFile(tree.in("B.PB"), "older");
  tree.Drop("result_nobody.TRO", "b.tro");
  CMessage message;
  CViaMgwDll driver(&tree.service, &message);
  EXPECT_EQ(driver.GetNextMessage(), 0);
  // B.PB is taken, so a number goes in front of the extension. The refused name is written in
  // capitals, b.tro becoming B-1.PB.
  EXPECT_EQ(tree.Records(), (Names{"B-1.PB", "B.PB"}));
  EXPECT_EQ(testsupport::ReadFile(tree.in("B.PB")), "older");
}

TEST(GetNextMessage, OnlyPlainFilesOfTheDirectoryAreRecords) {
  RecordTree tree;
  // The text has the shape of a reception record: time stamp, user, status and e-mail address.
  // Following the link would therefore bring in content from outside the record directory.
  testsupport::WriteFile(tree.root("secret.txt"), "2001-03-05 14:07:00\nroot\n0\nx@y\n");
  // Both this link and the directory below match the TRO pattern, so the name can't be the reason
  // for passing over them.
  std::filesystem::create_symlink(tree.root("secret.txt"), tree.in("L.TRO"));
  std::filesystem::create_directory(tree.in("D.TRO"));
  CMessage message;
  CViaMgwDll driver(&tree.service, &message);
  EXPECT_EQ(driver.GetNextMessage(), 0);
  EXPECT_TRUE(mgw32dll::Calls().empty());
  // They are skipped, not refused: neither gets the PB extension.
  EXPECT_EQ(tree.Records(), (Names{"D.TRO", "L.TRO"}));
}

TEST(GetNextMessage, EmptyRecordDirectoryIsAnError) {
  RecordTree tree;
  // A record in the current directory must not be taken for one of "".
  char previous[4096];
  // The working directory belongs to the whole process and has to be known before it is changed.
  ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(::chdir(tree.in().c_str()), 0);
  tree.Drop("result_full.TRO", "A.TRO");
  // A path of blanks counts as empty too.
  for (const char* path : {"", "   "}) {
    tree.service.InPath = path;
    CMessage message;
    CViaMgwDll driver(&tree.service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 0) << "[" << path << "]";
  }
  // Put back before the checks, so that a failing one can't leave later tests in the record
  // directory.
  ASSERT_EQ(::chdir(previous), 0);
  EXPECT_TRUE(mgw32dll::Calls().empty());
  // A keeps its TRO name, so it was not even marked.
  EXPECT_EQ(tree.Records(), Names{"A.TRO"});
}

TEST(GetNextMessage, NothingWaitingGivesNoMessage) {
  RecordTree tree;
  testsupport::WriteFile(tree.in("other.TXT"), "1\n");
  CMessage message;
  CViaMgwDll driver(&tree.service, &message);
  EXPECT_EQ(driver.GetNextMessage(), 0);
  EXPECT_EQ(tree.Records(), Names{"other.TXT"});
  // A driver without a message answers 0 as well.
  CViaMgwDll noMessage(&tree.service, nullptr);
  EXPECT_EQ(noMessage.GetNextMessage(), 0);
}

}  // namespace
