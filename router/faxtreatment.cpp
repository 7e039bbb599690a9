// The fax side's treatment of one message: classification, printing
// through the conversion window and its result wait, final placement.
#include <cctype>
#include <chrono>
#include <ctime>
#include <thread>

#include "msgkit/fileitem.h"
#include "msgkit/inihelpers.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_printer.h"
#include "msgkit/sysutil_window.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/messages.h"
#include "platform/random.h"
#include "platform/registry.h"
#include "platform/spooler.h"
#include "router/context.h"
#include "router/convertwnd.h"
#include "router/faxloop.h"
#include "router/mainhost.h"
#include "router/settings.h"
#include "router/timers.h"
#include "router/trace.h"

namespace {

// Capitals without the dot, the form NameExtension returns; an entry in any other form would never
// match.
constexpr const char* kImageExtensions[] = {"TIF", "BMP", "JPG", "PCX", "DCX"};

std::string Upper(std::string text) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char above 127 can give.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The extension after the file name's last ".", in capitals; "" for none.
std::string NameExtension(const std::string& path) {
  const std::string name = FindFileName(path);
  const std::size_t dot = name.rfind('.');
  // A dot in first place marks a hidden name, not an extension: ".profile" gives "", while
  // "a.tar.gz" gives "GZ".
  if (dot == std::string::npos || dot == 0) return "";
  return Upper(name.substr(dot + 1));
}

bool IsImageExtension(const std::string& extension) {
  for (const char* image : kImageExtensions)
    if (extension == image) return true;
  return false;
}

bool SameText(const std::string& a, const std::string& b) { return msgkit::AnsiEqualNoCase(a, b); }

// Widens each byte with a zero high byte, so it is right for ASCII text only. The two closing zero
// bytes are the terminator: "MGW32" becomes 12 bytes.
std::string Utf16Text(const std::string& text) {
  std::string bytes;
  for (char c : text) {
    bytes.push_back(c);
    bytes.push_back('\0');
  }
  bytes.append(2, '\0');
  return bytes;
}

}  // namespace

// Returns a counted copy taken under the lock, so the window stays alive for the caller even when
// SetCurrentConversion drops it meanwhile. Callers take it once and work on that copy.
std::shared_ptr<router::CConvertWnd> CListBoxTFax::CurrentConversion() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return current_;
}

void CListBoxTFax::SetCurrentConversion(std::shared_ptr<router::CConvertWnd> conversion) {
  std::lock_guard<std::mutex> lock(mutex_);
  current_ = std::move(conversion);
}

// Passes an event to the running conversion and answers 0 on every path, also when no conversion
// is running. Event 60 is the number AttenteResultatConversion posts when a restart is due, and it
// must not reach the conversion.
int CListBoxTFax::OnConvMail(int event, int value) {
  if (event == 60) return 0;
  std::shared_ptr<router::CConvertWnd> conversion = CurrentConversion();
  if (!conversion) return 0;
  if (event == 6) {
    // The state is set before the kill. A wait loop that still read AttenteFinApp with the
    // application already gone could take the job as Finished.
    conversion->SetState(router::CConvertWnd::RestartRequested);
    conversion->KillRunningApp();
    CleanUpFiles(CurrentDocument, conversion->OutputName);
    return 0;
  }
  conversion->Dispatch(event, value);
  return 0;
}

// Counts ticks only while a conversion is current, and passes one on to it when PrintTimeOut is
// reached. With PrintTimeOut 3, two calls just count and the third calls Tick and starts again
// from 0. AttenteResultatConversion also zeroes the count, so every wait begins with the full
// allowance.
void CListBoxTFax::WatchdogTick() {
  std::shared_ptr<router::CConvertWnd> conversion = CurrentConversion();
  if (!conversion) return;
  if (++WatchdogTicks < PrintTimeOut) return;
  conversion->Tick([](int closed) {
    if (!closed) TraceFaxLine("CListBoxTFax->OnTimer() - TimeOut Expired...");
  });
  WatchdogTicks = 0;
}

