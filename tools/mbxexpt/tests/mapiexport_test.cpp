// The Exchange user export against the messaging stand-in: which container
// it finds, what it writes and in which order, and every failure path.
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "outside/mapi/addressbook.h"
#include "platform/profile.h"
#include "testsupport/testsupport.h"
#include "tools/mbxexpt/mapiexport.h"

namespace {

using namespace mapistandin;

// Takes the place of the export's windows: it keeps what the export shows and asks, so that a test
// can check texts, icons and counts, and it hands out the answers a test has queued.
struct RecordingUi : ExportUi {
  void OpenProgress() override { ++opened; }
  void CloseProgress() override { ++closed; }
  void ProgressLine(const std::string& line) override { progress.push_back(line); }
  void Message(const std::string& text, Icon icon) override { messages.push_back({text, icon}); }
  bool Ask(const std::string& text, const std::string& caption) override {
    asked.push_back(caption + ": " + text);
    // With nothing queued the answer is Yes. A test therefore queues false where the export is to
    // give up, and leaves the queue empty where it is to go on.
    if (answers.empty()) return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  bool Said(const std::string& line) const {
    for (const auto& p : progress)
      if (p == line) return true;
    return false;
  }
  int opened = 0, closed = 0;
  std::vector<std::string> progress;
  std::vector<std::pair<std::string, Icon>> messages;
  std::vector<std::string> asked;
  std::deque<bool> answers;
};

// An empty surname or given name stays unset, as for an entry without that property. The display
// name and the address are set even when empty; a test that needs them missing resets them itself.
Entry User(const std::string& container, const std::string& surname, const std::string& given,
           const std::string& display, const std::string& address) {
  Entry e;
  e.container = container;
  if (!surname.empty()) e.surname = surname;
  if (!given.empty()) e.givenName = given;
  e.displayName = display;
  e.emailAddress = address;
  e.addressType = "EX";
  return e;
}

// The line expected for one user. Line("Brown", "Bob Brown", "bbrown", "/o=Org1/ou=Site1") gives
// "Brown", a TAB, "ex:Bob Brown[bbrown]@/o=Org1/ou=Site1" and CR LF.
std::string Line(const std::string& name, const std::string& display, const std::string& alias,
                 const std::string& site) {
  return name + "\tex:" + display + "[" + alias + "]@" + site + "\r\n";
}

// Each test changes the address book in memory and then calls Run, which saves it where the
// messaging library reads it and exports from it. WINDIR points to a directory of the test's own,
// so settings of one test do not reach the next.
class MapiExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    ASSERT_TRUE(mapi_.Open(std::string(MGW_BIN_DIR) + "/libmapi32.so", &why)) << why;
    book_.profiles = {{"MS Exchange Settings", true}};
    // Each row starts with the container's id, its parent's id and its name. GAL and ORG have no
    // parent; RCPT and SALES lie side by side below SITE. Tests reach rows by position (the first
    // is the GAL, index 2 the site), so new rows belong at the end.
    book_.containers = {{"GAL", "", "Global Address List", 0x20000, 4},
                        {"ORG", "", "Org1", 0, 4},
                        {"SITE", "ORG", "Site1", 0, 4},
                        {"RCPT", "SITE", "Recipients", 0, 4},
                        {"SALES", "SITE", "Sales", 0, 4}};
    // One user for each place: in the site itself, in two of its children and in the GAL. The
    // container a user comes from can thus be told from the output. Ann Admin must stay first,
    // because a test cuts the list down to her.
    book_.entries = {User("SITE", "Admin", "Ann", "Ann Admin", "/o=Org1/ou=Site1/cn=aadmin"),
                     User("RCPT", "Smith", "John", "John Smith", "/o=Org1/ou=Site1/cn=Recipients/cn=jsmith"),
                     User("SALES", "", "Eve", "Eve Adams", "/o=Org1/ou=Site1/cn=Sales/cn=eadams"),
                     User("GAL", "Brown", "", "Bob Brown", "/o=Org1/ou=Site1/cn=Recipients/cn=bbrown")};
    output_ = out_.file("mailuser.dat");
  }
  // Saves the book anew on each call, so a test can change it between two runs. The request is a
  // copy: what Export changes in it shows in request_, while the caller's own request keeps its
  // values for the next run.
  ExportOutcome Run(ExportRequest request, bool release = true) {
    std::string error;
    EXPECT_TRUE(SaveAddressBook(AddressBookPath(), book_, &error)) << error;
    if (request.outputFile.empty()) request.outputFile = output_;
    CMapiExport exporter(mapi_, ui_);
    const ExportOutcome outcome = exporter.Export(request);
    request_ = request;
    // Released before the return, so that the log a test reads afterwards has the end of the
    // session in it.
    if (release) exporter.ReleaseAll();
    return outcome;
  }
  // Organisation, site, output file, Global Address List flag, profile chooser flag. The empty
  // file name is replaced by output_ in Run.
  ExportRequest Site55() { return {"Org1", "Site1", "", false, false}; }
  std::string Output() const { return testsupport::ReadFile(output_); }
  std::string Log() const { return testsupport::ReadFile(CallLogPath()); }
  // Counts what lies beside the output too, so a working file left behind by an export would show
  // as a second entry.
  int FilesInOutputDirectory() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(out_.path())) ++n;
    return n;
  }

  testsupport::TempDir windows_;
  // Must stay below windows_, whose path it takes: members are built in the order of their
  // declaration.
  testsupport::ScopedEnv windir_{"WINDIR", windows_.path()};
  testsupport::TempDir out_;
  std::string output_;
  MapiLibrary mapi_;
  AddressBook book_;
  RecordingUi ui_;
  ExportRequest request_;
};

