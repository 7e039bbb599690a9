// reportformatter: CReportFormatter, the short plain-text report that heads
// every message the gateway sends back to mail (a receipt for a rejected
// message, the result of a sent fax, a fax held for preview, an incoming
// fax): labels in the user's language laid out in two columns.
//
//   CReportFormatter report;
//   report.InitString(0, MsgTablePath());   // labels of a "Fax sent" report
//   report.ApplySpaceRule(service.ViaOut);  // single blanks for mail systems
//   report.FormatNormaleEmis(&message, item);
//   write(report.m_Total);                  // lines end in LF only
//
// The report builders of CMessageProcessor (BuildSentReport, ...) do exactly
// this and leave the text in the processor's ReportText.
//
// Labels.  InitString(kind, keywordFile) loads the labels from the string
// table of the language resource library (ids 61391-61403, 61425, 61479,
// 61526, 61538-61540), the title and party label by report kind (0 sent,
// 1 rejected and receipt, 2 received, 3 preview; another kind leaves both
// empty), then the overrides of section [key] of the keyword file (the
// message table, router/msgtable.h), keywords The, At, StatusCode, Duration,
// Pages, FaxNumber, NbPages, Secondes, Minutes, UnknownValue, Subject and
// the kind's party and title keywords (Csid/FaxSent, Csid/FaxRejected,
// Csid_Sender/FaxReceived, Csid/FaxPreview).  A non-empty value replaces the
// label.  An empty or missing value has the current label written back
// under that key, so the administrator finds every label in the file; a
// label with a leading or trailing blank is written in quotes (the profile
// reader drops blanks around an unquoted value), so it reads back as it
// was.  Overrides are read whenever the file exists; the write-back is
// skipped when the file cannot be written (a read-only table still gives its
// translations).  An empty keyword file, or one that does not exist, leaves
// the string-table labels and writes nothing.
//
// Space rule.  ApplySpaceRule(viaOut): Driver.ini [General] SpaceFormat 1
// keeps the blank fill; otherwise the outgoing codes 2, 3, 4, 5, 10 and 27
// (mail systems that show proportional text) set the single-space flag, and
// every other code keeps the blank fill.  With the flag set every blank fill
// is exactly one blank.
//
// Layout (appended to m_Total):
//   Label(t)  t, blank fill up to 39 characters, ": " (an empty t is first
//             preceded by blank fill 39 and ": ").  Values start in column 42.
//   Title(t)  t, blank fill 7, one blank (an empty t: as for Label first).
//   Date line of the sent, received, rejected and preview reports: the
//   result's Detail, "date time": the title, the The label, a blank, the
//   localised date, a blank, the At label and the time as " hh:mm" (the
//   seconds of an "hh:mm:ss" time are dropped; a time without seconds is
//   kept whole).  A Detail without a blank gives an empty date and time.
//   LocaliseDate: the date's three fields split at its separators ("/",
//   else "."), one or two digits each; with the short-date format
//   (router::GetShortDateFormat) starting with "d": A/B/C, otherwise B.A.C.
//   A date without a separator is kept as it is.
//   DurationText: "MM'SS\"" gives "MM mn SS s", "00'SS\"" gives "SS s", any
//   other text is followed by " s".  No duration line is written for "",
//   "0" or "00'00\"".
//
// The receipt report's date and time come from the message's DateTime
// ("%2.2d/%2.2d/%2.2d", day first when the short-date format starts with
// "d", and "%2.2d:%2.2d"); a DateTime in a year ending in 70 (an unset time
// value) is replaced by the current date and time of platform::CurrentClock.
//
// The format operations change the message as the report shows it: the
// result's Extra and Remark and the message's RecipientName lose their
// leading blanks.  Traces go to the mail trace file.
//
// Ownership and threads: a formatter lives for one report and is used by one
// thread.  The short-date format is process-wide (router/settings.h).
// Nothing here throws.
#pragma once

#include <string>

class CMessage;

class CReportFormatter {
 public:
  CReportFormatter() = default;
  virtual ~CReportFormatter() = default;
  CReportFormatter(const CReportFormatter&) = delete;
  CReportFormatter& operator=(const CReportFormatter&) = delete;

  // Report kinds.
  static constexpr int kSent = 0;
  static constexpr int kRejected = 1;
  static constexpr int kReceived = 2;
  static constexpr int kPreview = 3;

  void InitString(int kind, const std::string& keywordFile);
  void ApplySpaceRule(int viaOut);

  // Sent (kind 0) and received (kind 2) reports; `text` is not used.
  void FormatNormaleEmis(CMessage* message, const std::string& text);
  // Rejected report with the status text.
  void FormatNormaleRejete(CMessage* message, const std::string& status);
  // Receipt report: the status text directly followed by `extra`, then one
  // line per recipient.
  void FormatNormaleRejeteAccuseReception(CMessage* message,
                                          const std::string& status,
                                          const std::string& extra);
  // Preview report; `text` is not used.
  void FormatNormalePreview(CMessage* message, const std::string& text);

  // Layout primitives (append to m_Total).
  void BlankFill(int count);
  void Label(const std::string& text);
  void Title(const std::string& text);
  // Pure helpers of the layout.
  std::string LocaliseDate(const std::string& date) const;
  std::string DurationText(const std::string& value) const;
  // The date and time parts of a Detail text, as the date line shows them.
  void SplitDetail(const std::string& detail, std::string* date,
                   std::string* time) const;

  // Labels, in declaration order.
  std::string TheLabel;
  std::string AtLabel;
  std::string TitleLabel;
  std::string PartyLabel;
  std::string FaxNumberLabel;
  std::string PagesLabel;
  std::string PagesUnit;
  std::string DurationLabel;
  std::string SecondsUnit;
  std::string MinutesUnit;
  std::string StatusLabel;
  std::string SubjectLabel;
  std::string UnknownValue;
  // The report being built.
  std::string m_Total;
  // 1: every blank fill is a single blank.
  int SingleSpace = 0;

 private:
  void DateLine(const CMessage& message);
  void SubjectLine(CMessage* message);
  void PagesLine(const CMessage& message);
  void DurationLine(const std::string& duration);
};
