/*
 * Builds whole reports through CMessageProcessor and compares ReportText with golden files, then
 * calls CReportFormatter directly for durations, date splitting, spacing and keyword labels.
 * Settings reach the code under test only through files: Driver.ini gives the language and space
 * rule, WIN.INI the short date, and the message tables lie in a private install directory. The
 * short date is cached, so a test that changes it has to go through SetShortDate, which also
 * resets the cache. Reports are built for a fixed transmission result, which single tests then
 * alter.
 */
#include "router/reportformatter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "msgkit/correspondent.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "router/msgtable.h"
#include "router/processor.h"
#include "routertest.h"

namespace {

using routertest::RouterTest;
using testsupport::ReadFile;
using testsupport::WriteFile;

const std::string kData = std::string(MGW_TEST_DATA_DIR) + "/reports/";

class ReportTest : public RouterTest {
 protected:
  // The base set-up comes first because it creates the directories and points the router at
  // install_. The short date is set last, since the base class only clears the cached format and
  // writes no WIN.INI.
  void SetUp() override {
    RouterTest::SetUp();
    std::filesystem::copy_file(kData + "TABLEENU.MSG",
                               install_.file("TABLEENU.MSG"));
    std::filesystem::copy_file(kData + "TABLEFRA.MSG",
                               install_.file("TABLEFRA.MSG"));
    SetShortDate("dd/MM/yyyy");
  }
  // Replaces the whole of WIN.INI and then drops the cached format. Without the reset, a format
  // read earlier would stay in force and the new file would go unnoticed.
  void SetShortDate(const std::string& format) {
    WriteFile(windows_.file("WIN.INI"),
              "[Intl]\r\nsShortDate=" + format + "\r\n");
    router::ResetShortDateFormat();
  }
  // Replaces the whole of Driver.ini, so settings written before it are gone afterwards.
  void SetLanguage(const std::string& language) {
    WriteDriverIni("[intl]\r\nsLanguage=" + language + "\r\n");
  }
  // The result of a transmission as the reports show it.
  static void FillResult(CMessage& message) {
    // Day first: 17 December 2001. As 17 cannot be a month, a report that mixes up day and month
    // shows at once.
    message.Result.Detail = "17/12/01 13:45:12";
    message.Result.Extra = "Offer";
    message.RecipientName = "Smith";
    message.Result.FaxNumber = "0471";
    message.Result.Code = 2;
    message.Result.Duration = "01'05\"";
  }
  // The new correspondent is handed to the message and not deleted here.
  static void AddRecipient(CMessage& message, const char* name,
                           const char* number) {
    auto* to = new CCorrespondent;
    to->Name = name;
    to->Address = number;
    to->Via = MVIA_FAXSERVER;
    message.AddRecipient(to);
  }
};

TEST_F(ReportTest, EveryReportMatchesItsGoldenTextInEnglishAndFrench) {
  enum class Report { sent, rejected, preview, received, receipt };
  // The first two rows differ only in viaOut, yet expect different texts: the outgoing code
  // decides the layout of the label column, as SpaceRuleByOutgoingCodeAndSpaceFormat checks in
  // detail.
  struct Row {
    Report report;
    const char* language;
    int viaOut;
    const char* golden;
  } rows[] = {
      {Report::sent, "enu", MVIA_FAXSERVER, "sent_enu.txt"},
      {Report::sent, "enu", MVIA_SMTP, "sent_enu_single.txt"},
      {Report::sent, "fra", MVIA_FAXSERVER, "sent_fra.txt"},
      {Report::rejected, "enu", MVIA_FAXSERVER, "rejected_enu.txt"},
      {Report::rejected, "fra", MVIA_CCMAIL, "rejected_fra.txt"},
      {Report::preview, "enu", MVIA_FAXSERVER, "preview_enu.txt"},
      {Report::preview, "fra", MVIA_DOSGATEWAY, "preview_fra.txt"},
      {Report::received, "enu", MVIA_FAXSERVER, "received_enu.txt"},
      {Report::received, "fra", MVIA_FAXSERVER, "received_fra.txt"},
      {Report::receipt, "enu", MVIA_FAXSERVER, "receipt_enu.txt"},
      {Report::receipt, "fra", MVIA_FAXSERVER, "receipt_fra.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.golden);
    // Written before the processor exists, so that the row's language is in place whenever the
    // report code reads it.
    SetLanguage(row.language);
    CService service;
    service.ViaOut = static_cast<MVIA>(row.viaOut);
    CMessage message;
    FillResult(message);
    CMessageProcessor processor;
    switch (row.report) {
      case Report::sent:
        processor.BuildSentReport(&service, &message, "item");
        break;
      // A rejected fax has no transmission time, so the code and duration from FillResult are
      // taken back before the report is built.
      case Report::rejected:
        message.Result.Code = 0;
        message.Result.Duration.clear();
        processor.BuildRejectedReport(&service, &message, "Line busy");
        break;
      case Report::preview:
        processor.BuildPreviewReport(&service, &message);
        break;
      // An incoming fax knows its remote station by the remark alone, so the name, number and
      // extra text of the outgoing case are cleared. The duration of zero is given in its written
      // form here rather than as an empty string.
      case Report::received:
        message.RecipientName.clear();
        message.Result.Remark = "+33 1 23 45";
        message.Result.FaxNumber.clear();
        message.Result.Extra.clear();
        message.Result.Code = 3;
        message.Result.Duration = "00'00\"";
        processor.BuildReceivedReport(&service, &message, "item");
        break;
      case Report::receipt:
        message.Result.Code = 0;
        message.Result.Duration.clear();
        // The receipt takes its date and time from DateTime and not from Result.Detail, so it has
        // to be set here.
        message.DateTime = platform::FromLocalTime(2001, 12, 17, 13, 45, 0);
        AddRecipient(message, "Smith", "0471");
        AddRecipient(message, "Brown", "0472");
        processor.BuildReceiptReport(&service, &message,
                                     "The fax number is not valid.", "");
        break;
    }
    EXPECT_EQ(processor.ReportText, ReadFile(kData + row.golden));
  }
}

TEST_F(ReportTest, DurationTexts) {
  CReportFormatter report;
  // The unit texts "mn" and "s" are labels that InitString loads, so it has to run before
  // DurationText.
  report.InitString(CReportFormatter::kSent, "");
  // Minutes of 00 are dropped, so 00'07" gives "07 s", while seconds of 00 stay after real
  // minutes: 12'00" gives "12 mn 00 s". A value without marks is taken as seconds as it stands, so
  // 95 is not turned into minutes.
  struct Row {
    const char* value;
    const char* text;
  } rows[] = {
      {"00'07\"", "07 s"},
      {"12'00\"", "12 mn 00 s"},
      {"01'05\"", "01 mn 05 s"},
      {"95", "95 s"},
      {"05\"'", "05\"' s"},  // marks in the wrong order: shown as it is
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(report.DurationText(row.value), row.text);
  }
}

TEST_F(ReportTest, ZeroOrEmptyDurationsWriteNoLine) {
  // Four spellings of no duration; the last one shows that blanks around the value do not make it
  // count as a real one.
  for (const char* duration : {"", "0", "00'00\"", " 00'00\" "}) {
    SCOPED_TRACE(duration);
    CService service;
    service.ViaOut = MVIA_FAXSERVER;
    CMessage message;
    FillResult(message);
    message.Result.Duration = duration;
    CMessageProcessor processor;
    processor.BuildSentReport(&service, &message, "");
    EXPECT_EQ(processor.ReportText.find("Duration"), std::string::npos);
    // Proves that the report was really built; an empty text would also lack the word "Duration".
    EXPECT_NE(processor.ReportText.find("Number of pages"), std::string::npos);
  }
}

TEST_F(ReportTest, DateAndTimeOfTheDetailText) {
  // The text is cut at the blank, which stays at the head of the time. A day-first format keeps
  // the field order and writes slashes; a month-first one swaps the first two fields and writes
  // dots, so 17/12/01 becomes 12.17.01. The time loses its seconds, but 134512 has no colons and
  // stays whole.
  struct Row {
    const char* shortDate;
    const char* detail;
    const char* date;
    const char* time;
  } rows[] = {
      {"dd/MM/yyyy", "17/12/01 13:45:12", "17/12/01", " 13:45"},
      {"M/d/yy", "17/12/01 13:45:12", "12.17.01", " 13:45"},
      {"dd/MM/yyyy", "17.12.01 13:45:12", "17/12/01", " 13:45"},
      {"M/d/yy", "17.12.01 13:45:12", "12.17.01", " 13:45"},
      // One-digit fields and a time without seconds stay whole.
      {"dd/MM/yyyy", "1/2/03 9:05:12", "1/2/03", " 9:05"},
      {"M/d/yy", "1/2/03 9:05", "2.1.03", " 9:05"},
      {"dd/MM/yyyy", "17/12/01 13:45", "17/12/01", " 13:45"},
      {"dd/MM/yyyy", "20011217 134512", "20011217", " 134512"},
      {"dd/MM/yyyy", "17/12/01", "", ""},  // no blank: neither
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.shortDate) + " " + row.detail);
    SetShortDate(row.shortDate);
    CReportFormatter report;
    // Filled beforehand so that the row without a blank proves both outputs are cleared and not
    // just left alone.
    std::string date = "stale";
    std::string time = "stale";
    report.SplitDetail(row.detail, &date, &time);
    EXPECT_EQ(date, row.date);
    EXPECT_EQ(time, row.time);
  }
}

