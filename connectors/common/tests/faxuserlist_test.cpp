/*
 * Checks the reading and rewriting of a user list made of "[USER]" records with "Key: value"
 * lines. Parsing is tested on lists held in memory, first the preamble and then one record per
 * call. The two update functions are run from tables that write a list into a temporary directory,
 * make one update and compare the whole file text, so line order and untouched records count too.
 * The remaining tests cover failed reads and writes, the lookup of a user by address, and two
 * processes updating one list at the same time.
 */
#include "connectors/common/faxuserlist.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testsupport/testsupport.h"

namespace {

using connectors::FaxUserListFile;
using connectors::FaxUserRecord;
using connectors::ReadListPreamble;
using connectors::ReadUserRecord;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string Lines(std::initializer_list<const char*> lines) { return testsupport::CrLfLines(lines); }

// The first record has a Corvname of its own, the second only an EmailCorvname. Removal and lookup
// treat the two differently, so many cases below depend on this difference.
const std::string kList = Lines({
    "[USER]",
    "Corvname: JSMITH",
    "Emailname: ex:/o=acme/cn=jsmith",
    "Profile: YES",
    "[USER]",
    "Emailname: SMTP:ann@acme.com",
    "EmailCorvname: ANN",
    "Profile: YES",
    "SubAddr: 12",
    "PrintRecd: NO",
    "PrintSent: NO",
});

TEST(FaxUserList, ReadsRecordsByKeyWhateverTheLineOrder) {
  FaxUserListFile list(Lines({
      "; kept by the fax server",
      "[USER]x",  // not a record start before the first record
      "[user]",
      "profile:NO",
      "EMAILCORVNAME: BOB",
      "Emailname: a:b: c",
      "Fullname: Bob Jones",
      "Emailname: bob@x   ",
      "[USER] second",
      "Corvname: C2",
  }));
  std::vector<std::string> preamble;
  // The preamble has to be read first: it takes the lines up to the first "[USER]", matched in any
  // case, and leaves the list at the first record.
  ASSERT_TRUE(ReadListPreamble(&list, &preamble));
  EXPECT_EQ(preamble, (std::vector<std::string>{"; kept by the fax server", "[USER]x"}));
  FaxUserRecord record;
  // 1 means that another record follows, 0 that this was the last one. The record is filled in
  // both cases, so a loop that stops at 0 before using the record would lose the last user.
  ASSERT_EQ(ReadUserRecord(&list, &record), 1);
  EXPECT_EQ(record.Emailname, "bob@x");  // a key given twice keeps its last value
  EXPECT_EQ(record.EmailCorvname, "BOB");
  EXPECT_EQ(record.Profile, "NO");  // after ":" when the line has no ": "
  EXPECT_EQ(record.Corvname, "");
  EXPECT_EQ(record.otherLines, std::vector<std::string>{"Fullname: Bob Jones"});
  // The same record object is used again, so this call must also clear what the first one left:
  // Emailname goes from "bob@x" to "". The third argument fills Profile when the record has no
  // such line.
  ASSERT_EQ(ReadUserRecord(&list, &record, "NO"), 0);
  EXPECT_EQ(record.Corvname, "C2");
  EXPECT_EQ(record.Emailname, "");
  EXPECT_EQ(record.Profile, "NO");  // the reader's default
}

TEST(FaxUserList, NewListLiesBesideTheList) {
  // Only the last path component is changed: upper-cased, cut at its first dot and given ".NEW".
  // The dot in "fax.srv" must not count, and "users.a.b" loses both of its endings.
  EXPECT_EQ(connectors::NewListPath("/srv/fax.srv/maillist.txt"), "/srv/fax.srv/MAILLIST.NEW");
  EXPECT_EQ(connectors::NewListPath("/srv/fax.srv/list"), "/srv/fax.srv/LIST.NEW");
  EXPECT_EQ(connectors::NewListPath("users.a.b"), "USERS.NEW");
}

// One call of UpdateUserList: the list text before, the arguments in call order, and the exact
// file text expected after.
struct UserCase {
  const char* name;
  std::optional<std::string> before;  // nullopt: no list yet
  const char* emailCorvname;
  const char* corvUser;
  const char* address;
  const char* didCode;
  const char* printRecd;
  const char* printSent;
  std::string after;
};

// GoogleTest finds this overload by argument type and prints the case name in failure messages
// instead of the bytes of the struct.
void PrintTo(const UserCase& c, std::ostream* os) { *os << c.name; }

class UpdateUserListTable : public ::testing::TestWithParam<UserCase> {};

TEST_P(UpdateUserListTable, RewritesTheList) {
  const UserCase& c = GetParam();
  TempDir dir;
  // A dotted directory: the new list must still lie beside the list.
  std::filesystem::create_directory(dir.file("fax.srv"));
  const std::string path = dir.file("fax.srv/maillist.txt");
  // With nullopt no file is written, so the update has to start from a missing list, not from an
  // empty one.
  if (c.before) WriteFile(path, *c.before);
  ASSERT_EQ(connectors::UpdateUserList(path, c.emailCorvname, c.corvUser, c.address, c.didCode,
                                       c.printRecd, c.printSent),
            1);
  EXPECT_EQ(ReadFile(path), c.after);
  // The new list is only a step on the way: after a successful update nothing may remain under its
  // name.
  EXPECT_FALSE(std::filesystem::exists(dir.file("fax.srv/MAILLIST.NEW")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateUserListTable,
    ::testing::Values(
        UserCase{"NewUserWithoutDidCode", std::nullopt, "BOB", "BOB", "Bob@x", "", "", "NO",
                 Lines({"[USER]", "Emailname: Bob@x", "EmailCorvname: BOB", "Profile: YES",
                        "PrintRecd: ", "PrintSent: NO"})},
        UserCase{"AppendedAfterAnEmptyLine", kList, "BOB", "BOB", "Bob@x", "7", "YES", "NO",
                 kList + Lines({"", "[USER]", "Emailname: Bob@x", "EmailCorvname: BOB",
                                "Profile: YES", "SubAddr: 7", "PrintRecd: YES",
                                "PrintSent: NO"})},
        UserCase{"UnknownUserRemovedIsNotAdded", kList, "", "X", "nobody@x", "*", "NO", "",
                 kList},
        UserCase{"RemovalKeepsTheAccountLines", kList, "", "", "EX:/O=ACME/CN=JSMITH", "", "",
                 "", Lines({"[USER]", "Corvname: JSMITH", "Emailname: ex:/o=acme/cn=jsmith",
                            "Profile: YES", "[USER]", "Emailname: SMTP:ann@acme.com",
                            "EmailCorvname: ANN", "Profile: YES", "SubAddr: 12",
                            "PrintRecd: NO", "PrintSent: NO"})},
        UserCase{"RemovalDropsARecordWithoutAccount", kList, "", "ANN", "smtp:ANN@acme.com",
                 "*", "NO", "",
                 Lines({"[USER]", "Corvname: JSMITH", "Emailname: ex:/o=acme/cn=jsmith",
                        "Profile: YES"})},
        UserCase{"ChangeKeepsTheRecordsOwnAddress", kList, "ANN2", "ANN2", "smtp:ANN@ACME.COM",
                 "", "", "",
                 Lines({"[USER]", "Corvname: JSMITH", "Emailname: ex:/o=acme/cn=jsmith",
                        "Profile: YES", "[USER]", "Emailname: SMTP:ann@acme.com",
                        "EmailCorvname: ANN2", "Profile: YES", "PrintRecd: ",
                        "PrintSent: "})},
        UserCase{"LinesOutsideTheKeysAreKept",
                 Lines({"; list", "[USER]", "Emailname: a@x", "Fullname: A", "Profile: NO"}),
                 "A", "A", "a@x", "3", "NO", "NO",
                 Lines({"; list", "[USER]", "Emailname: a@x", "EmailCorvname: A",
                        "Profile: NO", "SubAddr: 3", "PrintRecd: NO", "PrintSent: NO",
                        "Fullname: A"})}),
    [](const auto& info) { return std::string(info.param.name); });

struct MailCase {
  const char* name;
  std::optional<std::string> before;
  const char* account;
  std::string after;
};

void PrintTo(const MailCase& c, std::ostream* os) { *os << c.name; }

class UpdateMailListTable : public ::testing::TestWithParam<MailCase> {};

TEST_P(UpdateMailListTable, RegistersTheSender) {
  const MailCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("maillist.txt");
  if (c.before) WriteFile(path, *c.before);
  // Every case registers the same lower-case address; only the list before and the account differ.
  ASSERT_EQ(connectors::UpdateMailList(path, c.account, "/o=acme/cn=kim"), 1);
  EXPECT_EQ(ReadFile(path), c.after);
}

// No Corvname here, so without an account nothing keeps this record. The upper-case address also
// shows that a match takes over the caller's spelling, unlike in UpdateUserList.
const std::string kKim = Lines({"[USER]", "Emailname: EX:/O=ACME/CN=KIM", "EmailCorvname: OLD",
                                "Profile: YES", "SubAddr: 4"});
const std::string kKimAccount = Lines({"[USER]", "Corvname: KIM", "Emailname: ex:/o=acme/cn=kim",
                                       "Profile: YES"});

// With an account, the record is added or its EmailCorvname replaced, and "SubAddr: 4" survives.
// Without one, a record lacking a Corvname is dropped, and one having it stays with "Profile: NO".
// Appending puts no empty line before the new record, and no PrintRecd or PrintSent lines are
// added.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateMailListTable,
    ::testing::Values(
        MailCase{"NewListWithAccount", std::nullopt, "KIM",
                 Lines({"[USER]", "Emailname: ex:/o=acme/cn=kim", "EmailCorvname: KIM",
                        "Profile: YES"})},
        MailCase{"NewListWithoutAccount", std::nullopt, "", ""},
        MailCase{"AppendedWithoutEmptyLine", Lines({"[USER]", "Emailname: o"}),
                 "KIM",
                 Lines({"[USER]", "Emailname: o", "[USER]", "Emailname: ex:/o=acme/cn=kim",
                        "EmailCorvname: KIM", "Profile: YES"})},
        MailCase{"FoundWithoutAccountAndNoCorvnameIsDropped", kKim, "", ""},
        MailCase{"FoundWithAccountTakesIt", kKim, "NEW",
                 Lines({"[USER]", "Emailname: ex:/o=acme/cn=kim", "EmailCorvname: NEW",
                        "Profile: YES", "SubAddr: 4"})},
        MailCase{"FoundWithCorvnameGetsProfileNo", kKimAccount, "",
                 Lines({"[USER]", "Corvname: KIM", "Emailname: ex:/o=acme/cn=kim",
                        "Profile: NO"})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FaxUserList, AListThatCannotBeReadIsLeftAlone) {
  TempDir dir;
  // A directory in the list's place exists but cannot be read as a list.
  std::filesystem::create_directory(dir.file("maillist.txt"));
  // An existing list that fails to open must not be taken for a missing one, or the update would
  // start a new list and lose the users in the old.
  EXPECT_EQ(connectors::UpdateUserList(dir.file("maillist.txt"), "A", "A", "a@x", "", "", ""),
            0);
  EXPECT_EQ(connectors::UpdateUserList("", "A", "A", "a@x", "", "", ""), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("MAILLIST.NEW")));
}

TEST(FaxUserList, ANewListThatCannotBeWrittenLeavesTheOldOne) {
  TempDir dir;
  const std::string path = dir.file("maillist.txt");
  WriteFile(path, kList);
  // The ".NEW" name is taken by a directory: the new list cannot be made.
  std::filesystem::create_directory(dir.file("MAILLIST.NEW"));
  // The old list may be replaced only after the new one is completely written, so this failure
  // returns 0 and leaves the old text as it was.
  EXPECT_EQ(connectors::UpdateUserList(path, "A", "A", "a@x", "", "", ""), 0);
  EXPECT_EQ(ReadFile(path), kList);
}

TEST(FaxUserList, FaxUserOfAddressPrefersTheRecordsAccount) {
  TempDir dir;
  const std::string path = dir.file("maillist.txt");
  WriteFile(path, kList);
  // JSMITH comes from the record's Corvname. ANN's record has none, so the next lookup falls back
  // to EmailCorvname. An unknown address and a missing list both give "".
  EXPECT_EQ(connectors::FaxUserOfAddress(path, "EX:/o=acme/cn=JSMITH"), "JSMITH");
  EXPECT_EQ(connectors::FaxUserOfAddress(path, "smtp:ann@acme.com"), "ANN");
  EXPECT_EQ(connectors::FaxUserOfAddress(path, "nobody"), "");
  EXPECT_EQ(connectors::FaxUserOfAddress(dir.file("missing"), "nobody"), "");
}

TEST(FaxUserList, TwoProcessesUpdatingAtOnceLoseNothing) {
  TempDir dir;
  const std::string path = dir.file("maillist.txt");
  // Two children with 40 users each make 80 updates of one file. Each update rewrites the whole
  // list, so without locking between processes one child would overwrite the other's additions.
  constexpr int kEach = 40;
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = ::fork();
    ASSERT_GE(children[child], 0);
    // The child reports through its exit status, because a failed expectation in it would not
    // reach the parent's test result. It leaves by _exit so that no destructor runs, as TempDir's
    // would in the parent's directory.
    if (children[child] == 0) {
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        const std::string user = "U" + std::to_string(child) + "_" + std::to_string(i);
        failures += connectors::UpdateUserList(path, user, user, user + "@x", "", "", "") != 1;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
  }
  // Both children must have ended before the list is checked, or users still to be added would
  // look lost.
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int child = 0; child < 2; ++child)
    for (int i = 0; i < kEach; ++i) {
      const std::string user = "U" + std::to_string(child) + "_" + std::to_string(i);
      EXPECT_EQ(connectors::FaxUserOfAddress(path, user + "@x"), user);
    }
}

}  // namespace
