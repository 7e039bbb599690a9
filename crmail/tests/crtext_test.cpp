// The text-file readers, shared opens, the CORVANE.INI search, formats,
// time and scans.
#include "crmail/crtext.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/fs.h"
#include "testsupport/testsupport.h"

using namespace crmail;
using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// An empty line must still make ReadTextLine return true, because the loop ends at the first
// false. The case "trailing  \t\r\n\n" relies on this to get its second, empty entry.
std::vector<std::string> Lines(const std::string& data) {
  MemoryReader in(data);
  std::vector<std::string> lines;
  std::string line;
  while (ReadTextLine(in, &line)) lines.push_back(line);
  return lines;
}

// Control bytes and 0x7F become blanks and blanks at the end are dropped, so the 0x01 before the
// LF leaves no trace in "a b c". Bytes above 0x7F are kept. A line of 300 characters is cut to 280
// and its last 20 are discarded, so the next read gives "next" and not the remainder.
TEST(ReadTextLine, CleansAndCutsLines) {
  struct Case {
    std::string data;
    std::vector<std::string> lines;
  } cases[] = {
      {"abc\r\ndef\n", {"abc", "def"}},
      {"last line without LF", {"last line without LF"}},
      {"a\tb\x7f" "c\x01\n", {"a b c"}},
      {"trailing  \t\r\n\n", {"trailing", ""}},
      {"\xe9t\xe9\n", {"\xe9t\xe9"}},
      {std::string(300, 'x') + "\nnext\n", {std::string(280, 'x'), "next"}},
  };
  // The message shows 30 characters at most, which keeps the 300-character case readable on
  // failure.
  for (const auto& c : cases) EXPECT_EQ(Lines(c.data), c.lines) << c.data.substr(0, 30);
}

// Shared by the key tests below. The commented and the indented AllUserArea stand before the real
// one, so a search that accepted either would return the wrong path. "Later:" lies in the next
// paragraph to show where a search has to stop.
const std::string kIni =
    "[FIRST]\r\n"
    "Sysman = prog.exe\r\n"
    "[SERVER]\r\n"
    "; AllUserArea: /commented/\r\n"
    " AllUserArea: /indented/\r\n"
    "\r\n"
    "RequestArea=/req\r\n"
    "AllUserArea:   /users/\r\n"
    "Trace:\r\n"
    "Empty:\r\n"
    "[NEXT]\r\n"
    "Later: x\r\n";

TEST(ReadKeyLine, KeysWithTheirSeparatorInAnyOrder) {
  MemoryReader in(kIni);
  std::string line;
  long long behind = 0;
  // The paragraph name is matched without regard to case, while the line comes back as the file
  // spells it. The offset in behind is the start for each key search that follows, which is why
  // the keys can be asked for in any order.
  ASSERT_TRUE(FindParagraph(in, "[server]", &line, &behind));
  EXPECT_EQ(line, "[SERVER]");
  std::string value;
  // Comment and indented lines are skipped; any order from one offset.
  EXPECT_TRUE(ReadKeyText(in, "RequestArea=", &value, 255, behind));
  EXPECT_EQ(value, "/req");
  EXPECT_TRUE(ReadKeyText(in, "allUSERarea:", &value, 255, behind));
  // The three blanks after the colon are not part of the value.
  EXPECT_EQ(value, "/users/");
  // The equals form is not found with the colon key.
  EXPECT_FALSE(ReadKeyText(in, "RequestArea:", &value, 255, behind));
  // The search stops at the next paragraph.
  EXPECT_FALSE(ReadKeyLine(in, "Later:", &line, behind));
  // A failed search empties the line instead of leaving the last one read in it.
  EXPECT_TRUE(line.empty());
  // The failed search also puts the reader back at the offset it started from, not at the
  // paragraph where it stopped.
  EXPECT_EQ(in.Tell(), behind);
  // The value is cut to the buffer.
  EXPECT_TRUE(ReadKeyText(in, "AllUserArea:", &value, 3, behind));
  // The limit counts characters of the value: with 3, "/users/" becomes "/us", with no place set
  // aside for a terminator.
  EXPECT_EQ(value, "/us");
}

TEST(ReadKeyLine, SysmanWithEqualsIsNotAColonKey) {
  MemoryReader in(kIni);
  std::string line;
  long long behind = 0;
  ASSERT_TRUE(FindParagraph(in, "[FIRST]", &line, &behind));
  // The separator is part of the key. In "Sysman = prog.exe" a blank follows the name, so
  // "Sysman:" does not match, while the bare "Sysman" does and leaves it to ValueOf to step over
  // the blanks and the equals sign.
  EXPECT_FALSE(ReadKeyLine(in, "Sysman:", &line, behind));
  EXPECT_TRUE(ReadKeyLine(in, "Sysman", &line, behind));
  EXPECT_EQ(ValueOf(line).value(), "prog.exe");
}