TEST_F(MapiExportTest, TheGlobalAddressListByDefaultLeavesEmptySettings) {
  ASSERT_EQ(Run({"", "", "", true, false}), ExportOutcome::kCompleted);
  // Bob Brown has no given name, so the first column holds the surname alone, without a blank
  // after it. His address "/o=Org1/ou=Site1/cn=Recipients/cn=bbrown" loses both cn parts: the last
  // becomes the alias, and "cn=Recipients" is left out of the site.
  EXPECT_EQ(Output(), Line("Brown", "Bob Brown", "bbrown", "/o=Org1/ou=Site1"));
  EXPECT_TRUE(ui_.Said("Searching for the Global Address List container"));
  EXPECT_TRUE(ui_.Said("Export completed"));
  ASSERT_FALSE(ui_.messages.empty());
  EXPECT_EQ(ui_.messages.back().first, "Export of mail users complete");
  // The default "x" would come back for a missing key, so an empty result proves that the key was
  // written with an empty value.
  EXPECT_EQ(platform::ReadProfileString(MbxexptIniPath(), "Environment", "Organisation", "x"), "");
  EXPECT_EQ(platform::ReadProfileString(MbxexptIniPath(), "Environment", "Site", "x"), "");
  const std::string log = Log();
  EXPECT_NE(log.find("MAPILogonEx flags=0x00000049"), std::string::npos);
  // Both counts must be zero when the session ends: every object and buffer taken during the
  // export was given back by then.
  EXPECT_NE(log.find("MAPIUninitialize objects=0 buffers=0"), std::string::npos) << log;
}

