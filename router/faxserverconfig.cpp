// The fax server's configuration reader, its event reports, and the help
// and version services of the dialogs.
#include "router/faxserverconfig.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/eventlog.h"
#include "platform/osinfo.h"

namespace {

constexpr const char* kServerIniName = "CORVANE.INI";
constexpr const char* kSetupIniName = "SETUP.INI";
constexpr const char* kDatabaseFolder = "C-DB/";
constexpr const char* kDefaultLogName = "SERVER.LOG";
constexpr int kServerIniWaitSeconds = 10;
constexpr int kSetupIniWaitSeconds = 30;
// A log file name (as written in SETUP.INI) and the full path built from a
// bare name are kept only up to these lengths; longer ones are refused, as
// a cut name would name another file.
constexpr std::size_t kLogNameLength = 267;
constexpr std::size_t kLogPathLength = 268;
constexpr std::size_t kLanguageLength = 3;
// Longest text of one LogServerMessage report.
constexpr std::size_t kMessageLength = 199;

// One mutex covers both the configuration and the viewer. It is held just while a value is copied
// or assigned, so file waits and viewer calls never block another thread that wants either one.
std::mutex g_mutex;
router::ServerConfig g_config;
router::HtmlHelpViewer g_viewer;

router::ServerConfig Snapshot() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_config;
}

void Commit(const router::ServerConfig& config) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_config = config;
}

// Formats in two passes: the first call only measures, the second writes into a buffer of that
// size plus one for the terminating zero. The measuring pass works on a copy because vsnprintf
// uses up the va_list it is given. A formatting error (negative) and an empty text both give an
// empty string.
std::string FormatText(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed <= 0) return std::string();
  std::vector<char> buffer(static_cast<std::size_t>(needed) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  return std::string(buffer.data(), static_cast<std::size_t>(needed));
}

// One area line, "<key>:" else "<key>=": mapped, ending in '/'.  A path
// that cannot be mapped (a drive letter) counts as missing, with a report.
std::string ReadArea(crmail::ByteReader& in, long long paragraph, const std::string& key) {
  std::string value;
  if (!crmail::ReadKeyText(in, key + ":", &value, crmail::kLineLength, paragraph))
    crmail::ReadKeyText(in, key + "=", &value, crmail::kLineLength, paragraph);
  // A missing line leaves here still empty, without a report. The check of required areas in
  // ReadServerConfig tests for exactly that, and MailArea may legitimately be absent.
  if (value.empty()) return value;
  std::string mapped;
  if (!crmail::MapServerPath(value, &mapped)) {
    LogServerMessage(router::kSeverityError,
                     "ERROR - %s path '%s' in %s has a drive letter, which is not supported",
                     key.c_str(), value.c_str(), kServerIniName);
    return std::string();
  }
  return crmail::WithTrailingSlash(mapped);
}

// The directory above `area` (which ends in '/'), with its '/'.
std::string ParentDirectory(const std::string& area) {
  // The trailing slashes must go first, or rfind would find the area's own end. "/srv/fax/SERVER/"
  // becomes "/srv/fax/SERVER" and then "/srv/fax/". A relative "SERVER/" has no parent and gives
  // an empty string.
  std::string path = area;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  return path.substr(0, slash + 1);
}

// A colon counts as well, so "D:fax.log" goes through MapServerPath instead of being appended to
// the server's own folder as a bare name.
bool HasDirectory(const std::string& name) {
  return name.find_first_of("/\\:") != std::string::npos;
}

// [OPTIONS] of SETUP.INI into the config.
void ReadOptions(crmail::ByteReader& in, router::ServerConfig* config) {
  std::string line;
  long long paragraph = 0;
  std::string logName;
  short keepDays = 0;
  if (crmail::FindParagraph(in, "[OPTIONS]", &line, &paragraph)) {
    crmail::ReadKeyText(in, "LogFile:", &logName, crmail::kLineLength, paragraph);
    crmail::ReadKeyShort(in, "LogKeepDays: ", &keepDays, paragraph);
    std::string language;
    if (crmail::ReadKeyText(in, "Language:", &language, kLanguageLength, paragraph))
      config->Language = language;
  }
  // Assigned even when the paragraph or the line is missing, so a value from an earlier reading
  // falls back to 0. Language differs: it is only replaced when its line is found.
  config->LogKeepDays = keepDays;
  if (logName.empty()) logName = kDefaultLogName;

  // Cleared before the checks, so each refusal below leaves the path empty instead of keeping the
  // one from an earlier reading.
  config->ServerLogFile.clear();
  if (HasDirectory(logName)) {
    std::string mapped;
    if (logName.size() > kLogNameLength || !crmail::MapServerPath(logName, &mapped)) {
      LogServerMessage(router::kSeverityError, "Invalid log file name '%s%s%s'", "", "",
                       logName.c_str());
      return;
    }
    config->ServerLogFile = mapped;
    return;
  }
  // Both limits apply to a bare name. With ServerArea "/srv/fax/" the directory is 14 characters
  // long, so a name of 254 characters just reaches 268 and one of 255 is refused.
  const std::string directory = config->ServerArea + kDatabaseFolder;
  if (logName.size() > kLogNameLength ||
      directory.size() + logName.size() > kLogPathLength) {
    LogServerMessage(router::kSeverityError, "Invalid log file name '%s%s%s'",
                     config->ServerArea.c_str(), kDatabaseFolder, logName.c_str());
    return;
  }
  config->ServerLogFile = directory + logName;
}

}  // namespace

