// CViamsm: construction, the gateway programs' command lines, the fetch,
// the installation test and the post office programs.
#include "connectors/msmlink/viamsm.h"

#include <filesystem>
#include <system_error>

#include "connectors/common/gatewaycommon.h"
#include "connectors/common/gatewayprogram.h"
#include "msgkit/filehelpers.h"
#include "msgkit/inihelpers.h"
#include "msgkit/message.h"
#include "msgkit/nethelpers.h"
#include "msgkit/passjournal.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/profile.h"
#include "platform/random.h"

using platform::File;

namespace {

constexpr std::size_t kLineLimit = 128;
constexpr std::size_t kErrorBytes = 258;

// Process-wide state shared by every driver of the library.
std::string g_relative;
std::string g_driveLetter;

std::string CurrentDirectory() {
  std::error_code error;
  std::string current = std::filesystem::current_path(error).string();
  if (error) return "";
  if (current.size() > 256) current.resize(256);
  return current;
}

// The first `limit` bytes of a file; false when it cannot be opened.
bool ReadHead(const std::string& path, std::size_t limit, std::string* head) {
  File file;
  if (OpenRead(&file, path) != 0) return false;
  head->assign(limit, '\0');
  long long got = file.Read(head->data(), limit);
  head->resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  file.Close();
  return true;
}

}  // namespace

CViamsm::CViamsm(CService* service, CMessage* message)
    : CMovDriver(service, message), AliasFlag(0), MicrosoftFax(0), LastNameFirst(0),
      HeaderLines{}, HeaderLast(-1), HeaderAll(0) {
  DriverTag = "MSM";
  LinkOk = 1;
  releaseDrive_ = false;
  if (service == nullptr && message == nullptr) return;
  if (service == nullptr) {
    LinkOk = 0;
    return;
  }
  AliasFlag = MsMail("Alias", 1) == 1 ? 1 : 0;
  MicrosoftFax = MsMail("MicroSoftFax", 0) == 1 ? 1 : 0;
  LastNameFirst = MsMail("LastNameFirstName", 1) == 1 ? 1 : 0;
  if (g_relative.empty()) g_relative = MakeRelative(CurrentDirectory(), service->OutPath);

  const bool driveInUse = !GetNetworkConnection(service->SvcText30).empty();
  int connected = ConnectToNetwork2(&service->SvcText30, service->GatewayPath);
  if (connected == 0) LinkOk = 0;
  releaseDrive_ = connected == 1 && driveInUse;
  if (service->SvcText30.size() > 1) service->SvcText30.resize(1);
  g_driveLetter = service->SvcText30;
}

CViamsm::~CViamsm() {
  if (releaseDrive_) DisconnectToNetwork(g_driveLetter);
}

std::string CViamsm::MakeRelative(const std::string& currentDirectory,
                                  const std::string& workDirectory) {
  // File names are case-sensitive here: rel keeps the work directory's
  // case.  Under the current directory it is "./" and the rest.
  std::string current = currentDirectory;
  if (!current.empty() && current.back() != '/') current += '/';
  if (!current.empty() && current != "/" && workDirectory.compare(0, current.size(), current) == 0)
    return "./" + workDirectory.substr(current.size());
  return workDirectory;
}

const std::string& CViamsm::RelativeWorkDirectory() { return g_relative; }

void CViamsm::ResetProcessState() {
  g_relative.clear();
  g_driveLetter.clear();
}

int CViamsm::TestLiaison() { return LinkOk; }

int CViamsm::PutMessage() { return PutTheMessage(Message) != 0 ? 1 : 0; }

std::string CViamsm::GetDriverName() { return GetString(5002); }

std::string CViamsm::DriverIni() const { return connectors::DriverIniPath(Service); }

int CViamsm::MsMail(const char* key, int fallback) const {
  return platform::ReadProfileInt(DriverIni(), "MsMail", key, fallback);
}

int CViamsm::NoRemove() const { return MsMail("NoRemove", 0) != 0 ? 1 : 0; }

std::string CViamsm::WorkDirectory() const {
  if (Service == nullptr) return "";
  std::string work = Service->OutPath;
  if (!work.empty() && work.back() != '/') work += '/';
  return work;
}

// ------------------------------------------------------------ command lines

