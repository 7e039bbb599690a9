// The message processor: service preparation, the connector factory (with a
// probe connector copied under every connector's file name) and the choice
// of a message's treatment.
#include "router/processor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "msgkit/message.h"
#include "msgkit/movdriver.h"
#include "msgkit/service.h"
#include "platform/dirs.h"
#include "router/context.h"
#include "router/settings.h"
#include "router/trace.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDir;

// One probe library is copied under these nine names, so the file name it reports back shows which
// connector the factory loaded. The table in the factory test uses the same names; a new row there
// needs its file here as well, or the load fails.
const char* const kConnectorFiles[] = {
    "libccmlink.so", "libmsmlink.so", "libntslink.so",
    "libgwlink.so",  "libexclink.so", "libapilink.so",
    "libmsglink.so", "libsrvlink.so", "libsmtplink.so"};

// What the probe connector's constructor saw (its GetDriverName).
struct Seen {
  // The order is that of the text Parse splits, since it fills the struct by position.
  std::string file, type, oemMode, mailVersion, serviceDir;
};

// Splits the probe's text at '|' into the fields of Seen. std::getline yields nothing after a
// final '|', so "f|t|0||" gives four parts, not five.
Seen Parse(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, '|')) parts.push_back(part);
  // Pads a short answer with empty strings, so the five indexes below are valid even for an empty
  // text; parts beyond the fifth are dropped.
  parts.resize(5);
  return {parts[0], parts[1], parts[2], parts[3], parts[4]};
}

// The program directory with the probe copies is shared by the whole suite, while the install
// directory, trace and processor are new for each test. Tests that need other connectors call
// SetProgramDirectory again, and TearDown clears it.
class ProcessorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    programs_ = new TempDir;
    for (const char* name : kConnectorFiles) {
      // copy_file throws if the probe library has not been built into MGW_BIN_DIR, so the suite
      // fails here instead of in the single tests.
      fs::copy_file(std::string(MGW_BIN_DIR) + "/libprobeconnector.so",
                    programs_->file(name));
    }
  }
  static void TearDownTestSuite() {
    delete programs_;
    programs_ = nullptr;
  }

  void SetUp() override {
    fs::create_directories(install_.file("DATA"));
    fs::create_directories(install_.file("MG"));
    // The reset comes before the install directory is set, so that it cannot undo the setting. The
    // trace is opened last, when the directories are in place.
    router::ResetContext();
    router::SetInstallDirectory(install_.path());
    platform::SetProgramDirectory(programs_->path());
    OpenMailTrace();
  }
  void TearDown() override {
    // The trace is let go here because install_, which is a member, is destroyed only after
    // TearDown.
    MailTrace().Reset();
    platform::SetProgramDirectory("");
    router::ResetContext();
  }

  // Builds a service whose type "OLD", mode 7 and directory "/elsewhere/" are values the factory
  // would not choose, so a test can tell a field that was rewritten from one left alone. The codes
  // are plain ints, which lets tests pass numbers that no connector has.
  std::unique_ptr<CService> Service(int viaIn, int viaOut) {
    auto service = std::make_unique<CService>();
    service->ServiceName = "emission";
    service->ViaIn = static_cast<MVIA>(viaIn);
    service->ViaOut = static_cast<MVIA>(viaOut);
    service->TypeExtension = "OLD";
    service->OemMode = 7;
    service->ServiceDir = "/elsewhere/";
    return service;
  }

  // The trace written since the last call.
  std::string NewTrace() {
    std::string all = testsupport::ReadFile(MailTrace().Path());
    // substr throws when its start lies beyond the end, so the offset is capped at the current
    // size. With 120 bytes seen and a file of 80, the result is empty and counting goes on from
    // 80.
    std::string fresh = all.substr(std::min(traceSeen_, all.size()));
    traceSeen_ = all.size();
    return fresh;
  }

  static TempDir* programs_;
  TempDir install_;
  // Must stay below install_: members are initialised in order of declaration, and this one takes
  // its path from install_.
  testsupport::ScopedEnv windir_{"WINDIR", install_.file("windows")};
  // Offset in bytes up to which NewTrace has handed the trace out. Reading moves it on, so a
  // second call without new output returns an empty string.
  std::size_t traceSeen_ = 0;
  CMessageProcessor processor_;
  CMessage message_;
};

TempDir* ProcessorTest::programs_ = nullptr;

TEST_F(ProcessorTest, PrepareServicePointsTheServiceAtTheHandOverStore) {
  auto service = Service(MVIA_SMTP, MVIA_FAXSERVER);
  // A path already set must be replaced, not kept as the service's own choice.
  service->OutPath = "/some/other/dir/";
  processor_.PrepareService(1, service.get());
  EXPECT_EQ(service->OutPath, install_.path() + "/MG/");
  EXPECT_EQ(service->ServiceDir, install_.path() + "/DATA/");
  EXPECT_NE(NewTrace().find("PrepareService -> post path for service outpath: " +
                            install_.path() + "/MG/"),
            std::string::npos);
}

