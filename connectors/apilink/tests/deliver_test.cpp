// Handing messages and records on, the driver's name, the records copied
// in, and the letters and dates of the protected slots.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "connectors/apilink/tests/apilinktest.h"
#include "connectors/apilink/viamgwdll.h"
#include "msgkit/connectorloader.h"
#include "msgkit/message.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/resources.h"

namespace {

using apilinktest::RecordTree;
using mgw32dll::Function;
using Names = std::vector<std::string>;

// With no dot in the path, rfind gives npos, and npos + 1 wraps to 0, so the whole path comes
// back. "x/ab.RES" gives "RES".
std::string Extension(const std::string& path) { return path.substr(path.rfind('.') + 1); }

// Fetching and handing on are done by two separate drivers. What the spool file holds must
// therefore have travelled through the message and the service, not through the ResultRecord of
// the first driver.
TEST(PutMessage, FetchedResultReachesTheSpoolAsAMessageFile) {
  RecordTree tree;
  tree.Drop("result_full.TRO", "A.TRO");
  CMessage message;
  // This driver is a temporary and is gone at the end of the statement. The message and SvcText33
  // in the service outlive it and are what the next driver starts from.
  ASSERT_EQ(CViaMgwDll(&tree.service, &message).GetNextMessage(), 1);
  CViaMgwDll out(&tree.service, &message);
  ASSERT_EQ(out.PutMessage(), 1);

  const std::vector<std::string> spooled = tree.Spooled();
  // An ASSERT, because the lines below index the first element.
  ASSERT_EQ(spooled.size(), 1u);
  EXPECT_EQ(Extension(spooled[0]), "RES");
  CMessage stored;
  // The spool file is read back into a fresh message, so the checks cover what was written to disk
  // and not what is still in memory.
  ASSERT_EQ(stored.ChargeMessage(spooled[0]), 1);
  EXPECT_EQ(stored.Subject, "Fax sent: Quarterly report");
  EXPECT_EQ(stored.Status, 0);
  EXPECT_EQ(stored.QSMessageID, "MSG00042");
  EXPECT_EQ(stored.QSAddrStatus, "OK");
  ASSERT_EQ(stored.RecipientCount, 1);
  EXPECT_EQ(stored.Recipients.front()->Address, "ann.smith@example.org");
  // The Result fields carry the record's values under other names: the status 0 as text, the page
  // count 3 as Code, the station line as Remark and the duration of 95 as text.
  EXPECT_EQ(stored.Result.StatusText, "0");
  EXPECT_EQ(stored.Result.Code, 3);
  EXPECT_EQ(stored.Result.FaxNumber, "0123456789");
  EXPECT_EQ(stored.Result.Remark, "+33 1 23 45 67 89");
  EXPECT_EQ(stored.Result.Duration, "95");
  // The record stays marked for the router's clean-up.
  EXPECT_EQ(tree.service.SvcText33, tree.in("A.$RO"));
}

// The same path for the service "reception". The service name given to the tree makes the
// difference: the spool file ends in RCV instead of RES, and the stored status is 4 instead of 0.
TEST(PutMessage, FetchedReceptionReachesTheSpool) {
  RecordTree tree("reception");
  tree.Drop("reception.TRO", "R.TRO");
  CMessage message;
  ASSERT_EQ(CViaMgwDll(&tree.service, &message).GetNextMessage(), 1);
  ASSERT_EQ(CViaMgwDll(&tree.service, &message).PutMessage(), 1);
  const std::vector<std::string> spooled = tree.Spooled();
  ASSERT_EQ(spooled.size(), 1u);
  EXPECT_EQ(Extension(spooled[0]), "RCV");
  CMessage stored;
  ASSERT_EQ(stored.ChargeMessage(spooled[0]), 1);
  EXPECT_EQ(stored.Status, 4);
  // Code again holds the page count, 12 for this record.
  EXPECT_EQ(stored.Result.Code, 12);
  ASSERT_EQ(stored.RecipientCount, 1);
  EXPECT_EQ(stored.Recipients.front()->Address, "desk@example.org");
}

// With a message the driver calls kTransmetMessage, and the service name decides the flag. Without
// one it calls the function of the service's own record. A service name that matches neither text
// exactly makes no library call and gives 0.
TEST(PutTheMessage, ServiceNameMessageAndLibraryAnswer) {
  struct Case {
    const char* service;
    bool withMessage;
    int scripted;  // -1: not scripted
    int result;
    int calls;     // calls of the library
    // In rows with calls at 0 this is a placeholder that is not compared.
    Function function;
    // Expected argument of the call, compared for kTransmetMessage alone. The record functions
    // have 0 here without a check.
    int flag;
  } cases[] = {
      {"cptrendu", true, -1, 1, 1, Function::kTransmetMessage, 1},
      {"reception", true, -1, 1, 1, Function::kTransmetMessage, 0},
      {"cptrendu", true, 7, 7, 1, Function::kTransmetMessage, 1},  // the library's value
      {"reception", true, 0, 0, 1, Function::kTransmetMessage, 0},
      {"Cptrendu", true, -1, 0, 0, Function::kTransmetMessage, 0},  // compared exactly
      {"emission", true, -1, 0, 0, Function::kTransmetMessage, 0},
      {"cptrendu", false, -1, 1, 1, Function::kTroResult2, 0},
      {"reception", false, -1, 1, 1, Function::kTroSubmitToEmail2, 0},
      {"cptrendu", false, 0, 0, 1, Function::kTroResult2, 0},
      {"reception", false, 0, 0, 1, Function::kTroSubmitToEmail2, 0},
      {"other", false, -1, 0, 0, Function::kTroResult2, 0},
  };
  // The counts below need a call log that is empty when a row starts, although the PutMessage at
  // the end of the row before has called the library too. Tree, message and driver are therefore
  // built anew inside the loop.
  for (const Case& c : cases) {
    RecordTree tree(c.service);
    CMessage message;
    message.Subject = "s";
    CViaMgwDll driver(&tree.service, c.withMessage ? &message : nullptr);
    // Both records get a user, so a row need not know which of the two its service name selects.
    std::strcpy(driver.ResultRecord.user, "jdupont");
    std::strcpy(driver.SubmitRecord.user, "desk");
    SCOPED_TRACE(std::string(c.service) + (c.withMessage ? " with message" : " alone"));
    // The answer has to be scripted before the call that is to receive it. Rows with -1 leave the
    // library's own answer in place.
    if (c.scripted >= 0) mgw32dll::ScriptResult(c.function, c.scripted);
    // The library's value comes through unchanged: the row scripted with 7 expects 7 here and not
    // 1.
    EXPECT_EQ(driver.PutTheMessage(), c.result);
    const std::vector<mgw32dll::Call> calls = mgw32dll::Calls();
    // Stops the test before calls[0] is read from an empty log. The cast keeps the comparison
    // between unsigned types.
    ASSERT_EQ(calls.size(), static_cast<std::size_t>(c.calls));
    if (c.calls == 1) {
      EXPECT_EQ(calls[0].function, c.function);
      if (c.function == Function::kTransmetMessage) {
        EXPECT_EQ(calls[0].argument, c.flag);
      }
    }
    // PutMessage answers 1 for any non-zero value of PutTheMessage (the
    // records were cleared by a success: given again).
    std::strcpy(driver.ResultRecord.user, "jdupont");
    std::strcpy(driver.SubmitRecord.user, "desk");
    if (c.scripted >= 0) mgw32dll::ScriptResult(c.function, c.scripted);
    // The scripted 7 becomes 1 here, while 0 stays 0, so callers of PutMessage can't tell which
    // non-zero value the library gave.
    EXPECT_EQ(driver.PutMessage(), c.result != 0 ? 1 : 0);
  }
}

// The null message sends PutMessage down the record path: ResultRecord itself goes to the library,
// which composes the spool file from it. Success empties the record, failure leaves it filled.
TEST(PutTheMessage, RecordAloneIsStoredAndTheRecordsCleared) {
  RecordTree tree;
  CViaMgwDll driver(&tree.service, nullptr);
  TRORESULT record{};
  record.ts = 983801220;
  std::strcpy(record.user, "jdupont");
  std::strcpy(record.email, "ann@example.org");
  std::strcpy(record.subject, "Report");
  std::strcpy(record.faxNumber, "0555");
  record.tries = 3;
  // The driver takes a copy. The local record stays as it was and can be given a second time
  // below.
  driver.SetResultRecord(&record);
  ASSERT_EQ(driver.PutMessage(), 1);
  // ClearRecords ran: the fields it clears are empty, the others stay.
  EXPECT_STREQ(driver.ResultRecord.subject, "");
  EXPECT_STREQ(driver.ResultRecord.faxNumber, "");
  EXPECT_EQ(driver.ResultRecord.tries, 0);
  // The user is not among the cleared fields, so it survives a successful hand-over.
  EXPECT_STREQ(driver.ResultRecord.user, "jdupont");

  const std::vector<std::string> spooled = tree.Spooled();
  ASSERT_EQ(spooled.size(), 1u);
  CMessage stored;
  ASSERT_EQ(stored.ChargeMessage(spooled[0]), 1);
  // The prefix is added on the way to the spool, as the record held just "Report".
  EXPECT_EQ(stored.Subject, "Fax sent: Report");
  EXPECT_EQ(stored.Recipients.front()->Address, "ann@example.org");

  // A failed hand-over keeps the record for another try.
  mgw32dll::ScriptResult(Function::kTroResult2, 0);
  // The success above emptied the subject, so the record has to be set again. Otherwise the last
  // check would find "" whether or not a failure keeps the record.
  driver.SetResultRecord(&record);
  EXPECT_EQ(driver.PutMessage(), 0);
  EXPECT_STREQ(driver.ResultRecord.subject, "Report");
}

// A.TRO is fetched and becomes A.$RO. When the library then refuses the message, PutMessage
// renames the file to A.PB and empties SvcText33, which takes it out of reach of the router's
// clean-up.
TEST(PutMessage, RecordThatCouldNotBeHandedOnIsKept) {
  RecordTree tree;
  tree.Drop("result_full.TRO", "A.TRO");
  tree.Drop("result_13.TRO", "B.TRO");
  CMessage message;
  ASSERT_EQ(CViaMgwDll(&tree.service, &message).GetNextMessage(), 1);
  // Scripted after the fetch, so that the refusal falls on the hand-over.
  mgw32dll::ScriptResult(Function::kTransmetMessage, 0);
  EXPECT_EQ(CViaMgwDll(&tree.service, &message).PutMessage(), 0);
  // Set aside instead of being deleted by the clean-up; the next record
  // is not held up.
  EXPECT_EQ(tree.service.SvcText33, "");
  EXPECT_EQ(tree.Records(), (Names{"A.PB", "B.TRO"}));

  // SvcText33 naming anything but a fetched record of this directory is
  // left alone.
  testsupport::WriteFile(tree.root("elsewhere.$RO"), "x");
  // The name has the right extension but lies in the root instead of the record directory, so the
  // extension alone must not be enough to have it renamed.
  tree.service.SvcText33 = tree.root("elsewhere.$RO");
  mgw32dll::ScriptResult(Function::kTransmetMessage, 0);
  EXPECT_EQ(CViaMgwDll(&tree.service, &message).PutMessage(), 0);
  EXPECT_EQ(tree.service.SvcText33, tree.root("elsewhere.$RO"));
  // Reading it under its old name shows that it was neither moved nor rewritten.
  EXPECT_EQ(testsupport::ReadFile(tree.root("elsewhere.$RO")), "x");
}

TEST(GetDriverName, ByServiceAndWithoutOne) {
  // The program directory and the loaded resources are shared by the whole process, which is why
  // the end of the test undoes both.
  platform::SetProgramDirectory(MGW_BIN_DIR);
  ASSERT_TRUE(platform::Resources().Load(std::string(MGW_BIN_DIR) + "/libenumgw32.so"));
  msgkit::ConnectorStatus status;
  std::string error;
  // Neither a service nor a message is given. The unique_ptr owns the driver until the reset near
  // the end.
  std::unique_ptr<CMovDriver> named(
      msgkit::CreateConnectorDriver("libapilink.so", nullptr, nullptr, &status, &error));
  ASSERT_TRUE(named) << error;
  EXPECT_EQ(named->GetDriverName(), "Incoming service for DOS Gateway");
  EXPECT_EQ(named->DriverTag, "PEL");
  // TestLiaison gives 0 without a service and 1 with one, as the loop below shows. TestInstall
  // gives 1 even here.
  EXPECT_EQ(named->TestLiaison(), 0);
  EXPECT_EQ(named->TestInstall(), 1);
  // Both calls must return 0 for the null service instead of reaching through the pointer.
  EXPECT_EQ(named->GetNextMessage(), 0);
  EXPECT_EQ(named->PutMessage(), 0);

  struct Case {
    const char* service;
    const char* name;
  } cases[] = {{"cptrendu", "Receit service for DOS Gateway"},
               {"reception", "Incoming service for DOS Gateway"},
               {"Cptrendu", "Incoming service for DOS Gateway"}};
  for (const Case& c : cases) {
    // Declared before the driver, so it is destroyed after it: the driver points to this service.
    RecordTree tree(c.service);
    std::unique_ptr<CMovDriver> driver(
        msgkit::CreateConnectorDriver("libapilink.so", &tree.service, nullptr, &status));
    ASSERT_TRUE(driver);
    // The name is compared exactly, so "Cptrendu" with a capital gets the incoming name, the same
    // one a driver without a service has.
    EXPECT_EQ(driver->GetDriverName(), c.name) << c.service;
    EXPECT_EQ(driver->TestLiaison(), 1);
  }
  // The driver is released before the resources are unloaded and the directory is reset.
  named.reset();
  platform::Resources().Unload();
  platform::SetProgramDirectory("");
}

TEST(SetRecords, FieldsCopiedAsListed) {
  RecordTree tree;
  CViaMgwDll driver(&tree.service, nullptr);
  _tagInData submit;
  std::memset(&submit, 0, sizeof submit);
  submit.ts = 11;
  submit.status = 2;
  submit.pages = 5;
  submit.channel = 9;
  // Fills the field to its last byte, so the copy can't rely on finding a terminator in the
  // source.
  std::memset(submit.user, 'u', sizeof submit.user);  // no NUL inside the field
  std::strcpy(submit.email, "a@b");
  std::strcpy(submit.station, "CSID");
  // Differs from the 9 in the source, so a copied channel would be noticed.
  driver.SubmitRecord.channel = 77;
  driver.SetSubmitRecord(&submit);
  EXPECT_EQ(driver.SubmitRecord.ts, 11);
  EXPECT_EQ(driver.SubmitRecord.status, 2);
  EXPECT_EQ(driver.SubmitRecord.pages, 5);
  EXPECT_EQ(driver.SubmitRecord.channel, 77);  // offset 560 is not copied
  // SetSubmitRecord keeps 35 characters and the text still ends after them. Filling from record
  // lines stops one earlier, at 34.
  EXPECT_EQ(std::string(driver.SubmitRecord.user), std::string(35, 'u'));
  EXPECT_STREQ(driver.SubmitRecord.email, "a@b");
  EXPECT_STREQ(driver.SubmitRecord.station, "CSID");

  TRORESULT result;
  // The memcmp below compares gaps between fields too, so the source must have defined bytes there
  // and not just in its fields.
  std::memset(&result, 0, sizeof result);
  result.ts = 1;
  result.status = 2;
  result.pages = 3;
  result.lastTry = 1;
  result.duration = 5;
  result.tries = 6;
  result.messageNumber = 7;
  std::strcpy(result.user, "u");
  std::strcpy(result.addressee, "a");
  std::strcpy(result.email, "e");
  std::strcpy(result.faxNumber, "f");
  std::strcpy(result.station, "s");
  std::strcpy(result.subject, "t");
  driver.SetResultRecord(&result);
  EXPECT_EQ(std::memcmp(&driver.ResultRecord, &result, sizeof result), 0);
  driver.SetResultRecord(nullptr);  // changes nothing
  EXPECT_EQ(std::memcmp(&driver.ResultRecord, &result, sizeof result), 0);
}

// The protected slots, reached from a derived class.
class SlotProbe : public CViaMgwDll {
 public:
  using CViaMgwDll::CViaMgwDll;
  using CViaMgwDll::GetDateTime;
  using CViaMgwDll::GetPriority;
  using CViaMgwDll::GetStatus;
  using CViaMgwDll::SetDateTime;
  using CViaMgwDll::SetPriority;
  using CViaMgwDll::SetStatus;
};

// Priorities 2 and 4 have letters of their own and the rest read as L. The way back is therefore
// lossy: 1 gives L, and L sets 0.
TEST(Slots, PriorityAndStatusLetters) {
  RecordTree tree;
  CMessage message;
  SlotProbe probe(&tree.service, &message);
  const std::pair<int, char> priorities[] = {{0, 'L'}, {1, 'L'}, {2, 'H'}, {3, 'L'}, {4, 'A'}};
  for (auto [value, letter] : priorities) {
    message.Priority = value;
    EXPECT_EQ(probe.GetPriority(), letter) << value;
  }
  const std::pair<char, int> fromPriority[] = {{'A', 4}, {'H', 2}, {'L', 0}, {'x', 0}};
  for (auto [letter, value] : fromPriority) {
    // No letter maps to 9, so a setter that leaves the value alone for an unknown letter would
    // fail.
    message.Priority = 9;
    probe.SetPriority(letter);
    EXPECT_EQ(message.Priority, value) << letter;
  }
  // Status 4, the one a reception gets, reads as S just like 0. Setting S afterwards gives 0.
  const std::pair<int, char> statuses[] = {{0, 'S'}, {1, 'H'}, {2, 'R'}, {4, 'S'}};
  for (auto [value, letter] : statuses) {
    message.Status = value;
    EXPECT_EQ(probe.GetStatus(), letter) << value;
  }
  const std::pair<char, int> fromStatus[] = {{'H', 1}, {'R', 2}, {'S', 0}, {'X', 0}};
  for (auto [letter, value] : fromStatus) {
    message.Status = 9;
    probe.SetStatus(letter);
    EXPECT_EQ(message.Status, value) << letter;
  }
}

TEST(Slots, DateTexts) {
  RecordTree tree;
  CMessage message;
  SlotProbe probe(&tree.service, &message);
  message.DateTime = platform::FromLocalTime(2001, 3, 5, 4, 7, 30);
  std::string date, time;
  probe.GetDateTime(&date, &time);
  // Day before month, two digits each, without the year.
  EXPECT_EQ(date, "0503");
  // Hour and minute padded with zeros. The 30 seconds are dropped.
  EXPECT_EQ(time, "0407");

  // Fixed so that the parts taken from the current time have known values, none of them equal to a
  // part given in the rows.
  platform::FakeClock clock(platform::FromLocalTime(2010, 6, 20, 9, 30, 15));
  platform::SetCurrentClock(&clock);
  // Parts are replaced one by one. In "32/13/01 25:61" the year 01 holds and gives 2001, while day
  // 32, month 13, hour 25 and minute 61 become 20, 6, 9 and 30. Two-digit years fall in either
  // century: 01 is 2001, 99 is 1999.
  struct Case {
    const char* date;
    int year, month, day, hour, minute;
  } cases[] = {
      {"05/03/01 14:07", 2001, 3, 5, 14, 7},
      {"05/03/99 14:07", 1999, 3, 5, 14, 7},
      {"05/03/01", 2001, 3, 5, 9, 30},        // no time: the current one
      {"32/13/01 25:61", 2001, 6, 20, 9, 30}, // out of range: the current ones
      {"", 2010, 6, 20, 9, 30},
  };
  for (const Case& c : cases) {
    // The second text is out of range on purpose. The time comes from the first text, and the
    // expected values show no trace of 99:99.
    std::string text = c.date, unused = "99:99";
    probe.SetDateTime(text, unused);
    // Seconds are 0 even where the time is the current one, although the clock stands at 15.
    EXPECT_EQ(message.DateTime, platform::FromLocalTime(c.year, c.month, c.day, c.hour, c.minute, 0))
        << c.date;
  }
  // The clock is a local variable, so the pointer to it must be withdrawn before the test returns.
  platform::SetCurrentClock(nullptr);
}

}  // namespace
