// CViaCorv: construction, the contract's simple members, settings, the
// letter slots and error reporting.
#include "connectors/srvlink/viacorv.h"

#include "connectors/common/faxletters.h"
#include "connectors/common/gatewaycommon.h"
#include "crmail/crerrors.h"
#include "msgkit/alarme.h"
#include "msgkit/inihelpers.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/workdirs.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/profile.h"

// Holds the driver's shared plumbing: the constructor fixes the mode and the full-name list path,
// and the small accessors translate between the message's fields and the contract's letters.
// Settings pass through DriverIni, and an empty ini path falls back to defaults in IniInt and
// ReadDriverIniValue. CopyDirectory and QualityCode turn settings into the place and extension of
// copied files. Errors run from SetApiError through ApiErrorName to ShowApiError, which is a free
// function so that ApiReportCallback can use it without a driver object.
std::int32_t ListRecordCount = 0;

CViaCorv::CViaCorv(CService* service, CMessage* message)
    : CMovDriver(service, message), LibraryMode(1) {
  DriverTag = "CRV";
  // Leaves before any setting is read, so UserListPath stays empty and LibraryMode keeps the 1
  // from the initialiser.
  if (!service && !message) return;
  LinkOk = 1;
  PathPrefix.clear();
  UserListPath = DefaultGetValIniDrv("Corvane", "PathUserlist", "", DriverIni());
  // Only a value of exactly 0 changes the mode: Api=2 still means library mode. The value is held
  // from here on, so a driver already built does not notice a later edit of Api.
  if (IniInt("Api", 1) == 0) LibraryMode = 0;
}

CViaCorv::~CViaCorv() = default;

int CViaCorv::RemoveMessage() { return 0; }
int CViaCorv::MarkMessageAsRead() { return 0; }
int CViaCorv::DoPutResult() { return 0; }
int CViaCorv::GetNextMessage() { return 0; }
int CViaCorv::PutMessage() { return PutTheMessage(); }
// LinkOk is set in the constructor before the settings are read, so a 1 here does not show that
// the fax server was reached.
int CViaCorv::TestLiaison() { return LinkOk; }
int CViaCorv::TestInstall() { return 1; }
int CViaCorv::CreeBp() { return 0; }
int CViaCorv::DetruitBp(std::string) { return 0; }
CorrespondentList* CViaCorv::DoGetCorrListGlobale(CorrespondentList*) { return nullptr; }
CorrespondentList* CViaCorv::DoGetCorrListLocale(CorrespondentList*) { return nullptr; }
int CViaCorv::ADERecipientInAdressBook(CCorrespondent*) { return 1; }
int CViaCorv::ADEListRecipientInAdressBook(CorrespondentList*) { return 1; }
std::string CViaCorv::GetDriverName() { return GetString(5000 + MVIA_FAXSERVER); }
int CViaCorv::FrwdTheMessage() { return 0; }
int CViaCorv::GetTheMessage() { return 0; }
int CViaCorv::GetMsgList() { return 0; }
int CViaCorv::SetMsgField(int, const char*) { return 0; }

void CViaCorv::GetDateTime(std::string* date, std::string* time) {
  // Without a message both output strings keep what the caller put in them.
  if (Message) connectors::DateTimeTexts(Message->DateTime, date, time);
}

void CViaCorv::SetDateTime(std::string& date, std::string& time) {
  if (Message) Message->SetDateTime(date, time);
}

char CViaCorv::GetPriority() {
  // A missing message gives the letter of priority 0, so callers get an answer either way.
  return connectors::PriorityLetter(Message ? Message->Priority : 0);
}

void CViaCorv::SetPriority(char priority) {
  if (Message) Message->Priority = connectors::PriorityFromLetter(priority);
}

char CViaCorv::GetStatus() {
  return connectors::StatusLetter(Message ? Message->Status : 0);
}

void CViaCorv::SetStatus(char status) {
  if (Message) Message->Status = connectors::StatusFromLetter(status);
}

// ---- settings ----

std::string CViaCorv::DriverIni() const { return connectors::DriverIniPath(Service); }

