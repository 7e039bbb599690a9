/*
 * Appends "|"-separated records of a message to a text log. Both entry points go through Write,
 * which asks TrafficLogLines for the complete text and, only when there is some, lets
 * TrafficLogPath choose the place. The log's file name is the key throughout: it selects the
 * columns as well as the file, so a name passed by an entry point must match the one compared in
 * TrafficLogLines letter for letter.
 */
#include "router/trafficlog.h"

#include <cstdio>

#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/sysutil_dates.h"
#include "msgkit/sysutil_dirs.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/profile.h"
#include "router/context.h"
#include "router/linetext.h"

namespace {

std::string Column(const std::string& text) { return router::ColumnText(text, '|') + "|"; }
std::string Column(int value) { return std::to_string(value) + "|"; }

// "|dd/mm/yy|hh:mm|" of the message's time, in local time.
std::string DateTimeColumns(const CMessage& message) {
  // The leading "|" of a record is written only here, so these columns must come first:
  // "|07/03/24|09:05|".
  return "|" + DateToText(message.DateTime) + "|" + TimeToText(message.DateTime) + "|";
}

const CCorrespondent* FirstRecipient(const CMessage& message) {
  return message.Recipients.empty() ? nullptr : message.Recipients.front().get();
}

void Write(const std::string& fileName, const CMessage& message) {
  const std::string lines = router::TrafficLogLines(fileName, message);
  // Leaving before the append keeps a message with nothing to log from creating an empty file.
  if (lines.empty()) return;
  router::AppendText(router::TrafficLogPath(fileName), lines);
}

}  // namespace

void WriteTrafficLog(const CService& service, const CMessage& message) {
  if (service.ServiceName == "reception") {
    Write("receive.log", message);
  } else if (service.ServiceName == "cptrendu") {
    Write("StBack.log", message);
  } else {
    Write("send.log", message);
  }
}

void WriteConvertLog(const CMessage& message) { Write("convert.log", message); }

std::string GetLogPath(const std::string& iniFile) {
  return platform::ReadProfileString(iniFile, "General", "LogPath", "");
}

namespace router {

std::string TrafficLogPath(const std::string& fileName) {
  // Read at every write, so that a changed or cleared setting counts at once.
  const std::string logPath = GetLogPath(DriverIniPath());
  std::string resolved;
  // The directory test runs on the resolved path, which is filled only when the call before it
  // succeeds; a LogPath that names a plain file falls through to the data directory.
  if (!logPath.empty() && platform::ResolveExistingPath(logPath, &resolved) &&
      platform::IsDirectory(resolved)) {
    return AddBackslash(resolved) + fileName;
  }
  return DataDirectory() + fileName;
}

std::string TrafficLogLines(const std::string& fileName, const CMessage& message) {
  const std::string stamp = DateTimeColumns(message);
  const CResultInfo& result = message.Result;
  std::string lines;
  if (fileName == "send.log") {
    // Two recipients give two lines that differ only in the last two columns; the stamp and sender
    // repeat.
    for (const auto& recipient : message.Recipients) {
      lines += stamp + Column(message.Sender.Name) + Column(recipient->Name) +
               Column(recipient->Address) + "\r\n";
    }
    return lines;
  }
  const CCorrespondent* first = FirstRecipient(message);
  // Every branch below dereferences the first recipient, so this test has to stay ahead of them.
  if (!first) return lines;
  if (fileName == "receive.log") {
    lines = stamp + Column(result.Remark) + Column(first->Name) + Column(result.Code);
  } else if (fileName == "StBack.log") {
    lines = stamp + Column(first->Address) + Column(message.RecipientName) +
            Column(result.MessageClass) + Column(result.Remark) + Column(result.Code) +
            Column(result.Duration) + Column(result.StatusText);
  } else if (fileName == "convert.log") {
    lines = stamp + Column(message.Sender.Name) + Column(first->Name) +
            Column(first->Address) + Column(result.Code) + Column(result.StatusText);
  } else {
    // An unknown log name returns the empty text without CR LF, which Write takes as nothing to
    // do.
    return lines;
  }
  return lines + "\r\n";
}

}  // namespace router
