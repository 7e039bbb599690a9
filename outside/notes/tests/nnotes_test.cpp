// The Notes library stand-in: database names, note files, the message list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "outside/notes/notesapi.h"
#include "outside/notes/notestore.h"
#include "outside/notes/richtext.h"
#include "platform/dirs.h"
#include "platform/library.h"
#include "testsupport/testsupport.h"

namespace {

// Lays out two databases by hand, one on a server named in NOTES.INI and one under the local
// Directory, so that the tests can reach both kinds through the library. WINDIR points at the
// test's own windows folder.
class NotesStandin : public ::testing::Test {
 protected:
  NotesStandin() : windows_("WINDIR", tmp_.file("windows")) {}
  void SetUp() override {
    for (const char* dir : {"windows", "servers/hub", "local/mail"})
      std::filesystem::create_directories(tmp_.file(dir));
    // The [Servers] entry maps a server name to a directory. A path such as
    // "hub/east/acme!!fax.nsf" is resolved through it, while a path without "!!" is taken from
    // Directory or is absolute.
    testsupport::WriteFile(tmp_.file("windows/NOTES.INI"),
                           "[Notes]\nDirectory=" + tmp_.file("local") +
                               "\nPorts=TCPIP\n[Servers]\nHub/East/Acme=" +
                               tmp_.file("servers/hub") + "\n");
    MakeDatabase(tmp_.file("servers/hub/Fax.nsf"));
    MakeDatabase(tmp_.file("local/mail/jane.nsf"));
    ASSERT_EQ(NotesInit(), 0);
    // Taken once the library is running, as the figure TearDown must find again.
    handles_ = NotesOpenHandles();
  }
  void TearDown() override {
    EXPECT_EQ(NotesOpenHandles(), handles_) << "a handle was left open";
    NotesTerm();
  }
  // A directory counts as a database when it holds DATABASE.INI, so no program run is needed here.
  void MakeDatabase(const std::string& dir) {
    std::filesystem::create_directories(dir);
    testsupport::WriteFile(dir + "/DATABASE.INI", "[Database]\nTitle=x\n");
  }
  // The class is left at its default, which the message list and a search for class 1 both take as
  // a memo.
  notesstandin::Note Memo(long long modified, const std::string& subject) {
    notesstandin::Note note;
    note.modified = modified;
    note.SetItem("Form", "Memo");
    note.SetItem("Subject", subject);
    return note;
  }

