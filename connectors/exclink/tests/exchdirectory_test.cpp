// Reading the Exchange directory and writing fax recipients into it,
// through the stand-in directory tools on PATH (and failing fake tools).
#include "connectors/exclink/exchdirectory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "msgkit/correspondent.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "testsupport/testsupport.h"

using testsupport::CrLfLines;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// PATH for the tools the connector starts, for the life of the object.
struct ScopedPath {
  explicit ScopedPath(const std::string& path) : env("PATH", path) {}
  testsupport::ScopedEnv env;
};

// Gives each test its own work directory for the connector and its own store for the directory
// tools, so exports, imports and the tool log of one test cannot reach the next. Tests change
// settings_ first and then build an ExchangeDirectory from it.
class ExchangeDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing slash is needed because file names are appended by plain joining, as in work_ +
    // "list.out".
    work_ = dir_.file("work/");
    store_ = dir_.file("store/");
    ::mkdir(work_.c_str(), 0755);
    ::mkdir(store_.c_str(), 0755);
    // Two sites are needed to tell the site's list (two London mailboxes) from the organisation's
    // (three). The OLD entry in the Fax container is there so that tests can see whether the
    // container was emptied.
    WriteFile(store_ + "directory.txt",
              CrLfLines({"ORGANISATION|ACME", "SITE|LONDON", "SITE|PARIS",
                         "MAILBOX|LONDON|JSMITH|John|Smith", "MAILBOX|PARIS|MDUPONT|Marie|Dupont",
                         "MAILBOX|LONDON|ASMITH|Anne|Smith",
                         "CONTAINER|LONDON|Fax|Fax recipients",
                         "REMOTE|LONDON|Fax|OLD|Old|Entry|Entry, Old|FAX:1|SRV1"}));
    settings_.workDirectory = work_;
    // This base name gives the export file list.out, which tests also write themselves to play a
    // leftover export.
    settings_.workFileName = "list";
    settings_.organisation = "ACME";
    settings_.site = "LONDON";
    settings_.directoryServer = "SRV1";
    settings_.recipientsContainer = "Fax";
    settings_.containerDisplayName = "Fax recipients";
    settings_.addressQualifier = "FAX";
  }
  // Fake tools in a directory put first on PATH (a body of "" leaves the
  // tool out, so it cannot be started).
  void FakeTools(const std::string& body) {
    // Setting fakeBin_ makes Path() use this directory in place of the usual tools, so FakeTools
    // has to run before the ScopedPath is built.
    fakeBin_ = dir_.file("fakebin/");
    ::mkdir(fakeBin_.c_str(), 0755);
    if (body.empty()) return;
    for (const char* tool : {"dsexport", "dsimport"}) {
      WriteFile(fakeBin_ + tool, "#!/bin/sh\n" + body + "\n");
      ::chmod((fakeBin_ + tool).c_str(), 0755);
    }
  }
  // The system directories stay on PATH because the fake scripts use ordinary commands such as
  // sleep.
  std::string Path() const {
    return (fakeBin_.empty() ? std::string(MGW_BIN_DIR) : fakeBin_) + ":/usr/bin:/bin";
  }
  // Returns one text for each tool start, cut at the CR LF that ends a log line. A test in which
  // no tool ran expects an empty list.
  std::vector<std::string> ToolsLog() {
    std::vector<std::string> lines;
    const std::string text = ReadFile(store_ + "tools.log");
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find("\r\n", at);
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    return lines;
  }
  // Ext2 takes the first name and Ext1 the last name, the same way round as in records read from
  // an export; swapping them would change both the alias and the display name.
  static std::unique_ptr<CCorrespondent> Recipient(const std::string& first, const std::string& last,
                                                   const std::string& number) {
    auto r = std::make_unique<CCorrespondent>();
    r->Ext2 = first;
    r->Ext1 = last;
    r->Address = number;
    return r;
  }
  // Tests compare this with an empty list at their end to show that no export or import file was
  // left behind.
  std::vector<std::string> Work() const { return testsupport::DirectoryNames(work_); }

  testsupport::TempDir dir_;
  std::string work_, store_, fakeBin_;
  exclink::DirectorySettings settings_;
  // The initialiser calls dir_.file, so this member has to be declared after dir_. The variable is
  // set before SetUp runs, and the tools started later inherit it and find the store.
  std::unique_ptr<testsupport::ScopedEnv> root_ =
      std::make_unique<testsupport::ScopedEnv>("EXCHANGE_STANDIN_ROOT", dir_.file("store"));
};

