// Message lists, the change watch, histories and list updates that crash.
#include "crmail/crlists.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <fstream>

#include "crmail/crsession.h"
#include "crmail/tests/queue_fixture.h"

using namespace crtest;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

using Lists = QueueFixture;

ino_t Inode(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}
const std::string kHeader = "[CORVANE]\r\nType: SendDir\r\nRevision: A\r\n";

std::string Entry(const std::string& file, const std::string& status,
                  const std::string& type = "SEND", const std::string& extra = "") {
  return "\r\n[DOCUMENT]\r\nFile: " + file + "\r\nComment: note\r\n[MESSAGE]\r\nType: " + type +
         "\r\nStatus: " + status + "\r\n" + extra;
}

TEST_F(Lists, EntryRulesAsATable) {
  struct Case {
    std::string entry;
    uint16_t result;
    short status;
  };
  const Case cases[] = {
      {Entry("A.TXT", "Su"), 0, 1},
      {Entry("A.TXT", "ok"), 0, 30},
      {Entry("A.TXT", "Zz"), 0, 0},
      {Entry("A.TXT", "Fa", "PREVIEW"), 0, 33},
      {Entry("A.TXT", "OK", "preview"), 0, 32},
      {Entry("A.TXT", "Sen"), 0xF713, 0},
      {Entry("NODOT", "Su"), 0xF713, 0},
      {Entry("NINECHARS.TXT", "Su"), 0xF713, 0},
      {"\r\n[DOCUMENT]\r\nFile: A.TXT\r\n[MESSAGE]\r\nType: SEND\r\nStatus: Su\r\n", 0xF713, 0},
      {"\r\n[DOCUMENT]\r\nFile: A.TXT\r\nComment: x\r\n", 0xF713, 0},
      // Lines in any order within their paragraph, other lines ignored.
      {"\r\n[DOCUMENT]\r\nComment: x\r\nFile: a.b.txt\r\n[MESSAGE]\r\nStatus: He\r\n"
       "Other: 1\r\nType: SEND\r\n",
       0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    WriteFile(OutDir() + "MSGDIR.CTL", kHeader + c.entry);
    CRMSGINFO info[1];
    std::memset(info, 0, sizeof info);
    short count = -1;
    EXPECT_EQ(CrxGetMsgList(session_, 1, 1, &count, info), c.result);
    if (c.result == 0) {
      EXPECT_EQ(count, 1);
      EXPECT_EQ(info[0].status, c.status);
    } else {
      EXPECT_EQ(count, 0);
    }
  }
}

TEST_F(Lists, CountGoesBeyondTheMaximum) {
  std::string list = kHeader;
  for (int i = 1; i <= 5; ++i) list += Entry("M" + std::to_string(i) + ".TXT", "Wa");
  WriteFile(OutDir() + "MSGDIR.CTL", list);
  CRMSGINFO info[3];
  std::memset(info, 0x55, sizeof info);
  short count = 0;
  ASSERT_EQ(CrxGetMsgList(session_, 1, 2, &count, info), 0);
  EXPECT_EQ(count, 5);
  EXPECT_STREQ(info[0].name, "M1");
  EXPECT_STREQ(info[1].name, "M2");
  EXPECT_STREQ(info[1].comment, "note");
  EXPECT_EQ(info[1].status, 4);
  EXPECT_EQ(static_cast<unsigned char>(info[2].name[0]), 0x55);  // untouched
  EXPECT_EQ(CrxGetMsgList(session_, 1, -1, &count, info), 0xF700);
  CRMSGINFO one;
  EXPECT_EQ(CrxGetMsgInfo(session_, 1, "m4", &one), 0);
  EXPECT_STREQ(one.name, "M4");
  EXPECT_EQ(CrxGetMsgInfo(session_, 1, "M9", &one), 0xF70E);
  EXPECT_EQ(CrxGetMsgInfo(session_, 3, "M4", &one), 0xF700);
}

TEST_F(Lists, ChangeWatch) {
  short changed = 0;
  ASSERT_EQ(CrxCheckNewMsgStatus(session_, 1, &changed), 0);
  EXPECT_EQ(changed, 1);
  ASSERT_EQ(CrxCheckNewMsgStatus(session_, 1, &changed), 0);
  EXPECT_EQ(changed, 0);
  clock_.Advance(121 * 1000);
  ASSERT_EQ(CrxCheckNewMsgStatus(session_, 1, &changed), 0);
  EXPECT_EQ(changed, 1);
  ASSERT_EQ(CrxCheckNewMsgStatus(session_, 1, nullptr), 0);
  ASSERT_EQ(CrxCheckNewMsgStatus(session_, 1, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(CrxCheckNewMsgStatus(session_, 0, &changed), 0xF700);
  platform::DeleteFile(InDir() + "MSGDIR.CTL");
  EXPECT_EQ(CrxCheckNewMsgStatus(session_, 2, &changed), 0xF712);
}

TEST_F(Lists, HistoryLines) {
  WriteFile(OutDir() + "MSG1.CTL",
            "[CORVANE]\r\n[HISTORY]\r\nMessageID: 77\r\n"
            "SentOK: 99-12-31 23:59:58 1 x FAX-ANY \"Sent OK\" <1F 2 1:02:03 JSMITH LINE1\r\n"
            "Tried: 05-01-02 10:00:00 2 x FAX\r\n"
            "; a comment\r\n"
            "SentEr: 05-01-02 24:00:00 2 x nosuch text,<zz,3,0:60:00,\"A B\",SECONDNAMELONG\r\n"
            "RecdOK: 99-13-01\r\n"
            "[OTHER]\r\nSentOK: 01-01-01 00:00:00 1\r\n");
  CRMSGHISTORY h[4];
  std::memset(h, 0, sizeof h);
  short count = 0;
  ASSERT_EQ(CrxGetMsgHistory(session_, 1, "msg1", 0, 0, 4, &count, nullptr, h), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(h[0].kind, 1);
  EXPECT_EQ(h[0].year, 1999);
  EXPECT_EQ(h[0].month, 12);
  EXPECT_EQ(h[0].day, 31);
  EXPECT_EQ(h[0].second, 58);
  EXPECT_EQ(h[0].itemNumber, 1);
  EXPECT_EQ(h[0].routeCode, 100);
  EXPECT_STREQ(h[0].text, "Sent OK");
  EXPECT_EQ(h[0].code, 0x1F);
  EXPECT_EQ(h[0].count, 2);
  EXPECT_EQ(h[0].duration, 3723);
  EXPECT_STREQ(h[0].firstName, "JSMITH");
  // Invalid time, unknown route, a code without '<', minutes 60.
  EXPECT_EQ(h[1].kind, 4);
  EXPECT_EQ(h[1].year, 2005);
  EXPECT_EQ(h[1].hour, 0);
  EXPECT_EQ(h[1].routeCode, 0);
  EXPECT_EQ(h[1].code, 0);
  EXPECT_EQ(h[1].count, 3);
  EXPECT_EQ(h[1].duration, 0);
  EXPECT_STREQ(h[1].firstName, "A B");
  EXPECT_EQ(h[2].kind, 2);
  EXPECT_EQ(h[2].year, 0);
  // All kinds and a filter on the item number.
  ASSERT_EQ(CrxGetMsgHistory(session_, 1, "MSG1", 2, 1, 4, &count, nullptr, h), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(h[0].kind, 7);
  EXPECT_EQ(h[0].routeCode, 2);
  EXPECT_EQ(h[1].kind, 4);
  // The maximum bounds the records, not the count.
  ASSERT_EQ(CrxGetMsgHistory(session_, 1, "MSG1", 0, 1, 1, &count, nullptr, h), 0);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(CrxGetMsgHistory(session_, 1, "NONE", 0, 0, 4, &count, nullptr, h), 0xF70E);
  WriteFile(OutDir() + "MSG2.CTL", "[CORVANE]\r\n");
  ASSERT_EQ(CrxGetMsgHistory(session_, 1, "MSG2", 0, 0, 4, &count, nullptr, h), 0);
  EXPECT_EQ(count, 0);
}

void CrashNow() { ::_exit(3); }

TEST_F(Lists, ACrashDuringAnUpdateLeavesAReadableList) {
  const std::string before = kHeader + Entry("OLD.TXT", "OK");
  WriteFile(OutDir() + "MSGDIR.CTL", before);
  crmail::Session* session = crmail::FindSession(session_);
  ASSERT_NE(session, nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Dies while holding the locks, after the new list text is built.
    crmail::SetListUpdateHook(CrashNow);
    crmail::AddMessageEntry(*session, OutDir(), "NEW", 2, nullptr, "");
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(List(), before);
  short count = 0;
  EXPECT_EQ(CrxGetMsgList(session_, 1, 5, &count, nullptr), 0);
  EXPECT_EQ(count, 1);
  // The locks died with the process: the next update goes through.
  EXPECT_EQ(crmail::AddMessageEntry(*session, OutDir(), "NEW", 2, nullptr, ""), 0);
  EXPECT_EQ(CrxGetMsgList(session_, 1, 5, &count, nullptr), 0);
  EXPECT_EQ(count, 2);
}

TEST_F(Lists, UpdatesReplaceTheFileInsteadOfRewritingIt) {
  // A reader that opened the list before an update still reads the old
  // list whole.
  WriteFile(OutDir() + "MSGDIR.CTL", kHeader + Entry("OLD.TXT", "OK"));
  platform::File reader;
  ASSERT_EQ(reader.Open(OutDir() + "MSGDIR.CTL", platform::FileAccess::read,
                        platform::FileShare::denyNone, platform::FileCreate::openExisting),
            platform::FileCause::none);
  crmail::Session* session = crmail::FindSession(session_);
  ASSERT_EQ(crmail::RemoveMessageEntry(*session, OutDir(), "OLD"), 0);
  std::string old(200, '\0');
  long n = reader.Read(old.data(), old.size());
  old.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  EXPECT_EQ(old, kHeader + Entry("OLD.TXT", "OK"));
  EXPECT_EQ(List(), kHeader);
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

// An addition appends one whole entry to the list file it finds: the file
// stays (its inode and every earlier byte), however long the list.  The
// names already listed are still refused, also after another writer
// changed the list.
TEST_F(Lists, AnAddAppendsOneWholeEntryToTheListFile) {
  const std::string before = kHeader + Entry("OLD.TXT", "OK");
  WriteFile(OutDir() + "MSGDIR.CTL", before);
  crmail::Session* session = crmail::FindSession(session_);
  ASSERT_NE(session, nullptr);
  const ino_t inode = Inode(OutDir() + "MSGDIR.CTL");
  ASSERT_NE(inode, 0u);
  constexpr int kAdds = 60;
  for (int i = 0; i < kAdds; ++i) {
    char name[9];
    std::snprintf(name, sizeof name, "~MAIL%03d", i);
    ASSERT_EQ(crmail::AddMessageEntry(*session, OutDir(), name, 2, nullptr, "Subject"), 0) << i;
  }
  EXPECT_EQ(Inode(OutDir() + "MSGDIR.CTL"), inode);
  const std::string list = List();
  EXPECT_EQ(list.compare(0, before.size(), before), 0);
  short count = 0;
  EXPECT_EQ(CrxGetMsgList(session_, 1, 200, &count, nullptr), 0);
  EXPECT_EQ(count, kAdds + 1);
  EXPECT_EQ(Count(list, "[DOCUMENT]"), static_cast<std::size_t>(kAdds + 1));

  EXPECT_NE(crmail::AddMessageEntry(*session, OutDir(), "~mail007", 2, nullptr, ""), 0);
  EXPECT_NE(crmail::AddMessageEntry(*session, OutDir(), "OLD", 2, nullptr, ""), 0);
  // Another writer appends an entry of its own: that name is taken too.
  {
    std::ofstream out(OutDir() + "MSGDIR.CTL", std::ios::binary | std::ios::app);
    out << Entry("THEIRS.TXT", "Su");
  }
  EXPECT_NE(crmail::AddMessageEntry(*session, OutDir(), "THEIRS", 2, nullptr, ""), 0);
  // A removal replaces the list; the name is free again, the others not.
  ASSERT_EQ(crmail::RemoveMessageEntry(*session, OutDir(), "OLD"), 0);
  EXPECT_EQ(crmail::AddMessageEntry(*session, OutDir(), "OLD", 2, nullptr, ""), 0);
  EXPECT_NE(crmail::AddMessageEntry(*session, OutDir(), "~MAIL059", 2, nullptr, ""), 0);
  EXPECT_EQ(CrxGetMsgList(session_, 1, 200, &count, nullptr), 0);
  EXPECT_EQ(count, kAdds + 2);
}

// An addition after this process's own ones knows the list's end from
// them; once another writer left the list without a last line end, the
// next addition still ends that line before its entry, and the addition
// after that appends to the list as it is then.
TEST_F(Lists, AnAddAfterAnotherWriterLeftNoLastLineEndKeepsThatLineWhole) {
  WriteFile(OutDir() + "MSGDIR.CTL", kHeader);
  crmail::Session* session = crmail::FindSession(session_);
  ASSERT_NE(session, nullptr);
  ASSERT_EQ(crmail::AddMessageEntry(*session, OutDir(), "FIRST", 2, nullptr, "a"), 0);
  ASSERT_EQ(crmail::AddMessageEntry(*session, OutDir(), "SECOND", 2, nullptr, "b"), 0);
  std::string theirs = Entry("THEIRS.TXT", "Su", "SEND", "Subject: c");
  {
    std::ofstream out(OutDir() + "MSGDIR.CTL", std::ios::binary | std::ios::app);
    out << theirs;
  }
  const std::string before = List();
  ASSERT_EQ(crmail::AddMessageEntry(*session, OutDir(), "THIRD", 2, nullptr, "d"), 0);
  ASSERT_EQ(crmail::AddMessageEntry(*session, OutDir(), "FOURTH", 2, nullptr, "e"), 0);
  const std::string list = List();
  EXPECT_EQ(list.compare(0, before.size(), before), 0);
  EXPECT_EQ(list.compare(before.size(), 4, "\r\n\r\n"), 0);
  EXPECT_NE(list.find("Subject: c\r\n"), std::string::npos);
  short count = 0;
  EXPECT_EQ(CrxGetMsgList(session_, 1, 200, &count, nullptr), 0);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(Count(list, "[DOCUMENT]"), 5u);
  EXPECT_NE(crmail::AddMessageEntry(*session, OutDir(), "THEIRS", 2, nullptr, ""), 0);
  EXPECT_NE(crmail::AddMessageEntry(*session, OutDir(), "FOURTH", 2, nullptr, ""), 0);
}

// A writer killed at any moment of its additions leaves a list that reads
// whole: every entry in it complete.
TEST_F(Lists, AKillDuringAdditionsLeavesAListThatReadsWhole) {
  WriteFile(OutDir() + "MSGDIR.CTL", kHeader);
  crmail::Session* session = crmail::FindSession(session_);
  ASSERT_NE(session, nullptr);
  for (int round = 0; round < 12; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0; i < 4000; ++i) {
        char name[9];
        std::snprintf(name, sizeof name, "K%02d%04d", round, i);
        crmail::AddMessageEntry(*session, OutDir(), name, 2, nullptr,
                                std::string(static_cast<std::size_t>(i % 97), 's'));
      }
      ::_exit(0);
    }
    ::usleep(static_cast<useconds_t>(2000 + 1500 * round));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const std::string list = List();
    short count = 0;
    ASSERT_EQ(CrxGetMsgList(session_, 1, 32000, &count, nullptr), 0) << "round " << round;
    EXPECT_EQ(static_cast<std::size_t>(count), Count(list, "[DOCUMENT]")) << "round " << round;
    EXPECT_EQ(Count(list, "[DOCUMENT]"), Count(list, "\r\nSubject: ")) << "round " << round;
  }
  EXPECT_TRUE(Reports().empty());
}

TEST(HistoryWords, DurationsAsATable) {
  struct Row {
    const char* word;
    int16_t duration;
  } rows[] = {
      {"1:02:03", 3723},
      {"0:60:00", 0},  // minutes out of range
      {"-1:00:00", 0},  // hours negative
      {"18:12:15", static_cast<int16_t>(-1)},  // 65535 s, kept in 16 bits
      // Hours beyond a long (a damaged line): the low 16 bits, never an
      // overflow.
      {"99999999999999999999:00:00", static_cast<int16_t>(-3600)},
  };
  for (const Row& row : rows) {
    CRMSGHISTORYEX record;
    std::memset(&record, 0, sizeof record);
    crmail::ParseHistoryWords(std::string("05-01-02 10:00:00 1 x FAX t <1 1 ") + row.word,
                              &record);
    EXPECT_EQ(record.duration, row.duration) << row.word;
  }
}

}  // namespace
