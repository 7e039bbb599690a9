// The pass helpers: polling window, restart schedule, implicit services,
// service checks, counters, the delivery line, and the held-message store.
#include "router/passhelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/workdirs.h"
#include "router/faxside.h"
#include "router/mailloop.h"
#include "router/mainhost.h"
#include "router/tests/routertest.h"
#include "router/timers.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

struct Window {
  const char* poolB;
  const char* poolE;
  const char* at;  // "hh:mm"
  int open;
  // Name of the setting reported as malformed, or empty when both are usable.
  const char* bad;
};

// Needs two digits on each side of the colon: "22:30" gives 22 * 60 + 30 = 1350.
int Minute(const std::string& hhmm) {
  return std::stoi(hhmm.substr(0, 2)) * 60 + std::stoi(hhmm.substr(3, 2));
}

// Both ends belong to the window. When the begin is later than the end, the window runs over
// midnight: 22:00 to 06:00 is 1320 to 360, so 03:00 (180) is inside and 06:01 (361) is outside.
// Hours without minutes ("08") and times without a colon ("0630") are accepted, but a single digit
// is malformed.
TEST(PollingWindow, Table) {
  const Window rows[] = {
      {"", "", "03:00", 1, ""},
      {"22:00", "06:00", "21:59", 0, ""},
      {"22:00", "06:00", "22:00", 1, ""},
      {"22:00", "06:00", "03:00", 1, ""},
      {"22:00", "06:00", "06:00", 1, ""},
      {"22:00", "06:00", "06:01", 0, ""},
      {"08:00", "18:00", "07:59", 0, ""},
      {"08:00", "18:00", "18:00", 1, ""},
      {"08:00", "18:00", "18:01", 0, ""},
      {"08", "", "03:00", 1, ""},          // the empty end stands for now
      {"", "0630", "07:00", 1, ""},
      {"08:00", "24:00", "23:59", 1, ""},  // 24:00 is the end of the day
      // A malformed value is reported and does not stop polling.
      {"8", "", "12:00", 1, "PoolB"},
      {"25:00", "06:00", "12:00", 1, "PoolB"},
      {"08:00", "7:99", "12:00", 1, "PoolE"},
  };
  for (const auto& row : rows) {
    // Preset so that a good row proves the function clears the name itself.
    std::string bad = "unset";
    EXPECT_EQ(router::PollingWindowOpen(row.poolB, row.poolE, Minute(row.at), &bad),
              row.open)
        << row.poolB << "-" << row.poolE << " at " << row.at;
    EXPECT_EQ(bad, row.bad) << row.poolB << "-" << row.poolE;
  }
}

// With time 1 a restart is due in hour h itself. With time 0 it is due once h hours have passed
// since start, counted over midnight: start 20 and hour 1 give 5, which meets h 5, while hour 0
// gives only 4. A negative h is not due, h 0 still needs one hour to pass, and h 30 is already due
// after 23 hours.
TEST(RestartSchedule, Table) {
  struct Row {
    int time, h, start, hour;
    bool due;
  };
  const Row rows[] = {
      {1, 3, 0, 3, true},   {1, 3, 0, 4, false}, {1, -1, 0, 3, false},
      {0, 0, 0, 1, true},   {0, 0, 0, 0, false}, {0, 30, 0, 23, true},
      {0, -1, 0, 23, false}, {0, 5, 20, 1, true},  // 24 + 1 - 20
      {0, 5, 20, 0, false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(router::RestartDue(row.time, row.h, row.start, row.hour), row.due)
        << row.time << " " << row.h << " " << row.start << " " << row.hour;
  }
}

class PassHelpersTest : public routertest::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    router::ResetRouterState();
    fs::create_directories(install_.file("MG"));
    // The work directories are a process-wide setting, and HoldMessage treats files inside them
    // differently from files elsewhere. TearDown clears them again for later tests.
    msgkit::SetWorkDirectories({install_.file("MG"), install_.file("DATA")});
    list_ = std::make_unique<CListBoxTMail>(timers_, threads_, host_, fax_);
  }
  void TearDown() override {
    // The list goes first, while the timers, threads, host and fax side it was built on still
    // exist. They are declared before list_ for the same reason, as members are destroyed in
    // reverse order.
    list_.reset();
    msgkit::SetWorkDirectories({});
    router::ResetRouterState();
    RouterTest::TearDown();
  }
  // The fake clock at a local hour of the test day.
  void At(int hour, int minute) {
    // The date is fixed, so tests differ only in hour and minute.
    clock_->SetNow(platform::FromLocalTime(2005, 3, 14, hour, minute, 0));
  }

  router::ManualTimerSource timers_;
  router::ManualThreadStarter threads_;
  router::HeadlessMainHost host_;
  router::HeadlessFaxSide fax_;
  std::unique_ptr<CListBoxTMail> list_;
};

