// Tests of the connector list: an install tree holding real connector
// libraries, placeholder copies and foreign libraries.

#include "router/connectorlist.h"

#include <dlfcn.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dirs.h"
#include "platform/profile.h"
#include "router/context.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;

const std::string kBin = MGW_BIN_DIR;
// A full path to a library, so it is installed without kBin in front.
constexpr const char* kNameless = MGW_NAMELESS_CONNECTOR;

// Whether the library at `path` is mapped into this process.
bool IsLoaded(const std::string& path) {
  // RTLD_NOLOAD gives a handle only if the library is already loaded, so the question does not
  // load it. A handle found this way counts as one more reference and has to be closed again.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  ::dlclose(handle);
  return true;
}

// Live drivers of the test connector copied to `path` (-1: not loaded).
int LiveTestDrivers(const std::string& path) {
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return -1;
  // The counter is looked up in this very copy of the library. Copies are separate files, so each
  // one loaded has its own count.
  auto count = reinterpret_cast<int (*)()>(::dlsym(handle, "TestConnectorLiveDrivers"));
  // A loaded library that does not export the counter gives -1 as well.
  const int live = count ? count() : -1;
  ::dlclose(handle);
  return live;
}

// Builds a program directory that is also the install directory, and fills it with copies of built
// libraries. Both settings are process-wide and are cleared after each test.
class ConnectorListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(program_ + "/DATA");
    platform::SetProgramDirectory(program_);
    router::SetInstallDirectory(program_);
  }
  void TearDown() override {
    platform::SetProgramDirectory("");
    router::ResetContext();
  }

  // Copies a library into the program directory under another name.
  void Install(const std::string& source, const std::string& name) {
    // Overwriting lets a test install a second library under a name already taken.
    fs::copy_file(source, program_ + "/" + name, fs::copy_options::overwrite_existing);
  }
  void InstallBuilt(const std::string& built, const std::string& name) {
    Install(kBin + "/" + built, name);
  }
  std::string DriverIni() const { return program_ + "/DATA/Driver.ini"; }

  testsupport::TempDir dir_;
  // This and program_ are made from dir_, so dir_ must remain the first member.
  testsupport::ScopedEnv windir_{"WINDIR", dir_.file("windows")};
  const std::string program_ = dir_.file("program");
};

