// mailheader: CMailHeaderText, two plain texts built from a message and its
// service for the header outputs of cover texts: a recipient list grouped
// by To, Cc and Bcc, and a framed mail header with recipients, sender, date
// and subject.
//
//   CMailHeaderText header;
//   std::string list;
//   header.BuildRecipientList(list, &service, &message);
//   int lines = header.BuildHeader(&service, &message);   // 12 or 0
//   use(header.Text);
//
// A recipient line (lines end in CR LF): a blank, the group label padded
// with blanks to 5 characters (strings 61373 "TO:", 61375 "Cd: ", 61376
// "BCC:"), a tab, the recipient's display text up to its first "[", two
// tabs, then, when the recipient has a company, "COMPANY: " (61522), a
// blank and the company.  Groups come in the order To, Cc, Bcc; recipients
// in list order.  The display text is Ext2 + " " + Ext1 when both are set;
// Extra1 when Ext1 is set without Ext2, or when Ext1 is empty and Extra1 is
// set; otherwise Address.  The company is Organisation; when that is empty
// and FullAddress ends in a bracketed part, the bracketed text becomes the
// recipient's Organisation and FullAddress loses it (the message is
// changed).
//
// BuildRecipientList: only when [General] MailHeader (default 0) of the
// service's Driver.ini (ServiceDir + "Driver.ini") is 1; otherwise "".
// BuildHeader: the settings file is [VirudEru] PathIniFile of the service's
// Driver.ini, or that Driver.ini itself when empty; when its [VirudEru]
// MailHeader (default 1) is 1: a rule (80 "_"), an empty line, the
// recipient groups, a rule, an empty line, " FROM:" TAB sender, the
// message's DateText and TimeText rewritten from DateTime (day-month-year
// "%2.2d-%2.2d-%4.4d" when the short-date format starts with "d", else
// "%4.4d-%2.2d-%2.2d"; time "%2.2d:%2.2d"), a rule, an empty line,
// " DATE:" TAB date, " SUBJECT:" (a tab only after a label shorter than 7)
// and the subject, a rule and two empty lines; the result is 12 (the
// recipient lines are not counted).  Otherwise the text is "", the result
// 0 and the message unchanged.  A null service or message gives "" and 0.
//
// Both leave their text in Text.  Labels come from the language resource
// library (platform::Resources()); the short-date format from
// router::GetShortDateFormat().  One object per thread; nothing throws.
#pragma once

#include <string>

class CService;
class CMessage;

class CMailHeaderText {
 public:
  CMailHeaderText() = default;

  std::string BuildRecipientList(std::string& out, CService* service, CMessage* message);
  int BuildHeader(CService* service, CMessage* message);

  std::string Text;

 private:
  std::string RecipientGroups(CMessage* message);
};