TEST_F(PassHelpersTest, RestartRunsOncePerDueHourAndNothingReboots) {
  WriteDriverIni("[System]\r\nTime=1\r\nH=3\r\nActive=1\r\n");
  At(3, 10);
  EXPECT_EQ(list_->ValideDate(), 1);
  EXPECT_EQ(host_.WaitEndOfPassCalls(), 1);
  // Active is the latch that limits the restart to once per due hour. Emptying it keeps the second
  // pass at 03:40 from restarting, although the hour still matches H=3.
  EXPECT_EQ(GetIniString("System", "Active", ""), "");
  EXPECT_EQ(router::MailSideState().offline.load(), 0);
  EXPECT_EQ(router::SharedState().restartInProgress.load(), 0);
  EXPECT_EQ(fax_.StartCaptureCalls(), 1) << "the fax side is started again";
  At(3, 40);
  list_->ValideDate();
  EXPECT_EQ(host_.WaitEndOfPassCalls(), 1);
  At(4, 0);
  // At 04:00 the hour no longer matches, so this pass puts Active back to "1" and arms the restart
  // for the next time hour 3 comes round.
  list_->ValideDate();
  EXPECT_EQ(GetIniString("System", "Active", ""), "1");
}

TEST_F(PassHelpersTest, RestartInProgressOnTheOtherSideIsNotWaitedFor) {
  WriteDriverIni("[System]\r\nTime=1\r\nH=9\r\nActive=1\r\n");
  // The restart is due by the settings (H=9 at 09:05), so only this flag holds it back. The pass
  // must also leave the flag set, since it belongs to the side that is restarting.
  router::SharedState().restartInProgress = 1;
  At(9, 5);
  list_->ValideDate();
  EXPECT_EQ(host_.WaitEndOfPassCalls(), 0);
  EXPECT_EQ(router::SharedState().restartInProgress.load(), 1);
}

TEST_F(PassHelpersTest, MalformedWindowIsReportedOnceAndPassesGoOn) {
  WriteDriverIni("[General]\r\nPoolB=8\r\n");
  // A malformed begin counts as an open window, so both passes return 1; the second must not add
  // another line to the list.
  EXPECT_EQ(list_->ValideDate(), 1);
  EXPECT_EQ(list_->ValideDate(), 1);
  int reports = 0;
  for (const auto& line : list_->Lines())
    if (line.find("PoolB") != std::string::npos) ++reports;
  EXPECT_EQ(reports, 1);
  // Outside a valid window the pass sleeps.
  WriteDriverIni("[General]\r\nPoolB=10:00\r\nPoolE=11:00\r\n");
  At(9, 59);
  // The result 0 means the pass is to be skipped. One minute later the begin is reached, and as it
  // belongs to the window the pass runs.
  EXPECT_EQ(list_->ValideDate(), 0);
  At(10, 0);
  EXPECT_EQ(list_->ValideDate(), 1);
}