// The order is depth first: the site's own users, then Recipients, then Sales and, below it, Sales
// East.
TEST_F(MapiExportTest, ASiteIsWrittenBeforeEachSubTreeInOrder) {
  book_.containers.push_back({"DEEP", "SALES", "Sales East", 0, 4});
  book_.entries.push_back(User("DEEP", "Lee", "Kim", "Kim Lee", "/o=Org1/ou=Site1/cn=Sales/cn=East/cn=klee"));
  ASSERT_EQ(Run(Site55()), ExportOutcome::kCompleted);
  // Eve Adams has no surname, so her display name fills the first column. Unlike "cn=Recipients",
  // a container such as "cn=Sales" stays in the site part: "/o=Org1/ou=Site1/cn=Sales/cn=eadams"
  // gives the alias "eadams" at "/o=Org1/ou=Site1/cn=Sales".
  EXPECT_EQ(Output(), Line("Admin Ann", "Ann Admin", "aadmin", "/o=Org1/ou=Site1") +
                          Line("Smith John", "John Smith", "jsmith", "/o=Org1/ou=Site1") +
                          Line("Eve Adams", "Eve Adams", "eadams", "/o=Org1/ou=Site1/cn=Sales") +
                          Line("Lee Kim", "Kim Lee", "klee", "/o=Org1/ou=Site1/cn=Sales/cn=East"));
  EXPECT_TRUE(ui_.Said("Searching for the Org1 container"));
  EXPECT_TRUE(ui_.Said("Searching for the Site1 container"));
  EXPECT_EQ(platform::ReadProfileString(MbxexptIniPath(), "Environment", "Organisation", ""), "Org1");
  EXPECT_EQ(platform::ReadProfileString(MbxexptIniPath(), "Environment", "Site", ""), "Site1");
  EXPECT_EQ(FilesInOutputDirectory(), 1);
}

TEST_F(MapiExportTest, OnlyExchangeMailUsersQualify) {
  book_.entries.resize(1);  // Ann Admin in the site
  struct Row {
    const char* why;
    std::function<void(Entry&)> change;
  } rows[] = {
      {"custom recipient", [](Entry& e) { e.addressType = "SMTP"; }},
      {"distribution list", [](Entry& e) { e.objectType = 8; }},
      {"no Exchange entry", [](Entry& e) { e.exchangeEntry = false; }},
      {"empty display name", [](Entry& e) { e.displayName = ""; }},
      {"no display name", [](Entry& e) { e.displayName.reset(); }},
      {"no address", [](Entry& e) { e.emailAddress.reset(); }},
      {"last component not cn", [](Entry& e) { e.emailAddress = "/o=Org1/ou=Site1"; }},
      {"lower-case type", [](Entry& e) { e.addressType = "ex"; }},
  };
  // Each row spoils one property of a user who would otherwise be exported. Were one of them let
  // through, its line would break the exact comparison of the output below.
  for (const Row& row : rows) {
    Entry e = User("SITE", "X", "Y", "Z", "/o=Org1/cn=xyz");
    row.change(e);
    book_.entries.push_back(e);
  }
  // A TAB, CR and LF in names become blanks.
  book_.entries.push_back(User("SITE", "Tab\tSurname", "Gi\r\nven", "Dis\tplay", "/o=Org1/cn=tab"));
  ASSERT_EQ(Run(Site55()), ExportOutcome::kCompleted);
  // CR and LF become one blank each, hence the two blanks in "Gi  ven".
  EXPECT_EQ(Output(), Line("Admin Ann", "Ann Admin", "aadmin", "/o=Org1/ou=Site1") +
                          Line("Tab Surname Gi  ven", "Dis play", "tab", "/o=Org1"));
}

// One container with many users tests the reading of contents, one with many children the reading
// of the hierarchy. Each child holds one user, so a child that was skipped shows as a missing
// line.
TEST_F(MapiExportTest, LargeContentsAndManyChildrenAreReadWhole) {
  book_.entries.clear();
  for (int i = 0; i < 120; ++i)
    book_.entries.push_back(User("SITE", "S" + std::to_string(i), "", "D", "/o=O/cn=a" + std::to_string(i)));
  for (int i = 0; i < 150; ++i) {
    const std::string id = "C" + std::to_string(i);
    book_.containers.push_back({id, "RCPT", "Child " + std::to_string(i), 0, 4});
    book_.entries.push_back(User(id, "T" + std::to_string(i), "", "D", "/o=O/cn=c" + std::to_string(i)));
  }
  ASSERT_EQ(Run(Site55()), ExportOutcome::kCompleted);
  const std::string out = Output();
  std::size_t lines = 0;
  for (char c : out) lines += c == '\n';
  // 120 users in the site and one in each of the 150 children make 270 lines.
  EXPECT_EQ(lines, 270u);
  // The last user of each group is looked for by name, since a list cut short would lose its end
  // first.
  EXPECT_NE(out.find("S119\tex:D[a119]"), std::string::npos);
  EXPECT_NE(out.find("T149\tex:D[c149]"), std::string::npos);
  // The TAB closes the name, so "T0" cannot match inside a longer one. Children are written in the
  // order in which the book lists them.
  EXPECT_LT(out.find("T0\t"), out.find("T149\t"));
}

