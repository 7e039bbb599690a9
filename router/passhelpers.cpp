/*
 * Decides whether the polling hours or a scheduled restart apply now, sets messages aside on disk,
 * and gives the mail side's pass its built-in services, directory checks, counters and log lines.
 * The time rules take plain hours and minutes; ValideDate reads the clock and the settings, feeds
 * them to these rules and acts on the answer. A restart goes through the flags and the restart
 * mark that both sides share. Holding a message copies first and deletes last, so a failure on the
 * way can be undone.
 */
#include "router/passhelpers.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dirs.h"
#include "msgkit/sysutil_eventlog.h"
#include "msgkit/workdirs.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/profile.h"
#include "platform/random.h"
#include "router/confgen.h"
#include "router/context.h"
#include "router/faxside.h"
#include "router/mailloop.h"
#include "router/mainhost.h"
#include "router/settings.h"
#include "router/trace.h"

namespace router {

namespace {

// A time value on 1 January 1994 at the given minute of the day, as the
// hour parser builds them.
std::int64_t WindowTime(int minuteOfDay) {
  // Putting the current minute on the same date as the parsed hours lets plain comparison order
  // them: minute 615 becomes 10:15:00.
  return platform::FromLocalTime(1994, 1, 1, minuteOfDay / 60, minuteOfDay % 60, 0);
}

}  // namespace

// Returns 1 when polling is allowed. A bound that cannot be parsed leaves the window open and its
// key name in bad, so a typing error never stops the polling. PoolB is parsed first, so it alone
// is named when both are wrong.
int PollingWindowOpen(const std::string& poolB, const std::string& poolE,
                      int minuteOfDay, std::string* bad) {
  if (bad) bad->clear();
  if (poolB.empty() && poolE.empty()) return 1;
  const std::int64_t n = WindowTime(minuteOfDay);
  std::int64_t b = n;
  std::int64_t e = n;
  if (!poolB.empty() && !CConfgen::ParseTime(poolB, &b)) {
    if (bad) *bad = "PoolB";
    return 1;
  }
  if (!poolE.empty() && !CConfgen::ParseTime(poolE, &e)) {
    if (bad) *bad = "PoolE";
    return 1;
  }
  // A start later than the end means the window spans midnight. With 22:00 to 06:00, 12:00 lies
  // strictly between end and start and is closed, while 23:00 and 06:00 itself are open.
  if (b > e) return (e < n && n < b) ? 0 : 1;
  // Both bounds belong to the window: with 08:00 to 18:00, 08:00 and 18:00 are open and 18:01 is
  // closed.
  return (b > n || e < n) ? 0 : 1;
}

// In mode 1, h is an hour of the day; in other modes it is a number of hours since startHour,
// limited to 1 to 23, and -1 turns the restart off.
bool RestartDue(int timeMode, int h, int startHour, int currentHour) {
  if (timeMode == 1) return currentHour == h;
  if (h == -1) return false;
  if (h > 23) h = 23;
  if (h < 1) h = 1;
  // The 24 carries the count over midnight: started at 22, now 3, gives 24 + 3 - 22 = 5. In the
  // starting hour the result is 0, which h can no longer be, so a restart is not due at once.
  return (startHour > currentHour ? 24 : 0) + currentHour - startHour == h;
}

// Adds a memory to PollingWindowOpen: lastBad must survive between calls so that one wrong value
// is reported once and not on each check.
int CheckPollingWindow(const std::string& ini, int minuteOfDay, std::string* lastBad,
                       std::string* report) {
  report->clear();
  const std::string poolB = CConfgen::GetPollingStart(ini);
  const std::string poolE = CConfgen::GetPollingEnd(ini);
  std::string bad;
  const int open = PollingWindowOpen(poolB, poolE, minuteOfDay, &bad);
  if (bad.empty()) {
    // Forgetting the old value once the hours parse again makes the same mistake reportable if it
    // comes back.
    lastBad->clear();
    return open;
  }
  const std::string value = bad == "PoolB" ? poolB : poolE;
  const std::string key = bad + "=" + value;
  if (key != *lastBad) {
    *lastBad = key;
    *report = "Invalid [General] " + bad + " value \"" + value +
              "\": the polling hours are ignored until it is corrected.";
  }
  return open;
}

std::string HeldDirectory() { return DataDirectory() + "HELD/"; }

// Order matters here: copy the attachments, point the message at the copies, store the message,
// and only then delete the originals. Until the message is stored, each failure leaves the
// originals in place.
bool HoldMessage(CMessage* message, std::string* heldPath, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!message) return fail("no message");
  const std::string directory = HeldDirectory();
  if (!platform::IsDirectory(directory)) {
    // A failed creation is forgiven when the directory exists afterwards, as when another thread
    // made it in between.
    int osError = 0;
    if (platform::MakeDirectory(directory, &osError) != platform::FileCause::none &&
        !platform::IsDirectory(directory))
      return fail("cannot create " + directory);
  }
  // A message from the pass journal is held under its entry's name: a
  // pass killed after holding it and before completing the entry finds
  // the held message on replay instead of holding it a second time.
  const std::string& entry = message->JournalEntry;
  const bool journaled = platform::AreCapitals(entry, 8);
  std::string name;
  if (journaled) {
    name = entry + ".MSG";
    if (platform::FileSize(directory + name) > 0) {
      // Stored whole (it is written under a temporary name and renamed):
      // only the originals may still be there.
      for (auto& owned : message->Files) msgkit::DeleteFileInWorkDirectory(owned->Path);
      if (heldPath) *heldPath = directory + name;
      return true;
    }
  } else if (platform::CreateUniqueFile(directory, ".MSG", &name) != platform::FileCause::none) {
    return fail("cannot create a file in " + directory);
  }
  const std::string messagePath = directory + name;
  // Dropping the four characters of ".MSG" gives the attachments the message's own base name:
  // X.MSG goes with X.001, X.002 and so on.
  const std::string base = messagePath.substr(0, messagePath.size() - 4);

