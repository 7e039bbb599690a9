// Tests of the gateway's service check against the file-backed service
// table.

#include "router/winservicelist.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/profile.h"
#include "platform/services.h"
#include "router/context.h"
#include "testsupport/testsupport.h"

namespace {

using platform::ServiceState;

// A back-end that refuses every query, as a manager without rights does.
class RefusingServices : public platform::ServiceControl {
 public:
  explicit RefusingServices(int error) : error_(error) {}
  // The status is left unfilled, so a caller has to go by the returned error.
  int Query(const std::string&, platform::ServiceStatus*) override { return error_; }
  int Start(const std::string&) override { return error_; }
  int Stop(const std::string&) override { return error_; }

 private:
  int error_;
};

// Runs the check against a service table kept in a temporary directory, so no service of the
// machine is asked or changed.
class WinServiceListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(dir_.file("program/DATA"));
    router::SetInstallDirectory(dir_.file("program"));
    platform::SetServiceControl(&table_);
  }
  void TearDown() override {
    // The table was registered by address and is a member of this fixture, so it must be taken out
    // before the fixture is destroyed.
    platform::SetServiceControl(nullptr);
    router::ResetContext();
  }
  // Call this before the list is built: GatewayServiceName already holds its value when the
  // constructor returns.
  void SetAppName(const std::string& value) {
    ASSERT_TRUE(platform::WriteProfileString(router::DriverIniPath(), "General", "AppName",
                                             value));
  }

  // Must stay the first member: the two below build their paths from it, and members are destroyed
  // in reverse order, so the directory outlives both.
  testsupport::TempDir dir_;
  testsupport::ScopedEnv windir_{"WINDIR", dir_.file("windows")};
  platform::FileServiceTable table_{dir_.file("services")};
};

// Goes through seven service states under the default name, as no AppName is set. A service being
// stopped or paused counts as not active, although it has not yet reached that state.
TEST_F(WinServiceListTest, GatewayServiceIsActiveOnlyWhenStartingRunningOrContinuing) {
  struct Case {
    ServiceState state;
    int active;
  };
  for (const Case& c : {Case{ServiceState::Stopped, 0}, Case{ServiceState::StartPending, 1},
                        Case{ServiceState::StopPending, 0}, Case{ServiceState::Running, 1},
                        Case{ServiceState::ContinuePending, 1},
                        Case{ServiceState::PausePending, 0}, Case{ServiceState::Paused, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.state));
    platform::ServiceStatus status;
    status.state = c.state;
    status.serviceType = 32;
    // Installing the same name again replaces the state of the round before.
    ASSERT_EQ(table_.Install("E-Mail Gateway", status), 0);

    CListNTService list;
    EXPECT_EQ(list.GatewayServiceName, "E-Mail Gateway");
    EXPECT_EQ(list.IsGatewayServiceActive(), c.active);
    // An inactive service is no error: the query worked and LastError stays 0.
    EXPECT_EQ(list.LastError(), 0);
    // The check has loaded the list by itself, and the entry is there even when the answer is 0.
    ASSERT_EQ(list.ServiceCount, 1);
    ASSERT_EQ(list.Services.size(), 1u);
    // The search ignores case, while the entry keeps the spelling it was installed with.
    const CNTService* entry = list.FindService("e-mail GATEWAY");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->ServiceName, "E-Mail Gateway");
    EXPECT_EQ(entry->DisplayName, "E-Mail Gateway");
    EXPECT_EQ(entry->CurrentState, static_cast<int>(c.state));
    EXPECT_EQ(entry->ServiceType, 32);
  }
}

TEST_F(WinServiceListTest, ServiceNameComesFromAppName) {
  SetAppName("Fax Gate");
  platform::ServiceStatus running;
  running.state = ServiceState::Running;
  ASSERT_EQ(table_.Install("E-Mail Gateway", running), 0);

  CListNTService list;
  EXPECT_EQ(list.GatewayServiceName, "Fax Gate");
  EXPECT_EQ(list.IsGatewayServiceActive(), 0);  // the default name is not asked
  // A service that is not in the table also gives 0; only LastError tells it from one that is
  // stopped.
  EXPECT_EQ(list.LastError(), platform::ServiceError::ServiceDoesNotExist);
  EXPECT_EQ(list.ServiceCount, 0);

  ASSERT_EQ(table_.Install("Fax Gate", running), 0);
  // The same list object sees the service installed since, as the check asks the table anew.
  EXPECT_EQ(list.IsGatewayServiceActive(), 1);
  // Each load starts afresh.
  EXPECT_EQ(list.LoadService(), 1);
  EXPECT_EQ(list.ServiceCount, 1);
  EXPECT_EQ(list.IndexOfService("fax gate"), 0);
  // Whole names are compared, so the start of a name finds nothing and gives -1.
  EXPECT_EQ(list.IndexOfService("Fax"), -1);
  EXPECT_EQ(list.FindService("E-Mail Gateway"), nullptr);
}

// An AppName that is present but empty is not the same as a missing one: it does not fall back to
// the default name, although a service of that name is running here.
TEST_F(WinServiceListTest, EmptyAppNameNamesNoService) {
  SetAppName("");
  platform::ServiceStatus running;
  running.state = ServiceState::Running;
  ASSERT_EQ(table_.Install("E-Mail Gateway", running), 0);

  CListNTService list;
  EXPECT_EQ(list.GatewayServiceName, "");
  EXPECT_EQ(list.IsGatewayServiceActive(), 0);
  EXPECT_EQ(list.ServiceCount, 0);
  // Only a failure is required here, not a particular code.
  EXPECT_NE(list.LastError(), 0);
}

// The manager's own error code reaches LastError unchanged, and the list stays empty.
TEST_F(WinServiceListTest, AManagerThatCannotBeAskedMeansNotActive) {
  for (int error : {platform::ServiceError::AccessDenied,
                    platform::ServiceError::ServiceDatabaseDoesNotExist}) {
    RefusingServices refusing(error);
    platform::SetServiceControl(&refusing);
    CListNTService list;
    EXPECT_EQ(list.LoadService(), 0);
    EXPECT_EQ(list.IsGatewayServiceActive(), 0);
    EXPECT_EQ(list.LastError(), error);
    EXPECT_TRUE(list.Services.empty());
    // The refusing back-end lives for one round of the loop, so the table has to be put back
    // before it goes out of scope.
    platform::SetServiceControl(&table_);
  }
}

TEST_F(WinServiceListTest, AddedEntriesAreFoundByDisplayName) {
  CListNTService list;
  auto first = std::make_unique<CNTService>();
  // The service name comes first and the display name second, followed by the state and the type.
  first->Set("spool", "Print", 4, 16);
  auto second = std::make_unique<CNTService>();
  second->Set("conn", "Connector", 1, 16);
  list.AddServiceList(std::move(first));
  list.AddServiceList(std::move(second));
  // A null entry is ignored and does not count.
  list.AddServiceList(nullptr);
  EXPECT_EQ(list.ServiceCount, 2);
  EXPECT_EQ(list.IndexOfService("PRINT"), 0);
  EXPECT_EQ(list.IndexOfService("connector"), 1);
  EXPECT_EQ(list.IndexOfService("spool"), -1);  // display names only
  ASSERT_NE(list.FindService("Connector"), nullptr);
  EXPECT_EQ(list.FindService("Connector")->ServiceName, "conn");
  // A load replaces whatever the list held.
  EXPECT_EQ(list.LoadService(), 0);
  EXPECT_EQ(list.ServiceCount, 0);
  EXPECT_EQ(list.FindService("Print"), nullptr);
}

}  // namespace
