/*
 * Loads the gateway library, binds its functions and feeds the assembly of the mail user list.
 * BuildMailUserList finds the installed connectors and passes a callback to AssembleMailUserList;
 * the callback leads to ImportUsers, which either calls the bound library function or runs the
 * export program. Load has to succeed first, since the function pointers are null until then.
 * Shared libraries are opened through OpenTrusted, which checks their location beforehand.
 */
#include "tools/launchr/gatewaylib.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "msgkit/alarme.h"
#include "msgkit/inihelpers.h"
#include "msgkit/sysutil_expand.h"
#include "outside/mapi/dapi.h"
#include "platform/atomic_file.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/process.h"
#include "router/faxserverconfig.h"
#include "tools/common/mailuserlist.h"
#include "tools/common/notesdirectory.h"

namespace {

constexpr const char* kGatewayLibrary = "libmgw32.so";
constexpr const char* kNotesLibrary = "libnnotes.so";
constexpr const char* kDapiLibrary = "libdapi.so";
constexpr const char* kExportProgram = "mbxexpt";
// Must stay equal to the code of exclink in kConnectors, because ImportUsers picks the Exchange
// route by it.
constexpr int kExchangeCode = 10;

struct ConnectorFile {
  int index;
  const char* name;  // without "lib" and ".so"
  int code;          // the mail-system code of its user file
};
// There is no index 5, so rows are found by comparing the index field, not by subscript: index 6
// is at position 5.
constexpr std::array<ConnectorFile, 6> kConnectors = {{
    {0, "msmlink", 2},
    {1, "exclink", 10},
    {2, "ccmlink", 1},
    {3, "ntslink", 3},
    {4, "gwlink", 4},
    {6, "smtplink", 27},
}};

// Loads a library only when no other user can change it; the reason of a
// refusal goes to standard error.
bool OpenTrusted(platform::Library* library, const std::string& path) {
  std::string why;
  // A missing file is refused without a message, as the caller tries another place or reports it.
  // The location is checked before Open because loading a library already runs its initialisers.
  if (!platform::Exists(path)) return false;
  if (!platform::TrustedLocation(path, &why) || !library->Open(path, &why)) {
    std::fprintf(stderr, "launchr: %s\n", why.c_str());
    return false;
  }
  return true;
}

}  // namespace

void LaunchError(const std::string& text) {
  CAlarme box;
  box.SetTexts(kLaunchErrorCaption, text);
  box.DoModal();
}

ConnectorState IsConnectorInstalled(const std::string& mailArea, int index) {
  for (const ConnectorFile& connector : kConnectors) {
    if (connector.index != index) continue;
    const std::string base = platform::JoinPath(mailArea, std::string("lib") + connector.name);
    if (!platform::Exists(base + ".so") || !platform::Exists(base + ".DL_"))
      return {0, static_cast<int>(platform::FileCause::fileNotFound)};
    // A copy installed from a compressed distribution copy is as long as
    // the copy once expanded.
    const long long expected = msgkit::ExpandedSize(base + ".DL_");
    // A length that differs gives {0, 0}: not installed, but no error. The test for expected >= 0
    // keeps a negative result from matching a negative file size.
    return {expected >= 0 && platform::FileSize(base + ".so") == expected ? 1 : 0, 0};
  }
  return {0, -1};
}

int DapiMajorVersion(const std::string& mailArea) {
  platform::Library dapi;
  if (!OpenTrusted(&dapi, platform::JoinPath(mailArea, kDapiLibrary))) return -1;
  auto version = dapi.Function<DapiProductVersionFunction>("DAPIProductVersion");
  std::uint32_t ms = 0, ls = 0;
  if (!version || !version(&ms, &ls)) return -1;
  // The major version is the upper half of the first number: 0x00050005 gives 5.
  return static_cast<int>(ms >> 16);
}

CGatewayLib::CGatewayLib(std::string mailArea, std::string dbDirectory, void* window)
    : mailArea_(std::move(mailArea)), dbDirectory_(std::move(dbDirectory)), window_(window) {}

std::string CGatewayLib::Path(const std::string& name) const { return platform::JoinPath(mailArea_, name); }

// A trial load only: no function is bound from this library, and a failure shows the error box
// without stopping Load.
void CGatewayLib::CheckNotesLibrary() {
  platform::Library notes;
  if (OpenTrusted(&notes, Path(kNotesLibrary))) return;
  AddNotesDirToPath();
  const std::string program = notesdir::FindNotesProgramDirectory();
  if (!program.empty() && OpenTrusted(&notes, platform::JoinPath(program, kNotesLibrary))) return;
  LaunchError(std::string("Could not load nnotes.dll.") + " " +
              "Please modify your path environment variable manually.");
}