  struct Moved {
    CFileItem* item;
    std::string original;
    int temporary;
    std::string copy;
  };
  std::vector<Moved> moved;
  // Can run at any point after the name is chosen: before the paths are switched it merely writes
  // back the values they already have. It also removes the message file, so no partly written one
  // is taken for a held message later.
  auto undo = [&]() {
    for (auto& entry : moved) {
      platform::DeleteFile(entry.copy);
      entry.item->Path = entry.original;
      entry.item->Temporary = entry.temporary;
    }
    platform::DeleteFile(messagePath);
  };

  int index = 0;
  for (auto& owned : message->Files) {
    CFileItem* item = owned.get();
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ".%03d", ++index % 1000);
    const std::string copy = base + suffix;
    // (A copy a killed hold of the same entry left is replaced.)
    if (platform::CopyFile(item->Path, copy, !journaled) != platform::FileCause::none) {
      undo();
      return fail("cannot copy " + item->Path);
    }
    // An item is recorded only after its copy succeeded, together with the path and flag that undo
    // needs.
    moved.push_back(Moved{item, item->Path, item->Temporary, copy});
  }
  // The stored message names the held copies; they belong to the store
  // now, so clearing the message never deletes them.
  for (auto& entry : moved) {
    entry.item->Path = entry.copy;
    entry.item->Temporary = 0;
  }
  if (!message->SauvegardeMessage(messagePath)) {
    undo();
    return fail("cannot write " + messagePath);
  }
  for (auto& entry : moved) msgkit::DeleteFileInWorkDirectory(entry.original);
  if (heldPath) *heldPath = messagePath;
  return true;
}

}  // namespace router

// ---- CListBoxTMail's pass helpers ----