TEST_F(MapiExportTest, DepthNineIsWalkedAndPastTheLastLevelTheExportStops) {
  std::string parent = "RCPT";
  // Builds a chain L0 to L8, each container the child of the one before, with the only new user at
  // its lower end.
  for (int i = 0; i < 9; ++i) {
    const std::string id = "L" + std::to_string(i);
    book_.containers.push_back({id, parent, id, 0, 4});
    parent = id;
  }
  book_.entries.push_back(User(parent, "Deep", "", "Deep", "/o=O/cn=deep"));
  ASSERT_EQ(Run(Site55()), ExportOutcome::kCompleted);
  EXPECT_NE(Output().find("Deep\tex:Deep[deep]@/o=O"), std::string::npos);

  // parent still names L8, so the chain goes on from there until kMaxLevels containers lie below
  // Recipients.
  for (int i = 9; i < kMaxLevels; ++i) {
    const std::string id = "L" + std::to_string(i);
    book_.containers.push_back({id, parent, id, 0, 4});
    parent = id;
  }
  // The first run has left its export in this file. Other contents are needed to tell a file that
  // was kept from one that was written again.
  testsupport::WriteFile(output_, "old\r\n");
  ASSERT_EQ(Run(Site55()), ExportOutcome::kFailed);
  EXPECT_TRUE(ui_.Said("Attempt to browse container at level 64 which is not open"));
  EXPECT_EQ(Output(), "old\r\n");
  EXPECT_EQ(FilesInOutputDirectory(), 1);
}

TEST_F(MapiExportTest, AFailureMidExportKeepsTheOldFileAndTheSettings) {
  testsupport::WriteFile(output_, "old\r\n");
  // A value no export would write here: if it is still there afterwards, the failed export has not
  // touched the settings.
  platform::WriteProfileString(MbxexptIniPath(), "Environment", "Organisation", std::string("Before"));
  // The first contents batch passes, the next read fails with a record.
  book_.failures = {{"QueryRows", 0x80040115u, 2, "Network down", "Directory", 42}};
  ASSERT_EQ(Run(Site55()), ExportOutcome::kFailed);
  // The text is put together from the failure's record: the component "Directory", the message
  // "Network down" and the low level error 42. Without a record the texts of the next test appear
  // instead.
  EXPECT_TRUE(ui_.Said("MAPI component Directory failure Network down (low level 42)"));
  ASSERT_FALSE(ui_.messages.empty());
  EXPECT_EQ(ui_.messages.back().first, "Export of mail users failed");
  // The closing message has the information icon even though the export failed; after a failed
  // logon it has the error icon.
  EXPECT_EQ(ui_.messages.back().second, ExportUi::Icon::kInformation);
  EXPECT_EQ(Output(), "old\r\n");
  EXPECT_EQ(FilesInOutputDirectory(), 1);
  EXPECT_EQ(platform::ReadProfileString(MbxexptIniPath(), "Environment", "Organisation", ""), "Before");
  EXPECT_NE(Log().find("MAPIUninitialize objects=0 buffers=0"), std::string::npos);
}