// Runs each code both ways. Codes 2, 3 and 4 get mode 2 when fetching and 1 when delivering, the
// others 0. The type text changes only for 14 when fetching and for 15 in both directions.
TEST_F(ProcessorTest, FactoryBuildsTheConnectorOfEveryCodeInBothDirections) {
  struct Row {
    int code;
    const char* file;
    const char* oemFetching;
    const char* oemDelivering;
    const char* typeAfterFetching;
    const char* typeAfterDelivering;
  };
  const Row rows[] = {
      {1, "libccmlink.so", "0", "0", "OLD", "OLD"},
      {2, "libmsmlink.so", "2", "1", "OLD", "OLD"},
      {3, "libntslink.so", "2", "1", "OLD", "OLD"},
      {4, "libgwlink.so", "2", "1", "OLD", "OLD"},
      {10, "libexclink.so", "0", "0", "OLD", "OLD"},
      {14, "libapilink.so", "0", "0", "TRO", "OLD"},
      {15, "libmsglink.so", "0", "0", "$CP", "$CV"},
      {23, "libsrvlink.so", "0", "0", "OLD", "OLD"},
      {27, "libsmtplink.so", "0", "0", "OLD", "OLD"},
  };
  for (const Row& row : rows) {
    for (bool fetching : {true, false}) {
      SCOPED_TRACE(std::to_string(row.code) + (fetching ? " fetching" : " delivering"));
      // A new service for each direction, because the factory writes OemMode and TypeExtension
      // into it. Both ends carry the row's code, so the same row serves GetDriverIn and
      // GetDriverOut.
      auto service = Service(row.code, row.code);
      CMovDriver* driver = nullptr;
      const int built = fetching
                            ? processor_.GetDriverIn(&driver, service.get(), &message_)
                            : processor_.GetDriverOut(&driver, service.get(), &message_);
      ASSERT_EQ(built, 1);
      ASSERT_NE(driver, nullptr);
      // The caller owns the driver it gets. Declared after the service, it is destroyed before it,
      // so the driver does not outlive the service it was built on.
      std::unique_ptr<CMovDriver> owned(driver);
      const Seen seen = Parse(owned->GetDriverName());
      EXPECT_EQ(seen.file, row.file);
      // The constructor sees the connector's character mode, the data
      // directory and the service's old type text ...
      EXPECT_EQ(seen.oemMode, fetching ? row.oemFetching : row.oemDelivering);
      // PrepareService is not called in this test, so it is the factory that replaces
      // "/elsewhere/".
      EXPECT_EQ(seen.serviceDir, install_.path() + "/DATA/");
      EXPECT_EQ(seen.type, "OLD");
      // ... and the driver's operations the new one.
      EXPECT_EQ(service->TypeExtension,
                fetching ? row.typeAfterFetching : row.typeAfterDelivering);
      // The mode the constructor saw also stays in the service: code 2 when fetching turns the 7
      // into 2 in both places.
      EXPECT_EQ(std::to_string(service->OemMode), seen.oemMode);
    }
  }
}

// A code without a connector gives 0 in both directions and leaves the caller's pointer and the
// service as they were.
TEST_F(ProcessorTest, CodesWithoutConnectorBuildNothingAndChangeNothing) {
  for (int code : {5, 7, 0, 6, 9, 11, 16, 24, 26, 28, 65535}) {
    SCOPED_TRACE(code);
    auto service = Service(code, code);
    // The pointer starts at a real object instead of null, so the test can tell "not touched" from
    // "set to null". The object lives on the stack and must not be deleted through the pointer.
    CMovDriver sentinel(nullptr, nullptr);
    CMovDriver* driver = &sentinel;
    EXPECT_EQ(processor_.GetDriverIn(&driver, service.get(), &message_), 0);
    EXPECT_EQ(processor_.GetDriverOut(&driver, service.get(), &message_), 0);
    EXPECT_EQ(driver, &sentinel);
    EXPECT_EQ(service->OemMode, 7);
    EXPECT_EQ(service->TypeExtension, "OLD");
    // The new trace covers both calls above, so one matching line is enough and does not tell
    // which direction wrote it.
    EXPECT_NE(NewTrace().find("no connector for mail system " + std::to_string(code)),
              std::string::npos);
  }
}