namespace router {

ServerConfig CurrentServerConfig() { return Snapshot(); }

void ResetServerConfig() { Commit(ServerConfig()); }

void SetHtmlHelpViewer(HtmlHelpViewer viewer) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_viewer = std::move(viewer);
}

}  // namespace router

int ReadServerConfig(std::unique_ptr<crmail::SharedFile>* setupIni) {
  // Emptied before anything can fail, so the caller never mistakes a file from an earlier call for
  // the result of this one.
  if (setupIni) setupIni->reset();
  // Work goes on in a private copy of the current values, and other threads see nothing until
  // Commit. The returns before the areas are read skip Commit, so those failures leave the
  // process-wide values untouched.
  router::ServerConfig config = Snapshot();

  const std::optional<std::string> directory = crmail::FindServerIni();
  if (!directory) {
    LogServerMessage(router::kSeverityError, "ERROR - File %s not found", kServerIniName);
    return router::kServerIniNotFound;
  }
  const std::string iniPath = *directory + kServerIniName;
  std::unique_ptr<crmail::SharedFile> ini =
      crmail::OpenShared(kServerIniWaitSeconds, iniPath, "rb");
  if (!ini) {
    LogServerMessage(router::kSeverityError, "ERROR - Can't open file %s", iniPath.c_str());
    return router::kServerIniOpenFailed;
  }

  std::string line;
  long long paragraph = 0;
  if (!crmail::FindParagraph(*ini, "[SERVER]", &line, &paragraph)) {
    // The failed search has moved the read position, so the second one has to begin again from the
    // top to see the whole file.
    ini->Seek(0);
    if (!crmail::FindParagraph(*ini, "[SERVER-WKN]", &line, &paragraph)) {
      ini->Close();
      LogServerMessage(router::kSeverityError,
                       "ERROR - [SERVER] Paragraph missing from %s file", kServerIniName);
      return router::kServerParagraphMissing;
    }
  }
  config.AllUserArea = ReadArea(*ini, paragraph, "AllUserArea");
  config.RequestArea = ReadArea(*ini, paragraph, "RequestArea");
  config.ServerArea = ReadArea(*ini, paragraph, "ServerArea");
  config.SystemArea = ReadArea(*ini, paragraph, "SystemArea");
  config.MailArea = ReadArea(*ini, paragraph, "MailArea");
  config.ManualODBC = 0;
  crmail::ReadKeyFlag(*ini, "ManualODBC:", &config.ManualODBC, paragraph);
  ini->Close();

  bool missing = false;
  const std::pair<const std::string*, const char*> required[] = {
      {&config.ServerArea, "ServerArea line missing from %s file"},
      {&config.SystemArea, "SystemArea line missing from %s file"},
      {&config.AllUserArea, "AllUserArea line missing from %s file"},
      {&config.RequestArea, "RequestArea line missing from %s file"},
  };
  // Goes through the whole table before giving up, so one run reports all the missing lines. Each
  // text is used as a format and must hold exactly one %s, for the file name.
  for (const auto& [value, text] : required) {
    if (!value->empty()) continue;
    LogServerMessage(router::kSeverityError, text, kServerIniName);
    missing = true;
  }
  // Must be taken before the fallback below fills MailArea. For ServerArea "/srv/fax/SERVER/" the
  // fallback gives "/srv/fax/MAIL/"; without a ServerArea it is skipped, as it would yield a bare
  // relative "MAIL/".
  config.MailAreaGiven = !config.MailArea.empty();
  if (config.MailArea.empty() && !config.ServerArea.empty())
    config.MailArea = ParentDirectory(config.ServerArea) + "MAIL/";
  if (missing) {
    Commit(config);
    return router::kServerAreaMissing;
  }

  // SystemArea cannot be empty here, because a missing one has already returned above.
  const std::string setupPath = config.SystemArea + kDatabaseFolder + kSetupIniName;
  std::unique_ptr<crmail::SharedFile> setup =
      crmail::OpenShared(kSetupIniWaitSeconds, setupPath, "rb");
  if (!setup) {
    // The new areas are published even though SETUP.INI could not be read; the log settings and
    // the language keep their earlier values.
    Commit(config);
    LogServerMessage(router::kSeverityError, "ERROR - Unable to open file %s",
                     setupPath.c_str());
    return router::kSetupIniOpenFailed;
  }
  ReadOptions(*setup, &config);
  // A refused log file name does not change the result: the call still returns 0 with
  // ServerLogFile empty, so a caller that needs the log must test that field.
  Commit(config);
  if (setupIni) {
    // ReadOptions has moved the position, so it is set back before the open file passes to the
    // caller.
    setup->Seek(0);
    *setupIni = std::move(setup);
  } else {
    setup->Close();
  }
  return 0;
}