// Up to three services are added in a fixed order, conversion results, fax results, reception, and
// the iterator below relies on that order.
TEST_F(PassHelpersTest, ImplicitServices) {
  fs::create_directories(install_.file("FAXOUT"));
  WriteDriverIni("[Corvane]\r\nPathFaxout=" + install_.file("FAXOUT") +
                 "\r\nPathFaxin=" + install_.file("NOFAXIN") + "\r\n");
  list_->AddTwoServiceInList();
  ASSERT_EQ(list_->ServiceList.GetCount(), 3);
  auto it = list_->ServiceList.Services.begin();
  // The services hold their directories with a closing slash, though the settings give them
  // without one.
  const std::string mg = install_.file("MG") + "/";
  const CService& conversion = **it++;
  EXPECT_EQ(conversion.ServiceName, "cptrenduconversion");
  EXPECT_EQ(conversion.InPath, mg);
  EXPECT_EQ(conversion.TypeExtension, "$CP");
  EXPECT_EQ(conversion.ViaIn, 15);
  EXPECT_EQ(conversion.ViaOut, 15);
  EXPECT_EQ(conversion.Description, GetString(61453));
  EXPECT_EQ(conversion.SvcValue10, 1);
  const CService& results = **it++;
  EXPECT_EQ(results.ServiceName, "cptrendu");
  EXPECT_EQ(results.OutPath, install_.file("FAXOUT") + "/");
  EXPECT_EQ(results.TypeExtension, "TRO");
  EXPECT_EQ(results.ViaIn, 14);
  const CService& reception = **it++;
  EXPECT_EQ(reception.ServiceName, "reception");
  EXPECT_EQ(reception.InPath, mg) << "a missing fax-in directory is replaced by MG";

  // The list is emptied first because the call adds to what is there; the count below then covers
  // this call alone. With ServiceFile=0 one service remains instead of three.
  list_->ServiceList.DeleteContents();
  WriteDriverIni("[VidavadOza]\r\nServiceFile=0\r\n");
  list_->AddTwoServiceInList();
  EXPECT_EQ(list_->ServiceList.GetCount(), 1);
}

TEST_F(PassHelpersTest, ServiceChecks) {
  fs::create_directories(install_.file("IN"));
  CService service;
  service.ServiceName = "emission";
  service.OutPath = install_.file("MG");
  service.InPath = install_.file("MISSING");
  EXPECT_EQ(list_->CheckServiceDirectories(&service), 1) << "emission needs only OutPath";
  // The same service, with InPath still missing, fails once it is no longer called "emission": the
  // name alone decides whether InPath is checked.
  service.ServiceName = "other";
  EXPECT_EQ(list_->CheckServiceDirectories(&service), 0);
  service.InPath = install_.file("IN");
  EXPECT_EQ(list_->CheckServiceDirectories(&service), 1);

  service.ViaIn = MVIA_SMTP;
  // For an SMTP input, an empty SvcText30 means there is nothing to check and passes, while a
  // filled one must name an existing path.
  service.SvcText30 = "";
  EXPECT_EQ(list_->CheckDatabase(&service), 1);
  service.SvcText30 = install_.file("NODB");
  EXPECT_EQ(list_->CheckDatabase(&service), 0);
  service.SvcText30 = install_.file("IN");
  EXPECT_EQ(list_->CheckDatabase(&service), 1);
  service.SvcText30 = "Q";  // a drive letter: "Q:\" exists nowhere here
  EXPECT_EQ(list_->CheckDatabase(&service), 0);
  // SvcText30 is still "Q", which has just failed for SMTP; with this input the field is not
  // checked as a path.
  service.ViaIn = MVIA_MSMAIL;
  EXPECT_EQ(list_->CheckDatabase(&service), 1);
  service.ViaIn = MVIA_SMTP;
  service.ViaOut = MVIA_EXCHANGE;  // directory settings, not a path
  service.SvcText30 = "exchange-server";
  EXPECT_EQ(list_->CheckDatabase(&service), 1);
}

// Status 0 raises sent and status 4 raises incoming. The eight messages give 2 + 1 + 1 + 3 = 7
// counts, so one status touches none of these counters.
TEST_F(PassHelpersTest, CountersRiseByStatusAndNeverShow9999) {
  CMessage message;
  router::MailCounters& counters = host_.Counters();
  for (int status : {0, 0, 2, 3, 4, 4, 4, 7}) {
    message.Status = status;
    list_->MiseAJourCompteur("emission", &message);
  }
  EXPECT_EQ(counters.sent.load(), 2);
  EXPECT_EQ(counters.rejected.load(), 1);
  EXPECT_EQ(counters.converted.load(), 1);
  EXPECT_EQ(counters.incoming.load(), 3);
  // One more message would make 9999; the counter goes back to 0 instead.
  counters.sent = 9998;
  message.Status = 0;
  list_->MiseAJourCompteur("emission", &message);
  EXPECT_EQ(counters.sent.load(), 0);
}

