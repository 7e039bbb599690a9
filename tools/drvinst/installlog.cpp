/*
 * Writes the installer's messages to the console and, with a time stamp, to a log file that is
 * kept small by rotation. Warning drops error codes the caller expects and sends the rest through
 * Write together with their text from ErrorText. Write opens and closes the file on each call, so
 * no handle is held between messages and Rotate can rename the file. A log that cannot be opened
 * is ignored, so logging does not stop an installation.
 */
#include "tools/drvinst/installlog.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/fs.h"

namespace drvinst {
namespace {

constexpr long long kRotateAbove = 8192;

}  // namespace

void InstallLog::Rotate() {
  const std::int64_t size = platform::FileSize(path_);
  // A file of exactly 8192 bytes is still appended to.
  if (size <= kRotateAbove) return;
  const std::size_t slash = path_.find_last_of('/');
  const std::size_t dot = path_.rfind('.');
  // A dot before the last slash belongs to a directory, as in "/a.b/LOG". Such a name has no
  // extension to replace, so the full log is deleted without a backup.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
    platform::DeleteFile(path_);
    return;
  }
  const std::string backup = path_.substr(0, dot) + ".BAK";
  // Clears the name for the rename; only one older log is kept.
  platform::DeleteFile(backup);
  platform::RenameFile(path_, backup);
}

void InstallLog::Write(const std::string& text) {
  if (!text.empty()) console_ << text << "\n";
  // Has to happen before the file is opened, so that the new line starts the fresh log.
  Rotate();
  const platform::LocalTime t = platform::ToLocalTime(platform::CurrentClock().Now());
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%.2d-%.2d-%.2d %.2d:%.2d:%.2d", t.year % 100, t.month,
                t.day, t.hour, t.minute, t.second);
  std::string line = std::string(stamp) + " - " +
                     (text.empty() ? std::string("-------------------------") : text);
  // One line per call: a text never breaks the log's lines.
  for (char& c : line)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  platform::File file;
  if (file.Open(path_, platform::FileAccess::write, platform::FileShare::denyWrite,
                platform::FileCreate::append) != platform::FileCause::none)
    return;
  // Carriage return and line feed are added after the loop above, which would have blanked them.
  file.Write(line + "\r\n");
  file.Close();
}

// Expected codes of 0 mean "none given", since error 0 has already returned. A reported error
// takes two log lines, the step with its number and then the explanation.
void InstallLog::Warning(const std::string& step, int error, int expected1, int expected2,
                         const std::string& value) {
  if (error == 0 || (expected1 && error == expected1) || (expected2 && error == expected2))
    return;
  std::string text = "DRVINST WARNING (" + step + "): error #" + std::to_string(error);
  if (!value.empty()) text += " for value '" + value + "'";
  Write(text);
  Write(ErrorText(error));
}

// Fixed English texts for Windows error numbers, so the log reads the same on any platform. An
// unlisted number, say 9999, is still shown in the fallback text.
std::string ErrorText(int error) {
  switch (error) {
    case 2: return "The system cannot find the file specified.";
    case 5: return "Access is denied.";
    case 13: return "The data is invalid.";
    case 29: return "The system cannot write to the specified device.";
    case 87: return "The parameter is incorrect.";
    case 122: return "The data area passed to a system call is too small.";
    case 123: return "The filename, directory name, or volume label syntax is incorrect.";
    case 183: return "Cannot create a file when that file already exists.";
    case 1053: return "The service did not respond to the start or control request in a timely fashion.";
    case 1056: return "An instance of the service is already running.";
    case 1060: return "The specified service does not exist as an installed service.";
    case 1061: return "The service cannot accept control messages at this time.";
    case 1062: return "The service has not been started.";
    case 1065: return "The database specified does not exist.";
    case 1392: return "The file or directory is corrupted and unreadable.";
    case 1795: return "The printer driver is already installed.";
    case 1796: return "The specified port is unknown.";
    case 1797: return "The printer driver is unknown.";
    case 1798: return "The print processor is unknown.";
    case 1801: return "The printer name is invalid.";
    case 1802: return "The printer already exists.";
    case 1805: return "The environment specified is invalid.";
    case 3000: return "The specified print monitor is unknown.";
    case 3001: return "The specified printer driver is currently in use.";
    case 3005: return "The print processor is already installed.";
    case 3006: return "The print monitor is already installed.";
    case 3008: return "The requested operation is not allowed when there are jobs queued to the printer.";
    default: return "Unable to format error message; error code " + std::to_string(error);
  }
}

}  // namespace drvinst