CViamsm::Command CViamsm::BuildCommand(CommandKind kind, const std::string& name) const {
  Command command;
  if (Service == nullptr) return command;
  const std::string& account = Service->Account;
  const std::string& password = Service->AccountPassword;
  const std::string& rel = g_relative;
  const std::string& letter = Service->SvcText30;
  std::vector<std::string> args;
  std::string shown;  // the line without the program, password as "*"
  std::size_t length = 0;
  auto add = [&](const std::string& argument, const std::string& real) {
    args.push_back(argument);
    shown += " " + argument;
    length += 1 + real.size();
  };
  auto addPlain = [&](const std::string& argument) { add(argument, argument); };
  auto addAccount = [&]() {
    add("-a" + account + ":*", "-a" + account + ":" + password);
  };
  switch (kind) {
    case CommandKind::kFetch:
      command.pif = MicrosoftFax ? "MSGETF.PIF" : "MSGET.PIF";
      addAccount();
      addPlain(rel + name + ".out");
      if (!MicrosoftFax) addPlain(Service->Site);
      addPlain("-bf" + rel + name + ".err");
      addPlain("-d" + letter);
      for (const char* flag : {"-n1", "-f2", "-h", "-yny"}) addPlain(flag);
      break;
    case CommandKind::kCreate:
      if (MicrosoftFax) {
        command.pif = "MSCREF.PIF";
        for (const char* flag : {"-C", "-G"}) addPlain(flag);
        addPlain("-SFAX");
        addPlain("-D" + letter);
      } else {
        command.pif = "MSCRE.PIF";
        addAccount();
        addPlain("-c" + Service->Site);
        addPlain("-bf" + rel + Service->ListFile + ".err");
        addPlain("-d" + letter);
      }
      break;
    case CommandKind::kRemove:
      command.pif = "MSCRE.PIF";
      addAccount();
      addPlain("-e" + name);
      addPlain("-bf" + rel + Service->ListFile + ".err");
      addPlain("-d" + letter);
      break;
    case CommandKind::kPut:
      command.pif = "MSPUT.PIF";
      addAccount();
      addPlain(name);
      addPlain("-bf" + rel + "errput.msm");
      addPlain("-d" + letter);
      for (const char* flag : {"-f2", "-j"}) addPlain(flag);
      break;
    case CommandKind::kListLocal:
    case CommandKind::kListGlobal:
    case CommandKind::kListProfs:
    case CommandKind::kListMhs:
      command.pif = kind == CommandKind::kListProfs ? "IMPPROFS.PIF"
                    : kind == CommandKind::kListMhs ? "IMPMHS.PIF"
                                                    : "IMPORT.PIF";
      addPlain(account);
      add("-P*", "-P" + password);
      addPlain("-F" + rel + Service->ListFile + ".out");
      addPlain("-D" + letter);
      if (kind == CommandKind::kListProfs) addPlain("-GPROFS");
      if (kind == CommandKind::kListMhs) addPlain("-GMHS");
      addPlain(kind == CommandKind::kListLocal ? "-x" + Service->Site : "-x");
      for (const char* flag : {"-y", "-n"}) addPlain(flag);
      break;
    case CommandKind::kAddList:
      command.pif = "MSCRE.PIF";
      addAccount();
      addPlain("-li" + name + "/" + rel + Service->ListFile + ".ade");
      addPlain("-bf" + rel + "errade.msm");
      addPlain("-d" + letter);
      break;
  }
  command.text = command.pif + shown;
  command.length = command.pif.size() + length;
  command.arguments = std::move(args);
  return command;
}

int CViamsm::RunCommand(const Command& command, bool limited) {
  if (command.pif.empty() || (limited && command.length >= kLineLimit)) return 0;
  std::vector<std::pair<std::string, std::string>> environment;
  if (Service != nullptr) environment.emplace_back("MSMAIL_PASSWORD", Service->AccountPassword);
  connectors::GatewayRun run = connectors::RunGatewayProgram(
      platform::JoinPath(platform::ProgramDirectory(), command.pif), command.arguments, "",
      DriverIni(), nullptr, environment);
  return run == connectors::GatewayRun::kEnded ? 1 : -1;
}

// ------------------------------------------------------------ fetching

bool CViamsm::HandOver(const std::string& exportPath) {
  // The export is the source: once the journal holds the message it goes.
  // The attachments are already the message's own files in the work
  // directory; the journal keeps copies of them.
  std::vector<std::string> recorded{msgkit::PassJournal::FileSource(exportPath)};
  if (recorded.front().empty()) return false;
  msgkit::PassJournal journal(*Service);
  std::string error;
  if (!journal.Record(Message, recorded, &error)) return false;
  journal.RemoveSources(Message->JournalEntry);
  return true;
}

