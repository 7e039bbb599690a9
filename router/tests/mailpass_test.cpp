// One mail-side pass over scripted connectors: cycles, the per-service
// sequence, what becomes of a message on every outcome (delivered,
// returned, held), the configuration-change reload, going offline and the
// early ends of a pass.
#include "router/mailloop.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "msgkit/message.h"
#include "msgkit/movdriver.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/workdirs.h"
#include "platform/fs.h"
#include "router/faxside.h"
#include "router/filtre.h"
#include "router/mainhost.h"
#include "router/passhelpers.h"
#include "router/processor.h"
#include "router/tests/routertest.h"
#include "router/timers.h"
#include "router/trafficlog.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

// A message a scripted mail system holds: its subject and one body text.
struct Waiting {
  std::string subject;
  std::string body;
  // What GetNextMessage returns for this message; an empty queue returns 0 instead.
  int fetchResult = 1;
};

// What the scripted connectors and the processor do and saw.
struct Script {
  // By incoming code: the link state and the messages waiting.
  std::map<int, int> linkIn;
  // A code with an empty queue still counts: naming it here gives the service a connector, one
  // that finds nothing to fetch. That is why tests write a bare script_.waiting[27].
  std::map<int, std::deque<Waiting>> waiting;
  // Delivery.
  int linkOut = 1;
  // What PutMessage returns. 1 accepts the message, 0 refuses it, and one test uses 61525, a
  // refusal whose value is also the id of the text to show.
  int putResult = 1;
  bool haveDriverOut = true;
  // Treatment: result, and the Status / ViaOut it leaves.
  int treatResult = 1;
  int treatStatus = 0;
  int treatViaOut = -2;  // -2: ViaOut unchanged
  int receiptResult = 1;
  // Fetched files are the gateway's own copies (ClearMsg deletes them).
  int temporaryFiles = 0;
  // Seen.
  std::map<int, int> fetchCalls;
  // Filled on each PutMessage call before the result is returned, so refused messages are listed
  // as well.
  std::vector<std::string> delivered;
  std::vector<std::string> deliveredCover;
  // Counts both kinds of connector. Tests compare it with driversDeleted to check that the pass
  // deletes every connector it was given.
  int drivers = 0;
  int driversDeleted = 0;
  int receipts = 0;
  int effaceItem = 0;
  int effaceBackup = 0;
  int treatments = 0;
  // Runs inside GetNextMessage, after the call is counted and before the queue is read. A test can
  // therefore act on the nth fetch, and what it changes happens in the middle of a pass.
  std::function<void(int via)> onFetch;
};

// Incoming connector. It serves the queue that belongs to the service's ViaIn code, so several
// services can share one script.
class FetchDriver : public CMovDriver {
 public:
  FetchDriver(Script& script, CService* service, CMessage* message)
      : CMovDriver(service, message), script_(script) {
    ++script_.drivers;
  }
  ~FetchDriver() override { ++script_.driversDeleted; }
  int TestLiaison() override {
    // A code without an entry has a working link. Looking it up with [] would insert a 0, which is
    // a link that is down.
    auto found = script_.linkIn.find(Service->ViaIn);
    return found == script_.linkIn.end() ? 1 : found->second;
  }
  // Takes one message off the queue and makes real files of it in MG/: subject mail1 gives
  // mail1.TXT for the body and mail1.REC for the record. Tests can then see on disk what the pass
  // deleted, kept or moved. The pass asks each service once per cycle, so one waiting message
  // means two calls, the second returning 0.
  int GetNextMessage() override {
    const int via = Service->ViaIn;
    ++script_.fetchCalls[via];
    if (script_.onFetch) script_.onFetch(via);
    auto& queue = script_.waiting[via];
    if (queue.empty()) return 0;
    Waiting next = queue.front();
    queue.pop_front();
    Message->Subject = next.subject;
    Message->Sender.Name = "Ann Sender";
    const std::string body = router::InstallDirectory() + "MG/" + next.subject + ".TXT";
    WriteFile(body, next.body);
    auto* item = new CFileItem;
    // The last argument marks the file as the gateway's own copy or not, which decides whether
    // destroying the message deletes it.
    item->PutItem(body, "body.txt", "", static_cast<long>(next.body.size()), FILE_TEXT,
                  script_.temporaryFiles);
    Message->AddFile(item);
    auto* to = new CCorrespondent;
    to->Name = "Bob";
    to->Address = "0123456789";
    Message->AddRecipient(to);
    // The fetched record the pass deletes at the end.
    Service->SvcText33 = router::InstallDirectory() + "MG/" + next.subject + ".REC";
    WriteFile(Service->SvcText33, "record");
    return next.fetchResult;
  }

