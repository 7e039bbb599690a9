// The mail user list: Exchange user lines and the assembly of MAILUSER.DAT
// from the user files of the installed mail systems.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "testsupport/testsupport.h"
#include "tools/common/mailuserlist.h"

namespace {

using mailusers::AssembleMailUserList;
using mailusers::ExchangeUserLine;

using namespace std::string_view_literals;

// Four inputs and the line expected from them. String views carry a length, so a case can hold a
// NUL byte in the middle of a name.
struct LineCase {
  std::string_view surname;
  std::string_view given;
  std::string_view display;
  std::string_view address;
  std::string_view line;
};

TEST(MailUserListTest, ExchangeUserLines) {
  const LineCase cases[] = {
      {"Smith", "John", "John Smith", "/o=Org1/ou=Site1/cn=Recipients/cn=jsmith",
       "Smith John\tex:John Smith[jsmith]@/o=Org1/ou=Site1\r\n"},
      // No surname: the display name, even with a given name.
      {"", "John", "John Smith", "/o=Org1/ou=Site1/cn=Recipients/cn=jsmith",
       "John Smith\tex:John Smith[jsmith]@/o=Org1/ou=Site1\r\n"},
      {"Smith", "", "John Smith", "/o=Org1/ou=Site1/cn=Recipients/cn=jsmith",
       "Smith\tex:John Smith[jsmith]@/o=Org1/ou=Site1\r\n"},
      // Another container before the alias stays in the site.
      {"Smith", "John", "John Smith", "/o=Org1/ou=Site1/cn=Sales/cn=jsmith",
       "Smith John\tex:John Smith[jsmith]@/o=Org1/ou=Site1/cn=Sales\r\n"},
      // A TAB, CR, LF or NUL in a name is a blank.
      {"Sm\tith", "Jo\r\nhn", "J S\0x"sv, "/o=O/cn=Recipients/cn=j\tx",
       "Sm ith Jo  hn\tex:J S x[j x]@/o=O\r\n"},
  };
  for (const LineCase& c : cases) {
    // The expected line names the failing case in the output.
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ExchangeUserLine(c.surname, c.given, c.display, c.address), c.line);
  }
}

TEST(MailUserListTest, CrLfLineEnds) {
  EXPECT_EQ(mailusers::WithCrLf(""), "");
  // Covers the three ends a line can have: a bare LF, a CR LF that must not be doubled, and none
  // at all.
  EXPECT_EQ(mailusers::WithCrLf("a\nb\r\nc"), "a\r\nb\r\nc\r\n");
}

// The test framework builds a new fixture object for each test, so each starts with an empty
// directory and no test sees another's user files.
class AssemblyTest : public testing::Test {
 protected:
  std::string Db(const std::string& name) const { return db_.file(name); }
  testsupport::TempDir db_;
};

TEST_F(AssemblyTest, OnlySmtpGivesItsUserFile) {
  const bool ok = AssembleMailUserList(db_.path(), {27}, [](int code, const std::string& temp) {
    EXPECT_EQ(code, 27);
    // The two lines end differently, which tells a plain copy from a normalised one in the checks
    // below.
    testsupport::WriteFile(temp, "a@example.org\nb@example.org\r\n");
    return true;
  });
  ASSERT_TRUE(ok);
  // The user file keeps the callback's bytes unchanged; line ends are made uniform only in the
  // assembled list.
  EXPECT_EQ(testsupport::ReadFile(Db("SMUSER.DAT")), "a@example.org\nb@example.org\r\n");
  EXPECT_EQ(testsupport::ReadFile(Db("MAILUSER.DAT")), "a@example.org\r\nb@example.org\r\n");
  // The temporary file is deleted even after a successful refresh.
  EXPECT_FALSE(std::filesystem::exists(Db("SMUSER.tmp")));
}

TEST_F(AssemblyTest, TableOrderAndFailedOrEmptyResultsKeepTheOldFile) {
  // Only codes 10 and 4 have old files. The lines of 3 and 27 can therefore come only from the
  // callback.
  testsupport::WriteFile(Db("EXUSER.DAT"), "old exchange\r\n");
  testsupport::WriteFile(Db("GWUSER.DAT"), "old groupwise\r\n");
  // The old list must be replaced, not added to, so "stale" may not appear in the result.
  testsupport::WriteFile(Db("MAILUSER.DAT"), "stale\r\n");
  std::vector<int> asked;
  // The codes are passed as 27, 4, 10, 3 but must be asked for in table order, 10, 3, 4, 27.
  const bool ok = AssembleMailUserList(db_.path(), {27, 4, 10, 3}, [&](int code, const std::string& temp) {
    asked.push_back(code);
    if (code == 10) return false;                        // a failed export
    // Here the callback still returns true, so it is the emptiness of the file, not the return
    // value, that keeps the old GroupWise users.
    if (code == 4) testsupport::WriteFile(temp, "");      // an empty result
    if (code == 3) testsupport::WriteFile(temp, "notes\r\n");
    if (code == 27) testsupport::WriteFile(temp, "smtp\r\n");
    return true;
  });
  ASSERT_TRUE(ok);
  // Codes 2 and 1 are in the table but not installed, so the callback must not be called for them.
  EXPECT_EQ(asked, (std::vector<int>{10, 3, 4, 27}));
  // Old and fresh contents stand side by side: one system's failure neither stops the others nor
  // drops its own earlier users.
  EXPECT_EQ(testsupport::ReadFile(Db("MAILUSER.DAT")), "old exchange\r\nnotes\r\nold groupwise\r\nsmtp\r\n");
}

}  // namespace
