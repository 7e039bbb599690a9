// The configuration check before the router starts: which pages the sheet
// is asked for, what Cancel and OK do, the branch without the sheet, the
// message table, and the conversion service written at every start.
#include <filesystem>

#include "apptest.h"
#include "mgw32/configcheck.h"
#include "msgkit/mvia.h"
#include "router/filtre.h"
#include "router/listservice.h"
#include "router/msgtable.h"

namespace {

// Starts each test from a configuration that passes the check, so a test breaks just the part it
// is about. The sheet, the log and the application count are replaced by callbacks that record
// into or answer from the members below, which lets a test change an answer after SetUp.
class ConfigCheckTest : public apptest::AppTest {
 public:
  void SetUp() override {
    AppTest::SetUp();
    router::SetInstallDirectory(install_.path());
    router::SetFaxServerCode(23);
    ASSERT_TRUE(platform::Resources().Load(Install("libenumgw32.so")));
    router::SetVerifyConfigAtStart(true);
    router::SetEmailPageShown(false);
    WriteGoodDriverIni();
    WriteMailServices(1);
    WriteApplications(2);
    // Puts FILTRE.DAT in place; the tests that need the Rendering page remove it again.
    ASSERT_EQ(CFiltre().SaveFiltre(""), 1);
    check_.SetScreen(true);
    // Stands in for the modal sheet: it keeps a copy of each request and answers at once, 1 for OK
    // and 0 for Cancel. It repairs nothing, so whatever was missing before the sheet is still
    // missing after it.
    check_.SetSheetRunner([this](const ConfigSheetRun& run) {
      runs_.push_back(run);
      return sheetAnswer_;
    });
    check_.SetLog([this](const std::string& line) { logged_.push_back(line); });
    // The return value tells whether the read worked and *count how many were found; a count of 0
    // with return 1 means an empty store, not an error.
    check_.SetApplicationsLoader([this](int* count) {
      *count = applications_;
      return 1;
    });
  }

  // How many applications the loader finds; none also empties the store,
  // so the real loader (ReadInstalledApplicationCount) sees none either.
  void WriteApplications(int count) {
    applications_ = count;
    if (count == 0) testsupport::WriteFile(Data("CFGAPP.DAT"), "");
  }