// Without a record the text depends on the kind of object that failed. The status is printed as a
// signed 32-bit number: 0x80004005 is 2147500037, less 4294967296 gives -2147467259.
TEST_F(MapiExportTest, ErrorTextsByKindWithoutARecord) {
  struct Case {
    Failure failure;
    std::string line;
  } cases[] = {
      {{"GetContentsTable", 0x80004005u, 0, "", "", 0}, "Component derived from MAPI PROP failed with error -2147467259"},
      {{"SetColumns", 0x80004005u, 2, "", "", 0}, "MAPI Table failed with error -2147467259"},
      {{"OpenAddressBook", 0x80004005u, 0, "", "", 0}, "MAPI Session failed with error -2147467259"},
      {{"HrQueryAllRows", 0x8007000Eu, 0, "", "", 0}, "HrQueryAllRows failure - error -2147024882"},
      {{"MAPIAllocateMore", 0x8007000Eu, 0, "", "", 0}, "CopySBinary failed "},
  };
  for (const Case& c : cases) {
    // A fresh recorder for each case, so that a line said in an earlier one cannot satisfy Said.
    ui_ = RecordingUi{};
    // A Yes could let the export go on with the Global Address List and complete. With No the
    // outcome may be failed or abandoned, so the test only rules out completed.
    ui_.answers = {false};
    book_.failures = {c.failure};
    EXPECT_NE(Run(Site55()), ExportOutcome::kCompleted) << c.line;
    EXPECT_TRUE(ui_.Said(c.line)) << c.line;
  }
}

TEST_F(MapiExportTest, AMissingContainerAsksForTheGlobalAddressList) {
  ui_.answers = {false};
  ExportRequest request = Site55();
  request.site = "Site9";
  testsupport::WriteFile(output_, "old\r\n");
  EXPECT_EQ(Run(request), ExportOutcome::kAbandoned);
  ASSERT_EQ(ui_.asked.size(), 1u);
  EXPECT_EQ(ui_.asked[0], "Export from GAL?: Could not find the container Site9. Export from Global Address List?");
  EXPECT_EQ(Output(), "old\r\n");

  // The new recorder has no queued answers and says Yes. The request still asks for Site9, because
  // Run worked on a copy of it.
  ui_ = RecordingUi{};
  EXPECT_EQ(Run(request), ExportOutcome::kCompleted);
  EXPECT_EQ(Output(), Line("Brown", "Bob Brown", "bbrown", "/o=Org1/ou=Site1"));
  // Going over to the Global Address List clears the organisation in the request itself, and the
  // settings are then saved from the cleared values.
  EXPECT_TRUE(request_.organisation.empty());
  EXPECT_EQ(platform::ReadProfileString(MbxexptIniPath(), "Environment", "Organisation", "x"), "");

  // A distribution list under the site's name is no container to export.
  ui_ = RecordingUi{};
  // Index 2 is SITE. The name is still found, so no question is asked about a missing container;
  // the export fails when it opens the entry.
  book_.containers[2].objectType = 8;
  EXPECT_EQ(Run(Site55()), ExportOutcome::kFailed);
  EXPECT_TRUE(ui_.Said("OpenEntry failed to return an address book container"));
}

TEST_F(MapiExportTest, AnEmptySiteWithExchange55AsksFirst) {
  ui_.answers = {false};
  EXPECT_EQ(Run({"Org1", "", "", false, false}), ExportOutcome::kAbandoned);
  EXPECT_EQ(ui_.asked, std::vector<std::string>{"Export from GAL?: Export from Global Address List?"});
  // The question comes before the progress window and before the first MAPI call, so a No leaves
  // neither a window nor a line in the log.
  EXPECT_EQ(ui_.opened, 0);
  EXPECT_EQ(Log(), "");
}

TEST_F(MapiExportTest, NoGlobalAddressList) {
  // Removes the GAL, the first row of the fixture's list.
  book_.containers.erase(book_.containers.begin());
  EXPECT_EQ(Run({"", "", "", true, false}), ExportOutcome::kFailed);
  // Two messages in a fixed order: first the cause, with the error icon, then the closing one.
  ASSERT_EQ(ui_.messages.size(), 2u);
  EXPECT_EQ(ui_.messages[0].first, "Could not find the Global Address List container");
  EXPECT_EQ(ui_.messages[0].second, ExportUi::Icon::kError);
  EXPECT_EQ(ui_.messages[1].first, "Export of mail users failed");
}

