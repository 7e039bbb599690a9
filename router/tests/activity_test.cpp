/*
 * Exercises CListBoxActivity: its line limit, time stamps, plain and owner-drawn forms, the
 * copying of logged lines to a server log, its listener, and the parsing of a drawn line. Lines()
 * shows what the list holds for display, while the file shows what was copied, and the tests check
 * the two separately because they follow different rules. Expected stamps rely on the fixture's
 * clock standing at 05-03-14 09:30:05 until a test advances it.
 */
#include "router/activity.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "msgkit/service.h"
#include "routertest.h"

namespace {

using routertest::RouterTest;
using testsupport::ReadFile;

// The stamp of a mail-side line at the fixture's starting time. It ends in a space, so the
// expected text is appended directly.
const std::string kMailStamp = "05-03-14 09:30:05  MGWMAIL    - (I) - ";

// Splits at CRLF. A tail without its CRLF gets a marker, so a torn last line fails the comparison
// instead of passing as a whole one: "a\r\nb" gives "a" and "UNTERMINATED:b". A final CRLF adds no
// empty line, and an empty file gives none.
std::vector<std::string> FileLines(const std::string& path) {
  std::vector<std::string> lines;
  const std::string text = ReadFile(path);
  for (std::string::size_type at = 0; at < text.size();) {
    const std::string::size_type end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back("UNTERMINATED:" + text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

class ActivityTest : public RouterTest {
 protected:
  std::string serverLog_ = install_.file("server.log");
  // A router list as the main dialog sets it up.
  void RouterList(CListBoxActivity& list, const std::string& activityFile) {
    // An empty name leaves the list without a log, which also changes how plain lines look: their
    // text is then indented by three spaces.
    list.SetActivityFile(activityFile);
    list.SetMailSource();
    list.SetLineLimit(7);
    list.SetPlainMode();
  }
};

TEST_F(ActivityTest, KeepsTheSevenNewestLines) {
  CListBoxActivity list;
  RouterList(list, "");
  // Nine lines against a limit of seven: 1 and 2 fall out, 3 to 9 stay in order.
  for (int i = 1; i <= 9; ++i) list.AddLine("line " + std::to_string(i), 0, "");
  std::vector<std::string> expected;
  for (int i = 3; i <= 9; ++i) expected.push_back("   line " + std::to_string(i));
  EXPECT_EQ(list.Lines(), expected);
  EXPECT_EQ(list.GetCount(), 7);
}

TEST_F(ActivityTest, TimeStampsOfBothSides) {
  CListBoxActivity list;
  EXPECT_EQ(list.FormatTimeStamp(), kMailStamp);  // no label set yet
  list.SetFaxSource();
  EXPECT_EQ(list.FormatTimeStamp(), "05-03-14 09:30:05  MGWOLE     - (I) - ");
  EXPECT_EQ(list.IsFaxSource(), 1);
  list.SetMailSource();
  EXPECT_EQ(list.FormatTimeStamp(), kMailStamp);
  EXPECT_EQ(list.IsFaxSource(), 0);
  // The stamp follows the clock: a second later, a minute and a day on.
  clock_->Advance(1000);
  EXPECT_EQ(list.FormatTimeStamp(), "05-03-14 09:30:06  MGWMAIL    - (I) - ");
  // Fractions of a second are cut, not rounded: 1000 + 999 ms still shows :06. The next step adds
  // a day, a minute and 1 ms, which completes the second and gives 09:31:07 on the following day.
  clock_->Advance(999);
  EXPECT_EQ(list.FormatTimeStamp(), "05-03-14 09:30:06  MGWMAIL    - (I) - ");
  clock_->Advance((24 * 3600 + 60) * 1000LL + 1);
  EXPECT_EQ(list.FormatTimeStamp(), "05-03-15 09:31:07  MGWMAIL    - (I) - ");
}

// With a file set, the shown line has exactly the log's form. Without one, the three-space indent
// stands before the text and after any stamp.
TEST_F(ActivityTest, PlainLinesInTheServerLogForm) {
  struct Row {
    bool file;
    int withTime;
    const char* text;
    const char* line;
  } rows[] = {
      {true, 1, "Status reply returned",
       "05-03-14 09:30:05  MGWMAIL    - (I) - Status reply returned"},
      {false, 1, "Status reply returned",
       "05-03-14 09:30:05  MGWMAIL    - (I) -    Status reply returned"},
      {true, 0, "Status reply returned", "Status reply returned"},
      {false, 0, "Status reply returned", "   Status reply returned"},
      {true, 1, "", ""},  // no stamp for an empty text
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    CListBoxActivity list;
    RouterList(list, row.file ? serverLog_ : "");
    list.AddLine(row.text, row.withTime, "27");  // plain mode drops the icon
    EXPECT_EQ(list.Lines(), std::vector<std::string>{row.line});
  }
}

// Without plain mode a line is icon, tab, stamp, tab, text, and for a state line a backspace and
// the state. The stamp field stays empty when no time is asked for, but its tab remains.
TEST_F(ActivityTest, OwnerDrawnLines) {
  CService service;
  service.Description = "SMTP Mail";
  CListBoxActivity list;
  std::string state = "overwritten";
  // The state argument is output only: the old content is replaced by the word for 1, 0 or 2.
  list.AddServiceStateLine(&service, 1, 27, state, 0, "");
  EXPECT_EQ(state, "enabled");
  list.AddServiceStateLine(&service, 0, 27, state, 0, "");
  EXPECT_EQ(state, "disabled");
  // A non-empty last argument replaces the icon number, so 05 appears here and not 27.
  list.AddServiceStateLine(&service, 2, 27, state, 0, "05");
  EXPECT_EQ(state, "unused");
  list.AddServiceLine(&service, 27, "text", 0, "");
  list.AddServiceLine(&service, 3, "text", 1, "");
  // A null service adds no line at all, whereas the empty text below still adds one with empty
  // fields. Eight calls therefore leave six lines.
  list.AddServiceLine(nullptr, 27, "text", 1, "");
  list.AddServiceStateLine(nullptr, 1, 27, state, 0, "");
  list.AddLineNoWait("", 1, "");
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{
                              "27\t\tSMTP Mail\benabled",
                              "27\t\tSMTP Mail\bdisabled",
                              "05\t\tSMTP Mail\bunused",
                              "27\t\tSMTP Mail       text",
                              "03\t" + kMailStamp + "\tSMTP Mail       text",
                              "\t\t",
                          }));
}

// The ids stand for "enabled", "disabled" and "unused". Extra text or the service's description
// follows the string with no separator, so a caller must supply its own space. In plain mode the
// variants with and without an icon give the same line.
TEST_F(ActivityTest, LinesByStringId) {
  CService service;
  service.Description = "SMTP Mail";
  CListBoxActivity list;
  list.SetPlainMode();
  list.AddLineId(61473, 0, "");
  list.AddLineIdText(61474, " now", 0, "");
  list.AddServiceLineId(&service, 27, 61476, 0, "");
  list.AddServiceLineIdNoIcon(&service, 27, 61476, 0);
  EXPECT_EQ(list.Lines(), (std::vector<std::string>{"   enabled", "   disabled now",
                                                    "   unusedSMTP Mail", "   unusedSMTP Mail"}));
}

// Each limit is tested on both sides: 5 and 6 characters, 255 and 256, and a run of 39 and 40
// hyphens. The limits govern the copy alone.
TEST_F(ActivityTest, OnlyLoggedLinesOfSixTo255CharactersAreCopied) {
  struct Row {
    std::string text;
    bool copied;
  } rows[] = {
      {std::string(5, 'a'), false},
      {std::string(6, 'a'), true},
      {std::string(255, 'b'), true},
      {std::string(256, 'c'), false},
      {"x" + std::string(40, '-') + "x", false},
      {"x" + std::string(39, '-') + "x", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.size());
    // Rows share one log path; a line left by the row before would spoil both the exact comparison
    // and the check that no file exists.
    std::filesystem::remove(serverLog_);
    CListBoxActivity list;
    RouterList(list, serverLog_);
    list.AddLogLine(row.text, 0, "");
    EXPECT_EQ(list.Lines(), std::vector<std::string>{row.text});  // always shown
    if (row.copied) {
      EXPECT_EQ(ReadFile(serverLog_), row.text + "\r\n");
    } else {
      EXPECT_FALSE(std::filesystem::exists(serverLog_));
    }
  }
}

TEST_F(ActivityTest, ThreeCoresAndTheLoggedFlag) {
  CListBoxActivity list;
  RouterList(list, serverLog_);
  list.AddLogLine("logged line", 1, "");
  EXPECT_EQ(list.WasLastLineLogged(), 1);
  // This call leaves the flag as the previous line set it, while AddLine below clears it. Neither
  // text reaches the file, though both are long enough to be copied.
  list.AddLineNoWait("quiet line", 1, "");
  EXPECT_EQ(list.WasLastLineLogged(), 1);
  list.AddLine("plain line", 1, "");
  EXPECT_EQ(list.WasLastLineLogged(), 0);
  list.AddLogLineIdText(61473, " again", 0, "");
  EXPECT_EQ(list.WasLastLineLogged(), 1);
  EXPECT_EQ(FileLines(serverLog_),
            (std::vector<std::string>{kMailStamp + "logged line", "enabled again"}));
}

// The log path is PathServerLog in [Corvane]; the File entry in [Activity] is ignored. With
// neither present, a new list has no log and the earlier file keeps its single line.
TEST_F(ActivityTest, TheServerLogComesFromDriverIni) {
  WriteDriverIni("[Corvane]\r\nPathServerLog=" + serverLog_ + "\r\n[Activity]\r\nFile=" +
                 install_.file("activity.txt") + "\r\n");
  CListBoxActivity list;
  EXPECT_EQ(list.ActivityFile(), serverLog_);
  list.SetPlainMode();
  list.AddLogLine("Status reply returned", 0, "");
  EXPECT_EQ(ReadFile(serverLog_), "Status reply returned\r\n");
  EXPECT_FALSE(std::filesystem::exists(install_.file("activity.txt")));

  WriteDriverIni("");
  CListBoxActivity none;
  EXPECT_EQ(none.ActivityFile(), "");
  none.AddLogLine("Status reply returned", 0, "");
  EXPECT_EQ(FileLines(serverLog_).size(), 1u);
}

// CR and LF each become a space, so outside text stays within one log line. Tab and backspace
// separate the fields of a drawn line, so they are replaced in a description too.
TEST_F(ActivityTest, OutsideTextCannotForgeLines) {
  CListBoxActivity list;
  RouterList(list, serverLog_);
  list.AddLogLine("From Eve\r\n05-03-14 09:30:05  MGWMAIL    - (I) - forged", 0, "");
  CService service;
  service.Description = "Mail\tfake\bcolumn";
  CListBoxActivity drawn;
  std::string state;
  drawn.AddServiceStateLine(&service, 1, 27, state, 0, "");
  EXPECT_EQ(FileLines(serverLog_),
            std::vector<std::string>{"From Eve  05-03-14 09:30:05  MGWMAIL    - (I) - forged"});
  EXPECT_EQ(drawn.Lines(), std::vector<std::string>{"27\t\tMail fake column\benabled"});
}

TEST_F(ActivityTest, LinesFromTwoThreadsAreCopiedWhole) {
  CListBoxActivity list;
  RouterList(list, serverLog_);
  auto writer = [&list](const std::string& side) {
    for (int i = 0; i < 300; ++i) list.AddLogLine(side + " line " + std::to_string(i), 1, "");
  };
  std::thread mail(writer, "mail");
  std::thread fax(writer, "fax");
  mail.join();
  fax.join();
  EXPECT_EQ(list.GetCount(), 7);
  const std::vector<std::string> lines = FileLines(serverLog_);
  ASSERT_EQ(lines.size(), 600u);
  // The order between the threads is open, so lines are looked up in a set. Exactly 600 lines with
  // all 600 expected texts among them means none was lost, doubled or mixed with another.
  std::set<std::string> seen(lines.begin(), lines.end());
  for (const char* side : {"mail", "fax"}) {
    for (int i = 0; i < 300; ++i) {
      EXPECT_TRUE(seen.count(kMailStamp + side + " line " + std::to_string(i)))
          << side << " " << i;
    }
  }
}

// Writes each call down as text, so order and drop counts can be compared at once: "+1    c" is
// one line dropped, a space, then the indented line "   c".
class RecordingListener : public ActivityListener {
 public:
  void LineAdded(const std::string& line, int dropped) override {
    events.push_back("+" + std::to_string(dropped) + " " + line);
  }
  void Cleared() override { events.push_back("clear"); }
  std::vector<std::string> events;
};

TEST_F(ActivityTest, ListenerSeesTheLinesHeldThenEveryChange) {
  CListBoxActivity list;
  list.SetLineLimit(2);
  list.SetPlainMode();
  list.AddLine("a", 0, "");
  RecordingListener listener;
  // Attaching replays the present state as a clear followed by the lines held, so a listener needs
  // no separate first read. With a limit of two, "c" then pushes out one line; after detaching,
  // "d" goes unreported.
  list.SetListener(&listener);
  list.AddLine("b", 0, "");
  list.AddLine("c", 0, "");
  list.ResetContent();
  list.SetListener(nullptr);
  list.AddLine("d", 0, "");
  EXPECT_EQ(listener.events, (std::vector<std::string>{"clear", "+0    a", "+0    b",
                                                       "+1    c", "clear"}));
}

// An icon field of three characters is discarded, yet the fields after it are still read. A line
// without tabs is text as a whole.
TEST_F(ActivityTest, ParsesOwnerDrawnItems) {
  struct Row {
    const char* line;
    const char *icon, *stamp, *text, *status;
  } rows[] = {
      {"27\t\tSMTP Mail\benabled", "27", "", "SMTP Mail", "enabled"},
      {"27\t05-03-14 09:30:05\tSMTP Mail       text", "27", "05-03-14 09:30:05",
       "SMTP Mail       text", ""},
      {"\t\ttext", "", "", "text", ""},
      {"123\tstamp\tx\by", "", "stamp", "x", "y"},
      {"plain text", "", "", "plain text", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const ActivityItem item = ParseActivityItem(row.line);
    EXPECT_EQ(item.icon, row.icon);
    EXPECT_EQ(item.stamp, row.stamp);
    EXPECT_EQ(item.hasStamp, *row.stamp != '\0');
    EXPECT_EQ(item.text, row.text);
    EXPECT_EQ(item.status, row.status);
  }
}

}  // namespace
