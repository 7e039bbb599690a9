// Event log reports, the operating-system checks and restart requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msgkit/alarme.h"
#include "msgkit/sysutil_eventlog.h"
#include "platform/dirs.h"
#include "platform/eventlog.h"
#include "platform/fs.h"
#include "platform/osinfo.h"
#include "platform/resources.h"

namespace {

// The sink is declared before the object that installs it, so it is destroyed later and the
// installed pointer stays good throughout.
class EventLogTest : public ::testing::Test {
 protected:
  void SetUp() override { msgkit::SetApplicationName("E-Mail Gateway"); }
  // The name and the selected system outlive a single test, so both are put back here.
  void TearDown() override {
    msgkit::SetApplicationName("");
    platform::ResetWindowsVersion();
  }
  platform::RecordingEventSink events_;
  platform::ScopedEventSink scoped_{&events_};
};

// The texts come from the resource library, which is why it is loaded before the first report.
TEST_F(EventLogTest, ReportEventTextReportsOneInformationEvent) {
  const std::string path = platform::JoinPath(MGW_BIN_DIR, platform::kResourceLibraryName);
  if (!platform::Exists(path)) GTEST_SKIP() << "language resource library not built: " << path;
  std::string error;
  ASSERT_TRUE(platform::Resources().Load(path, &error)) << error;

  EXPECT_EQ(ReportEventText(33643), 1);
  EXPECT_EQ(ReportEventText(64999), 0);  // no such text: nothing reported
  const auto records = events_.records();
  ASSERT_EQ(records.size(), 1u);
  // The source is the name string 2 stands for, not "%s".
  EXPECT_EQ(records[0].source, "E-Mail Gateway");
  EXPECT_EQ(records[0].type, platform::EventType::Information);
  EXPECT_EQ(records[0].category, 0);
  EXPECT_EQ(records[0].eventId, 0u);
  // The event carries two strings, the application name first and then the text of id 33643.
  EXPECT_EQ(records[0].strings,
            (std::vector<std::string>{"E-Mail Gateway", "Unable to read service file."}));
}

// The numbers are 2 for NT, 1 for the 95 family and 0 for Win32s, and only the last counts as
// below version 4.
TEST_F(EventLogTest, PlatformChecksFollowTheSelectedSystem) {
  const struct {
    platform::WindowsPlatform platform;
    int id, below4;
  } cases[] = {
      {platform::WindowsPlatform::WindowsNT, 2, 0},
      {platform::WindowsPlatform::Windows95, 1, 0},
      {platform::WindowsPlatform::Win32s, 0, 1},
  };
  for (const auto& c : cases) {
    platform::SelectWindowsPlatform(c.platform);
    EXPECT_EQ(GetWindowsPlatform(), c.id);
    EXPECT_EQ(IsWindowsBelow4(), c.below4) << c.id;
  }
  // Without a selection the system is NT again, which the restart test relies on for its first
  // call.
  platform::ResetWindowsVersion();
  EXPECT_EQ(GetWindowsPlatform(), 2);
}

// The calls all return 0, so only the event log tells a refused request from one that was never
// made.
TEST_F(EventLogTest, ARestartIsNeverMadeOnlyLoggedWhereItWasAsked) {
  // Windows NT, or code -1: nothing is asked.
  EXPECT_EQ(RestartWindows9x(0, 3), 0);
  platform::SelectWindowsPlatform(platform::WindowsPlatform::Windows95);
  EXPECT_EQ(RestartWindows9x(0, -1), 0);
  // This must come before the third call, so that the single record found later can belong to that
  // call alone.
  EXPECT_TRUE(events_.records().empty());
  // The 95 family with an hour: the request is refused and logged.
  EXPECT_EQ(RestartWindows9x(0, 3), 0);
  const auto records = events_.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].type, platform::EventType::Warning);
  EXPECT_EQ(records[0].source, "E-Mail Gateway");
}

}  // namespace
