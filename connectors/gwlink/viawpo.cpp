// CViawpo: construction, the gateway cycle, the installation test and the
// fetch of the next mail.
#include "connectors/gwlink/viawpo.h"

#include <algorithm>

#include "connectors/common/fetchorder.h"
#include "connectors/common/gatewaycommon.h"
#include "connectors/common/gatewayprogram.h"
#include "connectors/common/keptfiles.h"
#include "msgkit/filehelpers.h"
#include "msgkit/inihelpers.h"
#include "msgkit/message.h"
#include "msgkit/passjournal.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_window.h"
#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/profile.h"

using msgkit::AnsiEqualNoCase;
using msgkit::AnsiLower;
using msgkit::AnsiUpper;
using platform::File;
using platform::FileCause;

namespace {

// Longest line of a gateway file the scans keep.
constexpr int kLineLimit = 258;
// Record of the mail files fetched but kept in API_OUT/ (the service keeps
// messages), in the service directory, and the journal's name for such a
// file until the record holds it.
constexpr const char* kKeptRecord = "WPOKEPT.DAT";
constexpr const char* kKeptSource = "wpokept:";
constexpr int kDefaultTimeOut = 1000;
constexpr std::int64_t kCycleMillis = 50;

CViawpo::Cycle Done(bool done) { return done ? CViawpo::Cycle::kDone : CViawpo::Cycle::kFailed; }

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The four characters after "MSG-TYPE=" and its one following character.
bool TypeIs(const std::string& line, std::string_view type) {
  return line.size() >= 10 + type.size() &&
         AnsiEqualNoCase(std::string_view(line).substr(10, type.size()), type);
}

}  // namespace

CViawpo::CViawpo(CService* service, CMessage* message)
    : CMovDriver(service, message), AliasFlag(0), LastNameFirst(0), LastFirst(0), IdForAde(1) {
  DriverTag = "wpo";
  if (service == nullptr && message == nullptr) return;
  LinkOk = 1;
  if (service == nullptr || service->GatewayPath.empty() || !platform::Exists(Dir("API_IN")) ||
      !platform::Exists(Dir("API_OUT")))
    LinkOk = 0;
  if (service == nullptr) return;
  AliasFlag = GrWise("Alias", 1) == 1 ? 1 : 0;
  LastNameFirst = GrWise("LastNameFirstName", 1) == 1 ? 1 : 0;
  // Kept per driver, so that a driver the configuration window builds
  // never changes the values a worker's driver uses.
  LastFirst = GrWise("LAST_First", 0);
  IdForAde = GrWise("IdForAde", 1);
}

CViawpo::~CViawpo() = default;

int CViawpo::TestLiaison() { return LinkOk; }

int CViawpo::PutMessage() {
  if (Message == nullptr) return 0;
  return PutTheMessage(Message) != 0 ? 1 : 0;
}

std::string CViawpo::GetDriverName() {
  std::string name = GetString(5004);
  return name.empty() ? "Novell GroupWise" : name;
}

std::string CViawpo::Root() const {
  if (Service == nullptr || Service->GatewayPath.empty()) return "";
  std::string root = Service->GatewayPath;
  while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
  if (root != "/") root += '/';
  return root;
}

std::string CViawpo::Dir(const char* name) const {
  std::string root = Root();
  return root.empty() ? "" : root + name + "/";
}

std::string CViawpo::DriverIni() const { return connectors::DriverIniPath(Service); }

int CViawpo::GrWise(const char* key, int fallback) const {
  return platform::ReadProfileInt(DriverIni(), "GrWise", key, fallback);
}

void CViawpo::MakeMHSPath(std::string& out, int mode) {
  connectors::MakeMHSPath(Dir(mode == 1 ? "ATT_IN" : "API_IN"), out, "");
}

// ------------------------------------------------------------ gateway cycle

bool CViawpo::RefusedByGateway(const std::string& input) const {
  return !input.empty() && platform::Exists(Dir("GWPROB") + FindFileName(input));
}

std::int64_t CViawpo::ListWaitSeconds() const {
  const int nlm = GrWise("NLM", 0);
  if (nlm == 0 && GrWise("ApiLaunch", 1) == 1) return msgkit::ChildTimeOutSeconds(DriverIni());
  if (nlm > 0) return 4 * (nlm / 3 + 1);
  int cycles = platform::ReadProfileInt(DriverIni(), "App", "TimeOut", kDefaultTimeOut);
  if (cycles < 1) cycles = kDefaultTimeOut;
  return (cycles * kCycleMillis + 999) / 1000;
}