TEST_F(MapiExportTest, LogonFailures) {
  book_.failures = {{"MAPIInitialize", 0x80004005u, 0, "", "", 0}};
  EXPECT_EQ(Run({"", "", "", true, false}), ExportOutcome::kFailed);
  ASSERT_EQ(ui_.messages.size(), 2u);
  EXPECT_EQ(ui_.messages[0].first, "MAPIInitialize failure -2147467259");
  EXPECT_EQ(ui_.messages[1].first, "MAPI initialisation failure");
  EXPECT_EQ(ui_.messages[1].second, ExportUi::Icon::kError);

  // The profile chooser, cancelled.
  ui_ = RecordingUi{};
  book_.failures.clear();
  book_.chooser = "";
  // The last flag asks for the profile chooser. It changes the logon flags from the 0x00000049 of
  // a plain logon to the 0x0000001B checked below.
  EXPECT_EQ(Run({"", "", "", true, true}), ExportOutcome::kFailed);
  EXPECT_TRUE(ui_.Said("Please select a MAPI profile and wait until the logon completes"));
  ASSERT_EQ(ui_.messages.size(), 2u);
  // This is 0x80040113, MAPI's code for a cancel by the user, as a signed number.
  EXPECT_EQ(ui_.messages[0].first, "MAPILogonEx failure -2147221229");
  EXPECT_NE(Log().find("MAPILogonEx flags=0x0000001B"), std::string::npos);
}

TEST_F(MapiExportTest, AnOutputFileThatCannotBeCreated) {
  ExportRequest request = Site55();
  // The directory "missing" does not exist, so creating the file fails.
  request.outputFile = out_.file("missing/mailuser.dat");
  EXPECT_EQ(Run(request), ExportOutcome::kFailed);
  ASSERT_EQ(ui_.messages.size(), 1u);
  // rfind with position 0 only tests the start of the text; the error number after it is left
  // open. This failure shows a single message, without the closing "failed" one.
  EXPECT_EQ(ui_.messages[0].first.rfind("Can't open file " + request.outputFile + ", error = ", 0), 0u);
  EXPECT_EQ(ui_.messages[0].first.back(), '\n');
  EXPECT_EQ(ui_.closed, 1);
}

// The request names "mailuser.dat" while the directory holds "MAILUSER.DAT". The export must find
// the file whatever its case and replace it under the name it has; a second file would raise the
// count to 2.
TEST_F(MapiExportTest, AnExistingListOfAnotherSpellingIsReplaced) {
  testsupport::WriteFile(out_.file("MAILUSER.DAT"), "old\r\n");
  ASSERT_EQ(Run({"", "", "", true, false}), ExportOutcome::kCompleted);
  EXPECT_EQ(testsupport::ReadFile(out_.file("MAILUSER.DAT")),
            Line("Brown", "Bob Brown", "bbrown", "/o=Org1/ou=Site1"));
  EXPECT_EQ(FilesInOutputDirectory(), 1);
}

TEST_F(MapiExportTest, ASecondExportAfterAFailureLogsOnAnew) {
  book_.failures = {{"GetHierarchyTable", 0x80004005u, 0, "", "", 0}};
  std::string error;
  ASSERT_TRUE(SaveAddressBook(AddressBookPath(), book_, &error));
  // One exporter for both exports, which is why Run is not used: it makes a new one on each call.
  // The second export must not depend on anything the failed first one left open.
  CMapiExport exporter(mapi_, ui_);
  ExportRequest request{"", "", output_, true, false};
  ui_.answers = {false};
  EXPECT_EQ(exporter.Export(request), ExportOutcome::kFailed);
  EXPECT_EQ(exporter.Export(request), ExportOutcome::kCompleted);
  exporter.ReleaseAll();
  // Asks the messaging library itself for its counts, so objects and buffers leaked by either of
  // the two exports would show.
  EXPECT_EQ(mapi_.library.Function<int (*)()>("MapiOpenObjects")(), 0);
  EXPECT_EQ(mapi_.library.Function<int (*)()>("MapiOpenBuffers")(), 0);
}

}  // namespace
