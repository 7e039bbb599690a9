// Submit files turned into control and data files, listed and sent.
#include "crmail/crcontrol.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <tuple>

#include "crmail/crqueue.h"
#include "crmail/tests/queue_fixture.h"
#include "platform/atomic_file.h"

using namespace crtest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// The control file's lines up to [OPTIONS] for ~MAIL000 in ASCII.
std::string Head(const std::string& extension, const std::string& format,
                 const std::string& comment) {
  // The submission time is a literal and the control file is compared byte for byte, so the
  // goldens hold only while the clock reads 24-05-01 10:20:30. The name ~MAIL000 likewise expects
  // the first submission into an empty out directory.
  return "[CORVANE]\r\nType: SendControl\r\nRevision: A\r\n\r\n[DOCUMENT]\r\n"
         "File: ~MAIL000." + extension + "\r\nComment: " + comment + "\r\n"
         "[MESSAGE]\r\nAssocFile:\r\nFormat: " + format + "\r\n"
         "Submitted: 24-05-01 10:20:30 [xxxxxxxxxx]\r\n"
         "Accepted: 00-00-00 00:00:00\r\nType: SEND\r\nStatus: Su\r\nUserStatus: Aw\r\n";
}

// The default arguments describe a submit file that sets none of these options, so a case passes
// only what it changes. Lines without a value are still expected, with their key alone.
std::string Options(const std::string& cover = "", const std::string& letterhead = "",
                    const std::string& after = "", const std::string& priority = "NORMAL",
                    const std::string& quality = "NORMAL") {
  return "[OPTIONS]\r\nFrom: \r\nFromTelephone: \r\nFromFax: \r\nFromEmail: \r\n"
         "FromParam: \r\nCoversheet: " + cover + "\r\nLetterhead: " + letterhead +
         "\r\nPriority: " + priority + "\r\nAfter: " + after +
         "\r\nHeader: NoToFrDaTi\r\nQuality: " + quality + "\r\nChargecode: \r\n"
         "CodeDescription:\r\nPreview: YES\r\nHold: NO\r\nDelete: \r\nConvGraph: YES\r\n";
}

// What "To: Jean Dupont" and "Fax: 0123456789" must turn into. The Via line is derived from the
// fax number, and the two organisation lines are written even though the submit file names no
// organisation.
const std::string kJean =
    "[ADDRESSEES]\r\nShortname:\r\nAddrStatus: Wa\r\nName: Jean Dupont\r\n"
    "Field: Name Jean Dupont\r\nField: Fax 0123456789\r\nOrganisation:\r\n"
    "Field: Organisation\r\nVia: FAX-ANY 0123456789\r\n";

// Bytes that a text filter would change: NUL, ESC, CR LF, 0xFF, a lone CR.
const std::string kBinary = std::string("II*\0\x1b\xff\r\n\x00\x01\r...\n", 16);
// Binary bytes that hold what the text filter would act on: commands that
// ASCII refuses, section lines, NUL and ESC.
const std::string kCommandBytes =
    std::string("\0%%[BOLD ON]\x1b%%[TEXT]\r\n%%[MESSAGE]\x1b" "E\0%%[PAGE]\r\n", 47) +
    kBinary;

// One row of the table: the submit text and the files it refers to, then the exact bytes expected
// in the control file and in each data file, and the subject expected in the message list. An
// empty listSubject means a Subject line with no text, not a missing line.
struct Golden {
  const char* name;
  std::string submit;
  std::map<std::string, std::string> extraFiles;  // written beside the submit file
  std::string control;
  std::map<std::string, std::string> data;  // data file name -> bytes
  std::string listSubject;
};

// Each case through the submit file and through its bytes in memory
// (SendSubmitText): one result.
class SubmitGolden : public QueueFixture,
                     public ::testing::WithParamInterface<std::tuple<int, bool>> {};

