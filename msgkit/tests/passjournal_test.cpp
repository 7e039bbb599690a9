// The pass journal: a fetched mail survives a killed pass and is taken up
// once; what a killed pass half wrote is never replayed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "msgkit/message.h"
#include "msgkit/passjournal.h"
#include "msgkit/workdirs.h"
#include "platform/fs.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using msgkit::PassJournal;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

class Journal : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(work());
    fs::create_directories(root_.file("OUT"));
    msgkit::SetWorkDirectories({work()});
  }
  std::string work(const std::string& name = "") const { return root_.file("MG/" + name); }
  std::string out(const std::string& name) const { return root_.file("OUT/" + name); }
  std::string journalDir() const { return work("JOURNAL/"); }
  std::vector<std::string> JournalNames() const {
    std::vector<std::string> names;
    if (!fs::is_directory(journalDir())) return names;
    for (const auto& entry : fs::directory_iterator(journalDir()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // A fetched mail: two copies in the work directory.
  void FillMail(CMessage* message) {
    message->Subject = "Quarterly figures";
    auto* to = new CCorrespondent;
    to->Address = "0123456";
    message->AddRecipient(to);
    WriteFile(work("BODY0001.TXT"), "Dear John\r\n");
    WriteFile(work("ATT00001.PDF"), "%PDF-1.4 figures");
    auto* body = new CFileItem;
    body->PutItem(work("BODY0001.TXT"), "body.txt", "", 11, FILE_TEXT, 1);
    auto* att = new CFileItem;
    att->PutItem(work("ATT00001.PDF"), "figures.pdf", "", 16, FILE_OTHER, 1);
    message->AddFile(body);
    message->AddFile(att);
  }

  // Runs `pass` in a child process that ends without any clean-up, as a
  // pass killed at that point would.
  void InKilledPass(const std::function<void()>& pass) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      pass();
      ::_exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  TempDir root_;
};

TEST_F(Journal, MailOfAKilledPassIsTakenUpOnceWithItsFiles) {
  WriteFile(out("MAIL.TMP"), "FROM:jane\n");
  WriteFile(out("body.txt"), "Dear John\n");
  InKilledPass([&] {
    CMessage message;
    FillMail(&message);
    PassJournal journal(work("JOURNAL"), "SMTP");
    std::string error;
    const std::vector<std::string> sources = {PassJournal::FileSource(out("MAIL.TMP")),
                                              PassJournal::FileSource(out("body.txt"))};
    if (!journal.Record(&message, sources, &error)) ::_exit(2);
    // Killed before the sources were removed and before the treatment
    // deleted the body copy.
    fs::remove(work("BODY0001.TXT"));
    for (auto& file : message.Files) file->Temporary = 0;
  });

  PassJournal journal(work("JOURNAL"), "SMTP");
  EXPECT_TRUE(journal.IsRecorded(PassJournal::FileSource(out("MAIL.TMP"))));
  CMessage replay;
  std::vector<std::string> problems;
  ASSERT_TRUE(journal.TakeNext(&replay, &problems));
  EXPECT_TRUE(problems.empty());
  EXPECT_EQ(replay.JournalEntry.size(), 8u);
  EXPECT_EQ(replay.Subject, "Quarterly figures");
  ASSERT_EQ(replay.GetRecipientCount(), 1);
  EXPECT_EQ(replay.Recipients.front()->Address, "0123456");
  ASSERT_EQ(replay.GetFileItemCount(), 2);
  // Working copies under their recorded names, with their contents.
  EXPECT_EQ(replay.Files.front()->Path, work("BODY0001.TXT"));
  EXPECT_EQ(ReadFile(replay.Files.front()->Path), "Dear John\r\n");
  EXPECT_EQ(ReadFile(replay.Files.back()->Path), "%PDF-1.4 figures");
  EXPECT_EQ(replay.Files.back()->Temporary, 1);
  // The sources the killed pass left are removed now.
  EXPECT_FALSE(fs::exists(out("MAIL.TMP")));
  EXPECT_FALSE(fs::exists(out("body.txt")));

  // Taken once: this process holds it until it is settled.
  CMessage again;
  EXPECT_FALSE(journal.TakeNext(&again, &problems));
  EXPECT_TRUE(journal.Complete(replay.JournalEntry));
  EXPECT_TRUE(JournalNames().empty());
  // The working copies are the message's to delete.
  replay.ClearMsg();
  EXPECT_FALSE(fs::exists(work("ATT00001.PDF")));
}

// A file source carries the facts a fetch needs, so they are taken once:
// the size, and whether two sources name one file (a hard link does, a
// copy does not); a link, a directory or a missing file has no source.
TEST_F(Journal, FileSourcesTellSizeAndSameFile) {
  WriteFile(out("a.txt"), "12345");
  WriteFile(out("copy.txt"), "12345");
  fs::create_hard_link(out("a.txt"), out("hard.txt"));
  fs::create_symlink(out("a.txt"), out("soft.txt"));
  const std::string a = PassJournal::FileSource(out("a.txt"));
  EXPECT_EQ(PassJournal::SourceSize(a), 5);
  EXPECT_TRUE(PassJournal::SameSourceFile(a, PassJournal::FileSource(out("hard.txt"))));
  EXPECT_FALSE(PassJournal::SameSourceFile(a, PassJournal::FileSource(out("copy.txt"))));
  EXPECT_EQ(PassJournal::FileSource(out("soft.txt")), "");
  EXPECT_EQ(PassJournal::FileSource(root_.file("OUT")), "");
  EXPECT_EQ(PassJournal::FileSource(out("missing.txt")), "");
  EXPECT_EQ(PassJournal::SourceSize("vim:123"), -1);
  EXPECT_FALSE(PassJournal::SameSourceFile("vim:1", "vim:1"));
}

// In a look scope (one mail pass) the journal is looked at once for
// others' changes; once the scope ends, they are seen again.
TEST_F(Journal, ALookScopeLooksAtTheDirectoryOnce) {
  WriteFile(out("MAIL.TMP"), "FROM:jane\n");
  const std::string source = PassJournal::FileSource(out("MAIL.TMP"));
  PassJournal journal(work("JOURNAL"), "SMTP");
  {
    PassJournal::LookScope scope;
    EXPECT_FALSE(journal.IsRecorded(source));
    InKilledPass([&] {
      CMessage message;
      FillMail(&message);
      PassJournal other(work("JOURNAL"), "SMTP");
      std::string error;
      if (!other.Record(&message, {source}, &error)) ::_exit(2);
      for (auto& file : message.Files) file->Temporary = 0;
    });
    EXPECT_FALSE(journal.IsRecorded(source)) << "trusted for the rest of the scope";
  }
  EXPECT_TRUE(journal.IsRecorded(source));
}

// The descriptors this process holds open on `directory`.
int HeldOn(const std::string& directory) {
  const fs::path wanted = fs::canonical(directory);
  int held = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const fs::path target = fs::read_symlink(entry.path(), error);
    if (!error && target == wanted) ++held;
  }
  return held;
}

// A directory flushed in a pass is opened once for the pass and let go
// when it ends; outside a pass nothing stays open.
TEST_F(Journal, ADirectoryFlushedInAPassIsHeldUntilThePassEnds) {
  const std::string directory = out("");
  EXPECT_TRUE(PassJournal::SyncDirectoryInPass(directory));
  EXPECT_EQ(HeldOn(directory), 0);
  {
    PassJournal::LookScope scope;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(PassJournal::SyncDirectoryInPass(directory));
    EXPECT_EQ(HeldOn(directory), 1);
    EXPECT_FALSE(PassJournal::SyncDirectoryInPass(out("missing")));
  }
  EXPECT_EQ(HeldOn(directory), 0);
}

TEST_F(Journal, RecordedEntryIsDurableAndSourcesGoInTheirOrder) {
  WriteFile(out("MAIL.TMP"), "FROM:jane\n");
  WriteFile(out("body.txt"), "Dear John\n");
  CMessage message;
  FillMail(&message);
  PassJournal journal(work("JOURNAL"), "SMTP");
  std::string error;
  ASSERT_TRUE(journal.Record(&message,
                             {PassJournal::FileSource(out("MAIL.TMP")),
                              PassJournal::FileSource(out("body.txt"))},
                             &error))
      << error;
  const std::string id = message.JournalEntry;
  EXPECT_EQ(JournalNames(), (std::vector<std::string>{id + ".001", id + ".002", id + ".JNL"}));
  // The copies survive the treatment deleting the connector's copies.
  message.ClearMsg();
  EXPECT_EQ(ReadFile(journalDir() + id + ".002"), "%PDF-1.4 figures");
  EXPECT_TRUE(journal.RemoveSources(id));
  EXPECT_FALSE(fs::exists(out("MAIL.TMP")));
  EXPECT_FALSE(fs::exists(out("body.txt")));
  // Not taken up again by the process that recorded it.
  CMessage replay;
  EXPECT_FALSE(journal.TakeNext(&replay, nullptr));
  EXPECT_TRUE(journal.Complete(id));
  EXPECT_TRUE(JournalNames().empty());
}

TEST_F(Journal, ASourceReplacedByANewFileIsNotRemoved) {
  WriteFile(out("MAIL.TMP"), "FROM:jane\n");
  InKilledPass([&] {
    CMessage message;
    PassJournal journal(work("JOURNAL"), "SMTP");
    std::string error;
    if (!journal.Record(&message, {PassJournal::FileSource(out("MAIL.TMP"))}, &error))
      ::_exit(2);
    fs::remove(out("MAIL.TMP"));
  });
  // The gateway drops a new mail under the same name.
  WriteFile(out("MAIL.TMP"), "FROM:john\nTO:other\n");
  PassJournal journal(work("JOURNAL"), "SMTP");
  EXPECT_FALSE(journal.IsRecorded(PassJournal::FileSource(out("MAIL.TMP"))));
  CMessage replay;
  ASSERT_TRUE(journal.TakeNext(&replay, nullptr));
  EXPECT_EQ(ReadFile(out("MAIL.TMP")), "FROM:john\nTO:other\n");
  EXPECT_TRUE(journal.Complete(replay.JournalEntry));
}

// A source taken from an open names the file that open read: the same
// text as the name's own look while the file stays, and a file put under
// the name after that open is a new mail, never removed for the old one.
TEST_F(Journal, ASourceTakenFromAnOpenNamesTheFileRead) {
  using platform::File;
  WriteFile(out("MAIL.TMP"), "FROM:jane\n");
  WriteFile(out("BODY.TXT"), "Dear John\n");
  struct Case {
    const char* name;
    bool replaced;  // another file is renamed over the name after the open
  };
  for (const Case& c : {Case{"MAIL.TMP", false}, Case{"BODY.TXT", true}}) {
    SCOPED_TRACE(c.name);
    File file;
    ASSERT_EQ(file.Open(out(c.name), platform::FileAccess::read, platform::FileShare::exclusive,
                        platform::FileCreate::openRegular),
              platform::FileCause::none);
    const std::string source = PassJournal::FileSource(file);
    EXPECT_EQ(source, PassJournal::FileSource(out(c.name)));
    file.Close();
    if (c.replaced) {
      WriteFile(out("NEW.TXT"), "Dear Jane\n");
      fs::rename(out("NEW.TXT"), out(c.name));
    }
    CMessage message;
    PassJournal journal(work("JOURNAL"), "SMTP");
    std::string error;
    ASSERT_TRUE(journal.Record(&message, {source}, &error)) << error;
    EXPECT_TRUE(journal.RemoveSources(message.JournalEntry));
    EXPECT_EQ(fs::exists(out(c.name)), c.replaced);
    if (c.replaced) EXPECT_EQ(ReadFile(out(c.name)), "Dear Jane\n");
    EXPECT_TRUE(journal.Complete(message.JournalEntry));
  }
  // Only a regular file that was there before its open has such a source.
  File made;
  ASSERT_EQ(made.Open(out("MADE.TXT"), platform::FileAccess::write, platform::FileShare::exclusive,
                      platform::FileCreate::createNew),
            platform::FileCause::none);
  EXPECT_EQ(PassJournal::FileSource(made), "");
  File closed;
  EXPECT_EQ(PassJournal::FileSource(closed), "");
}

TEST_F(Journal, DamagedEntriesAreSetAsideAndReportedOnce) {
  std::string id;
  InKilledPass([&] {
    CMessage message;
    FillMail(&message);
    PassJournal journal(work("JOURNAL"), "SMTP");
    std::string error;
    if (!journal.Record(&message, {}, &error)) ::_exit(2);
    for (auto& file : message.Files) file->Temporary = 0;
  });
  auto names = JournalNames();
  ASSERT_EQ(names.size(), 3u);
  id = names[0].substr(0, 8);
  const std::string entry = journalDir() + id + ".JNL";
  const std::string whole = ReadFile(entry);

  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"cut short", whole.substr(0, whole.size() - 5)},
      {"header only", whole.substr(0, whole.find("\r\n\r\n") + 4)},
      {"flipped byte", whole.substr(0, whole.size() - 1) + char(whole.back() ^ 1)},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(journalDir() + id + ".BAD");
    WriteFile(entry, c.text);
    PassJournal journal(work("JOURNAL"), "SMTP");
    CMessage replay;
    std::vector<std::string> problems;
    EXPECT_FALSE(journal.TakeNext(&replay, &problems));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find(id), std::string::npos) << problems[0];
    EXPECT_TRUE(fs::exists(journalDir() + id + ".BAD"));
    // Its copies are kept for the administrator, and nothing is replayed.
    EXPECT_TRUE(fs::exists(journalDir() + id + ".001"));
    EXPECT_EQ(replay.GetFileItemCount(), 0);
    problems.clear();
    EXPECT_FALSE(journal.TakeNext(&replay, &problems));
    EXPECT_TRUE(problems.empty());
  }
}