void CListBoxTMail::AddTwoServiceInList() {
  // The conversion service is added in any case; the two fax directory services follow unless
  // ServiceFile is 0. A missing work directory is only traced, and its path is used all the same.
  const std::string workDirectory = AddBackslash(router::InstallDirectory() + "MG/");
  TraceMailLine("AddTwoServiceInList 1er service BEGIN");
  TraceMailLine("AddTwoServiceInList Path Out", workDirectory);
  if (!PathExists(workDirectory)) {
    TraceMailLine("AddTwoServiceInList Path Not Exist");
    TraceMailLine("AddTwoServiceInList Path remplace by MG");
  }
  auto* conversion = new CService;
  conversion->ServiceName = "cptrenduconversion";
  conversion->Description = GetString(61453);
  conversion->InPath = workDirectory;
  conversion->OutPath = workDirectory;
  conversion->TypeExtension = "$CP";
  conversion->ViaIn = MVIA_CONVERSION;
  conversion->ViaOut = MVIA_CONVERSION;
  ServiceList.AddServiceList(conversion);

  if (GetIniInt("VidavadOza", "ServiceFile", 1, "") == 0) {
    TraceMailLine("**AddTwoServiceInList no service to add gateway win95");
    return;
  }
  TraceMailLine("AddTwoServiceInList service to add begin");
  TraceMailLine("AddTwoServiceInList construct service");
  TraceMailLine("AddTwoServiceInList BEGIN");
  TraceMailLine("AddTwoServiceInList WorkPath :", router::DataDirectory());

  struct Implicit {
    const char* name;
    unsigned description;
    std::string directory;
  };
  const Implicit services[] = {
      {"cptrendu", 61455, GetFaxOutDirectory()},
      {"reception", 61454, GetFaxInDirectory()},
  };
  for (const auto& implicit : services) {
    std::string directory = AddBackslash(implicit.directory);
    TraceMailLine("AddTwoServiceInList GetPathPelmor=>Path +ID_FAXOUT :", directory);
    if (!PathExists(directory)) {
      TraceMailLine("AddTwoServiceInList Path Not Exist");
      TraceMailLine("AddTwoServiceInList Path rempace by MG");
      // A missing fax directory is replaced by the work directory, so the service is still added.
      directory = workDirectory;
    }
    auto* service = new CService;
    service->ServiceName = implicit.name;
    service->Description = GetString(implicit.description);
    service->InPath = directory;
    service->OutPath = directory;
    service->TypeExtension = "TRO";
    service->ViaIn = MVIA_DOSGATEWAY;
    service->ViaOut = MVIA_DOSGATEWAY;
    ServiceList.AddServiceList(service);
  }
  TraceMailLine("AddTwoServiceInList END");
}

// The restart is handled first and does not affect the result, which is the state of the polling
// window alone.
int CListBoxTMail::ValideDate() {
  const std::string ini = router::DriverIniPath();
  const platform::LocalTime now = platform::ToLocalTime(platform::CurrentClock().Now());

  // Scheduled restart.
  const int timeMode = GetIniInt("System", "Time", 1, "");
  const int h = GetIniInt("System", "H", 3, "");
  if (router::RestartDue(timeMode, h, StartHour, now.hour)) {
    TraceMailLine("Time to Reboot");
    if (GetIniInt("System", "Active", 0, "") == 1) {
      TraceMailLine("Reboot");
      // The key is removed before restarting, because the hour may still match when the program
      // comes back or at the next check. Without this the restart would repeat: with Time 1 and H
      // 3, the key goes at the first check after 3:00 and returns at the first one after 4:00.
      platform::WriteProfileString(ini, "System", "Active", std::nullopt);
      router::SharedValues& shared = router::SharedState();
      // The mark is taken before the wait, so the two sides' restarts
      // never wait for each other.
      int free = 0;
      if (shared.restartInProgress.compare_exchange_strong(free, 1)) {
        host_.WaitEndOfPass(0);
        RestartWindows9x(GetIniInt("System", "Hard", 1, ""),
                         GetIniInt("System", "H", -1, ""));
        // WaitEndOfPass took both sides offline; this is reached only when the restart call
        // returned, so the mail side must be let go again.
        router::MailSideState().offline = 0;
        shared.restartInProgress = 0;
        // Nothing restarted: the fax side, which the wait took offline,
        // is started again rather than left stopped.
        WakeFaxSide();
      }
    }
  } else {
    // Arms the next restart as soon as the hour no longer matches.
    SetIniString("System", "Active", "1", ini);
  }

  // Polling window.
  std::string report;
  const int open = router::CheckPollingWindow(ini, now.hour * 60 + now.minute,
                                              &reportedBadWindow_, &report);
  if (!report.empty()) {
    TraceMailLine("ValideDate -> bad polling window ", reportedBadWindow_);
    AddLogLine(report, 1, "");
  }
  return open;
}

