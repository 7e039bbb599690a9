// faxserverconfig: the fax server's own configuration as the gateway's
// programs read it (where its areas lie, its log settings), the event log
// reports of that reading, and two system services for the dialogs (help
// topics, the Windows version code).
//
//   int code = ReadServerConfig();
//   if (code != 0) ...                  // already reported to the event log
//   router::ServerConfig config = router::CurrentServerConfig();
//   std::string cdb = config.ServerArea + "C-DB/";
//
// Reading.  ReadServerConfig(setupIni) finds CORVANE.INI
// (crmail::FindServerIni), opens it (waiting up to 10 s while the fax
// server's sharing refuses it), takes the paragraph [SERVER], else
// [SERVER-WKN], and reads AllUserArea, RequestArea, ServerArea, SystemArea
// and MailArea, each as "<key>:" and, when that line is missing, as
// "<key>=", and the flag word "ManualODBC:" (crmail::ReadKeyFlag; 0 when
// missing).  Area paths are mapped as the fax server's files write them
// (crmail::MapServerPath: '\' becomes '/') and end in one '/'; a path with
// a drive letter cannot be used here and counts as missing (an event says
// why).  Without a MailArea line MailArea is the parent of ServerArea +
// "MAIL/" and MailAreaGiven is cleared.  All four of ServerArea,
// SystemArea, AllUserArea and RequestArea are checked and each missing one
// reported before the result.  Then SystemArea + "C-DB/SETUP.INI" is opened
// (waiting up to 30 s) and [OPTIONS] read: "LogFile:" (a name without
// directory is placed in ServerArea + "C-DB/", a name with one is used
// mapped; "SERVER.LOG" when missing or empty; a full path of more than 268
// characters is refused and leaves ServerLogFile empty), "LogKeepDays: "
// (decimal, 0 when missing) and "Language:" (3 characters at most; kept
// when missing).
//
// Results (the low 16 bits; 0 success): kServerIniNotFound 0xF018,
// kServerIniOpenFailed 0xF00C, kServerParagraphMissing 0xF019,
// kServerAreaMissing 0xF025, kSetupIniOpenFailed 0xF026.  When setupIni is
// given it receives the open SETUP.INI positioned at its start after a
// successful read (nullptr otherwise); the caller closes it.  Values are
// process-wide; on a failure the values read so far stay as they are, so a
// caller must look at the result first.
//
// Event reports.  Every failure is logged with severity 6
// (kSeverityError), which LogServerMessage reports as event 0xD803 of the
// source "Corvane Server".  LogServerMessage(severity, format, ...) formats
// at most 199 characters and replaces every '"' by '\''; other severities
// report nothing.  ReportServerEvent(id, format, ...) reports one event
// with the formatted text as its string, the id's low 16 bits as event id,
// category 0, and the type from the id's two top bits (bits 15-14): 2
// warning, 3 error, anything else information; 1 when reported, 0 when the
// event log refused it.  Texts taken from files go into events as
// arguments, never as formats; the event log makes every text one line.
//
// Help.  WinHelpToHtmlHelp(window, file, command, data) maps a WinHelp
// command to an HTML Help command and hands it to the help viewer installed
// with SetHtmlHelpViewer (the window layer installs one; tests install
// their own):
//   1 context -> 15 help context      2 quit -> 18 close all (no window,
//   3 contents, 11 finder -> 0 topic           file or data)
//   5 set contents -> 3 search        10 context menu -> 16 pop-up menu
//   any other: nothing is called; the result is 1 when data is not 0.
// The result is 1 when the viewer answered true, else 0 (also without a
// viewer).
//
// Version.  GetWindowsVersionCode() gives the code of the Windows version
// the system reports (platform::WindowsVersionInfo(), platform/osinfo.h):
//   major <3: NT -6, else -5        3: NT 3, else 2 for minor 11, else 1
//   4: NT 5, else 4 (minor 0), 9 (minor 90), 6 (other)
//   5: NT 7 (minor 0), 8 (minor 1), -4 (other); else -3
//   >5: NT -4, else -3
// IsWindows2000() is 1 when the code, as a 16-bit value, is 7.
//
// Thread safety: every function may be called from any thread; the values
// and the viewer are guarded by a mutex.  Nothing here throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "crmail/crtext.h"

namespace router {

inline constexpr int kServerIniNotFound = 0xF018;
inline constexpr int kServerIniOpenFailed = 0xF00C;
inline constexpr int kServerParagraphMissing = 0xF019;
inline constexpr int kServerAreaMissing = 0xF025;
inline constexpr int kSetupIniOpenFailed = 0xF026;

// The severity the reader logs its errors with, and its event id.
inline constexpr int kSeverityError = 6;
inline constexpr std::uint32_t kServerErrorEventId = 0xD803;
// The event source of every report.
inline constexpr const char* kServerEventSource = "Corvane Server";

// The values the reader fills (directories end in '/').
struct ServerConfig {
  std::string AllUserArea;
  std::string RequestArea;
  std::string ServerArea;
  std::string SystemArea;
  std::string MailArea;
  bool MailAreaGiven = true;  // cleared when MailArea was derived
  int ManualODBC = 0;
  std::string ServerLogFile;  // full path, or empty when refused
  short LogKeepDays = 0;
  std::string Language;       // at most 3 characters
};

// A copy of the process-wide values.
ServerConfig CurrentServerConfig();
// Back to the values at program start (tests).
void ResetServerConfig();

// The help viewer: (window, help file, HTML Help command, data) -> true
// when it showed or closed the help.  An empty function removes it.
using HtmlHelpViewer =
    std::function<bool(void* window, const std::string& file, int command, std::uintptr_t data)>;
void SetHtmlHelpViewer(HtmlHelpViewer viewer);

}  // namespace router

int ReadServerConfig(std::unique_ptr<crmail::SharedFile>* setupIni = nullptr);
void LogServerMessage(int severity, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
int ReportServerEvent(std::uint32_t eventId, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

int WinHelpToHtmlHelp(void* window, const std::string& helpFile, unsigned command,
                      std::uintptr_t data);
int GetWindowsVersionCode();
int IsWindows2000();