// A row's position is its test parameter, so rows may be added only together with the range at the
// instantiation. Some expectations are derived: the send time 24-5-2 8:0:0 is padded to 24-05-02
// 08:00:00, and FORM1.EPN loses its extension. The long subject is 50 + 1 + 24 = 75 characters;
// the control file breaks it at the blank into two lines, while the list keeps the first 50 + 1 +
// 6 = 57 and adds three dots, 60 in all.
std::vector<Golden> Goldens() {
  return {
      {"text only",
       "%%[MESSAGE]\r\nComment: Quarterly report\r\nTo: Jean Dupont\r\nFax: 0123456789\r\n"
       "%%[TEXT]\r\nHello\r\nWorld\r\n",
       {},
       Head("TXT", "ASCII", "Quarterly report") + Options() + kJean,
       {{"~MAIL000.TXT", "Hello\r\nWorld\r\n"}},
       ""},
      {"text with a TIFF page and a file of unknown type",
       "%%[MESSAGE]\r\nComment: Pages\r\nTo: Jean Dupont\r\nFax: 0123456789\r\n"
       "%%[TEXT]\r\nSee the pages.\r\n%%[FILE]\r\npage.tif\r\n%%[FILE]\r\nscan.dat\r\n",
       {{"page.tif", "II*\0%%[BOLD ON]\r\n%%[TEXT]\r\n\xff\x00" + kBinary},
        {"scan.dat", kBinary}},
       Head("TXT", "ASCII", "Pages") + Options() + kJean,
       {{"~MAIL000.TXT", "See the pages.\r\n"},
        {"~MAIL000.001", "II*\0%%[BOLD ON]\r\n%%[TEXT]\r\n\xff\x00" + kBinary},
        {"~MAIL000.002", kBinary}},
       ""},
      {"a binary file of unknown type holding section and command bytes",
       "%%[MESSAGE]\r\nComment: Raw\r\nTo: Jean Dupont\r\nFax: 0123456789\r\n"
       "%%[FILE]\r\nscan.dat\r\n",
       {{"scan.dat", kCommandBytes}},
       Head("TXT", "ASCII", "Raw") + Options() + kJean,
       {{"~MAIL000.TXT", kCommandBytes}},
       ""},
      {"several addressees",
       "%%[MESSAGE]\r\nComment: Two\r\nTo: Jean Dupont\r\nOrganisation: ACME\r\n"
       "Fax: 0123\r\nTo: Ann Lee\r\nSMS: 0777\r\nTo: Bob\r\nField: QSADDRNUM: 7\r\n"
       "Via: LAN-ANY bob@lan\r\n%%[TEXT]\r\nHi\r\n",
       {},
       Head("TXT", "ASCII", "Two") + Options() +
           "[ADDRESSEES]\r\nShortname:\r\nAddrStatus: Wa\r\nName: Jean Dupont\r\n"
           "Field: Name Jean Dupont\r\nOrganisation: ACME\r\nField: Organisation ACME\r\n"
           "Field: Fax 0123\r\nVia: FAX-ANY 0123\r\n"
           "Shortname:\r\nAddrStatus: Wa\r\nName: Ann Lee\r\nField: Name Ann Lee\r\n"
           "Field: SMS 0777\r\nOrganisation:\r\nField: Organisation\r\nVia: SMS-ANY 0777\r\n"
           "Shortname:\r\nAddrStatus: Wa\r\nName: Bob\r\nField: Name Bob\r\n"
           "Field: QSADDRNUM: 7\r\nOrganisation:\r\nField: Organisation\r\n"
           "Via: LAN-ANY bob@lan\r\n",
       {{"~MAIL000.TXT", "Hi\r\n"}},
       ""},
      {"send time and TIFF format",
       "%%[MESSAGE]\r\nComment: Later\r\nFormat: TIFF-FINE\r\nAfter: 24-5-2 8:0:0\r\n"
       "To: Jean Dupont\r\nFax: 0123456789\r\n%%[TEXT]\r\n" + kBinary,
       {},
       Head("G3F", "TIFF-FINE", "Later") + Options("", "", "24-05-02 08:00:00") + kJean,
       {{"~MAIL000.G3F", kBinary}},
       ""},
      {"cover, letterhead, cover text and a subject without a blank",
       "%%[MESSAGE]\r\nComment: Covered\r\nCoversheet: FORM1.EPN\r\nLetterhead: HEAD.EPN\r\n"
       "Subject:Hello there\r\nCovertext: first line\r\nCovertext: second line\r\n"
       "To: Jean Dupont\r\nFax: 0123456789\r\n%%[TEXT]\r\nBody\r\n",
       {},
       Head("TXT", "ASCII", "Covered") + Options("FORM1", "HEAD") +
           "Subject: Hello there\r\nCovertext: first line\r\nCovertext: \\nsecond line\r\n" +
           kJean,
       {{"~MAIL000.TXT", "Body\r\n"}},
       "Hello there"},
      {"a subject of 75 characters",
       "%%[MESSAGE]\r\nComment: Long\r\nSubject: " + std::string(50, 'a') + " " +
           std::string(24, 'b') + "\r\nTo: Jean Dupont\r\nFax: 0123456789\r\n%%[TEXT]\r\nx\r\n",
       {},
       Head("TXT", "ASCII", "Long") + Options() + "Subject: " + std::string(50, 'a') +
           "\r\nSubject: " + std::string(24, 'b') + "\r\n" + kJean,
       {{"~MAIL000.TXT", "x\r\n"}},
       std::string(50, 'a') + " " + std::string(6, 'b') + "..."},
  };
}

