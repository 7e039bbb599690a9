// The Notes library stand-in's design calls: templates from a listing,
// access levels from the ACL, design lookups and whole copies of notes.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "outside/notes/designstore.h"
#include "outside/notes/notesapi.h"
#include "outside/notes/notestore.h"
#include "platform/process.h"
#include "testsupport/testsupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;

// Gives each test a temporary directory with WINDIR pointing at its windows folder, a template
// built from a listing as data/faxnames.ntf, and an empty database as data/pubnames.ntf. The
// databases are made by running the program, and the tests then reach them through the library
// calls.
class NotesDesign : public ::testing::Test {
 protected:
  NotesDesign() : windows_("WINDIR", tmp_.file("windows")) {}
  void SetUp() override {
    std::filesystem::create_directories(tmp_.file("windows"));
    std::filesystem::create_directories(tmp_.file("data"));
    WriteNotesIni("");
    WriteFile(tmp_.file("book.txt"),
              "# an address book's design\n"
              "title Fax Address Book\n"
              "form CRPersonOptions\n"
              "  $Fields=CROutCheck,CRProfile\n"
              "view CRProfileView\n"
              "agent (SetDefaultCorvaneOptions)\n");
    ASSERT_EQ(Standin({"template", tmp_.file("data/faxnames.ntf"), tmp_.file("book.txt")}), 0);
    ASSERT_EQ(Standin({"create", tmp_.file("data/pubnames.ntf"), "Address Book"}), 0);
    ASSERT_EQ(NotesInit(), 0);
    // Counted after NotesInit, so TearDown compares only what the test itself opened and closed.
    handles_ = NotesOpenHandles();
  }
  void TearDown() override {
    EXPECT_EQ(NotesOpenHandles(), handles_) << "a handle was left open";
    NotesTerm();
  }
  // The whole file is replaced on each call. The extra text goes after the [Notes] entries, so it
  // can open a section of its own, such as [Faults].
  void WriteNotesIni(const std::string& more) {
    WriteFile(tmp_.file("windows/NOTES.INI"),
              "[Notes]\nDirectory=" + tmp_.file("data") + "\nUserName=CN=Admin/O=Acme\n" + more);
  }
  int Standin(std::vector<std::string> args) {
    args.insert(args.begin(), MGW_NOTES_STANDIN);
    // Stays -1 when no exit code is delivered, which matches none of the codes the tests expect.
    int code = -1;
    std::string error;
    const auto status = platform::RunHidden(args, platform::ProcessOptions{}, 10000, &code, &error);
    EXPECT_EQ(status, platform::WaitStatus::Exited) << error;
    return code;
  }
  // Opens the database anew for each reading, so the tests can change the ACL or NOTES.INI between
  // two calls and see the effect.
  std::uint16_t Level(const char* database) {
    NotesHandle db = 0;
    EXPECT_EQ(NSFDbOpen(database, &db), 0);
    // 99 is outside the levels 0 to 6, so a call that succeeds without filling in its results
    // cannot pass.
    std::uint16_t level = 99;
    std::uint16_t flags = 99;
    EXPECT_EQ(NSFDbAccessGet(db, &level, &flags), 0);
    EXPECT_EQ(flags, 0);
    NSFDbClose(db);
    return level;
  }
  std::string Text(NotesStatus status) {
    char buffer[256] = {};
    OSLoadString(0, status, buffer, sizeof buffer);
    return buffer;
  }

  // Must stand before windows_, whose initializer calls tmp_.file(): members are built in the
  // order of declaration.
  testsupport::TempDir tmp_;
  testsupport::ScopedEnv windows_;
  int handles_ = 0;
};

