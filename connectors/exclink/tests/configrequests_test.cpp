/*
 * Runs ProcessConfigRequests on a temporary directory and checks what it leaves behind: the list's
 * text, the returned count, the reports and the request files still present. RequestWorld holds
 * the paths and collects the reports; a test drops request files with Request, calls Run and then
 * looks at the disk. The parameterised suite applies one request to a fixed list, while the single
 * tests cover order, empty files, failed updates, void requests and directory permissions.
 */
#include "connectors/exclink/configrequests.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>

#include "testsupport/testsupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

std::string Lines(std::initializer_list<const char*> lines) { return testsupport::CrLfLines(lines); }

// File ages are counted back from this fixed moment, so no result depends on the real clock.
constexpr std::int64_t kNow = 1'800'000'000;

// The order of the members matters: out and list are built from dir in their initialisers, so dir
// has to be declared first.
struct RequestWorld {
  TempDir dir;
  std::string out = dir.file("OUT/");
  std::string list = dir.file("maillist.txt");
  std::vector<std::string> reports;
  // The mode is set explicitly because the umask affects what create_directory gives, and a
  // directory writable by all would be refused.
  RequestWorld() {
    std::filesystem::create_directory(out);
    ::chmod(out.c_str(), 0755);
  }
  // Empty keys give a file of zero bytes, without even the section line. The time is set after the
  // write, since writing would set it to the present.
  void Request(const std::string& name, const std::string& keys, std::int64_t time = kNow - 10) {
    const std::string path = out + name;
    WriteFile(path, keys.empty() ? "" : "[UserConf]\r\n" + keys);
    utimbuf times{static_cast<time_t>(time), static_cast<time_t>(time)};
    ::utime(path.c_str(), &times);
  }
  // Reports add up over several runs of the same world, so a test that runs twice must check their
  // number in between.
  int Run() {
    return exclink::ProcessConfigRequests(out, list, kNow,
                                          [this](const std::string& t) { reports.push_back(t); });
  }
};

struct RequestCase {
  const char* name;
  const char* keys;
  std::string after;  // the list after the request, starting from kBefore
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const RequestCase& c, std::ostream* os) { *os << c.name; }

const std::string kBefore = Lines({"[USER]", "Corvname: JS", "Emailname: ex:js",
                                   "EmailCorvname: JS", "Profile: YES", "SubAddr: 5",
                                   "PrintRecd: NO", "PrintSent: NO"});

class Requests : public ::testing::TestWithParam<RequestCase> {};

// The whole list is compared, so the order of lines and the untouched lines count too. The result
// is 1 even for the removal of an unknown user, which changes nothing.
TEST_P(Requests, AreAppliedToTheList) {
  RequestWorld world;
  WriteFile(world.list, kBefore);
  world.Request("cfg1.tmp", GetParam().keys);
  EXPECT_EQ(world.Run(), 1);
  EXPECT_EQ(ReadFile(world.list), GetParam().after);
  EXPECT_FALSE(std::filesystem::exists(world.out + "cfg1.tmp"));
  EXPECT_TRUE(world.reports.empty());
}

// Without Outgoing the EmailCorvname line goes, without DidCode the SubAddr line, and without both
// the print lines as well. AdmCr=1 has that last effect despite DidCode=7 and Outgoing=1.
// Addresses match in any case: EX:JS finds ex:js.
INSTANTIATE_TEST_SUITE_P(
    Cases, Requests,
    ::testing::Values(
        RequestCase{"NoOutgoingNoDidCodeRemoves", "Address=ex:js\r\nCrId=JS\r\nOutgoing=0\r\n",
                    Lines({"[USER]", "Corvname: JS", "Emailname: ex:js", "Profile: YES"})},
        RequestCase{"AdmCrRemovesWhateverElse",
                    "Address=EX:JS\r\nCrId=JS\r\nDidCode=7\r\nOutgoing=1\r\nAdmCr=1\r\n",
                    Lines({"[USER]", "Corvname: JS", "Emailname: ex:js", "Profile: YES"})},
        RequestCase{"UnknownUserRemovalAddsNothing", "Address=ex:kim\r\nCrId=KIM\r\n", kBefore},
        RequestCase{"NewUserWithoutDidCode", "Address=ex:Kim\r\nCrId=KIM\r\nOutgoing=1\r\n",
                    kBefore + Lines({"", "[USER]", "Emailname: ex:Kim", "EmailCorvname: KIM",
                                     "Profile: YES", "PrintRecd: ", "PrintSent: NO"})},
        RequestCase{"PrintOptionsAndDidCode",
                    "Address=ex:js\r\nCrId=JS\r\nDidCode=9\r\nIncomingP=1\r\nOutgoing=1\r\n"
                    "OutgoingP=1\r\n",
                    Lines({"[USER]", "Corvname: JS", "Emailname: ex:js", "EmailCorvname: JS",
                           "Profile: YES", "SubAddr: 9", "PrintRecd: YES", "PrintSent: YES"})},
        RequestCase{"ReceiveOnly", "Address=ex:js\r\nCrId=JS\r\nDidCode=9\r\nOutgoing=0\r\n",
                    Lines({"[USER]", "Corvname: JS", "Emailname: ex:js", "Profile: YES",
                           "SubAddr: 9", "PrintRecd: NO", "PrintSent: NO"})}),
    [](const auto& info) { return std::string(info.param.name); });