// Sends one row by one of the two routes, then checks what a submission leaves behind: the name
// returned, the control file, the data files, the list entry and the request to the server. Both
// routes share all the checks after the send, which is what holds them to one result.
TEST_P(SubmitGolden, ControlDataFilesAndListEntry) {
  const Golden g = Goldens()[static_cast<std::size_t>(std::get<0>(GetParam()))];
  const bool inMemory = std::get<1>(GetParam());
  SCOPED_TRACE(std::string(g.name) + (inMemory ? " (in memory)" : " (file)"));
  const std::string submit = tree_.path("msg.sub");
  for (const auto& [file, bytes] : g.extraFiles) WriteFile(tree_.path(file), bytes);
  char name[9] = {};
  // The memory route gets the directory where the submit file would have been, so relative names
  // such as page.tif lead to the same extra files. The submit file itself is never written here,
  // and the check after the call shows that the library did not create one either.
  if (inMemory) {
    ASSERT_EQ(crmail::SendSubmitText(session_, g.submit, platform::DirectoryOf(submit), "MAIL",
                                     name),
              0)
        << (Reports().empty() ? "" : Reports().front());
    EXPECT_FALSE(platform::Exists(submit));
  } else {
    WriteFile(submit, g.submit);
    ASSERT_EQ(CrxSendSubmitFile(session_, submit.c_str(), "MAIL", name), 0)
        << (Reports().empty() ? "" : Reports().front());
  }
  EXPECT_STREQ(name, "~MAIL000");
  EXPECT_EQ(ReadFile(OutDir() + "~MAIL000.CTL"), g.control);
  // Counts the expected files so that the pattern search below can demand exactly that many.
  // Comparing contents alone would not notice a leftover temporary or surplus data file.
  std::size_t files = 1;  // the control file
  for (const auto& [file, bytes] : g.data) {
    EXPECT_EQ(ReadFile(OutDir() + file), bytes) << file;
    ++files;
  }
  std::vector<platform::FileEntry> present;
  platform::FindFiles(OutDir(), "~MAIL000.*", &present);
  EXPECT_EQ(present.size(), files);

  CRMSGINFO info;
  ASSERT_EQ(CrxGetMsgInfo(session_, 1, name, &info), 0);
  EXPECT_EQ(info.status, 1);
  const std::string list = List();
  // The list names the message by its main data file. The map sorts digits before letters, so its
  // last key is that file: of 001, 002 and TXT it is ~MAIL000.TXT. substr(9) skips the eight
  // characters of the name and the dot, leaving "TXT".
  EXPECT_NE(list.find("File: ~MAIL000." + g.data.rbegin()->first.substr(9) + "\r\n"),
            std::string::npos);
  // The line ends on both sides are part of the search, so an empty expected subject matches only
  // a Subject line that is really empty, and a longer subject does not pass for a shorter one.
  EXPECT_NE(list.find("\r\nSubject: " + g.listSubject + "\r\n"), std::string::npos) << list;
  EXPECT_EQ(OnlyRequestText(),
            "[CORVANE]\r\nType: Request\r\nRevision: A\r\n\r\n[REQUEST]\r\n"
            "Server: QUEUEMAN\r\nType: SEND\r\nUser: SMITH\r\nFile: ~MAIL000.CTL\r\n");
}

