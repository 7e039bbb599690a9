// The fax side over a scripted conversion host and scripted connectors:
// its timers, one pass and its service steps, the treatment of the
// attachments, the conversion state machine and its result wait, the
// working hours and the placement of the files.
#include "router/faxloop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "msgkit/correspondent.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"
#include "msgkit/movdriver.h"
#include "msgkit/service.h"
#include "platform/fs.h"
#include "router/context.h"
#include "router/convertwnd.h"
#include "router/convservice.h"
#include "router/filtre.h"
#include "router/installedapps.h"
#include "router/mainhost.h"
#include "router/passhelpers.h"
#include "router/tests/routertest.h"
#include "router/timers.h"
#include "router/trafficlog.h"

namespace {

namespace fs = std::filesystem;
using router::CConvertWnd;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The system as the conversion sees it, scripted.
struct ScriptedHost : router::ConversionHost {
  // StartVerb counts 32 and above as a started program. A test that wants a failed start uses a
  // lower value, such as 31.
  std::atomic<int> startResult{router::kStartedResult};
  std::atomic<bool> aliveAfterStart{true};
  std::atomic<bool> closeEnds{false};
  std::atomic<bool> known{false};
  std::atomic<bool> alive{false};
  std::atomic<bool> printer{true};
  std::atomic<int> driverLoadedAnswers{0};  // that many "loaded" answers
  std::atomic<int> starts{0};
  std::atomic<int> closes{0};
  std::atomic<int> kills{0};
  // Runs inside StartVerb, after known and alive are set, so the hook sees the program as already
  // started.
  std::function<void()> onStart;
  std::function<void()> onProcessKnown;  // called inside each ProcessKnown

  // Stands in for launching the application. A result of 32 or more makes the process known, and
  // aliveAfterStart decides whether it also counts as running. A lower result leaves both flags as
  // they were.
  int StartVerb(const std::string&) override {
    ++starts;
    if (startResult >= 32) {
      known = true;
      alive = aliveAfterStart.load();
    }
    if (onStart) onStart();
    return startResult;
  }
  bool ProcessKnown() override {
    if (onProcessKnown) onProcessKnown();
    return known;
  }
  // Clearing either flag makes the program count as ended, but a process can still be known when
  // it is no longer alive.
  bool IsAlive() override { return known && alive; }
  // A polite request. The program goes away only when closeEnds is set, and even then the process
  // stays known, unlike after Kill.
  void Close() override {
    ++closes;
    if (closeEnds) alive = false;
  }
  // Forgets the process as well as ending it, so ProcessKnown answers false from here on. The
  // counter lets tests check that a conversion is killed exactly once.
  void Kill() override {
    ++kills;
    known = false;
    alive = false;
  }
  bool PrinterPresent(const std::string&) override { return printer; }
  // Uses up the scripted "loaded" answers one by one and then reports the driver as gone. With the
  // default of 0 it is gone at the first question.
  bool DriverLoaded() override {
    if (driverLoadedAnswers > 0) {
      --driverLoadedAnswers;
      return true;
    }
    return false;
  }
};

// ---- CFGAPP.DAT images ----
std::string T(const std::string& text) {
  // One length byte and then the characters, so "DF2" becomes 3, 'D', 'F', '2'. The length has to
  // fit in that byte, which limits a text to 255 characters.
  return std::string(1, static_cast<char>(text.size())) + text;
}
std::string B(int value) { return std::string(1, static_cast<char>(value)); }
// Two bytes, the low one first: 258 becomes 2, 1.
std::string W(int value) {
  return std::string{static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}
struct App {
  std::string name;
  std::vector<std::string> extensions;
  int mayBeKilled = 1;
  std::string family;
};
// Builds the whole store image: a two-byte count of applications, then one record for each. The
// order and width of the fields are the format itself, so a field added or dropped here shifts
// everything behind it.
std::string Store(const std::vector<App>& apps) {
  std::string out = W(static_cast<int>(apps.size()));
  for (const App& app : apps) {
    out += T("DF2") + T(app.name) + T(app.name + ".DF2") + B(app.mayBeKilled) + B(1) + B(0) +
           T("1.0") + T(app.family) + T("") + T("") + B(0) +
           W(static_cast<int>(app.extensions.size()));
    // The count written just before must equal the number of texts that follow, which is why both
    // come from app.extensions.
    for (const std::string& ext : app.extensions) out += T(ext);
    out += W(0);
  }
  return out;
}

// ---- scripted connectors ----
struct Queue {
  // Each inner vector is one message and its pairs are that message's attachments. GetNextMessage
  // takes messages from the front.
  std::deque<std::vector<std::pair<std::string, int>>> waiting;  // files: name, type
  int linkIn = 1;
  int linkOut = 1;
  int linkBack = 1;
  int putResult = 1;
  int backResult = 1;
  std::string putStatus;  // the fax server's status on a failed put
  // When false, the factory returns no driver for the delivering side.
  bool haveOut = true;
  std::vector<std::string> delivered;  // "srv:<status>" / "cp:<status>"
  std::vector<int> deliveredKind;
  std::vector<std::vector<std::string>> deliveredPaths;
  int fetches = 0;
  // Path of the record file of the last fetched message, kept here so a test can still check for
  // its deletion after the pass.
  std::string backup;
};

// One class plays all three connectors, and the role picks the link answer and the put result. Its
// state lives in the Queue it refers to, so what it did can be read after the driver itself has
// gone.
class QueueDriver : public CMovDriver {
 public:
  QueueDriver(Queue& queue, CService* service, CMessage* message, std::string role)
      : CMovDriver(service, message), q_(queue), role_(std::move(role)) {}
  int TestLiaison() override {
    if (role_ == "in") return q_.linkIn;
    if (role_ == "srv") return q_.linkOut;
    return q_.linkBack;
  }
  // Turns the front entry of the queue into a message with one recipient and real files on disk,
  // as the treatment moves and deletes files. Returns 0 when nothing waits and 1 for a message.
  int GetNextMessage() override {
    // Counted before the queue is looked at, so an empty queue still counts as a fetch. A test
    // that finds 0 knows the pass ended before it asked for a message.
    ++q_.fetches;
    if (q_.waiting.empty()) return 0;
    auto files = q_.waiting.front();
    q_.waiting.pop_front();
    Message->Subject = "subject";
    Message->Sender.Name = "Ann Sender";
    Message->Status = 3;
    auto* to = new CCorrespondent;
    to->Name = "Bob";
    to->Address = "0123456789";
    Message->AddRecipient(to);
    for (auto& [name, type] : files) {
      const std::string path = router::InstallDirectory() + "IN/" + name;
      WriteFile(path, "data of " + name);
      auto* item = new CFileItem;
      item->PutItem(path, name, "", 10, static_cast<FILETYPE>(type), 0);
      Message->AddFile(item);
    }
    // The record file belongs to the fetched message, and its path reaches the loop through the
    // service. The tests check that it is gone once the message has been delivered, returned or
    // held.
    Service->SvcText33 = router::InstallDirectory() + "IN/record.REC";
    q_.backup = Service->SvcText33;
    WriteFile(Service->SvcText33, "record");
    return 1;
  }
  // Notes the status, kind and paths before choosing a result, so the lists show the message as it
  // was handed over and include puts that fail.
  int PutMessage() override {
    q_.delivered.push_back(role_ + ":" + Message->Result.StatusText);
    q_.deliveredKind.push_back(Message->Status);
    std::vector<std::string> paths;
    for (auto& f : Message->Files) paths.push_back(f->Path);
    q_.deliveredPaths.push_back(paths);
    if (role_ == "srv") {
      // Set after the entry in delivered was made, so putStatus never shows in the "srv:" entry
      // but can show in the "cp:" entry of the return that follows.
      if (q_.putResult != 1) Message->Result.StatusText = q_.putStatus;
      return q_.putResult;
    }
    return q_.backResult;
  }

 private:
  Queue& q_;
  std::string role_;
};

// Gives each test a new fax side over the scripted host, queue, timers and threads, with the MG
// and IN directories in place. Nothing runs by itself: tests fire the timers, run the pending
// workers or call the methods directly.
class FaxTest : public routertest::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    // Router state and the conversion's kill count are process-wide, so they are reset here, or an
    // earlier test would change the result of a later one.
    router::ResetRouterState();
    CConvertWnd::ResetProcessWide();
    router::SetFaxServerCode(MVIA_FAXSERVER);
    fs::create_directories(install_.path() + "/MG");
    fs::create_directories(install_.path() + "/IN");
    // With 0 here a pass ends at once with "Environment incorrect.".
    router::FaxSideState().environmentOk = 1;
    fax_ = std::make_unique<CListBoxTFax>(timers_, threads_, host_, conv_);
    // The library name marks the fax server's driver. The other two roles are told apart by the
    // service's extension at the moment of the call: "$CV" gives the return driver, anything else
    // the fetching one. A later change of the extension does not alter the role.
    fax_->SetDriverFactory([this](const std::string& library, CService* service,
                                  CMessage* message) -> CMovDriver* {
      if (library == "libsrvlink.so") {
        if (!queue_.haveOut) return nullptr;
        return new QueueDriver(queue_, service, message, "srv");
      }
      const bool fetching = service->TypeExtension != "$CV";
      return new QueueDriver(queue_, service, message, fetching ? "in" : "cp");
    });
  }
  // The fax side goes first, while the router state, timers and host it works with still exist.
  void TearDown() override {
    fax_.reset();
    router::ResetRouterState();
    RouterTest::TearDown();
  }
  // An empty list still writes a store: two zero bytes, a count of no applications.
  void Apps(const std::vector<App>& apps) { WriteFile(CListeAppli::StoreFilePath(), Store(apps)); }
  std::string Mg(const std::string& name = "") const { return install_.path() + "/MG/" + name; }
  std::string In(const std::string& name = "") const { return install_.path() + "/IN/" + name; }
  // One pass as the worker runs it.
  void Pass() {
    router::FaxSideState().firstPass = 0;  // the printer exists
    fax_->CaptureMessage();
  }
  bool Line(const std::string& text) const { return routertest::HasActivityLine(*fax_, text); }
  std::unique_ptr<CService> ConversionCopy() { return ConversionService(); }

