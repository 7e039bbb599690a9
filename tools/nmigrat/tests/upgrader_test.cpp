// OK of the upgrade: the checks in their order, and the copy of both
// templates' elements on stand-in databases, with its log byte for byte.
#include "tools/nmigrat/upgrader.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>

#include "tools/nmigrat/tests/upgradefixture.h"

namespace {

using nmigrat::CUpgrader;
using nmigrat::Field;
using nmigrat::ReplaceAnswer;
using nmigrat::ResultIcon;
using testsupport::ReadFile;

// Records what the upgrade shows and gives scripted answers.
class RecordingScreen : public nmigrat::UpgradeScreen {
 public:
  void Alert(const std::string& text, const std::string& caption) override {
    events.push_back("alert " + caption + ": " + text);
  }
  void Focus(Field field) override { events.push_back("focus " + std::to_string(int(field))); }
  void ShowProgress() override { events.push_back("progress"); }
  // The step's text is dropped here, since the log holds the same heading and is compared there.
  void ShowStep(const std::string&, int percent) override { percents.push_back(percent); }
  void ShowResult(const std::string& text, ResultIcon icon) override {
    // The icon becomes a suffix, so one string checks both: "OK" with Success is kept as "OK
    // [ok]". An icon other than these two adds nothing.
    results.push_back(text + (icon == ResultIcon::Error     ? " [error]"
                              : icon == ResultIcon::Success ? " [ok]"
                                                            : ""));
  }
  void CloseProgress() override { events.push_back("close progress"); }
  ReplaceAnswer AskReplace(const std::string& question) override {
    questions.push_back(question);
    // When the script runs out the answer is No, so a test lists just the answers that matter and
    // the remaining elements stay as they are.
    if (answers.empty()) return ReplaceAnswer::No;
    const ReplaceAnswer answer = answers.front();
    answers.pop_front();
    return answer;
  }
  // True asks for the help file to be opened. The upgrade follows it when the file exists; without
  // one, no "open" event comes after "done".
  bool ShowDone(bool helpExists) override {
    events.push_back(std::string("done") + (helpExists ? " with help" : ""));
    return true;
  }
  // True asks for the log to be opened, which shows as an "open" event with the path of
  // NMigrat.log.
  bool ShowErrors() override {
    events.push_back("errors");
    return true;
  }
  // Nothing is started; the path is just recorded.
  void OpenFile(const std::string& path) override { events.push_back("open " + path); }

  // Windows, alerts and opened files share this one list, so a test can compare their order as a
  // whole. Steps, results and questions come once per element or more and are kept apart, so that
  // they don't swamp it.
  std::vector<std::string> events;
  std::vector<int> percents;
  std::vector<std::string> results;
  std::vector<std::string> questions;
  std::deque<ReplaceAnswer> answers;
};

// Runs the upgrade on the fixture's databases with a scripted screen. The databases keep their
// changes between runs of one test, which is how a test gets targets that already hold the
// elements.
class UpgraderTest : public UpgradeFixture {
 protected:
  nmigrat::UpgradePaths Paths() { return nmigrat::StartValues(tmp_.file("work")); }
  // A new upgrader is made for each run, so an answer "to all" ends with the run it was given in.
  // The error count is copied out because the upgrader is gone on return. The handle check applies
  // to stopped runs as well as finished ones.
  CUpgrader::Result Run(RecordingScreen& screen, nmigrat::UpgradePaths paths) {
    CUpgrader upgrader(notes_, screen, tmp_.file("work"));
    const auto result = upgrader.OnOK(paths);
    errors_ = upgrader.Errors();
    EXPECT_EQ(OpenHandles(), 0) << "a database was left open";
    return result;
  }
  CUpgrader::Result Run(RecordingScreen& screen) { return Run(screen, Paths()); }
  // One upgrade of the fresh targets: they hold every element afterwards.
  void UpgradeFresh() {
    RecordingScreen fresh;
    ASSERT_EQ(Run(fresh), CUpgrader::Result::Finished);
  }
  // How many of the copied elements a target holds.
  int CopiedIn(const std::string& database, const std::vector<nmigrat::DesignElement>& elements) {
    int count = 0;
    // Duplicates add up: an element that is there twice counts 2, so the sum is not a count of
    // distinct names.
    for (const auto& element : elements) count += CountNamed(database, element.name);
    return count;
  }
  std::string Log() { return ReadFile(tmp_.file("work/NMigrat.log")); }
  // A log shorter than the text compares unequal; position 0 is valid even in an empty log.
  bool LogStartsWith(const std::string& text) { return Log().compare(0, text.size(), text) == 0; }
  int Entries(const std::string& tag) {
    int count = 0;
    const std::string log = Log();
    // The tag is searched together with its tab and arrow, so a tag inside a message would not be
    // counted as an entry.
    for (auto at = log.find(tag + "\t->"); at != std::string::npos; at = log.find(tag + "\t->", at + 1))
      ++count;
    return count;
  }
  std::string Book() { return tmp_.file("data/pubnames.ntf"); }
  std::string Mail() { return tmp_.file("data/mail46.ntf"); }