// Three things decide whether a file is listed: its name must be that of a listed connector, it
// must not be a copy of the placeholder, and once loaded it must give a display name.
TEST_F(ConnectorListTest, ListsOnlyKnownConnectorsThatAnswerWithAName) {
  InstallBuilt("libzerolink.so", "libzerolink.so");
  InstallBuilt("libenumgw32.so", "libenumgw32.so");
  InstallBuilt("libsmtplink.so", "libsmtplink.so");
  // A copy of the placeholder under a connector's name stands for a connector that is not
  // installed.
  InstallBuilt("libzerolink.so", "libntslink.so");  // not installed
  InstallBuilt("libtestconnector.so", "libgwlink.so");
  InstallBuilt("libtestconnector.so", "LIBEXCLINK.SO");  // any case
  // Never listed, whatever they hold.
  InstallBuilt("libapilink.so", "libapilink.so");
  InstallBuilt("libmsglink.so", "libmsglink.so");
  InstallBuilt("libtestconnector.so", "libsrvlink.so");
  InstallBuilt("libtestconnector.so", "libccmlink.so");
  // Libraries under names that are no connector's.
  InstallBuilt("libtestconnector.so", "libevillink.so");
  InstallBuilt("libtestconnector.so", "libsmtplink.so.1");
  Install(kNameless, "libmsmlink.so");  // a connector without display name

  CListDriver list;
  EXPECT_EQ(list.LoadDrivers(router::InstallDirectory()), 1);

  struct Expected {
    const char* name;
    int code;
    const char* description;
  };
  // The order is that of the upper-case file names and not of the codes, which run 10, 4, 27.
  const std::vector<Expected> expected = {
      {"LIBEXCLINK.SO", 10, "Test connector"},
      {"LIBGWLINK.SO", 4, "Test connector"},
      {"LIBSMTPLINK.SO", 27, "SMTP Mail"},
  };
  // Must stop the test on a mismatch, since the loop below would otherwise walk past the end of
  // the entries.
  ASSERT_EQ(list.GetCount(), static_cast<int>(expected.size()));
  auto entry = list.Entries().begin();
  for (std::size_t i = 0; i < expected.size(); ++i, ++entry) {
    SCOPED_TRACE(expected[i].name);
    ASSERT_NE(entry->driver, nullptr);
    // The entry owns the service and the driver only points to it, so the service has to live as
    // long as the driver uses it.
    EXPECT_EQ(entry->driver->Service, entry->service.get());
    // The service is named after its file in capitals, whatever the case of the name on disk.
    EXPECT_EQ(entry->service->ServiceName, expected[i].name);
    EXPECT_EQ(entry->service->ViaIn, expected[i].code);
    EXPECT_EQ(entry->service->Description, expected[i].description);
    EXPECT_EQ(entry->driver->Message, nullptr);
    // Everything else keeps the record's defaults.
    EXPECT_EQ(entry->service->ViaOut, 3);
    EXPECT_EQ(entry->service->InPath, "");
    EXPECT_EQ(list.GetDriverFile(static_cast<int>(i)), expected[i].name);
  }

  // Nothing but the listed connectors (and the name-less one, which had to
  // be asked) was ever loaded.
  for (const char* name : {"libzerolink.so", "libntslink.so", "libapilink.so", "libmsglink.so",
                           "libsrvlink.so", "libccmlink.so", "libevillink.so",
                           "libsmtplink.so.1"}) {
    EXPECT_FALSE(IsLoaded(program_ + "/" + name)) << name;
  }
  EXPECT_TRUE(IsLoaded(program_ + "/libsmtplink.so"));
  // Being asked for its name leaves the library loaded, though it has no entry in the list.
  EXPECT_TRUE(IsLoaded(program_ + "/libmsmlink.so"));
}

// With no libzerolink.so in the directory there is nothing to compare other files with.
TEST_F(ConnectorListTest, WithoutPlaceholderOnlyAnEmptyFileIsTakenForOne) {
  InstallBuilt("libsmtplink.so", "libsmtplink.so");
  testsupport::WriteFile(program_ + "/libgwlink.so", "");
  // A placeholder copy of another size is asked, gives no driver, and is
  // left out all the same.
  InstallBuilt("libzerolink.so", "libntslink.so");

  CListDriver list;
  // Directory and extension are passed apart, and the directory comes with its closing separator.
  EXPECT_EQ(list.LoadIdent(program_ + "/", ".so"), 1);
  ASSERT_EQ(list.GetCount(), 1);
  EXPECT_EQ(list.GetDriverFile(0), "LIBSMTPLINK.SO");
  EXPECT_EQ(list.HasVia(27), 1);
  // Code 4 belongs to the empty libgwlink.so and code 3 to the placeholder copy; neither has an
  // entry.
  EXPECT_EQ(list.HasVia(4), 0);
  EXPECT_EQ(list.HasVia(3), 0);
}

TEST_F(ConnectorListTest, EmptyOrPlaceholderOnlyDirectoryGivesAnEmptyList) {
  InstallBuilt("libzerolink.so", "libzerolink.so");
  for (const char* name : {"libsmtplink.so", "libntslink.so", "libgwlink.so"})
    InstallBuilt("libzerolink.so", name);
  CListDriver list;
  // The result 1 is no count of connectors: it is also given when the list stays empty.
  EXPECT_EQ(list.LoadDrivers(router::InstallDirectory()), 1);
  EXPECT_EQ(list.GetCount(), 0);
  // A copy of the placeholder is recognised from outside, without loading it.
  EXPECT_FALSE(IsLoaded(program_ + "/libsmtplink.so"));

  // Now there is no placeholder file either, nor a DATA directory, and the load must still
  // succeed.
  fs::remove_all(program_);
  fs::create_directories(program_);
  EXPECT_EQ(list.LoadDrivers(router::InstallDirectory()), 1);
  EXPECT_EQ(list.GetCount(), 0);
}