 private:
  Script& script_;
};

// Outgoing connector. It sends nothing; it notes the subject and the cover sheet and gives back
// the scripted result.
class DeliverDriver : public CMovDriver {
 public:
  DeliverDriver(Script& script, CService* service, CMessage* message)
      : CMovDriver(service, message), script_(script) {
    ++script_.drivers;
  }
  ~DeliverDriver() override { ++script_.driversDeleted; }
  int TestLiaison() override { return script_.linkOut; }
  int PutMessage() override {
    script_.delivered.push_back(Message->Subject);
    script_.deliveredCover.push_back(Message->Sender.CoverSheet);
    return script_.putResult;
  }

 private:
  Script& script_;
};

// Gives the pass scripted connectors and results, but leaves the deleting to a real
// CMessageProcessor, so the checks on files see true effects.
class ScriptedProcessor : public router::PassProcessor {
 public:
  explicit ScriptedProcessor(Script& script) : script_(script) {}
  void PrepareService(int, CService* service) override {
    service->ServiceDir = router::DataDirectory();
  }
  // The pass has to delete the connector made here. The lookup uses count because [] would add the
  // code it asks about, and a service the script never named would then have a connector the next
  // time.
  int GetDriverIn(CMovDriver** driver, CService* service, CMessage* message) override {
    // Only the codes the script names have a connector.
    if (!script_.waiting.count(service->ViaIn) && !script_.linkIn.count(service->ViaIn))
      return 0;
    *driver = new FetchDriver(script_, service, message);
    return 1;
  }
  int GetDriverOut(CMovDriver** driver, CService* service, CMessage* message) override {
    if (!script_.haveDriverOut) return 0;
    *driver = new DeliverDriver(script_, service, message);
    return 1;
  }
  int TraitementMessage(CListBoxActivity*, CService* service, CMessage* message,
                        int) override {
    ++script_.treatments;
    // Status is overwritten on each treatment, while ViaOut keeps the value from the service file
    // unless the script names another.
    message->Status = script_.treatStatus;
    if (script_.treatViaOut != -2) service->ViaOut = static_cast<MVIA>(script_.treatViaOut);
    return script_.treatResult;
  }
  int ProcessAccuseRecept(CListBoxActivity*, CService*, CMessage*) override {
    ++script_.receipts;
    return script_.receiptResult;
  }
  int EffaceItem(CMessage* message) override {
    ++script_.effaceItem;
    // Counted first, then really done, so that a test can check both the call and its effect.
    return real_.EffaceItem(message);
  }
  void EffaceFichierSauvagarde(CService* service) override {
    ++script_.effaceBackup;
    real_.EffaceFichierSauvagarde(service);
  }

 private:
  Script& script_;
  CMessageProcessor real_;
};

