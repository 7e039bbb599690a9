/*
 * Checks the Windows identity that the platform layer reports: version and family, computer and
 * user names, and a restart request that is refused and logged. The selected version is
 * process-wide state, so the fixture resets it after each test; otherwise a choice of Windows 95
 * would leak into the next one. Host and user names are compared with what the system calls
 * return.
 */
#include "platform/osinfo.h"

#include "platform/eventlog.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <climits>

namespace platform {
namespace {

class OsInfo : public ::testing::Test {
 protected:
  void TearDown() override { ResetWindowsVersion(); }
};

TEST_F(OsInfo, ReportsWindowsNT50ByDefault) {
  WindowsVersion version = WindowsVersionInfo();
  EXPECT_EQ(version.platformId, 2);
  EXPECT_EQ(version.major, 5);
  EXPECT_EQ(version.minor, 0);
  EXPECT_EQ(GetWindowsPlatform(), 2);
  EXPECT_TRUE(IsWindowsNT());
}

TEST_F(OsInfo, FamiliesCanBeSelectedAndReset) {
  struct Case {
    WindowsPlatform platform;
    int id, major, minor;
  } cases[] = {
      {WindowsPlatform::Windows95, 1, 4, 0},
      {WindowsPlatform::Win32s, 0, 3, 10},
      {WindowsPlatform::WindowsNT, 2, 5, 0},
  };
  // There is no reset between rounds, so each selection must fully replace the one before.
  for (const Case& c : cases) {
    SelectWindowsPlatform(c.platform);
    WindowsVersion version = WindowsVersionInfo();
    EXPECT_EQ(version.platformId, c.id);
    EXPECT_EQ(version.major, c.major);
    EXPECT_EQ(version.minor, c.minor);
    EXPECT_EQ(GetWindowsPlatform(), c.id);
  }
  SelectWindowsPlatform(WindowsPlatform::Windows95);
  EXPECT_FALSE(IsWindowsNT());
  ResetWindowsVersion();
  EXPECT_EQ(GetWindowsPlatform(), 2);
  EXPECT_EQ(WindowsVersionInfo().major, 5);
}

TEST_F(OsInfo, AnExactVersionCanBeSet) {
  SetWindowsVersion(WindowsVersion{2, 3, 51, 1057, "Service Pack 5"});
  WindowsVersion version = WindowsVersionInfo();
  EXPECT_EQ(version.platformId, 2);
  EXPECT_EQ(version.major, 3);
  EXPECT_EQ(version.minor, 51);
  EXPECT_EQ(version.build, 1057);
  EXPECT_EQ(version.servicePack, "Service Pack 5");
}

TEST_F(OsInfo, ComputerNameIsTheShortHostNameInCapitals) {
  // The spare zeroed byte keeps the name terminated even at full length.
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(::gethostname(host, sizeof(host) - 1), 0);
  std::string expected(host);
  // Cuts at the first dot, then at 15 characters: "mailserver-north-01.lan" becomes
  // "mailserver-north-01", then "mailserver-nort". Without a dot, find gives npos and the whole
  // name is kept.
  expected = expected.substr(0, expected.find('.')).substr(0, 15);
  // The cast matters because toupper is undefined for negative char values.
  for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string name = ComputerName();
  EXPECT_EQ(name, expected);
  EXPECT_LE(name.size(), 15u);
  EXPECT_EQ(name.find('.'), std::string::npos);
}

TEST_F(OsInfo, UserNameIsTheEffectiveUsersName) {
  struct passwd* entry = ::getpwuid(::geteuid());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(UserName(), entry->pw_name);
  EXPECT_FALSE(UserName().empty());
}

TEST_F(OsInfo, RestartIsRefusedAndLogged) {
  RecordingEventSink sink;
  // Declared after the sink it points to, so it is destroyed first.
  ScopedEventSink scoped(&sink);
  SelectWindowsPlatform(WindowsPlatform::Windows95);  // the family that would reboot
  EXPECT_FALSE(RequestRestart("E-Mail Gateway"));
  EXPECT_FALSE(RequestRestart());
  std::vector<EventRecord> records = sink.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].source, "E-Mail Gateway");
  EXPECT_EQ(records[0].type, EventType::Warning);
  ASSERT_EQ(records[0].strings.size(), 1u);
  EXPECT_NE(records[0].strings[0].find("refused"), std::string::npos);
  // A request without a name is logged under this default source.
  EXPECT_EQ(records[1].source, "mgw32");
}

}  // namespace
}  // namespace platform