  int errors_ = 0;
};

// The sources are full paths below the working directory. The targets are bare names because the
// fixture's NOTES.INI has no MailServer line; with one, the mail target gets the server and "!!"
// in front.
TEST_F(UpgraderTest, StartValuesFindTheBuiltTemplates) {
  const nmigrat::UpgradePaths paths = Paths();
  EXPECT_EQ(paths.addressBookSource, tmp_.file("work/enu/faxnames.ntf"));
  EXPECT_EQ(paths.mailSource, tmp_.file("work/enu/faxmail46.ntf"));
  EXPECT_EQ(paths.addressBookTarget, "PubNames.Ntf");
  EXPECT_EQ(paths.mailTarget, "Mail46.Ntf");
}

TEST_F(UpgraderTest, AnEmptyFieldGetsTheFocusInOrder) {
  for (int empty = 0; empty < 4; ++empty) {
    SCOPED_TRACE(empty);
    nmigrat::UpgradePaths paths = Paths();
    // The array has the order of the checks, which is also the numbering of Field: the index of
    // the empty field is the number expected after "focus". With empty = 1 the last field is
    // cleared too, yet the one alert is followed by "focus 1".
    std::string* fields[] = {&paths.addressBookSource, &paths.addressBookTarget, &paths.mailSource,
                             &paths.mailTarget};
    *fields[empty] = "  \t ";
    // A later empty field waits for its turn.
    if (empty < 3) fields[3]->clear();
    RecordingScreen screen;
    EXPECT_EQ(Run(screen, paths), CUpgrader::Result::StayOpen);
    EXPECT_EQ(screen.events,
              (std::vector<std::string>{
                  "alert Field required: Please specify a path for this database.",
                  "focus " + std::to_string(empty)}));
    // The log file is created even when a check stops the upgrade, but nothing is written to it.
    EXPECT_TRUE(std::filesystem::exists(tmp_.file("work/NMigrat.log")));
    EXPECT_EQ(Log(), "");
  }
}

TEST_F(UpgraderTest, NotesInitFailingStopsWithItsStatus) {
  // 0x0105 is 261, the number that the alert shows before the library's message. The upgrade stops
  // there: no field gets the focus and no progress window opens.
  WriteNotesIni("[Faults]\nNotesInit=0x0105\n");
  RecordingScreen screen;
  EXPECT_EQ(Run(screen), CUpgrader::Result::StayOpen);
  EXPECT_EQ(screen.events, (std::vector<std::string>{
                               "alert Lotus Notes Initialisation: Lotus Notes Initialisation "
                               "problem.\r\n261 : Notes is not initialised"}));
}

// Each check stops the upgrade before anything is copied into either
// template, with its message and the database concerned as caption.
TEST_F(UpgraderTest, ChecksOfBothPairsComeBeforeAnyCopy) {
  const std::string rights =
      "Insufficient rights!\r\nTo perform this operation your access control level must greater "
      "than \"Designer\" on this database.";
  const std::string wrong = "This database does not correspond to the asked template!";
  // arrange changes the databases and edit changes the fields; a null one is skipped. The access
  // cases set level 4, one below kAccessDesigner. The address book is limited through the user's
  // own entry, the mail template through -Default-, which covers a user without an entry.
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::function<void(nmigrat::UpgradePaths&)> edit;
    std::string alert;
  } cases[] = {
      {"address book target an editor may only edit",
       [&] { Standin({"acl", Book(), "Admin/Acme", "4"}); }, nullptr, "PubNames.Ntf: " + rights},
      {"mail target by its default level",
       [&] { Standin({"acl", Mail(), "-Default-", "4"}); }, nullptr, "Mail46.Ntf: " + rights},
      {"mail target without ($Inbox)", [&] { Standin({"template", tmp_.file("data/plain.ntf"),
                                                      tmp_.file("plain.txt")}); },
       [&](nmigrat::UpgradePaths& p) { p.mailTarget = "plain.ntf"; }, "plain.ntf: " + wrong},
      {"address book target that is a mail template", nullptr,
       [&](nmigrat::UpgradePaths& p) { p.addressBookTarget = Mail(); }, Mail() + ": " + wrong},
      {"mail source that is the address book's",
       nullptr, [&](nmigrat::UpgradePaths& p) { p.mailSource = p.addressBookSource; },
       tmp_.file("work/enu/faxnames.ntf") + ": " + wrong},
      {"mail target that does not open", nullptr,
       [&](nmigrat::UpgradePaths& p) { p.mailTarget = "Hub!!mail46.ntf"; },
       "Hub!!mail46.ntf: Unable to open the target Database.\r\n259 : File does not exist"},
      {"address book source that does not open", nullptr,
       [&](nmigrat::UpgradePaths& p) { p.addressBookSource = tmp_.file("none.ntf"); },
       tmp_.file("none.ntf") + ": Unable to open the target Database.\r\n259 : File does not exist"},
  };
  // Written before the loop because the case without ($Inbox) builds its database from this
  // listing when its arrange runs.
  testsupport::WriteFile(tmp_.file("plain.txt"), "form Memo\nview ($Sent)\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.arrange) c.arrange();
    nmigrat::UpgradePaths paths = Paths();
    if (c.edit) c.edit(paths);
    RecordingScreen screen;
    EXPECT_EQ(Run(screen, paths), CUpgrader::Result::StayOpen);
    EXPECT_EQ(screen.events, std::vector<std::string>{"alert " + c.alert});
    // The address book is counted even when the mail pair is at fault: an upgrade that checked and
    // copied one pair at a time would have filled it by now.
    EXPECT_EQ(CopiedIn(Book(), nmigrat::kAddressBookElements), 0);
    EXPECT_EQ(CopiedIn(Mail(), nmigrat::kMailElements), 0);
    EXPECT_EQ(Log(), "");
    // Levels lowered by one case would stop the next with the wrong alert, so they go back to 6,
    // above the needed 5, after each case.
    Standin({"acl", Book(), "-Default-", "6"});
    Standin({"acl", Book(), "Admin/Acme", "6"});
    Standin({"acl", Mail(), "-Default-", "6"});
  }
}