  router::ManualTimerSource timers_;
  router::ManualThreadStarter threads_;
  router::HeadlessMainHost host_;
  ScriptedHost conv_;
  Queue queue_;
  // Declared last so that it is destroyed before the timers, threads, host and queue declared
  // above it.
  std::unique_ptr<CListBoxTFax> fax_;
};

// ---- timers ----

TEST_F(FaxTest, CountdownGivesTheConfiguredSeconds) {
  // 30000 / 833 is a little over 36, so the count is rounded up to 37 ticks, about 30.8 s. In the
  // same way 1 s needs 2 ticks, and 0 stays 0.
  EXPECT_EQ(CListBoxTFax::CountdownTicks(30), 37);  // 37 x 833 ms >= 30 s
  EXPECT_EQ(CListBoxTFax::CountdownTicks(1), 2);
  EXPECT_EQ(CListBoxTFax::CountdownTicks(0), 0);
  router::SharedState().pollingValue = 30;
  fax_->StartCapture();
  EXPECT_EQ(router::FaxSideState().countdown.load(), 37);
  EXPECT_EQ(timers_.Interval(CListBoxTFax::kPollTimer), 833);
  EXPECT_EQ(timers_.Interval(CListBoxTFax::kStartTimer), 1000);
}

TEST_F(FaxTest, SwitchedOffSideNeverArms) {
  WriteDriverIni("[MGW32]\r\nTFax=0\r\n");
  fax_->StartCapture();
  EXPECT_FALSE(timers_.IsArmed(CListBoxTFax::kPollTimer));
  EXPECT_FALSE(timers_.IsArmed(CListBoxTFax::kStartTimer));
}

TEST_F(FaxTest, StartAndPollTimersBackToBackGiveOnePass) {
  WriteDriverIni("[General]\r\nComOnline=1\r\n");
  fax_->StartCapture();
  ASSERT_TRUE(timers_.Fire(CListBoxTFax::kStartTimer));
  EXPECT_EQ(router::FaxSideState().busy.load(), 1);  // marked before the worker runs
  // Armed by hand so that a poll tick is there to fire while the first worker is still pending.
  // The tick must find the side busy and start no second worker.
  timers_.Arm(CListBoxTFax::kPollTimer, 833);
  ASSERT_TRUE(timers_.Fire(CListBoxTFax::kPollTimer));
  EXPECT_EQ(threads_.Pending(), 1);
  threads_.RunPending();
  EXPECT_EQ(threads_.Started(), 1);
  EXPECT_EQ(router::FaxSideState().busy.load(), 0);
  EXPECT_TRUE(timers_.IsArmed(CListBoxTFax::kPollTimer));  // re-armed by the worker
}