CViawpo::Cycle CViawpo::GatewayCycle(Operation operation, const std::string& input) {
  const int nlm = GrWise("NLM", 0);
  const int apiLaunch = GrWise("ApiLaunch", 1);
  if (apiLaunch == 1 && nlm == 0) {
    const std::string root = Root();
    connectors::GatewayRun run = connectors::RunGatewayProgram(
        root + "MGWAPI.PIF", {"/ph-" + root, "/sc"}, "", DriverIni());
    if (run != connectors::GatewayRun::kEnded) return Cycle::kLauncherFailed;
    if (operation == Operation::kFetch || operation == Operation::kPut) AddOneDosProcess();
    switch (operation) {
      case Operation::kFetch:
        return Cycle::kDone;
      case Operation::kTest:
        return Done(!platform::Exists(input) && !RefusedByGateway(input));
      default:
        return Done(!RefusedByGateway(input));
    }
  }

  platform::Clock& clock = platform::CurrentClock();
  const std::int64_t sleepMillis = static_cast<std::int64_t>(nlm / 3 + 1) * 1000;
  int cycles = platform::ReadProfileInt(DriverIni(), "App", "TimeOut", kDefaultTimeOut);
  if (cycles < 1) cycles = kDefaultTimeOut;
  switch (operation) {
    case Operation::kFetch:
    case Operation::kPut:
      return Cycle::kDone;
    case Operation::kTest: {
      auto gone = [&] { return !platform::Exists(input) || RefusedByGateway(input); };
      if (nlm > 0) {
        for (int i = 0; i < 4 && !gone(); ++i) clock.Sleep(sleepMillis);
      } else {
        for (int i = 0; i < cycles && !gone(); ++i) PumpCycle(nullptr);
      }
      return Done(!platform::Exists(input) && !RefusedByGateway(input));
    }
    case Operation::kList: {
      if (nlm > 0) {
        for (int i = 0; i < 4; ++i) {
          clock.Sleep(sleepMillis);
          if (RefusedByGateway(input)) return Cycle::kFailed;
          if (!FindListResponse().empty()) break;
        }
        return Cycle::kDone;
      }
      for (int i = 0; i < cycles; ++i) {
        // The refusal is a single look-up, checked between the pump's
        // iterations; the response needs a listing, looked for once per
        // cycle (a response seen ends the wait at the end of its cycle).
        if (PumpCycle([&] { return RefusedByGateway(input); })) return Cycle::kFailed;
        if (!FindListResponse().empty()) break;
      }
      return Cycle::kDone;
    }
    case Operation::kAdd: {
      const std::int64_t step = nlm > 0 ? sleepMillis : 1000;
      for (int i = 0; i < 5; ++i) {
        clock.Sleep(step);
        if (RefusedByGateway(input)) return Cycle::kFailed;
      }
      return Cycle::kDone;
    }
  }
  return Cycle::kFailed;
}

bool CViawpo::WriteApiInFile(
    const std::function<bool(File*)>& write, std::string* published,
    const std::function<bool(const std::string&, const std::string&)>& beforePublish) {
  const std::string root = Root();
  const std::string apiIn = Dir("API_IN");
  if (root.empty() || !platform::IsDirectory(apiIn)) return false;
  // Written beside API_IN/ and renamed in when complete, so the gateway
  // never reads half a file.
  File file;
  std::string temporary;
  if (connectors::CreateMHSFile(root, "NEW", &file, &temporary) != 0) return false;
  bool ok = write(&file) && file.Flush();
  if (file.Close() != FileCause::none) ok = false;
  for (int draw = 0; ok && draw < 100; ++draw) {
    std::string target;
    connectors::MakeMHSPath(apiIn, target, "");
    if (beforePublish && !beforePublish(FindFileName(temporary), FindFileName(target))) break;
    int osError = 0;
    if (platform::RenameFile(temporary, target, &osError) == FileCause::none) {
      platform::SyncDirectory(apiIn);
      *published = target;
      return true;
    }
    // Another writer took the name meanwhile: draw again.
    if (osError != EEXIST) break;
  }
  platform::DeleteFile(temporary);
  return false;
}

// ------------------------------------------------------------ installation test