// Only libraries in the program directory may be loaded, since loading one runs its code in this
// process. A foreign directory gives an empty list and not an error.
TEST_F(ConnectorListTest, ConnectorsOutsideTheProgramDirectoryAreNeverLoaded) {
  const std::string other = dir_.file("elsewhere");
  fs::create_directories(other);
  fs::copy_file(kBin + "/libsmtplink.so", other + "/libsmtplink.so");
  fs::copy_file(kBin + "/libtestconnector.so", other + "/libgwlink.so");
  // The program directory has its own copy, which a list of another
  // directory must not stand for.
  InstallBuilt("libtestconnector.so", "libgwlink.so");

  CListDriver list;
  EXPECT_EQ(list.LoadDrivers(other + "/"), 1);
  EXPECT_EQ(list.GetCount(), 0);
  // The direct way of adding one file keeps to the same rule as the directory listing.
  EXPECT_EQ(list.AddDriverFile(other + "/", "libgwlink.so"), 0);
  EXPECT_FALSE(IsLoaded(other + "/libsmtplink.so"));
  EXPECT_FALSE(IsLoaded(other + "/libgwlink.so"));
  EXPECT_FALSE(IsLoaded(program_ + "/libgwlink.so"));
  // Nor does a name with a directory reach out of the program directory.
  EXPECT_EQ(list.AddDriverFile(program_ + "/", "../elsewhere/libgwlink.so"), 0);
  EXPECT_FALSE(IsLoaded(other + "/libgwlink.so"));
  // No SMTP connector was listed, so Driver.ini was not created.
  EXPECT_FALSE(fs::exists(DriverIni()));
}

// ConnectorCode accepts a name such as libsmtplink.DL_, so the code alone does not keep these
// files out; the extension has to be checked as well.
TEST_F(ConnectorListTest, OnlyLibraryNamesAreOpenedAsLibraries) {
  // Distribution copies of other extensions are never loaded, even when
  // they are loadable.
  InstallBuilt("libtestconnector.so", "libgwlink.DL_");
  InstallBuilt("libtestconnector.so", "libntslink.dll");
  CListDriver list;
  EXPECT_EQ(list.LoadIdent(program_ + "/", ".DL_"), 1);
  EXPECT_EQ(list.LoadIdent(program_ + "/", ".dll"), 1);
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_EQ(list.AddDriverFile(program_ + "/", "libntslink.dll"), 0);
  EXPECT_FALSE(IsLoaded(program_ + "/libgwlink.DL_"));
  EXPECT_FALSE(IsLoaded(program_ + "/libntslink.dll"));
}

