// Tests of the connector loader: drivers built from connector libraries
// through their creation entry and used through the base class.

#include "msgkit/connectorloader.h"

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "msgkit/correspondent.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "platform/dirs.h"
#include "testsupport/testsupport.h"

namespace {

using msgkit::ConnectorStatus;
using msgkit::CreateConnectorDriver;
using msgkit::OpenConnectorLibrary;

const std::string kBin = MGW_BIN_DIR;
// The loader is given this bare name; the full path under kBin is needed only where a test goes to
// the file itself.
const std::string kTestConnector = "libtestconnector.so";

// The live-driver count of the test connector (the library is already
// loaded by the loader; RTLD_NOLOAD only finds it).
int LiveTestDrivers() {
  // With RTLD_NOLOAD the handle is null when the library is not loaded yet. A handle that is found
  // counts as one more reference, which dlclose() gives back.
  void* handle = ::dlopen((kBin + "/" + kTestConnector).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return -1;
  auto count = reinterpret_cast<int (*)()>(::dlsym(handle, "TestConnectorLiveDrivers"));
  // -1 means that the count could not be read, which keeps it apart from 0, no live drivers. The
  // call must come before dlclose().
  const int live = count ? count() : -1;
  ::dlclose(handle);
  return live;
}

// Points the loader at the build's library directory for each test and resets that process-wide
// setting afterwards. dir_ must stay declared before windir_, whose initial value is built from
// it.
class ConnectorLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetProgramDirectory(kBin); }
  void TearDown() override { platform::SetProgramDirectory(""); }
  testsupport::TempDir dir_;
  testsupport::ScopedEnv windir_{"WINDIR", dir_.file("windows")};
};

TEST_F(ConnectorLoaderTest, DriverFromTheLibraryWorksThroughTheBaseClass) {
  CService service;
  CMessage message;
  // Status and error start with values that a success must overwrite, so a loader that left them
  // alone would fail the checks below.
  ConnectorStatus status = ConnectorStatus::kMissing;
  std::string error = "unset";
  std::unique_ptr<CMovDriver> driver(
      CreateConnectorDriver(kTestConnector, &service, &message, &status, &error));
  ASSERT_NE(driver, nullptr) << error;
  EXPECT_EQ(status, ConnectorStatus::kOk);
  EXPECT_EQ(error, "");
  EXPECT_EQ(LiveTestDrivers(), 1);

  EXPECT_EQ(driver->DriverTag, "TEST");
  EXPECT_EQ(driver->TagChar, 48);
  EXPECT_EQ(driver->GetDriverName(), "Test connector");
  EXPECT_EQ(driver->TestLiaison(), 1);
  EXPECT_EQ(driver->GetNextMessage(), 1);
  EXPECT_EQ(message.Subject, "fetched by TEST");
  EXPECT_EQ(driver->PutMessage(), 1);
  // This is the text the fetch left in message.Subject, so the calls are made in the order fetch,
  // then put.
  EXPECT_EQ(service.SvcText33, "fetched by TEST");
  CorrespondentList list;
  // A supported list request returns the very list it was given; the base body further down
  // returns null instead.
  ASSERT_EQ(driver->DoGetCorrListGlobale(&list), &list);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list.front()->Name, "Directory Entry");
  // Operations the connector does not override keep the base bodies.
  EXPECT_EQ(driver->TestInstall(), 0);
  EXPECT_EQ(driver->DoGetCorrListLocale(&list), nullptr);

  driver.reset();  // through the virtual destructor
  // A count of 0 also shows that the library stays loaded after its last driver is gone, since an
  // unloaded one would give -1.
  EXPECT_EQ(LiveTestDrivers(), 0);
}

TEST_F(ConnectorLoaderTest, DriverWithoutServiceAndMessageAnswersItsName) {
  // Without a service and a message the driver can still be built and asked for its name, but the
  // operations that need them answer 0.
  std::unique_ptr<CMovDriver> driver(CreateConnectorDriver(kTestConnector, nullptr, nullptr));
  ASSERT_NE(driver, nullptr);
  EXPECT_EQ(driver->GetDriverName(), "Test connector");
  EXPECT_EQ(driver->TestLiaison(), 0);
  EXPECT_EQ(driver->GetNextMessage(), 0);
  EXPECT_EQ(driver->PutMessage(), 0);
}

TEST_F(ConnectorLoaderTest, LibraryIsOpenedOncePerProcess) {
  // A private program directory whose library is removed after the first
  // open: the second open is served from the table.
  testsupport::TempDir program;
  // The test deletes this file later, so it works on a copy under a name of its own and leaves the
  // build's library alone.
  std::filesystem::copy_file(kBin + "/" + kTestConnector, program.file("libonce.so"));
  platform::SetProgramDirectory(program.path());
  ConnectorStatus status;
  CreateDriverFunction first = OpenConnectorLibrary("libonce.so", &status);
  ASSERT_NE(first, nullptr);
  std::filesystem::remove(program.file("libonce.so"));
  // The file no longer exists, so the same function pointer can only come from what the first open
  // stored.
  EXPECT_EQ(OpenConnectorLibrary("libonce.so", &status), first);
  EXPECT_EQ(status, ConnectorStatus::kOk);
  // A library opened before is also found by another spelling of its name.
  platform::SetProgramDirectory(kBin);
  EXPECT_EQ(OpenConnectorLibrary("LIBTESTCONNECTOR.SO"), OpenConnectorLibrary(kTestConnector));
}