// Range excludes its end, so this runs rows 0 to 6, each with false and true: 14 tests. An eighth
// row would not run until the 7 is raised.
INSTANTIATE_TEST_SUITE_P(Table, SubmitGolden,
                         ::testing::Combine(::testing::Range(0, 7), ::testing::Bool()));

using Submit = QueueFixture;

// The submit text is a valid one, so the stopped server is the only reason for the refusal. The
// result code alone tells the caller; no report is expected.
TEST_F(Submit, ServerStoppedWritesNothingAndClosesTheSubmitFile) {
  const std::string submit = tree_.path("msg.sub");
  WriteFile(submit, "%%[MESSAGE]\r\nTo: A\r\nFax: 1\r\n%%[TEXT]\r\nx\r\n");
  server_.Stop();
  char name[9] = {};
  EXPECT_EQ(CrxSendSubmitFile(session_, submit.c_str(), "MAIL", name), 0xF70C);
  EXPECT_TRUE(Reports().empty());
  // The pattern covers any name made from the MAIL prefix and any extension, so a data file left
  // without its control file would be found as well.
  std::vector<platform::FileEntry> present;
  platform::FindFiles(OutDir(), "~MAIL*.*", &present);
  EXPECT_TRUE(present.empty());
  EXPECT_TRUE(Requests().empty());
  // Nothing holds the submit file: it can be opened exclusively and deleted.
  platform::File probe;
  EXPECT_EQ(probe.Open(submit, platform::FileAccess::readWrite, platform::FileShare::exclusive,
                       platform::FileCreate::openExisting),
            platform::FileCause::none);
  probe.Close();
  EXPECT_EQ(platform::DeleteFile(submit), platform::FileCause::none);
}

// The two cases fail at different places: one on an option line that is not known, the other on a
// file section that follows a good text section. In both, neither files, nor a request, nor a list
// entry may remain.
TEST_F(Submit, FailuresRemoveEveryFileOfTheMessage) {
  struct Case {
    const char* submit;
    uint16_t result;
  };
  const Case cases[] = {
      {"%%[MESSAGE]\r\nBogus: 1\r\nTo: A\r\nFax: 1\r\n%%[TEXT]\r\nx\r\n", 0xF716},
      {"%%[MESSAGE]\r\nTo: A\r\nFax: 1\r\n%%[TEXT]\r\nx\r\n%%[FILE]\r\nmissing.tif\r\n", 0xF70B},
  };
  const std::string submit = tree_.path("msg.sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.submit);
    WriteFile(submit, c.submit);
    char name[9] = {};
    EXPECT_EQ(CrxSendSubmitFile(session_, submit.c_str(), "MAIL", name), c.result);
    std::vector<platform::FileEntry> present;
    platform::FindFiles(OutDir(), "~MAIL*.*", &present);
    EXPECT_TRUE(present.empty());
    EXPECT_TRUE(Requests().empty());
    // A list that holds only its heading is the empty state, so this shows that no entry was left
    // behind. Both cases use one fixture, so leftovers of the first would also disturb the second.
    EXPECT_EQ(List(), "[CORVANE]\r\nType: SendDir\r\nRevision: A\r\n");
  }
}

// Goes through the refusals of the memory route one by one: no session, no buffer for the name, a
// prefix of two letters, an unknown option, a missing file and a stopped server. The leftovers are
// checked once at the end, which covers all the calls together.
TEST_F(Submit, InMemoryTheSameRefusalsAndNothingLeft) {
  const std::string text = "%%[MESSAGE]\r\nTo: A\r\nFax: 1\r\n%%[TEXT]\r\nx\r\n";
  char name[9] = {};
  EXPECT_EQ(crmail::SendSubmitText(nullptr, text, tree_.path(""), "MAIL", name), 0xF701);
  EXPECT_EQ(crmail::SendSubmitText(session_, text, tree_.path(""), "MAIL", nullptr),
            crmail::INVALID_PARAMETERS);
  EXPECT_EQ(crmail::SendSubmitText(session_, text, tree_.path(""), "ML", name),
            crmail::INVALID_PARAMETERS);
  EXPECT_EQ(crmail::SendSubmitText(session_, "%%[MESSAGE]\r\nBogus: 1\r\n", tree_.path(""),
                                   "MAIL", name),
            0xF716);
  // A relative file name is taken from the base directory given.
  EXPECT_EQ(crmail::SendSubmitText(session_,
                                   "%%[MESSAGE]\r\nTo: A\r\nFax: 1\r\n%%[FILE]\r\nnone.tif\r\n",
                                   tree_.path(""), "MAIL", name),
            0xF70B);
  // Stopped only now, so that the refusals above come from the arguments and the text and not from
  // the server.
  server_.Stop();
  EXPECT_EQ(crmail::SendSubmitText(session_, text, tree_.path(""), "MAIL", name), 0xF70C);
  std::vector<platform::FileEntry> present;
  platform::FindFiles(OutDir(), "~MAIL*.*", &present);
  EXPECT_TRUE(present.empty());
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(List(), "[CORVANE]\r\nType: SendDir\r\nRevision: A\r\n");
}