// Two kinds of failure with the same outcome: for 27 and 15 the file is absent, for 23 a file is
// there but holds the placeholder library.
TEST_F(ProcessorTest, MissingOrPlaceholderLibraryYieldsNoDriverAndIsTraced) {
  TempDir otherPrograms;
  fs::copy_file(std::string(MGW_BIN_DIR) + "/libzerolink.so",
                otherPrograms.file("libsrvlink.so"));
  platform::SetProgramDirectory(otherPrograms.path());

  struct Row {
    int code;
    const char* file;
  };
  for (const Row& row : {Row{27, "libsmtplink.so"}, Row{23, "libsrvlink.so"},
                         Row{15, "libmsglink.so"}}) {
    SCOPED_TRACE(row.file);
    auto service = Service(MVIA_SMTP, row.code);
    CMovDriver sentinel(nullptr, nullptr);
    CMovDriver* driver = &sentinel;
    EXPECT_EQ(processor_.GetDriverOut(&driver, service.get(), &message_), 0);
    EXPECT_EQ(driver, &sentinel);
    EXPECT_EQ(service->OemMode, 7);
    // With its connector present, code 15 would read "$CV" when delivering. After a failed load it
    // still reads "OLD".
    EXPECT_EQ(service->TypeExtension, "OLD");
    // Kept in a variable because asking again for the failure message would return an empty text.
    const std::string trace = NewTrace();
    EXPECT_NE(trace.find("GetDriverOut -> connector not available : " +
                         std::string(row.file)),
              std::string::npos)
        << trace;
  }
}

// The setting counts only when the message comes from code 2. In the row 27 to 2 the MS Mail
// connector is built, yet the version stays "3.00" although the file says "4.10". An empty setting
// gives the same default as an absent one.
TEST_F(ProcessorTest, MsMailVersionComesFromDriverIniOnlyForAnMsMailOrigin) {
  struct Row {
    const char* setting;  // nullptr: key absent
    int viaIn;
    int viaOut;
    bool fetching;
    const char* version;
    int oemMode;
  };
  const Row rows[] = {
      {"4.10", 2, 23, true, "4.10", 2},
      {"", 2, 23, true, "3.00", 2},
      {nullptr, 2, 23, true, "3.00", 2},
      {"4.10", 27, 2, false, "3.00", 1},
      {"4.10", 2, 2, false, "4.10", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.setting ? row.setting : "(absent)") + " " +
                 std::to_string(row.viaIn) + "->" + std::to_string(row.viaOut));
    // Clears what the row before wrote; otherwise the row with the absent key would find an older
    // value. Removing a file that does not exist is no error.
    fs::remove(router::DriverIniPath());
    if (row.setting) {
      ASSERT_TRUE(SetIniString("MsMail", "Version", row.setting,
                               router::DriverIniPath()));
    }
    auto service = Service(row.viaIn, row.viaOut);
    // No row expects this value, so a version that was never written shows up.
    service->MailVersion = "stale";
    processor_.PrepareService(1, service.get());
    CMovDriver* driver = nullptr;
    ASSERT_EQ(row.fetching
                  ? processor_.GetDriverIn(&driver, service.get(), &message_)
                  : processor_.GetDriverOut(&driver, service.get(), &message_),
              1);
    std::unique_ptr<CMovDriver> owned(driver);
    EXPECT_EQ(Parse(owned->GetDriverName()).mailVersion, row.version);
    EXPECT_EQ(service->MailVersion, row.version);
    EXPECT_EQ(service->OemMode, row.oemMode);
  }
}