void CListBoxTFax::CleanUpFiles(const std::string& document, const std::string& output) {
  // The LibreOffice lock file beside the document: ".~lock.NAME#".
  if (!document.empty()) {
    // Both separators are accepted, and a bare name gives an empty directory. "/in/a.doc" leads to
    // "/in/.~lock.a.doc#".
    const std::size_t slash = document.find_last_of("/\\");
    const std::string directory =
        slash == std::string::npos ? std::string() : document.substr(0, slash + 1);
    platform::DeleteFile(directory + ".~lock." + FindFileName(document) + "#");
  }
  // The pages of this conversion only; a bounded number of rounds, so a
  // file that cannot be deleted never makes it search for ever.
  for (int round = 0; round < 10; ++round) {
    CConvertFileList::DeletePages(output);
    const std::string name = FindFileName(output);
    const std::size_t dot = name.rfind('.');
    // The three characters before the dot are the page number that MakeOutputName puts there.
    // "ABCDE001.TIF" has its dot at 8, so the search is for "ABCDE*.TIF". A shorter name would
    // make dot - 3 wrap round, and an empty output also ends here.
    if (dot == std::string::npos || dot < 3) return;
    const std::string directory = output.substr(0, output.size() - name.size());
    std::vector<platform::FileEntry> entries;
    platform::FindFiles(directory.empty() ? std::string(".") : directory,
                        name.substr(0, dot - 3) + "*" + name.substr(dot), &entries);
    // The wildcard can match names that are not pages of this output, so IsPageFileOf decides
    // whether another round is needed.
    bool left = false;
    for (const auto& entry : entries)
      if (IsPageFileOf(entry.name, name.substr(0, dot - 3), name.substr(dot))) left = true;
    if (!left) return;
    PumpWaitingMessages(0);
  }
}

// Answers 1 when the file has to be printed by its application and 0 when it can go on as it is.
// It also changes the item: a file with an extension of the ASCII record becomes FILE_TEXT
// whatever type it had, which is why that test comes first.
int CListBoxTFax::FileItemIsGeneric(CFileItem* item) {
  if (Applications.IsAsciiFile(item->Path)) {
    TraceFaxLine("FileItemIsGeneric -> FileItem ", item->Path, " associed to ASCII format");
    item->Type = FILE_TEXT;
    return 0;
  }
  if (item->Type == FILE_TEXT || item->Type == FILE_FAX) {
    TraceFaxLine("FileItemIsGeneric -> FileItem ", item->Path, " has text or fax attribute");
    return 0;
  }
  // A ready page passes only when its format fits the configured hardware: TIFF for
  // StandardHardware, DCX for CasHardware. Otherwise it counts as generic.
  if (Settings.StandardHardware && item->Type == FILE_TIFFPAGE) {
    TraceFaxLine("FileItemIsGeneric -> FileItem ", item->Path, " has tif attribute");
    return 0;
  }
  if (Settings.CasHardware && item->Type == FILE_DCXPAGE) {
    TraceFaxLine("FileItemIsGeneric -> FileItem ", item->Path, " has dcx attribute");
    return 0;
  }
  return 1;
}

int CListBoxTFax::IsDriverPresent() {
  const bool present = conversions_.PrinterPresent(router::kRenderingPrinterName);
  TraceFaxLine(present ? "IsDriverPresent -> Driver NT Trobel present"
                       : "IsDriverPresent -> Driver NT Trobel not present");
  return present ? 1 : 0;
}

// Ends a conversion, for success and failure alike: the watchdog stops, the current conversion is
// dropped and the status text is stored. A caller that still needs the window afterwards must hold
// its own pointer, as AttenteResultatConversion does.
void CListBoxTFax::SetConversionStatus(CService*, CMessage* message, const std::string& status) {
  timers_.Kill(kWatchdogTimer);
  SetCurrentConversion(nullptr);
  message->Result.StatusText = status;
}

