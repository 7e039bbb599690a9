// The DOS-gateway library stand-in: records to messages, the spool, the
// e-mail configuration and the user import.
#include "outside/mgw32dll/mgw32dll.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <string_view>
#include <vector>

#include "msgkit/correspondent.h"
#include "msgkit/message.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/profile.h"

namespace {

using mgw32dll::Call;
using mgw32dll::Function;

struct Script {
  int value = 0;
  int times = 0;
};

struct State {
  std::mutex mutex;
  std::string directory;  // "" = the default
  std::vector<Call> calls;
  std::array<Script, 9> scripts{};
};

State& TheState() {
  static State* state = new State;  // lives until the process ends
  return *state;
}

// True (and *value set) when a script answers this call; the call is
// recorded either way by Record.
bool Scripted(Function function, int* value) {
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  Script& script = state.scripts[static_cast<std::size_t>(function)];
  if (script.times <= 0) return false;
  --script.times;
  *value = script.value;
  return true;
}

int Record(Function function, int argument, int result, std::string stored = {}) {
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.calls.push_back(Call{function, argument, result, std::move(stored)});
  return result;
}

// The text of a record field: up to its NUL, never past the field, with
// CR, LF and NUL made blanks (a record's text never starts a new line in
// whatever the message is written to).
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
  std::size_t length = strnlen(field, N);
  std::string text(field, length);
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

std::string MakeDirectory(const std::string& path) {
  if (!platform::IsDirectory(path)) platform::MakeDirectory(path);
  return path;
}

std::string Decimal(long long value) { return std::to_string(value); }

// The mail-system codes whose users the import knows, in list order, with
// the prefix of their address texts.
struct MailSystem {
  int code;
  const char* prefix;
};
constexpr std::array<MailSystem, 6> kMailSystems{{
    {10, "ex"}, {3, "notes"}, {2, "msmail"}, {1, "ccmail"}, {4, "gwise"}, {27, "smtp"}}};

const MailSystem* FindMailSystem(int code) {
  for (const MailSystem& system : kMailSystems)
    if (system.code == code) return &system;
  return nullptr;
}

// A user-file field: no TAB (the separator), no line break, no NUL.
std::string UserField(std::string_view text) {
  std::string field(text);
  for (char& c : field)
    if (c == '\t' || c == '\r' || c == '\n' || c == '\0') c = ' ';
  while (!field.empty() && field.back() == ' ') field.pop_back();
  std::size_t first = field.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : field.substr(first);
}

// The user lines of one mail system from its source file.
std::string UserLines(const MailSystem& system) {
  std::string source;
  const std::string path = platform::JoinPath(
      mgw32dll::StandInDirectory(), "USERS" + std::to_string(system.code) + ".TXT");
  if (!platform::ReadWholeFile(path, &source)) return {};
  std::string out;
  std::size_t start = 0;
  while (start < source.size()) {
    std::size_t end = source.find('\n', start);
    if (end == std::string::npos) end = source.size();
    std::string_view line(source.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string name = UserField(line.substr(0, tab));
    std::string address = UserField(line.substr(tab + 1));
    if (name.empty() || address.empty()) continue;
    out += name + "\t" + system.prefix + ":" + address + "\r\n";
  }
  return out;
}

bool UsablePath(const char* path) { return path != nullptr && path[0] != '\0'; }

// A reference of eight capitals, the form a sender's reference takes in
// a spool name.
bool IsSenderReference(const std::string& text) {
  return text.size() == 8 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Stores the message as a new spool file; the path, or "" on failure.
std::string Spool(CMessage* message, bool isResult) {
  const std::string spool = mgw32dll::SpoolDirectory();
  // As a spooler recovers at its start: what a process killed while
  // spooling left (a reserved empty name, a temporary) goes.
  static std::once_flag recovered;
  std::call_once(recovered, [&spool] {
    platform::RemoveOwnTemporaries(spool);
    std::vector<platform::FileEntry> records;
    platform::FindFiles(spool, "*.*", &records);
    for (const platform::FileEntry& record : records)
      if (!record.directory && record.size == 0) platform::DeleteFile(platform::JoinPath(spool, record.name));
  });
  const char* ext = isResult ? ".RES" : ".RCV";
  if (IsSenderReference(message->MailRef)) {
    // A message its sender marked with its own reference is spooled under
    // it, written whole or not at all: handed over again (a sender that
    // could not tell whether the first hand-over was done) it is not
    // spooled twice.
    const std::string path = platform::JoinPath(spool, message->MailRef + ext);
    if (platform::FileSize(path) > 0) return path;
    return message->SauvegardeMessage(path) == 1 ? path : std::string();
  }
  std::string name;
  if (platform::CreateUniqueFile(spool, ext, &name) != platform::FileCause::none)
    return {};
  const std::string path = platform::JoinPath(spool, name);
  if (message->SauvegardeMessage(path) != 1) {
    platform::DeleteFile(path);
    return {};
  }
  return path;
}

// The fax server as the sender of what this library builds.
void SetFaxServerSender(CMessage* message) {
  message->Sender.ClearCorr();
  message->Sender.Name = "Fax server";
  message->Sender.Via = MVIA_DOSGATEWAY;
}

// Empties the message for a record, keeping the queue texts its caller
// took from the record file.
void StartMessage(CMessage* message) {
  std::string queue[4] = {message->QSMessageID, message->QSMessageStatus, message->QSAddrNum,
                          message->QSAddrStatus};
  message->ClearMsg();
  message->QSMessageID = queue[0];
  message->QSMessageStatus = queue[1];
  message->QSAddrNum = queue[2];
  message->QSAddrStatus = queue[3];
  SetFaxServerSender(message);
}

void AddRecipient(CMessage* message, const std::string& name, const std::string& address) {
  auto* to = new CCorrespondent;
  to->PutCorrespondent(name, MVIA_DOSGATEWAY, address, "", "", "", "", "", address, COPY_TO,
                       "", "", "", ADRESS_PLAIN);
  message->AddRecipient(to);
}

int ResultToMessage(const TRORESULT& record, CMessage* message, int line5NotEmpty) {
  const std::string user = FieldText(record.user);
  const std::string email = line5NotEmpty ? FieldText(record.email) : std::string();
  if (user.empty() && email.empty()) return 0;
  const std::string subject = FieldText(record.subject);
  StartMessage(message);
  AddRecipient(message, user, email.empty() ? user : email);
  message->Status = record.status == 0 ? 0 : 2;
  message->Priority = 1;
  message->DateTime = record.ts;
  message->Subject = (record.status == 0 ? "Fax sent: " : "Fax rejected: ") + subject;
  message->RecipientName = FieldText(record.addressee);
  CResultInfo& result = message->Result;
  result.StatusText = Decimal(record.status);
  result.Code = record.pages;
  result.Duration = Decimal(record.duration);
  result.Detail = platform::FormatLocalTime(record.ts, "%d/%m/%y %H:%M");
  result.Remark = FieldText(record.station);
  result.FaxNumber = FieldText(record.faxNumber);
  result.Extra = subject;
  return 1;
}

int SubmitToMessage(const _tagInData& record, CMessage* message) {
  const std::string user = FieldText(record.user);
  const std::string email = FieldText(record.email);
  if (user.empty() && email.empty()) return 0;
  const std::string station = FieldText(record.station);
  StartMessage(message);
  AddRecipient(message, user, email.empty() ? user : email);
  message->Status = 4;
  message->Priority = 1;
  message->DateTime = record.ts;
  message->Subject = "Incoming fax from " + station;
  CResultInfo& result = message->Result;
  result.StatusText = Decimal(record.status);
  result.Code = record.pages;
  result.Detail = platform::FormatLocalTime(record.ts, "%d/%m/%y %H:%M");
  result.Remark = station;
  return 1;
}

int EmailConfig(int variant) {
  if (variant != 3 && variant != 4 && variant != -1) return 0;
  const std::string ini =
      platform::JoinPath(MakeDirectory(mgw32dll::StandInDirectory()), "MGW32DLL.INI");
  if (!platform::WriteProfileString(ini, "EmailConfig", "Variant", std::to_string(variant)))
    return 0;
  if (!platform::WriteProfileString(ini, "EmailConfig", "Configured", std::string("1")))
    return 0;
  return 1;
}

}  // namespace

// ------------------------------------------------------------ apilink's five

int TroSubmitToMessage(_tagInData* record, CMessage* message) {
  int result = 0;
  if (!Scripted(Function::kTroSubmitToMessage, &result))
    result = (record && message) ? SubmitToMessage(*record, message) : 0;
  return Record(Function::kTroSubmitToMessage, 0, result);
}

int TroResultToMessage(TRORESULT* record, CMessage* message, int line5NotEmpty) {
  int result = 0;
  if (!Scripted(Function::kTroResultToMessage, &result))
    result = (record && message) ? ResultToMessage(*record, message, line5NotEmpty) : 0;
  return Record(Function::kTroResultToMessage, line5NotEmpty, result);
}

int TransmetMessage(CMessage* message, int isResult) {
  int result = 0;
  if (Scripted(Function::kTransmetMessage, &result))
    return Record(Function::kTransmetMessage, isResult, result);
  std::string stored = message ? Spool(message, isResult != 0) : std::string();
  return Record(Function::kTransmetMessage, isResult, stored.empty() ? 0 : 1, stored);
}

int TroResult2(TRORESULT* record) {
  int result = 0;
  if (Scripted(Function::kTroResult2, &result))
    return Record(Function::kTroResult2, 0, result);
  std::string stored;
  if (record) {
    CMessage message;
    if (ResultToMessage(*record, &message, record->email[0] != '\0') == 1)
      stored = Spool(&message, true);
  }
  return Record(Function::kTroResult2, 0, stored.empty() ? 0 : 1, stored);
}

int TroSubmitToEmail2(_tagInData* record) {
  int result = 0;
  if (Scripted(Function::kTroSubmitToEmail2, &result))
    return Record(Function::kTroSubmitToEmail2, 0, result);
  std::string stored;
  if (record) {
    CMessage message;
    if (SubmitToMessage(*record, &message) == 1) stored = Spool(&message, false);
  }
  return Record(Function::kTroSubmitToEmail2, 0, stored.empty() ? 0 : 1, stored);
}

// ------------------------------------------------------------ launchr's four

int MGWFTroEmailConfig(void*) {
  int result = 0;
  if (!Scripted(Function::kEmailConfig, &result)) result = EmailConfig(-1);
  return Record(Function::kEmailConfig, -1, result);
}

int MGWFTroEmailConfig2(void*, std::int16_t variant) {
  int result = 0;
  if (!Scripted(Function::kEmailConfig2, &result))
    result = EmailConfig(variant);
  return Record(Function::kEmailConfig2, variant, result);
}

int MGWFTroImportOneUserEMail(void*, const char* path, int mailCode) {
  int result = 0;
  if (Scripted(Function::kImportOneUserEMail, &result))
    return Record(Function::kImportOneUserEMail, mailCode, result);
  if (!UsablePath(path)) return Record(Function::kImportOneUserEMail, mailCode, 0);
  const MailSystem* system = FindMailSystem(mailCode);
  const std::string lines = system ? UserLines(*system) : std::string();
  result = platform::ReplaceFileContents(path, lines) ? 1 : 0;
  return Record(Function::kImportOneUserEMail, mailCode, result, result ? path : "");
}

int MGWFTroImportUserEMail(void*, const char* path) {
  int result = 0;
  if (Scripted(Function::kImportUserEMail, &result))
    return Record(Function::kImportUserEMail, 0, result);
  if (!UsablePath(path)) return Record(Function::kImportUserEMail, 0, 0);
  std::string lines;
  for (const MailSystem& system : kMailSystems) lines += UserLines(system);
  result = platform::ReplaceFileContents(path, lines) ? 1 : 0;
  return Record(Function::kImportUserEMail, 0, result, result ? path : "");
}

// ------------------------------------------------------------ test controls

namespace mgw32dll {

std::string StandInDirectory() {
  std::string directory;
  {
    State& state = TheState();
    std::lock_guard<std::mutex> lock(state.mutex);
    directory = state.directory;
  }
  if (directory.empty()) directory = platform::JoinPath(platform::WindowsDirectory(), "MGW32DLL");
  return MakeDirectory(directory);
}

std::string SpoolDirectory() { return MakeDirectory(platform::JoinPath(StandInDirectory(), "SPOOL")); }

void SetStandInDirectory(const std::string& directory) {
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.directory = directory;
}

void ScriptResult(Function function, int value, int times) {
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.scripts[static_cast<std::size_t>(function)] = Script{value, times};
}

std::vector<Call> Calls() {
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.calls;
}

void ResetStandIn() {
  State& state = TheState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.calls.clear();
  state.scripts = {};
}

}  // namespace mgw32dll
