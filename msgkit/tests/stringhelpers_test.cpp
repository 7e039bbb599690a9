// Text helpers: string-table joining, character edits, address trimming,
// path parts, extensions and the date check.
#include "msgkit/stringhelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <ctime>
#include <optional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/resources.h"
#include "testsupport/testsupport.h"

namespace {

// ------------------------------------------------------------------ string table

msgkit::StringLookup TableOf(std::map<unsigned, std::string> table) {
  // The returned function owns the table, moved into its capture, so it stays usable after TableOf
  // has ended. A missing id gives nullopt and a stored empty text gives "", so the joining code
  // can tell the two apart.
  return [table = std::move(table)](unsigned id) -> std::optional<std::string> {
    auto it = table.find(id);
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
}

// A leading '!' means that the text goes on at the next id. The mark is dropped before joining, so
// 100, 101 and 102 give "Hello big world", and 103 stays out because 102 has no mark.
TEST(JoinStringTexts, FollowsContinuationsAndCutsAt215) {
  const std::string a200(200, 'a'), b100(100, 'b');
  const auto lookup = TableOf({
      {100, "!Hello "}, {101, "!big "}, {102, "world"}, {103, "not joined"},
      {110, "Plain %s text"},
      {120, "!only a start"},  // 121 missing
      {130, "!" + a200}, {131, b100},
      {140, std::string(300, 'c')},
      {150, "!"}, {151, "!"}, {152, "x"},
      {160, ""},
      {170, "!!"}, {171, "y"},
  });
  // Id 130 yields 200 letters a plus 100 letters b, cut to 200 + 15 = 215. Id 120 keeps its own
  // text though 121 is missing, and 170 loses just one of its two marks, which leaves "!y". An
  // unknown first id, 999, gives an empty text.
  struct {
    unsigned id;
    std::string expected;
  } cases[] = {
      {100, "Hello big world"},
      {102, "world"},
      {110, "Plain %s text"},
      {120, "only a start"},
      {130, a200 + std::string(15, 'b')},
      {140, std::string(215, 'c')},
      {150, "x"},
      {160, ""},
      {170, "!y"},
      {999, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(msgkit::JoinStringTexts(c.id, lookup), c.expected) << c.id;
}

TEST(JoinStringTexts, StopsAtTheLastNumber) {
  // Each id answers with a marked text, so the chain has no natural end. Starting at UINT_MAX - 1,
  // the two ids that remain give "zz"; an id that wrapped round to 0 would go on adding letters up
  // to the length limit.
  const auto lookup = [](unsigned id) -> std::optional<std::string> { return "!z"; };
  EXPECT_EQ(msgkit::JoinStringTexts(UINT_MAX - 1, lookup), "zz");
}

class GetStringTest : public ::testing::Test {
 protected:
  // The library has to be loaded before a test calls GetString. A skip or a failed assertion here
  // also keeps the test body from running, so a build without the library reports a skip and not
  // wrong texts.
  void SetUp() override {
    const std::string path = platform::JoinPath(MGW_BIN_DIR, platform::kResourceLibraryName);
    if (!platform::Exists(path)) GTEST_SKIP() << "language resource library not built: " << path;
    std::string error;
    ASSERT_TRUE(platform::Resources().Load(path, &error)) << error;
  }
};

// Both texts are read and checked on the main thread first, so the threads compare against known
// values. An id without a text gives an empty string.
TEST_F(GetStringTest, ReadsTheLanguageLibraryFromManyThreads) {
  const std::string name = GetString(10);
  const std::string smtp = GetString(5027);
  ASSERT_EQ(name, "E-Mail Gateway");
  ASSERT_EQ(smtp, "SMTP Mail");
  EXPECT_EQ(GetString(64999), "");
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  // The lambdas capture locals by reference, which holds only because all threads are joined
  // before the test returns. Odd rounds ask for id 10 and even ones for 5027, so different ids are
  // read at the same time.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      // Mismatches are counted in an atomic, since four threads may add to it at once, and checked
      // once after the join.
      for (int i = 0; i < 2000; ++i)
        if (GetString(i % 2 ? 10 : 5027) != (i % 2 ? name : smtp)) ++wrong;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

// ------------------------------------------------------------------ character edits

TEST(ReplChr, ReplacesOrRemovesAtAnyLength) {
  // A '\0' as the new character means removal, so "a-b-c" shrinks to "abc" and 1000 dots shrink to
  // nothing. The long rows show that the edit has no fixed buffer length.
  struct {
    std::string text;
    char from, to;
    std::string expected;
  } cases[] = {
      {"a-b-c", '-', '_', "a_b_c"},
      {"a-b-c", '-', '\0', "abc"},
      {"abc", 'x', 'y', "abc"},
      {"", 'x', 'y', ""},
      {std::string(1000, '.'), '.', '\0', ""},
      {std::string(600, 'a') + "!", 'a', 'b', std::string(600, 'b') + "!"},
  };
  // The loop variable is a non-const reference because repl_chr changes the text in place.
  for (auto& c : cases) {
    repl_chr(c.text, c.from, c.to);
    EXPECT_EQ(c.text, c.expected);
  }
}

// The count n includes room for a terminator, as with a C buffer: start 2 and n 3 copy two
// characters, "cd". An n of 1 or less copies nothing, a start at or past the end gives an empty
// text, and a negative start counts as 0, so -2 with n 3 gives "ab".
TEST(Midx, CopiesAtMostNMinusOneFromStart) {
  struct {
    std::string src;
    int start, n;
    std::string expected;
  } cases[] = {
      {"abcdef", 2, 3, "cd"},   {"abcdef", 0, 7, "abcdef"}, {"abcdef", 4, 100, "ef"},
      {"abcdef", 1, 1, ""},     {"abcdef", 1, 0, ""},       {"abcdef", 1, -4, ""},
      {"abcdef", 6, 5, ""},     {"abcdef", 60, 5, ""},      {"abcdef", -2, 3, "ab"},
  };
  for (const auto& c : cases) {
    // The old content makes sure that an empty result was really written and not just left over.
    std::string dst = "junk";
    // The returned reference must be the destination itself, not a copy.
    EXPECT_EQ(&midx(dst, c.src, c.start, c.n), &dst);
    EXPECT_EQ(dst, c.expected) << c.src << " " << c.start << " " << c.n;
  }
  // Source and destination may be the same string, so the wanted part must not be lost when the
  // destination is overwritten.
  std::string same = "abcdef";
  midx(same, same, 1, 3);
  EXPECT_EQ(same, "bc");
}

// The len argument is the index of the last character to look at, not a count. "abcdef" with 2 is
// cut after index 2 to "abc", while "a b  " with 3 steps back from the blank at index 3 to the b.
// An index past the end is allowed, and -1 leaves "abc" as it is.
TEST(CleanTrailingSpace, EndsAfterTheLastNonBlankUpToIndexLen) {
  struct {
    std::string text;
    int len;
    std::string expected;
  } cases[] = {
      {"abc   ", 10, "abc"},  {"abc   ", 4, "abc"},  {"abcdef", 2, "abc"},
      {"   ", 5, ""},         {"", 0, ""},           {"a b  ", 3, "a b"},
      {std::string("ab\0\0 ", 5), 9, "ab"},           {"abc", -1, "abc"},
      {"x", 0, "x"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(CleanTrailingSpace(c.text, c.len), 0);
    EXPECT_EQ(c.text, c.expected);
  }
}

// Index 0 is a valid hit, so a caller has to compare with -1 and not test the result for zero.
TEST(Strcfind, IndexOfTheFirstOrMinusOne) {
  EXPECT_EQ(strcfind("a=b=c", '='), 1);
  EXPECT_EQ(strcfind("abc", 'a'), 0);
  EXPECT_EQ(strcfind("abc", 'z'), -1);
  EXPECT_EQ(strcfind("", 'z'), -1);
}

// ------------------------------------------------------------------ addresses

TEST(AddressTrimming, TableOfCases) {
  // One input with the text expected from each of the five trimmers, so a row also shows which of
  // them must leave it alone.
  struct Case {
    std::string in, clear, cote, dial, attention, mailbox;
  };
  const Case cases[] = {
      // in                 ClearStringSpace  EnleveCote   EnleveDial  EnleveAttention  EnleveMailBox
      {"x   ", "x", "x   ", "x   ", "x   ", "x   "},
      {"   ", "   ", "   ", "   ", "   ", "   "},
      {"", "", "", "", "", ""},
      {"'Ann Smith'", "'Ann Smith'", "Ann Smith", "'Ann Smith'", "'Ann Smith'", "'Ann Smith'"},
      {"'", "'", "'", "'", "'", "'"},
      {"''", "''", "", "''", "''", "''"},
      {"'Ann", "'Ann", "'Ann", "'Ann", "'Ann", "'Ann"},
      {"0123456#99@fax.example", "0123456#99@fax.example", "0123456#99@fax.example",
       "0123456", "0123456#99@fax.example", "0123456#99@fax.example"},
      {"ann@example.com#1", "ann@example.com#1", "ann@example.com#1", "ann@example.com",
       "ann@example.com#1", "ann@example.com#1"},
      {"ann@example.com", "ann@example.com", "ann@example.com", "ann", "ann@example.com",
       "ann@example.com"},
      {"Ann Smith [Sales]", "Ann Smith [Sales]", "Ann Smith [Sales]", "Ann Smith [Sales]",
       "Sales", "Ann Smith "},
      {"Ann [Sales] x", "Ann [Sales] x", "Ann [Sales] x", "Ann [Sales] x", "Ann [Sales] x",
       "Ann [Sales] x"},
      {"Ann]", "Ann]", "Ann]", "Ann]", "Ann]", "Ann]"},
      {"[a][b]", "[a][b]", "[a][b]", "[a][b]", "a][b", "[a]"},
      {"Ann []", "Ann []", "Ann []", "Ann []", "", "Ann "},
      {"Ann [x", "Ann [x", "Ann [x", "Ann [x", "Ann [x", "Ann [x"},
  };
  for (const Case& c : cases) {
    // Four of the functions edit their argument, so each gets its own copy; EnleveCote returns its
    // result instead.
    std::string clear = c.in, dial = c.in, attention = c.in, mailbox = c.in;
    ClearStringSpace(clear);
    EnleveDial(dial);
    EnleveAttention(attention, 1);
    EnleveMailBox(mailbox, 1);
    EXPECT_EQ(clear, c.clear) << c.in;
    EXPECT_EQ(EnleveCote(c.in), c.cote) << c.in;
    EXPECT_EQ(dial, c.dial) << c.in;
    EXPECT_EQ(attention, c.attention) << c.in;
    EXPECT_EQ(mailbox, c.mailbox) << c.in;
    // A second argument of 0 turns both bracket functions off, whatever the text holds.
    std::string off = c.in;
    EnleveAttention(off, 0);
    EnleveMailBox(off, 0);
    EXPECT_EQ(off, c.in);
  }
}

// ------------------------------------------------------------------ paths

TEST(PathParts, SplitAtTheLastSlashOrBackslash) {
  // Dots in a directory name do not count, so "/data/v1.2/readme" has no extension. "name." has an
  // empty one, which differs from none, and the leading dot of ".profile" starts no extension
  // although the bare name comes out empty.
  struct {
    std::string path, name, bare, dir, extension;  // "-" = no extension
  } cases[] = {
      {"C:\\v1.2\\readme", "readme", "readme", "C:\\v1.2\\", "-"},
      {"/data/v1.2/readme", "readme", "readme", "/data/v1.2/", "-"},
      {"a/b.c/d.txt", "d.txt", "d", "a/b.c/", "TXT"},
      {"in\\mixed/x.tar.gz", "x.tar.gz", "x.tar", "in\\mixed/", "GZ"},
      {"mail\\..\\..\\etc/passwd", "passwd", "passwd", "mail\\..\\..\\etc/", "-"},
      {"report.doc", "report.doc", "report", "", "DOC"},
      {"name.", "name.", "name", "", ""},
      {".profile", ".profile", "", "", "-"},
      {"dir/.profile", ".profile", "", "dir/", "-"},
      {"dir/", "", "", "dir/", "-"},
      {"x", "x", "x", "", "-"},
      {"", "", "", "", "-"},
      {"caf\xe9.\xe9t\xe9", "caf\xe9.\xe9t\xe9", "caf\xe9", "", "\xc9T\xc9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindFileName(c.path), c.name) << c.path;
    EXPECT_EQ(FindFileNameWithoutExtension(c.path), c.bare) << c.path;
    // The directory keeps its separator, so directory plus file name gives back the whole path.
    EXPECT_EQ(GetPathFrom(c.path), c.dir) << c.path;
    // The marker text shows that the output is not touched when there is no extension.
    std::string out = "unchanged";
    const char* result = GetExtension(c.path, out);
    if (c.extension == "-") {
      EXPECT_EQ(result, nullptr) << c.path;
      EXPECT_EQ(out, "unchanged") << c.path;
    } else {
      ASSERT_NE(result, nullptr) << c.path;
      // The result points into out, so it is good only while out lives and is not changed.
      EXPECT_EQ(result, out.c_str());
      EXPECT_EQ(out, c.extension) << c.path;
    }
  }
}

TEST(AnsiCase, MapsWindows1252Letters) {
  // The distance between the cases is not constant: \xe0 maps to \xc0, but \x9a to \x8a and \xff
  // to \x9f. The signs \xf7 and \xd7 lie among the letters and must stay, as must \xdf, which has
  // no capital in this code page.
  EXPECT_EQ(msgkit::AnsiUpper("abz\xe0\xe9\xfe\xf7\xff\x9a\x9c\x9e\xdf"),
            "ABZ\xc0\xc9\xde\xf7\x9f\x8a\x8c\x8e\xdf");
  EXPECT_EQ(msgkit::AnsiLower("ABZ\xc0\xc9\xde\xd7\x9f\x8a\x8c\x8e"),
            "abz\xe0\xe9\xfe\xd7\xff\x9a\x9c\x9e");
  EXPECT_TRUE(msgkit::AnsiEqualNoCase("Caf\xc9", "cAF\xe9"));
  EXPECT_FALSE(msgkit::AnsiEqualNoCase("abc", "abd"));
  EXPECT_FALSE(msgkit::AnsiEqualNoCase("abc", "ab"));
}

// Each CR, LF or NUL becomes one blank, so "\r\n" turns into two and the "TO:" after it cannot
// begin a line of its own. Tabs and other control bytes pass through.
TEST(OneLineText, BlanksLineEndsAndNulsAndKeepsEveryOtherByte) {
  struct Case {
    std::string text;
    std::string line;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a\r\nTO:<x@y>", "a  TO:<x@y>"},
      {"\n\n", "  "},
      {std::string("one\0two", 7), "one two"},
      {"tab\tbar|col\x01\x1a\x7f", "tab\tbar|col\x01\x1a\x7f"},
      {"Caf\xe9 \xff\x80", "Caf\xe9 \xff\x80"},
  };
  for (const Case& c : cases) {
    const std::string line = msgkit::OneLineText(c.text);
    EXPECT_EQ(line, c.line) << c.text;
    EXPECT_EQ(line.size(), c.text.size()) << "one byte for each byte";
  }
}

// ------------------------------------------------------------------ dates

class CheckFixDateTest : public ::testing::Test {
 protected:
  // The TZ member is built before SetUp runs, so tzset makes the C library read UTC here.
  void SetUp() override {
    ::tzset();
    platform::SetCurrentClock(&clock_);
  }
  // TZ is given up by hand before the second tzset. Left to the member's destructor, that would
  // happen after the call, and the C library would keep the test's zone.
  void TearDown() override {
    platform::SetCurrentClock(nullptr);
    tz_.reset();
    ::tzset();
  }
  // 2021-03-04 05:06:07 UTC.
  platform::FakeClock clock_{1614834367};
  std::optional<testsupport::ScopedEnv> tz_{std::in_place, "TZ", "UTC"};
};

// Years before 1970 are refused, as are an hour of 24 and a second of 60. 2000 is a leap year
// because 400 divides it, so its 29 February passes, while that of 2023 does not.
TEST_F(CheckFixDateTest, AcceptsEveryRealDateAndReplacesOthersByNow) {
  struct {
    int y, mo, d, h, mi, s;
    int valid;
  } cases[] = {
      {2024, 2, 29, 0, 0, 0, 1},    {2011, 6, 15, 12, 30, 59, 1}, {1970, 1, 1, 0, 0, 0, 1},
      {2000, 2, 29, 23, 59, 59, 1}, {2099, 12, 31, 23, 59, 59, 1}, {1995, 4, 30, 1, 0, 0, 1},
      {2023, 2, 29, 10, 0, 0, 0},   {1900, 2, 29, 10, 0, 0, 0},    {2024, 4, 31, 10, 0, 0, 0},
      {2024, 13, 1, 10, 0, 0, 0},   {2024, 0, 1, 10, 0, 0, 0},     {2024, 1, 0, 10, 0, 0, 0},
      {2024, 1, 32, 10, 0, 0, 0},   {2024, 1, 1, 24, 0, 0, 0},     {2024, 1, 1, -1, 0, 0, 0},
      {2024, 1, 1, 10, 60, 0, 0},   {2024, 1, 1, 10, 0, 60, 0},    {1969, 12, 31, 10, 0, 0, 0},
  };
  for (const auto& c : cases) {
    // The function writes through its pointers, so it works on copies and the row stays intact for
    // the comparison.
    int y = c.y, mo = c.mo, d = c.d, h = c.h, mi = c.mi, s = c.s;
    EXPECT_EQ(CheckFixDate(&y, &mo, &d, &h, &mi, &s), c.valid)
        << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s;
    if (c.valid) {
      EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s}),
                std::vector<int>({c.y, c.mo, c.d, c.h, c.mi, c.s}));
    } else {
      // A refused date is replaced as a whole, not field by field, and the seconds become 0
      // although the clock stands at 7.
      EXPECT_EQ(std::vector<int>({y, mo, d, h, mi, s}),
                std::vector<int>({2021, 3, 4, 5, 6, 0}));
    }
  }
}

}  // namespace