TEST_F(UpgraderTest, FreshTargetsGetEveryElement) {
  RecordingScreen screen;
  EXPECT_EQ(Run(screen), CUpgrader::Result::Finished);
  EXPECT_EQ(errors_, 0);
  // The whole log is compared, so a change in wording, order or line ends shows up here.
  EXPECT_EQ(Log(), ReadFile(std::string(MGW_TEST_DATA_DIR) + "/fresh_upgrade.log"));
  // The 20 elements are 15 for the address book and 5 for the mail template.
  EXPECT_EQ(Entries("<I>"), 20);
  EXPECT_EQ(screen.results, std::vector<std::string>(20, "OK [ok]"));
  EXPECT_TRUE(screen.questions.empty());
  ASSERT_EQ(screen.percents.size(), 20u);
  // The percentage runs across both pairs, not per pair: step 1 of 20 shows 5, step 16, the first
  // of the mail template, shows 80, and the last shows 100.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(screen.percents[i], 5 * (i + 1));
  // The fixture's fake clock adds up the pauses, 2000 ms here, without the test waiting for them.
  EXPECT_EQ(clock_.SleptMillis(), 20 * 100) << "every result stays 100 ms";
  EXPECT_EQ(screen.events,
            (std::vector<std::string>{"progress", "close progress", "done with help",
                                      "open " + tmp_.file("work/enu/NMigrat.Hlp")}));
  for (const auto& element : nmigrat::kAddressBookElements) EXPECT_EQ(CountNamed(Book(), element.name), 1) << element.name;
  for (const auto& element : nmigrat::kMailElements) EXPECT_EQ(CountNamed(Mail(), element.name), 1) << element.name;
  // The organisation's own elements stay.
  EXPECT_EQ(CountNamed(Book(), "Person"), 1);
  // Counting an element that came with the target shows that the copy adds to the database and
  // does not rebuild it.
  EXPECT_EQ(CountNamed(Mail(), "($Inbox)"), 1);
}

