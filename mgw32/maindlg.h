// maindlg: CMainDlg, the resident program's one window ("132"): the two
// activity lists that are the router's two sides (263 mail, 262 fax), the
// picture of the connector in use (27), the rendering progress (281, 251,
// 246, 252, 257), menu 10 and the system menu's own entries, and the
// decision when the program may end.  It is the router's MainHost: the
// worker threads of both sides reach it through that interface, and every
// change they make to a widget is queued to the main thread.
//
//   CMainDlg dialog(app);          // app: the CMGW32App that started it
//   int result = dialog.DoModal(); // -1 when the start-up checks ended it
//
// DoModal() runs OnInitDialog() (polling values and thresholds, the
// configuration check, placement, menus, texts, the system menu, both sides
// started) and then the dialog's own event loop until EndDialog.  In
// hidden-window mode the window is never shown (every attempt to show it
// is refused); otherwise it is shown normally.
//
// Stopping.  Quit (258), "ConvMail" 6 and a stop signal (BeginStop) set both
// sides offline and stop their timers, then look every 100 ms whether both
// passes have ended (offline is set again at each look, since a pass
// clears it as it starts); only then is the placement saved
// (UpdateIniFileWithConfig) and the dialog ended.  No nested event loop
// runs: "ConvMail" that arrives meanwhile is handled as always.  After 50 s
// of waiting one logged line says so and the wait goes on.
//
// Without a screen (CMGW32App::Screen() false) every line of both lists and
// every progress update is also written to standard output.
//
// The commands that open other windows take them through replaceable
// runners (the property sheet, the Communication dialog, the import
// dialog), so tests record what the command asked for; the defaults open
// the real windows.
//
// Ownership: the dialog owns both lists, the fax side and the timers; it
// borrows the application.  The worker threads are joined before the lists
// are destroyed.
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "mgw32/configcheck.h"
#include "router/activity.h"
#include "router/convertwnd.h"
#include "router/faxside.h"
#include "router/mainhost.h"
#include "router/stdoutlines.h"
#include "router/timers.h"

class CActivityListView;
class CListBoxTMail;
class CMGW32App;
class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QGroupBox;

namespace router {
class QtTimerSource;
}

// The window placement as Driver.ini [General] Placement stores it.
struct WindowPlacement {
  unsigned flags = 0;
  unsigned showCmd = 1;  // 1 normal, 2 minimised, 3 maximised
  int minX = -1, minY = -1;
  int maxX = -1, maxY = -1;
  int left = 0, top = 0, right = 0, bottom = 0;
};
// Parses "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d"; true only when all ten parse.
bool ParsePlacement(const std::string& text, WindowPlacement* placement);
std::string FormatPlacement(const WindowPlacement& placement);

class CMainDlg : public QDialog, public router::MainHost {
  Q_OBJECT
 public:
  static constexpr int kEnded = -1;

  explicit CMainDlg(CMGW32App& app, QWidget* parent = nullptr);
  ~CMainDlg() override;

  int DoModal();
  void EndDialog(int result);
  bool OnInitDialog();

  // ---- commands ----
  void OnQuit();
  void OnProperties();
  void OnCommunication();
  void OnInformation();
  void OnImportEMailUser();
  void OnHelpCommand();
  void OnSysCommand(int id);
  // The File menu popped up (the import command's first-time placement).
  void OnFileMenuPopup();

  // ---- configuration check ----
  int OnParamtresConfig();
  void PositionneTable();
  void VeriFichierTable(const std::string& name);

  void UpdateIniFileWithConfig();
  int OnConvMail(int event, int value);
  void BeginStop(const std::string& why);
  bool Stopping() const { return stopping_; }

  // ---- router::MainHost (any thread) ----
  void EnableClose(int enable) override;
  int ShowDriverBitmap(const CService* service, int byViaIn) override;
  bool WaitEndOfPass(int mailSide) override;
  router::MailCounters& Counters() override { return counters_; }
  void RequestFaxConfigReload() override;
  int UpdateConversionProgress(int event, int value) override;
  void ShowConversionProgress(int on) override;
  void ShowProgressControls(int on) override;
  int GetFreeResources() override { return router::kFreeResources; }
  int CriticalResources() const override { return criticalResources_.load(); }
  void CreateServiceForTFax() override;
  void WakeMailSide() override;