TEST_F(FaxTest, WakeUpDuringAPassIsDropped) {
  // Stands for a pass in progress. StartCapture must then leave the start timer alone.
  router::FaxSideState().busy = 1;
  fax_->StartCapture();
  EXPECT_FALSE(timers_.IsArmed(CListBoxTFax::kStartTimer));
  router::FaxSideState().busy = 0;
}

TEST_F(FaxTest, OfflineStartTimerStopsTheSide) {
  fax_->StartCapture();
  // Set after StartCapture, so the timer is already armed and it is the tick itself that has to
  // notice the offline state.
  router::FaxSideState().offline = 1;
  timers_.Fire(CListBoxTFax::kStartTimer);
  EXPECT_TRUE(host_.CloseEnabled());
  EXPECT_FALSE(timers_.IsArmed(CListBoxTFax::kPollTimer));
  EXPECT_EQ(threads_.Pending(), 0);
}

TEST_F(FaxTest, NoThreadLeavesTheSideIdleAndRetries) {
  fax_->StartCapture();
  threads_.FailNextStart();
  timers_.Fire(CListBoxTFax::kStartTimer);
  // The mark set before the worker was to start has to be taken back. If it stayed at 1, later
  // wake-ups would be dropped as if a pass were running.
  EXPECT_EQ(router::FaxSideState().busy.load(), 0);
  EXPECT_TRUE(timers_.IsArmed(CListBoxTFax::kPollTimer));
}

// ---- the pass ----

TEST_F(FaxTest, MissingConfigurationEndsThePass) {
  router::FaxSideState().environmentOk = 0;
  // Called directly rather than through Pass, since the missing environment has to end the pass
  // whatever the printer's state.
  fax_->CaptureMessage();
  EXPECT_TRUE(Line("Environment incorrect."));
  EXPECT_EQ(queue_.fetches, 0);
}

TEST_F(FaxTest, ServiceFileMissingTinyAndValid) {
  Apps({});
  // Missing: written with the conversion service.
  Pass();
  // The pass creates the file itself, and the fetch counted below shows that it goes on with the
  // new service at once.
  EXPECT_TRUE(fs::exists(Data("SERVFAX.DAT")));
  EXPECT_EQ(fax_->ServiceList.GetCount(), 1);
  EXPECT_EQ(queue_.fetches, 1);
  // Two bytes: empty, rewritten.
  WriteFile(Data("SERVFAX.DAT"), std::string(2, '\0'));
  Pass();
  EXPECT_EQ(fax_->ServiceList.GetCount(), 1);
  // Above two bytes means the pass wrote a real list over the empty one.
  EXPECT_GT(fs::file_size(Data("SERVFAX.DAT")), 2u);
  EXPECT_TRUE(Line("No message to handle."));
}

TEST_F(FaxTest, UnreadableApplicationStoreEndsThePassBeforeAFetch) {
  // A directory at the store's path fails to read as a file for any user, which removed
  // permissions would not ensure when the tests run as root.
  fs::create_directories(CListeAppli::StoreFilePath());  // cannot be read
  queue_.waiting.push_back({{"a.odt", FILE_OTHER}});
  Pass();
  EXPECT_EQ(queue_.fetches, 0);
  EXPECT_TRUE(Line("Error reading disk."));
}

TEST_F(FaxTest, FirstPassInstallsThePrinterAndAFailedInstallEndsIt) {
  Apps({});
  // The install directory has no installer: the installation fails.
  fax_->CaptureMessage();
  // The scripted printer is present by default, so this first attempt comes from the first pass
  // mark, which Pass would have cleared.
  EXPECT_TRUE(Line("Unable to install Mail Rendering Subsystem printer driver"));
  EXPECT_FALSE(Line("End of treatments."));
  EXPECT_EQ(queue_.fetches, 0);
  // The next pass tries again while the printer is missing.
  conv_.printer = false;
  fax_->CaptureMessage();
  const std::vector<std::string> lines = fax_->Lines();
  // Two lines, one for each call of CaptureMessage: a failed installation is not remembered as
  // done.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.find("Driver installation in progress") != std::string::npos;
                          }),
            2);
  EXPECT_EQ(queue_.fetches, 0);
}

TEST_F(FaxTest, DisabledServiceAndMissingDirectories) {
  Apps({});
  auto service = ConversionService();
  // Switches the service off; the saved list is then read by the pass like any other service file.
  service->SvcValue10 = 0;
  CListService list;
  // The pointer is released because the list takes the service over.
  list.AddServiceList(service.release());
  ASSERT_EQ(list.SaveService(Data("SERVFAX.DAT")), 1);
  Pass();
  EXPECT_TRUE(Line("Service disabled: "));
  EXPECT_EQ(queue_.fetches, 0);

  fs::remove_all(Mg());
  ASSERT_TRUE(CreateServiceForTFax());
  // The service file has changed since the last pass, so the reload flag is set before the next
  // one.
  router::SharedState().faxConfigReload = 1;
  Pass();
  // The counter runs on over both passes, so 0 covers the disabled service as well as the removed
  // directory.
  EXPECT_EQ(queue_.fetches, 0);
}

TEST_F(FaxTest, LinkDownSkipsTheService) {
  Apps({});
  queue_.linkIn = 0;
  queue_.waiting.push_back({{"a.tif", FILE_OTHER}});
  Pass();
  // Zero fetches, not merely zero deliveries: the link is tested before a message is taken, so the
  // waiting one stays in the queue.
  EXPECT_EQ(queue_.fetches, 0);
}

TEST_F(FaxTest, ImageGoesToTheFaxServerAndTheRecordIsDeleted) {
  Apps({});
  router::SharedState().trafficLog = 1;
  queue_.waiting.push_back({{"scan.tif", FILE_OTHER}});
  Pass();
  ASSERT_EQ(queue_.delivered.size(), 1u);
  // Nothing follows the colon: the status text is empty when the fax server's driver gets the
  // message.
  EXPECT_EQ(queue_.delivered[0], "srv:");
  EXPECT_EQ(queue_.deliveredPaths[0][0], Mg("scan.tif"));
  EXPECT_TRUE(fs::exists(Mg("scan.tif")));
  // The record goes after a successful delivery, while the image stays in MG.
  EXPECT_FALSE(fs::exists(queue_.backup));
  EXPECT_TRUE(Line("Processing the Message OK ."));
  EXPECT_TRUE(fs::exists(router::TrafficLogPath("convert.log")));
}