// Listing the SMTP connector writes default aliases into Driver.ini. Once the section has any key
// it belongs to the user and is left alone.
TEST_F(ConnectorListTest, SmtpAliasesAreWrittenOnlyIntoASectionWithoutKeys) {
  InstallBuilt("libsmtplink.so", "libsmtplink.so");
  const std::vector<std::string> aliases = {"cov", "coversheet", "let", "letterhead", "time"};

  CListDriver list;
  // Adding the single file is enough to write the aliases; no full load is needed.
  ASSERT_EQ(list.AddDriverFile(program_ + "/", "libsmtplink.so"), 1);
  EXPECT_EQ(platform::ProfileKeys(DriverIni(), "SMTP fields"), aliases);
  const std::vector<std::pair<const char*, const char*>> values = {
      {"cov", "cover"}, {"coversheet", "cover"}, {"let", "letter"},
      {"letterhead", "letter"}, {"time", "after"}};
  // The default "?" is none of the expected values, so a missing key cannot pass for a right one.
  for (const auto& [key, value] : values)
    EXPECT_EQ(platform::ReadProfileString(DriverIni(), "SMTP fields", key, "?", 0), value);

  // Listed again: a section with keys stays as it is.
  ASSERT_TRUE(platform::WriteProfileString(DriverIni(), "SMTP fields", "cov", std::nullopt));
  ASSERT_TRUE(platform::WriteProfileString(DriverIni(), "SMTP fields", "time", "never"));
  const std::string before = testsupport::ReadFile(DriverIni());
  EXPECT_EQ(list.LoadDrivers(router::InstallDirectory()), 1);
  // One entry and not two: the load dropped the entry made by AddDriverFile before.
  EXPECT_EQ(list.GetCount(), 1);
  // Compares the whole file, so even a rewrite with the same keys in another layout would be
  // noticed.
  EXPECT_EQ(testsupport::ReadFile(DriverIni()), before);

  // A section that is there but empty is filled.
  testsupport::WriteFile(DriverIni(), "[General]\r\nAppName=Gate\r\n[SMTP fields]\r\n");
  // The file was written past the profile functions, so without this they could still answer from
  // the old contents.
  platform::FlushProfileCache();
  EXPECT_EQ(list.LoadDrivers(router::InstallDirectory()), 1);
  EXPECT_EQ(platform::ProfileKeys(DriverIni(), "SMTP fields"), aliases);
  EXPECT_EQ(platform::ReadProfileString(DriverIni(), "General", "AppName", "", 0), "Gate");
}

// Counts the live driver objects inside the connector library to show that each way out of the
// list destroys them: removal, a reload and the end of the list.
TEST_F(ConnectorListTest, EntriesAreDestroyedThroughTheConnectorOnRemoveReloadAndEnd) {
  InstallBuilt("libtestconnector.so", "libgwlink.so");
  InstallBuilt("libtestconnector.so", "libntslink.so");
  const std::string library = program_ + "/libgwlink.so";
  {
    CListDriver list;
    list.LoadDrivers(router::InstallDirectory());
    ASSERT_EQ(list.GetCount(), 2);
    // Two entries are listed, but each comes from its own copy of the library, so this copy counts
    // one.
    EXPECT_EQ(LiveTestDrivers(library), 1);

    // Out of range: nothing happens.
    EXPECT_EQ(list.GetDriverFile(5), "");
    EXPECT_EQ(list.GetDriverFile(-1), "");
    EXPECT_EQ(list.RemoveDriver(5), 0);
    EXPECT_EQ(list.RemoveDriver(-1), 0);
    EXPECT_EQ(list.GetCount(), 2);

    EXPECT_EQ(list.GetDriverFile(0), "LIBGWLINK.SO");
    EXPECT_EQ(list.RemoveDriver(0), 1);
    // 0 and not -1: the driver is gone while its library stays loaded.
    EXPECT_EQ(LiveTestDrivers(library), 0);
    ASSERT_EQ(list.GetCount(), 1);
    // The entries behind a removed one move up, so an index kept from before now names another
    // connector.
    EXPECT_EQ(list.GetDriverFile(0), "LIBNTSLINK.SO");
    EXPECT_EQ(list.HasVia(4), 0);
    EXPECT_EQ(list.HasVia(3), 1);

    // A reload starts from an empty list.
    list.LoadDrivers(router::InstallDirectory());
    // After three loads there are still two entries and one live driver in this copy; a load that
    // only added would give more.
    list.LoadDrivers(router::InstallDirectory());
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(LiveTestDrivers(library), 1);
  }
  // The list has been destroyed at the end of the block, and the library can still be asked.
  EXPECT_EQ(LiveTestDrivers(library), 0);
}