// Builds the name of the first page, such as "KQZTB001.TIF" behind the directory. The directory is
// joined as it stands, so it must end in a separator or be empty for the current one. The five
// letters and three digits are the shape CleanUpFiles takes apart again.
std::string CListBoxTFax::MakeOutputName(const std::string& directory,
                                         const std::string& extension) {
  std::string ext = extension;
  // "COVER" is a mark, not an extension: it gives a TIFF name whose first letter is replaced by
  // "_", as in "_QZTB001.TIF".
  const bool cover = extension == "COVER";
  if (cover) ext = ".TIF";
  // The seed changes only once a second, so it is the file search below, not the seed, that keeps
  // a name apart from those already on disk.
  platform::SeedRand15(static_cast<unsigned>(std::time(nullptr)));
  std::string letters;
  for (;;) {
    letters.clear();
    for (int i = 0; i < 5; ++i) letters.push_back(platform::RandomCapital());
    if (cover) letters[0] = '_';
    std::vector<platform::FileEntry> entries;
    // Looks for any file with these letters, not just page 001, so that the later pages of the new
    // document cannot run into old ones.
    platform::FindFiles(directory.empty() ? std::string(".") : directory,
                        letters + "*" + ext, &entries);
    if (entries.empty()) break;
  }
  return directory + letters + "001" + ext;
}

// Prepares the current user's Office 8.0 settings before an application of that family is started.
// The general values are written on every call; the Word or Excel default tree is copied only
// until its marker value is found.
void CListBoxTFax::WriteOffice97Values(const CListeExt& application) {
  using platform::RegKey;
  using platform::RegRoot;
  RegKey key;
  if (RegKey::Create(RegRoot::CurrentUser, "Software\\Microsoft\\Office\\8.0\\Common\\Assistant",
                     &key) == platform::RegResult::Ok)
    key.SetDword("AsstState", 6);
  if (RegKey::Create(RegRoot::CurrentUser, "Software\\Microsoft\\Office\\8.0\\Common\\UserInfo",
                     &key) == platform::RegResult::Ok) {
    // Written as binary because the bytes are already UTF-16 with their terminator.
    key.SetBinary("UserInitials", Utf16Text("MGW32"));
    key.SetBinary("UserName", Utf16Text("Trobel France"));
  }
  const std::string& name = application.DisplayName;
  if (name.find("Word") != std::string::npos) {
    std::string text;
    RegKey::Create(RegRoot::CurrentUser, "Software\\Microsoft\\Office\\8.0\\Word\\Options", &key);
    // "1" in StartWhatIsNew marks the tree as copied. A missing value and any other text both lead
    // to the copy.
    if (key.GetString("StartWhatIsNew", &text) != platform::RegResult::Ok || text != "1") {
      platform::CopyKeyTree(RegRoot::LocalMachine,
                            "SOFTWARE\\Microsoft\\Office\\8.0\\New User Settings\\Word",
                            RegRoot::CurrentUser, "Software\\Microsoft\\Office\\8.0\\Word");
      RegKey::Create(RegRoot::CurrentUser, "Software\\Microsoft\\Office\\8.0\\Word\\Options",
                     &key);
      // The marker comes after the copy, so a value in the copied tree cannot replace it and a
      // copy that was cut short is made again next time.
      key.SetString("StartWhatIsNew", "1");
    }
  } else if (name.find("Excel") != std::string::npos) {
    std::uint32_t basics = 0;
    RegKey::Create(RegRoot::CurrentUser,
                   "Software\\Microsoft\\Office\\8.0\\Excel\\Microsoft Excel", &key);
    // The same scheme as for Word, with the number 1 in Basics as the marker.
    if (key.GetDword("Basics", &basics) != platform::RegResult::Ok || basics != 1) {
      platform::CopyKeyTree(RegRoot::LocalMachine,
                            "SOFTWARE\\Microsoft\\Office\\8.0\\New User Settings\\Excel",
                            RegRoot::CurrentUser, "Software\\Microsoft\\Office\\8.0\\Excel");
      RegKey::Create(RegRoot::CurrentUser,
                     "Software\\Microsoft\\Office\\8.0\\Excel\\Microsoft Excel", &key);
      key.SetDword("Basics", 1);
    }
  }
}

int CListBoxTFax::IsRenderingDriverLoaded() {
  return conversions_.DriverLoaded() ? 1 : 0;
}

