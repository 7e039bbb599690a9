// Token replacement, trimming and error texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "msgkit/sysutil_text.h"

namespace {

// Shared by the ReplaceToken and RemoveToken tables. RemoveToken takes no value, so its rows leave
// that field empty.
struct ReplaceCase {
  std::string text, token, value, expected;
};

TEST(ReplaceToken, Table) {
  const ReplaceCase cases[] = {
      {"%s - %s", "%s", "", "??? - ???"},
      {"Welcome to %s.", "%s", "mgw32", "Welcome to mgw32."},
      {"aaa", "a", "aa", "aaaaaa"},        // the value is not searched again
      {"%s%s", "%s", "%s", "%s%s"},        // nor a value equal to the token
      {"no token", "%s", "x", "no token"},
      {"", "%s", "x", ""},
      {"abc", "", "x", "abc"},             // an empty token changes nothing
      {"PPRRIINNTTEERR \"%1\"", "PPRRIINNTTEERR", "Mail Rendering Subsystem",
       "Mail Rendering Subsystem \"%1\""},
  };
  for (const ReplaceCase& c : cases) {
    // The function changes its argument in place, so each row works on a copy and c.text stays
    // whole for the failure message.
    std::string text = c.text;
    ReplaceToken(text, c.token, c.value);
    EXPECT_EQ(text, c.expected) << c.text << " / " << c.token;
  }
}

TEST(RemoveToken, Table) {
  const ReplaceCase cases[] = {
      {"a-b-c", "-", "", "abc"},
      {"aabb", "ab", "", "ab"},  // one pass from the left
      {"--", "--", "", ""},
      {"abc", "", "", "abc"},
      {"abc", "x", "", "abc"},
  };
  for (const ReplaceCase& c : cases) {
    std::string text = c.text;
    RemoveToken(text, c.token);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

// TrimOneSpace takes at most one space off each end, so "  Ann  " keeps one on both sides, while
// TrimLeadingSpaces takes the whole run at the front and leaves the end alone.
TEST(Trimming, Table) {
  const struct {
    std::string text, oneSpace, leading;
  } cases[] = {
      {"  Ann  ", " Ann ", "Ann  "},
      {" Ann", "Ann", "Ann"},
      {"Ann ", "Ann", "Ann "},
      {" ", " ", ""},  // one character: TrimOneSpace leaves it
      {"  ", "", ""},
      {"", "", ""},
      {"A", "A", "A"},
  };
  for (const auto& c : cases) {
    std::string one = c.text;
    TrimOneSpace(one);
    EXPECT_EQ(one, c.oneSpace) << "[" << c.text << "]";
    std::string leading = c.text;
    TrimLeadingSpaces(leading);
    EXPECT_EQ(leading, c.leading) << "[" << c.text << "]";
  }
}

TEST(ContainsNoCase, Table) {
  const struct {
    std::string a, b;
    int expected;
  } cases[] = {
      {"Mail Rendering Subsystem", "rendering", 1},
      {"render", "MAIL RENDERING", 1},  // either may be the shorter
      {"INSO Viewer", "inso", 1},
      {"Word", "WordPad", 1},
      {"Excel", "Word", 0},
      {"\xC9t\xE9", "\xE9T\xC9", 1},  // accented letters of the ANSI page
      {"", "anything", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(ContainsNoCase(c.a, c.b), c.expected) << c.a << "/" << c.b;
}

TEST(SystemErrorText, NamesTheErrorAndItsNumber) {
  EXPECT_EQ(SystemErrorText(ENOENT),
            "System Error: No such file or directory\nError Number :2");
  // For EACCES only the 14 characters of the prefix and the number line are pinned; the wording
  // between them is left open.
  EXPECT_EQ(SystemErrorText(EACCES).substr(0, 14), "System Error: ");
  EXPECT_NE(SystemErrorText(EACCES).find("\nError Number :13"), std::string::npos);
}

}  // namespace