  // ---- what tests replace or read ----
  void SetSheetRunner(ConfigSheetRunner runner) { sheetRunner_ = std::move(runner); }
  // Runs the Communication dialog; true when it reported a change.
  void SetCommunicationRunner(std::function<bool()> runner) {
    communicationRunner_ = std::move(runner);
  }
  // Runs the import dialog with the import file name.
  void SetImportRunner(std::function<void(const std::string&)> runner) {
    importRunner_ = std::move(runner);
  }
  void SetApplicationsLoader(ApplicationsLoader loader) { appsLoader_ = std::move(loader); }
  CListBoxTMail& MailList() { return *mail_; }
  // The fax side's list (262): the fax side itself when it is one.
  CListBoxActivity& FaxList() { return *FaxLines(); }
  router::FaxSide& FaxSide() { return *faxSide_; }
  void SetFaxSide(std::unique_ptr<router::FaxSide> fax);
  router::RenderingCounters& Rendering() { return rendering_; }
  router::ConversionDisplay Display() const;
  int WarningResources() const { return warningResources_; }
  QMenu* SystemMenu() const { return systemMenu_; }
  QMenuBar* MenuBar() const { return menuBar_; }
  bool CloseEnabled() const { return closeEnabled_.load(); }
  // Builds the About box (dialog 100) with the counters of this moment.
  QDialog* CreateAboutBox();
  void setVisible(bool visible) override;

 public slots:
  void accept() override;
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // Runs CMyPropertySheet with the pages asked for; 1 after OK.
  int RunPropertySheet(const ConfigSheetRun& run);
  void BuildControls();
  void RefreshMenu();
  void RefreshStatic();
  void BuildSystemMenu();
  void ApplyPlacement();
  void CheckStop();
  void ApplyCloseState(bool enabled);
  void RefreshProgress();
  QAction* MenuAction(int id) const;
  CListBoxActivity* FaxLines();

  CMGW32App& app_;
  std::unique_ptr<router::QtTimerSource> timers_;
  router::StdThreadStarter threads_;
  std::unique_ptr<router::QtTimerSource> faxTimers_;
  router::SystemConversionHost conversions_;
  std::unique_ptr<router::FaxSide> faxSide_;
  CListBoxActivity faxList_;  // shown when the fax side has no list
  std::unique_ptr<CListBoxTMail> mail_;
  StdoutLines stdout_;
  bool echo_ = false;

  std::atomic<int> warningResources_{50};
  std::atomic<int> criticalResources_{25};
  router::MailCounters counters_;
  router::RenderingCounters rendering_;
  mutable std::mutex displayMutex_;
  router::ConversionDisplay display_;
  std::atomic<bool> closeEnabled_{true};  // as the menu loads, until a pass greys it

  ConfigSheetRunner sheetRunner_;
  std::function<bool()> communicationRunner_;
  std::function<void(const std::string&)> importRunner_;
  ApplicationsLoader appsLoader_;

  // Widgets (children of the dialog).
  CActivityListView* mailView_ = nullptr;
  CActivityListView* faxView_ = nullptr;
  QGroupBox* mailGroup_ = nullptr;
  QGroupBox* faxGroup_ = nullptr;
  QPushButton* driverButton_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* percentText_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QLabel* pageText_ = nullptr;
  QLabel* analysing_ = nullptr;
  QMenuBar* menuBar_ = nullptr;
  QMenu* fileMenu_ = nullptr;
  QMenu* systemMenu_ = nullptr;
  QAction* closeAction_ = nullptr;
  bool filePopupDone_ = false;

  // The modal run and the stop.
  int result_ = 0;
  bool running_ = false;
  bool ended_ = false;
  bool stopping_ = false;
  bool pendingStop_ = false;
  std::string pendingStopWhy_;
  bool stopWarned_ = false;
  std::int64_t stopStart_ = 0;
  QTimer stopTimer_;
  class QEventLoop* loop_ = nullptr;
};