TEST_F(ExchangeDirectoryTest, ParseExportLine) {
  // A line holds class, first name, last name, display name, alias and container, each ended by a
  // TAB. A TAB inside the quoted display name belongs to the name. When the name fields are empty,
  // "Jones Bob" still gives Jones and Bob. The container decides the path: Recipients adds
  // nothing, Sales adds /CN=SALES, "/ou=Paris/cn=Recipients" replaces the site and loses its
  // container, and a full /O= path is kept whole.
  const struct {
    int msFormat;
    std::string line;
    // Name, Address, Domain, PostOffice, Network, FullAddress, Ext1, Ext2; empty: dropped
    std::vector<std::string> texts;
  } cases[] = {
      {0, "Mailbox\tJohn\tSmith\t\"Smith,\tJohn\"\t\"JSMITH\"\tRecipients\t",
       {"Smith,\tJohn[JSMITH]", "JSMITH", "/O=ACME/OU=LONDON", "", "", "Smith,\tJohn", "Smith", "John"}},
      // An alias without quotes: the field after the display name is passed over.
      {0, "MAILBOX\tJohn\tSmith\tSmith, John\tskipped\tJSMITH\trecipients\t",
       {"Smith, John[JSMITH]", "JSMITH", "/O=ACME/OU=LONDON", "", "", "Smith, John", "Smith", "John"}},
      {0, "Mailbox\t\t\t\"Jones Bob\"\t\"BJ\"\tSales\t",
       {"Jones Bob[BJ]", "BJ", "/O=ACME/OU=LONDON/CN=SALES", "", "", "Jones Bob", "Jones", "Bob"}},
      {0, "Mailbox\tA\tB\t\"B, A\"\t\"AB\"\t/ou=Paris/cn=Recipients\t",
       {"B, A[AB]", "AB", "/O=ACME/OU=PARIS", "", "", "B, A", "B", "A"}},
      {0, "Mailbox\tA\tB\t\"B, A\"\t\"AB\"\t/O=ACME/OU=PARIS/CN=RECIPIENTS\t",
       {"B, A[AB]", "AB", "/O=ACME/OU=PARIS/CN=RECIPIENTS", "", "", "B, A", "B", "A"}},
      // MS format: organisation and site in their own texts.
      {1, "Mailbox\tA\tB\t\"B, A\"\t\"AB\"\t/ou=Paris/cn=Recipients\t",
       {"B, A[AB]", "AB", "", "PARIS", "ACME", "B, A", "B", "A"}},
      {0, "Mailbox\tJohn\tSmith", {}},                               // a TAB of the first fields missing
      {0, "Mailbox\tJ\tS\t\"S, J\tJS\tRecipients\t", {}},          // a closing quote missing
      {0, "Mailbox\tJ\tS\t\"S, J\"\t\"\"\tRecipients\t", {}},        // no alias
      {0, "Mailbox\tJ\tS\t\"S, J\"\t\"JS\"\tRecipients", {}},        // no TAB after the container
  };
  for (const auto& c : cases) {
    settings_.msFormat = c.msFormat;
    // Built anew for each case, after msFormat has been set, so that the case's format is the one
    // in use.
    exclink::ExchangeDirectory directory(settings_);
    CorrespondentList list;
    directory.ParseExportLine(c.line, &list);
    if (c.texts.empty()) {
      EXPECT_TRUE(list.empty()) << c.line;
      continue;
    }
    // Stops the test here on a dropped line, since front() on an empty list is undefined.
    ASSERT_EQ(list.size(), 1u) << c.line;
    const CCorrespondent& r = *list.front();
    EXPECT_EQ((std::vector<std::string>{r.Name, r.Address, r.Domain, r.PostOffice, r.Network,
                                        r.FullAddress, r.Ext1, r.Ext2}),
              c.texts)
        << c.line;
    EXPECT_EQ(r.Via, MVIA_EXCHANGE);
    EXPECT_EQ(r.Handled, 1);
  }
}

