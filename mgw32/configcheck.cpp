/*
 * Decides whether the program may start by going through the service files, the fax path, the
 * message table, the installed applications and the rendering settings in a fixed order. What is
 * lacking is gathered on the way as pages, texts and a flag, and one later step turns these into
 * either a property sheet or log lines. An unreadable SERVMAIL.DAT or CFGAPP.DAT ends the check at
 * once, whereas an empty one only adds to what is gathered. The environment flags of the router
 * sides are shared state: both are set first, and the table check can then clear the mail one.
 */
#include "mgw32/configcheck.h"

#include "msgkit/alarme.h"
#include "msgkit/msgtablename.h"
#include "msgkit/sysutil_dirs.h"
#include "platform/fs.h"
#include "router/context.h"
#include "router/convservice.h"
#include "router/filtre.h"
#include "router/installedapps.h"
#include "router/listservice.h"
#include "router/mainhost.h"
#include "router/settings.h"
#include "router/trace.h"

namespace {

constexpr unsigned kCaption = 2;
constexpr unsigned kNoServiceConfigured = 5;
constexpr unsigned kTableFailure = 33604;
constexpr unsigned kServiceFileUnreadable = 33643;
constexpr unsigned kDiskReadError = 51441;

void Trace(const std::string& text) { TraceMailLine("OnParamtresConfig -> ", text); }

}  // namespace

// The count is written even when loading fails, so a caller has to test the returned value before
// it uses the number.
int ReadInstalledApplicationCount(int* count) {
  CListeAppli applications;
  const int loaded = applications.LoadApplications();
  *count = static_cast<int>(applications.Applications().size());
  return loaded;
}

ConfigurationCheck::ConfigurationCheck() : loader_(ReadInstalledApplicationCount) {}

int ConfigurationCheck::LoadApplications(int* count) {
  *count = 0;
  // Without a loader the result is 0, which the callers treat like an unreadable file. The count
  // was zeroed before, so a loader that fails without writing leaves no old number behind.
  return loader_ ? loader_(count) : 0;
}

void ConfigurationCheck::Log(const std::string& text) {
  TraceMailLine("OnParamtresConfig -> ", text);
  if (log_) log_(text);
}