TEST_F(PassHelpersTest, DeliveryLineBySubjectSenderAndStatus) {
  struct Row {
    const char* subject;
    const char* sender;
    const char* qsStatus;
    int viaIn;
    std::string line;  // "" = no line
  };
  // A tag anywhere in the subject decides before the sender does: "$Letter$" from "Corvane Fax"
  // still gives the letter line, while "hello" from "Corvane Server" gives the sender's own.
  // Status "5" suppresses the line for input 27 but not for input 10, and "20" does not suppress
  // it.
  const Row rows[] = {
      {"x $Cover$ y", "Ann", "", 27, GetString(61558)},
      {"$Letter$", "Corvane Fax", "", 27, GetString(61559)},
      {"$CorvID$", "Ann", "", 27, GetString(61560)},
      {"Message rejected: x", "Ann", "", 27, GetString(61390)},
      {"hello", "Corvane Server", "", 27, GetString(61563)},
      {"hello", "Ann", "", 27, "Processed message from Ann"},
      {"hello", "Ann", "20", 27, "Processed message from Ann"},
      {"hello", "Ann", "5", 27, ""},
      {"hello", "Ann", "5", 10, "Processed message from Ann"},
  };
  for (const auto& row : rows) {
    // Emptied for each row, so the counts below cover a single call.
    list_->ResetContent();
    CMessage message;
    CService service;
    message.Subject = row.subject;
    message.Sender.Name = row.sender;
    message.QSAddrStatus = row.qsStatus;
    service.ViaIn = static_cast<MVIA>(row.viaIn);
    list_->LogFaxStatus(&message, &service);
    if (row.line.empty()) {
      EXPECT_EQ(list_->GetCount(), 0) << row.subject << " " << row.qsStatus;
    } else {
      ASSERT_EQ(list_->GetCount(), 1) << row.subject;
      // Looks for the text within the line, so anything else the list puts on it does not matter.
      EXPECT_NE(list_->Lines().back().find(row.line), std::string::npos)
          << list_->Lines().back();
    }
  }
}

// The first file lies in a work directory and is marked temporary; the second lies outside and is
// not. Holding copies both into the store but removes only the first from its old place.
TEST_F(PassHelpersTest, HeldMessageKeepsEverythingAndLoadsBack) {
  CMessage message;
  message.Subject = "undeliverable";
  const std::string body = install_.file("MG/BODY.TXT");
  const std::string outside = install_.file("elsewhere.doc");
  WriteFile(body, "text");
  WriteFile(outside, "doc");
  auto* first = new CFileItem;
  first->PutItem(body, "body.txt", "", 4, FILE_TEXT, 1);
  message.AddFile(first);
  auto* second = new CFileItem;
  second->PutItem(outside, "report.doc", "", 3, FILE_OTHER, 0);
  message.AddFile(second);

  std::string held, error;
  ASSERT_TRUE(router::HoldMessage(&message, &held, &error)) << error;
  // parent_path() drops the closing slash that HeldDirectory() carries, so it is added back before
  // comparing.
  EXPECT_EQ(fs::path(held).parent_path().string() + "/", router::HeldDirectory());
  EXPECT_FALSE(fs::exists(body)) << "the work copy moved into the store";
  EXPECT_TRUE(fs::exists(outside)) << "files outside the work directories stay";

  CMessage stored;
  ASSERT_EQ(stored.ChargeMessage(held), 1);
  EXPECT_EQ(stored.Subject, "undeliverable");
  ASSERT_EQ(stored.Files.size(), 2u);
  EXPECT_EQ(ReadFile(stored.Files.front()->Path), "text");
  EXPECT_EQ(ReadFile(stored.Files.back()->Path), "doc");
  EXPECT_EQ(stored.Files.back()->Name, "report.doc");
  // The body went in with Temporary 1 but is stored with 0: in the store it is no longer a work
  // copy.
  EXPECT_EQ(stored.Files.front()->Temporary, 0);
  // Clearing the message in memory leaves the store alone.
  const std::string copy = stored.Files.front()->Path;
  // The message in memory was the one that held the temporary file, so clearing it must not reach
  // the copy the store now keeps.
  message.ClearMsg();
  EXPECT_TRUE(fs::exists(copy));
}