// Every line the list shows, in order (the list itself keeps only 7).
class LineRecorder : public ActivityListener {
 public:
  void LineAdded(const std::string& line, int) override {
    // The lock allows lines to be added from a worker thread while the test reads.
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  // Clearing the list does not clear the record, so lines shown earlier in a pass are still
  // counted.
  void Cleared() override {}
  // Returns a copy, so the caller can go through it without holding the lock.
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Counts lines that contain the text, not occurrences: a line that has it twice counts once. It
  // takes no lock itself because Lines does, and locking a std::mutex twice from one thread is not
  // allowed.
  int Count(const std::string& text) const {
    int count = 0;
    for (const auto& line : Lines())
      if (line.find(text) != std::string::npos) ++count;
    return count;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class MailPassTest : public routertest::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    router::ResetRouterState();
    router::MailSideState().environmentOk = 1;
    // MG receives the fetched files, and the two GATE folders are the services' own. They must
    // exist, since a service whose directory is not there is reported and skipped.
    fs::create_directories(install_.file("MG"));
    fs::create_directories(install_.file("GATE/A"));
    fs::create_directories(install_.file("GATE/B"));
    msgkit::SetWorkDirectories({install_.file("MG"), install_.file("DATA")});
    WriteDriverIni("[VidavadOza]\r\nServiceFile=0\r\n");
    // Writes the filter record; without it a pass ends before it looks at any service.
    ASSERT_EQ(CFiltre().SaveFiltre(""), 1);
    SaveServices({{"first", 27, 23, "A"}, {"second", 1, 23, "B"}});
    list_ = std::make_unique<CListBoxTMail>(timers_, threads_, host_, fax_);
    list_->SetListener(&lines_);
    // Each processor refers to the same script, so counts and queues carry on from one pass to the
    // next within a test.
    list_->SetProcessorFactory(
        [this] { return std::make_unique<ScriptedProcessor>(script_); });
  }
  void TearDown() override {
    list_->SetListener(nullptr);
    list_.reset();
    // The work directories are set for the whole process and would otherwise still point to this
    // test's folder in the next one.
    msgkit::SetWorkDirectories({});
    router::ResetRouterState();
    RouterTest::TearDown();
  }

  // One service of SERVMAIL.DAT. The gate names a folder under GATE/, used for both the in and the
  // out path.
  struct ServiceRow {
    std::string description;
    int viaIn;
    int viaOut;
    std::string gate;
    int enabled = 1;
  };
  // Writes a complete new service file, so services of an earlier call are gone. An empty list
  // gives a file that can be read but holds no service.
  void SaveServices(const std::vector<ServiceRow>& rows) {
    CListService services;
    for (const auto& row : rows) {
      auto* service = new CService;
      service->ServiceName = "emission";
      service->Description = row.description;
      service->ViaIn = static_cast<MVIA>(row.viaIn);
      service->ViaOut = static_cast<MVIA>(row.viaOut);
      service->InPath = install_.file("GATE/" + row.gate) + "/";
      service->OutPath = install_.file("GATE/" + row.gate) + "/";
      // The on/off switch is kept in SvcValue10; with 0 the pass names the service and goes on to
      // the next.
      service->SvcValue10 = row.enabled;
      services.AddServiceList(service);
    }
    // A failed ASSERT leaves this helper only, not the test that called it.
    ASSERT_EQ(services.SaveService(Data("SERVMAIL.DAT")), 1);
  }

  std::vector<std::string> HeldMessages() const {
    std::vector<std::string> held;
    // The held directory need not exist while nothing was held, and directory_iterator throws on a
    // path that does not exist.
    if (!fs::exists(router::HeldDirectory())) return held;
    for (const auto& entry : fs::directory_iterator(router::HeldDirectory()))
      if (entry.path().extension() == ".MSG") held.push_back(entry.path().string());
    return held;
  }

  router::ManualTimerSource timers_;
  router::ManualThreadStarter threads_;
  router::HeadlessMainHost host_;
  router::HeadlessFaxSide fax_;
  // Comes before the list, so it outlives the processors and connectors that keep a reference to
  // it.
  Script script_;
  LineRecorder lines_;
  std::unique_ptr<CListBoxTMail> list_;
};

TEST_F(MailPassTest, NoMessageEndsAfterOneCycleOverEveryService) {
  script_.waiting[27];
  script_.waiting[1];
  // Runs the pass directly in the test's thread, without timers, busy flag or worker.
  list_->CaptureMessage();
  // A cycle that handles no message ends the pass, so each service is asked once.
  EXPECT_EQ(script_.fetchCalls[27], 1);
  EXPECT_EQ(script_.fetchCalls[1], 1);
  EXPECT_EQ(lines_.Count(GetString(33692)), 2);
  EXPECT_EQ(lines_.Count(GetString(33696)), 1);
  // The implicit conversion-result service has no scripted connector:
  // skipped without a word.
  EXPECT_EQ(lines_.Count(GetString(33691) + GetString(61453)), 1);
  EXPECT_EQ(script_.drivers, script_.driversDeleted);
  EXPECT_EQ(host_.DriverBitmap(), "OPR_DRIVER_");
  // The first pass shows the banner and the environment check.
  EXPECT_EQ(lines_.Count(GetString(61511) + " starting - Version 7.5.0.65"), 1);
  EXPECT_EQ(lines_.Count(GetString(33689)), 1);
  EXPECT_EQ(router::MailSideState().firstPass.load(), 0);
}

TEST_F(MailPassTest, OnePassOverTwoServicesDeliversAndCyclesOnceMore) {
  script_.waiting[27].push_back({"first-mail", "hello", 1});
  script_.waiting[1].push_back({"second-mail", "world", 1});
  list_->CaptureMessage();
  // Delivered in the order of the service file: one fetch from the first service, then one from
  // the second.
  EXPECT_EQ((std::vector<std::string>{"first-mail", "second-mail"}), script_.delivered);
  // A cycle with messages is followed by one without.
  EXPECT_EQ(script_.fetchCalls[27], 2);
  EXPECT_EQ(script_.fetchCalls[1], 2);
  EXPECT_EQ(host_.Counters().sent.load(), 2);
  EXPECT_EQ(script_.effaceBackup, 2);
  EXPECT_FALSE(fs::exists(install_.file("MG/first-mail.REC")));
  EXPECT_EQ(script_.drivers, script_.driversDeleted);
  EXPECT_EQ(script_.deliveredCover, (std::vector<std::string>{"specify", "specify"}));
  EXPECT_EQ(lines_.Count(GetString(61561).substr(0, 10)), 2);  // "Processed message from"
  // Status is 0 here, so nothing waits for rendering and the fax side is left alone.
  EXPECT_EQ(fax_.StartCaptureCalls(), 0);
  EXPECT_TRUE(HeldMessages().empty());
}

TEST_F(MailPassTest, DeliveredForRenderingWakesTheFaxSideOnce) {
  script_.waiting[27].push_back({"to-render", "x", 1});
  // With Status 3 a delivered message raises the converted counter and the fax side's StartCapture
  // is called.
  script_.treatStatus = 3;
  list_->CaptureMessage();
  EXPECT_EQ(fax_.StartCaptureCalls(), 1);
  EXPECT_EQ(host_.Counters().converted.load(), 1);
}

// What becomes of a fetched message on each way it can fail.
struct Outcome {
  const char* name;
  int treatResult;
  bool haveDriverOut;
  int linkOut;
  int putResult;
  int viaOut;         // ViaOut after the treatment
  int receiptResult;
  int treatStatus;
  // Expected.
  bool held;
  int receipts;
  bool filesDeleted;  // the body file is gone from MG/
  int statusCounter;  // which counter rose: 0 sent, 2 rejected, -1 none
};

class MailPassOutcomeTest : public MailPassTest,
                            public ::testing::WithParamInterface<Outcome> {};

TEST_P(MailPassOutcomeTest, MessageIsDeliveredReturnedOrHeldNeverLost) {
  const Outcome& row = GetParam();
  // A single service, so every count below belongs to the one message.
  SaveServices({{"only", 27, row.viaOut, "A"}});
  script_.waiting[27].push_back({"mail1", "body text", 1});
  script_.treatResult = row.treatResult;
  script_.haveDriverOut = row.haveDriverOut;
  script_.linkOut = row.linkOut;
  script_.putResult = row.putResult;
  script_.receiptResult = row.receiptResult;
  script_.treatStatus = row.treatStatus;
  list_->CaptureMessage();

  EXPECT_EQ(script_.receipts, row.receipts);
  EXPECT_EQ(script_.fetchCalls[27], 2) << "one more cycle after a fetched message";
  EXPECT_EQ(script_.drivers, script_.driversDeleted);
  // The fetched record is removed on every path: never fetched again.
  EXPECT_FALSE(fs::exists(install_.file("MG/mail1.REC")));
  // An accepted message leaves its body file in MG/. Each failing row expects the file gone,
  // whether the message was returned or held.
  EXPECT_EQ(!fs::exists(install_.file("MG/mail1.TXT")), row.filesDeleted);
  const auto held = HeldMessages();
  ASSERT_EQ(held.size(), row.held ? 1u : 0u);
  if (row.held) {
    CMessage stored;
    // Loads the held message back from disk, which shows that it can still be read after the pass
    // has destroyed its own copy.
    ASSERT_EQ(stored.ChargeMessage(held[0]), 1);
    EXPECT_EQ(stored.Subject, "mail1");
    ASSERT_EQ(stored.Files.size(), 1u);
    // In every held row the file in MG/ is gone, so the stored path must lead to a copy that was
    // kept with the message.
    EXPECT_EQ(ReadFile(stored.Files.front()->Path), "body text");
    EXPECT_EQ(stored.Files.front()->Name, "body.txt");
    EXPECT_EQ(lines_.Count("Message held"), 1);
  }
  if (row.statusCounter == 0) {
    EXPECT_EQ(host_.Counters().sent.load(), 1);
  }
  if (row.statusCounter == 2) {
    EXPECT_EQ(host_.Counters().rejected.load(), 1);
  }
  // These rows fail before a delivery is tried, so the message counts neither as sent nor as
  // rejected.
  if (row.statusCounter == -1) {
    EXPECT_EQ(host_.Counters().sent.load() + host_.Counters().rejected.load(), 0);
  }
}

// A refused delivery (put 0) asks for a receipt. If the receipt succeeds the message is settled,
// and if it fails the message is held. With ViaOut 27 and Status 2 it is held although the receipt
// call returned 1. A failed treatment, a link that is down and a service without an outgoing
// driver ask for no receipt and go straight to held.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, MailPassOutcomeTest,
    ::testing::Values(
        //       name  treat drvOut link put via rcpt stat held rcpts deleted counter
        Outcome{"delivered", 1, true, 1, 1, 23, 1, 0, false, 0, false, 0},
        Outcome{"faxRefusedReceiptSent", 1, true, 1, 0, 23, 1, 0, false, 1, true, 2},
        Outcome{"faxRefusedReceiptFailed", 1, true, 1, 0, 23, 0, 0, true, 1, true, 2},
        Outcome{"mailRefusedNoReceipt", 1, true, 1, 0, 27, 1, 2, true, 1, true, 2},
        Outcome{"treatmentFailed", 0, true, 1, 1, 23, 1, 0, true, 0, true, -1},
        Outcome{"deliveringLinkDown", 1, true, 0, 1, 23, 1, 0, true, 0, true, -1},
        Outcome{"noDeliveringDriver", 1, false, 1, 1, 5, 1, 0, true, 0, true, -1}),
    [](const ::testing::TestParamInfo<Outcome>& info) { return info.param.name; });

