/*
 * Checks which table of report labels the connectors choose and which labels they read from it.
 * The first test writes pairs of INI contents and compares only the chosen path, so the tables it
 * names need not exist. The second reads the same path twice, first without a file and then with
 * one that holds two of the four labels.
 */
#include "connectors/common/reportlabels.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dirs.h"
#include "testsupport/testsupport.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::WriteFile;

// The table the router wrote the report with: MGW.INI's directory, else
// the program directory, and only a known language names the file.
TEST(ReportLabels, TheTableIsTheRoutersOne) {
  TempDir dir;
  ScopedEnv windows("WINDIR", dir.path() + "/windows");
  platform::SetProgramDirectory(dir.path() + "/bin");
  const std::string driverIni = dir.path() + "/Driver.ini";
  struct Row {
    const char* mgwIni;     // MGW.INI contents, nullptr for none
    const char* driverIni;  // Driver.ini contents
    std::string table;
  } rows[] = {
      {nullptr, "", dir.path() + "/bin/tableenu.msg"},
      {nullptr, "[intl]\r\nsLanguage=FRA\r\n", dir.path() + "/bin/tablefra.msg"},
      {"[MGW32]\r\nDirectory=/srv/mgw\r\n", "[intl]\r\nsLanguage=deu\r\n", "/srv/mgw/tabledeu.msg"},
      {"[MGW32]\r\nDirectory=/srv/mgw\r\n", "[intl]\r\nsLanguage=../x\r\n", "/srv/mgw/tableenu.msg"},
  };
  for (const Row& row : rows) {
    // Each row starts without the MGW.INI of the row before, or a row with nullptr could take its
    // directory from there. Removing an absent file is no error.
    std::filesystem::remove(dir.path() + "/windows/MGW.INI");
    if (row.mgwIni) WriteFile(platform::WindowsDirectory() + "/MGW.INI", row.mgwIni);
    WriteFile(driverIni, row.driverIni);
    EXPECT_EQ(connectors::ResultReportTable(driverIni, 256, 16), row.table) << row.driverIni;
  }
  platform::SetProgramDirectory("");
}

TEST(ReportLabels, LabelsFromTheTableElseTheEnglishTexts) {
  TempDir dir;
  const std::string table = dir.path() + "/tablefra.msg";
  const connectors::ReportLabels english = connectors::ReadReportLabels(table, 128);
  EXPECT_EQ(english.subject, "Original Fax Subject");
  EXPECT_EQ(english.faxNumber, "Fax number");
  EXPECT_EQ(english.recipient, "Recipient");
  EXPECT_EQ(english.statusCode, "Status code");
  // Only two keys are set, so this read shows that the fallback works label by label: Csid fills
  // recipient, while faxNumber and statusCode keep the English text.
  WriteFile(table, "[key]\r\nSubject=Objet du fax\r\nCsid=Destinataire\r\n");
  const connectors::ReportLabels french = connectors::ReadReportLabels(table, 128);
  EXPECT_EQ(french.subject, "Objet du fax");
  EXPECT_EQ(french.recipient, "Destinataire");
  EXPECT_EQ(french.faxNumber, "Fax number");
  EXPECT_EQ(french.statusCode, "Status code");
}

}  // namespace