// The lines arrive unsorted and must end up ordered by display name: Adams, then Smith Anne before
// Smith John. ROBOT has no display name and goes last, although it was the second one inserted.
TEST_F(ExchangeDirectoryTest, SortedInsert) {
  exclink::ExchangeDirectory directory(settings_);
  CorrespondentList list;
  for (const char* line : {"Mailbox\tJohn\tSmith\t\"Smith, John\"\t\"JS\"\tRecipients\t",
                           "Mailbox\t\t\t\"\"\t\"ROBOT\"\tRecipients\t",
                           "Mailbox\tZoe\tAdams\t\"Adams, Zoe\"\t\"ZA\"\tRecipients\t",
                           "Mailbox\tAnne\tSmith\t\"Smith, Anne\"\t\"AS\"\tRecipients\t"})
    directory.ParseExportLine(line, &list);
  std::vector<std::string> aliases;
  for (const auto& r : list) aliases.push_back(r->Address);
  EXPECT_EQ(aliases, (std::vector<std::string>{"ZA", "AS", "JS", "ROBOT"}));
}

TEST_F(ExchangeDirectoryTest, ReadsTheSiteAndTheOrganisation) {
  // A leftover export of an earlier run is never shown.
  WriteFile(work_ + "list.out", "Mailbox\tOld\tStale\t\"Stale, Old\"\t\"STALE\"\tRecipients\t\r\n");
  ScopedPath path(Path());
  exclink::ExchangeDirectory directory(settings_);
  CorrespondentList local;
  // Success returns the very list that was passed in and failure returns null, so the pointer
  // itself is compared. STALE from the leftover export must not show up among the names.
  ASSERT_EQ(directory.DoGetCorrListLocale(&local), &local) << directory.LastError();
  std::vector<std::string> names;
  for (const auto& r : local) names.push_back(r->Name + " " + r->Domain);
  EXPECT_EQ(names, (std::vector<std::string>{"Smith, Anne[ASMITH] /O=ACME/OU=LONDON",
                                             "Smith, John[JSMITH] /O=ACME/OU=LONDON"}));
  CorrespondentList global;
  ASSERT_EQ(directory.DoGetCorrListGlobale(&global), &global) << directory.LastError();
  names.clear();
  for (const auto& r : global) names.push_back(r->Name + " " + r->Domain);
  // London mailboxes carry /CN=RECIPIENTS here but not in the site's list above, so the Domain of
  // one mailbox depends on which list it was read from.
  EXPECT_EQ(names, (std::vector<std::string>{"Dupont, Marie[MDUPONT] /O=ACME/OU=PARIS",
                                             "Smith, Anne[ASMITH] /O=ACME/OU=LONDON/CN=RECIPIENTS",
                                             "Smith, John[JSMITH] /O=ACME/OU=LONDON/CN=RECIPIENTS"}));
  EXPECT_TRUE(Work().empty());

  // ApiLaunch 0: no tool; an export present is read as it is, none gives no list.
  settings_.apiLaunch = 0;
  exclink::ExchangeDirectory manual(settings_);
  WriteFile(work_ + "list.out", "Mailbox\tOld\tStale\t\"Stale, Old\"\t\"STALE\"\tRecipients\t\r\n");
  CorrespondentList kept;
  ASSERT_EQ(manual.DoGetCorrListLocale(&kept), &kept);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.front()->Address, "STALE");
  CorrespondentList none;
  // The call before this one read the export and removed it, so the same object now finds no file
  // and returns null.
  EXPECT_EQ(manual.DoGetCorrListLocale(&none), nullptr);
  // The two entries come from the two lists read at the start; the object with apiLaunch 0 added
  // none.
  EXPECT_EQ(ToolsLog().size(), 2u);
}