// The fixture's process and a forked child each send twelve messages for one user. A name handed
// out twice, a lost list entry or a lost request would make one of the final counts fall short of
// 24.
TEST_F(Submit, TwoProcessesSubmittingAtOnceEachGetTheirOwnMessage) {
  // Each submission holds the out directory's lock from its name to its
  // list entry: two processes never share a name, and the list names
  // every message once, each with its files and its request.
  constexpr int kEach = 12;
  const std::string text = "%%[MESSAGE]\r\nTo: A\r\nFax: 1\r\n%%[TEXT]\r\nx\r\n";
  // Returns the number of successes instead of checking each call, because a failed expectation
  // inside the child would not reach the parent's test result. The child turns the number into its
  // exit status.
  auto submitAll = [&](CrxSession* session) {
    int ok = 0;
    for (int i = 0; i < kEach; ++i) {
      char name[9] = {};
      ok += crmail::SendSubmitText(session, text, tree_.path(""), "MAIL", name) == 0;
    }
    return ok;
  };
  // The child opens a session of its own rather than using the one inherited from the parent. It
  // must leave through _exit: returning from here would run the fixture's teardown and the
  // remaining tests a second time in the child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CrxSession* own = nullptr;
    const bool opened = CrxAPIInit(&own, "smith", 0, nullptr) == 0;
    ::_exit(opened && submitAll(own) == kEach ? 0 : 1);
  }
  EXPECT_EQ(submitAll(session_), kEach);
  int status = 0;
  // The child must have ended before the list is read, or entries it has still to write would be
  // missing from the count.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string list = List();
  std::set<std::string> listed;
  // "\r\nFile: " is eight characters long, so at + 8 is where the name begins, and the next eight
  // characters, such as ~MAIL000, are the name without its extension. The set merges equal names,
  // so a name used twice shows up as a size below 24.
  for (std::size_t at = 0; (at = list.find("\r\nFile: ", at)) != std::string::npos; at += 8)
    listed.insert(list.substr(at + 8, 8));
  EXPECT_EQ(listed.size(), static_cast<std::size_t>(2 * kEach)) << list;
  for (const std::string& name : listed) {
    EXPECT_TRUE(platform::Exists(OutDir() + name + ".CTL")) << name;
    EXPECT_TRUE(platform::Exists(OutDir() + name + ".TXT")) << name;
  }
  EXPECT_EQ(Requests().size(), static_cast<std::size_t>(2 * kEach));
}

// Stands in for the writing of the request; returning false makes the submission see that step as
// failed.
bool FailRequest(const std::string&) { return false; }

TEST_F(Submit, AFailedSendRequestLeavesListAndFilesConsistent) {
  const std::string submit = tree_.path("msg.sub");
  WriteFile(submit, "%%[MESSAGE]\r\nTo: A\r\nFax: 1\r\n%%[TEXT]\r\nx\r\n");
  crmail::SetRequestWriteHook(FailRequest);
  char name[9] = {};
  // An EXPECT, not an ASSERT: a failed check must not leave the test before the hook is taken out
  // again, or the hook would stay set for whatever is submitted next.
  EXPECT_EQ(CrxSendSubmitFile(session_, submit.c_str(), "MAIL", name), 0xF714);
  crmail::SetRequestWriteHook(nullptr);
  // No request, no entry, no file: nothing claims a message that is gone.
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(List(), "[CORVANE]\r\nType: SendDir\r\nRevision: A\r\n");
  std::vector<platform::FileEntry> present;
  platform::FindFiles(OutDir(), "~MAIL*.*", &present);
  EXPECT_TRUE(present.empty());
  // And the next submission goes through.
  EXPECT_EQ(CrxSendSubmitFile(session_, submit.c_str(), "MAIL", name), 0);
}