int ConfigurationCheck::OnParamtresConfig() {
  // Cleared first, so that an early return cannot leave the sheet of a previous check visible
  // through LastRun().
  lastRun_ = ConfigSheetRun{};
  router::MailSideState().environmentOk = 1;
  router::FaxSideState().environmentOk = 1;
  const std::string data = router::DataDirectory();

  // 1. The mail services.
  CreateFileIfMissing(data + "SERVMAIL.DAT");
  CListService services;
  if (!services.LoadService(data + "SERVMAIL.DAT")) {
    Trace("Load Service File : FAILED");
    ShowAlarmeIds(kCaption, kServiceFileUnreadable);
    return 0;
  }
  Trace("Load Service File : OK");
  ConfigSheetRun run;
  // Ends up true only when step 2 found no mail service and steps 3, 5 and 6 found nothing
  // lacking, since each gap there clears it again. Step 7 reads it to tell whether a cancelled
  // sheet ends the program.
  bool complete = false;
  std::vector<std::string> missing;
  // 2. No mail service: the E-Mail page, without its language choice.
  if (services.GetCount() == 0) {
    Trace("Service File : EMPTY");
    Trace("Ask Config Identity : ");
    router::SetEmailPageShown(true);
    run.pages.push_back(ConfigSheetPage::email);
    run.hideLanguage = true;
    complete = true;
    missing.push_back("no mail service is configured in SERVMAIL.DAT");
  }
  // 3. The fax server path.
  const bool faxPathEmpty = GetFaxOutDirectory().empty();
  // This gap asks for no page of its own; it counts in step 7 only when another step has asked for
  // one.
  if (faxPathEmpty) {
    Trace("Path server fax empty : ");
    router::SetEmailPageShown(true);
    complete = false;
    missing.push_back("Driver.ini [Corvane] PathFaxout is empty");
  }
  // 4. The message table.
  PositionneTable();
  // 5. The installed applications.
  CreateFileIfMissing(data + "CFGAPP.DAT");
  int applications = 0;
  if (!LoadApplications(&applications)) {
    Trace("Load APP File : FAILED");
    ShowAlarmeIds(kCaption, kDiskReadError);
    return 0;
  }
  if (applications == 0) {
    Trace("Load APP File : EMPTY");
    complete = false;
    run.pages.push_back(ConfigSheetPage::applications);
    missing.push_back("no application is installed in CFGAPP.DAT");
  } else {
    Trace("Load APP File : OK");
  }
  // 6. The rendering settings.
  CFiltre filter;
  if (!filter.LoadFiltre("")) {
    complete = false;
    run.pages.push_back(ConfigSheetPage::rendering);
    missing.push_back("the rendering settings FILTRE.DAT cannot be loaded");
  } else {
    Trace("Load SYSTEM FAX File : OK");
  }
  // 7. The sheet, for what is missing.
  if (!run.pages.empty()) {
    if (router::VerifyConfigAtStart() && screen_) {
      lastRun_ = run;
      // Without a runner the sheet counts as cancelled.
      const int ok = runner_ ? runner_(run) : 0;
      if (ok != 1) {
        if (complete) {
          Trace("CANCEL new OnPARAMCONFIG : EXIT");
          return 0;
        }
        if (faxPathEmpty) {
          Trace("CANCEL new APP : EXIT");
          return 0;
        }
      }
      if (!LoadApplications(&applications)) {
        Trace("Load APP File : FAILED");
        ShowAlarmeIds(kCaption, kDiskReadError);
        return 0;
      }
      if (applications == 0) Trace("Load APP File : EMPTY");
      if (!filter.LoadFiltre("")) return 0;
    } else {
      Trace("no verif config OnPARAMCONFIG : test path pelmor");
      for (const std::string& piece : missing) Log("Configuration incomplete: " + piece);
      if (faxPathEmpty) {
        Trace("no verif config OnPARAMCONFIG : path empty --> quit");
        return 0;
      }
    }
  }
  // 8. The conversion service.
  CreateFileIfMissing(data + "SERVFAX.DAT");
  CreateServiceForTFax();
  CListService fax;
  if (!fax.LoadService(data + "SERVFAX.DAT")) {
    ShowAlarmeIds(kCaption, kDiskReadError);
  } else if (fax.GetCount() == 0) {
    ShowAlarmeIds(kCaption, kNoServiceConfigured);
  }
  return 1;
}

void ConfigurationCheck::PositionneTable() {
  const std::string language = GetIniLanguage();
  const std::string code = language.empty() ? std::string("enu") : language;
  std::string lower;
  // Only A to Z are lowered, by arithmetic, so the result does not depend on the locale: "ENU"
  // becomes "enu".
  for (char c : code) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (KnownLanguageCode(code) != lower) {
    // Not a language code: never part of a path.
    TraceMailLine("PositionneTable -> Table File : ", "(no language code)");
    TraceMailLine("VeriFichierTable -> Table File : NONOK");
    router::MailSideState().environmentOk = 0;
    ShowAlarmeIds(kCaption, kTableFailure);
    return;
  }
  // The name keeps the case of the setting, so "ENU" gives "tableENU.msg".
  const std::string name = "table" + code + ".msg";
  TraceMailLine("PositionneTable -> Table File : ", name);
  VeriFichierTable(name);
}

void ConfigurationCheck::VeriFichierTable(const std::string& name) {
  if (!platform::Exists(router::InstallDirectory() + name)) {
    TraceMailLine("VeriFichierTable -> Table File : NONOK");
    router::MailSideState().environmentOk = 0;
    ShowAlarmeIds(kCaption, kTableFailure);
    return;
  }
  // Success leaves the flag as it is, so a good table does not undo an earlier failure.
  TraceMailLine("VeriFichierTable -> Table File : OK");
}