TEST_F(UpgraderTest, NoHelpFileNoHelpOffered) {
  // The help file is looked for in the working directory's enu, so removing the fixture's copy is
  // enough.
  std::filesystem::remove(tmp_.file("work/enu/NMigrat.Hlp"));
  RecordingScreen screen;
  EXPECT_EQ(Run(screen), CUpgrader::Result::Finished);
  EXPECT_EQ(screen.events, (std::vector<std::string>{"progress", "close progress", "done"}));
}

TEST_F(UpgraderTest, AnswersToAllHoldAcrossBothPairs) {
  // A fatal failure inside the helper returns from the helper alone; the macro makes this test
  // stop too, since the cases below need filled targets.
  ASSERT_NO_FATAL_FAILURE(UpgradeFresh());
  // Taken once for all cases: a replacement adds one note and removes one, so the totals should
  // stay the same however many elements were replaced before.
  const int bookNotes = CountNotes(Book());
  const int mailNotes = CountNotes(Mail());
  // Answers are used in order until one is "to all". Yes, No, No to All asks three times and
  // replaces the first element alone; No, then Yes to All asks twice and replaces the other 19.
  const struct {
    const char* name;
    std::vector<ReplaceAnswer> answers;
    std::size_t questions;
    int replaced;
  } cases[] = {
      {"No to All at the first question", {ReplaceAnswer::NoToAll}, 1, 0},
      {"Yes to All at the first question", {ReplaceAnswer::YesToAll}, 1, 20},
      {"Yes, No, then No to All", {ReplaceAnswer::Yes, ReplaceAnswer::No, ReplaceAnswer::NoToAll}, 3, 1},
      {"No, then Yes to All", {ReplaceAnswer::No, ReplaceAnswer::YesToAll}, 2, 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingScreen screen;
    screen.answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(Run(screen), CUpgrader::Result::Finished);
    EXPECT_EQ(errors_, 0);
    EXPECT_EQ(screen.questions.size(), c.questions);
    // The warning is logged for an element that exists whatever the answer is, hence 20 each time.
    // That it is not 40 in the second case shows that a run starts its log afresh.
    EXPECT_EQ(Entries("<W>"), 20);
    EXPECT_EQ(Entries("<I>"), c.replaced);
    EXPECT_EQ(Entries("<E>"), 0);
    EXPECT_EQ(screen.events.back(), "open " + tmp_.file("work/enu/NMigrat.Hlp"));
    EXPECT_EQ(screen.events[screen.events.size() - 2], "done with help");
    // A replaced element is there once: the old one went after its copy came.
    EXPECT_EQ(CountNotes(Book()), bookNotes);
    EXPECT_EQ(CountNotes(Mail()), mailNotes);
  }
  RecordingScreen screen;
  // One Yes is scripted; the screen answers No for the other 19.
  screen.answers = {ReplaceAnswer::Yes};
  Run(screen);
  EXPECT_EQ(screen.questions.front(),
            "The template named \"CRCover\" already exists in the PubNames.Ntf "
            "database.\r\n\r\nDo you want to replace it?");
  // A replaced element leaves two blocks, one with the warning and one with the result, and the
  // heading is written again for the second.
  EXPECT_TRUE(LogStartsWith("Copying \"CRCover\"\r\nFrom [faxnames.ntf] to [PubNames.Ntf]\r\n"
                            "<W>\t->This Form already exists in the Target Database.\r\n\r\n"
                            "Copying \"CRCover\"\r\nFrom [faxnames.ntf] to [PubNames.Ntf]\r\n"
                            "<I>\t->OK\r\n\r\nCopying \"CRLetter\""))
      << Log();
}

// The new element is copied before the old one is deleted. When the copy fails the delete is not
// done, so the target is not left without the element.
TEST_F(UpgraderTest, AFailedCopyLeavesTheTargetItsElement) {
  ASSERT_NO_FATAL_FAILURE(UpgradeFresh());
  // The number after the comma picks the call that fails: the first copy here, while the 19 after
  // it go through.
  WriteNotesIni("[Faults]\nNSFDbCopyNote=0x0312,1\n");
  RecordingScreen screen;
  screen.answers = {ReplaceAnswer::YesToAll};
  EXPECT_EQ(Run(screen), CUpgrader::Result::Finished);
  EXPECT_EQ(errors_, 1);
  EXPECT_EQ(CountNamed(Book(), "CRCover"), 1) << "the target keeps its element";
  EXPECT_EQ(Entries("<E>"), 1);
  EXPECT_EQ(Entries("<I>"), 19);
  EXPECT_NE(Log().find("Copying \"CRCover\"\r\nFrom [faxnames.ntf] to [PubNames.Ntf]\r\n"
                       "<E>\t->Problem copying this Form. - (786 : Could not write the "
                       "document)\r\n\r\n"),
            std::string::npos)
      << Log();
  // Index 0 is the warning that the element exists; the failure is the second result of the same
  // element. The screen gets the text without the status, which the log adds as "786 : ...", 786
  // being 0x0312.
  EXPECT_EQ(screen.results[1], "Problem copying this Form. [error]");
  // With an error counted, the errors dialog replaces the done dialog and the log is opened in
  // place of the help.
  EXPECT_EQ(screen.events, (std::vector<std::string>{"progress", "close progress", "errors",
                                                     "open " + tmp_.file("work/NMigrat.log")}));
}

// The copy has already arrived when the delete fails, so the target holds both the old and the new
// element. The run goes on with CRLetter.
TEST_F(UpgraderTest, AFailedDeleteKeepsBothAndCountsAnError) {
  ASSERT_NO_FATAL_FAILURE(UpgradeFresh());
  WriteNotesIni("[Faults]\nNSFNoteDelete=0x0311,1\n");
  RecordingScreen screen;
  screen.answers = {ReplaceAnswer::YesToAll};
  EXPECT_EQ(Run(screen), CUpgrader::Result::Finished);
  EXPECT_EQ(errors_, 1);
  EXPECT_EQ(CountNamed(Book(), "CRCover"), 2);
  // A failed delete's entry has no first text.
  EXPECT_NE(Log().find("<W>\t->This Form already exists in the Target Database.\r\n\r\n"
                       "<E>\t->Unable to delete this Form. - (785 : Invalid or nonexistent "
                       "document)\r\n\r\nCopying \"CRLetter\""),
            std::string::npos)
      << Log();
  // Events 0 and 1 are the progress window opening and closing.
  EXPECT_EQ(screen.events[2], "errors");
}

TEST_F(UpgraderTest, APairThatNoLongerOpensIsSkipped) {
  // The checks open four databases; the copy's first open fails.
  WriteNotesIni("[Faults]\nNSFDbOpen=0x0103,5\n");
  RecordingScreen screen;
  // A pair that fails to open does not end the run: it counts as one error, and the mail pair is
  // still copied in full.
  EXPECT_EQ(Run(screen), CUpgrader::Result::Finished);
  EXPECT_EQ(errors_, 1);
  EXPECT_EQ(CopiedIn(Book(), nmigrat::kAddressBookElements), 0);
  EXPECT_EQ(CopiedIn(Mail(), nmigrat::kMailElements), 5);
  EXPECT_TRUE(LogStartsWith("PubNames.Ntf\r\n<E>\t->Unable to open the target Database. - (259 : "
                            "File does not exist)\r\n\r\nCopying \"FaxMemo\""))
      << Log();
  // The alert comes before the progress window, which opens once there is a pair to copy. Its text
  // has no status; the log entry has it.
  EXPECT_EQ(screen.events.front(), "alert PubNames.Ntf: Unable to open the target Database.");
  EXPECT_EQ(screen.events[1], "progress");
  // Skipped elements do not advance the percentage: FaxMemo, the first one copied, shows 5, not
  // 80.
  EXPECT_EQ(screen.percents.front(), 5);
}

}  // namespace