int CViawpo::TestInstall() {
  if (LinkOk == 0) return 0;
  std::string testFile;
  bool written = WriteApiInFile(
      [](File* file) {
        bool ok = true;
        for (const char* line :
             {"WPC-API=1.0;", "MSG-TYPE=MAIL;", "TO=", "    WPD=TESTDO;", "    WPPO=TESTPO;",
              "    WPU=TEST; ;", "FROM=", "    WPD=TESTERDO;", "    WPPO=TESTERPO;",
              "    WPU=TESTER; ;", "SUBJECT=TEST Connection;", "-END-"})
          ok = fputline(line, file) && ok;
        return ok;
      },
      &testFile);
  if (!written) return 0;
  Cycle cycle = GatewayCycle(Operation::kTest, testFile);
  // A launcher that could not be started leaves the test file in API_IN/.
  if (cycle == Cycle::kLauncherFailed) return 0;
  bool taken = cycle == Cycle::kDone;
  // The test mail is ours: gone from the gateway's refusals too.
  if (RefusedByGateway(testFile)) {
    platform::DeleteFile(Dir("GWPROB") + FindFileName(testFile));
    taken = false;
  }
  platform::DeleteFile(testFile);
  return taken ? 1 : 0;
}

// ------------------------------------------------------------ fetching

bool CViawpo::HandOver(CMessage* mail, const std::string& mailFile, bool handOverFile,
                       const std::vector<std::string>& sources) {
  // The mail file first: a kill half way through the removal leaves parts
  // without a mail, never a mail without its parts.  A kept mail file is
  // named so that the journal leaves it, and a replay knows it was taken.
  std::vector<std::string> recorded;
  const std::string mailSource = msgkit::PassJournal::FileSource(mailFile);
  recorded.push_back(handOverFile || mailSource.empty() ? mailSource : kKeptSource + mailSource);
  for (const std::string& source : sources)
    recorded.push_back(msgkit::PassJournal::FileSource(source));
  if (std::find(recorded.begin(), recorded.end(), std::string()) != recorded.end()) return false;
  msgkit::PassJournal journal(*Service);
  std::string error;
  if (!journal.Record(mail, recorded, &error)) return false;
  // Delivered from the journal's copy from now on: a source that cannot
  // be removed now goes when it is next met.
  journal.RemoveSources(mail->JournalEntry);
  return true;
}

int CViawpo::CheckMailMessage(const std::string& name) {
  if (Service == nullptr) return 0;
  const std::string path = Dir("API_OUT") + name;
  File file;
  if (OpenRead(&file, path) != 0) return 0;
  std::string line;
  while (connectors::ReadGatewayLine(&file, line, kLineLimit) >= 0) {
    const std::string upper = AnsiUpper(line);
    if (StartsWith(upper, "MSG-TYPE=")) {
      if (TypeIs(upper, "MAIL")) return 1;
      file.Close();
      // A list response stays for the request that waits for it, as long
      // as one may still be waiting.
      platform::FileEntry info;
      if (TypeIs(upper, "ADMIN") && platform::GetFileInfo(path, &info) &&
          platform::CurrentClock().Now() - info.modified <= ListWaitSeconds())
        return 0;
      platform::DeleteFile(path);
      return 0;
    }
    if (StartsWith(line, "-END-")) return 0;
  }
  return 0;
}

int CViawpo::GetNextMessage() {
  if (Service == nullptr || Message == nullptr || Root().empty()) return 0;
  if (GatewayCycle(Operation::kFetch, "") != Cycle::kDone) return 0;

  msgkit::PassJournal journal(*Service);
  const std::string apiOut = Dir("API_OUT");
  const bool keep = Service->SvcValue9 != 0;
  connectors::KeptFiles kept(
      platform::JoinPath(Service->ServiceDir.empty() ? "." : Service->ServiceDir, kKeptRecord));
  // Oldest first (equal times by name), from a listing kept between the
  // drivers of this service (connectors/common/fetchorder.h): API_OUT/ is
  // not listed for every mail, and each file is opened once per listing.
  // A kept mail is fetched once until its file changes.
  auto order = connectors::GatewayFetchOrder::For(apiOut, "*.*");
  const bool taken = order->Visit(
      [&](const std::vector<platform::FileEntry>& listing) { kept.Forget(apiOut, listing); },
      [&](const platform::FileEntry& entry) {
        if (connectors::HasControlByte(entry.name)) return false;
        // A mail that a killed pass had already taken into the journal is
        // delivered from there: here its file is only removed (or, kept,
        // remembered).
        const std::string path = apiOut + entry.name;
        if (!kept.ToFetch(&journal, path, entry, kKeptSource)) return false;
        if (CheckMailMessage(entry.name) != 1) return false;
        if (ReadMailFile(entry.name, !keep) != ReadResult::kMessage) return false;
        kept.Fetched(&journal, path, entry, keep, kKeptSource);
        return true;
      });
  kept.Save();
  return taken ? 1 : 0;
}