TEST_F(Journal, EachServiceTakesUpOnlyItsOwnEntries) {
  InKilledPass([&] {
    CMessage message;
    message.Subject = "for the other service";
    PassJournal journal(work("JOURNAL"), "OTHER");
    std::string error;
    if (!journal.Record(&message, {}, &error)) ::_exit(2);
  });
  PassJournal mine(work("JOURNAL"), "SMTP");
  CMessage replay;
  EXPECT_FALSE(mine.TakeNext(&replay, nullptr));
  PassJournal theirs(work("JOURNAL"), "OTHER");
  ASSERT_TRUE(theirs.TakeNext(&replay, nullptr));
  EXPECT_EQ(replay.Subject, "for the other service");
  EXPECT_TRUE(theirs.Complete(replay.JournalEntry));
}

TEST_F(Journal, MailboxSourceStaysKnownUntilTheConnectorRemovedIt) {
  CMessage message;
  PassJournal journal(work("JOURNAL"), "VIM");
  std::string error;
  ASSERT_TRUE(journal.Record(&message, {"vim:4711"}, &error)) << error;
  EXPECT_TRUE(journal.IsRecorded("vim:4711"));
  EXPECT_FALSE(journal.IsRecorded("vim:4712"));
  // Only this service's entries hold sources for it.
  EXPECT_TRUE(journal.HoldsSources());
  EXPECT_FALSE(PassJournal(work("JOURNAL"), "SMTP").HoldsSources());
  // Delivered before the connector could remove it from the mailbox: the
  // key stays, so the connector removes it rather than fetching it again.
  EXPECT_TRUE(journal.Complete(message.JournalEntry));
  EXPECT_EQ(JournalNames(), std::vector<std::string>{message.JournalEntry + ".END"});
  EXPECT_TRUE(journal.IsRecorded("vim:4711"));
  journal.SourceRemoved("vim:4711");
  EXPECT_FALSE(journal.IsRecorded("vim:4711"));
  EXPECT_FALSE(journal.HoldsSources());
  EXPECT_TRUE(JournalNames().empty());
}

