// renderingpage: the Rendering page of the configuration sheet
// (CConfRendering): resolution, paper size and grey intensity of the
// rendering printer "Mail Rendering Subsystem", and the check that the
// printer is installed.
//
//   RenderingModel model(host);
//   if (model.Initialize() == RenderingModel::Init::installFailed) ...
//   model.Save(0, 0, 120);                    // the page's OK
//
// Initialize, with the configuration check on (router::VerifyConfigAtStart):
// both printers are looked for; when neither is there the printer is
// installed (a failure: 61461, and the sheet ends with 0); after an
// installation FILTRE.DAT is reset to its defaults when it is missing or
// unreadable (atomically, never deleted first).  With the check off,
// FILTRE.DAT is only created when missing.  An unreadable FILTRE.DAT shows
// 25; a setting naming a printer that is not there shows 24 (check on).
// The profile sections: on Windows NT the section named by string 61499;
// on the 95 family each printer's WIN.INI [devices] entry gives
// "name,PORT" (the value's text from its first "," up to its first ":");
// no section found installs the printer again (failure: 61461).  The
// values are read from section A (or B): "Y Resolution" 196/98 select line
// 0/1 (another value selects nothing), "Paper Size" 259/260/261 lines 0-2,
// "Intensity" the bar (0-200).
//
// Save writes FILTRE.DAT (1, 1, 0, 0), then per section the resolution
// (none selected: nothing; fax server 23 also [Corvane] Quality "High" or
// "Draft"), the paper size and the intensity; on Windows NT after each of
// them MGW.INI [TrobelPrinter32] form ("A" A4, "L" Letter, "G" Legal) and
// Ydpi, and the printer's grey intensity (half the bar).  It answers true
// when a value changed on the 95 family: the page then asks to restart.
//
// The installation runs in a worker thread while the page keeps its window
// alive (no user input is taken meanwhile); the installer's own time-out
// (Driver.ini [General] ChildTimeOut) bounds it and counts as a failure.
//
// Threads: main thread only (the installer's worker touches no widget).
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "mgw32/configpage.h"

class QComboBox;
class QGroupBox;
class QRadioButton;
class QScrollBar;

// What the page asks of the printer system (tests replace it).
struct RenderingPrinterHost {
  std::function<int(const std::string& printer)> isInstalled;
  // Installs the rendering printer from the install directory: 1 or 0.
  std::function<int(const std::string& installDirectory)> install;
};
RenderingPrinterHost SystemRenderingPrinterHost();

inline constexpr const char* kRenderingPrinter = "Mail Rendering Subsystem";
inline constexpr const char* kCasPrinter = "Mail Rendering Subsystem VuzUva";

class RenderingModel {
 public:
  enum class Init { ok, installFailed };
  explicit RenderingModel(RenderingPrinterHost host);

  Init Initialize();
  // Writes the values; true when a restart must be asked (see the top).
  bool Save(int resolutionLine, int paperLine, int intensity);
  // The bar after a scroll request (0 line left, 1 line right, 2 page
  // left, 3 page right, 4 thumb position, 5 thumb track; `thumb` the
  // reported position), limited to 0-200.
  static int OnHScroll(int position, int request, int thumb);

  const std::string& SectionA() const { return sectionA_; }
  const std::string& SectionB() const { return sectionB_; }
  int ResolutionLine() const;
  int PaperLine() const;
  int Intensity() const { return currentIntensity_; }
  bool RenderingPresent() const { return renderingPresent_; }

 private:
  bool FindSections();
  void ReadValues();
  void AfterWrite();

  RenderingPrinterHost host_;
  bool renderingPresent_ = false;
  bool casPresent_ = false;
  std::string sectionA_;
  std::string sectionB_;
  int loadedResolution_ = 0, loadedPaper_ = 0, loadedIntensity_ = 0;
  int currentResolution_ = 0, currentPaper_ = 0, currentIntensity_ = 0;
  bool firstRead_ = true;
};

class CConfRendering : public ConfigPage {
 public:
  explicit CConfRendering(RenderingPrinterHost host = SystemRenderingPrinterHost());
  ~CConfRendering() override;

  QWidget* Widget() override { return widget_.get(); }
  QString Caption() const override { return QStringLiteral("Rendering"); }
  void OnSetActive() override;
  void OnOK() override;
  void OnHelp() override;

  void OnInitDialog();
  // Ends the sheet with 0 (tests watch it; by default the page's window is
  // the sheet, which is rejected).
  void SetSheetEnder(std::function<void()> ender) { endSheet_ = std::move(ender); }
  // Runs the restart question (default: CRestartDlg).
  void SetRestartQuestion(std::function<void()> ask) { askRestart_ = std::move(ask); }
  RenderingModel& Model() { return model_; }

 private:
  std::unique_ptr<QWidget> widget_;
  RenderingModel model_;
  bool initialized_ = false;
  std::function<void()> endSheet_;
  std::function<void()> askRestart_;
  QComboBox* resolution_ = nullptr;
  QComboBox* paper_ = nullptr;
  QScrollBar* intensity_ = nullptr;
  QRadioButton* viruderu_ = nullptr;
  QRadioButton* cas_ = nullptr;
  QGroupBox* hardware_ = nullptr;
};