void LogServerMessage(int severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  if (text.size() > kMessageLength) text.resize(kMessageLength);
  for (char& c : text)
    if (c == '"') c = '\'';
  // The finished text is passed as an argument to "%s", so a percent sign that came from a path or
  // file name is not formatted a second time.
  if (severity == router::kSeverityError)
    ReportServerEvent(router::kServerErrorEventId, "%s", text.c_str());
}

int ReportServerEvent(std::uint32_t eventId, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = FormatText(format, args);
  va_end(args);
  // The type is taken from the shortened id, so bits above 15 have no influence. 0xD803 has 11 as
  // its top bits, which is 3 and so an error; ids from 0x8000 to 0xBFFF are warnings.
  const std::uint16_t id = static_cast<std::uint16_t>(eventId & 0xFFFFu);
  platform::EventType type = platform::EventType::Information;
  switch (id >> 14) {
    case 2: type = platform::EventType::Warning; break;
    case 3: type = platform::EventType::Error; break;
    default: break;
  }
  return platform::ReportEvent(router::kServerEventSource, type, 0, id, {text}) ? 1 : 0;
}

int WinHelpToHtmlHelp(void* window, const std::string& helpFile, unsigned command,
                      std::uintptr_t data) {
  int htmlCommand = -1;
  switch (command) {
    case 1: htmlCommand = 15; break;   // context -> help context
    case 2: htmlCommand = 18; break;   // quit -> close all
    case 3:                            // contents
    case 11: htmlCommand = 0; break;   // finder -> display topic
    case 5: htmlCommand = 3; break;    // set contents -> display search
    case 10: htmlCommand = 16; break;  // context menu -> pop-up menu
    default: return data != 0 ? 1 : 0;
  }
  // The viewer is copied under the lock and called after its release. A viewer that calls
  // SetHtmlHelpViewer itself would otherwise deadlock, as std::mutex is not recursive.
  router::HtmlHelpViewer viewer;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    viewer = g_viewer;
  }
  if (!viewer) return 0;
  try {
    // An exception from the viewer ends in the handler below and counts as "not shown", so it does
    // not reach the dialog.
    const bool shown = htmlCommand == 18 ? viewer(nullptr, std::string(), 18, 0)
                                         : viewer(window, helpFile, htmlCommand, data);
    return shown ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

int GetWindowsVersionCode() {
  const platform::WindowsVersion version = platform::WindowsVersionInfo();
  // Platform id 2 is the NT family, which shares major numbers with the other line: 4.0 gives 5 on
  // NT but 4 on Windows 95, while 4.10 (Windows 98) gives 6.
  const bool nt = version.platformId == 2;
  if (version.major < 3) return nt ? -6 : -5;
  if (version.major == 3) return nt ? 3 : (version.minor == 11 ? 2 : 1);
  if (version.major == 4) {
    if (nt) return 5;
    if (version.minor == 0) return 4;
    return version.minor == 90 ? 9 : 6;
  }
  if (version.major == 5) {
    if (!nt) return -3;
    if (version.minor == 0) return 7;
    return version.minor == 1 ? 8 : -4;
  }
  // Later NT versions all end here, so 10.0 gives the same -4 as 5.2 and the code cannot tell them
  // apart.
  return nt ? -4 : -3;
}

int IsWindows2000() {
  // The negative codes wrap to large values in 16 bits, -4 becoming 65532, so none of them can
  // equal 7.
  return static_cast<std::uint16_t>(GetWindowsVersionCode()) == 7 ? 1 : 0;
}