TEST_F(Journal, CleanUpRemovesOnlyHalfWrittenLeftovers) {
  InKilledPass([&] {
    CMessage message;
    FillMail(&message);
    PassJournal journal(work("JOURNAL"), "SMTP");
    std::string error;
    if (!journal.Record(&message, {}, &error)) ::_exit(2);
    for (auto& file : message.Files) file->Temporary = 0;
  });
  const auto whole = JournalNames();
  ASSERT_EQ(whole.size(), 3u);
  // What a pass killed while recording leaves: a marker, copies, the
  // entry's temporary; and a file of someone else.
  WriteFile(journalDir() + "QWERTYUI.JNW", "");
  WriteFile(journalDir() + "QWERTYUI.001", "half");
  // A record written whole into its reservation, the kill before the
  // rename: still no entry.
  for (const std::string& name : whole)
    if (name.size() == 12 && name.substr(8) == ".JNL")
      WriteFile(journalDir() + "ASDFGHJK.JNW", ReadFile(journalDir() + name));
  WriteFile(journalDir() + "ASDFGHJK.001", "whole");
  WriteFile(journalDir() + ".QWERTYUI.JNL.0123456789abcdef.tmp", "MGWJOURNAL 1\r\n");
  WriteFile(journalDir() + "README", "not ours");
  PassJournal::CleanUp(journalDir());
  std::vector<std::string> expected = whole;
  expected.push_back("README");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(JournalNames(), expected);
}