// The list written here names ~MAIL000 although no such file exists. Seeing only the files, a
// submission would take that name and the list would then have two messages under it. The
// submission is refused instead and leaves a .TMP file that explains why.
TEST_F(Submit, ANameStillListedLeavesTheMarkerFile) {
  // A stale entry for the name the generator will pick first.
  WriteFile(OutDir() + "MSGDIR.CTL",
            "[CORVANE]\r\nType: SendDir\r\nRevision: A\r\n\r\n[DOCUMENT]\r\n"
            "File: ~MAIL000.TXT\r\nComment: old\r\n[MESSAGE]\r\nType: SEND\r\nStatus: OK\r\n");
  const std::string submit = tree_.path("msg.sub");
  WriteFile(submit, "%%[MESSAGE]\r\nTo: A\r\nFax: 1\r\n%%[TEXT]\r\nx\r\n");
  char name[9] = {};
  EXPECT_EQ(CrxSendSubmitFile(session_, submit.c_str(), "MAIL", name), 0xF710);
  EXPECT_EQ(ReadFile(OutDir() + "~MAIL000.TMP"),
            "(created by CrxSendSubmitFile() because files ~MAIL000.*\r\n"
            "deleted previously without deleting references\r\nin MSGDIR.CTL)\r\n");
  // Apart from the marker nothing of the refused message may stay, since a control or text file
  // under this name would seem to belong to the old entry.
  EXPECT_FALSE(platform::Exists(OutDir() + "~MAIL000.CTL"));
  EXPECT_FALSE(platform::Exists(OutDir() + "~MAIL000.TXT"));
  // The marker keeps the name taken: the next message gets another one.
  EXPECT_EQ(CrxSendSubmitFile(session_, submit.c_str(), "MAIL", name), 0);
  EXPECT_STREQ(name, "~MAIL001");
}

// The entry's file name has no extension, so it cannot be read as a name and its type. Sending,
// and looking up the new message by name, must still work beside it, while the full listing
// reports the damage with its own code.
TEST_F(Submit, ADamagedEntryDoesNotBlockLaterSubmissions) {
  WriteFile(OutDir() + "MSGDIR.CTL",
            "[CORVANE]\r\nType: SendDir\r\nRevision: A\r\n\r\n[DOCUMENT]\r\n"
            "File: NODOT\r\nComment: broken\r\n[MESSAGE]\r\nType: SEND\r\nStatus: Su\r\n");
  const std::string submit = tree_.path("msg.sub");
  WriteFile(submit, "%%[MESSAGE]\r\nTo: A\r\nFax: 1\r\n%%[TEXT]\r\nx\r\n");
  char name[9] = {};
  EXPECT_EQ(CrxSendSubmitFile(session_, submit.c_str(), "MAIL", name), 0);
  EXPECT_EQ(CrxGetMsgInfo(session_, 1, name, nullptr), 0);
  // The listing still tells of the damage.
  short count = 0;
  EXPECT_EQ(CrxGetMsgList(session_, 1, 10, &count, nullptr), 0xF713);
}