  ConfigurationCheck check_;
  std::vector<ConfigSheetRun> runs_;
  std::vector<std::string> logged_;
  int sheetAnswer_ = 1;
  int applications_ = 2;
};

// The baseline for the other tests: with nothing missing, both sides are marked ready and neither
// a sheet nor an alert appears.
TEST_F(ConfigCheckTest, ACompleteConfigurationStartsWithoutSheet) {
  EXPECT_EQ(check_.OnParamtresConfig(), 1);
  EXPECT_TRUE(runs_.empty());
  EXPECT_TRUE(alerts_.shown().empty());
  EXPECT_EQ(router::MailSideState().environmentOk.load(), 1);
  EXPECT_EQ(router::FaxSideState().environmentOk.load(), 1);
}

// When the mail services are the one thing missing, the sheet's answer becomes the result. The
// services are still absent after OK, yet the check returns 1.
TEST_F(ConfigCheckTest, OnlyTheMailServicesMissingAsksForTheEmailPageWithoutLanguage) {
  WriteMailServices(0);
  for (int answer : {0, 1}) {
    SCOPED_TRACE(answer);
    runs_.clear();
    sheetAnswer_ = answer;
    // Cleared in each round, so the expectation below proves that this run set it and not the one
    // before.
    router::SetEmailPageShown(false);
    EXPECT_EQ(check_.OnParamtresConfig(), answer);  // Cancel ends the program, OK starts
    ASSERT_EQ(runs_.size(), 1u);
    EXPECT_EQ(runs_[0].pages, std::vector<ConfigSheetPage>{ConfigSheetPage::email});
    EXPECT_TRUE(runs_[0].hideLanguage);
    EXPECT_TRUE(router::EmailPageShown());
  }
}

// Three things are missing and the sheet is cancelled, yet the result is 1: the answer 0 decides
// only when the mail services alone were missing. The pages come in the order email, applications,
// rendering.
TEST_F(ConfigCheckTest, MissingApplicationsAndRenderingAskForTheirPagesInOrder) {
  WriteMailServices(0);
  WriteApplications(0);
  std::filesystem::remove(Data("FILTRE.DAT"));
  sheetAnswer_ = 0;  // Cancel: not only the mail services were missing, the path is set
  // Replaces the runner from SetUp so that FILTRE.DAT exists again when the sheet closes; without
  // that the check would return 0, as in the next test.
  check_.SetSheetRunner([this](const ConfigSheetRun& run) {
    runs_.push_back(run);
    CFiltre().SaveFiltre("");  // the Rendering page wrote its settings
    return sheetAnswer_;
  });
  EXPECT_EQ(check_.OnParamtresConfig(), 1);
  ASSERT_EQ(runs_.size(), 1u);
  EXPECT_EQ(runs_[0].pages,
            (std::vector<ConfigSheetPage>{ConfigSheetPage::email, ConfigSheetPage::applications,
                                          ConfigSheetPage::rendering}));
}

TEST_F(ConfigCheckTest, FiltreStillMissingAfterTheSheetEndsTheProgram) {
  std::filesystem::remove(Data("FILTRE.DAT"));
  EXPECT_EQ(check_.OnParamtresConfig(), 0);
  ASSERT_EQ(runs_.size(), 1u);
  EXPECT_EQ(runs_[0].pages, std::vector<ConfigSheetPage>{ConfigSheetPage::rendering});
}

// With the start-up verification switched off, an empty application store costs one log line
// instead of a page.
TEST_F(ConfigCheckTest, VerifConfigZeroWithEmptyApplicationsShowsNoSheetAndStarts) {
  router::SetVerifyConfigAtStart(false);
  WriteApplications(0);
  check_.SetApplicationsLoader(ReadInstalledApplicationCount);  // the real store
  EXPECT_EQ(check_.OnParamtresConfig(), 1);
  EXPECT_TRUE(runs_.empty());
  ASSERT_EQ(logged_.size(), 1u);
  EXPECT_NE(logged_[0].find("no application is installed"), std::string::npos);
}

// Two things are missing, which gives two log lines. A missing FILTRE.DAT does not stop the start
// here because the fax server path is set; the next test takes the path away as well.
TEST_F(ConfigCheckTest, WithoutAScreenTheSheetIsNotRunAndWhatIsMissingIsLogged) {
  check_.SetScreen(false);
  WriteMailServices(0);
  std::filesystem::remove(Data("FILTRE.DAT"));
  EXPECT_EQ(check_.OnParamtresConfig(), 1);
  EXPECT_TRUE(runs_.empty());
  EXPECT_EQ(logged_.size(), 2u);
}

TEST_F(ConfigCheckTest, WithoutTheSheetAnEmptyFaxServerPathEndsTheProgram) {
  check_.SetScreen(false);
  // Overwrites the whole file, so the fax server path is gone while ViaOut keeps the value 23.
  testsupport::WriteFile(Data("Driver.ini"), "[VidavadOza]\r\nViaOut=23\r\n");
  // Alone, the empty path asks for no page (start-up refuses it first).
  EXPECT_EQ(check_.OnParamtresConfig(), 1);
  // The missing file now makes the check want a page, and on that branch the empty path turns the
  // result from 1 to 0.
  std::filesystem::remove(Data("FILTRE.DAT"));
  EXPECT_EQ(check_.OnParamtresConfig(), 0);
  EXPECT_TRUE(router::EmailPageShown());
}

TEST_F(ConfigCheckTest, AnUnreadableServiceFileEndsTheProgramWithItsAlert) {
  // The explicit length keeps the zero byte and what follows: two escaped bytes and seven letters
  // make 9. Without it the string would end after the first byte.
  testsupport::WriteFile(Data("SERVMAIL.DAT"), std::string("\x05\x00garbage", 9));
  EXPECT_EQ(check_.OnParamtresConfig(), 0);
  EXPECT_TRUE(Alerted("Unable to read service file."));
}

// A failed read returns 0 and must not pass for an empty store, which has the same count but
// returns 1.
TEST_F(ConfigCheckTest, UnreadableApplicationsEndTheProgramWithItsAlert) {
  check_.SetApplicationsLoader([](int* count) {
    *count = 0;
    return 0;
  });
  EXPECT_EQ(check_.OnParamtresConfig(), 0);
  EXPECT_TRUE(Alerted("Error reading disk."));
}

TEST_F(ConfigCheckTest, MissingServiceAndApplicationFilesAreCreatedEmpty) {
  std::filesystem::remove(Data("SERVMAIL.DAT"));
  std::filesystem::remove(Data("CFGAPP.DAT"));
  router::SetVerifyConfigAtStart(false);
  // The real loader is needed because the one from SetUp never touches CFGAPP.DAT.
  check_.SetApplicationsLoader(ReadInstalledApplicationCount);
  EXPECT_EQ(check_.OnParamtresConfig(), 1);
  EXPECT_TRUE(std::filesystem::exists(Data("SERVMAIL.DAT")));
  EXPECT_TRUE(std::filesystem::exists(Data("CFGAPP.DAT")));
}

// A missing table turns off the mail side alone. For "fra" without its file the check still
// returns 1, the mail flag is 0 and one alert is added; once the file is linked the flag goes back
// to 1. "fra" and "FRA" both find TABLEFRA.MSG, and no language at all needs no table.
TEST_F(ConfigCheckTest, TheMessageTableOfTheLanguage) {
  struct Case {
    const char* language;  // [intl] sLanguage, "" absent
    bool tableThere;       // "table" + language + ".msg" in the install directory
    int mailEnvironment;
  };
  for (const Case& c : {Case{"", true, 1}, Case{"fra", false, 0}, Case{"fra", true, 1},
                        Case{"FRA", true, 1}, Case{"../../etc/passwd", false, 0},
                        Case{"xx", false, 0}}) {
    SCOPED_TRACE(c.language);
    // Removed in each round, so a table linked for an earlier case cannot satisfy a later one.
    std::filesystem::remove(Install("TABLEFRA.MSG"));
    if (c.tableThere && std::string(c.language) != "") Link("TABLEFRA.MSG");
    WriteGoodDriverIni(std::string(c.language).empty()
                           ? ""
                           : std::string("[intl]\r\nsLanguage=") + c.language + "\r\n");
    // Alerts pile up over the cases, so the difference shows what this case added.
    const size_t before = alerts_.shown().size();
    EXPECT_EQ(check_.OnParamtresConfig(), 1);  // the fax side runs in every case
    EXPECT_EQ(router::MailSideState().environmentOk.load(), c.mailEnvironment);
    EXPECT_EQ(router::FaxSideState().environmentOk.load(), 1);
    EXPECT_EQ(alerts_.shown().size() - before, c.mailEnvironment ? 0u : 1u);
    if (!c.mailEnvironment) EXPECT_TRUE(Alerted("TAB file failure."));
    // The table in force never follows a value that is no language code.
    EXPECT_EQ(MsgTablePath().find(".."), std::string::npos);
  }
}

// SERVFAX.DAT begins as a copy holding three services and ends with one, which shows that the
// check replaces the list instead of adding to it.
TEST_F(ConfigCheckTest, ServfaxHoldsExactlyTheConversionServiceAfterEveryStart) {
  WriteMailServices(3);
  std::filesystem::copy_file(Data("SERVMAIL.DAT"), Data("SERVFAX.DAT"));
  EXPECT_EQ(check_.OnParamtresConfig(), 1);
  CListService fax;
  ASSERT_EQ(fax.LoadService(Data("SERVFAX.DAT")), 1);
  // Has to be an ASSERT: front() on an empty list below would be undefined.
  ASSERT_EQ(fax.GetCount(), 1);
  const CService& service = *fax.Services.front();
  EXPECT_EQ(service.ServiceName, "conversion");
  EXPECT_EQ(service.Description, "Ole Server");
  EXPECT_EQ(service.InPath, Install("MG/"));
  EXPECT_EQ(service.OutPath, Install("MG/"));
  EXPECT_EQ(service.ServiceDir, Data());
  EXPECT_EQ(service.TypeExtension, "CNV");
  EXPECT_EQ(service.ViaIn, MVIA_CONVERSION);
  EXPECT_EQ(service.ViaOut, MVIA_FAXSERVER);
  EXPECT_EQ(service.SvcValue10, 1);
}

}  // namespace