TEST_F(NotesDesign, TemplateHoldsTheListedElementsByClass) {
  NotesHandle db = 0;
  // The directory was made as faxnames.ntf, so this open also needs letter case to be ignored in
  // file names.
  ASSERT_EQ(NSFDbOpen("FAXNAMES.NTF", &db), 0);
  std::uint32_t form = 0, view = 0, agent = 0, none = 0;
  // A lookup needs both the name, in any letter case, and the class: 4 for a form, 8 for a view,
  // 0x0200 for an agent.
  EXPECT_EQ(NIFFindDesignNote(db, "crpersonoptions", 4, &form), 0);
  EXPECT_EQ(NIFFindDesignNote(db, "CRProfileView", 8, &view), 0);
  EXPECT_EQ(NIFFindDesignNote(db, "(SetDefaultCorvaneOptions)", 0x0200, &agent), 0);
  // The name of a view is not a form's; a missing element answers 1028.
  EXPECT_EQ(NIFFindDesignNote(db, "CRProfileView", 4, &none), 1028);
  EXPECT_EQ(NIFFindDesignNote(db, "CRCover", 4, &none), kNotesDesignNotFound);
  EXPECT_FALSE(Text(kNotesDesignNotFound).empty());
  NSFDbClose(db);

  notesstandin::Note note;
  // The id from the lookup also leads to the note's file, so the listing's indented $Fields line
  // is checked in what was stored.
  ASSERT_TRUE(notesstandin::LoadNote(notesstandin::NotePath(tmp_.file("data/faxnames.ntf"), form),
                                     &note));
  ASSERT_NE(note.Item("$Fields"), nullptr);
  EXPECT_EQ(*note.Item("$Fields"), "CROutCheck,CRProfile");
  EXPECT_NE(ReadFile(tmp_.file("data/faxnames.ntf/DATABASE.INI")).find("Title=Fax Address Book"),
            std::string::npos);
}

// Each bad listing is tried twice: through the reader, for the reason given, and through the
// program, for its exit code.
TEST_F(NotesDesign, MalformedListingsAreRefused) {
  const std::pair<const char*, const char*> cases[] = {
      {"  $Title=x\nform A\n", "an item before any element"},
      {"form A\nsubform B\n", "unknown line"},
      {"form A\nform a\n", "listed twice"},
      {"form\n", "needs a name"},
      {"form A\n  novalue\n", "name=value"},
  };
  for (const auto& [text, why] : cases) {
    WriteFile(tmp_.file("bad.txt"), text);
    notesstandin::DesignListing listing;
    std::string error;
    EXPECT_FALSE(notesstandin::ReadDesignListing(tmp_.file("bad.txt"), &listing, &error)) << text;
    EXPECT_NE(error.find(why), std::string::npos) << error;
    EXPECT_EQ(Standin({"template", tmp_.file("bad"), tmp_.file("bad.txt")}), 1);
    // All cases use the same target. A directory left by one would make the next fail for being
    // there already, and not for its listing.
    EXPECT_FALSE(std::filesystem::exists(tmp_.file("bad"))) << text;
  }
  // A database is never built over.
  EXPECT_EQ(Standin({"template", tmp_.file("data/faxnames.ntf"), tmp_.file("book.txt")}), 1);
  // Level 7 is refused as an argument, hence 2 and not the 1 of a failed command.
  EXPECT_EQ(Standin({"acl", tmp_.file("data/pubnames.ntf"), "Admin", "7"}), 2);
}

TEST_F(NotesDesign, AccessLevelOfTheNamedUserElseTheDefault) {
  // No ACL: a local database nobody restricted.
  EXPECT_EQ(Level("pubnames.ntf"), 6);
  ASSERT_EQ(Standin({"acl", tmp_.file("data/pubnames.ntf"), "-Default-", "2"}), 0);
  EXPECT_EQ(Level("pubnames.ntf"), 2);
  // The user's own entry wins over the default of 2, which stays in the ACL for the last check.
  ASSERT_EQ(Standin({"acl", tmp_.file("data/pubnames.ntf"), "CN=Admin/O=Acme", "4"}), 0);
  EXPECT_EQ(Level("pubnames.ntf"), 4);
  // The name without labels and in small letters must mean the same user, so the level read goes
  // from 4 to 5.
  ASSERT_EQ(Standin({"acl", tmp_.file("data/pubnames.ntf"), "admin/acme", "5"}), 0);
  EXPECT_EQ(Level("pubnames.ntf"), 5);
  // Another user gets the default.
  WriteFile(tmp_.file("windows/NOTES.INI"), "[Notes]\nDirectory=" + tmp_.file("data") +
                                                "\nUserName=CN=Jane Doe/O=Acme\n");
  // Only NOTES.INI has changed, with no new NotesInit, so the user name has to be read again after
  // the start.
  EXPECT_EQ(Level("pubnames.ntf"), 2);
}