// Builds its own tree because the user's defaults have to differ from those of the fixture. They
// are given in lower case and the submit file names neither option, so the upper-case URGENT and
// HIGH in the control file can only come from the user's defaults, recognised and not replaced by
// the fallbacks BACKGROUND and DRAFT.
TEST(SubmitDefaults, UrgentAndHighUserDefaultsKeepTheirMeaning) {
  faxserver::UserDefaults defaults;
  defaults.priority = "urgent";
  defaults.quality = "high";
  ServerTree tree({"SMITH"}, defaults);
  ASSERT_TRUE(tree.built());
  faxserver::Server server(tree.layout());
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  CrxSession* session = nullptr;
  ASSERT_EQ(CrxAPIInit(&session, "SMITH", 0, RecordReport), 0);
  const std::string submit = tree.path("msg.sub");
  WriteFile(submit, "%%[MESSAGE]\r\nTo: A\r\nFax: 1\r\n%%[TEXT]\r\nx\r\n");
  char name[9] = {};
  ASSERT_EQ(CrxSendSubmitFile(session, submit.c_str(), "MAIL", name), 0);
  // The path is put together from the name the call returned, so this also shows that the name
  // leads to the control file in the user's C-OUT directory.
  const std::string control =
      ReadFile(tree.layout().UserArea("SMITH") + "C-OUT/" + name + ".CTL");
  EXPECT_NE(control.find("\r\nPriority: URGENT\r\n"), std::string::npos);
  EXPECT_NE(control.find("\r\nQuality: HIGH\r\n"), std::string::npos);
  CrxAPIClosedown(session);
}

// No server is started here. An unknown user is refused with a code of its own, while the known
// user gets as far as the missing server, which shows that the first refusal was about the name.
TEST(SubmitVB, UnknownUserWritesNothing) {
  ServerTree tree;
  const std::string submit = tree.path("msg.sub");
  WriteFile(submit, "%%[MESSAGE]\r\nTo: A\r\nFax: 1\r\n%%[TEXT]\r\nx\r\n");
  EXPECT_EQ(CrxVBSendSubmitFile("NOBODY", submit.c_str(), "MAIL"), 0xF704);
  EXPECT_EQ(CrxVBSendSubmitFile("SMITH", submit.c_str(), "MAIL"), 0xF70C);
}

using CreateFiles = QueueFixture;

// The submit file asks for ASCII, whose extension is TXT, so asking for EPN contradicts it and
// must leave no control file. With a null extension the format decides: TXT comes back in the
// buffer, which holds three letters and the NUL, and also appears in the File line after the base
// name MSG1.
TEST_F(CreateFiles, ControlFileFormatMismatchLeavesNoFile) {
  const std::string submit = tree_.path("msg.sub");
  WriteFile(submit, "%%[MESSAGE]\r\nFormat: ASCII\r\nTo: A\r\nFax: 1\r\n%%[TEXT]\r\nx\r\n");
  const std::string control = tree_.path("out.ctl");
  char extension[4] = {};
  EXPECT_EQ(CrxCreateCtlFile(session_, submit.c_str(), control.c_str(), "MSG1", "EPN",
                             extension, nullptr),
            0xF716);
  EXPECT_FALSE(platform::Exists(control));
  EXPECT_EQ(CrxCreateCtlFile(session_, submit.c_str(), control.c_str(), "MSG1", nullptr,
                             extension, nullptr),
            0);
  EXPECT_STREQ(extension, "TXT");
  EXPECT_NE(ReadFile(control).find("File: MSG1.TXT\r\n"), std::string::npos);
}

// The section names scan.dat without a directory, and it is found beside the submit file. The
// bytes include NUL, ESC and a lone CR, so any treatment as text would show in the comparison.
TEST_F(CreateFiles, DataFileOfAFileSectionIsCopiedUnchanged) {
  WriteFile(tree_.path("scan.dat"), kBinary);
  const std::string submit = tree_.path("data.sub");
  WriteFile(submit, "%%[FILE]\r\nscan.dat\r\n");
  const std::string data = tree_.path("out.txt");
  EXPECT_EQ(CrxCreateDataFile(session_, submit.c_str(), data.c_str(), "TXT"), 0);
  EXPECT_EQ(ReadFile(data), kBinary);
  WriteFile(submit, "%%[FILE]\r\nmissing.dat\r\n");
  // The output path is the one the successful call has just written. The failed call must
  // therefore leave no file at all, not even the earlier contents.
  EXPECT_NE(CrxCreateDataFile(session_, submit.c_str(), data.c_str(), "TXT"), 0);
  EXPECT_FALSE(platform::Exists(data));
}