TEST_F(ReportTest, SpaceRuleByOutgoingCodeAndSpaceFormat) {
  // These outgoing codes set SingleSpace unless SpaceFormat=1 forces the filled column; the codes
  // in the second list give 0 under every setting.
  const int singleCodes[] = {2, 3, 4, 5, 10, 27};
  const int filledCodes[] = {1, 14, 15, 23};
  for (const char* setting : {"", "SpaceFormat=0\r\n", "SpaceFormat=1\r\n"}) {
    WriteDriverIni(std::string("[General]\r\n") + setting);
    // SpaceFormat=0 is expected to act just like a missing entry, so only the value 1 changes the
    // outcome.
    const bool forceFill = std::string(setting) == "SpaceFormat=1\r\n";
    for (int code : singleCodes) {
      SCOPED_TRACE(std::string(setting) + std::to_string(code));
      // A new formatter for each code, so that SingleSpace cannot carry over from the code before.
      CReportFormatter report;
      report.ApplySpaceRule(code);
      EXPECT_EQ(report.SingleSpace, forceFill ? 0 : 1);
    }
    for (int code : filledCodes) {
      SCOPED_TRACE(std::string(setting) + std::to_string(code));
      CReportFormatter report;
      report.ApplySpaceRule(code);
      EXPECT_EQ(report.SingleSpace, 0);
    }
  }
}