TEST_F(ConnectorLoaderTest, PlaceholderLibraryGivesNoDriver) {
  testsupport::TempDir program;
  // A copy under a connector's name marks that connector as not installed.
  std::filesystem::copy_file(kBin + "/libzerolink.so", program.file("libsmtplink.so"));
  // The first round takes the placeholder under its own name, the second the copy under a
  // connector's name. Both must end the same way.
  for (const std::string& dir : {kBin, program.path()}) {
    platform::SetProgramDirectory(dir);
    const std::string name = dir == kBin ? "libzerolink.so" : "libsmtplink.so";
    SCOPED_TRACE(name);
    CService service;
    // Starts as kOk, so the expected status has to be written by the call.
    ConnectorStatus status = ConnectorStatus::kOk;
    std::string error;
    EXPECT_EQ(CreateConnectorDriver(name, &service, nullptr, &status, &error), nullptr);
    EXPECT_EQ(status, ConnectorStatus::kNoDriver);
    EXPECT_FALSE(error.empty());
    // This separates kNoDriver from the load errors: the library opens and has its entry, but
    // creating a driver yields none.
    EXPECT_NE(OpenConnectorLibrary(name), nullptr);  // the library itself is fine
  }
}

TEST_F(ConnectorLoaderTest, LibrariesThatCannotServeAreReported) {
  testsupport::TempDir program;
  testsupport::WriteFile(program.file("libjunk.so"), "not a library");
  // A genuine library that loads but lacks the creation entry, so the failure comes one step later
  // than for the junk file.
  std::filesystem::copy_file(kBin + "/libmgwplatform.so", program.file("libnoentry.so"));
  std::filesystem::create_directory(program.file("libdir.so"));
  platform::SetProgramDirectory(program.path());
  struct Case {
    std::string name;
    ConnectorStatus status;
  };
  // The cases follow the loader's steps: name check, file lookup, loading, entry. Names with
  // either kind of slash, the dot names, the empty name and a name holding a NUL are refused. The
  // length 12 keeps the NUL and the "x" in the last one; cut at the NUL it would be libjunk.so and
  // give kLoadFailed.
  const Case cases[] = {
      {"libnosuch.so", ConnectorStatus::kMissing},
      {"libdir.so", ConnectorStatus::kMissing},
      {"libjunk.so", ConnectorStatus::kLoadFailed},
      {"libnoentry.so", ConnectorStatus::kNoEntry},
      {"", ConnectorStatus::kBadName},
      {".", ConnectorStatus::kBadName},
      {"..", ConnectorStatus::kBadName},
      {"../bin/libtestconnector.so", ConnectorStatus::kBadName},
      {kBin + "/libtestconnector.so", ConnectorStatus::kBadName},
      {"sub\\libtestconnector.so", ConnectorStatus::kBadName},
      {std::string("libjunk.so\0x", 12), ConnectorStatus::kBadName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectorStatus status = ConnectorStatus::kOk;
    std::string error;
    EXPECT_EQ(CreateConnectorDriver(c.name, nullptr, nullptr, &status, &error), nullptr);
    EXPECT_EQ(status, c.status);
    EXPECT_FALSE(error.empty());
    EXPECT_STRNE(msgkit::ConnectorStatusText(status), "loaded");
  }
  // A missing library that is installed later is found then.
  std::filesystem::copy_file(kBin + "/" + kTestConnector, program.file("libnosuch.so"));
  // The same name failed as kMissing in the loop above, so a failed lookup must not be remembered.
  std::unique_ptr<CMovDriver> driver(CreateConnectorDriver("libnosuch.so", nullptr, nullptr));
  EXPECT_NE(driver, nullptr);
}

TEST_F(ConnectorLoaderTest, DriversCanBeBuiltFromSeveralThreads) {
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized. Each thread writes its own element, so no
  // lock is needed.
  std::vector<int> built(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &built] {
      for (int i = 0; i < 20; ++i) {
        std::unique_ptr<CMovDriver> driver(
            CreateConnectorDriver(kTestConnector, nullptr, nullptr));
        if (driver && driver->GetDriverName() == "Test connector") ++built[t];
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (int count : built) EXPECT_EQ(count, 20);
  // Each driver was destroyed at the end of its round, so after 8 times 20 builds none may be
  // left.
  EXPECT_EQ(LiveTestDrivers(), 0);
}

}  // namespace