namespace {

TEST_F(UpgraderTest, StatusTextsAsTheLogWritesThem) {
  // The number is the full status in decimal and the text comes from the library. 0x4103 prints as
  // 16643 but shares its message with 0x0103, as both have the same low 14 bits. 0x0999 has no
  // message, so 2457 stands alone.
  const std::pair<nmigrat::NotesStatus, const char*> cases[] = {
      {0x0103, "259 : File does not exist"},
      // The message is looked up without the status's two top bits.
      {0x4103, "16643 : File does not exist"},
      {1028, "1028 : No design element of that name"},
      {0x0999, "2457"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(notes_.StatusText(status), text) << status;
}

TEST_F(UpgraderTest, TheLibraryIsNeverTakenFromPathOrAnUnsafeDirectory) {
  const std::string library = std::string(MGW_BIN_DIR) + "/libnnotes.so";
  // The fixture has loaded the library already; without this, IsLoaded() below would be true
  // whatever the search did.
  notes_.Unload();
  // A directory that PATH names holds the library, and no Notes setting
  // names a Notes directory.
  std::filesystem::create_directories(tmp_.file("bin"));
  std::filesystem::copy_file(library, tmp_.file("bin/libnnotes.so"));
  // The fixture's settings name a data directory, so they are removed to leave PATH as the one
  // place that leads to a library.
  std::filesystem::remove(tmp_.file("windows/NOTES.INI"));
  testsupport::ScopedEnv path("PATH", tmp_.file("bin"));
  std::string why;
  EXPECT_FALSE(notes_.LoadFromNotesDirectory(&why));
  EXPECT_FALSE(notes_.IsLoaded());

  // The Notes program directory is one that others may write to.
  WriteNotesIni("");
  // The settings name the data directory inside the temporary directory, so its parent, the
  // temporary directory itself, is the Notes program directory and gets the copy.
  std::filesystem::copy_file(library, tmp_.file("libnnotes.so"));
  std::filesystem::permissions(tmp_.path(), std::filesystem::perms::owner_all |
                                                std::filesystem::perms::others_write);
  EXPECT_FALSE(notes_.LoadFromNotesDirectory(&why));
  // The reason must name the directory that was refused, so that the user knows which one to look
  // at.
  EXPECT_NE(why.find(tmp_.path()), std::string::npos) << why;
  // The library file is the same as before and just the directory's mode changes, so the refusal
  // came from that mode. A refused load can be tried again on the same object.
  std::filesystem::permissions(tmp_.path(), std::filesystem::perms::owner_all);
  EXPECT_TRUE(notes_.LoadFromNotesDirectory(&why)) << why;
  EXPECT_EQ(notes_.Path(), tmp_.file("libnnotes.so"));
}

}  // namespace