TEST_F(FaxTest, RejectedMessageGoesBackThroughCpAndWakesTheMailSide) {
  Apps({});
  queue_.waiting.push_back({{"x.zzz", FILE_OTHER}});
  Pass();
  ASSERT_EQ(queue_.delivered.size(), 1u);
  // The single delivery is the return, so the fax server never saw the message. Its status is the
  // code $0302 followed directly by the name of the refused attachment.
  EXPECT_EQ(queue_.delivered[0], "cp:$0302x.zzz");
  // The message was fetched with status 3; the rejection turned it into 2.
  EXPECT_EQ(queue_.deliveredKind[0], 2);
  EXPECT_EQ(host_.WakeMailSideCalls(), 1);
  EXPECT_TRUE(fs::exists(In("x.zzz")));  // nothing printed: left where it came
}

TEST_F(FaxTest, FailedDeliveryComesBackWithItsStatus) {
  Apps({});
  struct Case {
    int put;
    std::string status;
    std::string back;
  };
  // A failed put without a status comes back as $0300. One with a status comes back as "$" and
  // that text, so "BUSY" gives "$BUSY".
  for (const Case& c : {Case{0, "", "cp:$0300"}, Case{61528, "BUSY", "cp:$BUSY"}}) {
    // Assigned in place, because the drivers made by the factory refer to this very object.
    queue_ = Queue{};
    queue_.putResult = c.put;
    queue_.putStatus = c.status;
    queue_.waiting.push_back({{"scan.tif", FILE_OTHER}});
    router::SharedState().faxConfigReload = 1;
    Pass();
    // First the attempt at the fax server, then the return to the sender.
    ASSERT_EQ(queue_.delivered.size(), 2u) << c.put;
    EXPECT_EQ(queue_.delivered[1], c.back);
    EXPECT_FALSE(fs::exists(queue_.backup));
  }
}

TEST_F(FaxTest, FailedReturnIsHeldAndTheRecordKeptUntilThen) {
  Apps({});
  queue_.putResult = 0;
  // Both ways fail, first the fax server and then the return, so holding the message is what
  // remains.
  queue_.backResult = 0;
  queue_.waiting.push_back({{"scan.tif", FILE_OTHER}});
  Pass();
  EXPECT_TRUE(Line("Message held"));
  // Once the message is stored among the held ones the record is no longer needed.
  EXPECT_FALSE(fs::exists(queue_.backup));
  bool heldMsg = false;
  for (auto& e : fs::directory_iterator(router::HeldDirectory()))
    heldMsg |= e.path().extension() == ".MSG";
  EXPECT_TRUE(heldMsg);
}

TEST_F(FaxTest, DeliveringLinkDownHoldsTheMessage) {
  Apps({});
  queue_.linkOut = 0;
  queue_.waiting.push_back({{"scan.tif", FILE_OTHER}});
  Pass();
  // Empty means that neither driver was asked to put: with the link down the message is held
  // directly and is not returned to the sender.
  EXPECT_TRUE(queue_.delivered.empty());
  EXPECT_TRUE(Line("Message held (delivering link down)"));
}

TEST_F(FaxTest, LowResourcesStopTheServiceAndNothingRestarts) {
  Apps({});
  // The limit lies above the 80 that are free, so the check fails before a message is fetched.
  host_.SetCriticalResources(90);  // free resources are 80
  queue_.waiting.push_back({{"scan.tif", FILE_OTHER}});
  Pass();
  EXPECT_TRUE(Line("Error: Service stopped"));
  EXPECT_EQ(queue_.fetches, 0);
  // The restart is asked for once and cleared: the mail side runs again,
  // the fax side is back on line for its next pass.
  EXPECT_EQ(fax_->RestartRequested.load(), 0);
  EXPECT_EQ(host_.WaitEndOfPassCalls(), 1);
  EXPECT_EQ(host_.WakeMailSideCalls(), 1);
  EXPECT_EQ(router::FaxSideState().offline.load(), 0);
}

TEST_F(FaxTest, FactoryCodes) {
  CMessage message;
  CService service;
  // The temporary owner is destroyed at the end of this statement, so the pointer is good only for
  // the assignment itself.
  service = ConversionService().get();
  CMovDriver* driver = nullptr;
  // A route the fax side has no driver for is answered with 0; a driver that was made is answered
  // with 1.
  service.ViaIn = MVIA_SMTP;
  EXPECT_EQ(fax_->GetDriverIn(&driver, &service, &message), 0);
  service.ViaIn = MVIA_CONVERSION;
  ASSERT_EQ(fax_->GetDriverIn(&driver, &service, &message), 1);
  EXPECT_EQ(service.TypeExtension, "$CV");
  // GetDriverIn and GetDriverOut hand out a plain pointer that the caller has to delete.
  delete driver;
  service.ViaOut = MVIA_CONVERSION;
  ASSERT_EQ(fax_->GetDriverOut(&driver, &service, &message), 1);
  EXPECT_EQ(service.TypeExtension, "$CP");
  delete driver;
  service.ViaOut = MVIA_SMTP;
  EXPECT_EQ(fax_->GetDriverOut(&driver, &service, &message), 0);
}

// ---- the treatment ----

TEST_F(FaxTest, ImageExtensionsAreWholeWordsAfterTheLastDot) {
  Apps({});
  // The treatment is called here without a pass around it, so the test loads the application list
  // itself.
  fax_->Applications.LoadApplications();
  struct Case {
    const char* name;
    bool passes;
  };
  // "IF" and "PC" are only parts of known extensions, "tif" has no dot, and in "a.tif.doc" the
  // last extension counts. A plain substring search would let the first two through.
  for (const Case& c : {Case{"a.TIF", true}, Case{"a.jpg", true}, Case{"a.b.dcx", true},
                        Case{"a.IF", false}, Case{"a.PC", false}, Case{"tif", false},
                        Case{"a.tif.doc", false}}) {
    CMessage message;
    const std::string path = In(c.name);
    WriteFile(path, "x");
    auto* item = new CFileItem;
    item->PutItem(path, c.name, "", 1, FILE_OTHER, 0);
    message.AddFile(item);
    auto copy = ConversionCopy();
    const int result = fax_->TraitementMessage(copy.get(), &message);
    EXPECT_EQ(result == 1, c.passes) << c.name;
    // A passing file gives "0000"; "a.IF" gives "$0302a.IF".
    EXPECT_EQ(message.Result.StatusText, c.passes ? "0000" : std::string("$0302") + c.name)
        << c.name;
  }
}

