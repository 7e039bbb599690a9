// trafficlog: the traffic logs, one line per message that passed through
// the gateway (one per recipient for sent mail):
//
//   send.log     every mail-side service except the two below
//   receive.log  the service named exactly "reception" (incoming faxes)
//   StBack.log   the service named exactly "cptrendu" (delivery results)
//   convert.log  messages that the fax side rendered
//
//   if (fileLogOn) WriteTrafficLog(service, message);
//
// Line form: "|" then each column followed by "|", then CR LF.  Columns:
//   send.log    date, time, Sender.Name, recipient Name, recipient Address
//               (one line for each recipient, in list order)
//   receive.log date, time, Result.Remark, first recipient's Name,
//               Result.Code
//   StBack.log  date, time, first recipient's Address, RecipientName,
//               Result.MessageClass, Result.Remark, Result.Code,
//               Result.Duration, Result.StatusText
//   convert.log date, time, Sender.Name, first recipient's Name and Address,
//               Result.Code, Result.StatusText
// The last three write nothing for a message without recipients.  Date and
// time are the message's DateTime in local time, "dd/mm/yy" and "hh:mm";
// numbers are decimal.  Texts come from mail and fax stations: CR, LF, NUL
// and "|" in them become blanks, so no text forges a line or a column.
//
// Place: Driver.ini [General] LogPath when it names an existing directory
// (with or without a trailing separator), otherwise the data directory.
// LogPath is read at every write, so a changed or cleared LogPath takes
// effect with the next line.
//
// Each write opens the file (created when missing, never truncated),
// appends its lines in one write and closes it; a file that cannot be
// opened is skipped without a word (these logs are informative only).
//
// Thread safety: all functions may be called from any thread.
#pragma once

#include <string>

class CService;
class CMessage;

// Writes the message's line(s) into the log that the service's name picks.
void WriteTrafficLog(const CService& service, const CMessage& message);
// Writes the message's line into convert.log.
void WriteConvertLog(const CMessage& message);
// [General] LogPath of that INI file; "" when absent.
std::string GetLogPath(const std::string& iniFile);

namespace router {

// The full path that a write of `fileName` uses now.
std::string TrafficLogPath(const std::string& fileName);
// The lines (each with CR LF) that WriteTrafficLog writes for that log
// name ("send.log", "receive.log", "StBack.log") or WriteConvertLog
// ("convert.log").
std::string TrafficLogLines(const std::string& fileName, const CMessage& message);

}  // namespace router
