// Opening with retries, line reading and writing, copies, sizes, the RTF
// test, unique names and the directory-record sort.
#include "msgkit/filehelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "platform/clock.h"
#include "platform/fs.h"
#include "testsupport/fileholder.h"
#include "testsupport/testsupport.h"

namespace {

using platform::File;
using platform::FileAccess;
using platform::FileCause;
using platform::FileCreate;
using platform::FileShare;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The beep hook is a plain function without an object to count in, so the counter is global and
// ScopedTestHooks sets it back to 0 for each test.
std::atomic<int> g_beeps{0};
void CountBeep() { ++g_beeps; }

// Installs a clock and a counting beep for one test; restores both.
class ScopedTestHooks {
 public:
  // A null clock stands for the system clock. A test declares its own clock before this object, so
  // that the clock is still alive when the destructor takes it out.
  explicit ScopedTestHooks(platform::Clock* clock) {
    platform::SetCurrentClock(clock);
    g_beeps = 0;
    previous_ = msgkit::SetBeepFunction(&CountBeep);
  }
  ~ScopedTestHooks() {
    msgkit::SetBeepFunction(previous_);
    platform::SetCurrentClock(nullptr);
  }

 private:
  msgkit::BeepFunction previous_;
};

using testsupport::FileHolder;
using testsupport::ReleasingClock;

// An arbitrary start on a full second, which makes the waits up to the next second come out as
// round numbers.
constexpr std::int64_t kSomeSecond = 1'700'000'000;

// ------------------------------------------------------------------ OpenRead

TEST(OpenRead, OpensOnceAnotherThreadReleasesTheFileAfterTwoSeconds) {
  TempDir dir;
  const std::string path = dir.file("GATEWAY.DAT");
  WriteFile(path, "payload");
  // Lets go of the file once 2000 ms of virtual time have been slept, so the test needs neither a
  // second thread nor real waiting.
  ReleasingClock clock(kSomeSecond, 2000);
  ScopedTestHooks hooks(&clock);
  FileHolder holder(path);
  ASSERT_TRUE(holder.opened());
  // The clock had to exist before the holder, because the hooks install it first, so it learns of
  // the holder only here.
  clock.SetHolder(&holder);

  File file;
  EXPECT_EQ(OpenRead(&file, path), 0);
  EXPECT_TRUE(file.IsOpen());
  // Two one-second waits, then the third try opens.
  EXPECT_EQ(clock.SleptMillis(), 2000);
  EXPECT_EQ(g_beeps, 0);
  char bytes[16] = {};
  // 16 bytes are asked for and 7 come back, the length of "payload".
  EXPECT_EQ(file.Read(bytes, sizeof bytes), 7);
}

TEST(OpenRead, GivesUpWithCauseFiveAndOneBeepAfterThirtyTries) {
  TempDir dir;
  const std::string path = dir.file("GATEWAY.DAT");
  WriteFile(path, "payload");
  platform::FakeClock clock(kSomeSecond);
  ScopedTestHooks hooks(&clock);
  FileHolder holder(path);
  ASSERT_TRUE(holder.opened());

  File file;
  // 5 is the cause for a file that another open holds; it is returned only after the last try.
  EXPECT_EQ(OpenRead(&file, path), 5);
  EXPECT_FALSE(file.IsOpen());
  // 30 tries with a one-second wait between each two of them.
  EXPECT_EQ(clock.SleptMillis(), 29 * 1000);
  // The beep belongs to giving up, not to each failed try.
  EXPECT_EQ(g_beeps, 1);
}

TEST(OpenRead, FailsAtOnceWhenTheFileOrItsDirectoryIsMissing) {
  TempDir dir;
  platform::FakeClock clock(kSomeSecond);
  ScopedTestHooks hooks(&clock);
  File file;
  EXPECT_EQ(OpenRead(&file, dir.file("missing.txt")), 2);
  const int cause = OpenRead(&file, dir.file("nodir/missing.txt"));
  EXPECT_NE(cause, 0);
  // The exact cause for a missing directory is left open. It must be neither success nor 5, the
  // one cause that is worth a retry.
  EXPECT_NE(cause, 5);
  EXPECT_FALSE(file.IsOpen());
  // No sleep at all shows that the retry loop is not entered for a missing file.
  EXPECT_EQ(clock.SleptMillis(), 0);
  EXPECT_EQ(g_beeps, 0);
}

TEST(OpenRead, RealTimeRetryOpensSoonAfterTheRelease) {
  TempDir dir;
  const std::string path = dir.file("held.txt");
  WriteFile(path, "x");
  ScopedTestHooks hooks(nullptr);  // the system clock
  FileHolder holder(path);
  ASSERT_TRUE(holder.opened());
  std::thread releaser([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    holder.Release();
  });
  const auto start = std::chrono::steady_clock::now();
  File file;
  const int cause = OpenRead(&file, path);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Joined before the checks, because the thread uses `holder` by reference and must have ended
  // before the holder goes away.
  releaser.join();
  EXPECT_EQ(cause, 0);
  // The file is held for about 1.2 s and the next try follows within about a second, so roughly
  // 2.2 s is the longest normal case. The lower bound leaves room for the time the thread had
  // before `start`, the upper one for a slow machine.
  EXPECT_GE(elapsed, std::chrono::milliseconds(1000));
  EXPECT_LT(elapsed, std::chrono::milliseconds(4000));
}

TEST(OpenWrite, NeverCutsAFileAnotherOpenHoldsAndTruncatesOnceFree) {
  TempDir dir;
  const std::string path = dir.file("OUT.TXT");
  WriteFile(path, "precious contents");
  platform::FakeClock clock(kSomeSecond);
  ScopedTestHooks hooks(&clock);
  {
    FileHolder holder(path);
    ASSERT_TRUE(holder.opened());
    File file;
    EXPECT_EQ(OpenWrite(&file, path), 5);
    EXPECT_EQ(g_beeps, 1);
    // The refused open must leave the contents whole, so the file may be cut only after access has
    // been won.
    EXPECT_EQ(ReadFile(path), "precious contents");
  }
  File file;
  // The holder ended with the block above, so this open succeeds and cuts the old contents;
  // otherwise their tail would follow "new".
  ASSERT_EQ(OpenWrite(&file, path), 0);
  EXPECT_TRUE(fputline("new", &file));
  file.Close();
  EXPECT_EQ(ReadFile(path), "new\r\n");
}

TEST(WaitASec, SleepsOnlyUntilTheNextSecond) {
  platform::FakeClock clock(kSomeSecond);
  ScopedTestHooks hooks(&clock);
  // Advance moves the time without counting as sleep. The clock stands at .700, so 300 ms remain
  // to the next second.
  clock.Advance(700);
  WaitASec();
  EXPECT_EQ(clock.Now(), kSomeSecond + 1);
  EXPECT_EQ(clock.SleptMillis(), 300);
}

// A clock whose time never moves: the wait must still end.
class StoppedClock : public platform::Clock {
 public:
  std::int64_t Now() const override { return kSomeSecond; }
  std::int64_t MonotonicMillis() const override { return 0; }
  // Adds up what was asked for without moving the time, so a loop that looks only at the clock
  // would never end.
  void Sleep(std::int64_t millis) override { slept += millis; }
  std::int64_t slept = 0;
};

TEST(WaitASec, EndsAfterAboutASecondWhenTheClockStands) {
  StoppedClock clock;
  ScopedTestHooks hooks(&clock);
  WaitASec();
  // The wait has to stop by its own count of sleeps. The 100 ms above a second leave room for a
  // last step that overshoots.
  EXPECT_GE(clock.slept, 1000);
  EXPECT_LE(clock.slept, 1100);
}

// ------------------------------------------------------------------ lines

struct LineCase {
  const char* name;
  std::string contents;
  // The most characters one call may store; a longer line is handed out over several calls.
  int max;
  std::vector<std::pair<int, std::string>> lines;  // results in order, then -1
};

// GoogleTest finds this overload through the type of its argument and prints the case name in
// failure messages instead of the raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class ReadaLineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadaLineTable, ReadsTheLinesAsExpected) {
  const LineCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("lines.txt");
  WriteFile(path, c.contents);
  File file;
  ASSERT_EQ(OpenRead(&file, path), 0);
  std::string line;
  for (const auto& [result, text] : c.lines) {
    // The result may be larger than the size of the text, because trailing blanks are counted
    // before they are cut.
    EXPECT_EQ(ReadaLine(&file, line, c.max), result);
    EXPECT_EQ(line, text);
  }
  EXPECT_EQ(ReadaLine(&file, line, c.max), -1);
  EXPECT_EQ(line, "");
  // Asking again at the end must give -1 again, so callers may loop without remembering that they
  // reached it.
  EXPECT_EQ(ReadaLine(&file, line, c.max), -1);
}