// Follows the conversion's state until it is Finished (answer 1) or has failed (answer 0, with
// "$0300" and the item name as status). The conversion reports through its state and its rearm
// request, and this loop alone turns those requests into new watchdog times. The local pointer
// keeps the window usable after SetConversionStatus has dropped the shared one.
int CListBoxTFax::AttenteResultatConversion(const std::string& name, CMessage* message,
                                            CService* service) {
  std::shared_ptr<router::CConvertWnd> conversion = CurrentConversion();
  if (!conversion) return 0;
  int result = 1;
  WatchdogTicks = 0;
  // Times are in milliseconds.
  timers_.Arm(kWatchdogTimer, 65000);
  TraceFaxLine("AttenteResultatConversion -> Waiting for driver information (1 min)");
  int state = conversion->SettledState();
  bool driverCheck = false;
  const std::string failed = "$0300" + name;
  while (state != router::CConvertWnd::Finished && result == 1) {
    state = conversion->SettledState();
    // Sleeps only when no rearm request is pending, so a request is served at once. The state was
    // read before the sleep; a change during it is handled in the next pass.
    if (conversion->RearmRequest() == 0) conversion->WaitForChange(50);
    const int rearm = conversion->RearmRequest();
    switch (state) {
      case router::CConvertWnd::AttenteStartImpression:
        if (rearm == 1) {
          // Each request must be cleared when served. Left standing, it would re-arm the watchdog
          // on every pass, so it could never expire, and the loop would no longer sleep.
          conversion->ClearRearmRequest();
          timers_.Kill(kWatchdogTimer);
          TraceFaxLine("AttenteResultatConversion -> TimeOut set to 60s");
          timers_.Arm(kWatchdogTimer, 60000);
          driverCheck = true;
        }
        // Once the driver is seen in memory the job gets a fresh 60 seconds. Clearing driverCheck
        // limits this to once per request.
        if (driverCheck && IsRenderingDriverLoaded()) {
          timers_.Kill(kWatchdogTimer);
          TraceFaxLine("AttenteResultatConversion -> TimeOut set to 60s (driver in memory)");
          timers_.Arm(kWatchdogTimer, 60000);
          driverCheck = false;
        }
        break;
      case router::CConvertWnd::ImpressionEnCours:
        if (rearm == 1) {
          conversion->ClearRearmRequest();
          timers_.Kill(kWatchdogTimer);
          // While printing, each request from the conversion gives it another 40 seconds.
          timers_.Arm(kWatchdogTimer, 40000);
        }
        break;
      case router::CConvertWnd::ToBeKilled:
      case router::CConvertWnd::AppGone:
        conversion->KillRunningApp();
        TraceFaxLine("AttenteResultatConversion -> Application killed");
        SetConversionStatus(service, message, failed);
        // Uses the local pointer, because SetConversionStatus has just cleared the shared one.
        CleanUpFiles(CurrentDocument, conversion->OutputName);
        result = 0;
        break;
      // Reached through event 6 in OnConvMail, which has already cleaned up the files.
      case router::CConvertWnd::RestartRequested:
        conversion->KillRunningApp();
        TraceFaxLine("AttenteResultatConversion -> Windows kill");
        SetConversionStatus(service, message, failed);
        result = 0;
        // -1 is the default for a missing entry: without "H" in [System] the message is rejected
        // but no restart is started.
        if (GetIniInt("System", "H", -1, "") != -1) {
          TraceFaxLine("AttenteResultatConversion -> Windows restart in 1 minute");
          platform::PostConvMail(60, 0);
          router::FaxSideState().offline = 1;
          // The flag the restart is asked for with, not the conversion state of the same name.
          RestartRequested = 1;
        }
        break;
      case router::CConvertWnd::AttenteFinApp:
      case router::CConvertWnd::KillAndAttenteFinApp: {
        if (rearm == 1) {
          conversion->ClearRearmRequest();
          timers_.Kill(kWatchdogTimer);
          timers_.Arm(kWatchdogTimer, 15000);
          TraceFaxLine("AttenteResultatConversion -> waiting driver's terminaison");
          driverCheck = true;
        }
        // The flag may still be set from AttenteStartImpression, so the wait for the driver to
        // unload can happen here without a new request.
        if (driverCheck) {
          driverCheck = false;
          TraceFaxLine("Waiting unload TrobelFax driver");
          // Bounded by the child time-out: a driver that never lets go
          // must not hold the fax side for ever.
          const std::int64_t limit =
              platform::CurrentClock().MonotonicMillis() +
              static_cast<std::int64_t>(msgkit::ChildTimeOutSeconds(router::DriverIniPath())) * 1000;
          while (IsRenderingDriverLoaded() &&
                 platform::CurrentClock().MonotonicMillis() < limit)
            platform::CurrentClock().Sleep(20);
          TraceFaxLine("TrobelFax driver unloaded of memory");
          if (CurrentConversion()) {
            if (!conversion->IsProcessKnown()) {
              timers_.Kill(kWatchdogTimer);
              TraceFaxLine("Temporisation : 10s");
              timers_.Arm(kWatchdogTimer, 10000);
            } else {
              PumpWaitingMessages(0);
              TraceFaxLine("Message rejected (Window has no handle)");
              SetConversionStatus(service, message, failed);
              result = 0;
              break;
            }
          }
        }
        // Only AttenteFinApp ends in success when the application has gone. KillAndAttenteFinApp
        // stays in the loop until the state changes.
        if (!conversion->Isapparunning() && state == router::CConvertWnd::AttenteFinApp)
          state = router::CConvertWnd::Finished;
        break;
      }
      default:
        break;
    }
  }
  // The page count is stored for a failed job as well.
  message->Result.Code = conversion->Pages();
  timers_.Kill(kWatchdogTimer);
  if (result == 0) SetCurrentConversion(nullptr);
  return result;
}