int CGatewayLib::Load() {
  if (library_.IsOpen()) return 1;
  std::error_code ignored;
  // The error_code overload does not throw, so a failed change of directory does not end the job;
  // the library below is opened by its full path.
  std::filesystem::current_path(mailArea_, ignored);
  if (IsConnectorInstalled(mailArea_, 3).installed) CheckNotesLibrary();

  const std::string path = Path(kGatewayLibrary);
  if (!OpenTrusted(&library_, path)) {
    LaunchError("could not load the library file " + path);
    return 0;
  }
  const std::pair<void**, const char*> functions[] = {
      {reinterpret_cast<void**>(&emailConfig_), "MGWFTroEmailConfig"},
      {reinterpret_cast<void**>(&emailConfig2_), "MGWFTroEmailConfig2"},
      {reinterpret_cast<void**>(&importUsers_), "MGWFTroImportUserEMail"},
      {reinterpret_cast<void**>(&importOne_), "MGWFTroImportOneUserEMail"},
  };
  for (const auto& [slot, name] : functions) {
    *slot = library_.Symbol(name);
    if (!*slot) {
      LaunchError(std::string("could not locate the library function ") + name);
      // An open library_ stands for a complete binding. Closing it makes IsLoaded false, and a
      // later Load starts over instead of returning 1 at once.
      library_.Close();
      return 0;
    }
  }
  return 1;
}

int CGatewayLib::EmailConfig(int variant) {
  if (!emailConfig2_) return 0;
  return emailConfig2_(window_, static_cast<std::int16_t>(variant));
}

bool CGatewayLib::ImportUsers(int code, const std::string& temporary) {
  if (code == kExchangeCode) {
    const int dapi = DapiMajorVersion(mailArea_);
    // Version 5 on a system other than Windows 2000 goes on to the library call; -1 (no usable
    // libdapi.so), 6 and above, or Windows 2000 lead to the export program.
    if (dapi < 0 || dapi >= 6 || IsWindows2000()) return RunMailboxExport(temporary);
  }
  if (!importOne_) return false;
  // The true below says only that the function was called, not that it wrote any users.
  importOne_(window_, temporary.c_str(), code);
  return true;
}

bool CGatewayLib::RunMailboxExport(const std::string& temporary) {
  const std::string program = Path(kExportProgram);
  const std::string cannotRun = "Unable to run the MAPI Export Program in the path " + program +
                                ". Please run the program manually to export users.";
  std::string why;
  platform::ProcessOptions options;
  options.workingDirectory = mailArea_;
  platform::Process child;
  // The checks stop at the first failure. When the program is not an executable file, `why` is
  // still empty and only the box appears.
  if (!platform::IsExecutableFile(program) || !platform::TrustedLocation(program, &why) ||
      !platform::Process::Start({program}, options, &child, &why)) {
    if (!why.empty()) std::fprintf(stderr, "launchr: %s\n", why.c_str());
    LaunchError(cannotRun);
    return false;
  }
  const int seconds = msgkit::ChildTimeOutSeconds(platform::JoinPath(mailArea_, "DATA/Driver.ini"));
  int code = -1;
  // Widened before the multiplication: 3000000 seconds are 3000000000 ms, more than a 32-bit int
  // holds.
  const platform::WaitStatus status = child.Wait(static_cast<std::int64_t>(seconds) * 1000, &code);
  if (status == platform::WaitStatus::TimedOut) {
    // The child is ended before returning, since it would otherwise go on working on the list
    // while the caller assembles it.
    child.Terminate();
    std::fprintf(stderr, "launchr: %s did not end within %d s; the Exchange users keep their list\n",
                 program.c_str(), seconds);
    return false;
  }
  if (status != platform::WaitStatus::Exited || code != 0) {
    std::fprintf(stderr, "launchr: %s failed (%d); the Exchange users keep their list\n", program.c_str(), code);
    return false;
  }
  // Its output is the list's own file; it becomes the Exchange user file.
  std::string output;
  if (!platform::ResolveExistingPath(platform::JoinPath(dbDirectory_, std::string(mailusers::kMailUserList)),
                                     &output))
    return false;
  // The rename takes the export's MAILUSER.DAT out of its place; the assembly started by
  // BuildMailUserList then writes that file anew from the user files.
  return platform::RenameOver(output, temporary);
}

bool CGatewayLib::BuildMailUserList() {
  std::vector<int> installed;
  // The outer loop sets the order of the result. The two tables are joined by code, not by index:
  // smtplink has index 6 but code 27.
  for (const mailusers::UserFile& file : mailusers::kMailUserFiles)
    for (const ConnectorFile& connector : kConnectors)
      if (connector.code == file.code && IsConnectorInstalled(mailArea_, connector.index).installed)
        installed.push_back(file.code);
  return mailusers::AssembleMailUserList(dbDirectory_, installed, [this](int code, const std::string& temporary) {
    return ImportUsers(code, temporary);
  });
}