TEST_F(MailPassTest, MessageThatCannotBeHeldKeepsItsTemporaryFiles) {
  // The held store cannot be made (a file stands in its place): the pass
  // says the files are kept, so destroying the message must not delete
  // the gateway's own copies either.
  WriteFile(router::DataDirectory() + "HELD", "in the way");
  SaveServices({{"only", 27, 23, "A"}});
  script_.temporaryFiles = 1;
  // Two ways to reach the hold: with 0 the treatment fails, with 1 it succeeds and the outgoing
  // link is down.
  for (int treat : {0, 1}) {
    // Each round has its own subject and so its own file, which keeps the first round's file from
    // standing in for the second's.
    const std::string subject = treat ? "linkdown" : "untreated";
    script_.waiting[27].push_back({subject, "keep me", 1});
    script_.treatResult = treat;
    script_.linkOut = 0;
    list_->CaptureMessage();
    EXPECT_EQ(ReadFile(install_.file("MG/" + subject + ".TXT")), "keep me") << subject;
  }
  // One line for each round: the failed hold is reported every time.
  EXPECT_EQ(lines_.Count("Message could not be held"), 2);
  EXPECT_EQ(script_.drivers, script_.driversDeleted);
}

TEST_F(MailPassTest, RefusedDeliveryShowsTheConnectorsText) {
  SaveServices({{"only", 27, 23, "A"}});
  script_.waiting[27].push_back({"m", "b", 1});
  script_.putResult = 61525;
  list_->CaptureMessage();
  // The list shows the text for the connector's result as well as the line for the refusal.
  EXPECT_EQ(lines_.Count(GetString(61525)), 1);
  EXPECT_EQ(lines_.Count(GetString(33693)), 1);
}