TEST_F(FaxTest, AlreadyRejectedAndMissingPrinter) {
  auto copy = ConversionCopy();
  CMessage rejected;
  rejected.Status = 2;
  // Status 2 already means rejected, so the treatment refuses the message with its own code,
  // $0303, before any attachment matters.
  EXPECT_EQ(fax_->TraitementMessage(copy.get(), &rejected), 0);
  EXPECT_EQ(rejected.Result.StatusText, "$0303");
  conv_.printer = false;
  CMessage message;
  EXPECT_EQ(fax_->TraitementMessage(copy.get(), &message), 0);
  EXPECT_EQ(message.Result.StatusText, "$0301");
  EXPECT_EQ(message.Status, 2);
}

TEST_F(FaxTest, CoverPageOutputName) {
  // The name is a stem of five characters, the page number 001 and the extension, 5 + 3 + 4 = 12.
  // "COVER" puts an underscore in front and uses .TIF, while another argument serves as the
  // extension itself.
  const std::string name = CListBoxTFax::MakeOutputName(Mg(), "COVER");
  const std::string file = name.substr(Mg().size());
  ASSERT_EQ(file.size(), 12u);
  EXPECT_EQ(file[0], '_');
  EXPECT_EQ(file.substr(5), "001.TIF");
  const std::string plain = CListBoxTFax::MakeOutputName(Mg(), ".DCX").substr(Mg().size());
  EXPECT_NE(plain[0], '_');
  EXPECT_EQ(plain.substr(5), "001.DCX");
}

// A printed attachment: the scripted application prints three pages.
TEST_F(FaxTest, PrintedDocumentBecomesItsFirstPage) {
  Apps({{"Writer", {"ODT"}}});
  fax_->Applications.LoadApplications();
  std::thread feeder;
  // The treatment blocks until the conversion ends, so the pages and events have to come from a
  // second thread. That thread first waits for the current conversion to be set, because it needs
  // its OutputName.
  conv_.onStart = [&] {
    feeder = std::thread([&] {
      while (!fax_->CurrentConversion()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const std::string output = fax_->CurrentConversion()->OutputName;
      for (int page = 1; page <= 3; ++page) {
        std::string p = output;
        // The last seven characters are "001.TIF"; the first three of them are replaced by the
        // page number, giving 001, 002 and 003.
        p.replace(p.size() - 7, 3, "00" + std::to_string(page));
        WriteFile(p, "page");
      }
      // Event 5 starts the printing, event 1 carries a page number and event 3 ends the document.
      fax_->OnConvMail(5, 0);
      fax_->OnConvMail(1, 2);
      fax_->OnConvMail(1, 3);
      fax_->OnConvMail(3, 0);
    });
  };
  CMessage message;
  const std::string doc = In("letter.odt");
  WriteFile(doc, "odt");
  auto* item = new CFileItem;
  item->PutItem(doc, "letter.odt", "", 3, FILE_OTHER, 0);
  message.AddFile(item);
  auto copy = ConversionCopy();
  const int result = fax_->TraitementMessage(copy.get(), &message);
  // Joined before the first assertion that can leave the test, since destroying a thread that is
  // still joinable ends the whole program.
  feeder.join();
  ASSERT_EQ(result, 1) << message.Result.StatusText;
  EXPECT_EQ(message.Result.StatusText, "0000");
  // On success the code carries the number of pages, here the 3 from the last page event.
  EXPECT_EQ(message.Result.Code, 3);
  const CFileItem& page = *message.Files.front();
  EXPECT_EQ(page.Type, FILE_TIFFPAGE);
  EXPECT_EQ(page.Path.substr(page.Path.size() - 7), "001.TIF");
  EXPECT_TRUE(fs::exists(page.Path));
  EXPECT_FALSE(fs::exists(doc));  // the printed document is gone
  // The application is killed after a successful print too, and just once.
  EXPECT_EQ(conv_.kills.load(), 1);
  EXPECT_FALSE(timers_.IsArmed(CListBoxTFax::kWatchdogTimer));
  EXPECT_TRUE(Line("Conversion in progress for: letter.odt"));
}

TEST_F(FaxTest, ApplicationThatCannotStartRejectsWith0300) {
  Apps({{"Writer", {"ODT"}}});
  fax_->Applications.LoadApplications();
  // One below the limit of 32, so the process never becomes known.
  conv_.startResult = 31;
  CMessage message;
  const std::string doc = In("letter.odt");
  WriteFile(doc, "odt");
  auto* item = new CFileItem;
  item->PutItem(doc, "letter.odt", "", 3, FILE_OTHER, 0);
  message.AddFile(item);
  auto copy = ConversionCopy();
  EXPECT_EQ(fax_->TraitementMessage(copy.get(), &message), 0);
  EXPECT_EQ(message.Result.StatusText, "$0300letter.odt");
  EXPECT_EQ(message.Status, 2);
  EXPECT_EQ(message.Files.front()->Path, Mg("letter.odt"));  // back, for the sender
}

// ---- the result wait ----

// Runs the wait in a worker while the test drives the events and ticks.
class WaitTest : public FaxTest {
 protected:
  void Start(int mayBeKilled = 1) {
    conversion_ = std::make_shared<CConvertWnd>(conv_);
    CFiltre settings;
    CListeExt app;
    app.MayBeKilled = mayBeKilled;
    WriteFile(In("d.odt"), "x");
    fax_->CurrentDocument = In("d.odt");
    // As the treatment does: the events reach the current conversion.
    SetCurrent();
    // Started before the worker exists, so the wait finds a conversion that is already under way.
    ASSERT_EQ(conversion_->DoConvert(In("d.odt"), Mg("ABCDE001.TIF"), settings, app), 1);
    worker_ = std::thread([this] {
      result_ = fax_->AttenteResultatConversion("d.odt", &message_, &service_);
      // Set after result_, so whoever sees done_ can also rely on the result.
      done_ = true;
    });
  }
  void SetCurrent();
  // Joins the worker; a wait that never ends fails the test instead of
  // hanging it (the conversion is forced to its end so the worker returns).
  int Finish() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!done_) {
      ADD_FAILURE() << "the wait did not end";
      conversion_->SetState(CConvertWnd::Finished);
    }
    // Reached on the timeout path as well; a worker left joinable would end the program when the
    // fixture is destroyed.
    worker_.join();
    return result_;
  }
  // Waits until the worker has armed the watchdog with `millis`, at least
  // `arms` times in all, so a tick fired next is not lost between the
  // worker's kill and re-arm.
  void WaitArmed(int millis, int arms = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Keeps waiting while either condition is unmet. The interval alone can match an earlier
    // arming with the same value, and the arm count tells the two apart.
    while ((timers_.Interval(CListBoxTFax::kWatchdogTimer) != millis ||
            timers_.ArmCount(CListBoxTFax::kWatchdogTimer) < arms) &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(timers_.Interval(CListBoxTFax::kWatchdogTimer), millis);
    ASSERT_GE(timers_.ArmCount(CListBoxTFax::kWatchdogTimer), arms);
  }
  // Shared with the fax side, so the state can still be read after the fax side has dropped its
  // current conversion.
  std::shared_ptr<CConvertWnd> conversion_;
  CMessage message_;
  CService service_;
  std::thread worker_;
  // Starts at -1 so that a wait which stored nothing cannot pass for a result of 0 or 1.
  std::atomic<int> result_{-1};
  std::atomic<bool> done_{false};
};

