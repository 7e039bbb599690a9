// faxloop: CListBoxTFax, the fax side of the router: the lower activity
// list of the main window ("Conversion Activity", 262).  It polls the
// conversion queue ("$CV" of msglink) with its own timers, renders the
// attachments of each queued message through their "FaxConvert" verb into
// the rendering printer, and hands the message with its pages to the fax
// server (srvlink), or back to the mail side ("$CP").
//
//   router::ManualTimerSource timers;          // or QtTimerSource
//   router::StdThreadStarter threads;
//   router::HeadlessMainHost host;
//   router::SystemConversionHost conversions;  // or a scripted host
//   CListBoxTFax fax(timers, threads, host, conversions);
//   router::FaxSideState().environmentOk = 1;
//   fax.StartCapture();
//   fax.OnConvMail(5, 0);                      // main thread
//
// Timers (all in the timer source's thread): 1 the poll tick (833 ms; the
// countdown counts these ticks, polling value x 1000 / 833 rounded up, so
// the configured seconds pass), 2 the one-shot start (1000 ms), 3 the
// conversion watchdog.  The loop's rules are the mail side's (mailloop.h):
// the side is marked busy atomically before its worker starts, so timers 1
// and 2 back to back give one pass.
//
// A pass (CaptureMessage) goes over the services of SERVFAX.DAT; for each
// message fetched from "$CV" it runs TraitementMessage and delivers the
// message to srvlink, or returns a rejected or undeliverable one through
// "$CP" (status "$0300" or "$" + the fax server's status) and wakes the
// mail side.  A message that can neither be delivered nor returned is
// stored whole in DATA/HELD/ (router::HoldMessage) and reported once; only
// then is its fetched record (S33) deleted.  An unreadable CFGAPP.DAT ends
// the pass before any fetch, so messages wait instead of being rejected.
// Nothing restarts the machine: a requested restart clears the request
// and starts the mail side again.
//
// The treatment (faxtreatment.cpp): every attachment is classified
// (FileItemIsGeneric, the installed applications, the image extensions TIF
// BMP JPG PCX DCX after the last "."), printed through CConvertWnd and
// AttenteResultatConversion, or passed unchanged; CConvertFileList puts
// the files in their place.  Status texts: "0000", "$0300"+name,
// "$0301", "$0302"+name, "$0303".
//
// Ownership: borrows the timer source, thread starter, host and conversion
// host; destroy it only when its pass has ended and the thread starter was
// joined.  The current conversion is shared (shared_ptr) between the worker
// and the main thread, so it lives until both are done with it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "router/activity.h"
#include "router/convertfilelist.h"
#include "router/faxside.h"
#include "router/filtre.h"
#include "router/installedapps.h"
#include "router/listservice.h"

class CMessage;
class CMovDriver;
class CService;
class CFileItem;

namespace router {
class TimerSource;
class ThreadStarter;
class MainHost;
class ConversionHost;
class CConvertWnd;

// Builds a connector's driver ("libmsglink.so", "libsrvlink.so") on a
// service and a message; nullptr when it cannot.
using FaxDriverFactory =
    std::function<CMovDriver*(const std::string& library, CService*, CMessage*)>;
}  // namespace router

class CListBoxTFax : public CListBoxActivity, public router::FaxSide {
 public:
  static constexpr int kPollTimer = 1;
  static constexpr int kStartTimer = 2;
  static constexpr int kWatchdogTimer = 3;
  static constexpr int kPollMillis = 833;
  static constexpr int kStartMillis = 1000;

  CListBoxTFax(router::TimerSource& timers, router::ThreadStarter& threads,
               router::MainHost& host, router::ConversionHost& conversions);
  ~CListBoxTFax() override;
  CListBoxTFax(const CListBoxTFax&) = delete;
  CListBoxTFax& operator=(const CListBoxTFax&) = delete;

  // ---- the loop ----
  void StartCapture() override;
  void StopTimers() override;
  void KillPassTimers();
  void ArmPollTimer();
  void ArmStartTimer();
  void OnTimer(int id);
  static int CaptureThread(CListBoxTFax* list);
  int OnConvMail(int event, int value) override;
  // Poll ticks for a polling value in seconds.
  static int CountdownTicks(int seconds);

  // ---- one pass ----
  void CaptureMessage();
  int GetDriverIn(CMovDriver** driver, CService* service, CMessage* message);
  int GetDriverOut(CMovDriver** driver, CService* service, CMessage* message);
  void WakeMailSide();
  void ShowProgress(int kind, int value);
  int ValideDate();

  // ---- the treatment ----
  int TraitementMessage(CService* service, CMessage* message);
  int FileItemIsGeneric(CFileItem* item);
  int IsDriverPresent();
  void SetConversionStatus(CService* service, CMessage* message, const std::string& status);
  static std::string MakeOutputName(const std::string& directory, const std::string& extension);
  int AttenteResultatConversion(const std::string& name, CMessage* message, CService* service);
  int IsRenderingDriverLoaded();
  static void WriteOffice97Values(const CListeExt& application);
  // Deletes the current output's pages and the document's lock file.
  static void CleanUpFiles(const std::string& document, const std::string& output);

  // The conversion the events go to (none between conversions).
  std::shared_ptr<router::CConvertWnd> CurrentConversion() const;
  void SetCurrentConversion(std::shared_ptr<router::CConvertWnd> conversion);

  void SetDriverFactory(router::FaxDriverFactory factory);

  // Members in declaration order.
  CListService ServiceList;
  CListeAppli Applications;
  CFiltre Settings;
  std::string CurrentDocument;
  std::string FirstOutput;
  std::atomic<int> RestartRequested{0};
  int StartHour = 0;
  int FirstDocument = 1;
  int PrintTimeOut = 1;
  std::atomic<int> WatchdogTicks{0};

 private:
  bool LaunchPass();
  CMovDriver* BuildDriver(const char* what, const std::string& library, CService* service,
                          CMessage* message);
  void ProcessService(CService& copy, int* cycle);
  bool HoldUndeliverable(CMessage* message, const std::string& why);
  void WatchdogTick();
  void RequestRestartOnce();

  router::TimerSource& timers_;
  router::ThreadStarter& threads_;
  router::MainHost& host_;
  router::ConversionHost& conversions_;
  mutable std::mutex mutex_;
  std::shared_ptr<router::CConvertWnd> current_;
  router::FaxDriverFactory factory_;
  std::string reportedBadWindow_;
  CConvertFileList fileList_;
};
