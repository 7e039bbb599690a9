// The GroupWise driver: link flag, gateway cycle and its waits, the
// installation test and the choice of the next mail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "connectors/gwlink/tests/gwfixture.h"
#include "connectors/gwlink/viawpo.h"
#include "msgkit/correspondent.h"
#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/passjournal.h"
#include "platform/clock.h"
#include "platform/profile.h"

namespace {

using gwtest::GatewayTree;
using testsupport::ReadFile;
using testsupport::WriteFile;

// CountBeep is a plain function without an object of its own, so the count has to be global.
int g_beeps = 0;
void CountBeep() { ++g_beeps; }

// Counts beeps for one scope. The constructor puts CountBeep in place and starts from zero, and
// the destructor puts the former function back, so later tests are not affected.
class Beeps {
 public:
  Beeps() : old_(msgkit::SetBeepFunction(CountBeep)) { g_beeps = 0; }
  ~Beeps() { msgkit::SetBeepFunction(old_); }

 private:
  msgkit::BeepFunction old_;
};

// Installs a fake clock for one scope, so that waits add up in SleptMillis() instead of taking
// real time. The destructor sets the current clock to null before fake_ is destroyed. It does not
// bring back a clock that was installed earlier, so two of these should not be nested.
class Clock {
 public:
  Clock() : fake_(1700000000) { platform::SetCurrentClock(&fake_); }
  ~Clock() { platform::SetCurrentClock(nullptr); }
  platform::FakeClock& fake() { return fake_; }