void WaitTest::SetCurrent() { fax_->SetCurrentConversion(conversion_); }

TEST_F(WaitTest, EventsGiveStateFourAndThreePages) {
  Start();
  // The events are sent once the worker is really waiting, which its 60 s watchdog shows.
  WaitArmed(60000);
  fax_->OnConvMail(5, 0);
  fax_->OnConvMail(1, 2);
  fax_->OnConvMail(1, 3);
  fax_->OnConvMail(3, 0);
  EXPECT_EQ(Finish(), 1);
  EXPECT_EQ(conversion_->GetState(), CConvertWnd::Finished);
  EXPECT_EQ(message_.Result.Code, 3);
  EXPECT_EQ(conv_.kills.load(), 1);
}

TEST_F(WaitTest, SilenceClosesTheApplicationAndFails) {
  // The application obeys the close request, so it ends without the test having to script a kill.
  conv_.closeEnds = true;
  Start();
  WaitArmed(60000);
  timers_.Fire(CListBoxTFax::kWatchdogTimer);  // 60 s without a driver event
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(message_.Result.StatusText, "$0300d.odt");
  // At least one, because the request may be repeated before the end is noticed.
  EXPECT_GE(conv_.closes.load(), 1);
  EXPECT_FALSE(fax_->CurrentConversion());
}

TEST_F(WaitTest, DriverErrorKillsAndFails) {
  for (int event : {0, 4}) {
    // Kills are counted across conversions, so the second event starts from zero like the first.
    CConvertWnd::ResetProcessWide();
    conv_.kills = 0;
    // Without this the flag from the first round would still be set and Finish would skip its wait
    // with the time limit.
    done_ = false;
    Start();
    WaitArmed(60000);
    fax_->OnConvMail(event, 0);
    EXPECT_EQ(conversion_->GetState(), CConvertWnd::KillAndAttenteFinApp);
    WaitArmed(10000);  // driver gone, process no longer known
    // The first tick without a process asks once more (15 s, then 10 s),
    // the second gives up.
    const int arms = timers_.ArmCount(CListBoxTFax::kWatchdogTimer);
    EXPECT_TRUE(timers_.Fire(CListBoxTFax::kWatchdogTimer));
    // Two arms later, the 15 s one and the 10 s one. Waiting for 10000 alone would be met by the
    // old arming, and the next tick could be lost.
    WaitArmed(10000, arms + 2);
    EXPECT_TRUE(timers_.Fire(CListBoxTFax::kWatchdogTimer));
    EXPECT_EQ(Finish(), 0) << event;
    EXPECT_EQ(conv_.kills.load(), 1);
  }
}

TEST_F(WaitTest, RestartStateWithHTakesTheSideOffline) {
  WriteDriverIni("[System]\r\nH=4\r\n");
  // An application that must not be killed goes from silence straight to the restart state.
  Start(/*mayBeKilled=*/0);
  WaitArmed(60000);
  timers_.Fire(CListBoxTFax::kWatchdogTimer);
  EXPECT_EQ(Finish(), 0);
  // With H set, the failed conversion also takes the side off line and asks for the restart. The
  // test below shows that without H the message just fails.
  EXPECT_EQ(router::FaxSideState().offline.load(), 1);
  EXPECT_EQ(fax_->RestartRequested.load(), 1);
}

TEST_F(WaitTest, RestartStateWithoutHOnlyFails) {
  Start(/*mayBeKilled=*/0);
  WaitArmed(60000);
  timers_.Fire(CListBoxTFax::kWatchdogTimer);
  EXPECT_EQ(Finish(), 0);
  EXPECT_EQ(router::FaxSideState().offline.load(), 0);
  EXPECT_EQ(fax_->RestartRequested.load(), 0);
}

// ---- the state machine alone ----