// The first file can be copied and the second does not exist, so the failure comes when part of
// the work may already be done. Copies made so far have to be removed, and the originals may be
// given up only after everything has succeeded; otherwise the mail would be lost from both places.
TEST_F(PassHelpersTest, HoldThatCannotCopyChangesNothing) {
  CMessage message;
  const std::string body = install_.file("MG/BODY.TXT");
  WriteFile(body, "text");
  auto* first = new CFileItem;
  first->PutItem(body, "body.txt", "", 4, FILE_TEXT, 1);
  message.AddFile(first);
  auto* missing = new CFileItem;
  missing->PutItem(install_.file("MG/GONE.TXT"), "gone.txt", "", 4, FILE_TEXT, 1);
  message.AddFile(missing);

  std::string held, error;
  EXPECT_FALSE(router::HoldMessage(&message, &held, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(fs::exists(body));
  // The message must still point at its own file and keep it marked temporary, so that the caller
  // can go on with it or try again.
  EXPECT_EQ(message.Files.front()->Path, body);
  EXPECT_EQ(message.Files.front()->Temporary, 1);
  EXPECT_TRUE(fs::is_empty(router::HeldDirectory())) << "no copy or record left behind";
}

}  // namespace

namespace {

// A pass killed after holding a journaled message and before completing
// its entry holds it again on replay: the second hold finds the first.
TEST_F(PassHelpersTest, JournaledMessageIsHeldOnceWhenHeldAgain) {
  // Builds the same mail afresh each time and writes its body again, since a successful hold takes
  // the file out of MG. The fixed JournalEntry is what ties the copies together.
  auto journaled = [&](const std::string& text) {
    auto message = std::make_unique<CMessage>();
    message->Subject = "undeliverable";
    message->JournalEntry = "ABCDEFGH";
    const std::string body = install_.file("MG/BODY.TXT");
    WriteFile(body, text);
    auto* item = new CFileItem;
    item->PutItem(body, "body.txt", "", 4, FILE_TEXT, 1);
    message->AddFile(item);
    return message;
  };
  std::string first, second, error;
  auto message = journaled("text");
  ASSERT_TRUE(router::HoldMessage(message.get(), &first, &error)) << error;
  // The journal entry names the stored files, which lets a later hold of the same mail recognise
  // the first.
  EXPECT_EQ(fs::path(first).filename(), "ABCDEFGH.MSG");
  // The replay's working copy of the same mail.
  auto replayed = journaled("text");
  ASSERT_TRUE(router::HoldMessage(replayed.get(), &second, &error)) << error;
  EXPECT_EQ(second, first);
  // Even when the mail is already held, the replay's working copy is removed, or it would stay
  // behind in MG.
  EXPECT_FALSE(fs::exists(install_.file("MG/BODY.TXT")));
  std::vector<std::string> held;
  for (const auto& entry : fs::directory_iterator(router::HeldDirectory()))
    held.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(held.begin(), held.end());
  EXPECT_EQ(held, (std::vector<std::string>{"ABCDEFGH.001", "ABCDEFGH.MSG"}));

  // A hold killed after its copies and before the message file is redone.
  fs::remove(first);
  // The message file marks a finished hold. With ABCDEFGH.MSG gone and ABCDEFGH.001 still there,
  // the mail does not count as held, and the leftover copy must neither make the new hold fail nor
  // add a second file to the record.
  auto again = journaled("text");
  ASSERT_TRUE(router::HoldMessage(again.get(), &second, &error)) << error;
  CMessage stored;
  ASSERT_EQ(stored.ChargeMessage(second), 1);
  ASSERT_EQ(stored.Files.size(), 1u);
  EXPECT_EQ(ReadFile(stored.Files.front()->Path), "text");
}

}  // namespace