TEST_F(NotesDesign, CopyIsWholeUnderANewId) {
  const std::string source = tmp_.file("data/faxnames.ntf");
  const std::string target = tmp_.file("data/pubnames.ntf");
  // A note with an attachment, and one already in the target to take its id.
  notesstandin::Note memo;
  memo.noteClass = 4;
  memo.SetItem("$Title", "CRLetter");
  memo.SetItem("$Body", "line one\r\nline two");
  // The first save gives the memo its id. The second is needed to store the attachment entry,
  // which pairs the name shown with the name of the file in the database directory.
  ASSERT_TRUE(notesstandin::SaveNote(source, &memo));
  WriteFile(source + "/logo.bmp", "BM-bytes");
  memo.attachments.emplace_back("logo.bmp", "logo.bmp");
  ASSERT_TRUE(notesstandin::SaveNote(source, &memo));
  // Ids are given out per database. Seven saves use up the low ones in the target, so a copy that
  // kept the source's id would clash with a note there.
  for (int k = 0; k < 7; ++k) {
    notesstandin::Note other;
    ASSERT_TRUE(notesstandin::SaveNote(target, &other));
  }

  NotesHandle from = 0, to = 0;
  ASSERT_EQ(NSFDbOpen("faxnames.ntf", &from), 0);
  ASSERT_EQ(NSFDbOpen("pubnames.ntf", &to), 0);
  std::uint32_t copyId = 0;
  std::uint16_t copyClass = 0;
  ASSERT_EQ(NSFDbCopyNote(from, nullptr, nullptr, memo.id, to, nullptr, nullptr, &copyId,
                          &copyClass), 0);
  EXPECT_EQ(copyClass, 4);
  EXPECT_NE(copyId, memo.id);
  std::uint32_t found = 0;
  // The target was opened before the copy was made, so the lookup must also find notes added
  // since.
  EXPECT_EQ(NIFFindDesignNote(to, "CRLetter", 4, &found), 0);
  EXPECT_EQ(found, copyId);
  NSFDbClose(from);
  NSFDbClose(to);

  notesstandin::Note copy;
  ASSERT_TRUE(notesstandin::LoadNote(notesstandin::NotePath(target, copyId), &copy));
  // Compares all items, including the CR and LF inside $Body.
  EXPECT_EQ(copy.items, memo.items);
  ASSERT_EQ(copy.attachments.size(), 1u);
  EXPECT_EQ(copy.attachments[0].first, "logo.bmp");
  // The file is looked up by its stored name, which need not be logo.bmp in the target.
  EXPECT_EQ(ReadFile(target + "/" + copy.attachments[0].second), "BM-bytes");
  // The source keeps its note.
  EXPECT_TRUE(std::filesystem::exists(notesstandin::NotePath(source, memo.id)));
}

TEST_F(NotesDesign, CopyRefusedWithoutDesignerOrByAFault) {
  const std::string target = tmp_.file("data/pubnames.ntf");
  // Level 4 is one below what the copy needs. The target stays open while the level is raised to
  // 5, and the same handle must then be allowed to copy.
  ASSERT_EQ(Standin({"acl", target, "Admin/Acme", "4"}), 0);
  NotesHandle from = 0, to = 0;
  ASSERT_EQ(NSFDbOpen("faxnames.ntf", &from), 0);
  ASSERT_EQ(NSFDbOpen("pubnames.ntf", &to), 0);
  std::uint32_t view = 0;
  ASSERT_EQ(NIFFindDesignNote(from, "CRProfileView", 8, &view), 0);
  EXPECT_EQ(NSFDbCopyNote(from, nullptr, nullptr, view, to, nullptr, nullptr, nullptr, nullptr),
            kNotesNoAccess);
  EXPECT_FALSE(Text(kNotesNoAccess).empty());

  ASSERT_EQ(Standin({"acl", target, "Admin/Acme", "5"}), 0);
  // The setting gives a status and the use it strikes: the first copy succeeds, the second gets
  // 0x0312, and the third call is free of it and reports the missing note itself.
  WriteNotesIni("[Faults]\nNSFDbCopyNote=0x0312,2\n");
  EXPECT_EQ(NSFDbCopyNote(from, nullptr, nullptr, view, to, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(NSFDbCopyNote(from, nullptr, nullptr, view, to, nullptr, nullptr, nullptr, nullptr),
            kNotesWriteFailed);
  EXPECT_EQ(NSFDbCopyNote(from, nullptr, nullptr, 0x7777, to, nullptr, nullptr, nullptr, nullptr),
            kNotesNoSuchNote);
  NSFDbClose(from);
  NSFDbClose(to);
  // The refused, the failed and the missing-note calls must leave nothing behind, and the ACL does
  // not count as a note.
  EXPECT_EQ(notesstandin::LoadNotes(target).size(), 1u) << "only the one copy that succeeded";
}

}  // namespace