int CViamsm::GetNextMessage() {
  if (Service == nullptr || Message == nullptr || LinkOk == 0) return 0;
  const std::string work = WorkDirectory();
  const bool keep = NoRemove() != 0;

  // An export that an earlier fetch could not hand over is read first.
  std::vector<platform::FileEntry> retries;
  platform::FindFiles(work, "*.RTY", &retries);
  for (const platform::FileEntry& entry : retries) {
    if (entry.directory) continue;
    const std::string path = work + entry.name;
    if (GetTheMessage(path) == 1 && (keep || HandOver(path))) return 1;
    // Not this time: a new export is fetched meanwhile.
    Message->ClearMsg();
    break;
  }

  // The exchange name: reserved by creating <name>.out, so that no other
  // driver draws it.
  std::string name;
  File reserve;
  for (int tries = 0; tries < 1000 && name.empty(); ++tries) {
    std::string candidate = platform::RandomCapitals(8);
    if (platform::Exists(work + candidate + ".OUT") || platform::Exists(work + candidate + ".out"))
      continue;
    if (reserve.Open(work + candidate + ".out", platform::FileAccess::write,
                     platform::FileShare::denyNone, platform::FileCreate::createNew) ==
        platform::FileCause::none) {
      reserve.Close();
      name = candidate;
    }
  }
  if (name.empty()) return 0;
  const std::string out = work + name + ".out";
  const std::string err = work + name + ".err";
  platform::DeleteFile(err);

  int started = RunCommand(BuildCommand(CommandKind::kFetch, name), true);
  if (started != 1) {
    platform::DeleteFile(out);
    return 0;
  }
  int result = 0;
  if (platform::FileSize(out) > 0) {
    result = GetTheMessage(out);
    AddOneDosProcess();
    if (result == 1 && !keep && !HandOver(out)) result = 0;
    if (result == 0) {
      // Kept for the next fetch: the program has dequeued the message.
      platform::RenameFile(out, work + name + ".RTY");
    }
  } else if (!keep) {
    platform::DeleteFile(out);
  }
  if (!keep) platform::DeleteFile(err);
  return result;
}

// ------------------------------------------------------------ post office

int CViamsm::TestInstall() {
  if (LinkOk == 0 || Service == nullptr) return 0;
  const std::string work = WorkDirectory();
  const std::string out = work + Service->ListFile + ".out";
  const std::string err = work + Service->ListFile + ".err";
  // A message already exported under the work file's name is left for
  // the next fetch; the test then cannot run.
  if (platform::FileSize(out) > 0) return 0;
  platform::DeleteFile(err);
  if (RunCommand(BuildCommand(CommandKind::kFetch, Service->ListFile), true) != 1) return 0;
  std::string head;
  int result = ReadHead(err, kErrorBytes, &head) && head.empty() ? 1 : 0;
  if (NoRemove() == 0) {
    platform::DeleteFile(err);
    if (platform::FileSize(out) > 0) {
      // The program took a message: it goes to the next fetch.
      platform::RenameFile(out, work + platform::RandomCapitals(8) + ".RTY");
    } else {
      platform::DeleteFile(out);
    }
  }
  return result;
}

int CViamsm::JudgeErrorFile(bool accept102) {
  const std::string err = WorkDirectory() + Service->ListFile + ".err";
  std::string head;
  int result = 0;
  if (ReadHead(err, kErrorBytes, &head))
    result = head.empty() || (accept102 && head.find("102") != std::string::npos) ? 1 : 0;
  if (NoRemove() == 0) platform::DeleteFile(err);
  return result;
}

int CViamsm::CreeBp() {
  if (Service == nullptr) return 0;
  Command command = BuildCommand(CommandKind::kCreate, "");
  if (command.length >= kLineLimit) return 0;
  if (!MicrosoftFax) platform::DeleteFile(WorkDirectory() + Service->ListFile + ".err");
  if (RunCommand(command, true) != 1) return 0;
  if (MicrosoftFax) return 1;
  return JudgeErrorFile(true);
}

bool CViamsm::SafeName(const std::string& name) {
  if (name.empty() || name.front() == '-') return false;
  for (unsigned char c : name)
    if (c <= ' ' || c == 127) return false;
  return true;
}

int CViamsm::DetruitBp(std::string name) {
  if (MicrosoftFax) return 1;
  if (Service == nullptr || !SafeName(name)) return 0;
  platform::DeleteFile(WorkDirectory() + Service->ListFile + ".err");
  if (RunCommand(BuildCommand(CommandKind::kRemove, name), true) != 1) return 0;
  return JudgeErrorFile(false);
}
