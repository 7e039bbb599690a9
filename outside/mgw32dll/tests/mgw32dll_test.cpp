// The DOS-gateway library stand-in: records into messages, the spool, and
// the e-mail configuration and user import functions as launchr reaches
// them (by name).
#include "outside/mgw32dll/mgw32dll.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "msgkit/message.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "testsupport/testsupport.h"

namespace {

using mgw32dll::Function;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Gives each case a fresh temporary tree, with WINDIR and the library's directory both pointing
// into it. The directory, the call list and the scripts belong to the library and outlive a
// fixture, so both ends reset them. ResetStandIn leaves the directory alone, which is why it is
// set back separately.
class StandIn : public ::testing::Test {
 protected:
  StandIn() : windows_("WINDIR", tmp_.file("windows")) {
    std::filesystem::create_directories(tmp_.file("windows"));
    std::filesystem::create_directories(tmp_.file("standin"));
    mgw32dll::SetStandInDirectory(tmp_.file("standin"));
    mgw32dll::ResetStandIn();
  }
  ~StandIn() override {
    mgw32dll::ResetStandIn();
    mgw32dll::SetStandInDirectory("");
  }
  std::string standin(const std::string& name) const { return tmp_.file("standin/" + name); }
  // The spool is created on first use, so a missing directory counts as an empty spool.
  std::vector<std::string> Spooled() const {
    std::vector<std::string> paths;
    if (!std::filesystem::is_directory(standin("SPOOL"))) return paths;
    for (const auto& entry : std::filesystem::directory_iterator(standin("SPOOL")))
      paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  // Must stay declared before windows_, whose initializer asks tmp_ for a path. Members are
  // destroyed in reverse order, so windows_ goes while the tree still exists.
  testsupport::TempDir tmp_;
  testsupport::ScopedEnv windows_;
};

// Value-initialized, so fields not set here are zero: status 0 makes this a fax that was sent, and
// each text ends in a NUL.
TRORESULT SentResult() {
  TRORESULT record{};
  // Built from local time because Detail is expected in local time: 5 March 2001, 14:07 becomes
  // "05/03/01 14:07" in whatever zone the test runs.
  record.ts = static_cast<std::int32_t>(platform::FromLocalTime(2001, 3, 5, 14, 7, 0));
  std::strcpy(record.user, "jdupont");
  std::strcpy(record.addressee, "Ann Smith");
  std::strcpy(record.email, "ann@example.org");
  record.pages = 3;
  record.duration = 95;
  std::strcpy(record.faxNumber, "0123456789");
  std::strcpy(record.station, "REMOTE");
  std::strcpy(record.subject, "Report");
  return record;
}

TEST_F(StandIn, ResultRecordBecomesAMessage) {
  TRORESULT record = SentResult();
  CMessage message;
  message.QSMessageID = "Q1";  // set by the caller from the record file
  ASSERT_EQ(TroResultToMessage(&record, &message, 1), 1);
  EXPECT_EQ(message.Subject, "Fax sent: Report");
  EXPECT_EQ(message.Status, 0);
  EXPECT_EQ(message.Priority, 1);
  EXPECT_EQ(message.DateTime, record.ts);
  EXPECT_EQ(message.Sender.Name, "Fax server");
  EXPECT_EQ(message.RecipientName, "Ann Smith");
  EXPECT_EQ(message.QSMessageID, "Q1");
  ASSERT_EQ(message.RecipientCount, 1);
  EXPECT_EQ(message.Recipients.front()->Address, "ann@example.org");
  EXPECT_EQ(message.Recipients.front()->Name, "jdupont");
  EXPECT_EQ(message.Result.StatusText, "0");
  EXPECT_EQ(message.Result.Code, 3);
  EXPECT_EQ(message.Result.Duration, "95");
  EXPECT_EQ(message.Result.Detail, "05/03/01 14:07");
  EXPECT_EQ(message.Result.Remark, "REMOTE");
  EXPECT_EQ(message.Result.FaxNumber, "0123456789");
  EXPECT_EQ(message.Result.Extra, "Report");

  // Without the line-5 flag the fax-server user is told; a failure status
  // makes a rejection.
  record.status = 12;
  CMessage rejected;
  ASSERT_EQ(TroResultToMessage(&record, &rejected, 0), 1);
  EXPECT_EQ(rejected.Subject, "Fax rejected: Report");
  EXPECT_EQ(rejected.Status, 2);
  EXPECT_EQ(rejected.Result.StatusText, "12");
  EXPECT_EQ(rejected.Recipients.front()->Address, "jdupont");
}

TEST_F(StandIn, RecordNamingNobodyIsRefusedAndTheMessageLeftAlone) {
  TRORESULT result = SentResult();
  result.user[0] = '\0';
  CMessage message;
  message.Subject = "untouched";
  EXPECT_EQ(TroResultToMessage(&result, &message, 0), 0);  // the address does not count
  // The same record passes once the flag lets the address count. This fills the message with the
  // one recipient that the last check still finds after the later refusals.
  EXPECT_EQ(TroResultToMessage(&result, &message, 1), 1);
  message.Subject = "untouched";
  result.email[0] = '\0';
  EXPECT_EQ(TroResultToMessage(&result, &message, 1), 0);
  _tagInData reception{};
  EXPECT_EQ(TroSubmitToMessage(&reception, &message), 0);
  EXPECT_EQ(TroSubmitToMessage(nullptr, &message), 0);
  EXPECT_EQ(TroResultToMessage(&result, nullptr, 1), 0);
  EXPECT_EQ(message.Subject, "untouched");
  EXPECT_EQ(message.RecipientCount, 1);  // from the one accepted record
}

TEST_F(StandIn, ReceptionRecordBecomesAMessage) {
  _tagInData record{};
  std::strcpy(record.user, "desk");
  // CR and LF each become one blank, hence the two blanks in the expected subject. The email field
  // stays empty, which makes the user desk the recipient.
  std::strcpy(record.station, "+44 20\r\n7946");  // a line break from outside
  record.pages = 2;
  record.channel = -1;
  CMessage message;
  ASSERT_EQ(TroSubmitToMessage(&record, &message), 1);
  EXPECT_EQ(message.Status, 4);
  EXPECT_EQ(message.Subject, "Incoming fax from +44 20  7946");
  EXPECT_EQ(message.Result.Code, 2);
  EXPECT_EQ(message.Recipients.front()->Address, "desk");
}

TEST_F(StandIn, TransmittedMessagesAreSpooledUnderNewNames) {
  CMessage message;
  TRORESULT record = SentResult();
  ASSERT_EQ(TroResultToMessage(&record, &message, 1), 1);
  EXPECT_EQ(TransmetMessage(&message, 1), 1);
  EXPECT_EQ(TransmetMessage(&message, 0), 1);
  const std::vector<std::string> spooled = Spooled();
  ASSERT_EQ(spooled.size(), 2u);
  std::vector<std::string> extensions;
  for (const std::string& path : spooled) {
    CMessage stored;
    ASSERT_EQ(stored.ChargeMessage(path), 1) << path;
    EXPECT_EQ(stored.Subject, "Fax sent: Report");
    extensions.push_back(path.substr(path.size() - 3));
  }
  std::sort(extensions.begin(), extensions.end());
  EXPECT_EQ(extensions, (std::vector<std::string>{"RCV", "RES"}));
  const std::vector<mgw32dll::Call> calls = mgw32dll::Calls();
  // The three are the conversion and the two hand-overs, so index 1 is the hand-over with isResult
  // 1. Calls() returned a copy, which the null call below cannot lengthen.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].argument, 1);
  EXPECT_FALSE(calls[1].stored.empty());
  EXPECT_EQ(TransmetMessage(nullptr, 1), 0);
}

TEST_F(StandIn, SpoolThatCannotBeWrittenIsAFailure) {
  // A directory cannot be created below a plain file, whatever rights the test runs with, so
  // storing is sure to fail.
  WriteFile(tmp_.file("plainfile"), "x");
  mgw32dll::SetStandInDirectory(tmp_.file("plainfile/below"));
  CMessage message;
  EXPECT_EQ(TransmetMessage(&message, 1), 0);
  TRORESULT record = SentResult();
  EXPECT_EQ(TroResult2(&record), 0);
}

TEST_F(StandIn, RecordsHandedOnWithoutAMessage) {
  TRORESULT result = SentResult();
  EXPECT_EQ(TroResult2(&result), 1);
  _tagInData reception{};
  std::strcpy(reception.email, "desk@example.org");
  EXPECT_EQ(TroSubmitToEmail2(&reception), 1);
  _tagInData nobody{};
  EXPECT_EQ(TroSubmitToEmail2(&nobody), 0);
  EXPECT_EQ(TroSubmitToEmail2(nullptr), 0);
  ASSERT_EQ(Spooled().size(), 2u);
  CMessage stored;
  for (const std::string& path : Spooled()) {
    if (path.ends_with(".RCV")) {
      ASSERT_EQ(stored.ChargeMessage(path), 1);
    }
  }
  EXPECT_EQ(stored.Status, 4);
  EXPECT_EQ(stored.Recipients.front()->Address, "desk@example.org");
}

TEST_F(StandIn, ScriptedResultsReplaceTheWorkForTheirCount) {
  // Two scripted failures, then real work: the first two calls leave the spool empty and the third
  // stores a file. Scripted calls are listed too, hence three.
  mgw32dll::ScriptResult(Function::kTransmetMessage, 0, 2);
  CMessage message;
  EXPECT_EQ(TransmetMessage(&message, 1), 0);
  EXPECT_EQ(TransmetMessage(&message, 1), 0);
  EXPECT_TRUE(Spooled().empty());
  EXPECT_EQ(TransmetMessage(&message, 1), 1);
  EXPECT_EQ(Spooled().size(), 1u);
  EXPECT_EQ(mgw32dll::Calls().size(), 3u);
  mgw32dll::ResetStandIn();
  EXPECT_TRUE(mgw32dll::Calls().empty());
}

// launchr opens the library by name and resolves the four functions.
class ByName : public StandIn {
 protected:
  // The base fixture has already set the directory through the linked functions. The cases look
  // for results there, so this handle must refer to the same loaded library, not to a second copy
  // with its own settings.
  ByName() {
    handle_ = dlopen((std::string(MGW_BIN_DIR) + "/libmgw32.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~ByName() override {
    if (handle_) dlclose(handle_);
  }
  template <typename F>
  F Resolve(const char* name) {
    // Yields null for a missing name, which the cases assert on. They check handle_ first, because
    // glibc takes a null handle as RTLD_DEFAULT and would search the whole program instead of
    // failing.
    return reinterpret_cast<F>(dlsym(handle_, name));
  }
  void* handle_ = nullptr;
};

TEST_F(ByName, EmailConfigurationRecordsTheVariant) {
  ASSERT_NE(handle_, nullptr) << dlerror();
  auto config = Resolve<MgwfEmailConfigFunction>("MGWFTroEmailConfig");
  auto config2 = Resolve<MgwfEmailConfig2Function>("MGWFTroEmailConfig2");
  ASSERT_NE(config, nullptr);
  ASSERT_NE(config2, nullptr);
  const std::string ini = standin("MGW32DLL.INI");
  // The order matters: 5 and 0 are refused, and the -1 expected for them is what the third case
  // stored.
  struct Case {
    std::int16_t variant;
    int result;
    int stored;  // the Variant the file holds afterwards
  } cases[] = {{3, 1, 3}, {4, 1, 4}, {-1, 1, -1}, {5, 0, -1}, {0, 0, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(config2(nullptr, c.variant), c.result) << c.variant;
    platform::FlushProfileCache();
    // 99 is a default that no case expects, so a missing key cannot pass for a stored variant.
    EXPECT_EQ(platform::ReadProfileInt(ini, "EmailConfig", "Variant", 99), c.stored) << c.variant;
    EXPECT_EQ(platform::ReadProfileInt(ini, "EmailConfig", "Configured", 0), 1);
  }
  // The loop left -1 in the file; storing 4 first makes sure that the -1 read below was written by
  // config.
  config2(nullptr, 4);
  EXPECT_EQ(config(nullptr), 1);
  platform::FlushProfileCache();
  EXPECT_EQ(platform::ReadProfileInt(ini, "EmailConfig", "Variant", 99), -1);
}

TEST_F(ByName, ImportOneSystemWritesItsUserFile) {
  ASSERT_NE(handle_, nullptr) << dlerror();
  auto importOne = Resolve<MgwfImportOneUserEMailFunction>("MGWFTroImportOneUserEMail");
  ASSERT_NE(importOne, nullptr);
  // Six lines, three users. The kept ones cover CR LF, blanks around the TAB (dropped) and a last
  // line without an end; the skipped ones lack a TAB, a name or an address.
  WriteFile(standin("USERS27.TXT"),
            "John Smith\tjsmith@example.org\r\n"
            "no separator here\n"
            "\tnobody@example.org\n"
            "Jane Doe \t jdoe@example.org\n"
            "Nameless\t\n"
            "Last\tlast@example.org");  // no line end
  const std::string out = tmp_.file("SMUSER.tmp");
  EXPECT_EQ(importOne(nullptr, out.c_str(), 27), 1);
  EXPECT_EQ(ReadFile(out),
            "John Smith\tsmtp:jsmith@example.org\r\n"
            "Jane Doe\tsmtp:jdoe@example.org\r\n"
            "Last\tsmtp:last@example.org\r\n");

  // A system without users (or unknown) gives an empty file in place of an
  // older one, so the caller keeps its previous list.
  for (int code : {10, 99}) {
    // The old content shows that the file is really emptied. Code 10 is a known system without a
    // source file here, 99 is no system at all.
    WriteFile(out, "stale\r\n");
    EXPECT_EQ(importOne(nullptr, out.c_str(), code), 1) << code;
    EXPECT_EQ(ReadFile(out), "") << code;
  }
  // An empty path, a null path and a path in a missing directory. Code 27 has users, so the 0 can
  // only come from the path.
  EXPECT_EQ(importOne(nullptr, "", 27), 0);
  EXPECT_EQ(importOne(nullptr, nullptr, 27), 0);
  EXPECT_EQ(importOne(nullptr, tmp_.file("missing/dir/SMUSER.tmp").c_str(), 27), 0);
}

TEST_F(ByName, ImportAllSystemsInListOrder) {
  ASSERT_NE(handle_, nullptr) << dlerror();
  auto importAll = Resolve<MgwfImportUserEMailFunction>("MGWFTroImportUserEMail");
  ASSERT_NE(importAll, nullptr);
  // Created in the order 27, 1, 10 and expected in the order 10, 1, 27, so the output follows
  // neither creation nor code number. Systems without a source file add nothing.
  WriteFile(standin("USERS27.TXT"), "S\ts@example.org\n");
  WriteFile(standin("USERS1.TXT"), "C\tc@po\n");
  WriteFile(standin("USERS10.TXT"), "E\t/o=Org/cn=e\n");
  const std::string out = tmp_.file("ALL.DAT");
  EXPECT_EQ(importAll(nullptr, out.c_str()), 1);
  EXPECT_EQ(ReadFile(out), "E\tex:/o=Org/cn=e\r\nC\tccmail:c@po\r\nS\tsmtp:s@example.org\r\n");
}

}  // namespace