TEST_F(ReportTest, LabelsLongerThanTheColumnGetNoFill) {
  // 45 characters, more than the 39 to which a label is filled, so there is nothing left to pad.
  const std::string longLabel(45, 'L');
  CReportFormatter report;
  report.Label(longLabel);
  EXPECT_EQ(report.m_Total, longLabel + ": ");
  // Label appends to m_Total, so the text is emptied between the cases.
  report.m_Total.clear();
  report.SingleSpace = 1;
  report.Label(longLabel);
  EXPECT_EQ(report.m_Total, longLabel + " : ");
  report.m_Total.clear();
  report.SingleSpace = 0;
  // In filled mode one call with an empty label writes the blank column and its colon twice: 2 x
  // (39 + 2) = 82 characters.
  report.Label("");
  EXPECT_EQ(report.m_Total, std::string(39, ' ') + ": " +
                                std::string(39, ' ') + ": ");
}

TEST_F(ReportTest, MissingLabelsAreWrittenBackAndReadBackUnchanged) {
  const std::string table = install_.file("keys.msg");
  // The file has to exist for labels to be written back; with an absent one InitString creates
  // nothing. One key carries an override and one is present but empty, and the others are missing.
  WriteFile(table, "[key]\r\nFaxSent=Envoi\r\nAt=\r\n");
  {
    CReportFormatter report;
    report.InitString(CReportFormatter::kSent, table);
    EXPECT_EQ(report.TitleLabel, "Envoi");  // the override
    EXPECT_EQ(report.AtLabel, "at");        // empty value: the default
  }
  // Flushed so that the checks below read what reached the file.
  platform::FlushProfileCache();
  EXPECT_EQ(platform::ReadProfileString(table, "key", "Minutes", "?"), "mn");
  EXPECT_EQ(platform::ReadProfileString(table, "key", "At", "?"), "at");
  EXPECT_EQ(platform::ReadProfileString(table, "key", "FaxSent", "?"), "Envoi");
  // Labels with blanks at their ends survive the round trip.
  EXPECT_EQ(platform::ReadProfileString(table, "key", "FaxNumber", "?"),
            "Fax number ");
  EXPECT_EQ(platform::ReadProfileString(table, "key", "The", "?"), " ");

  // A second report reads the written labels and writes nothing more.
  const std::string written = ReadFile(table);
  CReportFormatter again;
  again.InitString(CReportFormatter::kSent, table);
  EXPECT_EQ(again.FaxNumberLabel, "Fax number ");
  EXPECT_EQ(again.TheLabel, " ");
  // Comparing the whole file also catches a rewrite that leaves the values equal but changes their
  // order or adds keys.
  EXPECT_EQ(ReadFile(table), written);
}

