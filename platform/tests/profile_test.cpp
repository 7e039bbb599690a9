/*
 * Exercises the profile (INI file) functions on real files in a temporary directory, covering how
 * they read, write, list, cache and share them. Tests mostly put raw bytes on disk with WriteFile,
 * call the functions, then compare the returned values or the exact bytes left behind. Where a
 * cache test needs trusted times, SetOldTimes must run before WaitUntilTimesArePast, because
 * setting the times itself stamps the file with a new change time. The last test lets threads and
 * a forked child write to one file, and the child has to be forked before any thread starts.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/atomic_file.h"
#include "testsupport/testsupport.h"

namespace {

using platform::DeleteProfileSection;
using platform::ProfileKeys;
using platform::ProfileSections;
using platform::ReadProfileInt;
using platform::ReadProfileString;
using platform::WriteProfileString;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Gives a file modification and change times well in the past, so that the
// cache can trust them without comparing bytes.
void SetOldTimes(const std::string& path, long seconds = 1000000000) {
  // Access time comes first, modification time second. utimensat cannot set the change time: the
  // kernel stamps that with the present moment, so a caller that needs both times in the past must
  // also wait.
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Waits until the coarse clock that stamps files has passed the file's
// times, so that the cache may trust them.
void WaitUntilTimesArePast(const std::string& path) {
  // The times are taken once, before the loop, so the moment to wait for does not move.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  for (;;) {
    // The ordinary realtime clock can run ahead of the coarse one. With it the wait could end
    // while a new write would still receive the old stamp.
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // Strictly later, with nanoseconds deciding only when the seconds are equal: for a stamp of 5
    // s 200 ns, a clock at 5 s 200 ns still waits and one at 5 s 300 ns passes. Equality is not
    // enough, because another write in the same clock tick would get the same stamp.
    auto after = [&now](const timespec& t) {
      return now.tv_sec > t.tv_sec || (now.tv_sec == t.tv_sec && now.tv_nsec > t.tv_nsec);
    };
    // Both times count: after SetOldTimes the modification time is long past, but the change time
    // is only moments old.
    if (after(st.st_mtim) && after(st.st_ctim)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Renaming a new file over an old one changes the inode number, so an equal number before and
// after a write shows that the file was not replaced. Gives 0 if stat fails.
ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A settings file with every kind of line the readers meet.  "\xC9" is
// Windows-1252 E acute, "\xE9" e acute.
const char kSample[] =
    "; settings of the gateway\r\n"
    "orphan=before any section\r\n"
    "[General]\r\n"
    "AppName =   Mail Gateway   \r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "EmptyQuotes=\"\"\r\n"
    "Lone=\"\r\n"
    "Mismatch=\"abc'\r\n"
    "Inner=cover \"My cover\"\r\n"
    "dup=first\r\n"
    "DUP=second\r\n"
    "Eq=a=b\r\n"
    "  Spaced Key  =  v  \r\n"
    ";Commented=1\r\n"
    "Long=0123456789\r\n"
    "\r\n"
    "[ Other ]\n"        // LF only, blanks inside the brackets
    "Key=other\n"
    "[general]\r\n"      // shadowed by the first [General]
    "AppName=shadowed\r\n"
    "Later=shadowed\r\n"
    "[\xC9t\xC9]\r\n"
    "Cl\xC9=accent\r\n"
    "[Last]\r\n"
    "NoEnd=tail";        // no line end at the end of the file

// One lookup in kSample and its result. A bufferSize of 0 goes with uncut results in the table;
// any other size limits the result to one byte less.
struct ReadCase {
  const char* section;
  const char* key;
  const char* defaultValue;
  std::size_t bufferSize;
  const char* expected;
};

// The default comes back for an unknown section or key, a line without an equals sign, a commented
// line and a key before any section. A key with nothing after the equals sign, or with an empty
// pair of quotes, gives an empty string instead. One matching pair of quotes is taken off, so the
// blanks inside survive, while a lone or mismatched quote stays in the value. Case is ignored for
// accented Windows-1252 letters too: \xE9 finds \xC9.
TEST(ProfileRead, TableOfCases) {
  TempDir dir;
  std::string path = dir.file("Driver.ini");
  WriteFile(path, kSample);
  // Of equal names the first wins, for keys (dup gives first) and for sections (Later, in the
  // second [general], is not found). Long holds ten characters: size 11 returns them all, size 10
  // drops the 9, size 1 leaves nothing. Quotes come off before the cut, so Quoted at size 5 gives
  // two blanks and "pa". The default is cut as well: "default" at size 4 gives "def".
  const ReadCase cases[] = {
      {"General", "AppName", "def", 0, "Mail Gateway"},
      {"GENERAL", "appname", "def", 0, "Mail Gateway"},
      {" General ", " AppName ", "def", 0, "Mail Gateway"},
      {"General", "Empty", "def", 0, ""},
      {"General", "NoEquals", "def", 0, "def"},
      {"General", "Missing", "def", 0, "def"},
      {"Nowhere", "AppName", "def", 0, "def"},
      {"General", "Quoted", "", 0, "  padded  "},
      {"General", "Single", "", 0, "x"},
      {"General", "EmptyQuotes", "def", 0, ""},
      {"General", "Lone", "", 0, "\""},
      {"General", "Mismatch", "", 0, "\"abc'"},
      {"General", "Inner", "", 0, "cover \"My cover\""},
      {"General", "dup", "", 0, "first"},
      {"General", "Eq", "", 0, "a=b"},
      {"General", "Spaced Key", "", 0, "v"},
      {"General", ";Commented", "def", 0, "def"},
      {"General", "Later", "def", 0, "def"},
      {"Other", "Key", "", 0, "other"},
      {"\xE9t\xE9", "CL\xE9", "", 0, "accent"},
      {"Last", "NoEnd", "", 0, "tail"},
      {"", "orphan", "def", 0, "def"},
      // The buffer size: at most size - 1 bytes, for values and defaults.
      {"General", "Long", "", 11, "0123456789"},
      {"General", "Long", "", 10, "012345678"},
      {"General", "Long", "", 1, ""},
      {"General", "Quoted", "", 5, "  pa"},
      {"General", "Missing", "default", 4, "def"},
  };
  // All rows share this one expectation, so the message has to name the row. EXPECT lets the
  // remaining rows run after a failure.
  for (const ReadCase& c : cases) {
    EXPECT_EQ(ReadProfileString(path, c.section, c.key, c.defaultValue, c.bufferSize),
              c.expected)
        << "[" << c.section << "] " << c.key << " size " << c.bufferSize;
  }
}

TEST(ProfileRead, MissingFileGivesDefaults) {
  TempDir dir;
  std::string path = dir.file("absent.ini");
  EXPECT_EQ(ReadProfileString(path, "General", "AppName", "E-Mail Gateway"), "E-Mail Gateway");
  EXPECT_EQ(ReadProfileInt(path, "General", "Debug", 7), 7);
  EXPECT_TRUE(ProfileKeys(path, "General").empty());
  EXPECT_TRUE(ProfileSections(path).empty());
  // Checked after all four readers have run, so a reader that created the file on its way to the
  // default would be caught.
  EXPECT_FALSE(std::filesystem::exists(path));
}

// The default is 55, a number that no line holds, so 55 in the table means that the default was
// taken. That happens for a missing key, a line without an equals sign, and an empty or blank
// value. A value that is there but does not start with a number gives 0.
TEST(ProfileRead, IntegersAsTheProfileFunctionsReadThem) {
  TempDir dir;
  std::string path = dir.file("int.ini");
  WriteFile(path,
            "[N]\r\nplain=12\r\nneg= -3\r\nplus=+7\r\ntrail=12abc\r\nword=abc\r\n"
            "empty=\r\nbare\r\nbig=99999999999\r\nsmall=-99999999999\r\n"
            "max=2147483647\r\nmin=-2147483648\r\nquoted=\"42\"\r\nhex=0x10\r\n"
            "sign=-\r\nblank=  \r\n");
  // Blanks before the sign are skipped, and digits are read up to the first other character: 12abc
  // gives 12, and 0x10 gives 0 because reading stops at the x. Numbers out of range are held at
  // the limits, so 99999999999 becomes INT_MAX instead of wrapping round.
  const struct {
    const char* key;
    int expected;
  } cases[] = {
      {"plain", 12},  {"neg", -3},          {"plus", 7},          {"trail", 12},
      {"word", 0},    {"empty", 55},        {"bare", 55},         {"missing", 55},
      {"big", INT_MAX}, {"small", INT_MIN}, {"max", INT_MAX},     {"min", INT_MIN},
      {"quoted", 42}, {"hex", 0},           {"sign", 0},          {"blank", 55},
  };
  for (const auto& c : cases) {
    // The file says [N] and the call says n, so each row also relies on section names being
    // matched without regard to case.
    EXPECT_EQ(ReadProfileInt(path, "n", c.key, 55), c.expected) << c.key;
  }
}

// A repeated name is listed once, in its first spelling: DUP is dropped after dup, [general] after
// [General], and the shadowed section's key Later does not show up. NoEquals is listed although
// reading it gives the default; the commented line is not listed. Blanks around names are trimmed,
// so [ Other ] becomes Other.
TEST(ProfileRead, EnumeratesKeysAndSectionsOnceInFileOrder) {
  TempDir dir;
  std::string path = dir.file("list.ini");
  WriteFile(path, kSample);
  EXPECT_EQ(ProfileSections(path),
            (std::vector<std::string>{"General", "Other", "\xC9t\xC9", "Last"}));
  std::vector<std::string> keys = ProfileKeys(path, "general");
  EXPECT_EQ(keys, (std::vector<std::string>{"AppName", "Empty", "NoEquals", "Quoted", "Single",
                                            "EmptyQuotes", "Lone", "Mismatch", "Inner", "dup",
                                            "Eq", "Spaced Key", "Long"}));
  EXPECT_TRUE(ProfileKeys(path, "Nowhere").empty());

  // A list buffer holds whole names only: "AppName\0Empty\0\0" needs 15 bytes.
  EXPECT_EQ(ProfileKeys(path, "General", 15), (std::vector<std::string>{"AppName", "Empty"}));
  // AppName takes 8 bytes with its NUL, Empty takes 6 and the closing NUL 1. With one byte less
  // than 15, Empty is left out whole, not cut.
  EXPECT_EQ(ProfileKeys(path, "General", 14), (std::vector<std::string>{"AppName"}));
  // Even AppName alone needs 9 bytes, so the list is empty.
  EXPECT_TRUE(ProfileKeys(path, "General", 2).empty());
  // General and Other take 8 + 6 + 1 = 15 bytes, which fills the buffer exactly and leaves no room
  // for the third section.
  EXPECT_EQ(ProfileSections(path, 15), (std::vector<std::string>{"General", "Other"}));
}

// The first write creates both the file and the section. A new section is set off by a blank line,
// and a new key goes to the end of its own section: Hard, written after [Notes] exists, still
// lands behind H and ahead of that blank line.
TEST(ProfileWrite, CreatesFileAndSectionWithCrLf) {
  TempDir dir;
  std::string path = dir.file("Driver.ini");
  ASSERT_TRUE(WriteProfileString(path, "System", "Time", std::string("1")));
  ASSERT_TRUE(WriteProfileString(path, "System", "H", std::string("-1")));
  ASSERT_TRUE(WriteProfileString(path, "Notes", "Orgn", std::string("")));
  ASSERT_TRUE(WriteProfileString(path, "system", "Hard", std::string("0")));
  EXPECT_EQ(ReadFile(path), "[System]\r\nTime=1\r\nH=-1\r\nHard=0\r\n\r\n[Notes]\r\nOrgn=\r\n");
  // An empty string stores a key without a value, which reads back as empty and not as the
  // default. Removing a key takes std::nullopt.
  EXPECT_EQ(ReadProfileString(path, "Notes", "Orgn", "def"), "");
  EXPECT_EQ(ReadProfileInt(path, "System", "H", 0), -1);
}

// A write that changes something puts CRLF at every line end, even in a file that had LF only, but
// keeps comments, blank lines, order and shadowed sections. The changed line is rebuilt with the
// key as the file spells it and no blanks around the equals sign: writing appname turns "AppName =
// Old " into "AppName=New name".
TEST(ProfileWrite, ReplacesValueAndKeepsEverythingElse) {
  TempDir dir;
  std::string path = dir.file("keep.ini");
  WriteFile(path,
            "; top comment\n[General]\nAppName = Old \n; inner comment\nDebug=0\n\n"
            "[Other]\nx=1\n[general]\nAppName=shadowed\n");
  ASSERT_TRUE(WriteProfileString(path, "GENERAL", "appname", std::string("New name")));
  // Window is new, so it follows Debug=0 in the first [General]. In the later [general] it would
  // be stored but hidden from the readers.
  ASSERT_TRUE(WriteProfileString(path, "General", "Window", std::string("1")));
  EXPECT_EQ(ReadFile(path),
            "; top comment\r\n[General]\r\nAppName=New name\r\n; inner comment\r\nDebug=0\r\n"
            "Window=1\r\n\r\n[Other]\r\nx=1\r\n[general]\r\nAppName=shadowed\r\n");
  EXPECT_EQ(ReadProfileString(path, "General", "AppName", ""), "New name");
  EXPECT_EQ(ReadProfileString(path, "General", "Window", ""), "1");
}

// std::nullopt removes each line of that key in the section, whatever its case, so both Active=1
// and ACTIVE=2 go. If only the first went, the second would come to light and the read below would
// give 2. The key of the same name in [Other] stays.
TEST(ProfileWrite, NullValueDeletesTheKey) {
  TempDir dir;
  std::string path = dir.file("del.ini");
  WriteFile(path, "[System]\r\nActive=1\r\nTime=1\r\nACTIVE=2\r\n[Other]\r\nActive=3\r\n");
  ASSERT_TRUE(WriteProfileString(path, "system", "active", std::nullopt));
  EXPECT_EQ(ReadFile(path), "[System]\r\nTime=1\r\n[Other]\r\nActive=3\r\n");
  EXPECT_EQ(ReadProfileString(path, "System", "Active", "gone"), "gone");

  // Deleting what is not there changes nothing and creates no file.
  std::string absent = dir.file("absent.ini");
  // Success, because the key is absent afterwards, as asked.
  EXPECT_TRUE(WriteProfileString(absent, "System", "Active", std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(absent));
}

// Both spellings of the section go, together with the comment and the blank line inside the first
// one. Deleting only the first would uncover the second to the readers. The blank line ahead of
// [SMTP fields] belongs to [A] and stays.
TEST(ProfileWrite, DeletesEverySectionOfTheName) {
  TempDir dir;
  std::string path = dir.file("sec.ini");
  WriteFile(path, "[A]\r\na=1\r\n\r\n[SMTP fields]\r\ncov=cover\r\n; note\r\n\r\n[B]\r\nb=1\r\n"
                  "[smtp FIELDS]\r\nlet=letter\r\n");
  ASSERT_TRUE(DeleteProfileSection(path, "SMTP Fields"));
  EXPECT_EQ(ReadFile(path), "[A]\r\na=1\r\n\r\n[B]\r\nb=1\r\n");
  EXPECT_TRUE(ProfileKeys(path, "SMTP fields").empty());
  // A section that does not exist counts as deleted: the call succeeds and the bytes stay as they
  // were.
  EXPECT_TRUE(DeleteProfileSection(path, "Nowhere"));
  EXPECT_EQ(ReadFile(path), "[A]\r\na=1\r\n\r\n[B]\r\nb=1\r\n");
}

// Values and names are handled differently. Line breaks and NULs in a value are turned into blanks
// and the write goes ahead, whereas a name that could not be read back as itself makes the call
// fail and leaves the file unchanged.
TEST(ProfileWrite, ValueIsOneLineAndBadNamesAreRefused) {
  TempDir dir;
  std::string path = dir.file("safe.ini");
  WriteFile(path, "[A]\r\nk=1\r\n");
  // The length of 16 is given because a plain literal would end at the NUL. CR, LF and NUL each
  // become one blank, so the stored value still has 16 characters and its [Evil] part cannot begin
  // a section of its own.
  ASSERT_TRUE(WriteProfileString(path, "A", "k", std::string("x\r\n[Evil]\r\nk=2\0z", 16)));
  EXPECT_EQ(ReadProfileString(path, "A", "k", ""), std::string("x  [Evil]  k=2 z"));
  EXPECT_EQ(ProfileSections(path), (std::vector<std::string>{"A"}));

  using namespace std::string_literals;
  // Refused are empty or blank names, names with a line break or a NUL and, for keys, an equals
  // sign, a leading semicolon or the shape of a section line. A key "a=b" would read back as key a
  // with a value starting with b. The s suffix keeps the NUL and what follows it inside the
  // string.
  const struct {
    std::string section;
    std::string key;
  } refused[] = {
      {"", "k"}, {"  ", "k"}, {"A", ""}, {"A", "   "}, {"A", "a=b"}, {"A", ";k"},
      {"A", "[k]"}, {"A\nB", "k"}, {"A", "k\nx"}, {"A", "k\0x"s}, {"A\0B"s, "k"},
  };
  // Taken after the write above, so that the comparison at the end covers the refused calls alone.
  std::string before = ReadFile(path);
  for (const auto& r : refused) {
    EXPECT_FALSE(WriteProfileString(path, r.section, r.key, std::string("v")))
        << "[" << r.section << "] " << r.key;
  }
  EXPECT_FALSE(DeleteProfileSection(path, ""));
  EXPECT_EQ(ReadFile(path), before);
}

// Writing the value that is already there must succeed without touching the file. A rewrite would
// show in the bytes, as "k = 1" with LF would become "k=1" with CRLF; the inode also gives away a
// replacement with identical bytes.
TEST(ProfileWrite, UnchangedValueLeavesTheFileAlone) {
  TempDir dir;
  std::string path = dir.file("same.ini");
  WriteFile(path, "[A]\nk = 1\n");
  ino_t inode = InodeOf(path);
  ASSERT_TRUE(WriteProfileString(path, "a", "K", std::string("1")));
  EXPECT_EQ(InodeOf(path), inode);
  EXPECT_EQ(ReadFile(path), "[A]\nk = 1\n");
}

// Two places where no file can be made: below a directory that does not exist, which the writer
// does not create, and at a path that is itself a directory. Reading such a directory gives the
// default, as a missing file does.
TEST(ProfileWrite, FailsWhereNoFileCanBeWritten) {
  TempDir dir;
  EXPECT_FALSE(WriteProfileString(dir.file("no/such/dir/x.ini"), "A", "k", std::string("1")));
  std::filesystem::create_directory(dir.file("Folder.ini"));
  EXPECT_FALSE(WriteProfileString(dir.file("Folder.ini"), "A", "k", std::string("1")));
  EXPECT_EQ(ReadProfileString(dir.file("Folder.ini"), "A", "k", "def"), "def");
}

TEST(ProfileFiles, NameMatchesWithoutRegardToCase) {
  TempDir dir;
  WriteFile(dir.file("Driver.ini"), "[intl]\r\nsLanguage=fra\r\n");
  std::string upper = dir.file("DRIVER.INI");
  EXPECT_EQ(ReadProfileString(upper, "INTL", "SLANGUAGE", ""), "fra");
  // The write has to land in Driver.ini. A second file named DRIVER.INI would from then on win as
  // the exact match and split the settings in two.
  ASSERT_TRUE(WriteProfileString(upper, "intl", "sLanguage", std::string("deu")));
  EXPECT_FALSE(std::filesystem::exists(upper));
  EXPECT_EQ(ReadFile(dir.file("Driver.ini")), "[intl]\r\nsLanguage=deu\r\n");

  // A new file gets the caller's spelling; from then on the exact name wins.
  ASSERT_TRUE(WriteProfileString(dir.file("TABLEENU.MSG"), "200", "Subject", std::string("s")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("TABLEENU.MSG")));
  // Both spellings now exist side by side, and each must be found under its exact name.
  WriteFile(dir.file("tableenu.msg"), "[200]\r\nSubject=lower\r\n");
  EXPECT_EQ(ReadProfileString(dir.file("TABLEENU.MSG"), "200", "Subject", ""), "s");
  EXPECT_EQ(ReadProfileString(dir.file("tableenu.msg"), "200", "Subject", ""), "lower");

  // The directory is matched the same way.
  std::filesystem::create_directory(dir.file("DATA"));
  WriteFile(dir.file("DATA/Driver.ini"), "[General]\r\nDebug=1\r\n");
  EXPECT_EQ(ReadProfileInt(dir.file("data/DRIVER.INI"), "General", "Debug", 0), 1);
  ASSERT_TRUE(WriteProfileString(dir.file("data/driver.ini"), "General", "Debug",
                                 std::string("0")));
  // New.ini does not exist yet, but its directory does under another spelling. The file must go
  // into DATA, without a second directory named data beside it.
  ASSERT_TRUE(WriteProfileString(dir.file("data/New.ini"), "A", "k", std::string("1")));
  EXPECT_EQ(ReadFile(dir.file("DATA/Driver.ini")), "[General]\r\nDebug=0\r\n");
  EXPECT_EQ(ReadFile(dir.file("DATA/New.ini")), "[A]\r\nk=1\r\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("data")));
}

// WINDIR points at the temporary directory, so the two paths must be built from that variable and
// the write stays inside the test's own files. The read then finds MGW.INI under its lower-case
// spelling.
TEST(ProfileFiles, WellKnownProfilesLiveInTheWindowsDirectory) {
  TempDir dir;
  testsupport::ScopedEnv windir("WINDIR", dir.path());
  EXPECT_EQ(platform::WinIniPath(), dir.file("WIN.INI"));
  EXPECT_EQ(platform::MgwIniPath(), dir.file("MGW.INI"));
  ASSERT_TRUE(WriteProfileString(platform::MgwIniPath(), "Process", "DosLaunchCounter",
                                 std::string("3")));
  EXPECT_EQ(ReadProfileInt(dir.file("mgw.ini"), "process", "doslaunchcounter", 0), 3);
}

// ------------------------------------------------------------------ cache

// A read scope checks each file once: an outside change (a plain write,
// as another process makes) is seen after the scope is renewed, a change of
// ours at once, and other threads are not bound by it.
TEST(ProfileReadScope, ChecksEachFileOncePerScope) {
  TempDir dir;
  const std::string path = dir.file("Driver.ini");
  const std::string missing = dir.file("Later.ini");
  WriteFile(path, "[General]\r\nPollingSec=1\r\n");
  platform::ProfileReadScope scope;
  EXPECT_EQ(ReadProfileInt(path, "General", "PollingSec", 0), 1);
  // That a file is missing is remembered as well: the default 0 still comes back after the file
  // has been created, until the scope is renewed.
  EXPECT_EQ(ReadProfileInt(missing, "General", "PollingSec", 0), 0);
  WriteFile(path, "[General]\r\nPollingSec=2\r\n");
  WriteFile(missing, "[General]\r\nPollingSec=7\r\n");
  EXPECT_EQ(ReadProfileInt(path, "General", "PollingSec", 0), 1);
  EXPECT_EQ(ReadProfileInt(missing, "General", "PollingSec", 0), 0);
  int otherThread = 0;
  // The new thread has no scope of its own, so it reads the 2 now on disk while this thread goes
  // on seeing 1.
  std::thread([&] { otherThread = ReadProfileInt(path, "General", "PollingSec", 0); }).join();
  EXPECT_EQ(otherThread, 2);

  // After renewal each file is checked once more: one goes from 1 to 2, the other from the default
  // 0 to 7.
  scope.Renew();
  EXPECT_EQ(ReadProfileInt(path, "General", "PollingSec", 0), 2);
  EXPECT_EQ(ReadProfileInt(missing, "General", "PollingSec", 0), 7);

  // A write through the profile functions shows in the scope without Renew.
  ASSERT_TRUE(platform::WriteProfileString(path, "General", "PollingSec", "3"));
  EXPECT_EQ(ReadProfileInt(path, "General", "PollingSec", 0), 3);
  {
    platform::ProfileReadScope inner;  // nested: the outer scope decides
    WriteFile(path, "[General]\r\nPollingSec=4\r\n");
    EXPECT_EQ(ReadProfileInt(path, "General", "PollingSec", 0), 3);
  }
  // The end of the inner scope neither ends nor renews the outer one, so the 4 on disk stays
  // unseen.
  EXPECT_EQ(ReadProfileInt(path, "General", "PollingSec", 0), 3);
}

// The scope ends with its block, and the next read checks the file again. The new value is one
// digit longer, so the size changes too and the test does not hang on how finely file times are
// kept.
TEST(ProfileReadScope, ReadsOutsideAScopeSeeEveryChange) {
  TempDir dir;
  const std::string path = dir.file("Driver.ini");
  WriteFile(path, "[General]\r\nPollingSec=1\r\n");
  {
    platform::ProfileReadScope scope;
    EXPECT_EQ(ReadProfileInt(path, "General", "PollingSec", 0), 1);
  }
  WriteFile(path, "[General]\r\nPollingSec=22\r\n");
  EXPECT_EQ(ReadProfileInt(path, "General", "PollingSec", 0), 22);
}

// Twenty rounds of three reads must cost one parse for each file. old.ini takes the path where the
// times are trusted; fresh.ini takes the one where the bytes are compared and the parsed form is
// kept if they are equal.
TEST(ProfileCache, UnchangedFileIsParsedOnce) {
  TempDir dir;
  const struct {
    const char* name;
    bool oldTimes;  // false: times too recent to trust, bytes are compared
  } files[] = {{"old.ini", true}, {"fresh.ini", false}};
  for (const auto& f : files) {
    std::string path = dir.file(f.name);
    WriteFile(path, "[General]\r\nAppName=x\r\nDebug=1\r\n");
    if (f.oldTimes) {
      SetOldTimes(path);
      WaitUntilTimesArePast(path);
    }
    // The counter takes no path and keeps what earlier reads added, so only the difference is
    // checked.
    std::size_t before = platform::ProfileParseCount();
    for (int i = 0; i < 20; ++i) {
      EXPECT_EQ(ReadProfileString(path, "General", "AppName", ""), "x");
      EXPECT_EQ(ReadProfileInt(path, "General", "Debug", 0), 1);
      EXPECT_EQ(ProfileKeys(path, "General").size(), 2u);
    }
    EXPECT_EQ(platform::ProfileParseCount() - before, 1u) << f.name;
  }
}

// The first three changes keep the file size, so size alone can never reveal them, and each later
// one leaves fewer signs or different ones. The default is 9, which no version of the file holds,
// so a 9 means that nothing was found.
TEST(ProfileCache, ChangedFileIsReadAgain) {
  TempDir dir;
  std::string path = dir.file("Driver.ini");

  // Rewritten in place with the same size; only the modification time moves.
  WriteFile(path, "[General]\r\nComOnline=0\r\n");
  SetOldTimes(path, 1000000000);
  WaitUntilTimesArePast(path);
  EXPECT_EQ(ReadProfileInt(path, "General", "ComOnline", 9), 0);
  WriteFile(path, "[General]\r\nComOnline=1\r\n");
  SetOldTimes(path, 1000000001);
  EXPECT_EQ(ReadProfileInt(path, "General", "ComOnline", 9), 1);

  // Rewritten in place with the same size and the same times as before.
  WriteFile(path, "[General]\r\nComOnline=2\r\n");
  // The modification time equals that of the cached copy again. What is left to tell the two apart
  // is the change time, which utimensat cannot set to a chosen moment, and the bytes.
  SetOldTimes(path, 1000000001);
  EXPECT_EQ(ReadProfileInt(path, "General", "ComOnline", 9), 2);

  // Replaced by another file of the same size and times (another program's
  // rename).
  std::string other = dir.file("other.tmp");
  WriteFile(other, "[General]\r\nComOnline=3\r\n");
  SetOldTimes(other, 1000000001);
  // The renamed file brings its own size and modification time, both equal to the old ones, but a
  // different inode.
  ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
  EXPECT_EQ(ReadProfileInt(path, "General", "ComOnline", 9), 3);

  // Our own write is seen at once.
  ASSERT_TRUE(WriteProfileString(path, "General", "ComOnline", std::string("4")));
  EXPECT_EQ(ReadProfileInt(path, "General", "ComOnline", 9), 4);

  // Removed: defaults again.
  std::filesystem::remove(path);
  EXPECT_EQ(ReadProfileInt(path, "General", "ComOnline", 9), 9);
}

// -------------------------------------------------------------- concurrency

// Two threads of this process and a child process add keys to one file at
// the same time while a reader checks that it only ever sees whole files.
TEST(ProfileConcurrency, WritersLoseNothingAndReadersSeeWholeFiles) {
  TempDir dir;
  std::string path = dir.file("Driver.ini");
  // [Work] grows between two fixed sections, so the reader can check a mark on each side of it.
  WriteFile(path, "[Head]\r\nMarker=1\r\n[Work]\r\n[Tail]\r\nEnd=1\r\n");
  constexpr int kPerWriter = 60;

  auto writer = [&path](const std::string& prefix) {
    bool ok = true;
    for (int i = 0; i < kPerWriter; ++i) {
      // The write stands before "&& ok", so it runs even after an earlier failure, and that
      // failure is still remembered.
      ok = WriteProfileString(path, "Work", prefix + std::to_string(i), std::to_string(i)) && ok;
    }
    return ok;
  };

  // The child starts before this process has any other thread.
  pid_t child = ::fork();
  // fork copies only the calling thread. A lock held by another thread at that moment would stay
  // locked in the child with nobody to release it.
  ASSERT_GE(child, 0);
  // _exit skips destructors and exit handlers, so the child does not run the parent's tidying up
  // or the rest of the test. Its result travels in the exit status.
  if (child == 0) _exit(writer("C") ? 0 : 1);

  std::atomic<bool> done{false};
  std::atomic<int> badReads{0};
  std::thread reader([&] {
    std::size_t lastCount = 0;
    while (!done.load()) {
      std::string bytes;
      // Each whole version of the file ends with CRLF, so any other ending means that it was
      // caught half written. The size is tested first because size() - 2 would wrap round on a
      // shorter string.
      if (!platform::ReadWholeFile(path, &bytes) || bytes.size() < 2 ||
          bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) {
        ++badReads;
      }
      // The writers only add keys, so the count may never fall between two rounds.
      std::size_t count = ProfileKeys(path, "Work").size();
      if (ReadProfileString(path, "Head", "Marker", "") != "1" ||
          ReadProfileString(path, "Tail", "End", "") != "1" || count < lastCount) {
        ++badReads;
      }
      lastCount = count;
    }
  });
  bool okA = false, okB = false;
  std::thread a([&] { okA = writer("A"); });
  std::thread b([&] { okB = writer("B"); });
  a.join();
  b.join();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Set only after both threads and the child have finished, so the reader watches during all of
  // the writing.
  done = true;
  reader.join();

  EXPECT_TRUE(okA);
  EXPECT_TRUE(okB);
  // WEXITSTATUS means something only after a normal exit, so WIFEXITED comes first.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(badReads.load(), 0);
  // Three writers with 60 keys each make 180. A writer that put back a copy read before another's
  // change would lose keys here.
  EXPECT_EQ(ProfileKeys(path, "Work").size(), 3u * kPerWriter);
  for (const char* prefix : {"A", "B", "C"}) {
    for (int i = 0; i < kPerWriter; ++i) {
      // -1 is never written, so a lost key fails even where i is 0.
      EXPECT_EQ(ReadProfileInt(path, "Work", prefix + std::to_string(i), -1), i)
          << prefix << i;
    }
  }
  EXPECT_EQ(ReadProfileString(path, "Tail", "End", ""), "1");
}

}  // namespace