TEST_F(ExchangeDirectoryTest, TheSixToolCommands) {
  ScopedPath path(Path());
  exclink::ExchangeDirectory directory(settings_);
  CorrespondentList list;
  // The result is not checked here because this test looks at the command lines in the log, which
  // depend on the settings and not on what is read.
  directory.DoGetCorrListGlobale(&list);
  list.clear();
  directory.DoGetCorrListLocale(&list);
  // The reset takes three tool starts: it exports the container's remote addresses to Tempo.csv,
  // imports Opmet.csv at the container, and imports Tempo.csv at the site. The single recipient
  // that follows needs only one import.
  EXPECT_EQ(directory.ResetRecipientsContainer(), 1) << directory.LastError();
  EXPECT_EQ(directory.ADERecipientInAdressBook(*Recipient("Bob", "Jones", "0171234567")), 1)
      << directory.LastError();
  const std::string w = work_;
  // The imports name the directory server and the site, while the exports carry no /DSA. The
  // Opmet.csv import extends this base point down to the Fax container itself.
  const std::string tail = "\t/DSA=SRV1\t/basepoint=/o=ACME/ou=LONDON";
  EXPECT_EQ(ToolsLog(),
            (std::vector<std::string>{
                "dsexport\t/file=" + w + "list.out\t/basepoint=/o=ACME\t/mailbox\t/subtree",
                "dsexport\t/file=" + w + "list.out\t/basepoint=/o=ACME/ou=LONDON\t/mailbox\t/subtree",
                "dsexport\t/file=" + w + "Tempo.csv\t/basepoint=/o=ACME/ou=LONDON/cn=Recipients/cn=Fax\t/remote_address",
                "dsimport\t/file=" + w + "Opmet.csv" + tail + "/cn=Recipients/cn=Fax",
                "dsimport\t/file=" + w + "Tempo.csv" + tail,
                "dsimport\t/file=" + w + "import.csv" + tail}));
  const std::string store = ReadFile(store_ + "directory.txt");
  // OLD has to be gone because of the reset, and the new entry has to be there because it was
  // imported afterwards; in the other order the reset would have removed it again.
  EXPECT_EQ(store.find("|OLD|"), std::string::npos);
  EXPECT_NE(store.find("REMOTE|LONDON|Fax|BJones|Bob|Jones|Jones, Bob|FAX:0171234567|SRV1\r\n"),
            std::string::npos);
  EXPECT_TRUE(Work().empty());
}

TEST_F(ExchangeDirectoryTest, ImportLines) {
  exclink::ExchangeDirectory directory(settings_);
  // The alias is the first letter of the first name plus the last name, so Bob Jones becomes
  // BJones. The number is quoted and gets the address qualifier and a colon in front, giving
  // "FAX:0171".
  EXPECT_EQ(directory.MakeImportLine(exclink::kRecipientLine, Recipient("Bob", "Jones", "0171").get(), false),
            "Remote\tBob\tJones\tJones, Bob\tBJones\tBJones\tSRV1\t\"FAX:0171\"\tRecipients/cn=Fax\t0\r\n");
  // Without a first name the comma is left out of the display name and the alias is the last name
  // alone.
  EXPECT_EQ(directory.MakeImportLine(exclink::kRecipientLine, Recipient("", "Jones", "0171").get(), false),
            "Remote\t\tJones\tJones\tJones\tJones\tSRV1\t\"FAX:0171\"\tRecipients/cn=Fax\t0\r\n");
  // A container line is built from the settings alone, so the recipient may be null. With true as
  // last argument the same call returns the column header instead of the data line.
  EXPECT_EQ(directory.MakeImportLine(exclink::kContainerLine, nullptr, false),
            "Container\t/cn=Recipients/cn=Fax\tFax recipients\t0x80000001\r\n");
  EXPECT_EQ(directory.MakeImportLine(exclink::kContainerLine, nullptr, true),
            "Obj-Class,Common-Name, Admin-Display-Name,Container-Info\r\n");
  settings_.lastNameFirst = 0;
  exclink::ExchangeDirectory firstFirst(settings_);
  // Only the display name follows lastNameFirst; the alias stays BJones in both orders.
  EXPECT_EQ(firstFirst.MakeImportLine(exclink::kRecipientLine, Recipient("Bob", "Jones", "1").get(), false),
            "Remote\tBob\tJones\tBob Jones\tBJones\tBJones\tSRV1\t\"FAX:1\"\tRecipients/cn=Fax\t0\r\n");
  // A TAB or line break would split the import line and a quote would upset its quoted field, so
  // such a name gives an empty text instead of a line.
  for (const char* bad : {"Jo\tnes", "Jo\"nes", "Jo\r\nnes"})
    EXPECT_EQ(directory.MakeImportLine(exclink::kRecipientLine, Recipient("Bob", bad, "1").get(), false), "");
}

