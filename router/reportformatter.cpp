// CReportFormatter and the five report builders of CMessageProcessor.
#include "router/reportformatter.h"

#include <cstdio>
#include <string>

#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "router/msgtable.h"
#include "router/processor.h"
#include "router/settings.h"
#include "router/trace.h"

namespace {

// Column of the values: labels are filled to this width before ": ".
constexpr int kLabelWidth = 39;
// Title adds one more blank after this fill, so a title is followed by eight blanks in column
// layout and by two when SingleSpace is 1.
constexpr int kTitleFill = 7;
// Zero in the minutes'seconds" form. FormatNormaleEmis also passes it for an empty duration, and
// DurationLine prints no line for it, so an unknown duration and a zero one look the same in the
// report.
constexpr const char* kZeroDuration = "00'00\"";
constexpr const char* kKeySection = "key";

// Edits the string in place, so callers that pass a message field change the message itself. A
// text made up of blanks becomes empty; tabs are not treated as blanks.
void TrimLeadingBlanks(std::string& text) {
  const std::string::size_type first = text.find_first_not_of(' ');
  text.erase(0, first == std::string::npos ? text.size() : first);
}

std::string TrimBlanks(const std::string& text) {
  const std::string::size_type first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  const std::string::size_type last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

// The first letter of the configured short date format decides the order: "dd/MM/yyyy" gives true,
// "M/d/yyyy" gives false. An empty format counts as month first.
bool DayFirst() {
  const std::string format = router::GetShortDateFormat();
  return !format.empty() && (format[0] == 'd' || format[0] == 'D');
}

// A label as it must be written so that the profile reader gives it back
// whole: blanks at either end (or a quote at the start) need quotes.
std::string ProfileValueFor(const std::string& label) {
  // An empty label must leave here, because front() and back() below are undefined on an empty
  // string.
  if (label.empty()) return label;
  const char front = label.front();
  if (front == ' ' || label.back() == ' ' || front == '"' || front == '\'') {
    return "\"" + label + "\"";
  }
  return label;
}

}  // namespace

// ---- Labels ----

void CReportFormatter::InitString(int kind, const std::string& keywordFile) {
  // Labels are set in two passes: first the program's own strings, then the values of the keyword
  // file on top. The defaults must be in place before the second pass, since a key that has no
  // value in the file is written back with the label's current text.
  TraceMailLine("InitString : BEGIN");
  TheLabel = GetString(61397);
  AtLabel = GetString(61398);
  FaxNumberLabel = GetString(61395);
  PagesLabel = GetString(61392);
  PagesUnit = GetString(61403);
  DurationLabel = GetString(61393);
  SecondsUnit = GetString(61538);
  MinutesUnit = GetString(61539);
  StatusLabel = GetString(61391);
  SubjectLabel = GetString(61479);
  UnknownValue = GetString(61540);

  // These name the keys for the two labels that depend on the report kind. They stay null for an
  // unknown kind, and the loop below then skips both entries.
  const char* partyKey = nullptr;
  const char* titleKey = nullptr;
  switch (kind) {
    case kSent:
      TitleLabel = GetString(61399);
      PartyLabel = GetString(61394);
      partyKey = "Csid";
      titleKey = "FaxSent";
      break;
    case kRejected:
      TitleLabel = GetString(61401);
      PartyLabel = GetString(61394);
      partyKey = "Csid";
      titleKey = "FaxRejected";
      break;
    case kReceived:
      TitleLabel = GetString(61400);
      PartyLabel = GetString(61425);
      partyKey = "Csid_Sender";
      titleKey = "FaxReceived";
      break;
    case kPreview:
      TitleLabel = GetString(61526);
      PartyLabel = GetString(61394);
      partyKey = "Csid";
      titleKey = "FaxPreview";
      break;
    default:
      TitleLabel.clear();
      PartyLabel.clear();
      break;
  }

  if (!keywordFile.empty() && platform::Exists(keywordFile)) {
    struct Keyword {
      const char* name;
      std::string* label;
    };
    // Each entry points at the member it fills, so one loop can both read a translation into the
    // label and write the label out. The keys are those of the current kind alone: the file gains
    // the title keys of other kinds as those reports are built.
    const Keyword keywords[] = {
        {"The", &TheLabel},
        {"At", &AtLabel},
        {"StatusCode", &StatusLabel},
        {"Duration", &DurationLabel},
        {"Pages", &PagesLabel},
        {"FaxNumber", &FaxNumberLabel},
        {"NbPages", &PagesUnit},
        {"Secondes", &SecondsUnit},
        {"Minutes", &MinutesUnit},
        {"UnknownValue", &UnknownValue},
        {"Subject", &SubjectLabel},
        {partyKey, &PartyLabel},
        {titleKey, &TitleLabel},
    };
    // A table that cannot be written (installed read-only) still gives its
    // translations; the write-back stops at the first refused write.
    bool canWrite = true;
    // A value found in the file wins over the built-in string. A missing or empty one is filled
    // with the built-in text, which the file then supplies on later reports, so changing a
    // built-in string does not alter a label already written there.
    for (const Keyword& keyword : keywords) {
      if (!keyword.name) continue;
      const std::string value =
          GetIniString(kKeySection, keyword.name, keywordFile);
      if (!value.empty()) {
        *keyword.label = value;
      } else if (canWrite) {
        canWrite = SetIniString(kKeySection, keyword.name,
                                ProfileValueFor(*keyword.label), keywordFile);
      }
    }
  }
  TraceMailLine("InitString : End");
}

// Sets SingleSpace for the listed mail systems, where runs of blanks are not used to line up
// columns. SpaceFormat=1 in the General section keeps the columns for every system. The flag is
// set here but not reset, so the rule expects a fresh formatter and must run before any text is
// added.
void CReportFormatter::ApplySpaceRule(int viaOut) {
  if (GetIniInt("General", "SpaceFormat", 0, "") == 1) return;
  switch (viaOut) {
    case MVIA_MSMAIL:
    case MVIA_NOTES:
    case MVIA_GROUPWISE:
    case MVIA_MHS:
    case MVIA_EXCHANGE:
    case MVIA_SMTP:
      SingleSpace = 1;
      break;
    default:
      break;
  }
}

// ---- Primitives ----

void CReportFormatter::BlankFill(int count) {
  // In this mode the count is ignored, even when it is zero or negative. A label wider than the
  // column, for which Label asks for 0 blanks, therefore still gets one blank before its colon.
  if (SingleSpace == 1) {
    m_Total += ' ';
    return;
  }
  if (count > 0) m_Total.append(static_cast<std::size_t>(count), ' ');
}

// Pads to the value column by byte count. "Pages" has 5 characters, so 34 blanks follow and the
// colon lands after column 39; with SingleSpace the result is "Pages : ". A label longer than 39
// is kept whole and pushes its value to the right.
void CReportFormatter::Label(const std::string& text) {
  if (text.empty()) {
    BlankFill(kLabelWidth);
    m_Total += ": ";
  }
  m_Total += text;
  const int length = static_cast<int>(text.size());
  BlankFill(length > kLabelWidth ? 0 : kLabelWidth - length);
  m_Total += ": ";
}

void CReportFormatter::Title(const std::string& text) {
  if (text.empty()) {
    BlankFill(kLabelWidth);
    m_Total += ": ";
  }
  m_Total += text;
  BlankFill(kTitleFill);
  m_Total += ' ';
}

// Reads the first field as the day and the second as the month. "12/03/24" stays "12/03/24" when
// the system format is day first and becomes "03.12.24" otherwise. A date with dots is handled the
// same way, so "12.03.24" gives "12/03/24" on a day-first system.
std::string CReportFormatter::LocaliseDate(const std::string& date) const {
  char separator = '/';
  std::string::size_type first = date.find('/');
  if (first == std::string::npos) {
    separator = '.';
    first = date.find('.');
  }
  // With neither separator, as in "2024-03-12", the field order is unknown and the text goes out
  // unchanged.
  if (first == std::string::npos) return date;

  // The fields are taken whole, whatever their width: "1/2/03" is the first
  // of February, not a mangled text.
  const std::string a = date.substr(0, first);
  // The second separator must be the same character as the first. Without one the date has two
  // fields, and the output has two as well.
  const std::string::size_type second = date.find(separator, first + 1);
  const std::string b = second == std::string::npos
                            ? date.substr(first + 1)
                            : date.substr(first + 1, second - first - 1);
  const bool hasC = second != std::string::npos;
  const std::string c = hasC ? date.substr(second + 1) : std::string();

  if (DayFirst()) return a + "/" + b + (hasC ? "/" + c : std::string());
  return b + "." + a + (hasC ? "." + c : std::string());
}

// Turns minutes'seconds" into words: 01'23" becomes "01", the minutes unit, "23", the seconds
// unit. A value without both marks in that order is taken as a plain number of seconds and just
// gets the seconds unit.
std::string CReportFormatter::DurationText(const std::string& value) const {
  const std::string::size_type q1 = value.find('\'');
  const std::string::size_type q2 = value.find('"');
  if (q1 != std::string::npos && q2 != std::string::npos && q2 > q1) {
    const std::string seconds = value.substr(q1 + 1, q2 - q1 - 1);
    std::string text;
    // Zero minutes are left out, so 00'45" gives "45" and the seconds unit. The trimming serves
    // this test alone; the minutes branch copies the value's leading blanks.
    if (TrimBlanks(value).rfind("00'", 0) == 0) {
      text = seconds;
    } else {
      text = value.substr(0, q1) + " " + MinutesUnit + " " + seconds;
    }
    return text + " " + SecondsUnit;
  }
  return value + " " + SecondsUnit;
}

// Splits at the first blank: "12/03/24 14:05:09" gives the localised date and " 14:05". Without a
// blank both results are empty, even if the text holds a date. Either output pointer may be null.
void CReportFormatter::SplitDetail(const std::string& detail,
                                   std::string* date,
                                   std::string* time) const {
  std::string dateText;
  std::string timeText;
  const std::string::size_type blank = detail.find(' ');
  if (blank != std::string::npos) {
    dateText = LocaliseDate(detail.substr(0, blank));
    // The time keeps its leading blank and loses its seconds; a time given
    // without seconds ("9:05") is shown whole rather than cut short.
    timeText = detail.substr(blank);
    const std::string::size_type firstColon = timeText.find(':');
    const std::string::size_type lastColon = timeText.rfind(':');
    // Two different colons mean that seconds are present, and the text is cut from the last one
    // on.
    if (firstColon != std::string::npos && lastColon != firstColon) {
      timeText.erase(lastColon);
    }
  }
  if (date) *date = dateText;
  if (time) *time = timeText;
}

void CReportFormatter::DateLine(const CMessage& message) {
  std::string date;
  std::string time;
  SplitDetail(message.Result.Detail, &date, &time);
  Title(TitleLabel);
  // No blank is added after AtLabel because the time from SplitDetail brings its own.
  m_Total += TheLabel + " " + date + " " + AtLabel + time;
}

// Result.Extra holds the original subject, saved by the processor before it replaced
// message->Subject. Trimming it here changes the message, and an empty one gives no line at all.
void CReportFormatter::SubjectLine(CMessage* message) {
  if (message->Result.Extra.empty()) return;
  Label(SubjectLabel);
  TrimLeadingBlanks(message->Result.Extra);
  m_Total += message->Result.Extra;
  m_Total += '\n';
}

// Result.Code is the page count here, the same field that ProcessReceptionFax puts in place of
// <NBRE>.
void CReportFormatter::PagesLine(const CMessage& message) {
  Label(PagesLabel);
  m_Total += std::to_string(message.Result.Code) + " " + PagesUnit + "\n";
}

// The trimmed copy is for the zero test; the original text is what gets formatted. Empty, 00'00"
// and "0" all leave the line out.
void CReportFormatter::DurationLine(const std::string& duration) {
  const std::string trimmed = TrimBlanks(duration);
  if (trimmed.empty() || trimmed == kZeroDuration || trimmed == "0") return;
  Label(DurationLabel);
  m_Total += DurationText(duration) + "\n";
}

// ---- Reports ----

void CReportFormatter::FormatNormaleEmis(CMessage* message,
                                         const std::string& /*text*/) {
  // Serves both sent and received faxes: the difference lies in the title and party labels that
  // InitString chose for the kind. The item text is ignored, so a table entry's text does not show
  // in these reports.
  TraceMailLine("FormatNormaleEmis : BEGIN");
  if (!message) return;
  m_Total += '\n';
  DateLine(*message);
  m_Total += "\n\n";
  SubjectLine(message);

  Label(PartyLabel);
  // The name is chosen in order: the recipient name, then the station identifier in Result.Remark,
  // then the UnknownValue label. The choice is made before trimming, so a name of blanks alone is
  // still chosen and prints as empty.
  if (!message->RecipientName.empty()) {
    TrimLeadingBlanks(message->RecipientName);
    m_Total += message->RecipientName;
  } else if (!message->Result.Remark.empty()) {
    TrimLeadingBlanks(message->Result.Remark);
    m_Total += message->Result.Remark;
  } else {
    m_Total += UnknownValue;
  }
  m_Total += '\n';

  if (!message->Result.FaxNumber.empty()) {
    Label(FaxNumberLabel);
    m_Total += message->Result.FaxNumber + "\n";
  }
  PagesLine(*message);
  DurationLine(message->Result.Duration.empty() ? kZeroDuration
                                                : message->Result.Duration);
  TraceMailLine("FormatNormaleEmis : m_Total : ", m_Total);
}

void CReportFormatter::FormatNormaleRejete(CMessage* message,
                                           const std::string& status) {
  // The status text stands in its own paragraph above the details. Unlike in the sent report, the
  // fax number line is written even when the number is empty.
  TraceMailLine("FormatNormaleRejete : BEGIN");
  if (!message) return;
  m_Total += '\n';
  DateLine(*message);
  m_Total += "\n\n";
  m_Total += StatusLabel + " : \n";
  m_Total += status + "\n\n";
  SubjectLine(message);
  Label(PartyLabel);
  m_Total += (message->RecipientName.empty() ? " " : message->RecipientName);
  m_Total += '\n';
  Label(FaxNumberLabel);
  m_Total += message->Result.FaxNumber + "\n";
  PagesLine(*message);
  // "0" makes DurationLine skip the line, so a fax that failed before any transmission shows no
  // duration.
  DurationLine(message->Result.Duration.empty() ? "0"
                                                : message->Result.Duration);
  TraceMailLine("FormatNormaleRejete : m_Total : ", m_Total);
}

void CReportFormatter::FormatNormalePreview(CMessage* message,
                                            const std::string& /*text*/) {
  // Has the layout of the rejected report without its status paragraph and duration line.
  TraceMailLine("FormatNormalePreview : BEGIN");
  if (!message) return;
  m_Total += '\n';
  DateLine(*message);
  m_Total += "\n\n";
  SubjectLine(message);
  Label(PartyLabel);
  m_Total += (message->RecipientName.empty() ? " " : message->RecipientName);
  m_Total += '\n';
  Label(FaxNumberLabel);
  m_Total += message->Result.FaxNumber + "\n";
  PagesLine(*message);
  TraceMailLine("FormatNormalePreview : m_Total : ", m_Total);
}

void CReportFormatter::FormatNormaleRejeteAccuseReception(
    CMessage* message, const std::string& status, const std::string& extra) {
  // Differs from the other formats in two ways: the date comes from message->DateTime instead of
  // Result.Detail, so DateLine cannot be used, and the recipients are listed one by one.
  TraceMailLine("FormatNormaleRejeteAccuseReception : BEGIN");
  if (!message) return;
  m_Total += '\n';
  Title(TitleLabel);

  // An unset time value (1970) stands for "now": date and time are then
  // both the current ones, never today's date with a 1970 hour.
  platform::LocalTime when = platform::ToLocalTime(message->DateTime);
  if (when.year % 100 == 70) {
    when = platform::ToLocalTime(platform::CurrentClock().Now());
  }
  char date[32];
  char time[16];
  // The field order follows the system format, but the separator is a slash both ways, unlike the
  // dots that LocaliseDate writes for month first. The 5th of March 2024 gives "05/03/24" or
  // "03/05/24".
  if (DayFirst()) {
    std::snprintf(date, sizeof date, "%2.2d/%2.2d/%2.2d", when.day, when.month,
                  when.year % 100);
  } else {
    std::snprintf(date, sizeof date, "%2.2d/%2.2d/%2.2d", when.month, when.day,
                  when.year % 100);
  }
  std::snprintf(time, sizeof time, "%2.2d:%2.2d", when.hour, when.minute);
  m_Total += TheLabel + " " + date + " " + AtLabel + " " + time + "\n\n";

  m_Total += StatusLabel + " : \n";
  m_Total += status;
  // Joined without a separator. ProcessAccuseReception passes what follows the four-character
  // code, so any blank between the two texts has to come from the status itself.
  if (!extra.empty()) m_Total += extra;
  m_Total += "\n\n";
  SubjectLine(message);

  TraceMailLine("FormatNormaleRejeteAccuseReception : avant reciplist");
  // One line per recipient as name/address; an empty list adds nothing.
  for (const auto& recipient : message->Recipients) {
    Label(PartyLabel);
    m_Total += recipient->Name + "/" + recipient->Address;
    TraceMailLine("FormatNormaleRejeteAccuseReception : reciplist", m_Total);
    m_Total += '\n';
  }
  PagesLine(*message);
  DurationLine(message->Result.Duration.empty() ? "0"
                                                : message->Result.Duration);
}

// ---- The processor's report builders ----

namespace {

// Builds one report: labels of `kind` from the message table, the space
// rule of the service's outgoing mail system, then `format`.
template <typename Format>
std::string BuildReport(int kind, const CService* service, Format format) {
  // A new formatter for each report keeps text, labels and the SingleSpace flag from carrying
  // over. The labels and the space rule must come before the format call, which appends straight
  // to m_Total using both.
  CReportFormatter report;
  report.InitString(kind, MsgTablePath());
  report.ApplySpaceRule(service ? static_cast<int>(service->ViaOut) : 0);
  format(report);
  return report.m_Total;
}

}  // namespace

void CMessageProcessor::BuildSentReport(CService* service, CMessage* message,
                                        const std::string& itemText) {
  // Cleared before the null check, so a call without a message leaves an empty report instead of
  // the previous one. The other builders below do the same.
  ReportText.clear();
  if (!message) return;
  ReportText = BuildReport(CReportFormatter::kSent, service,
                           [&](CReportFormatter& report) {
                             report.FormatNormaleEmis(message, itemText);
                           });
}

void CMessageProcessor::BuildRejectedReport(CService* service,
                                            CMessage* message,
                                            const std::string& itemText) {
  ReportText.clear();
  if (!message) return;
  ReportText = BuildReport(CReportFormatter::kRejected, service,
                           [&](CReportFormatter& report) {
                             // Here the item text does reach the reader, as the status paragraph.
                             report.FormatNormaleRejete(message, itemText);
                           });
}

void CMessageProcessor::BuildReceivedReport(CService* service,
                                            CMessage* message,
                                            const std::string& itemText) {
  ReportText.clear();
  if (!message) return;
  ReportText = BuildReport(CReportFormatter::kReceived, service,
                           [&](CReportFormatter& report) {
                             // Shares the sent layout; kReceived supplies the sender's party label
                             // and the received title.
                             report.FormatNormaleEmis(message, itemText);
                           });
}

void CMessageProcessor::BuildPreviewReport(CService* service,
                                           CMessage* message) {
  ReportText.clear();
  if (!message) return;
  ReportText = BuildReport(CReportFormatter::kPreview, service,
                           [&](CReportFormatter& report) {
                             report.FormatNormalePreview(message, "");
                           });
}

void CMessageProcessor::BuildReceiptReport(CService* service,
                                           CMessage* message,
                                           const std::string& statusText,
                                           const std::string& extraText) {
  ReportText.clear();
  if (!message) return;
  ReportText = BuildReport(
      CReportFormatter::kRejected, service, [&](CReportFormatter& report) {
        // Uses the labels of a rejected fax, so a receipt and a rejection share one title and one
        // set of translations. The lambda's references stay valid because BuildReport calls it
        // before returning.
        report.FormatNormaleRejeteAccuseReception(message, statusText,
                                                  extraText);
      });
}