TEST_F(MailPassTest, ConfigChangedStopsTheCycleAndTheNextOneReloads) {
  script_.waiting[27].push_back({"m1", "b", 1});
  script_.waiting[1];
  // Code 4 is in no service yet. It gets a connector now, so that the service added during the
  // pass can be fetched.
  script_.waiting[4];
  // Starts at 0, so the 1 checked at the end must come from the pass.
  router::SharedState().faxConfigReload = 0;
  // While the first service is fetched, the configuration changes: the
  // second service goes and a third one comes.
  script_.onFetch = [this](int via) {
    // Limited to the first fetch; otherwise each cycle would raise the flag again and be stopped
    // in turn.
    if (via == 27 && script_.fetchCalls[27] == 1) {
      SaveServices({{"first", 27, 23, "A"}, {"third", 4, 23, "B"}});
      // The flag is set after the service file is saved, so whoever sees the flag finds the new
      // services.
      SetIniString("General", "ConfigChanged", "1", DriverIni());
    }
  };
  list_->CaptureMessage();
  EXPECT_EQ(script_.fetchCalls[1], 0) << "the cycle stopped after the first service";
  EXPECT_EQ(script_.fetchCalls[4], 1) << "the next cycle reloaded SERVMAIL.DAT";
  // The pass takes the flag back once it has seen it, and hands the news on to the fax side
  // through faxConfigReload.
  EXPECT_EQ(GetIniString("General", "ConfigChanged", ""), "0");
  EXPECT_EQ(router::SharedState().faxConfigReload.load(), 1);
}