// Treats the files of a message in two passes: the first checks that each can be handled, the
// second prints those that need it and redirects the items to the results. Answers 1 with status
// "0000", or 0 with "$0300" (conversion failed), "$0301" (no printer), "$0302" (unknown format) or
// "$0303" (already rejected).
int CListBoxTFax::TraitementMessage(CService* service, CMessage* message) {
  SetCurrentConversion(nullptr);
  // The rejections below set Status to 2, so a message that comes back is refused here without
  // another attempt.
  if (message->Status == 2) {
    SetConversionStatus(service, message, "$0303");
    TraceFaxLine("Message rejected -> this one has allready generate a problem");
    ShowProgress(0, 0);
    return 0;
  }
  std::vector<std::string> problems;
  // Closes the file list and logs the problems it reports; clearing them keeps a later call from
  // logging them twice.
  auto finish = [&](bool success) {
    fileList_.Finish(message, service, success, &problems);
    for (const std::string& problem : problems) AddLogLine(problem, 1, "");
    problems.clear();
  };
  if (!IsDriverPresent()) {
    SetConversionStatus(service, message, "$0301");
    finish(false);
    message->Status = 2;
    return 0;
  }
  AddLogLineId(22, 1, "");

  // All files are checked before any is printed, so one unknown format rejects the message without
  // starting an application.
  for (auto& file : message->Files) {
    if (!file) continue;
    if (FileItemIsGeneric(file.get()) == 1 && !Applications.FindApplicationForFile(file->Path)) {
      const std::string extension = NameExtension(file->Path);
      if (!extension.empty() && IsImageExtension(extension)) {
        // With StandardHardware set, this type makes FileItemIsGeneric answer 0 in the second
        // pass, so the image is not printed.
        file->Type = FILE_TIFFPAGE;
        continue;
      }
      AddLogLineId(61535, 1, "");
      TraceFaxLine("TraitementMessage -> Message Rejected. File format unknown");
      ShowProgress(0, 0);
      SetConversionStatus(service, message, "$0302" + file->Name);
      message->Status = 2;
      AddLogLineId(61416, 1, "");
      return 0;
    }
  }

  const std::string outDirectory = service->OutPath;
  for (auto& file : message->Files) {
    if (!file) continue;
    CFileItem& item = *file;
    ShowProgress(4, 0);
    TraceFaxLine("TraitementMessage -> FileItem ", item.Path, " in process");
    // CleanUpFiles gets the document from here, both in OnConvMail and in the wait.
    CurrentDocument = item.Path;
    std::string output;
    if (Settings.StandardHardware)
      output = MakeOutputName(outDirectory, SameText(item.Name, "CoverPage") ? "COVER" : ".TIF");
    else
      output = MakeOutputName(outDirectory, ".DCX");
    if (FirstDocument) FirstOutput = output;
    FirstDocument = 0;

    // Copied before Name, Path and Type are replaced below, because the file list must receive the
    // source file and not the result.
    const CFileItem before = item;
    bool printed = false;
    if (FileItemIsGeneric(&item) == 1) {
      TraceFaxLine("TraitementMessage -> Generic File : conversion supplied");
      CListeExt* application = Applications.FindApplicationForFile(item.Path);
      bool failed = false;
      bool printError = false;
      // Possible in spite of the first pass, which lets images through without an application.
      if (!application) {
        TraceFaxLine("TraitementMessage -> File extention of ", item.Path, " unknow");
        SetConversionStatus(service, message, "$0302" + item.Name);
        AddLineId(61460, 1, "");
        failed = true;
      } else {
        TraceFaxLine("TraitementMessage -> File extention associed to ", application->DisplayName,
                     ", conversion in process");
        if (application->Family.find("MS Office 97") != std::string::npos)
          WriteOffice97Values(*application);
        auto conversion = std::make_shared<router::CConvertWnd>(conversions_);
        conversion->SetProgress([this](int kind, int value) { ShowProgress(kind, value); });
        // Published before DoConvert, so that events arriving while the application starts already
        // find the conversion.
        SetCurrentConversion(conversion);
        host_.ShowConversionProgress(1);
        AddLogLineIdText(61446, item.Name, 1, "");
        // Kept so that the user's default printer can be put back after the job, whether it
        // succeeded or not.
        const std::string savedPrinter = GetDefaultPrinterName();
        if (!conversion->DoConvert(item.Path, output, Settings, *application)) {
          TraceFaxLine("TraitementMessage -> Cannot execute ", item.Path);
          SetConversionStatus(service, message, "$0300" + item.Name);
          AddLogLineId(61459, 1, "");
          failed = true;
        } else if (!AttenteResultatConversion(item.Name, message, service)) {
          TraceFaxLine("TraitementMessage -> Print Job Error");
          failed = true;
          printError = true;
        }
        if (!savedPrinter.empty()) SetDefaultPrinterName(savedPrinter);
        printed = !failed;
      }
      // The first failing file rejects the whole message; the files after it are not touched.
      if (failed) {
        AddLogLineId(61568, 1, "");
        AddLogLineId(61533, 1, "");
        TraceFaxLine("TraitementMessage -> Message Rejected");
        // Set only when the job was started and then failed. An application that could not be
        // started leaves the printer in place.
        if (printError) {
          // The next cycle finds no printer and installs it again.
          if (platform::DeletePrinter(router::kRenderingPrinterName) == 0)
            TraceFaxLine("TraitementMessage -> Printer Deleted");
          else
            TraceFaxLine("TraitementMessage -> Printer Not Deleted");
        }
        finish(false);
        CConvertFileList::DeletePages(output);
        ShowProgress(0, 0);
        message->Status = 2;
        SetCurrentConversion(nullptr);
        return 0;
      }
    }
    TraceFaxLine("TraitementMessage -> FileItem ", item.Path, " processed");
    fileList_.AddFile(before);
    // A printed item now stands for its first page file. One that was not printed keeps its name
    // and only gets the path in the output directory; nothing is copied here.
    if (printed) {
      item.Name = FindFileName(output);
      item.Path = output;
      item.Type = Settings.StandardHardware ? FILE_TIFFPAGE : FILE_DCXPAGE;
    } else {
      item.Path = outDirectory + FindFileName(item.Path);
    }
    ShowProgress(5, 0);
  }
  TraceFaxLine("TraitementMessage -> Message correctly traited");
  // Also stops the watchdog and drops the last conversion, before the file list is closed.
  SetConversionStatus(service, message, "0000");
  finish(true);
  ShowProgress(1, 0);
  return 1;
}
