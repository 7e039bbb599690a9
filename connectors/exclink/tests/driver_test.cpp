// The driver as the router and the configuration interface see it: the
// library's creation entry, its settings, the choice of the next message
// of OUT/ and what stays there, and the shared file operations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "connectors/exclink/tests/exchfixture.h"
#include "connectors/exclink/viaexch.h"
#include "msgkit/connectorloader.h"
#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/eventlog.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "testsupport/fileholder.h"

namespace {

using exchtest::GatewayMessage;
using exchtest::GatewayTree;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Ages of files in OUT/ are subtracted from this moment, and the fake clocks start at it.
constexpr long long kBase = 1'700'000'000;

// A gateway message whose subject names it.
std::string Message(const std::string& subject) {
  return GatewayMessage({exchtest::kFromLine, "TO:FAX:Bob~0171234567/DN=Bob",
                         ("Subject:" + subject).c_str()});
}

// CountBeep has no object to count in, so the count is global and a test has to zero it before
// use.
int g_beeps = 0;
void CountBeep() { ++g_beeps; }

// Installs a clock for the length of a block. The destructor sets null instead of the clock that
// was there before, so these scopes must not be nested. Declare the scope after its clock, so that
// it is destroyed first and the current clock never points to a dead object.
class ClockScope {
 public:
  explicit ClockScope(platform::Clock* clock) { platform::SetCurrentClock(clock); }
  ~ClockScope() { platform::SetCurrentClock(nullptr); }
};

// Goes through the loader and the built library, not the class, so it also covers the creation
// entry. The first driver gets neither service nor message: it still knows its name and tag, but
// TestLiaison gives 0. With a service the same call gives 1 and a message can be fetched.
TEST(CreateDriver, TheBuiltLibraryMakesAnExchangeDriver) {
  platform::SetProgramDirectory(MGW_BIN_DIR);
  ASSERT_TRUE(platform::Resources().Load(std::string(MGW_BIN_DIR) + "/libenumgw32.so"));
  msgkit::ConnectorStatus status;
  std::string error;
  std::unique_ptr<CMovDriver> named(
      msgkit::CreateConnectorDriver("libexclink.so", nullptr, nullptr, &status, &error));
  ASSERT_TRUE(named) << error;
  EXPECT_EQ(named->GetDriverName(), "Microsoft Exchange");
  EXPECT_EQ(named->DriverTag, "EXCH");
  EXPECT_EQ(named->TestLiaison(), 0);
  EXPECT_EQ(named->TestInstall(), 1);

  GatewayTree tree;
  tree.Drop("A.TMP", Message("hello"));
  CMessage message;
  std::unique_ptr<CMovDriver> driver(
      msgkit::CreateConnectorDriver("libexclink.so", &tree.service, &message, &status));
  ASSERT_TRUE(driver);
  EXPECT_EQ(driver->TestLiaison(), 1);
  EXPECT_EQ(driver->GetNextMessage(), 1);
  EXPECT_EQ(message.Subject, "hello");
  // The driver is destroyed while the resources and the program directory are still set; only then
  // are the global settings put back for the tests that follow.
  driver.reset();
  platform::Resources().Unload();
  platform::SetProgramDirectory("");
}

// The calls go through CMovDriver, the type the loader hands out. PutTheMessage gives 0 here
// because the message has no recipient, so nothing may be written.
TEST(CViaexch, SlotsThatAnswerAlone) {
  GatewayTree tree;
  CMessage message;
  CViaexch driver(&tree.service, &message);
  CMovDriver& base = driver;
  EXPECT_EQ(base.RemoveMessage(), 0);
  EXPECT_EQ(base.MarkMessageAsRead(), 0);
  EXPECT_EQ(base.DoPutResult(), 0);
  EXPECT_EQ(base.CreeBp(), 0);
  EXPECT_EQ(base.DetruitBp("x"), 0);
  EXPECT_EQ(base.GetTheMessage(), 0);
  EXPECT_EQ(base.PutTheMessage(), 0);
  EXPECT_EQ(base.TestInstall(), 1);
  EXPECT_EQ(base.TestLiaison(), 1);
  EXPECT_EQ(driver.AliasFlag, 1);
  EXPECT_EQ(driver.MsFormat, 0);
  EXPECT_EQ(driver.LastNameFirst, 1);
  EXPECT_TRUE(driver.RequestList.empty());
}

// A flag is on only when its value is exactly 1. LastNameFirst is 1 in a tree without settings, so
// the 0 here shows that the 2 was read and taken as off.
TEST(CViaexch, ReadsItsFlagsAsEqualToOne) {
  GatewayTree tree("[Exchange]\r\nAlias=0\r\nMsFormat=1\r\nLastNameFirstName=2\r\n");
  CViaexch driver(&tree.service, nullptr);
  EXPECT_EQ(driver.AliasFlag, 0);
  EXPECT_EQ(driver.MsFormat, 1);
  EXPECT_EQ(driver.LastNameFirst, 0);
}

// With SvcValue14 at 2, constructing the driver is enough to write the keys. The key names can
// mislead: Srvr takes the organisation and DSA the server. An empty server leaves its field empty
// between two commas in HideCorLine, and the site "Nothing" is stored as empty, which gives
// "/OU=/" in DeleteCorLine.
TEST(CViaexch, ImportModeStoresTheDirectorySettings) {
  struct Case {
    const char* server;
    const char* site;
    const char* hide;
    const char* remove;
    const char* storedSite;
  } cases[] = {
      {"EXSRV", "LONDON", "Remote,,%NAME%,EXSRV,\"%ADDR%\",Recipients/cn=Fax,1",
       "Remote,delete,%NAME%,/O=ACME/OU=LONDON/cn=Recipients/cn=Fax", "LONDON"},
      {"", "LONDON", "Remote,,%NAME%,,\"%ADDR%\",Recipients/cn=Fax,1",
       "Remote,delete,%NAME%,/O=ACME/OU=LONDON/cn=Recipients/cn=Fax", "LONDON"},
      // The import's placeholder for a directory without a site.
      {"EXSRV", "Nothing", "Remote,,%NAME%,EXSRV,\"%ADDR%\",Recipients/cn=Fax,1",
       "Remote,delete,%NAME%,/O=ACME/OU=/cn=Recipients/cn=Fax", ""},
  };
  for (const Case& c : cases) {
    GatewayTree tree;
    tree.service.SvcValue14 = 2;
    tree.service.SvcText30 = c.server;
    tree.service.SvcText31 = "Fax";
    tree.service.RecipientContainer = "FAX";
    tree.service.Organisation = "ACME";
    tree.service.Site = c.site;
    CViaexch driver(&tree.service, nullptr);
    auto key = [&](const char* name) {
      return platform::ReadProfileString(tree.ini(), "Exchange", name, "<none>");
    };
    EXPECT_EQ(key("HideCorLine"), c.hide);
    EXPECT_EQ(key("DeleteCorLine"), c.remove);
    EXPECT_EQ(key("AddType"), "FAX");
    EXPECT_EQ(key("DSA"), c.server);
    EXPECT_EQ(key("Srvr"), "ACME");
    EXPECT_EQ(key("Site"), c.storedSite);
  }
}

// Each value is judged on its own: in the second case GLOBEX replaces ACME while LONDON stays. A
// key that is present but empty counts as not set. The driver changes the service object itself,
// so the new values are visible to its other users.
TEST(CViaexch, StoredOrganisationAndSiteReplaceTheServicesOnlyWhenSet) {
  struct Case {
    const char* ini;
    const char* organisation;
    const char* site;
  } cases[] = {
      {"[Exchange]\r\nSrvr=GLOBEX\r\nSite=PARIS\r\n", "GLOBEX", "PARIS"},
      {"[Exchange]\r\nSrvr=GLOBEX\r\n", "GLOBEX", "LONDON"},
      {"[Exchange]\r\nSrvr=\r\nSite=\r\n", "ACME", "LONDON"},
      {"", "ACME", "LONDON"},
  };
  for (const Case& c : cases) {
    GatewayTree tree(c.ini);
    tree.service.Organisation = "ACME";
    tree.service.Site = "LONDON";
    CViaexch driver(&tree.service, nullptr);
    EXPECT_EQ(tree.service.Organisation, c.organisation) << c.ini;
    EXPECT_EQ(tree.service.Site, c.site) << c.ini;
  }
}

// The constructor, TestLiaison and GetNextMessage all have to accept null for both pointers; the
// tag is set even then.
TEST(CViaexch, ADriverWithoutServiceOrMessageOnlyAnswersItsName) {
  CViaexch driver(nullptr, nullptr);
  EXPECT_EQ(driver.TestLiaison(), 0);
  EXPECT_EQ(driver.DriverTag, "EXCH");
  EXPECT_EQ(driver.GetNextMessage(), 0);
}

// ---------------------------------------------------------------- OUT/

struct Listing {
  const char* name;
  const char* subject;  // a gateway message with this subject; null: a file that is none
  long long age;        // seconds before kBase
};

// The message read disappears from OUT/, and everything else must remain, so each case compares
// the full list of names left. Version.dat is present in all cases and must survive. In the third
// case the older A.TMP is passed over for its content, and B.TMP is read.
TEST(GetNextMessage, TakesTheOldestGatewayMessageAndLeavesTheRest) {
  struct Case {
    const char* title;
    std::vector<Listing> files;
    const char* read;  // subject read, null: none
    std::vector<std::string> left;
  } cases[] = {
      {"older first whatever the names",
       {{"A.TMP", "new", 10}, {"Z.TMP", "old", 20}}, "old", {"A.TMP", "Version.dat"}},
      {"equal times keep name order",
       {{"B.TMP", "second", 10}, {"A.TMP", "first", 10}}, "first", {"B.TMP", "Version.dat"}},
      {"a file that is no message is never deleted",
       {{"A.TMP", nullptr, 30}, {"B.TMP", "msg", 10}}, "msg", {"A.TMP", "Version.dat"}},
      {"no message at all",
       {{"A.TMP", nullptr, 30}}, nullptr, {"A.TMP", "Version.dat"}},
      {"other extensions are not looked at",
       {{"A.TXT", "text", 30}, {"B.TMP", "msg", 10}}, "msg", {"A.TXT", "Version.dat"}},
      {"the first line in any case",
       {{"A.TMP", "lower", 10}}, "lower", {"Version.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    GatewayTree tree;
    tree.Drop("Version.dat", "[Exchange Version]\r\nVersion=55\r\n");
    for (const Listing& file : c.files) {
      std::string bytes = file.subject == nullptr ? "not a gateway message\r\n" : Message(file.subject);
      // Puts the first six characters of the file in lower case. The case is picked by its title,
      // so keep both strings equal, or it runs with an unaltered first line and no longer checks
      // anything of its own.
      if (std::string(c.title) == "the first line in any case") bytes = "x-tnef" + bytes.substr(6);
      tree.Drop(file.name, bytes, kBase - file.age);
    }
    CMessage message;
    CViaexch driver(&tree.service, &message);
    EXPECT_EQ(driver.GetNextMessage(), c.read == nullptr ? 0 : 1);
    EXPECT_EQ(message.Subject, c.read == nullptr ? "" : c.read);
    EXPECT_EQ(GatewayTree::Names(tree.out()), c.left);
  }
}

// Without an extension to filter by, Version.dat becomes a candidate too. It is older than MSG, so
// age alone would choose it; its content has to rule it out, and it must not be deleted.
TEST(GetNextMessage, AnEmptyTypeTextTakesEveryName) {
  GatewayTree tree;
  tree.service.TypeExtension = "";
  tree.Drop("Version.dat", "[Exchange Version]\r\nVersion=55\r\n", kBase - 50);
  tree.Drop("MSG", Message("bare"), kBase);
  CMessage message;
  CViaexch driver(&tree.service, &message);
  EXPECT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message.Subject, "bare");
  EXPECT_EQ(GatewayTree::Names(tree.out()), (std::vector<std::string>{"Version.dat"}));
}

TEST(GetNextMessage, AnOldestFileThatCannotBeOpenedIsPassedOverForTheNext) {
  GatewayTree tree;
  tree.Drop("A.TMP", Message("held"), kBase - 20);
  tree.Drop("B.TMP", Message("free"), kBase - 10);
  // The retries sleep on the fake clock, so the long wait for the held file takes no real time.
  platform::FakeClock clock(kBase);
  ClockScope scope(&clock);
  g_beeps = 0;
  msgkit::BeepFunction before = msgkit::SetBeepFunction(&CountBeep);
  {
    // The holder lives only in this block. Its end releases A.TMP, which the second driver below
    // relies on.
    testsupport::FileHolder holder(tree.out("A.TMP"));
    ASSERT_TRUE(holder.opened());
    CMessage message;
    CViaexch driver(&tree.service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 1);
    EXPECT_EQ(message.Subject, "free");
  }
  msgkit::SetBeepFunction(before);
  EXPECT_EQ(g_beeps, 1);  // after the 30th denied try
  // Thirty tries have 29 pauses between them, which at one second each make 29,000 milliseconds.
  EXPECT_GE(clock.SleptMillis(), 29'000);
  EXPECT_TRUE(std::filesystem::exists(tree.out("A.TMP")));
  // Let go, it is the next message.
  CMessage next;
  CViaexch driver(&tree.service, &next);
  EXPECT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(next.Subject, "held");
}

// With SvcValue9 at 1 a fetched message stays in OUT/. Each poll uses a new driver, so the note of
// what was already fetched has to outlive the driver object. The last Drop changes both the
// content and the time of the file, and the message is fetched again.
TEST(GetNextMessage, KeptMessagesAreFetchedOnceUntilTheyChange) {
  GatewayTree tree;
  tree.service.SvcValue9 = 1;
  tree.Drop("A.TMP", Message("kept"), kBase - 10);
  {
    CMessage message;
    CViaexch driver(&tree.service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 1);
    EXPECT_EQ(message.Subject, "kept");
  }
  EXPECT_TRUE(std::filesystem::exists(tree.out("A.TMP")));
  {
    CMessage message;
    CViaexch driver(&tree.service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 0);
  }
  tree.Drop("A.TMP", Message("changed"), kBase);
  CMessage message;
  CViaexch driver(&tree.service, &message);
  EXPECT_EQ(driver.GetNextMessage(), 1);
  EXPECT_EQ(message.Subject, "changed");
}

TEST(GetNextMessage, FilesOfAnOutDirectoryWritableByAllAreNotTaken) {
  platform::RecordingEventSink sink;
  platform::ScopedEventSink scoped(&sink);
  GatewayTree tree;
  tree.Drop("A.TMP", Message("untrusted"), kBase - 10);
  ::chmod(tree.out().c_str(), 0777);
  // Each poll makes a new driver, as above, yet only one event may be recorded: the refusal must
  // not be reported again at every poll.
  for (int poll = 0; poll < 2; ++poll) {
    CMessage message;
    CViaexch driver(&tree.service, &message);
    EXPECT_EQ(driver.GetNextMessage(), 0);
  }
  EXPECT_TRUE(std::filesystem::exists(tree.out("A.TMP")));
  ASSERT_EQ(sink.records().size(), 1u);  // reported once
  EXPECT_NE(sink.records()[0].strings.back().find("A.TMP"), std::string::npos);
  // Sticky, it is trusted again.
  ::chmod(tree.out().c_str(), 01777);
  CMessage message;
  CViaexch driver(&tree.service, &message);
  EXPECT_EQ(driver.GetNextMessage(), 1);
}

// A single call does both: it applies the request to the list, deletes its file and still returns
// the message. A request does not use up the poll.
TEST(GetNextMessage, RequestsAreAppliedBeforeMessages) {
  GatewayTree tree;
  tree.Drop("cfg1.tmp", "[UserConf]\r\nAddress=ex:JSMITH\r\nCrId=JSMITH\r\nOutgoing=1\r\n", kBase - 20);
  tree.Drop("A.TMP", Message("after"), kBase - 10);
  CMessage message;
  CViaexch driver(&tree.service, &message);
  EXPECT_EQ(driver.GetNextMessage(), 1);
  EXPECT_FALSE(std::filesystem::exists(tree.out("cfg1.tmp")));
  EXPECT_NE(ReadFile(tree.list()).find("Emailname: ex:JSMITH"), std::string::npos);
}

// ---------------------------------------------------------------- helpers

TEST(CViaexch, OpenWithRetryWaitsForAHeldFile) {
  GatewayTree tree;
  tree.Drop("A.TMP", "x");
  // This clock is given the holder below, so the file is released through the driver's own
  // sleeping and the open succeeds on a later try. A missing file gives 2, which callers can tell
  // from success.
  testsupport::ReleasingClock clock(kBase, 3'000);
  ClockScope scope(&clock);
  testsupport::FileHolder holder(tree.out("A.TMP"));
  clock.SetHolder(&holder);
  CViaexch driver(&tree.service, nullptr);
  platform::File file;
  EXPECT_EQ(driver.OpenWithRetry(&file, tree.out("A.TMP")), 0);
  EXPECT_TRUE(file.IsOpen());
  platform::File missing;
  EXPECT_EQ(driver.OpenWithRetry(&missing, tree.out("none.TMP")), 2);
}

// The name is "TGW", five letters and the extension with its dot: 3 + 5 + 4 = 12 characters.
TEST(CViaexch, MakeMhsPathDrawsAnUnusedNameInIn) {
  GatewayTree tree;
  CViaexch driver(&tree.service, nullptr);
  std::string path;
  driver.MakeMHSPath(path, "TMP");
  const std::string name = std::filesystem::path(path).filename().string();
  // parent_path drops the final slash, which tree.in() has, so it is added again before comparing.
  EXPECT_EQ(std::filesystem::path(path).parent_path().string() + "/", tree.in());
  ASSERT_EQ(name.size(), 12u);
  EXPECT_EQ(name.substr(0, 3), "TGW");
  EXPECT_EQ(name.substr(8), ".TMP");
  // Only the five drawn characters, at positions 3 to 7, are checked here; they must be capital
  // letters.
  for (char c : name.substr(3, 5)) EXPECT_TRUE(c >= 'A' && c <= 'Z') << name;
}

}  // namespace