TEST_F(Journal, RecordFailsWholeWhenAFileIsMissing) {
  CMessage message;
  FillMail(&message);
  fs::remove(work("ATT00001.PDF"));
  PassJournal journal(work("JOURNAL"), "SMTP");
  std::string error;
  EXPECT_FALSE(journal.Record(&message, {}, &error));
  EXPECT_NE(error.find("ATT00001.PDF"), std::string::npos) << error;
  EXPECT_TRUE(message.JournalEntry.empty());
  EXPECT_TRUE(JournalNames().empty());
  EXPECT_EQ(message.Files.back()->Path, work("ATT00001.PDF"));
}

}  // namespace

namespace {

// A delivery note is whole for a replay in another process after a kill;
// a note of that name left behind is replaced; nothing else stays beside
// the entry.
TEST_F(Journal, ADeliveryNoteIsWholeForAReplay) {
  const std::string text = "ABCDEFGH.TMP";
  for (bool leftover : {false, true}) {
    SCOPED_TRACE(leftover ? "over a leftover" : "new");
    InKilledPass([&] {
      CMessage message;
      PassJournal journal(work("JOURNAL"), "SRV");
      std::string error;
      if (!journal.Record(&message, {}, &error)) ::_exit(2);
      if (leftover) WriteFile(work("JOURNAL/" + message.JournalEntry + ".DLV"), "old note");
      if (!journal.NoteDelivery(message.JournalEntry, text)) ::_exit(3);
      std::string what;
      if (!journal.DeliveryNoted(message.JournalEntry, &what) || what != text) ::_exit(4);
    });
    const auto names = JournalNames();
    ASSERT_EQ(names.size(), 2u);
    const std::string entry = names.front().substr(0, 8);
    EXPECT_EQ(names, (std::vector<std::string>{entry + ".DLV", entry + ".JNL"}));
    InKilledPass([&] {  // the replay, a process of its own as after a restart
      PassJournal journal(work("JOURNAL"), "SRV");
      CMessage replay;
      if (!journal.TakeNext(&replay, nullptr)) ::_exit(5);
      std::string what;
      if (!journal.DeliveryNoted(entry, &what) || what != text) ::_exit(6);
      if (!journal.Complete(entry)) ::_exit(7);
    });
    EXPECT_TRUE(JournalNames().empty());
  }
}

// A delivery prepared and then committed leaves one note, known to this
// process and to a replay in another; a commit never replaces a note
// already there; Complete leaves nothing.
TEST_F(Journal, APreparedDeliveryIsCommittedByOneStepAndNeverOverANote) {
  std::string entry;
  InKilledPass([&] {
    CMessage message;
    PassJournal journal(work("JOURNAL"), "SRV");
    std::string error;
    if (!journal.Record(&message, {}, &error)) ::_exit(2);
    if (!journal.PrepareDelivery(message.JournalEntry, "library")) ::_exit(3);
    if (!journal.DeliveryPrepared(message.JournalEntry)) ::_exit(4);
    if (journal.DeliveryNoted(message.JournalEntry)) ::_exit(5);
    if (!journal.CommitDelivery(message.JournalEntry)) ::_exit(6);
    std::string what;
    if (!journal.DeliveryNoted(message.JournalEntry, &what) || what != "library") ::_exit(7);
    if (journal.DeliveryPrepared(message.JournalEntry)) ::_exit(8);
  });
  const auto names = JournalNames();
  ASSERT_EQ(names.size(), 2u);
  entry = names.front().substr(0, 8);
  EXPECT_EQ(names, (std::vector<std::string>{entry + ".DLV", entry + ".JNL"}));

  PassJournal journal(work("JOURNAL"), "SRV");
  CMessage replay;
  ASSERT_TRUE(journal.TakeNext(&replay, nullptr));
  std::string what;
  EXPECT_TRUE(journal.DeliveryNoted(entry, &what));
  EXPECT_EQ(what, "library");
  EXPECT_FALSE(journal.DeliveryPrepared(entry));
  // A second hand-over prepared after the note: its commit keeps the note.
  ASSERT_TRUE(journal.PrepareDelivery(entry, "again"));
  EXPECT_FALSE(journal.CommitDelivery(entry));
  EXPECT_TRUE(journal.DeliveryNoted(entry, &what));
  EXPECT_EQ(what, "library");
  EXPECT_TRUE(journal.Complete(entry));
  EXPECT_TRUE(JournalNames().empty());
}

}  // namespace
