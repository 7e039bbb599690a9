// convertwnd: the printing of one attachment through its application into
// the rendering printer, and the state machine that follows it.
//
//   router::SystemConversionHost host;            // or a scripted host
//   auto conversion = std::make_shared<CConvertWnd>(host);
//   if (!conversion->DoConvert(document, output, settings, app)) ...
//   conversion->Dispatch(5, 0);                  // "ConvMail" events
//   conversion->Dispatch(-1, 0);                 // a watchdog tick
//
// ConversionHost is what the state machine needs of the system: start the
// document's "FaxConvert" verb (the start result: 42 started, 2 no such
// file or program, 31 no verb for the file's class), whether the started
// program is known and still running, ask it to close (SIGTERM to its
// process group), kill it (SIGKILL to the group, collected once), whether
// the rendering printer exists, and whether the rendering driver holds its
// mark (mgw-faxdrv's lock).  SystemConversionHost does it for real: the
// class of ".EXT" and its shell\FaxConvert\command in the HKCR hive, split
// by platform::SplitCommandTemplate, run as a platform::Process leading
// its own group.
//
// States: 0 waiting for the print job, 1 printing, 2 to be killed (failed),
// 3 waiting for the application's end, 4 done, 5 application gone before
// the end (failed), 6 restart requested (failed), 7 error, application
// killed, waiting for its end.  Events: 5 new document, 1 new page, 2
// working, 3 end of conversion, 0 and 4 errors; any other is ignored.
// Every change sets the re-arm request, which the waiting worker clears.
// Pages() counts the new-document and new-page events of this conversion.
// The kill count (applications the watchdog decided to kill) and the
// no-handle flag are process-wide; after three kills a hung application
// asks for a restart (state 6) instead.
//
// Threads: Dispatch and Tick run in the main thread, the wait in the
// worker; the state is atomic and WaitForChange sleeps on a condition that
// every change signals.  A step may pass through a state on its way to
// another (a tick asks the top window to close, which marks the program to
// be killed, then finds no program at all): the worker reads the state
// with SettledState, which waits for the step to end.  KillRunningApp may be called from both threads: the
// kill and the close happen once, under the object's lock.  Callers share
// the object through a shared_ptr, so it lives until both are done.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CFiltre;
class CListeExt;

namespace router {

class ConversionHost {
 public:
  virtual ~ConversionHost() = default;
  // Starts the verb on the document; the start result (below 32: failed).
  virtual int StartVerb(const std::string& document) = 0;
  // A program was started and is not yet killed or collected.
  virtual bool ProcessKnown() = 0;
  // The started program still runs.
  virtual bool IsAlive() = 0;
  // Asks the program to end (its group gets SIGTERM).
  virtual void Close() = 0;
  // Ends the program and its group at once and collects it.
  virtual void Kill() = 0;
  virtual bool PrinterPresent(const std::string& name) = 0;
  virtual bool DriverLoaded() = 0;
};

class SystemConversionHost : public ConversionHost {
 public:
  SystemConversionHost();
  ~SystemConversionHost() override;
  int StartVerb(const std::string& document) override;
  bool ProcessKnown() override;
  bool IsAlive() override;
  void Close() override;
  void Kill() override;
  bool PrinterPresent(const std::string& name) override;
  bool DriverLoaded() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The "FaxConvert" command of a document's class, from the HKCR hive: the
// class named by ".EXT" and its shell\FaxConvert\command; false when the
// extension or the verb is not registered.
bool FaxConvertCommand(const std::string& document, std::string* command);

inline constexpr const char* kRenderingPrinterName = "Mail Rendering Subsystem";
inline constexpr int kStartedResult = 42;

class CConvertWnd {
 public:
  enum State {
    AttenteStartImpression = 0,
    ImpressionEnCours = 1,
    ToBeKilled = 2,
    AttenteFinApp = 3,
    Finished = 4,
    AppGone = 5,
    RestartRequested = 6,
    KillAndAttenteFinApp = 7,
  };
  static constexpr int kTick = -1;  // Dispatch's event for a watchdog tick

  explicit CConvertWnd(ConversionHost& host);
  CConvertWnd(const CConvertWnd&) = delete;
  CConvertWnd& operator=(const CConvertWnd&) = delete;

  // Writes the driver's output settings, makes the rendering printer the
  // default and starts the verb.  0 when the printer is missing or the
  // program could not be started.
  int DoConvert(const std::string& document, const std::string& output,
                const CFiltre& settings, const CListeExt& application);
  // One "ConvMail" event (kTick: a watchdog tick).  `progress` receives
  // the progress updates (kind, value); may be empty.
  void Dispatch(int event, int value);
  // A watchdog tick as the fax side's timer gives it: the top window asked
  // to close (its result goes to `closed`, before the tick's step), then
  // the tick's step, both as one step.
  void Tick(const std::function<void(int closed)>& closed);
  int TopWindowKill();
  void KillRunningApp();
  int Isapparunning();
  int IsProcessKnown();

  int GetState() const { return state_.load(); }
  // The state between two steps: never one that a step passes through on
  // its way (the wait runs in another thread and would act on it).
  int SettledState();
  void SetState(int state);
  int RearmRequest() const { return rearm_.load(); }
  void ClearRearmRequest() { rearm_ = 0; }
  int Pages() const { return pages_.load(); }
  int Page() const { return page_.load(); }
  int Percent() const { return percent_.load(); }
  // Sleeps until the state or the re-arm request changes, at most `millis`.
  void WaitForChange(int millis);

  // Where progress updates go (kind, value); set before DoConvert.
  void SetProgress(std::function<void(int, int)> progress) { progress_ = std::move(progress); }

  std::string Document;
  std::string OutputName;
  int StartResult = 0;
  int StartHidden = 0;
  int MayBeKilled = 0;

  // Process-wide values (tests reset them).
  static int KillCount();
  static void ResetProcessWide();

 private:
  void Step(int event, int value);
  void Change(int state);
  void Rearm();
  void KillLadder(const char* stateName);
  void Show(int kind, int value);

  ConversionHost& host_;
  std::atomic<int> state_{0};
  std::atomic<int> rearm_{0};
  std::atomic<int> percent_{0};
  std::atomic<int> page_{0};
  std::atomic<int> pages_{0};
  int topAttempts_ = 0;
  int ticks_ = 0;
  int appThread_ = 0;  // non-zero while the started program can be asked to close
  std::mutex killMutex_;
  std::mutex stepMutex_;  // held through each Dispatch and Tick
  std::mutex waitMutex_;
  std::condition_variable changed_;
  std::uint64_t generation_ = 0;
  std::function<void(int, int)> progress_;
};

}  // namespace router

using router::CConvertWnd;
