/*
 * Checks the getters and setters for Driver.ini and WIN.INI and the process-wide context that
 * decides where those files lie. The tests write an ini file, call a getter and compare, or call a
 * setter and read the file back. Many of the calls take a file path, and an empty one means the
 * data directory's Driver.ini, except in SetIniString, which refuses it. The context and the
 * cached short date outlive a single call, so tests that depend on their first state reset them.
 */
#include "router/settings.h"

#include <gtest/gtest.h>

#include "msgkit/inihelpers.h"
#include "platform/dirs.h"
#include "router/context.h"
#include "routertest.h"

namespace {

using routertest::RouterTest;
using testsupport::ReadFile;
using testsupport::ScopedEnv;
using testsupport::WriteFile;

class SettingsTest : public RouterTest {};

TEST_F(SettingsTest, DriverIniStringGivesTheDefaultForEmptyValuesUnlikeGetValIniDrv) {
  WriteDriverIni("[General]\r\nAppName=\r\nName=Gate\r\n");
  // The getters part ways on a key that is present but empty: GetDriverIniString treats it as
  // missing and gives the default, while GetValIniDrv returns the empty value. GetIniString takes
  // no default and gives an empty string in both cases.
  struct Row {
    const char* key;
    const char* driverIniString;  // GetDriverIniString, default "E-Mail Gateway"
    const char* valIniDrv;        // GetValIniDrv, same default
    const char* iniString;        // GetIniString
  } rows[] = {
      {"AppName", "E-Mail Gateway", "", ""},
      {"Missing", "E-Mail Gateway", "E-Mail Gateway", ""},
      {"Name", "Gate", "Gate", "Gate"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    // An empty file path means the data directory's Driver.ini.
    EXPECT_EQ(GetDriverIniString("General", row.key, "E-Mail Gateway", ""),
              row.driverIniString);
    EXPECT_EQ(GetValIniDrv("General", row.key, "E-Mail Gateway", DriverIni()), row.valIniDrv);
    // The lower-case section name has to find [General] as well.
    EXPECT_EQ(GetIniString("general", row.key, DriverIni()), row.iniString);
    EXPECT_EQ(GetIniString("General", row.key, ""), row.iniString);
  }
}

TEST_F(SettingsTest, LongValuesComeBackWhole) {
  // 305 characters in all, so a getter with a fixed buffer of 256 would cut the path short.
  const std::string path = "/srv/" + std::string(300, 'p');
  WriteDriverIni("[Corvane]\r\nPathFaxout=" + path + "\r\n");
  EXPECT_EQ(GetIniString("Corvane", "PathFaxout", DriverIni()), path);
  EXPECT_EQ(GetFaxOutDirectory(), path);
}

TEST_F(SettingsTest, IntegersAbove31999AreWrittenAsZero) {
  // 31999 is the largest value kept. Anything above is written as 0 and not cut down to the limit,
  // while negative values pass unchanged.
  struct Row {
    int value;
    const char* written;
  } rows[] = {{31999, "31999"}, {32000, "0"}, {70000, "0"}, {0, "0"}, {-5, "-5"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    ASSERT_TRUE(SetIniInt("ListBox", "WaitPaint", row.value, ""));
    EXPECT_EQ(GetIniString("ListBox", "WaitPaint", DriverIni()), row.written);
  }
}

TEST_F(SettingsTest, IntegerGetterRules) {
  WriteDriverIni("[General]\r\nEmpty=\r\nMixed=12abc\r\nNeg=-3\r\n");
  EXPECT_EQ(GetIniInt("General", "Missing", 7, ""), 7);
  EXPECT_EQ(GetIniInt("General", "Empty", 7, ""), 7);
  // The number ends at the first character that is not a digit, so 12abc gives 12 and not the
  // default.
  EXPECT_EQ(GetIniInt("General", "Mixed", 7, ""), 12);
  EXPECT_EQ(GetIniInt("General", "Neg", 7, DriverIni()), -3);
}

TEST_F(SettingsTest, SetIniStringWritesEmptyValuesAndRefusesAnEmptyPath) {
  const std::string other = install_.file("other.ini");
  ASSERT_TRUE(SetIniString("General", "LogPath", "", other));
  EXPECT_NE(ReadFile(other).find("LogPath=\r\n"), std::string::npos);
  EXPECT_FALSE(SetIniString("General", "LogPath", "/x", ""));
  // The refused call must not have fallen back on Driver.ini, which is what an empty path means to
  // SetIniInt.
  EXPECT_FALSE(std::filesystem::exists(DriverIni()));
}

TEST_F(SettingsTest, LanguageOfDriverIni) {
  EXPECT_EQ(GetIniLanguage(), "");
  WriteDriverIni("[General]\r\nDebug=0\r\n");
  EXPECT_EQ(GetIniLanguage(), "");
  // The file has no [intl] section at this point, so the setter has to add it.
  ASSERT_TRUE(SetIniLanguage("fra"));
  EXPECT_EQ(GetIniLanguage(), "fra");
  // The same file under its other spelling.
  EXPECT_EQ(GetIniString("INTL", "sLanguage", Data("DRIVER.INI")), "fra");
}

TEST_F(SettingsTest, SystemLanguageFromTheLocale) {
  // German of Germany (0x0407) and of Austria (0x0C07) share the low ten bits, 0x07, which name
  // the language, so both give "deu". Dutch has no code of its own here and falls back to "enu"
  // unless WIN.INI names one.
  struct Row {
    const char* lang;
    const char* winIniLanguage;  // nullptr: no WIN.INI
    int id;
    const char* code;
  } rows[] = {
      {"de_DE.UTF-8", nullptr, 0x0407, "deu"},
      {"de_AT.UTF-8", nullptr, 0x0C07, "deu"},
      {"fr_CA", nullptr, 0x0C0C, "fra"},
      {"es_ES", nullptr, 0x040A, "esp"},
      {"it_IT@euro", nullptr, 0x0410, "ita"},
      {"C", nullptr, 0x0409, "enu"},
      {"nl_NL.UTF-8", nullptr, 0x0413, "enu"},
      {"nl_NL.UTF-8", "nld", 0x0413, "nld"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lang);
    // LC_ALL and LC_MESSAGES take precedence over LANG, so they are unset; otherwise the locale of
    // the machine would decide the result.
    ScopedEnv all("LC_ALL", std::nullopt);
    ScopedEnv messages("LC_MESSAGES", std::nullopt);
    ScopedEnv lang("LANG", row.lang);
    // An earlier row may have left a WIN.INI behind; removing one that does not exist is no error.
    std::filesystem::remove(platform::WinIniPath());
    if (row.winIniLanguage) {
      WriteFile(platform::WinIniPath(),
                std::string("[intl]\r\nsLanguage=") + row.winIniLanguage + "\r\n");
    }
    EXPECT_EQ(router::SystemDefaultLanguageId(), row.id);
    EXPECT_EQ(GetSystemLanguage(), row.code);
  }
}

TEST_F(SettingsTest, FaxServerDirectories) {
  WriteDriverIni("[Corvane]\r\nPathFaxin=/srv/faxin\r\nPathFaxout=/srv/faxout\r\n");
  EXPECT_EQ(GetFaxInDirectory(), "/srv/faxin");
  EXPECT_EQ(GetFaxOutDirectory(), "/srv/faxout");
  EXPECT_EQ(GetTrafficDirectory(), GetFaxOutDirectory());
  const std::string other = install_.file("corvane.ini");
  WriteFile(other, "[Corvane]\r\nPathFaxout=/other\r\n");
  // Reads the file it is given and not Driver.ini, which still says /srv/faxout.
  EXPECT_EQ(GetCorvaneFaxOutPath(other), "/other");
}

TEST_F(SettingsTest, FaxServerDirectoryIsWrittenOnlyForTheCorvaneServer) {
  // The server code is still 0 after the fixture's reset, so the call is refused and no Driver.ini
  // is created. With code 23 the same call writes the entry.
  EXPECT_FALSE(SetFaxServerDirectory("/srv/corvane"));
  EXPECT_FALSE(std::filesystem::exists(DriverIni()));
  router::SetFaxServerCode(23);
  ASSERT_TRUE(SetFaxServerDirectory("/srv/corvane"));
  EXPECT_EQ(GetIniString("Corvane", "Directory", ""), "/srv/corvane");
}

TEST_F(SettingsTest, ShortDateFormatIsReadOnce) {
  // There is no WIN.INI yet, so this is the default. The call also caches it, which is why the
  // file written next has no effect until the reset.
  EXPECT_EQ(router::GetShortDateFormat(), "M/d/yy");
  WriteFile(platform::WinIniPath(), "[Intl]\r\nsShortDate=dd/MM/yyyy\r\n");
  EXPECT_EQ(router::GetShortDateFormat(), "M/d/yy");
  router::ResetShortDateFormat();
  EXPECT_EQ(router::GetShortDateFormat(), "dd/MM/yyyy");
}

TEST_F(SettingsTest, ContextDirectoriesAndOverrides) {
  // Drops the install directory set by the fixture, so that the defaults derived from the program
  // directory can be seen.
  router::ResetContext();
  EXPECT_EQ(router::InstallDirectory(), platform::ProgramDirectory() + "/");
  EXPECT_EQ(router::DataDirectory(), platform::ProgramDirectory() + "/DATA/");
  // A trailing backslash is turned into the single closing slash that directories carry here; a
  // path without one gets it added, as /var/lib/mgw does below.
  router::SetInstallDirectory("/opt/mgw\\");
  EXPECT_EQ(router::InstallDirectory(), "/opt/mgw/");
  EXPECT_EQ(router::DataDirectory(), "/opt/mgw/DATA/");
  router::SetDataDirectory("/var/lib/mgw");
  EXPECT_EQ(router::DriverIniPath(), "/var/lib/mgw/Driver.ini");
  // A new install directory brings its own data directory again.
  router::SetInstallDirectory("/opt/other/");
  EXPECT_EQ(router::DataDirectory(), "/opt/other/DATA/");
  // Both are moved away from their defaults first, so that the reset has something to undo.
  router::SetHiddenWindowMode(true);
  router::SetFaxServerCode(23);
  router::ResetContext();
  EXPECT_FALSE(router::HiddenWindowMode());
  EXPECT_EQ(router::FaxServerCode(), 0);
}

TEST_F(SettingsTest, ApplicationNameRule) {
  // The shipped table's string 2 is "%s": the name comes from Driver.ini,
  // then from string 10.
  EXPECT_EQ(router::ApplicationName(), "E-Mail Gateway");
  WriteDriverIni("[General]\r\nAppName=Fax Gate\r\n");
  EXPECT_EQ(router::ApplicationName(), "Fax Gate");
  // A name set by the program wins over the AppName still present in Driver.ini.
  router::SetApplicationName("Fixed");
  EXPECT_EQ(router::ApplicationName(), "Fixed");
}

}  // namespace