// A tick first asks the top window to close, which, with the program gone,
// marks it to be killed; the same step then finds no program and sets the
// error state again.  The wait, in another thread, must never act on the
// state in between (it would fail the message at once).
TEST_F(FaxTest, WaitNeverSeesTheStateATickPassesThrough) {
  CFiltre settings;
  CListeExt app;
  app.MayBeKilled = 1;
  WriteFile(In("d.odt"), "x");
  auto conversion = std::make_shared<CConvertWnd>(conv_);
  ASSERT_EQ(conversion->DoConvert(In("d.odt"), Mg("ABCDE001.TIF"), settings, app), 1);
  fax_->SetCurrentConversion(conversion);
  // Handled on this thread, so the state can be checked right after the call.
  fax_->OnConvMail(0, 0);  // driver error: killed, waiting for its end
  ASSERT_EQ(conversion->GetState(), CConvertWnd::KillAndAttenteFinApp);
  std::future<int> seen;
  conv_.onProcessKnown = [&] {
    // ProcessKnown may be asked several times within one step; only the first call starts the
    // reader.
    if (seen.valid()) return;
    // GetState shows the passing state at once, while SettledState in the next line has to wait
    // until the step is over.
    ASSERT_EQ(conversion->GetState(), CConvertWnd::ToBeKilled);  // on its way
    seen = std::async(std::launch::async, [&] { return conversion->SettledState(); });
    // Time for the reader to run; it must wait for the step to end.
    EXPECT_EQ(seen.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  };
  timers_.Arm(CListBoxTFax::kWatchdogTimer, 10000);
  // Fire carries out the whole step on this thread, including the hook above, and so returns after
  // the state has settled.
  ASSERT_TRUE(timers_.Fire(CListBoxTFax::kWatchdogTimer));
  // The hook refers to locals of this test, so it is removed before they go out of scope.
  conv_.onProcessKnown = nullptr;
  ASSERT_TRUE(seen.valid());
  // The reader got the state from after the step, not the ToBeKilled that was set in the middle of
  // it.
  EXPECT_EQ(seen.get(), CConvertWnd::KillAndAttenteFinApp);
}

TEST_F(FaxTest, StateMachineTable) {
  CFiltre settings;
  CListeExt app;
  app.MayBeKilled = 1;
  WriteFile(In("d.odt"), "x");
  // Gives a conversion just started, in the state that waits for printing. It refers to app, so a
  // change of MayBeKilled takes effect at the next call.
  auto fresh = [&](bool started = true) {
    conv_.startResult = started ? router::kStartedResult : 42;
    auto c = std::make_shared<CConvertWnd>(conv_);
    EXPECT_EQ(c->DoConvert(In("d.odt"), Mg("ABCDE001.TIF"), settings, app), 1);
    return c;
  };
  {
    auto c = fresh();
    c->Dispatch(5, 0);
    EXPECT_EQ(c->GetState(), CConvertWnd::ImpressionEnCours);
    c->Dispatch(2, 40);
    EXPECT_EQ(c->Percent(), 40);
    // A number that is no known event leaves the state alone.
    c->Dispatch(60, 0);
    EXPECT_EQ(c->GetState(), CConvertWnd::ImpressionEnCours);
    c->Dispatch(CConvertWnd::kTick, 0);  // hung while printing: killed
    EXPECT_EQ(c->GetState(), CConvertWnd::ToBeKilled);
    EXPECT_EQ(CConvertWnd::KillCount(), 1);
  }
  {
    // A tick without a process: 7, then 6.
    auto c = fresh();
    conv_.known = false;
    c->Dispatch(CConvertWnd::kTick, 0);
    EXPECT_EQ(c->GetState(), CConvertWnd::KillAndAttenteFinApp);
    c->Dispatch(CConvertWnd::kTick, 0);
    EXPECT_EQ(c->GetState(), CConvertWnd::RestartRequested);
  }
  {
    // Not killable: the first tick in state 0 asks for a restart.
    app.MayBeKilled = 0;
    auto c = fresh();
    c->Dispatch(CConvertWnd::kTick, 0);
    EXPECT_EQ(c->GetState(), CConvertWnd::RestartRequested);
    // Put back because the blocks below share app and need a killable application.
    app.MayBeKilled = 1;
  }
  {
    // The fourth kill since start asks for a restart instead.
    CConvertWnd::ResetProcessWide();
    // Each round uses a new conversion, since the count of kills belongs to the process and not to
    // one conversion.
    for (int i = 0; i < 3; ++i) {
      auto c = fresh();
      c->Dispatch(5, 0);
      c->Dispatch(CConvertWnd::kTick, 0);
      EXPECT_EQ(c->GetState(), CConvertWnd::ToBeKilled);
    }
    auto c = fresh();
    c->Dispatch(5, 0);
    c->Dispatch(CConvertWnd::kTick, 0);
    EXPECT_EQ(c->GetState(), CConvertWnd::RestartRequested);
    // The fourth request is counted as well, although it ends in a restart instead of a kill.
    EXPECT_EQ(CConvertWnd::KillCount(), 4);
  }
  {
    // Four top-window attempts in state 0, then the ladder.
    CConvertWnd::ResetProcessWide();
    auto c = fresh();
    for (int i = 0; i < 4; ++i) {
      c->Dispatch(CConvertWnd::kTick, 0);
      EXPECT_EQ(c->GetState(), CConvertWnd::AttenteStartImpression) << i;
    }
    // The fifth tick: the four attempts are used up, so the application is now to be killed.
    c->Dispatch(CConvertWnd::kTick, 0);
    EXPECT_EQ(c->GetState(), CConvertWnd::ToBeKilled);
  }
}

TEST_F(FaxTest, KillHappensOnceFromBothThreads) {
  CFiltre settings;
  CListeExt app;
  WriteFile(In("d.odt"), "x");
  auto c = std::make_shared<CConvertWnd>(conv_);
  ASSERT_EQ(c->DoConvert(In("d.odt"), Mg("ABCDE001.TIF"), settings, app), 1);
  // Either thread may come first; the one that comes second has to find the kill already done.
  std::thread other([&] { c->KillRunningApp(); });
  c->KillRunningApp();
  other.join();
  EXPECT_EQ(conv_.kills.load(), 1);
}

// ---- the working hours ----

TEST_F(FaxTest, ValideDateWindowsAndRestart) {
  struct Case {
    const char* ini;
    int hour;
    int minute;
    int open;
  };
  // Both ends of the window are open, so 18:00 passes and 18:01 does not. With 22:00 to 06:00 the
  // window runs over midnight: 23:00 is open and 12:00 closed. A missing end leaves the rest of
  // the day open, and an invalid start does not close the side.
  const Case cases[] = {
      {"PoolB=08:00\r\nPoolE=18:00\r\n", 8, 0, 1},  {"PoolB=08:00\r\nPoolE=18:00\r\n", 18, 0, 1},
      {"PoolB=08:00\r\nPoolE=18:00\r\n", 18, 1, 0}, {"PoolB=22:00\r\nPoolE=06:00\r\n", 23, 0, 1},
      {"PoolB=22:00\r\nPoolE=06:00\r\n", 12, 0, 0}, {"PoolB=20:00\r\n", 23, 59, 1},
      {"PoolB=25:00\r\n", 12, 0, 1},
  };
  for (const Case& c : cases) {
    // H=-1 matches no hour of the day, so no restart mixes into these cases and the single wait
    // counted below comes from the restart part.
    WriteDriverIni(std::string("[System]\r\nH=-1\r\n[General]\r\n") + c.ini);
    clock_->SetNow(platform::FromLocalTime(2005, 3, 14, c.hour, c.minute, 0));
    EXPECT_EQ(fax_->ValideDate(), c.open) << c.ini << c.hour << ":" << c.minute;
  }
  EXPECT_TRUE(Line("Invalid [General] PoolB value \"25:00\""));

  // The restart at 03:xx: once, the mail side started again afterwards.
  WriteDriverIni("[System]\r\nTime=1\r\nH=3\r\nActive=1\r\n");
  clock_->SetNow(platform::FromLocalTime(2005, 3, 14, 3, 10, 0));
  EXPECT_EQ(fax_->ValideDate(), 1);
  EXPECT_EQ(host_.WaitEndOfPassCalls(), 1);
  EXPECT_EQ(host_.WakeMailSideCalls(), 1);
  EXPECT_EQ(router::FaxSideState().offline.load(), 0);
  // A second call within the same hour must not restart again, so the count stays at 1.
  fax_->ValideDate();
  EXPECT_EQ(host_.WaitEndOfPassCalls(), 1);
  clock_->SetNow(platform::FromLocalTime(2005, 3, 14, 4, 0, 0));
  fax_->ValideDate();
  // After the call at 04:00, outside hour 3, the ini file has to hold Active=1.
  EXPECT_NE(ReadFile(DriverIni()).find("Active=1"), std::string::npos);
}

// ---- the file list ----

TEST_F(FaxTest, FileListPlacement) {
  auto owned = ConversionCopy();
  CService& service = *owned;
  {
    // First attachment failed: every file moved unchanged.
    CMessage message;
    for (const char* name : {"a.doc", "b.tif"}) {
      WriteFile(In(name), name);
      auto* item = new CFileItem;
      item->PutItem(In(name), name, "", 1, FILE_OTHER, 0);
      message.AddFile(item);
    }
    // Left empty because nothing was printed, so there are no pages to remove and no originals to
    // bring back.
    CConvertFileList list;
    std::vector<std::string> problems;
    list.Finish(&message, &service, false, &problems);
    EXPECT_EQ(message.Files.front()->Path, Mg("a.doc"));
    EXPECT_EQ(message.Files.back()->Path, Mg("b.tif"));
    EXPECT_TRUE(fs::exists(Mg("a.doc")));
    EXPECT_TRUE(problems.empty());
  }
  {
    // A printed first attachment, second fails: pages gone, original back.
    CMessage message;
    WriteFile(In("c.odt"), "c");
    WriteFile(Mg("PQRST001.TIF"), "p1");
    WriteFile(Mg("PQRST002.TIF"), "p2");
    WriteFile(Mg("ZZZZZ001.TIF"), "other message");
    auto* printed = new CFileItem;
    printed->PutItem(In("c.odt"), "c.odt", "", 1, FILE_OTHER, 0);
    CConvertFileList list;
    // Recorded before the item is changed to its first page. The list needs the original path,
    // name and type to put them back if a later attachment fails.
    list.AddFile(*printed);
    printed->Path = Mg("PQRST001.TIF");
    printed->Name = "PQRST001.TIF";
    printed->Type = FILE_TIFFPAGE;
    message.AddFile(printed);
    WriteFile(In("d.xyz"), "d");
    auto* rest = new CFileItem;
    rest->PutItem(In("d.xyz"), "d.xyz", "", 1, FILE_OTHER, 0);
    message.AddFile(rest);
    std::vector<std::string> problems;
    list.Finish(&message, &service, false, &problems);
    EXPECT_FALSE(fs::exists(Mg("PQRST001.TIF")));
    // Page 2 is not an attachment of the message, so it has to be found through the stem PQRST
    // that it shares with page 1.
    EXPECT_FALSE(fs::exists(Mg("PQRST002.TIF")));
    // A different stem belongs to another message and must survive.
    EXPECT_TRUE(fs::exists(Mg("ZZZZZ001.TIF")));
    EXPECT_EQ(message.Files.front()->Path, Mg("c.odt"));
    EXPECT_EQ(message.Files.front()->Name, "c.odt");
    EXPECT_EQ(message.Files.front()->Type, FILE_OTHER);
    EXPECT_TRUE(fs::exists(Mg("d.xyz")));
  }
  {
    // A move that fails keeps the old path and is reported.
    CMessage message;
    WriteFile(In("e.tif"), "new");
    WriteFile(Mg("e.tif"), "another message's file");
    auto* item = new CFileItem;
    item->PutItem(In("e.tif"), "e.tif", "", 1, FILE_OTHER, 0);
    message.AddFile(item);
    CConvertFileList list;
    std::vector<std::string> problems;
    // Even when the treatment succeeded, a file already in MG under that name is not overwritten;
    // the attachment stays in IN.
    list.Finish(&message, &service, true, &problems);
    EXPECT_EQ(message.Files.front()->Path, In("e.tif"));
    EXPECT_EQ(ReadFile(Mg("e.tif")), "another message's file");
    EXPECT_EQ(problems.size(), 1u);
  }
}

TEST_F(FaxTest, CleanUpFilesLeavesOtherMessagesAndTheDocument) {
  WriteFile(In("doc.odt"), "doc");
  // The lock file an office program leaves beside an open document; it goes with the conversion.
  WriteFile(In(".~lock.doc.odt#"), "lock");
  // Shares the document's name but not its extension, so a cleanup by stem alone would wrongly
  // take it.
  WriteFile(In("doc.TXT"), "twin");
  WriteFile(Mg("ABCDE001.TIF"), "1");
  WriteFile(Mg("ABCDE002.TIF"), "2");
  WriteFile(Mg("FGHIJ001.TIF"), "other");
  // Begins with ABCDE and has the same length as a page name, but "F01" is not a three-digit page
  // number, so the file is left alone.
  WriteFile(Mg("ABCDEF01.TIF"), "not a page of ABCDE");
  CListBoxTFax::CleanUpFiles(In("doc.odt"), Mg("ABCDE001.TIF"));
  EXPECT_FALSE(fs::exists(Mg("ABCDE001.TIF")));
  EXPECT_FALSE(fs::exists(Mg("ABCDE002.TIF")));
  EXPECT_FALSE(fs::exists(In(".~lock.doc.odt#")));
  EXPECT_TRUE(fs::exists(Mg("FGHIJ001.TIF")));
  EXPECT_TRUE(fs::exists(Mg("ABCDEF01.TIF")));
  // The document itself is not this cleanup's business and has to stay.
  EXPECT_TRUE(fs::exists(In("doc.odt")));
  EXPECT_TRUE(fs::exists(In("doc.TXT")));
}

}  // namespace