TEST_F(ExchangeDirectoryTest, ListImportEmptiesTheContainerFirst) {
  ScopedPath path(Path());
  exclink::ExchangeDirectory directory(settings_);
  CorrespondentList list;
  list.push_back(Recipient("Ann", "Lee", "0123"));
  list.push_back(Recipient("Bob", "Jones", "0456"));
  EXPECT_EQ(directory.ADEListRecipientInAdressBook(list), 1) << directory.LastError();
  std::string store = ReadFile(store_ + "directory.txt");
  // OLD was never in the list, so its absence shows that the container was emptied before Ann and
  // Bob were imported.
  EXPECT_EQ(store.find("|OLD|"), std::string::npos);
  EXPECT_NE(store.find("|ALee|"), std::string::npos);
  EXPECT_NE(store.find("|BJones|"), std::string::npos);
  // An empty list empties and redefines the container, then imports a header.
  EXPECT_EQ(directory.ADEListRecipientInAdressBook(CorrespondentList{}), 1) << directory.LastError();
  store = ReadFile(store_ + "directory.txt");
  // Ann and Bob from the first import have to be gone as well, although the second list named no
  // one.
  EXPECT_EQ(store.find("REMOTE|"), std::string::npos);
  EXPECT_NE(store.find("CONTAINER|LONDON|Fax|Fax recipients"), std::string::npos);
  EXPECT_EQ(ToolsLog().back(), "dsimport\t/file=" + work_ + "import.csv\t/DSA=SRV1\t/basepoint=/o=ACME/ou=LONDON");
  EXPECT_TRUE(Work().empty());
}

// Texts that would change the meaning of a command or an import line are refused before a tool is
// started, both when reading and when writing. The empty log at the end shows this for each call
// above it.
TEST_F(ExchangeDirectoryTest, UnsafeTextsRunNoTool) {
  ScopedPath path(Path());
  {
    exclink::DirectorySettings quoted = settings_;
    // The quote would close the argument early, and what follows it would then count as a second
    // base point.
    quoted.organisation = "ACME\" /basepoint=/o=OTHER";
    exclink::ExchangeDirectory directory(quoted);
    CorrespondentList list;
    EXPECT_EQ(directory.DoGetCorrListLocale(&list), nullptr);
    EXPECT_EQ(directory.ADERecipientInAdressBook(*Recipient("Bob", "Jones", "1")), 0);
  }
  {
    exclink::ExchangeDirectory directory(settings_);
    CorrespondentList list;
    list.push_back(Recipient("Ann", "Lee", "0123"));
    // The good recipient comes first on purpose: one bad name refuses the whole list, and it does
    // so before the container is emptied. Otherwise the old entries would be lost with nothing to
    // replace them.
    list.push_back(Recipient("Bob", "Jo\tnes", "0456"));
    EXPECT_EQ(directory.ADEListRecipientInAdressBook(list), 0);
    EXPECT_EQ(directory.ADERecipientInAdressBook(*Recipient("Bob", "Jones", "04\"56")), 0);
  }
  EXPECT_TRUE(ToolsLog().empty());
  EXPECT_TRUE(Work().empty());
}

TEST_F(ExchangeDirectoryTest, ToolsThatFail) {
  // The bodies stand for four ways to fail: the tool cannot be started, it ends with an error
  // code, it does not finish soon, or it is killed by a signal.
  const struct {
    std::string body;
    bool stays;  // the import file stays for a look
  } cases[] = {{"", true}, {"exit 1", true}, {"exec sleep 30", true}, {"kill -9 $$", true}};
  for (const auto& c : cases) {
    FakeTools(c.body);
    ScopedPath path(Path());
    platform::FakeClock clock(1000);
    // The clock is a local object and is handed over by pointer, so it is taken out again below
    // before the loop body ends and destroys it.
    platform::SetCurrentClock(&clock);
    exclink::ExchangeDirectory directory(settings_);
    CorrespondentList list;
    EXPECT_EQ(directory.DoGetCorrListLocale(&list), nullptr) << c.body;
    EXPECT_FALSE(directory.LastError().empty());
    EXPECT_EQ(directory.ADERecipientInAdressBook(*Recipient("Bob", "Jones", "1")), 0) << c.body;
    EXPECT_EQ(directory.ADEListRecipientInAdressBook(CorrespondentList{}), 0) << c.body;
    platform::SetCurrentClock(nullptr);
    EXPECT_EQ(platform::Exists(work_ + "import.csv"), c.stays) << c.body;
    // Removed so that the next case cannot pass on an import file left by this one.
    platform::DeleteFile(work_ + "import.csv");
    platform::RemoveDirectoryTree(fakeBin_);
  }
}

}  // namespace