TEST(ReadKeyFlag, FlagWords) {
  struct Case {
    const char* word;
    // No value means that the word is not a flag. "2" belongs here although it is a number,
    // whereas the empty word counts as on.
    std::optional<int> flag;
  } cases[] = {{"", 1},     {"y", 1},    {"YES", 1}, {"true", 1}, {"On", 1},
               {"1", 1},    {"N", 0},    {"no", 0},  {"FALSE", 0}, {"off", 0},
               {"0", 0},    {"maybe", std::nullopt}, {"2", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(FlagWordValue(c.word), c.flag) << c.word;

  MemoryReader in(kIni);
  std::string line;
  long long behind = 0;
  ASSERT_TRUE(FindParagraph(in, "[SERVER]", &line, &behind));
  // 7 is neither of the two flag values, so the checks can tell a flag that was written from one
  // left alone.
  int flag = 7;
  EXPECT_TRUE(ReadKeyFlag(in, "Trace:", &flag, behind));
  EXPECT_EQ(flag, 1);  // nothing behind the colon
  flag = 7;
  EXPECT_FALSE(ReadKeyFlag(in, "RequestArea=", &flag, behind));  // "/req" is no flag
  // A word that is no flag leaves the caller's value as it was, so a default set beforehand
  // survives.
  EXPECT_EQ(flag, 7);
  EXPECT_FALSE(ReadKeyFlag(in, "Missing:", &flag, behind));
}

// Quotes hold blanks together and stay part of the word. Between words, blanks and a single comma
// are skipped: in "one ,, two" the next word starts at offset 5, the second comma, so the rest is
// ", two".
TEST(NextWord, QuotesCommasAndBlanks) {
  struct Case {
    std::string text;
    std::string word;
    std::string rest;  // text of the next word onwards, "" for none
  } cases[] = {
      {"C:/a b/prog.exe -x", "C:/a", "b/prog.exe -x"},
      {"\"C:/a b/prog.exe -x\" tail", "\"C:/a b/prog.exe -x\"", "tail"},
      {"one, two", "one", "two"},
      {"one ,, two", "one", ", two"},
      {"last", "last", ""},
  };
  for (const auto& c : cases) {
    Word w = NextWord(c.text);
    EXPECT_EQ(w.text, c.word) << c.text;
    // npos marks that no word follows. It has to be tested first, since substr throws for a start
    // beyond the end of the string.
    std::string rest = w.next == std::string_view::npos ? "" : c.text.substr(w.next);
    EXPECT_EQ(rest, c.rest) << c.text;
  }
}

// Leading blanks and tabs are skipped and reading stops at the first character that is no hex
// digit. Of nine digits the first eight count, because a ninth would not fit 32 bits. Text without
// digits gives 0, which a caller cannot tell from a real zero.
TEST(ParseHex, DigitsUpToOverflow) {
  EXPECT_EQ(ParseHex("  \t1aF"), 0x1AFu);
  EXPECT_EQ(ParseHex("ffz9"), 0xFFu);
  EXPECT_EQ(ParseHex("123456789"), 0x12345678u);
  EXPECT_EQ(ParseHex("x"), 0u);
}

// Names and extensions are found in either case. Code 0 stands for no format: the name "invalid"
// and an unknown name both give it, and an unknown code such as 12 gives the name "invalid" in
// return.
TEST(Formats, LookupsByCodeNameAndExtension) {
  EXPECT_EQ(FormatByExtension("tif"), 50);
  EXPECT_EQ(FormatByExtension("BMP"), 51);
  EXPECT_EQ(FormatByName("tiff-fine"), 6);
  EXPECT_EQ(FormatByName("invalid"), 0);
  EXPECT_EQ(FormatByName("nonsense"), 0);
  EXPECT_STREQ(FormatExtension(kFormatEpson), "EPN");
  EXPECT_STREQ(FormatName(67), "TIFF-2D");
  EXPECT_STREQ(FormatName(12), "invalid");
  EXPECT_TRUE(FormatByCode(11));
  EXPECT_FALSE(FormatByCode(0));
  EXPECT_FALSE(FormatByCode(12));
}

// Years 1979 and 2081 are refused. Two-digit years are completed to either century, 21 to 2021 and
// 99 to 1999, and SplitTime gives back the full year. The case with hour 24 uses year 21, which is
// accepted further down, so the hour alone is refused.
TEST(MakeTime, RangesAndTwoDigitYears) {
  EXPECT_FALSE(MakeTime(2081, 1, 1, 0, 0, 0));
  EXPECT_FALSE(MakeTime(2021, 13, 1, 0, 0, 0));
  EXPECT_FALSE(MakeTime(21, 1, 1, 24, 0, 0));
  EXPECT_FALSE(MakeTime(1979, 1, 1, 0, 0, 0));
  auto a = MakeTime(21, 1, 5, 8, 0, 0);
  auto b = MakeTime(2021, 1, 5, 8, 0, 0);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  auto split = SplitTime(*a);
  ASSERT_TRUE(split);
  EXPECT_EQ(split->year, 2021);
  EXPECT_EQ(split->hour, 8);
  EXPECT_EQ(*MakeTime(99, 12, 31, 0, 0, 0), *MakeTime(1999, 12, 31, 0, 0, 0));
  EXPECT_FALSE(SplitTime(0));
}

// Backslashes turn into slashes, but a path with a drive letter has no mapping and fails.
// WithTrailingSlash accepts a backslash at the end as it is and adds nothing.
TEST(MapServerPath, BackslashesAndDriveLetters) {
  std::string mapped;
  EXPECT_TRUE(MapServerPath("\\\\SRV\\REQ", &mapped));
  EXPECT_EQ(mapped, "//SRV/REQ");
  EXPECT_TRUE(MapServerPath("/srv/Users/", &mapped));
  EXPECT_EQ(mapped, "/srv/Users/");
  EXPECT_FALSE(MapServerPath("C:\\CORVANE\\", &mapped));
  EXPECT_EQ(WithTrailingSlash("/a"), "/a/");
  EXPECT_EQ(WithTrailingSlash("/a\\"), "/a\\");
  // The length 6 is given because the literal holds a zero byte, at which the string would
  // otherwise end. CR, LF and the zero byte each become one blank, hence two blanks after the "a".
  EXPECT_EQ(OneLine(std::string("a\r\nb\0c", 6)), "a  b c");
}

// --- the CORVANE.INI search -----------------------------------------------

class FindServerIniTest : public ::testing::Test {
 protected:
  // Only the last part of the name is created, so a parent such as "profile" must be made before
  // "profile/WINDOWS".
  std::string Dir(const std::string& name, bool withIni) {
    std::string path = dir_.file(name);
    ::mkdir(path.c_str(), 0755);
    if (withIni) WriteFile(path + "/CORVANE.INI", "[SERVER]\r\n");
    return path;
  }
  TempDir dir_;
  // These members clear the search variables before a test body runs, so a CORVANE.INI on the
  // machine itself cannot be found through them. WINDIR is not among them; each test sets it.
  ScopedEnv init_{"INIT", std::nullopt};
  ScopedEnv profile_{"USERPROFILE", std::nullopt};
  ScopedEnv crvx_{"CRVXINIT", std::nullopt};
  ScopedEnv path_{"PATH", "/nonexistent-dir-for-tests"};
};

// Each step adds a directory that must win while the earlier ones stay in place, so every check
// proves precedence and not just presence. The steps run from the last place searched to the
// first.
TEST_F(FindServerIniTest, SearchOrder) {
  std::string windows = Dir("windows", false);
  ScopedEnv windir("WINDIR", windows);
  EXPECT_FALSE(FindServerIni());

  std::string pathDir = Dir("pathdir", true);
  // The directory that does not exist is passed over and the search goes on behind the colon.
  ScopedEnv path("PATH", "/nonexistent:" + pathDir);
  EXPECT_EQ(FindServerIni(), pathDir + "/");

  std::string init = Dir("init", true);
  ScopedEnv initEnv("INIT", init);
  EXPECT_EQ(FindServerIni(), init + "/");

  std::string crvx = Dir("crvx", true);
  ScopedEnv crvxEnv("CRVXINIT", crvx);
  EXPECT_EQ(FindServerIni(), crvx + "/");

  // The Windows directory comes before CRVXINIT ...
  WriteFile(windows + "/corvane.ini", "[SERVER]\r\n");
  // The file is written in small letters here, so both spellings of the name are found.
  EXPECT_EQ(FindServerIni(), windows + "/");

  // ... and the user profile's WINDOWS directory before everything.
  std::string profile = Dir("profile", false);
  std::string profileWindows = Dir("profile/WINDOWS", true);
  ScopedEnv profileEnv("USERPROFILE", profile);
  EXPECT_EQ(FindServerIni(), profileWindows + "/");
}

TEST_F(FindServerIniTest, SkipsDirectoriesOthersMayWrite) {
  ScopedEnv windir("WINDIR", Dir("windows", false));
  std::string open = Dir("open", true);
  ::chmod(open.c_str(), 0777);
  std::string sticky = Dir("sticky", true);
  ::chmod(sticky.c_str(), 01777);
  std::string safe = Dir("safe", true);
  {
    // The directory open to everyone comes first in the list, so finding the second shows that the
    // first was skipped and did not end the search. This list is separated by semicolons, unlike
    // PATH.
    ScopedEnv crvx("CRVXINIT", open + ";" + safe);
    EXPECT_EQ(FindServerIni(), safe + "/");
  }
  {
    ScopedEnv crvx("CRVXINIT", sticky);
    // The sticky bit makes the difference: mode 01777 is accepted where 0777 is not.
    EXPECT_EQ(FindServerIni(), sticky + "/");
  }
  // A file that anyone may change is no better.
  ::chmod((safe + "/CORVANE.INI").c_str(), 0666);
  ScopedEnv crvx("CRVXINIT", safe);
  // The directory is the one found above; only the mode of the file in it has changed.
  EXPECT_FALSE(FindServerIni());
}

// --- shared opens -------------------------------------------------------

TEST(OpenShared, WaitsOnTheClockWhileAnotherOpenRefuses) {
  TempDir dir;
  std::string path = dir.file("MSGDIR.CTL");
  WriteFile(path, "content\n");
  platform::FakeClock clock(1000);
  // The waiting inside OpenShared goes through the current clock, so the ten seconds pass without
  // the test taking that long.
  platform::SetCurrentClock(&clock);
  {
    // The exclusive hold lasts until the end of this block, after which the same path can be
    // opened again.
    platform::File holder;
    ASSERT_EQ(holder.Open(path, platform::FileAccess::readWrite,
                          platform::FileShare::exclusive),
              platform::FileCause::none);
    platform::FileCause cause{};
    EXPECT_EQ(OpenShared(10, path, "rb", &cause), nullptr);
    EXPECT_EQ(cause, platform::FileCause::accessDenied);
    // It waited the ten seconds, in steps, instead of spinning.
    EXPECT_GE(clock.SleptMillis(), 10000);
    // The margin of 100 ms leaves room for the last step to run past the limit.
    EXPECT_LE(clock.SleptMillis(), 10100);
  }
  // A missing file fails at once, without waiting.
  std::int64_t slept = clock.SleptMillis();
  EXPECT_EQ(OpenShared(10, dir.file("missing"), "rb"), nullptr);
  EXPECT_EQ(clock.SleptMillis(), slept);
  // Free again: a reader opens it and reads it through.
  auto file = OpenShared(10, path, "rb");
  ASSERT_NE(file, nullptr);
  std::string all;
  EXPECT_TRUE(file->ReadAll(&all));
  EXPECT_EQ(all, "content\n");
  // The clock is a local object, so the pointer to it must be withdrawn before the test returns.
  platform::SetCurrentClock(nullptr);
}

TEST(OpenShared, ModesAndTheirSharing) {
  TempDir dir;
  std::string path = dir.file("LOG");
  // An unknown mode fails and creates nothing, otherwise the "cb" below would meet an existing
  // file.
  EXPECT_EQ(OpenShared(0, path, "x"), nullptr);
  {
    auto created = OpenShared(0, path, "cb");
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->Write("one\r\n"));
    // "c" denies reading and writing while it is open.
    EXPECT_EQ(OpenShared(0, path, "rb"), nullptr);
  }
  // The first handle is closed by now, so this refusal comes from the file's existence and not
  // from sharing.
  EXPECT_EQ(OpenShared(0, path, "cb"), nullptr);  // exists now
  {
    auto append = OpenShared(0, path, "ab");
    ASSERT_NE(append, nullptr);
    EXPECT_TRUE(append->Write("two\r\n"));
    // Appending denies only writing.
    auto reader = OpenShared(0, path, "rb");
    EXPECT_NE(reader, nullptr);
    // A second append would need to write, which the first one denies.
    EXPECT_EQ(OpenShared(0, path, "ab"), nullptr);
  }
  EXPECT_EQ(testsupport::ReadFile(path), "one\r\ntwo\r\n");
}

// Reads, writes and seeks of one open file in any order land where the
// reader's position says, and a read that met the end sees what was added
// after a seek.
TEST(OpenShared, PositionsAcrossReadsWritesAndSeeks) {
  TempDir dir;
  std::string path = dir.file("LIST");
  // The lines start at offsets 0, 6, 11 and 17, and the file ends at 22. The positions checked
  // below follow from these.
  WriteFile(path, "[ONE]\nA: 1\n[TWO]\nB: 2\n");
  auto file = OpenShared(0, path, "r+b");
  ASSERT_NE(file, nullptr);
  std::string line;
  ASSERT_TRUE(ReadTextLine(*file, &line));
  EXPECT_EQ(line, "[ONE]");
  EXPECT_EQ(file->Tell(), 6);
  // The five bytes replace "A: 1\n" in place, at the reader's position 6. The new text has the
  // same length, so the next read starts exactly at "[TWO]".
  EXPECT_TRUE(file->Write("X: 9\n"));
  EXPECT_EQ(file->Tell(), 11);
  ASSERT_TRUE(ReadTextLine(*file, &line));
  EXPECT_EQ(line, "[TWO]");
  std::string rest;
  EXPECT_TRUE(file->ReadAll(&rest));
  EXPECT_EQ(rest, "B: 2\n");
  EXPECT_EQ(file->Get(), -1);
  EXPECT_TRUE(file->Write("C: 3\n"));
  // Offset 17 is the start of "B: 2". The seek is what lets the reader go on after it has met the
  // end.
  ASSERT_TRUE(file->Seek(17));
  EXPECT_TRUE(file->ReadAll(&rest));
  // ReadAll replaces the string it is given; the "B: 2\n" from the earlier read is not kept in
  // front.
  EXPECT_EQ(rest, "B: 2\nC: 3\n");
  ASSERT_TRUE(file->Seek(0));
  EXPECT_TRUE(file->ReadAll(&rest));
  EXPECT_EQ(rest, "[ONE]\nX: 9\n[TWO]\nB: 2\nC: 3\n");
  EXPECT_TRUE(file->Close());
  // A file longer than one read is read whole.
  std::string big(200000, 'x');
  WriteFile(path, big);
  auto reader = OpenShared(0, path, "rb");
  ASSERT_NE(reader, nullptr);
  // The one byte taken here is missing from the ReadAll that follows, which therefore returns
  // 199999.
  EXPECT_EQ(reader->Get(), 'x');
  EXPECT_TRUE(reader->ReadAll(&rest));
  EXPECT_EQ(rest.size(), big.size() - 1);
}

// The whole file, kept while it stays the same, read again when it changes.
TEST(ReadWholeShared, KeptUntilTheFileChanges) {
  TempDir dir;
  std::string path = dir.file("USER.INI");
  std::string content;
  EXPECT_FALSE(ReadWholeShared(0, path, &content));
  // "one" and "two" have the same length, so a change must be noticed even when the size stays the
  // same. The second read in each round covers the unchanged file.
  for (const char* text : {"one", "two", "three"}) {
    WriteFile(path, text);
    ASSERT_TRUE(ReadWholeShared(0, path, &content));
    EXPECT_EQ(content, text);
    ASSERT_TRUE(ReadWholeShared(0, path, &content));
    EXPECT_EQ(content, text);
  }
}

// Matching ignores case. MSG3 fails for want of a dot and ".MSG5.CTL" because it does not begin
// with MSG. Directories are left out by default, and with true as the last argument they are the
// only entries returned.
TEST(ScanFiles, ExtensionWildcardsNeedADot) {
  TempDir dir;
  for (const char* name : {"MSG1.CTL", "msg2.cpp", "MSG3", "MSG4.TXT", ".MSG5.CTL"})
    WriteFile(dir.file(name), "");
  ::mkdir(dir.file("MSGDIR.CX").c_str(), 0755);
  EXPECT_EQ(ScanFiles(dir.path(), "MSG*.C*"),
            (std::vector<std::string>{"MSG1.CTL", "msg2.cpp"}));
  EXPECT_EQ(ScanFiles(dir.path(), "MSG*.C*", true), (std::vector<std::string>{"MSGDIR.CX"}));
  EXPECT_EQ(CountStemFiles(dir.path(), "msg1"), 1);
  EXPECT_EQ(CountStemFiles(dir.path(), "MSG3"), 0);
  // Two files are deleted and the result is 0, so it reports success and is not a count.
  EXPECT_EQ(DeleteMatchingFiles(dir.path(), "MSG*.C*"), 0);
  EXPECT_TRUE(ScanFiles(dir.path(), "MSG*.C*").empty());
  // A directory that cannot be read gives -1, which keeps it apart from 0 for no match.
  EXPECT_EQ(CountStemFiles(dir.file("missing"), "X"), -1);
}

}  // namespace