TEST_F(ReportTest, AbsentKeywordFileGivesStringTableLabelsAndCreatesNothing) {
  const std::string table = install_.file("none.msg");
  CReportFormatter report;
  report.InitString(CReportFormatter::kReceived, table);
  EXPECT_EQ(report.TitleLabel, "Fax received");
  EXPECT_EQ(report.PartyLabel, "Sender");
  EXPECT_FALSE(std::filesystem::exists(table));

  CReportFormatter unknownKind;
  // A kind without labels of its own leaves title and party empty instead of borrowing those of
  // another kind.
  unknownKind.InitString(9, table);
  EXPECT_EQ(unknownKind.TitleLabel, "");
  EXPECT_EQ(unknownKind.PartyLabel, "");
}

TEST_F(ReportTest, ReceiptOfAnUnsetTimeShowsTheCurrentDateAndTime) {
  CService service;
  service.ViaOut = MVIA_FAXSERVER;
  CMessage message;
  message.DateTime = 0;  // 1970
  CMessageProcessor processor;
  // With DateTime 0 the clock's time is used. The line checked below is 41 characters long with
  // both line ends, and the year has two digits although the short date format says yyyy.
  processor.BuildReceiptReport(&service, &message, "Status", " extra");
  // The fake clock stands at 14 March 2005, 09:30:05.
  EXPECT_EQ(processor.ReportText.substr(0, 41),
            "\nFax rejected          14/03/05 at 09:30\n");
  // Status and extra text are joined without a separator; the blank between them comes from the
  // caller's " extra".
  EXPECT_NE(processor.ReportText.find("\nStatus extra\n\n"), std::string::npos);
}

TEST_F(ReportTest, SentReportShowsTheRemoteStationOrUnknown) {
  CService service;
  service.ViaOut = MVIA_FAXSERVER;
  // The party is the recipient name, else the remark, else "<Unknown>". Leading blanks are dropped
  // from whichever is used.
  struct Row {
    const char* name;
    const char* remark;
    const char* party;
  } rows[] = {
      {"  Smith", "station", "Smith"},
      {"", "  station", "station"},
      {"", "", "<Unknown>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.party);
    CMessage message;
    FillResult(message);
    message.RecipientName = row.name;
    message.Result.Remark = row.remark;
    CMessageProcessor processor;
    processor.BuildSentReport(&service, &message, "");
    EXPECT_NE(processor.ReportText.find(
                  "Recipient                              : " +
                  std::string(row.party) + "\n"),
              std::string::npos)
        << processor.ReportText;
  }
}

}  // namespace
