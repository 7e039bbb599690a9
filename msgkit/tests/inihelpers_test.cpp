// Settings from INI files and the DOS gateway program counter.
#include "msgkit/inihelpers.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/profile.h"
#include "testsupport/testsupport.h"

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// One Driver.ini is rewritten for each case, so each value is read from a file that holds nothing
// else in [General]. 600 comes back for a missing file, a missing key, an empty value, zero and a
// negative number; 1 is the smallest value the cases accept. The key matches in lower case too,
// and blanks around the equals sign do not count.
TEST(ChildTimeOutSeconds, SecondsFromDriverIniElseTenMinutes) {
  TempDir dir;
  const std::string ini = dir.file("Driver.ini");
  EXPECT_EQ(msgkit::ChildTimeOutSeconds(ini), 600);  // no file
  const std::pair<const char*, int> cases[] = {
      {"ChildTimeOut=45", 45}, {"ChildTimeOut=", 600}, {"ChildTimeOut=0", 600},
      {"ChildTimeOut=-3", 600}, {"childtimeout = 1", 1}, {"Other=5", 600}};
  for (const auto& [line, seconds] : cases) {
    WriteFile(ini, std::string("[General]\r\n") + line + "\r\n");
    EXPECT_EQ(msgkit::ChildTimeOutSeconds(ini), seconds) << line;
  }
}

// The two readers differ in one row only: for an AppName that is present but empty, GetValIniDrv
// returns the empty text and DefaultGetValIniDrv returns the default. A missing key, section or
// file gives the default in both.
TEST(GetValIniDrv, EmptyValuesStayEmptyOnlyWithoutTheDefaultRule) {
  TempDir dir;
  const std::string ini = dir.file("Driver.ini");
  const std::string longValue(400, 'p');
  // The blanks around 30 are dropped on reading, while quotes keep the blanks inside them and are
  // themselves removed. The 400-byte path must come back uncut.
  WriteFile(ini, "[General]\r\nAppName=\r\nPollingSec = 30 \r\nLogPath=" + longValue +
                     "\r\nQuoted=\"  a b  \"\r\n");
  struct {
    const char* section;
    const char* key;
    std::string plain, withDefault;
  } cases[] = {
      {"General", "AppName", "", "dflt"},
      {"general", "pollingsec", "30", "30"},
      {"General", "Missing", "dflt", "dflt"},
      {"Other", "AppName", "dflt", "dflt"},
      {"General", "LogPath", longValue, longValue},
      {"General", "Quoted", "  a b  ", "  a b  "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetValIniDrv(c.section, c.key, "dflt", ini), c.plain) << c.key;
    EXPECT_EQ(DefaultGetValIniDrv(c.section, c.key, "dflt", ini), c.withDefault) << c.key;
  }
  EXPECT_EQ(GetValIniDrv("General", "AppName", "dflt", dir.file("missing.ini")), "dflt");
  EXPECT_EQ(GetValIniDrv("General", "AppName", "dflt", ""), "dflt");
}

class DosCounter : public ::testing::Test {
 protected:
  std::string Counter() {
    return platform::ReadProfileString(platform::MgwIniPath(), "Process", "DosLaunchCounter",
                                       "absent");
  }
  void SetCounter(const std::string& value) {
    ASSERT_TRUE(platform::WriteProfileString(platform::MgwIniPath(), "Process",
                                             "DosLaunchCounter", value));
  }
  TempDir windows_;
  // Must be declared after windows_, whose path it uses. Being destroyed first, it also restores
  // WINDIR before the directory goes away.
  testsupport::ScopedEnv env_{"WINDIR", windows_.path()};
};

// The first call finds no entry and writes 1. 31999 still becomes 32000, but 32000 stays; a
// negative count is left alone and an empty value counts as zero.
TEST_F(DosCounter, CountsUpToThirtyTwoThousandAndStops) {
  AddOneDosProcess();
  EXPECT_EQ(Counter(), "1");
  struct {
    const char* before;
    const char* after;
  } cases[] = {{"0", "1"},         {"41", "42"},         {"31998", "31999"},
               {"31999", "32000"}, {"32000", "32000"},   {"-5", "-5"},
               {"", "1"}};
  for (const auto& c : cases) {
    SetCounter(c.before);
    AddOneDosProcess();
    EXPECT_EQ(Counter(), c.after) << c.before;
  }
}

// Four threads of 25 calls must end at exactly 100. If two calls read the same old value, one
// increment would be lost and the total would be lower.
TEST_F(DosCounter, ThreadsLoseNoIncrement) {
  SetCounter("0");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 25; ++i) AddOneDosProcess();
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(Counter(), "100");
}

}  // namespace
