// The trace file CRAPI.LOG, error reports and the process-wide switches.
#include "crmail/crtrace.h"

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "crmail/crtext.h"
#include "platform/clock.h"
#include "platform/dirs.h"

namespace crmail {
namespace {

// The two trace switches are kept apart and joined only in TraceEnabled, so turning one off leaves
// the other in force: after SetForcedTrace(false) a process whose ini switch is on still traces.
std::atomic<bool> iniTrace{false};
std::atomic<bool> forcedTrace{false};
std::atomic<bool> serverCheckDisabled{false};
std::atomic<bool> iniTraceClaimed{false};

// Formats in two passes: the first measures on a copy, because vsnprintf uses up the va_list it is
// given, and the second writes with the original. "abc" measures 3, takes a buffer of 4 for the
// closing NUL, and is resized back to 3. An empty or failed format gives an empty string.
std::string FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size <= 0) return std::string();
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(size));
  return text;
}

// Tests the switch itself because ReportText comes here without having tested it.
void WriteTraceText(const void* handle, const std::string& text) {
  if (!TraceEnabled()) return;
  std::string path = TraceFilePath();
  if (path.empty()) return;
  auto file = OpenShared(1, path, "ab");
  if (!file) return;  // the line is lost
  platform::LocalTime lt = platform::ToLocalTime(platform::CurrentClock().Now());
  char head[96];
  // %.8lx sets a minimum of eight digits, not a maximum. With three 16-digit values the head is 79
  // characters, which still fits.
  std::snprintf(head, sizeof head,
                "%.2d-%.2d-%.2d %.2d:%.2d:%.2d  (P=%.8lx,T=%.8lx,S=%.8lx)  ",
                lt.year % 100, lt.month, lt.day, lt.hour, lt.minute, lt.second,
                static_cast<unsigned long>(::getpid()),
                static_cast<unsigned long>(::gettid()),
                static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(handle)));
  std::string line = head;
  line += OneLine(text);
  line += "\r\n";
  file->Write(line);
  file->Close();
}

}  // namespace

void SetIniTrace(bool on) { iniTrace = on; }
void SetForcedTrace(bool on) { forcedTrace = on; }
bool TraceEnabled() { return iniTrace || forcedTrace; }
void SetServerCheckDisabled(bool disabled) { serverCheckDisabled = disabled; }
bool ServerCheckDisabled() { return serverCheckDisabled; }

// exchange returns the value before the call, so of several threads arriving together just one
// sees false.
bool ClaimIniTraceReading() { return !iniTraceClaimed.exchange(true); }

std::string TraceFilePath() {
  std::string windows = platform::WindowsDirectory();
  if (windows.empty()) return std::string();
  return platform::JoinPath(windows, "CRAPI.LOG");
}

void TraceLine(const void* handle, const char* format, ...) {
  // Spares the formatting while tracing is off; WriteTraceText would drop the text anyway.
  if (!TraceEnabled()) return;
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  WriteTraceText(handle, text);
}

void ReportText(const void* handle, CrxReportCallback callback,
                const std::string& text) {
  std::string cut = text.substr(0, kReportLength);
  WriteTraceText(handle, cut);
  // The pointer leads into a local string, so the callback must copy the text if it wants it after
  // returning.
  if (callback) callback(cut.c_str());
}

// Formats even while tracing is off, since the callback still needs the text.
void ReportError(const void* handle, CrxReportCallback callback,
                 const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatV(format, args);
  va_end(args);
  ReportText(handle, callback, text);
}

}  // namespace crmail