// Returns 0 only for a path that is set and not found; a null service or an empty path passes.
int CListBoxTMail::CheckDatabase(CService* service) {
  if (!service) return 1;
  std::string path = service->SvcText30;
  if (service->ViaIn == MVIA_MSMAIL) return 1;
  // For the Exchange connector these texts hold its directory settings,
  // not a database path.
  if (service->ViaIn == MVIA_EXCHANGE || service->ViaOut == MVIA_EXCHANGE) return 1;
  if (!path.empty()) {
    if (path.size() == 1) path += ":\\";
    TraceMailLine("Verify database of service", path);
    if (!PathExists(path)) return 0;
  }
  return 1;
}

int CListBoxTMail::CheckServiceDirectories(CService* service) {
  if (!service) return 0;
  // During a pass, directories that were found are remembered and not asked for again. Missing
  // ones are not remembered, so one that appears later in the pass is noticed.
  auto exists = [this](const std::string& path) {
    if (inPass_ && passDirectories_.count(path)) return true;
    if (!PathExists(path)) return false;
    if (inPass_) passDirectories_.insert(path);
    return true;
  };
  // This service needs only its output directory; the others need both.
  if (service->ServiceName == "emission") return exists(service->OutPath) ? 1 : 0;
  return exists(service->InPath) && exists(service->OutPath) ? 1 : 0;
}

void CListBoxTMail::MiseAJourCompteur(const std::string& /*serviceName*/,
                                      CMessage* message) {
  TraceMailLine("Mise\xE0JourCompteur -> Counter Incrementation ");
  router::MailCounters& counters = host_.Counters();
  if (message) {
    switch (message->Status) {
      case 0: ++counters.sent; break;
      case 2: ++counters.rejected; break;
      case 3: ++counters.converted; break;
      case 4: ++counters.incoming; break;
      default: break;
    }
  }
  // Runs for a null message too. A counter that reaches 9999 goes straight to 0; the exchange acts
  // only if the value is still 9999, so an increment from another thread is not overwritten. The
  // load after it catches a counter that was pushed beyond.
  for (auto* counter : {&counters.sent, &counters.rejected, &counters.converted,
                        &counters.incoming}) {
    int reached = 9999;
    counter->compare_exchange_strong(reached, 0);
    if (counter->load() > 9999) *counter = 0;
  }
}

// Writes one log line, worded by the first mark that matches, so the order of the tests decides
// when a subject holds several.
void CListBoxTMail::LogFaxStatus(CMessage* message, CService* service) {
  if (!message || !service) return;
  if (!message->QSAddrStatus.empty() && service->ViaIn != MVIA_EXCHANGE) {
    // Text without a leading number reads as 0 and is not logged; "0020" reads as 20 and is.
    const int status = static_cast<int>(
        static_cast<unsigned short>(std::strtol(message->QSAddrStatus.c_str(), nullptr, 10)));
    if (status != 20 && status != 21 && status != 33) return;
  }
  const std::string& subject = message->Subject;
  // Searching for an empty string succeeds in each subject, so an empty resource text must be
  // ruled out before it is used as a mark.
  const std::string rejected = GetString(61390);
  std::string text;
  if (subject.find("$Cover$") != std::string::npos) {
    text = GetString(61558);
  } else if (subject.find("$Letter$") != std::string::npos) {
    text = GetString(61559);
  } else if (subject.find("$CorvID$") != std::string::npos) {
    text = GetString(61560);
  } else if (!rejected.empty() && subject.find(rejected) != std::string::npos) {
    text = rejected;
  } else if (message->Sender.Name.find("Corvane") != std::string::npos) {
    text = GetString(61563);
  } else {
    text = GetString(61561);
    // The name is put in by text replacement, so a percent sign within it is never read as a
    // format.
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, message->Sender.Name);
  }
  AddLogLine(text, 1, "");
}