  // Declared first because the initializer of windows_ uses it.
  testsupport::TempDir tmp_;
  testsupport::ScopedEnv windows_;
  int handles_ = 0;
};

TEST_F(NotesStandin, DatabaseNamesByServerRelativeOrAbsolutePath) {
  // The first three spellings differ in labels and letter case only and name the same server.
  // "Hub/Acme" lacks the East part, so it matches none. "../hub/fax.nsf" would lead back to the
  // existing file, so its failure shows that the step upwards itself is refused.
  const struct {
    std::string path;
    bool opens;
  } cases[] = {
      {"CN=Hub/OU=East/O=Acme!!fax.nsf", true},
      {"hub/east/acme!!FAX.NSF", true},
      {"cn=HUB/ou=east/o=acme!!Fax.nsf", true},
      {"Hub/Acme!!fax.nsf", false},
      {"CN=Hub/OU=East/O=Acme!!../hub/fax.nsf", false},
      {"mail/JANE.nsf", true},
      {tmp_.file("local/mail/jane.nsf"), true},
      {"mail/none.nsf", false},
      {tmp_.file("local/mail"), false},  // a directory without DATABASE.INI
  };
  for (const auto& c : cases) {
    NotesHandle db = 0;
    const NotesStatus status = NSFDbOpen(c.path.c_str(), &db);
    EXPECT_EQ(status == 0, c.opens) << c.path;
    if (status == 0) {
      EXPECT_EQ(NSFDbClose(db), 0);
    }
  }
}

TEST_F(NotesStandin, NotesKeepEveryTextAndIdsAreNeverReused) {
  const std::string dir = tmp_.file("servers/hub/Fax.nsf");
  // A line break, a bar, a percent sign and a two-byte UTF-8 letter are all characters that
  // storing a note as text could damage.
  notesstandin::Note note = Memo(5, "line one\nline|two 100% \xC3\xA9");
  note.route = {"Ann@5551234@FAX"};
  ASSERT_TRUE(notesstandin::SaveNote(dir, &note));
  notesstandin::Note back;
  ASSERT_TRUE(notesstandin::LoadNote(notesstandin::NotePath(dir, note.id), &back));
  // The item was set as "Subject", so finding it here also shows that letter case is ignored in
  // item names.
  EXPECT_EQ(*back.Item("subject"), "line one\nline|two 100% \xC3\xA9");
  EXPECT_EQ(back.route, note.route);
  const std::uint32_t first = note.id;
  ASSERT_TRUE(notesstandin::DeleteNote(dir, first));
  notesstandin::Note next = Memo(6, "next");
  ASSERT_TRUE(notesstandin::SaveNote(dir, &next));
  // The database holds no other note, so an id worked out from the live notes alone could come out
  // the same again.
  EXPECT_GT(next.id, first) << "a deleted note's id is kept by its stub";
}

TEST_F(NotesStandin, MessageListOffersUndoneMemosOldestFirstAndDoneEndsThem) {
  const std::string dir = tmp_.file("servers/hub/Fax.nsf");
  // Saved first but dated last (300 against 100), so the order of ids and the order of dates
  // disagree and the list has to sort by date.
  notesstandin::Note late = Memo(300, "late");
  late.route = {"Ann@1@FAX"};
  notesstandin::Note early = Memo(100, "early");
  notesstandin::Note view;
  // A design note in the same database: the lookup must find it, and the message list must leave
  // it out, giving a count of 2 for three notes.
  view.noteClass = 8;
  view.SetItem("$Title", "CRProfileView");
  for (auto* n : {&late, &early, &view}) ASSERT_TRUE(notesstandin::SaveNote(dir, n));

  NotesHandle db = 0;
  ASSERT_EQ(NSFDbOpen("hub/east/acme!!fax.nsf", &db), 0);
  std::uint32_t viewId = 0;
  EXPECT_EQ(NIFFindDesignNote(db, "crprofileview", 8, &viewId), 0);
  EXPECT_EQ(viewId, view.id);
  EXPECT_EQ(NIFFindDesignNote(db, "$Users", 8, &viewId), kNotesDesignNotFound);

  NotesHandle list = 0;
  std::uint16_t count = 0;
  ASSERT_EQ(MailListOpen(db, &list, &count), 0);
  ASSERT_EQ(count, 2);
  NotesHandle message = 0;
  ASSERT_EQ(MailMessageOpen(list, 0, &message), 0);
  char subject[16] = "";
  std::uint32_t size = 0;
  EXPECT_EQ(MailHeaderItem(message, kItemSubject, subject, sizeof subject, &size), 0);
  EXPECT_STREQ(subject, "early");
  // An item that was never set is reported as not found, not as an empty text.
  EXPECT_EQ(MailHeaderItem(message, kItemSendTo, subject, sizeof subject, &size), kNotesItemNotFound);
  EXPECT_EQ(MailMessageClose(message), 0);
  // Done without routing removal: kept, read.
  EXPECT_EQ(MailMessageDone(list, 0), 0);
  // Done after its routing recipients are removed: deleted.
  std::uint16_t priority = 0, routing = 0;
  // The later memo is still at index 1 although entry 0 is done: finishing one entry does not
  // shift the others.
  MailPriority(list, 1, &priority, &routing);
  EXPECT_EQ(routing, 1);
  EXPECT_EQ(MailRemoveRoutingRecipient(list, 1, 0), 0);
  // The only recipient is gone, so index 0 is now out of range.
  EXPECT_EQ(MailRemoveRoutingRecipient(list, 1, 0), kNotesBadIndex);
  EXPECT_EQ(MailMessageDone(list, 1), 0);
  NotesMemFree(list);

  // A new list is needed to see the effect. The early memo is missing from it because it is done,
  // the late one because it is deleted; the file checks below tell the two apart.
  ASSERT_EQ(MailListOpen(db, &list, &count), 0);
  EXPECT_EQ(count, 0);
  NotesMemFree(list);
  EXPECT_TRUE(std::filesystem::exists(notesstandin::NotePath(dir, early.id)));
  EXPECT_FALSE(std::filesystem::exists(notesstandin::NotePath(dir, late.id)));
  // The stub keeps the deleted note's id in use.
  EXPECT_TRUE(std::filesystem::exists(notesstandin::NotePath(dir, late.id) + ".DEL"));
  EXPECT_EQ(NSFDbClose(db), 0);
  // The first close ended the handle, so using it again must give an error.
  EXPECT_EQ(NSFDbClose(db), kNotesBadHandle);
}

// Reads one stored SendTo item through both item numbers, kItemSendTo and kItemSendToWritten.
TEST_F(NotesStandin, WrittenSendToReadsBackAsTheReadersItem) {
  const std::string dir = tmp_.file("servers/hub/Fax.nsf");
  notesstandin::Note memo = Memo(1, "s");
  memo.SetItem("SendTo", "Ann@5551234@FAX");
  ASSERT_TRUE(notesstandin::SaveNote(dir, &memo));
  NotesHandle db = 0, list = 0, message = 0;
  std::uint16_t count = 0;
  ASSERT_EQ(NSFDbOpen("CN=Hub/OU=East/O=Acme!!fax.nsf", &db), 0);
  ASSERT_EQ(MailListOpen(db, &list, &count), 0);
  ASSERT_EQ(MailMessageOpen(list, 0, &message), 0);
  char to[64] = "";
  std::uint32_t size = 0;
  ASSERT_EQ(MailHeaderItem(message, kItemSendTo, to, sizeof to, &size), 0);
  EXPECT_STREQ(to, "Ann@5551234@FAX");
  // Four bytes hold three characters and the terminator, so the text is cut to "Ann". The size
  // still counts all of "Ann@5551234@FAX": 3 + 1 + 7 + 1 + 3 = 15.
  char cut[4] = "";
  ASSERT_EQ(MailHeaderItem(message, kItemSendToWritten, cut, sizeof cut, &size), 0);
  EXPECT_STREQ(cut, "Ann");
  EXPECT_EQ(size, 15u) << "the whole length, for a reader that asks again";
  MailMessageClose(message);
  NotesMemFree(list);
  NSFDbClose(db);
}

TEST_F(NotesStandin, EnvironmentAndNetPath) {
  char value[8] = "";
  // The result is 1 when the setting exists and 0 when it does not. The name is matched in any
  // letter case.
  EXPECT_EQ(NotesEnvironment("ports", value, sizeof value), 1);
  EXPECT_STREQ(value, "TCPIP");
  EXPECT_EQ(NotesEnvironment("MailServer", value, sizeof value), 0);
  char path[256];
  NotesNetPath(nullptr, "Hub", "names.nsf", path);
  EXPECT_STREQ(path, "Hub!!names.nsf");
  // With an empty server name the "!!" is left out too, which makes the path a local one.
  NotesNetPath(nullptr, "", "names.nsf", path);
  EXPECT_STREQ(path, "names.nsf");
}

TEST_F(NotesStandin, ASettingFailsACallAtItsKthUse) {
  const std::string ini = tmp_.file("windows/NOTES.INI");
  const std::string base = testsupport::ReadFile(ini);
  // A line names a call, by number or by name in any letter case, then the status and the use that
  // gets it, the first if none is given. "2005" and "NSFDbOpen" select the same call, and 259 is
  // 0x0103 in decimal. In "nsfdbopen=7,4" three opens succeed and the fourth answers 7.
  const struct {
    std::string line;
    std::vector<NotesStatus> answers;  // of four opens in a row
  } cases[] = {
      {"2005=0x0103,2", {0, 0x0103, 0, 0}},
      {"NSFDbOpen=259", {259, 0, 0, 0}},
      {"nsfdbopen=7,4", {0, 0, 0, 7}},
      {"2001=5,1", {0, 0, 0, 0}},  // another call: the first close fails
      {"2005=0,1", {0, 0, 0, 0}},  // no status, no fault
      {"2005=bad", {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // Each case writes a different line, which starts the counting of uses again without a new
    // NotesInit.
    testsupport::WriteFile(ini, base + "[Faults]\n" + c.line + "\n");
    for (std::size_t use = 0; use < c.answers.size(); ++use) {
      NotesHandle db = 0;
      const NotesStatus status = NSFDbOpen("mail/jane.nsf", &db);
      EXPECT_EQ(status, c.answers[use]) << c.line << " use " << use + 1;
      if (status != 0) continue;
      // Only the case that strikes the close gets here. The second close has to succeed, or the
      // handle would still be open in TearDown.
      if (NSFDbClose(db) != 0) {
        EXPECT_EQ(c.line, "2001=5,1");
        EXPECT_EQ(NSFDbClose(db), 0) << "a failed close keeps the handle";
      }
    }
  }
  // A changed setting counts its uses anew.
  testsupport::WriteFile(ini, base + "[Faults]\n3832=0x0104,1\n");
  NotesHandle db = 0;
  EXPECT_EQ(MailOpenFile("mail/jane.nsf", &db), 0x0104);
  ASSERT_EQ(MailOpenFile("mail/jane.nsf", &db), 0);
  EXPECT_EQ(MailCloseFile(db), 0);
  // The 3832 line is the same and has already struck, but the added line changes the settings, so
  // its uses count from one again and the next open fails.
  testsupport::WriteFile(ini, base + "[Faults]\n3832=0x0104,1\n416=1\n");
  EXPECT_EQ(MailOpenFile("mail/jane.nsf", &db), 0x0104);
  char value[8] = "x";
  // NotesEnvironment has no status to return, so its fault shows as "not found". The setting
  // strikes the first use only, and the next call finds Ports.
  EXPECT_EQ(NotesEnvironment("Ports", value, sizeof value), 0) << "the environment fails too";
  EXPECT_EQ(NotesEnvironment("Ports", value, sizeof value), 1);
}

TEST_F(NotesStandin, FormulasSelectByFormAndSearchesVisitTheMatches) {
  // Just one form of formula compiles: Form compared with a quoted, non-empty text, with or
  // without a pair of parentheses. A second term, an open parenthesis or a missing quote is
  // refused.
  const struct {
    const char* text;
    bool compiles;
  } formulas[] = {
      {"Form=\"Person\"", true},    {"(Form = \"Person\")", true}, {"form = \"person\"", true},
      {"Form=\"Person\" | 1", false}, {"(Form = \"Person\"", false}, {"Form=Person", false},
      {"Form=\"\"", false},          {"@All", false},
  };
  for (const auto& f : formulas) {
    NotesHandle formula = 0;
    const NotesStatus status = FormulaCompile(f.text, &formula);
    EXPECT_EQ(status == 0, f.compiles) << f.text;
    if (status == 0) NotesMemFree(formula);
  }
  const std::string dir = tmp_.file("servers/hub/Fax.nsf");
  // The database is empty before this, so the four notes get the ids 1 to 4. "Group" is the third,
  // and "person" must match in spite of its small letter, hence 1, 2 and 4 below.
  for (const char* form : {"Person", "person", "Group", "Person"}) {
    notesstandin::Note note = Memo(1, "x");
    note.SetItem("Form", form);
    ASSERT_TRUE(notesstandin::SaveNote(dir, &note));
  }
  NotesHandle db = 0, formula = 0;
  ASSERT_EQ(NSFDbOpen("CN=Hub/OU=East/O=Acme!!fax.nsf", &db), 0);
  ASSERT_EQ(FormulaCompile("(Form = \"Person\")", &formula), 0);
  struct Seen {
    std::vector<std::uint32_t> ids;
    NotesStatus stopWith = 0;
  } seen;
  // The lambda captures nothing, so that it can be passed as a plain function; the ids and the
  // stop status travel through the context pointer.
  auto routine = [](void* context, std::uint32_t id) -> NotesStatus {
    auto* s = static_cast<Seen*>(context);
    s->ids.push_back(id);
    return s->stopWith;
  };
  EXPECT_EQ(DbSearch(db, formula, 1, routine, &seen), 0);
  EXPECT_EQ(seen.ids, (std::vector<std::uint32_t>{1, 2, 4}));
  // The routine now answers 77 at the first match, so one id is recorded and the search hands 77
  // back.
  seen = Seen{{}, 77};
  EXPECT_EQ(DbSearch(db, formula, 1, routine, &seen), 77) << "the routine's status ends it";
  EXPECT_EQ(seen.ids.size(), 1u);
  NotesMemFree(formula);
  NSFDbClose(db);
}

TEST_F(NotesStandin, RichTextFiltersConvertBothWaysAndRefuseStrangers) {
  platform::Library import, exporter;
  ASSERT_TRUE(import.Open(platform::JoinPath(MGW_BIN_DIR, "libnirtf.so")));
  ASSERT_TRUE(exporter.Open(platform::JoinPath(MGW_BIN_DIR, "libnxrtf.so")));
  // Both libraries export the same entry name, so each function is taken from its own library.
  auto in = import.Function<RtfFilterEntryFn>("RtfFilterEntry");
  auto out = exporter.Function<RtfFilterEntryFn>("RtfFilterEntry");
  ASSERT_TRUE(in && out);
  const std::string rtf = tmp_.file("body.rtf"), rich = tmp_.file("body.nrt"),
                    back = tmp_.file("back.rtf");
  testsupport::WriteFile(rtf, "{\\rtf1 {\\b bold}}");
  RtfFilterBlock block{};
  // copy() writes no terminator. The zeros of block{} supply it, and the filter cuts the name at
  // the first zero byte.
  rich.copy(block.fileName, rich.size());
  // Import accepts only this value in first, and export only 0 in both fields, so the shared block
  // is set again before each change of direction.
  block.first = 0x0A000001u;
  ASSERT_EQ(in(&block, 3, nullptr, nullptr, rtf.c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(rich), "NOTES RICH TEXT 1\n{\\rtf1 {\\b bold}}");
  block.first = 0;
  ASSERT_EQ(out(&block, 3, nullptr, nullptr, back.c_str()), 0);
  EXPECT_EQ(testsupport::ReadFile(back), "{\\rtf1 {\\b bold}}");
  // Not RTF, not a rich-text file, other flags: refused.
  testsupport::WriteFile(rtf, "plain text");
  block.first = 0x0A000001u;
  // The block is accepted and the file is read, but it does not begin with "{\rtf", so the filter
  // returns before writing anything.
  EXPECT_NE(in(&block, 3, nullptr, nullptr, rtf.c_str()), 0);
  testsupport::WriteFile(rich, "{\\rtf1 bare}");
  block.first = 0;
  // Valid RTF is not enough for the export filter: without the header line the envelope is
  // refused.
  EXPECT_NE(out(&block, 3, nullptr, nullptr, back.c_str()), 0);
  // The flags are checked before any file is read, so this fails whatever the files hold.
  EXPECT_NE(out(&block, 1, nullptr, nullptr, back.c_str()), 0);
}

// "create" makes the directories above a new database, and says why when
// it cannot write one.
TEST(NotesStandinProgram, CreateMakesTheDirectoriesAboveTheDatabase) {
  testsupport::TempDir dir;
  // Neither data nor data/mail exists yet, so the program has to make both.
  const std::string database = dir.file("data/mail/gateway.nsf");
  const std::string create = std::string(MGW_NOTES_STANDIN) + " create " + database + " Gateway";
  ASSERT_EQ(std::system(create.c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(database + "/DATABASE.INI"));
  // An ordinary file stands where the parent directory would be, so nothing can be made below it.
  // The shell sends the program's error output to a file, where the reason is then looked up.
  testsupport::WriteFile(dir.file("plain"), "not a directory");
  const std::string refused = std::string(MGW_NOTES_STANDIN) + " create " + dir.file("plain/db") +
                              " Gateway 2>" + dir.file("stderr.txt");
  EXPECT_NE(std::system(refused.c_str()), 0);
  EXPECT_NE(testsupport::ReadFile(dir.file("stderr.txt")).find("cannot create the database"),
            std::string::npos);
}

}  // namespace