TEST_F(MailPassTest, ComOnlineZeroTakesTheSideOfflineAndTheWorkerStopsItsTimers) {
  script_.waiting[27];
  script_.waiting[1];
  // A tick treats ComOnline=0 like an absent key; the pass is what acts on it, at the end of the
  // service it is working on.
  SetIniString("General", "ComOnline", "0", DriverIni());
  list_->StartCapture();
  ASSERT_TRUE(timers_.Fire(CListBoxTMail::kStartTimer));
  threads_.RunPending();
  EXPECT_EQ(script_.fetchCalls[27], 1);
  // The first service was finished and the second never asked, yet the end line is still shown.
  EXPECT_EQ(script_.fetchCalls[1], 0);
  EXPECT_EQ(lines_.Count(GetString(33696)), 1);
  EXPECT_EQ(router::MailSideState().offline.load(), 1);
  EXPECT_EQ(router::MailSideState().busy.load(), 0);
  // An ordinary end of the worker arms the tick again. When the side went offline both timers stay
  // off, so no further pass starts by itself.
  EXPECT_FALSE(timers_.IsArmed(CListBoxTMail::kTickTimer));
  EXPECT_FALSE(timers_.IsArmed(CListBoxTMail::kStartTimer));
}

TEST_F(MailPassTest, DisabledServiceIsShownAndNotFetched) {
  SaveServices({{"off", 27, 23, "A", 0}, {"on", 1, 23, "B"}});
  script_.waiting[27].push_back({"m", "b", 1});
  script_.waiting[1];
  list_->CaptureMessage();
  // The count rises on every GetNextMessage call, even with an empty queue, so 0 means that the
  // connector was never asked.
  EXPECT_EQ(script_.fetchCalls[27], 0);
  EXPECT_EQ(script_.fetchCalls[1], 1);
  EXPECT_EQ(lines_.Count(GetString(33695) + "off"), 1);
}

TEST_F(MailPassTest, MissingServiceDirectoryIsReportedAndSkipped) {
  // GATE/MISSING is never created, unlike the folders A and B.
  SaveServices({{"gone", 27, 23, "MISSING"}});
  script_.waiting[27].push_back({"m", "b", 1});
  list_->CaptureMessage();
  EXPECT_EQ(script_.fetchCalls[27], 0);
  EXPECT_EQ(lines_.Count(GetString(61502)), 1);
}

// Early ends of a pass: what it shows and that no service is fetched.
struct EarlyEnd {
  const char* name;
  // Id of the string that must be shown exactly once.
  int expectLine;
  bool endLine;  // "End of treatments" shown
};