// The last request applied to an address decides. cfgA (50 seconds old) runs before cfgB (5
// seconds), so LAST stays; cfgC and cfgD are equally old, so the name order leaves B2.
TEST(Requests, OlderFirstAndEqualTimesInNameOrder) {
  RequestWorld world;
  world.Request("cfgB.tmp", "Address=ex:a\r\nCrId=LAST\r\nOutgoing=1\r\n", kNow - 5);
  world.Request("cfgA.tmp", "Address=ex:a\r\nCrId=FIRST\r\nOutgoing=1\r\n", kNow - 50);
  world.Request("cfgC.tmp", "Address=ex:b\r\nCrId=B1\r\nOutgoing=1\r\n", kNow - 5);
  world.Request("cfgD.tmp", "Address=ex:b\r\nCrId=B2\r\nOutgoing=1\r\n", kNow - 5);
  EXPECT_EQ(world.Run(), 4);
  const std::string list = ReadFile(world.list);
  EXPECT_NE(list.find("EmailCorvname: LAST"), std::string::npos) << list;
  EXPECT_NE(list.find("EmailCorvname: B2"), std::string::npos) << list;
}

// At 10 seconds an empty file may still be waiting for its writer; at 301 it is deleted. Neither
// counts as applied.
TEST(Requests, EmptyRequestsWaitThenGo) {
  RequestWorld world;
  world.Request("cfgnew.tmp", "", kNow - 10);
  world.Request("cfgold.tmp", "", kNow - 301);
  EXPECT_EQ(world.Run(), 0);
  EXPECT_TRUE(std::filesystem::exists(world.out + "cfgnew.tmp"));
  EXPECT_FALSE(std::filesystem::exists(world.out + "cfgold.tmp"));
}

// A request is deleted only once the list has taken it, so a later run can try again. An empty
// list path fails in the same way.
TEST(Requests, AFailedUpdateKeepsTheRequest) {
  RequestWorld world;
  std::filesystem::create_directory(world.list);  // a list that cannot be read
  world.Request("cfg1.tmp", "Address=ex:a\r\nCrId=A\r\nOutgoing=1\r\n");
  EXPECT_EQ(world.Run(), 0);
  EXPECT_TRUE(std::filesystem::exists(world.out + "cfg1.tmp"));
  EXPECT_EQ(exclink::ProcessConfigRequests(world.out, "", kNow, nullptr), 0);
  EXPECT_TRUE(std::filesystem::exists(world.out + "cfg1.tmp"));
}

// The three are void for path characters in the id, an id of 11 characters and a missing address.
// Unlike after a failed update, the files go, and no list is created.
TEST(Requests, VoidRequestsAreReportedAndDeleted) {
  RequestWorld world;
  world.Request("cfg1.tmp", "Address=ex:a\r\nCrId=../../x\r\nOutgoing=1\r\n");
  world.Request("cfg2.tmp", "Address=ex:a\r\nCrId=TOOLONGNAME\r\nOutgoing=1\r\n");
  world.Request("cfg3.tmp", "CrId=A\r\nOutgoing=1\r\n");
  EXPECT_EQ(world.Run(), 0);
  EXPECT_EQ(world.reports.size(), 3u);
  EXPECT_FALSE(std::filesystem::exists(world.list));
  EXPECT_FALSE(std::filesystem::exists(world.out + "cfg1.tmp"));
}

// One report covers the refused directory, and the request stays untouched, which is why the
// second run can still apply it.
TEST(Requests, AnOutDirectoryWritableByAllIsNotTrusted) {
  RequestWorld world;
  world.Request("cfg1.tmp", "Address=ex:a\r\nCrId=A\r\nOutgoing=1\r\n");
  ::chmod(world.out.c_str(), 0777);
  EXPECT_EQ(world.Run(), 0);
  EXPECT_EQ(world.reports.size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(world.out + "cfg1.tmp"));
  ::chmod(world.out.c_str(), 01777);  // sticky: only owners may replace files
  EXPECT_EQ(world.Run(), 1);
}

// The longest good name has 8 characters, and NINECHARS with 9 is refused.
TEST(Requests, FaxServerUserNames) {
  for (const char* good : {"A", "JSMITH_1", "a-b"}) EXPECT_TRUE(exclink::IsFaxServerUserName(good));
  for (const char* bad : {"", "NINECHARS", "a b", "a/b", "a.b"})
    EXPECT_FALSE(exclink::IsFaxServerUserName(bad)) << bad;
}

}  // namespace