// The rows show the order of the decisions. A special service name comes first, except that code
// 14 goes untreated. For "emission", code 23 with mode 0 is the fax treatment, modes 2, 3 and 4
// choose their own, -1 passes with 1, and the modes without a treatment give 0.
TEST_F(ProcessorTest, TraitementMessageChoosesTheTreatment) {
  struct Row {
    const char* name;
    int viaOut;
    int mode;
    int result;  // -2: the treatment's own result, not checked here
    // Searched as a substring, so a name that begins another one needs an end mark: the "\r" after
    // "ProcessStatusBack" keeps "ProcessStatusBackFoTFax" from matching. Null means there is
    // nothing to check.
    const char* traced;     // must appear
    const char* notTraced;  // must not appear
  };
  const Row rows[] = {
      // Names are exact: a capital C is an ordinary name.
      {"Cptrendu", 23, 0, -2, "TraitementMessage : Call ProcessEmissionFax",
       "Call ProcessStatusBack"},
      {"emission", 23, 0, -2, "TraitementMessage : Call ProcessEmissionFax", nullptr},
      // The name wins over the fax server code.
      {"cptrendu", 23, 0, -2, "TraitementMessage : Call ProcessStatusBack\r",
       "Call ProcessEmissionFax"},
      {"reception", 27, 0, -2, "TraitementMessage : Call ProcessReceptionFax", nullptr},
      {"cptrenduconversion", 15, 0, -2,
       "TraitementMessage : Call ProcessStatusBackFoTFax", nullptr},
      // The DOS gateway's services pass untreated.
      {"reception", 14, 0, 1, "TraitementMessage : no traitment for this service",
       "Call ProcessReceptionFax"},
      {"cptrendu", 14, 0, 1, "TraitementMessage : no traitment for this service",
       "Call ProcessStatusBack"},
      {"emission", 27, 0, 0, "no treatment for mode 0", "TraitementMessage : Call"},
      {"emission", 27, -1, 1, nullptr, "TraitementMessage : Call"},
      {"emission", 27, 2, 1, "ProcessEmissionDti : Begin", nullptr},
      {"emission", 27, 3, 1, "ProcessEmissionPag : Begin", nullptr},
      {"emission", 27, 4, 1, "ProcessEmissionAslerDti : Begin",
       nullptr},
      {"emission", 23, 8, 0, "no treatment for mode 8", "TraitementMessage : Call"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " via " + std::to_string(row.viaOut) +
                 " mode " + std::to_string(row.mode));
    auto service = Service(MVIA_SMTP, row.viaOut);
    service->ServiceName = row.name;
    // A treatment may change its message, so each row starts with an empty one. The activity list
    // is passed as null.
    CMessage message;
    const int result =
        processor_.TraitementMessage(nullptr, service.get(), &message, row.mode);
    if (row.result != -2) EXPECT_EQ(result, row.result);
    const std::string trace = NewTrace();
    if (row.traced) EXPECT_NE(trace.find(row.traced), std::string::npos) << trace;
    if (row.notTraced) EXPECT_EQ(trace.find(row.notTraced), std::string::npos) << trace;
  }
}

// One store, the install directory's MG/, serves three services, and the type text decides which
// messages each of them sees. The steps build on each other: the "$CV" message put first is still
// waiting when the "$CP" ones are looked for.
TEST_F(ProcessorTest, ConversionQueueThroughTheFactoryUsesEachSidesType) {
  // The real conversion-queue connector, built by the factory.
  platform::SetProgramDirectory(MGW_BIN_DIR);
  auto mailSide = Service(MVIA_SMTP, MVIA_CONVERSION);
  processor_.PrepareService(1, mailSide.get());
  message_.Subject = "to render";
  CMovDriver* out = nullptr;
  ASSERT_EQ(processor_.GetDriverOut(&out, mailSide.get(), &message_), 1);
  EXPECT_EQ(mailSide->TypeExtension, "$CV");
  EXPECT_EQ(out->PutMessage(), 1);
  delete out;

  // The mail side's returned-message service reads "$CP": the message for
  // rendering is not for it.
  auto returned = Service(MVIA_CONVERSION, MVIA_CONVERSION);
  returned->ServiceName = "cptrenduconversion";
  processor_.PrepareService(1, returned.get());
  CMessage nothing;
  CMovDriver* in = nullptr;
  ASSERT_EQ(processor_.GetDriverIn(&in, returned.get(), &nothing), 1);
  EXPECT_EQ(returned->TypeExtension, "$CP");
  // 0 means that nothing was found, although the "$CV" message is in the store.
  EXPECT_EQ(in->GetNextMessage(), 0);
  delete in;

  // The fax side hands a message back under "$CP" (its service's type).
  auto faxSide = Service(MVIA_CONVERSION, MVIA_CONVERSION);
  processor_.PrepareService(1, faxSide.get());
  CMessage back;
  back.Subject = "could not render";
  CMovDriver* faxOut = nullptr;
  ASSERT_EQ(processor_.GetDriverOut(&faxOut, faxSide.get(), &back), 1);
  // Has to follow GetDriverOut, which itself writes "$CV" for this code. PutMessage takes the type
  // from the service when it is called, not the one present at construction.
  faxSide->TypeExtension = "$CP";
  EXPECT_EQ(faxOut->PutMessage(), 1);
  delete faxOut;

  CMessage fetched;
  // The driver from the first attempt has been deleted, so the pointer is free to be used again.
  // The service is the same one and again reads "$CP".
  ASSERT_EQ(processor_.GetDriverIn(&in, returned.get(), &fetched), 1);
  EXPECT_EQ(in->GetNextMessage(), 1);
  delete in;
  // The subject proves that the right one of the two waiting messages was taken.
  EXPECT_EQ(fetched.Subject, "could not render");
  // The fetched record is the cycle's backup file, in the store.
  EXPECT_EQ(returned->SvcText33.rfind(install_.path() + "/MG/", 0), 0u)
      << returned->SvcText33;
}

}  // namespace
