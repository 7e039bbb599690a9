// configcheck: the configuration check that runs before the router's two
// sides start, the choice of the message table, and the pages it asks the
// administrator to fill in.
//
//   ConfigurationCheck check;
//   check.SetSheetRunner(runner);           // runs the property sheet
//   check.SetScreen(true);                  // a person can see the sheet
//   if (!check.OnParamtresConfig()) { the program ends; }
//
// OnParamtresConfig() -> 1 when the router may start, 0 when the program
// must end:
//   1. both sides' environment-OK flags := 1; DATA/SERVMAIL.DAT created
//      empty when missing and loaded; unreadable: alert 33643, 0.
//   2. no service: EmailPageShown := 1, the E-Mail page is asked for with
//      its language choice hidden, and the "complete" flag := 1.
//   3. [Corvane] PathFaxout empty: EmailPageShown := 1, complete := 0.
//   4. PositionneTable().
//   5. DATA/CFGAPP.DAT created empty when missing, the installed
//      applications loaded; unreadable: alert 51441, 0; none: complete := 0
//      and the Applications page is asked for.
//   6. FILTRE.DAT that cannot be loaded: complete := 0, the Rendering page.
//   7. When a page was asked for: with VerifyConfigAtStart and a screen the
//      sheet runs; not OK: 0 when complete is 1 (only the E-Mail page was
//      missing) or the fax server path is empty; after OK (or a Cancel that
//      did not end the check) the applications are loaded again (failure:
//      alert 51441, 0; none: only a trace line) and FILTRE.DAT too (failure:
//      0).  Without VerifyConfigAtStart, or without a screen, the sheet is
//      not run: every missing piece is logged (SetLog) and the check ends
//      with 0 only when the fax server path is empty.
//   8. SERVFAX.DAT created empty when missing, then CreateServiceForTFax()
//      and loaded: unreadable alert 51441, empty alert 5; neither ends it.
//   9. 1.
// Trace lines "OnParamtresConfig -> ..." go to the mail-side trace.
//
// PositionneTable(): the table file is "table" + [intl] sLanguage + ".msg"
// ("tableenu.msg" when the value is empty) and VeriFichierTable checks it.
// A value that is not one of the language codes the gateway knows
// (KnownLanguageCode, msgkit/msgtablename.h: deu, enu, esp, fra, ita, in any case) never
// becomes part of a file name: it counts as a missing table.  The table
// path in force (MsgTablePath(), router/msgtable.h) follows the same rule.
// VeriFichierTable(name): when InstallDirectory() + name does not exist
// (found without regard to case), the mail side's environment-OK flag := 0
// and alert 33604 ("TAB file failure."); the fax side is not affected.
//
// The installed applications are read through SetApplicationsLoader: a
// function that loads DATA/CFGAPP.DAT and gives 1 (read) or 0 (unreadable)
// and the number of applications.  The default loads a CListeAppli
// (router/installedapps.h) and counts its records.
//
// Threads: the main thread, once, before either side starts.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The pages the check can ask for.
enum class ConfigSheetPage { applications, rendering, email };

// One run of the property sheet: its pages in the order added.
struct ConfigSheetRun {
  std::vector<ConfigSheetPage> pages;
  bool hideLanguage = false;  // the E-Mail page hides its language choice
};

// Runs the sheet modally: 1 when it was closed with OK, else 0.
using ConfigSheetRunner = std::function<int(const ConfigSheetRun& run)>;
// Loads the installed applications: 1 read, 0 unreadable; *count set.
using ApplicationsLoader = std::function<int(int* count)>;

class ConfigurationCheck {
 public:
  ConfigurationCheck();

  void SetSheetRunner(ConfigSheetRunner runner) { runner_ = std::move(runner); }
  void SetApplicationsLoader(ApplicationsLoader loader) { loader_ = std::move(loader); }
  // Whether a person can see a sheet (false: the sheet is never run).
  void SetScreen(bool screen) { screen_ = screen; }
  // Where a missing piece is reported when the sheet is not run.
  void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

  int OnParamtresConfig();
  void PositionneTable();
  void VeriFichierTable(const std::string& name);

  // The sheet run asked for by the last check (empty when none).
  const ConfigSheetRun& LastRun() const { return lastRun_; }

 private:
  int LoadApplications(int* count);
  void Log(const std::string& text);

  ConfigSheetRunner runner_;
  ApplicationsLoader loader_;
  std::function<void(const std::string&)> log_;
  bool screen_ = false;
  ConfigSheetRun lastRun_;
};

// The default applications loader (see the top).
int ReadInstalledApplicationCount(int* count);