class MailPassEarlyEndTest : public MailPassTest,
                             public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(MailPassEarlyEndTest, EndsWithoutFetching) {
  const EarlyEnd& row = GetParam();
  script_.waiting[27].push_back({"m", "b", 1});
  script_.waiting[1];
  // The row's name also selects what to break, so renaming a row without changing the comparison
  // below would leave its pass undisturbed.
  const std::string name = row.name;
  if (name == "noFilter") fs::remove(CFiltre::FilePath(""));
  if (name == "environmentIncorrect") router::MailSideState().environmentOk = 0;
  if (name == "unreadableServiceFile") fs::remove(Data("SERVMAIL.DAT"));
  if (name == "emptyServiceFile") SaveServices({});
  if (name == "outsidePollingHours")  // the clock stands at 09:30
    WriteDriverIni("[General]\r\nPoolB=10:00\r\nPoolE=18:00\r\n");
  // Arms both timers so that the environmentIncorrect row can show the pass stopping them. The
  // pass itself is called directly on the next line.
  list_->StartCapture();
  list_->CaptureMessage();
  EXPECT_EQ(script_.fetchCalls[27], 0);
  EXPECT_EQ(lines_.Count(GetString(row.expectLine)), 1);
  EXPECT_EQ(lines_.Count(GetString(33696)), row.endLine ? 1 : 0);
  if (name == "environmentIncorrect") {
    EXPECT_FALSE(timers_.IsArmed(CListBoxTMail::kTickTimer));
    EXPECT_FALSE(timers_.IsArmed(CListBoxTMail::kStartTimer));
  }
  // The file could be read but holds no service: a second line is shown and the e-mail page is
  // brought up.
  if (name == "emptyServiceFile") {
    EXPECT_EQ(lines_.Count(GetString(61470)), 1);
    EXPECT_TRUE(router::EmailPageShown());
  }
}

// Each of these ends comes before the first cycle, so none of the rows expects the end line.
INSTANTIATE_TEST_SUITE_P(
    Ends, MailPassEarlyEndTest,
    ::testing::Values(EarlyEnd{"noFilter", 33607, false},
                      EarlyEnd{"environmentIncorrect", 33687, false},
                      EarlyEnd{"unreadableServiceFile", 33690, false},
                      EarlyEnd{"emptyServiceFile", 61469, false},
                      EarlyEnd{"outsidePollingHours", 61223, false}),
    [](const ::testing::TestParamInfo<EarlyEnd>& info) { return info.param.name; });

TEST_F(MailPassTest, ContinuousCyclingRunsUntilTheSideGoesOffline) {
  // Without this, the first cycle that handles no message would end the pass.
  router::SharedState().continuousCycling = 1;
  script_.waiting[27];
  script_.waiting[1];
  script_.onFetch = [this](int via) {
    // Going offline is what ends this pass; without it CaptureMessage would go on cycling and
    // never return.
    if (via == 27 && script_.fetchCalls[27] == 3) router::MailSideState().offline = 1;
  };
  list_->CaptureMessage();
  // Three cycles without any message; the third ends after its first
  // service, as the side went offline.
  EXPECT_EQ(script_.fetchCalls[27], 3);
  EXPECT_EQ(script_.fetchCalls[1], 2);
  EXPECT_EQ(lines_.Count(GetString(33696)), 1);
}

// Another program's change to the settings is seen in the cycle after it,
// both when the cycle before handled a message and when it handled none.
TEST_F(MailPassTest, ASettingChangedFromOutsideIsSeenAtTheNextCycle) {
  router::SharedState().continuousCycling = 1;
  // Starts with the side online, so that the later write of 0 is a real change.
  WriteDriverIni("[General]\r\nComOnline=1\r\n");
  script_.waiting[27].push_back({"m1", "b", 1});
  script_.waiting[1];
  script_.onFetch = [this](int via) {
    if (via != 27) return;
    // Written as another program writes it, not through this process.
    if (script_.fetchCalls[27] == 3) WriteDriverIni("[General]\r\nComOnline=0\r\n");
    // Stops the pass if the change is never noticed, so the test fails on its counts instead of
    // running for ever.
    if (script_.fetchCalls[27] > 10) router::MailSideState().offline = 1;
  };
  list_->CaptureMessage();
  // Cycle 1 handles m1, cycle 2 none; the change made while cycle 3 fetches
  // takes the side offline at the end of that service.
  EXPECT_EQ(script_.fetchCalls[27], 3);
  EXPECT_EQ(script_.fetchCalls[1], 2);
}

TEST_F(MailPassTest, TrafficLogIsWrittenWhenSwitchedOn) {
  // Set before the pass starts. The test then looks only for the file, not at what is written in
  // it.
  router::SharedState().trafficLog = 1;
  SaveServices({{"only", 27, 23, "A"}});
  script_.waiting[27].push_back({"logged", "b", 1});
  list_->CaptureMessage();
  EXPECT_TRUE(fs::exists(router::TrafficLogPath("send.log")));
}

}  // namespace