 private:
  platform::FakeClock fake_;
};

// Reads the MGW.INI in the tree's private Windows directory. A counter that was never written
// reads as 0.
int DosCounter(const GatewayTree& tree) {
  return platform::ReadProfileInt(tree.root("windows/MGW.INI"), "Process", "DosLaunchCounter", 0);
}

// Must return void because of ASSERT_EQ, which on failure leaves only this helper and not the
// calling test.
void SetTime(const std::string& path, std::int64_t seconds) {
  struct utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

const char kMail[] =
    "WPC-API=1.0;\r\nMSG-TYPE= MAIL;\r\nSUBJECT= %s;\r\nFROM=\r\n    WPD= DOM1;\r\n"
    "    WPPO= PO1;\r\n    WPU= jsmith; ;\r\nALL-TO=\r\n    WPD= DOM1;\r\n    WPPO= FAXGW;\r\n"
    "    FUA= Sales@0123456; ;\r\n-END-\r\n";

std::string Mail(const std::string& subject) {
  std::string text = kMail;
  // Replaces the two characters of the placeholder directly, without printf formatting, so a
  // percent sign in the subject is harmless.
  text.replace(text.find("%s"), 2, subject);
  return text;
}

TEST(LinkFlag, NeedsBothGatewayDirectories) {
  struct Case {
    const char* removed;
    int link;
  } cases[] = {{nullptr, 1}, {"API_IN", 0}, {"API_OUT", 0}};
  for (const Case& c : cases) {
    GatewayTree tree;
    // The directory is removed before the driver is built, so the result holds whether the link is
    // tested in the constructor or in the call.
    if (c.removed) std::filesystem::remove(tree.gw(c.removed));
    CMessage message;
    CViawpo driver(&tree.service, &message);
    EXPECT_EQ(driver.TestLiaison(), c.link) << (c.removed ? c.removed : "both");
  }
}

// A null service must be bearable: both tests answer 0, while name and tag do not depend on a
// service.
TEST(LinkFlag, ANamelessDriverHasNoLinkButAName) {
  CViawpo driver(nullptr, nullptr);
  EXPECT_EQ(driver.TestLiaison(), 0);
  EXPECT_EQ(driver.TestInstall(), 0);
  EXPECT_EQ(driver.GetDriverName(), "Novell GroupWise");
  EXPECT_EQ(driver.DriverTag, "wpo");
}

// The second argument selects the directory, 0 for API_IN/ and 1 for ATT_IN/. The file name is TGW
// and five capital letters, eight characters in all.
TEST(MakeMHSPath, DrawsTgwNamesWithoutExtensionInEitherDirectory) {
  GatewayTree tree;
  CViawpo driver(&tree.service, nullptr);
  std::string in, att;
  driver.MakeMHSPath(in, 0);
  driver.MakeMHSPath(att, 1);
  EXPECT_EQ(in.substr(0, tree.gw("API_IN/").size()), tree.gw("API_IN/"));
  EXPECT_EQ(att.substr(0, tree.gw("ATT_IN/").size()), tree.gw("ATT_IN/"));
  const std::string name = std::filesystem::path(in).filename().string();
  ASSERT_EQ(name.size(), 8u);
  EXPECT_EQ(name.substr(0, 3), "TGW");
  for (char c : name.substr(3)) EXPECT_TRUE(c >= 'A' && c <= 'Z') << name;
}

// The waits without launcher, on the fake clock: how long each operation
// sleeps when the gateway never answers.
TEST(GatewayCycle, WaitsWithoutLauncherByOperationAndSetting) {
  // With NLM set, one sleep fits NLM / 2 in whole seconds: 5 gives 2000 ms and 2 gives 1000 ms.
  // Test and list sleep four times, add five times. With ApiLaunch=0, test and list take TimeOut
  // turns of 50 ms, so 3 gives 150 ms, and zero or a negative value counts as 1000 turns. Add then
  // sleeps 5 times 1000 ms. Put and fetch do not wait. An add that nobody answers still returns 1,
  // since only a refusal fails it.
  struct Case {
    const char* ini;
    const char* operation;
    std::int64_t slept;
    int result;
  } cases[] = {
      {"[GrWise]\r\nNLM=5\r\n", "test", 4 * 2000, 0},
      {"[GrWise]\r\nNLM=2\r\n", "test", 4 * 1000, 0},
      {"[GrWise]\r\nApiLaunch=0\r\n[App]\r\nTimeOut=3\r\n", "test", 3 * 50, 0},
      {"[GrWise]\r\nApiLaunch=0\r\n[App]\r\nTimeOut=0\r\n", "test", 1000 * 50, 0},
      {"[GrWise]\r\nApiLaunch=0\r\n[App]\r\nTimeOut=-4\r\n", "test", 1000 * 50, 0},
      {"[GrWise]\r\nNLM=5\r\n", "list", 4 * 2000, 0},
      {"[GrWise]\r\nApiLaunch=0\r\n[App]\r\nTimeOut=2\r\n", "list", 2 * 50, 0},
      {"[GrWise]\r\nNLM=5\r\n", "add", 5 * 2000, 1},
      {"[GrWise]\r\nApiLaunch=0\r\n", "add", 5 * 1000, 1},
      {"[GrWise]\r\nNLM=5\r\n", "put", 0, 1},
      {"[GrWise]\r\nApiLaunch=0\r\n", "fetch", 0, 0},
  };
  for (const Case& c : cases) {
    GatewayTree tree(c.ini);
    // Installed before any operation runs. On the real clock the rows with 1000 turns would take
    // 50 seconds each.
    Clock clock;
    CMessage message;
    CViawpo driver(&tree.service, &message);
    const std::string op = c.operation;
    // Stays -1 if a row names an operation that no branch below handles, so such a row fails
    // instead of passing unnoticed.
    int result = -1;
    if (op == "test") result = driver.TestInstall();
    if (op == "list") {
      CorrespondentList list;
      result = driver.DoGetCorrListLocale(&list) != nullptr;
    }
    if (op == "add") {
      CCorrespondent address;
      address.Name = "Ann Jones";
      result = driver.ADERecipientInAdressBook(&address);
    }
    if (op == "put") result = driver.PutMessage();
    if (op == "fetch") result = driver.GetNextMessage();
    EXPECT_EQ(clock.fake().SleptMillis(), c.slept) << c.ini << c.operation;
    EXPECT_EQ(result, c.result) << c.ini << c.operation;
    // The counter stays at 0 even for put and fetch, because no launcher was started.
    EXPECT_EQ(DosCounter(tree), 0);
  }
}

// The empty settings show the defaults, which start the launcher. ApiLaunch=2 does not count as 1,
// and any NLM shown here other than 0 prevents the start. A fetch is used because it raises the
// DOS counter with each run, so one number checks both.
TEST(GatewayCycle, TheLauncherRunsOnlyWithApiLaunchOneAndNlmZero) {
  struct Case {
    const char* ini;
    int runs;
  } cases[] = {{"", 1}, {"[GrWise]\r\nApiLaunch=1\r\nNLM=0\r\n", 1},
               {"[GrWise]\r\nApiLaunch=2\r\n", 0}, {"[GrWise]\r\nNLM=3\r\n", 0}};
  for (const Case& c : cases) {
    GatewayTree tree(c.ini);
    tree.Launcher("");
    CMessage message;
    CViawpo driver(&tree.service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 0);
    EXPECT_EQ(tree.LauncherRuns(), c.runs) << c.ini;
    EXPECT_EQ(DosCounter(tree), c.runs) << c.ini;
  }
}

// The fixture's script echoes its arguments, so the comparison covers their order and the trailing
// slash of the path.
TEST(GatewayCycle, LauncherGetsTheGatewayPathAndOneCycleSwitch) {
  GatewayTree tree;
  tree.Launcher("");
  CMessage message;
  CViawpo(&tree.service, &message).GetNextMessage();
  EXPECT_EQ(tree.LauncherArguments(), "/ph-" + tree.gw() + " /sc\n");
}

TEST(GatewayCycle, TheDosCounterRisesForFetchAndDeliveryOnly) {
  GatewayTree tree;
  // The script takes each request away, which lets the installation test pass.
  tree.Launcher("rm -f \"$GW\"/API_IN/*");
  CMessage message;
  CViawpo driver(&tree.service, &message);
  EXPECT_EQ(driver.TestInstall(), 1);
  CorrespondentList list;
  driver.DoGetCorrListGlobale(&list);
  CCorrespondent address;
  address.Name = "Ann";
  driver.ADERecipientInAdressBook(&address);
  // Checked between the two groups: test, list and add have started the launcher three times
  // without counting. Fetch and delivery then bring the counter to 2 and the runs to 5.
  EXPECT_EQ(DosCounter(tree), 0);
  driver.GetNextMessage();
  driver.PutMessage();
  EXPECT_EQ(DosCounter(tree), 2);
  EXPECT_EQ(tree.LauncherRuns(), 5);
}

TEST(GatewayCycle, ALauncherThatCannotRunBeepsAndFails) {
  struct Case {
    const char* what;
    std::function<void(GatewayTree&)> setUp;
  } cases[] = {
      {"no PIF", [](GatewayTree&) {}},
      {"PIF without program", [](GatewayTree& t) { WriteFile(t.gw("MGWAPI.PIF"), "[Program]\r\n"); }},
      {"missing program",
       [](GatewayTree& t) { WriteFile(t.gw("MGWAPI.PIF"), "[Program]\r\nPath=/nonexistent/x\r\n"); }},
      {"PIF writable by others",
       [](GatewayTree& t) {
         // Starts from a launcher that works and changes only the file mode, so the mode alone
         // must cause the failure.
         t.Launcher("");
         ::chmod(t.gw("MGWAPI.PIF").c_str(), 0666);
       }},
      {"program writable by others",
       [](GatewayTree& t) {
         // Same as above for the script itself: the PIF is left as it was and only the program it
         // names is writable by others.
         t.Launcher("");
         ::chmod(t.root("launcher.sh").c_str(), 0777);
       }},
  };
  for (const Case& c : cases) {
    GatewayTree tree;
    c.setUp(tree);
    // Made anew for each case, so the count below belongs to this case alone.
    Beeps beeps;
    CMessage message;
    CViawpo driver(&tree.service, &message);
    EXPECT_EQ(driver.TestInstall(), 0) << c.what;
    EXPECT_EQ(g_beeps, 1) << c.what;
    // The test file stays for the gateway, as a launcher failure leaves it.
    EXPECT_EQ(tree.Files("API_IN").size(), 1u) << c.what;
    // In the two writable cases the script could run and would log itself, so 0 shows that it was
    // turned down before it started.
    EXPECT_EQ(tree.LauncherRuns(), 0) << c.what;
  }
}

// The script would sleep for 30 seconds, so returning within 10 on the real clock shows that it
// was not waited for. A launch cut off this way does not raise the DOS counter, although a fetch
// otherwise does.
TEST(GatewayCycle, AHungLauncherIsEndedAtTheChildTimeOut) {
  GatewayTree tree("[General]\r\nChildTimeOut=1\r\n");
  tree.Launcher("sleep 30");
  CMessage message;
  CViawpo driver(&tree.service, &message);
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(driver.GetNextMessage(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_EQ(DosCounter(tree), 0);
}

TEST(TestInstall, WritesTheTestMailAndPassesWhenTheGatewayTookIt) {
  GatewayTree tree;
  // The copy is made before the removal, as the driver's file is gone afterwards. With a plain
  // file as target, cp works only if API_IN/ holds exactly one file.
  tree.Launcher("cp \"$GW\"/API_IN/* \"" + tree.root() + "/seen\"; rm -f \"$GW\"/API_IN/*");
  CViawpo driver(&tree.service, nullptr);
  EXPECT_EQ(driver.TestInstall(), 1);
  EXPECT_EQ(ReadFile(tree.root("seen")),
            "WPC-API=1.0;\r\nMSG-TYPE=MAIL;\r\nTO=\r\n    WPD=TESTDO;\r\n    WPPO=TESTPO;\r\n"
            "    WPU=TEST; ;\r\nFROM=\r\n    WPD=TESTERDO;\r\n    WPPO=TESTERPO;\r\n"
            "    WPU=TESTER; ;\r\nSUBJECT=TEST Connection;\r\n-END-\r\n");
  EXPECT_TRUE(tree.Files("API_IN").empty());
  // Written beside API_IN/ first: no temporary file is left behind.
  for (const auto& entry : std::filesystem::directory_iterator(tree.gw()))
    EXPECT_NE(entry.path().extension(), ".NEW") << entry.path();
}

// API_IN/ is empty after a refusal too, so that alone must not pass as success. The driver has to
// find the test mail in GWPROB/ and remove it there.
TEST(TestInstall, FailsWhenTheGatewayRefusedTheTestMailAndRemovesIt) {
  GatewayTree tree;
  tree.Launcher("for f in \"$GW\"/API_IN/*; do mv \"$f\" \"$GW\"/GWPROB/; done");
  CViawpo driver(&tree.service, nullptr);
  EXPECT_EQ(driver.TestInstall(), 0);
  EXPECT_TRUE(tree.Files("GWPROB").empty());
  EXPECT_TRUE(tree.Files("API_IN").empty());
}

// Here the launcher runs normally but leaves the file alone. Unlike after a launcher that cannot
// run, the driver takes its test file back.
TEST(TestInstall, AGatewayThatNeverTakesTheFileFailsAndTheFileIsRemoved) {
  GatewayTree tree;
  tree.Launcher("");
  CViawpo driver(&tree.service, nullptr);
  EXPECT_EQ(driver.TestInstall(), 0);
  EXPECT_TRUE(tree.Files("API_IN").empty());
}

TEST(TestInstall, ASelfRunningGatewayEndsTheWaitEarly) {
  GatewayTree tree("[GrWise]\r\nNLM=9\r\n");
  Clock clock;
  CViawpo driver(&tree.service, nullptr);
  // A gateway that takes the file while the first sleep runs.
  struct Taker : platform::FakeClock {
    Taker(GatewayTree& t) : platform::FakeClock(1700000000), tree(t) {}
    // Empties API_IN/ and then records the sleep. Files() returns a list of names made beforehand,
    // so removing files in the loop does not disturb it.
    void Sleep(std::int64_t millis) override {
      for (const std::string& name : tree.Files("API_IN")) std::filesystem::remove(tree.gw("API_IN/" + name));
      platform::FakeClock::Sleep(millis);
    }
    GatewayTree& tree;
  } taker(tree);
  // Takes the place of the clock installed above, so the sleeps are counted in taker.
  platform::SetCurrentClock(&taker);
  EXPECT_EQ(driver.TestInstall(), 1);
  // NLM=9 gives 9 / 2 = 4 whole seconds for one sleep. Four sleeps would make 16000, so 4000 means
  // the driver looked after the first one and stopped.
  EXPECT_EQ(taker.SleptMillis(), 4000);
}

// Fetches from a gateway that runs by itself: with ApiLaunch=0 no launcher is needed and a test
// only has to put files into API_OUT/. Settings such as SvcValue9 are made on the tree's service
// before the driver is built.
class NextMessage : public ::testing::Test {
 protected:
  NextMessage() : tree_("[GrWise]\r\nApiLaunch=0\r\nAlias=0\r\n") {}
  void Drop(const std::string& name, const std::string& text, std::int64_t time) {
    WriteFile(tree_.gw("API_OUT/" + name), text);
    // Has to follow the write, which would set the modification time to the present again.
    SetTime(tree_.gw("API_OUT/" + name), time);
  }
  GatewayTree tree_;
  CMessage message_;
};

TEST_F(NextMessage, TheOldestMailIsReadAndEqualTimesKeepTheListingOrder) {
  // Dropped in reverse order, so creation order cannot explain the result. AAA and BBB share the
  // time 500 and AAA comes first by name. One call takes one mail, and the other two stay.
  Drop("CCC", Mail("third"), 1000);
  Drop("BBB", Mail("second"), 500);
  Drop("AAA", Mail("first"), 500);
  CViawpo driver(&tree_.service, &message_);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message_.Subject, "first");
  EXPECT_EQ(tree_.Files("API_OUT"), (std::vector<std::string>{"BBB", "CCC"}));
}

TEST_F(NextMessage, OtherTypesAreDeletedButAYoungListResponseStays) {
  // File times and the fake clock below start from the same value, so the ages are exactly 3600
  // and 5 seconds however slowly the test runs.
  const std::int64_t now = std::time(nullptr);
  Drop("OLDADMIN", "WPC-API=1.0;\r\nMSG-TYPE= ADMIN;\r\nOPERATION= LIST;\r\n-END-\r\n", now - 3600);
  Drop("NEWADMIN", "WPC-API=1.0;\r\nMSG-TYPE= ADMIN;\r\nOPERATION= LIST;\r\n-END-\r\n", now - 5);
  Drop("STATUS", "WPC-API=1.0;\r\nMSG-TYPE= STATUS;\r\n-END-\r\n", now);
  // The type stands after -END- and is not read. A file without a type is left alone, whereas one
  // of type STATUS is deleted.
  Drop("NOTYPE", "WPC-API=1.0;\r\n-END-\r\nMSG-TYPE= STATUS;\r\n", now);
  platform::FakeClock clock(now);
  platform::SetCurrentClock(&clock);
  CViawpo driver(&tree_.service, &message_);
  EXPECT_EQ(driver.GetNextMessage(), 0);
  // Reset by hand because this is a bare FakeClock and not the Clock guard. An ASSERT placed
  // before this line could leave the test with the pointer still set.
  platform::SetCurrentClock(nullptr);
  EXPECT_EQ(tree_.Files("API_OUT"), (std::vector<std::string>{"NEWADMIN", "NOTYPE"}));
}

TEST_F(NextMessage, AMailWhosePartCannotBeReadStaysWholeAndTheNextIsTaken) {
  Drop("AAA", Mail("broken") + "", 100);
  // The older mail names a text file that is not there.
  WriteFile(tree_.gw("API_OUT/AAA"),
            "WPC-API=1.0;\r\nMSG-TYPE= MAIL;\r\nSUBJECT= broken;\r\nMSG-FILE= MISSING.ATT;\r\n-END-\r\n");
  // Writing the file again gave it the present time. Without this it would be younger than BBB,
  // and the test would not show that the broken mail is tried first and passed over.
  SetTime(tree_.gw("API_OUT/AAA"), 100);
  Drop("BBB", Mail("good"), 200);
  CViawpo driver(&tree_.service, &message_);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message_.Subject, "good");
  EXPECT_EQ(tree_.Files("API_OUT"), (std::vector<std::string>{"AAA"}));
}

TEST_F(NextMessage, TheKeepFlagLeavesTheMailFile) {
  Drop("AAA", Mail("kept"), 100);
  // With this flag the mail is still fetched, but its file remains in API_OUT/.
  tree_.service.SvcValue9 = 1;
  CViawpo driver(&tree_.service, &message_);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(tree_.Files("API_OUT"), (std::vector<std::string>{"AAA"}));
}

TEST_F(NextMessage, AKeptMailIsFetchedOnceUntilItChanges) {
  Drop("AAA", Mail("kept"), 100);
  tree_.service.SvcValue9 = 1;
  {
    // The driver ends with this block, so what the later passes know about the mail has to come
    // from the tree's files and not from memory.
    CViawpo driver(&tree_.service, &message_);
    ASSERT_EQ(driver.GetNextMessage(), 1);
  }
  // Later passes, each with its own driver, do not take it again.
  for (int pass = 0; pass < 2; ++pass) {
    CMessage again;
    CViawpo driver(&tree_.service, &again);
    EXPECT_EQ(driver.GetNextMessage(), 0) << "pass " << pass << ": " << again.Subject;
  }
  EXPECT_EQ(tree_.Files("API_OUT"), (std::vector<std::string>{"AAA"}));
  // The gateway writes the file anew: it is a new mail.
  Drop("AAA", Mail("changed"), 200);
  CMessage changed;
  CViawpo driver(&tree_.service, &changed);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(changed.Subject, "changed");
}

TEST_F(NextMessage, AKeptMailAKilledPassHadJournaledStaysAndIsNotFetchedAgain) {
  Drop("AAA", Mail("kept"), 100);
  tree_.service.SvcValue9 = 1;
  // A pass read the kept mail into the journal and was killed before the
  // record of kept files knew it.
  {
    CMessage taken;
    taken.Subject = "kept";
    // Writes the entry the killed pass would have left, using the same service and so the same
    // journal as the driver below. The "wpokept:" prefix marks the source as a kept file. A plain
    // source has the file removed instead, as a later test shows.
    msgkit::PassJournal journal(tree_.service);
    std::string error;
    ASSERT_TRUE(journal.Record(
        &taken, {"wpokept:" + msgkit::PassJournal::FileSource(tree_.gw("API_OUT/AAA"))}, &error))
        << error;
  }
  // The second pass checks that the first did not use up the knowledge it took from the journal.
  for (int pass = 0; pass < 2; ++pass) {
    CMessage again;
    CViawpo driver(&tree_.service, &again);
    EXPECT_EQ(driver.GetNextMessage(), 0) << "pass " << pass;
  }
  EXPECT_EQ(tree_.Files("API_OUT"), (std::vector<std::string>{"AAA"}));
}

TEST_F(NextMessage, AFetchedMailIsInTheJournalBeforeItsFilesGo) {
  Drop("AAA", Mail("journaled") , 100);
  CViawpo driver(&tree_.service, &message_);
  ASSERT_EQ(driver.GetNextMessage(), 1);
  // The entry's eight characters are also the name of its .JNL file in JOURNAL/ under the out
  // path.
  EXPECT_EQ(message_.JournalEntry.size(), 8u);
  EXPECT_TRUE(std::filesystem::exists(tree_.mg("JOURNAL/" + message_.JournalEntry + ".JNL")));
  EXPECT_TRUE(tree_.Files("API_OUT").empty());
}

TEST_F(NextMessage, AMailAKilledPassHadJournaledIsRemovedNotFetchedAgain) {
  Drop("AAA", Mail("twice"), 100);
  // A pass read the mail into the journal and was killed before it
  // removed the file.
  {
    CMessage taken;
    taken.Subject = "twice";
    msgkit::PassJournal journal(tree_.service);
    std::string error;
    // The source carries no prefix here, so the driver finishes what the killed pass began: it
    // removes the file and returns 0 without delivering the mail again.
    ASSERT_TRUE(journal.Record(&taken, {msgkit::PassJournal::FileSource(tree_.gw("API_OUT/AAA"))},
                               &error))
        << error;
  }
  CViawpo driver(&tree_.service, &message_);
  EXPECT_EQ(driver.GetNextMessage(), 0);
  EXPECT_TRUE(tree_.Files("API_OUT").empty());
}

// API_OUT/ exists but holds nothing, which is an ordinary result of 0.
TEST_F(NextMessage, AnEmptyDirectoryGivesNoMessage) {
  CViawpo driver(&tree_.service, &message_);
  EXPECT_EQ(driver.GetNextMessage(), 0);
}

}  // namespace