// The flag of a segment tells whether it continues the one before: with true, no mark is put in
// front of it; with false, it is a line of its own and gets a literal \n in front when it directly
// follows another text line.
TEST(Wrap, LinesSegmentsAndEmptyLines) {
  using crmail::WrapSegment;
  struct Case {
    std::vector<WrapSegment> segments;
    std::string expected;
  };
  const std::string sixty(60, 'x');
  // In order: a marked second line; an empty line that becomes a bare key and makes the mark
  // needless, with the empty one at the end dropped; leading blanks removed; 62 characters without
  // a blank cut after 60; 4 + 58 = 62 characters broken at the blank instead; and a continuation
  // without a mark.
  const Case cases[] = {
      {{{"one", false}, {"two", false}}, "K: one\r\nK: \\ntwo\r\n"},
      {{{"one", false}, {"", false}, {"two", false}, {"", false}},
       "K: one\r\nK:\r\nK: two\r\n"},
      {{{"  lead", false}}, "K: lead\r\n"},
      {{{sixty + "yy", false}}, "K: " + sixty + "\r\nK: yy\r\n"},
      {{{"aaa " + std::string(58, 'b'), false}}, "K: aaa\r\nK: " + std::string(58, 'b') + "\r\n"},
      {{{"one", false}, {"more", true}}, "K: one\r\nK: more\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(crmail::WrapTextLines("K:", c.segments), c.expected);
}

// The subject is the first line of the cover text, with dots when something had to be left out.
// One text object is reused for all the steps, so each step sets only what differs from the one
// before.
TEST(RecordSubjectRule, CutAndDots) {
  crmail::SubmitText text;
  text.source = crmail::TextSource::optionLines;
  text.lines = {"short"};
  EXPECT_EQ(crmail::RecordSubject(text), "short");
  text.lines = {"short", "more"};
  EXPECT_EQ(crmail::RecordSubject(text), "short...");
  // A line of 60 characters is already cut: 57 are kept and the three dots bring the result back
  // to 60.
  text.lines = {std::string(60, 's')};
  EXPECT_EQ(crmail::RecordSubject(text), std::string(57, 's') + "...");
  text.source = crmail::TextSource::section;
  text.lines = {};
  EXPECT_EQ(crmail::RecordSubject(text), "");
  // An empty line at the end does not count as more text, so no dots are added. Only the next
  // case, with words after the empty line, gets them.
  text.lines = {"Demo fax", ""};
  EXPECT_EQ(crmail::RecordSubject(text), "Demo fax");
  text.lines = {"Demo fax", "", "more"};
  EXPECT_EQ(crmail::RecordSubject(text), "Demo fax...");
  text.source = crmail::TextSource::file;
  // The lines of the previous step are still set, so this also shows that a text from a file is
  // taken from fileContent alone. The line end that closes the first line does not count as more
  // text.
  text.fileContent = "From file\r\n";
  EXPECT_EQ(crmail::RecordSubject(text), "From file");
  text.fileContent = "From file\r\nsecond\r\n";
  EXPECT_EQ(crmail::RecordSubject(text), "From file...");
}

}  // namespace

namespace {

using FindSubmitted = QueueFixture;

// A caller killed before it noted a submission finds it by the field its
// submit file gave an addressee.
TEST_F(FindSubmitted, FindsTheListedMessageByItsAddresseeField) {
  const std::string submit = tree_.path("msg.sub");
  char name[9] = {};
  // Two messages that differ only in this field, sent in a known order: ONE becomes ~MAIL000 and
  // TWO becomes ~MAIL001.
  for (const char* mark : {"MARK: ONE", "MARK: TWO"}) {
    WriteFile(submit, std::string("%%[MESSAGE]\r\nTo: A\r\nFax: 1\r\nField: ") + mark +
                          "\r\n%%[TEXT]\r\nx\r\n");
    ASSERT_EQ(CrxSendSubmitFile(session_, submit.c_str(), "MAIL", name), 0);
  }
  char found[9] = {};
  // Both messages are asked for, the later one first, so a search that simply returned the first
  // or the last entry would fail one of the two checks.
  EXPECT_EQ(CrxFindSubmittedMsg(session_, "MARK: TWO", found), 0);
  EXPECT_STREQ(found, "~MAIL001");
  EXPECT_EQ(CrxFindSubmittedMsg(session_, "MARK: ONE", found), 0);
  EXPECT_STREQ(found, "~MAIL000");
  EXPECT_EQ(CrxFindSubmittedMsg(session_, "MARK: ON", found), crmail::MESSAGE_NOT_FOUND)
      << "only the whole line matches";
}

}  // namespace