// Drivers are compared by the description of their service. The whole text must match apart from
// case, so neither "SMTP" nor "SMTP Mail " with a trailing blank finds "SMTP Mail".
TEST_F(ConnectorListTest, DriverNamesCompareWithoutCase) {
  CListDriver list;
  auto service = std::make_unique<CService>();
  service->Description = "SMTP Mail";
  // AddDriver takes over driver and service and returns the index of the new entry, 0 for the
  // first.
  EXPECT_EQ(list.AddDriver(std::make_unique<CMovDriver>(nullptr, nullptr), std::move(service)),
            0);
  auto other = std::make_unique<CService>();
  other->Description = "Test connector";
  EXPECT_EQ(list.AddDriver(std::make_unique<CMovDriver>(nullptr, nullptr), std::move(other)),
            1);

  struct Case {
    const char* description;
    int expected;
  };
  for (const Case& c : {Case{"smtp mail", 1}, Case{"SMTP MAIL", 1}, Case{"test CONNECTOR", 1},
                        Case{"SMTP", 0}, Case{"SMTP Mail ", 0}, Case{"", 0}}) {
    CService asked;
    asked.Description = c.description;
    // The driver holds a plain pointer to the service, which is therefore declared before it and
    // outlives it.
    CMovDriver driver(&asked, nullptr);
    EXPECT_EQ(list.HasDriverName(&driver), c.expected) << c.description;
  }
  CMovDriver withoutService(nullptr, nullptr);
  // A driver without a service has no description to compare and counts as not found, as does a
  // null driver.
  EXPECT_EQ(list.HasDriverName(&withoutService), 0);
  EXPECT_EQ(list.HasDriverName(nullptr), 0);
  // A null driver is refused with -1 and adds no entry, as the count below confirms.
  EXPECT_EQ(list.AddDriver(nullptr, std::make_unique<CService>()), -1);
  EXPECT_EQ(list.GetCount(), 2);
}

// The name must have the "lib" prefix and match up to the extension, with case ignored; otherwise
// the code is 0. Having a code does not mean being listed: 1, 14, 15 and 23 are known but not
// listed.
TEST(ConnectorCode, FileNamesGiveTheirMailSystemCode) {
  struct Case {
    const char* name;
    int code;
    bool listed;
  };
  for (const Case& c : {Case{"libzerolink.so", 0, false}, Case{"libccmlink.so", 1, false},
                        Case{"libmsmlink.so", 2, true}, Case{"libntslink.so", 3, true},
                        Case{"libgwlink.so", 4, true}, Case{"libexclink.so", 10, true},
                        Case{"libapilink.so", 14, false}, Case{"libmsglink.so", 15, false},
                        Case{"libsrvlink.so", 23, false}, Case{"LibSmtpLink.SO", 27, true},
                        Case{"libsmtplink.DL_", 27, true}, Case{"smtplink.so", 0, false},
                        Case{"libsmtplinks.so", 0, false}, Case{"", 0, false}}) {
    EXPECT_EQ(CListDriver::ConnectorCode(c.name), c.code) << c.name;
    EXPECT_EQ(CListDriver::IsListedCode(CListDriver::ConnectorCode(c.name)), c.listed)
        << c.name;
  }
}

// ConnectorFile is the inverse of ConnectorCode for the known codes. A new connector has to be
// entered in both directions for this round trip to hold.
TEST(ConnectorFile, EveryConnectorCodeGivesItsLibrary) {
  for (int code : {1, 2, 3, 4, 10, 14, 15, 23, 27})
    EXPECT_EQ(CListDriver::ConnectorCode(CListDriver::ConnectorFile(code)), code) << code;
  EXPECT_EQ(CListDriver::ConnectorFile(27), "libsmtplink.so");
  // 0 and 5 belong to no connector and give an empty name.
  EXPECT_EQ(CListDriver::ConnectorFile(0), "");
  EXPECT_EQ(CListDriver::ConnectorFile(5), "");
}

}  // namespace