// Control bytes are dropped before counting, trailing blanks are cut after it: of the nine bytes
// before the line end in ControlBytesDroppedHighBytesKept two are dropped, which gives 7, and two
// blanks are cut, which leaves five. A line of exactly the maximum length returns before its line
// end is read, so the next call yields an empty line. A maximum of 0 stores nothing but still
// moves past the whole line.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadaLineTable,
    ::testing::Values(
        LineCase{"LongLineComesInPieces", "123456789012345\r\n", 10,
                 {{10, "1234567890"}, {5, "12345"}}},
        LineCase{"BlanksCountButAreCut", "   \r\nabc  \r\n", 80, {{3, ""}, {5, "abc"}}},
        LineCase{"EmptyLineInTheMiddle", "a\r\n\r\nb\r\n", 80, {{1, "a"}, {0, ""}, {1, "b"}}},
        LineCase{"EmptyFile", "", 80, {}},
        LineCase{"ControlBytesDroppedHighBytesKept", "x\ty\x01z\x80\xff  \n", 80,
                 {{7, "xyz\x80\xff"}}},
        LineCase{"LastLineWithoutLineEnd", "one\r\nlast", 80, {{3, "one"}, {4, "last"}}},
        LineCase{"OnlyACarriageReturnAtTheEnd", "one\n\r", 80, {{3, "one"}}},
        LineCase{"ExactlyMaxLeavesTheLineEnd", "abcde\r\nf\r\n", 5,
                 {{5, "abcde"}, {0, ""}, {1, "f"}}},
        LineCase{"MaxBelowOneStoresNothing", "abc\r\ndef\r\n", 0, {{0, ""}, {0, ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadaLine, LinesLongerThanAReadBlockKeepTheFilePosition) {
  TempDir dir;
  const std::string path = dir.file("long.txt");
  const std::string a(700, 'a'), b(900, 'b');
  WriteFile(path, a + "\r\n" + b + "\r\nrest");
  File file;
  ASSERT_EQ(OpenRead(&file, path), 0);
  std::string line;
  EXPECT_EQ(ReadaLine(&file, line, 1000), 700);
  EXPECT_EQ(line, a);
  // 700 letters and the two bytes of the line end. Whatever was read beyond them in a block must
  // be given back, or the next line would start too late.
  EXPECT_EQ(file.Position(), 702);
  EXPECT_EQ(ReadaLine(&file, line, 600), 600);
  // The piece stops inside the second line, so no line end is added: 702 and 600 make 1302.
  EXPECT_EQ(file.Position(), 702 + 600);
  // The other 300 of the 900 letters, after which the line end is passed as well.
  EXPECT_EQ(ReadaLine(&file, line, 1000), 300);
  EXPECT_EQ(line, std::string(300, 'b'));
  EXPECT_EQ(ReadaLine(&file, line, 1000), 4);
  EXPECT_EQ(line, "rest");
}

TEST(Fputline, WritesEachLineWithCrLfAndReadsBack) {
  TempDir dir;
  const std::string path = dir.file("out.txt");
  File file;
  ASSERT_EQ(OpenWrite(&file, path), 0);
  EXPECT_TRUE(fputline("first", &file));
  EXPECT_TRUE(fputline("", &file));
  // E9 is written as the single byte it is, without conversion to UTF-8.
  EXPECT_TRUE(fputline(std::string("caf\xe9"), &file));
  file.Close();
  EXPECT_EQ(ReadFile(path), "first\r\n\r\ncaf\xe9\r\n");
  File closed;
  // Writing to a file that was never opened is reported by the result.
  EXPECT_FALSE(fputline("x", &closed));
}

// ------------------------------------------------------------------ copies, sizes

std::string Bytes(std::size_t size) {
  std::string data(size, '\0');
  // As 7 is odd, the values run through all 256 bytes before they repeat. NUL, CR and LF are among
  // them, so a copy that treated the data as text would be noticed.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 7 + 3) & 0xFF);
  return data;
}

class CopyFileASizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(CopyFileASizes, CopiesEveryByteAndCountsThem) {
  TempDir dir;
  const std::string data = Bytes(GetParam());
  WriteFile(dir.file("src.bin"), data);
  // For the sizes up to 513 the old target is longer than the source, so bytes left over from it
  // would show in the comparison.
  WriteFile(dir.file("dst.bin"), std::string(2000, 'x'));  // longer: must be cut
  EXPECT_EQ(CopyFileA(dir.file("src.bin"), dir.file("dst.bin")),
            static_cast<long>(data.size()));
  EXPECT_EQ(ReadFile(dir.file("dst.bin")), data);
}

// An empty file, one byte either side of 512 and 512 itself, and a file of many blocks with a
// partial one at the end.
INSTANTIATE_TEST_SUITE_P(Sizes, CopyFileASizes,
                         ::testing::Values(0u, 511u, 512u, 513u, 200000u));

TEST(CopyFileA, MissingSourceGivesZeroAndCreatesNothing) {
  TempDir dir;
  EXPECT_EQ(CopyFileA(dir.file("none"), dir.file("dst")), 0);
  EXPECT_FALSE(platform::Exists(dir.file("dst")));
  WriteFile(dir.file("src"), "abc");
  // Here the source can be read but the target cannot be created, and the result is the same 0.
  EXPECT_EQ(CopyFileA(dir.file("src"), dir.file("nodir/dst")), 0);
}

TEST(GetSizeFile, SizeOfTheFileFoundOrZero) {
  TempDir dir;
  WriteFile(dir.file("B.TXT"), std::string(1234, 'b'));
  WriteFile(dir.file("a.txt"), std::string(10, 'a'));
  ::mkdir(dir.file("sub").c_str(), 0700);
  EXPECT_EQ(GetSizeFile(dir.file("B.TXT")), 1234);
  EXPECT_EQ(GetSizeFile(dir.file("b.txt")), 1234);  // any spelling
  // The pattern matches both files whatever their case. The first by name counts, so the result is
  // 10 and not the 1234 of B.TXT.
  EXPECT_EQ(GetSizeFile(dir.file("*.TXT")), 10);    // first by name: a.txt
  EXPECT_EQ(GetSizeFile(dir.file("b*")), 1234);
  EXPECT_EQ(GetSizeFile(dir.file("missing")), 0);
  EXPECT_EQ(GetSizeFile(dir.file("*.doc")), 0);
  // A directory is found under this name but counts as no file, hence 0.
  EXPECT_EQ(GetSizeFile(dir.file("sub")), 0);
}

// ------------------------------------------------------------------ RTF

struct RtfCase {
  const char* file;
  // How many pictures a body may hold and still pass as plain.
  int pictures;
  // 1 for a formatted body, 0 for a plain one.
  int expected;
};

void PrintTo(const RtfCase& c, std::ostream* os) { *os << c.file << "/" << c.pictures; }

class IsRtfFormatTable : public ::testing::TestWithParam<RtfCase> {};

TEST_P(IsRtfFormatTable, TellsPlainFromFormattedBodies) {
  const RtfCase& c = GetParam();
  EXPECT_EQ(Is_Rtf_Format(std::string(MGW_TEST_DATA_DIR) + "/" + c.file, c.pictures),
            c.expected)
      << c.file << " with " << c.pictures << " pictures allowed";
}

// The picture file appears twice: with no picture allowed it is formatted, with one allowed it is
// plain. A file that cannot be opened counts as plain.
INSTANTIATE_TEST_SUITE_P(Fixtures, IsRtfFormatTable,
                         ::testing::Values(RtfCase{"rtf_plain.rtf", 0, 0},
                                           RtfCase{"rtf_bold.rtf", 0, 1},
                                           RtfCase{"rtf_picture.rtf", 0, 1},
                                           RtfCase{"rtf_picture.rtf", 1, 0},
                                           RtfCase{"rtf_fontchange.rtf", 0, 1},
                                           RtfCase{"rtf_nopard.rtf", 0, 0},
                                           RtfCase{"no_such_file.rtf", 0, 0}));

TEST(IsRtfFormat, WordsAreCutAtDigitsAndDelimitersAfterTheParagraphWord) {
  TempDir dir;
  // Format words count from the first "pard" on, so the \b before it in the seventh case is
  // ignored. A font or size word makes the body formatted only when its number changes: fs20 after
  // fs20 is plain, fs24 after fs20 is not, and f00 equals f0. A word must match as a whole, so
  // \parx does not pass for \par.
  struct {
    const char* body;
    int expected;
  } cases[] = {
      {"{\\rtf1\\pard\\fs20 a\\fs20 b\\par}", 0},
      {"{\\rtf1\\pard\\fs20 a\\fs24 b\\par}", 1},       // font size changes
      {"{\\rtf1\\pard\\f0 a\\f00 b\\par}", 0},           // the same number
      {"{\\rtf1\\pard\\par\\i x}", 1},                   // italic
      {"{\\rtf1\\pard\\par{\\*\\x}}", 1},                // a destination word
      {"{\\rtf1\\pard\\tab\\{x\\}\\lquote;\\rquote(y)}", 0},  // symbols and delimiters
      {"{\\rtf1\\b\\pardeftab720\\par}", 0},             // "pard" inside a word starts the body
      {"{\\rtf1\\pard\\parx}", 1},                       // not a whole list entry
  };
  for (const auto& c : cases) {
    WriteFile(dir.file("x.rtf"), c.body);
    EXPECT_EQ(Is_Rtf_Format(dir.file("x.rtf"), 0), c.expected) << c.body;
  }
}

// ------------------------------------------------------------------ names

bool IsLowerLetters(const std::string& text) {
  // The plain range comparison does not depend on the locale and rejects digits, capitals and
  // bytes above 7F.
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

TEST(UniqueNames, BuildersReserveFreshLowerCaseNames) {
  TempDir dir;
  const std::string txt = MakeUniqueTxtName(dir.path() + "/");
  // Eight letters and the four characters of the extension.
  ASSERT_EQ(txt.size(), 12u);
  EXPECT_TRUE(IsLowerLetters(txt.substr(0, 8)));
  EXPECT_EQ(txt.substr(8), ".txt");
  // The name is reserved by creating the file, which keeps a later call from choosing it again.
  EXPECT_TRUE(platform::Exists(dir.file(txt)));

  // The directory may be given with or without a slash at its end, and the extension comes back in
  // lower case.
  const std::string tmp = MakeUniqueFileName(dir.path(), ".TMP");
  ASSERT_EQ(tmp.size(), 12u);
  EXPECT_TRUE(IsLowerLetters(tmp.substr(0, 8)));
  EXPECT_EQ(tmp.substr(8), ".tmp");
  EXPECT_TRUE(platform::Exists(dir.file(tmp)));

  const std::string base = MakeUniqueBaseName(dir.path());
  ASSERT_EQ(base.size(), 8u);
  EXPECT_TRUE(IsLowerLetters(base));
  // The base name is returned bare, but the file that reserves it has the extension .txt.
  EXPECT_TRUE(platform::Exists(dir.file(base + ".txt")));

  std::string out;
  ASSERT_TRUE(MakeFileName(dir.path() + "/", out, "OUT"));
  // Unlike the builders above, MakeFileName gives the full path: directory, one slash and 12
  // characters. Its extension is passed without a dot and keeps its case.
  ASSERT_EQ(out.size(), dir.path().size() + 1 + 12);
  EXPECT_EQ(out.substr(0, dir.path().size() + 1), dir.path() + "/");
  EXPECT_EQ(out.substr(out.size() - 4), ".OUT");
  EXPECT_TRUE(platform::Exists(out));
  ASSERT_TRUE(MakeFileName(dir.path(), out, "OUT"));
  EXPECT_EQ(out.substr(0, dir.path().size() + 1), dir.path() + "/");

  // Kept open for writing, exclusive, as OpenWrite opens it.
  platform::File kept;
  // A backslash at the end of the directory is turned into a slash, not kept beside a second one.
  ASSERT_TRUE(MakeFileName(dir.path() + "\\", out, "OUT", &kept));
  EXPECT_EQ(out.substr(0, dir.path().size() + 1), dir.path() + "/");
  EXPECT_EQ(out.substr(out.size() - 4), ".OUT");
  ASSERT_TRUE(kept.IsOpen());
  EXPECT_EQ(kept.Path(), out);
  EXPECT_TRUE(fputline("line", &kept));
  platform::File other;
  // Even an open that denies nothing to others is refused, because the kept file was opened
  // exclusively.
  EXPECT_EQ(other.Open(out, platform::FileAccess::read, platform::FileShare::denyNone),
            platform::FileCause::accessDenied);
  // The exclusive open has to end before the contents are read back.
  ASSERT_EQ(kept.Close(), platform::FileCause::none);
  EXPECT_EQ(testsupport::ReadFile(out), "line\r\n");
}

TEST(UniqueNames, MissingDirectoryGivesEmptyNames) {
  TempDir dir;
  const std::string missing = dir.file("nowhere");
  EXPECT_EQ(MakeUniqueTxtName(missing), "");
  EXPECT_EQ(MakeUniqueFileName(missing, ".tmp"), "");
  EXPECT_EQ(MakeUniqueBaseName(missing), "");
  // The old value shows that a failure clears the caller's text, so no stale name can be used by
  // mistake.
  std::string out = "old";
  EXPECT_FALSE(MakeFileName(missing, out, "OUT"));
  EXPECT_EQ(out, "");
  platform::File kept;
  out = "old";
  EXPECT_FALSE(MakeFileName(missing, out, "OUT", &kept));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(kept.IsOpen());
  // An extension that holds a slash is refused, since the joined path would lead elsewhere.
  EXPECT_EQ(MakeUniqueFileName(dir.path(), "/../x"), "");  // no way out of the directory
}

TEST(UniqueNames, ThreadsNeverGetTheSameName) {
  TempDir dir;
  constexpr int kThreads = 4, kEach = 100;
  std::vector<std::vector<std::string>> names(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread appends to its own list, and the outer vector keeps its size, so the lists
      // need no lock.
      for (int i = 0; i < kEach; ++i) names[t].push_back(MakeUniqueTxtName(dir.path()));
    });
  for (auto& thread : threads) thread.join();
  std::set<std::string> all;
  for (const auto& list : names)
    for (const auto& name : list) {
      EXPECT_EQ(name.size(), 12u);
      all.insert(name);
    }
  // The set drops duplicates, so it reaches 4 times 100 names only when no two threads were given
  // the same one.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(SortDir, OldestFirstAndEqualTimesKeepTheirOrder) {
  std::vector<platform::FileEntry> records(5);
  const char* names[] = {"a", "b", "c", "d", "e"};
  // b and d share 10, a and c share 30, and e has 20. Sorted with ties in their old order this
  // gives b, d, e, a, c; an unstable sort could swap the pairs.
  const std::int64_t times[] = {30, 10, 30, 10, 20};
  for (int i = 0; i < 5; ++i) {
    records[i].name = names[i];
    records[i].modified = times[i];
  }
  SortDir(records.data(), static_cast<int>(records.size()));
  std::string order;
  for (const auto& r : records) order += r.name;
  EXPECT_EQ(order, "bdeac");
  // A null array is left alone even though the count says 3.
  SortDir(nullptr, 3);  // nothing to sort
}

}  // namespace