int CViaCorv::IniInt(const char* key, int defaultValue) const {
  const std::string ini = DriverIni();
  if (ini.empty()) return defaultValue;
  return platform::ReadProfileInt(ini, "Corvane", key, defaultValue);
}

std::string CViaCorv::ReadDriverIniValue(const std::string& section, const std::string& key) {
  const std::string ini = DriverIni();
  if (ini.empty()) return "";
  return platform::ReadProfileString(ini, section, key, "", 80);
}

std::string CViaCorv::QualityCode() {
  const std::string quality = ReadDriverIniValue("Corvane", "Quality");
  // An empty setting would name copies with a trailing dot, which the fax
  // server cannot tell from a text file: use the normal fax format.
  if (quality.empty() || msgkit::AnsiEqualNoCase(quality, "Draft") ||
      msgkit::AnsiEqualNoCase(quality, "Normal"))
    return "G3N";
  if (msgkit::AnsiEqualNoCase(quality, "High")) return "G3F";
  return quality;
}

std::string CViaCorv::CopyDirectory() const {
  // PathPrefix is joined as plain text, with no separator added. While it is empty, an empty
  // setting gives "", which callers can test for.
  std::string setting = DefaultGetValIniDrv(
      "Corvane", LibraryMode ? "PathFaxout" : "PathSubmit", "", DriverIni());
  return WithTrailingBackslash(PathPrefix + setting);
}

bool CViaCorv::RemoveMessageFile(const std::string& path) const {
  if (path.empty()) return false;
  // Paths in copies_ may lie outside the work directories, so they are deleted directly. The match
  // is on the exact path text; any other path goes through the work-directory deletion.
  if (copies_.count(path)) return platform::DeleteFile(path) == platform::FileCause::none;
  return msgkit::DeleteFileInWorkDirectory(path);
}

// ---- errors ----

std::string ApiErrorName(std::uint16_t code) {
  if (code == 0) return "";
  const char* name = crmail::ShownResultName(code);
  return name ? name : std::to_string(static_cast<unsigned>(code));
}

void CViaCorv::SetApiError(CMessage* message, std::uint16_t code) {
  // A filled StatusText also suppresses the boxes, so a follow-on error neither replaces the first
  // one nor shows up.
  if (!message || code == 0 || !message->Result.StatusText.empty()) return;
  message->Result.StatusText = ApiErrorName(code);
  ShowApiError("Error code");
  ShowApiError(message->Result.StatusText);
}

std::string WithTrailingBackslash(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // Tested after the blanks are cut: a setting of only blanks stays empty instead of becoming "/".
  if (text.empty()) return text;
  if (text.back() != '/' && text.back() != '\\') text += '/';
  return text;
}

std::string ReadInstallDirectory() {
  return platform::ReadProfileString(platform::MgwIniPath(), "MGW32", "Directory", "", 80);
}

int ShowApiError(const std::string& text) {
  const std::string install = ReadInstallDirectory();
  if (install.empty()) return 0;
  // This is the install directory's Driver.ini, not the service's one that DriverIni names, so
  // Debug must be set there.
  const std::string ini = platform::JoinPath(platform::JoinPath(install, "DATA"), "Driver.ini");
  if (platform::ReadProfileInt(ini, "Corvane", "Debug", 0) != 1) return 0;
  CAlarme alert;
  alert.Caption = "Error";
  alert.Message = "CORVANE API ERROR\n" + text + "\n";
  alert.DoModal();
  return 0;
}

void ApiReportCallback(const char* text) { ShowApiError(text ? text : ""); }

std::string SubmitLineText(const std::string& text) {
  std::string line = connectors::GatewayLineText(text);
  std::string out;
  out.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    out += line[i];
    // The blank goes between the second "%" and the "[": "%%[FILE]" becomes "%% [FILE]". In "%%%["
    // the first "%" is copied alone and the match starts at the second, giving "%%% [".
    if (line[i] == '%' && i + 2 < line.size() && line[i + 1] == '%' && line[i + 2] == '[') {
      out += '%';
      out += ' ';
      // The second "%" is already written, so it is skipped; the loop then goes on at the "[".
      ++i;
    }
  }
  return out;
}
