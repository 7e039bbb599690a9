// CConfRendering: the rendering printer's settings.
#include "config/renderingpage.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <atomic>
#include <chrono>
#include <thread>

#include "config/confighelpers.h"
#include "mgw32/restartdlg.h"
#include "msgkit/alarme.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dirs.h"
#include "msgkit/sysutil_printer.h"
#include "platform/fs.h"
#include "platform/osinfo.h"
#include "platform/profile.h"
#include "router/context.h"
#include "router/filtre.h"
#include "router/settings.h"

namespace {

// Loads, shows and stores the rendering printer's resolution, paper size and intensity.
// RenderingModel holds the values and does the profile and printer work, while CConfRendering
// moves the values to and from its controls. Initialize has to run before Save: it checks the
// printers, finds the profile sections and reads the values; Save writes to those same sections
// and compares with the values first read. Combo lines are list positions, with -1 for no match,
// so the item order and the line mappings must stay in step.
constexpr int kMaxIntensity = 200;
constexpr std::size_t kProfileBuffer = 50;

// Runs the installer in a worker thread; the main thread keeps its window
// alive meanwhile (paints and timers, no user input).
int InstallKeepingWindowAlive(const RenderingPrinterHost& host, const std::string& dir) {
  // Without an installer the answer is 0, which Initialize treats as a failed installation.
  if (!host.install) return 0;
  std::atomic<bool> done{false};
  int result = 0;
  std::thread worker([&] {
    // The result is written before done is set, so the waiting thread reads a finished value. The
    // captured locals stay valid because the worker is joined before the function returns.
    result = host.install(dir);
    done = true;
  });
  while (!done) {
    if (QCoreApplication::instance())
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The short pause keeps the wait from occupying a processor core, while events are still
    // handled about every 10 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  worker.join();
  return result;
}

// The devices entry "driver,PORT:..." as a profile section "name,PORT".
std::string DeviceSection(const std::string& name) {
  const std::string value =
      platform::ReadProfileString(platform::WinIniPath(), "devices", name, "", kProfileBuffer);
  if (value.empty()) return "";
  const std::size_t comma = value.find(',');
  if (comma == std::string::npos) return name;
  const std::size_t colon = value.find(':');
  // The colon ends the port only when it comes after the comma. For a printer P, "drv,LPT1:" and
  // "drv,LPT1" both give "P,LPT1".
  if (colon == std::string::npos || colon < comma) return name + value.substr(comma);
  return name + value.substr(comma, colon - comma);
}

const char* PaperCode(int line) {
  switch (line) {
    case 0: return "259";
    case 1: return "260";
    case 2: return "261";
    default: return nullptr;
  }
}

}  // namespace

RenderingPrinterHost SystemRenderingPrinterHost() {
  RenderingPrinterHost host;
  host.isInstalled = [](const std::string& name) { return IsRenderingPrinterInstalled(name); };
  host.install = [](const std::string& dir) { return InstallRenderingPrinter(dir); };
  return host;
}

RenderingModel::RenderingModel(RenderingPrinterHost host) : host_(std::move(host)) {}

// The step is applied first and the limit last, so overshooting is harmless: a page right from 190
// makes 230 and returns 200, and a page left from 10 returns 0. An unknown request keeps the
// position, within the limits.
int RenderingModel::OnHScroll(int position, int request, int thumb) {
  switch (request) {
    case 0: position -= 2; break;
    case 1: position += 2; break;
    case 2: position -= 40; break;
    case 3: position += 40; break;
    case 4:
    case 5: position = thumb; break;
    default: break;
  }
  return std::clamp(position, 0, kMaxIntensity);
}

RenderingModel::Init RenderingModel::Initialize() {
  const bool verify = router::VerifyConfigAtStart();
  const std::string filtre = CFiltre::FilePath("");
  if (verify) {
    // Only an answer of exactly 1 counts as installed; a host without the function counts as not
    // installed.
    renderingPresent_ = host_.isInstalled && host_.isInstalled(kRenderingPrinter) == 1;
    casPresent_ = host_.isInstalled && host_.isInstalled(kCasPrinter) == 1;
    if (!renderingPresent_ && !casPresent_) {
      if (!InstallKeepingWindowAlive(host_, router::InstallDirectory())) {
        ShowAlarmeIds(2, 61461);
        return Init::installFailed;
      }
      // Without this the check further down would show 24 for the printer that was just installed.
      renderingPresent_ = true;
      // A new printer starts from the default settings, unless readable
      // ones exist (they are kept).
      CFiltre probe;
      if (!platform::Exists(filtre) || !probe.LoadFiltre("")) CFiltre().SaveFiltre("");
    }
  } else {
    CreateFileIfMissing(filtre);
  }
  CFiltre settings;
  if (!settings.LoadFiltre("")) {
    ShowAlarmeIds(2, 25);
  } else if (verify) {
    // Each setting is checked against its own printer. One installed printer is enough to skip the
    // installation above, so a file that names the other one is still reported here.
    if (settings.StandardHardware != 0 && !renderingPresent_) ShowAlarmeIds(2, 24);
    if (settings.CasHardware != 0 && !casPresent_) ShowAlarmeIds(2, 24);
  }
  if (verify && !FindSections()) {
    if (!InstallKeepingWindowAlive(host_, router::InstallDirectory())) {
      ShowAlarmeIds(2, 61461);
      return Init::installFailed;
    }
  }
  ReadValues();
  return Init::ok;
}

// On NT the section is a fixed string and the search succeeds without looking at a printer.
// Otherwise both device entries are tried and one of them is enough.
bool RenderingModel::FindSections() {
  if (platform::IsWindowsNT()) {
    sectionA_ = GetString(61499);
    sectionB_.clear();
    return true;
  }
  sectionA_ = DeviceSection(kRenderingPrinter);
  sectionB_ = DeviceSection(kCasPrinter);
  return !sectionA_.empty() || !sectionB_.empty();
}

// Section A wins over section B. With neither, as when the configuration check is off, the
// fallbacks apply: 196, 259 and 50. Text that is not a number reads as 0, which selects no
// resolution or paper line.
void RenderingModel::ReadValues() {
  const std::string& section = sectionA_.empty() ? sectionB_ : sectionA_;
  auto read = [&](const char* key, const char* fallback) {
    if (section.empty()) return std::atoi(fallback);
    return std::atoi(platform::ReadProfileString(platform::WinIniPath(), section, key, fallback,
                                                 kProfileBuffer)
                         .c_str());
  };
  currentResolution_ = read("Y Resolution", "196");
  currentPaper_ = read("Paper Size", "259");
  currentIntensity_ = std::clamp(read("Intensity", "50"), 0, kMaxIntensity);
  // The first values read become the baseline for Save's change test; a later read must not move
  // it, or earlier changes would no longer count.
  if (firstRead_) {
    loadedResolution_ = currentResolution_;
    loadedPaper_ = currentPaper_;
    loadedIntensity_ = currentIntensity_;
    firstRead_ = false;
  }
}

int RenderingModel::ResolutionLine() const {
  return currentResolution_ == 196 ? 0 : currentResolution_ == 98 ? 1 : -1;
}

int RenderingModel::PaperLine() const {
  return currentPaper_ >= 259 && currentPaper_ <= 261 ? currentPaper_ - 259 : -1;
}

// Copies the current values, not the combo lines, so the caller must update the current fields
// first. Other systems need nothing here.
void RenderingModel::AfterWrite() {
  if (!platform::IsWindowsNT()) return;
  // Legal has its own form code: a Legal page is not cut to Letter.
  const char* form = currentPaper_ == 259 ? "A" : currentPaper_ == 261 ? "G" : "L";
  platform::WriteProfileString(platform::MgwIniPath(), "TrobelPrinter32", "form",
                               std::string(form));
  platform::WriteProfileString(platform::MgwIniPath(), "TrobelPrinter32", "Ydpi",
                               std::to_string(currentResolution_));
  // The bar's 0 to 200 becomes 0 to 100: a bar at 120 gives 60, and an odd value is rounded down.
  SetPrinterGrayIntensity(sectionA_, currentIntensity_ / 2);
}

bool RenderingModel::Save(int resolutionLine, int paperLine, int intensity) {
  CFiltre settings;
  settings.Label.clear();
  settings.FileTypeFilter = 1;
  settings.StandardHardware = 1;  // the page always leaves the standard printer chosen
  settings.CasHardware = 0;
  settings.Reserved = 0;
  settings.SaveFiltre("");
  // An empty section name means there is no such printer entry. On NT section B is empty, so the
  // loop runs at most once there.
  for (const std::string* section : {&sectionA_, &sectionB_}) {
    if (section->empty()) continue;
    const std::string& name = *section;
    // With no line selected, the stored resolution and currentResolution_ both stay, so an
    // unlisted value survives OK unchanged.
    if (resolutionLine == 0 || resolutionLine == 1) {
      currentResolution_ = resolutionLine == 0 ? 196 : 98;
      platform::WriteProfileString(platform::WinIniPath(), name, "Y Resolution",
                                   std::to_string(currentResolution_));
      if (router::FaxServerCode() == 23)
        SetIniString("Corvane", "Quality", resolutionLine == 0 ? "High" : "Draft",
                     router::DriverIniPath());
      AfterWrite();
    }
    if (const char* paper = PaperCode(paperLine)) {
      currentPaper_ = std::atoi(paper);
      platform::WriteProfileString(platform::WinIniPath(), name, "Paper Size", std::string(paper));
      AfterWrite();
    }
    currentIntensity_ = std::clamp(intensity, 0, kMaxIntensity);
    platform::WriteProfileString(platform::WinIniPath(), name, "Intensity",
                                 std::to_string(currentIntensity_));
    // The calls after resolution and paper may still carry older values of the other fields; this
    // last one, made for every section written, carries all three.
    AfterWrite();
  }
  const bool changed = currentResolution_ != loadedResolution_ ||
                       currentPaper_ != loadedPaper_ || currentIntensity_ != loadedIntensity_;
  // The profile cache is flushed before true is returned, so this happens before the page asks for
  // a restart.
  if (changed && !platform::IsWindowsNT()) {
    platform::FlushProfileCache();
    return true;
  }
  return false;
}

// ---- the page ----

CConfRendering::CConfRendering(RenderingPrinterHost host)
    : widget_(std::make_unique<QWidget>()), model_(std::move(host)) {
  // Builds the controls without reading settings; the lists stay empty until OnInitDialog. The two
  // callbacks at the end are defaults that the setters can replace.
  QWidget* w = widget_.get();
  w->setObjectName("2025");
  auto* layout = new QVBoxLayout(w);
  hardware_ = new QGroupBox(QObject::tr("Fax Hardware"), w);
  hardware_->setObjectName("295");
  auto* hardwareLayout = new QVBoxLayout(hardware_);
  viruderu_ = new QRadioButton(QObject::tr("&VirudEru"), hardware_);
  viruderu_->setObjectName("197");
  cas_ = new QRadioButton(QObject::tr("C&AS Compatible "), hardware_);
  cas_->setObjectName("196");
  hardwareLayout->addWidget(viruderu_);
  hardwareLayout->addWidget(cas_);
  layout->addWidget(hardware_);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QObject::tr("Definition:"), w), 0, 0);
  resolution_ = new QComboBox(w);
  resolution_->setObjectName("210");
  grid->addWidget(resolution_, 0, 1);
  grid->addWidget(new QLabel(QObject::tr("Paper Size:"), w), 1, 0);
  paper_ = new QComboBox(w);
  paper_->setObjectName("212");
  grid->addWidget(paper_, 1, 1);
  layout->addLayout(grid);

  auto* group = new QGroupBox(QObject::tr("Intensity"), w);
  auto* row = new QHBoxLayout(group);
  auto* dark = new QLabel(QObject::tr("&Dark"), group);
  row->addWidget(dark);
  intensity_ = new QScrollBar(Qt::Horizontal, group);
  intensity_->setObjectName("209");
  row->addWidget(intensity_, 1);
  auto* light = new QLabel(QObject::tr("&Light"), group);
  row->addWidget(light);
  dark->setBuddy(intensity_);
  light->setBuddy(intensity_);
  layout->addWidget(group);
  layout->addStretch();

  // Steps as OnHScroll counts them: 2 a line, 40 a page.
  intensity_->setSingleStep(2);
  intensity_->setPageStep(40);
  // The sheet is closed from a zero timer, after the running handler has returned, because
  // OnInitDialog is still at work inside it. With the sheet as its context, the timer is dropped
  // if the sheet goes first. A page outside a dialog does nothing.
  endSheet_ = [this] {
    if (auto* sheet = qobject_cast<QDialog*>(widget_->window()); sheet && sheet != widget_.get())
      QTimer::singleShot(0, sheet, [sheet] { sheet->done(0); });
  };
  askRestart_ = [this] {
    CRestartDlg dialog(widget_.get());
    dialog.DoModal();
  };
}

CConfRendering::~CConfRendering() = default;

void CConfRendering::OnSetActive() {
  if (!initialized_) OnInitDialog();
}

void CConfRendering::OnInitDialog() {
  // Set before Initialize, which may process events while installing: an OnSetActive arriving then
  // must not start a second initialization.
  initialized_ = true;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const RenderingModel::Init init = model_.Initialize();
  QApplication::restoreOverrideCursor();
  if (init == RenderingModel::Init::installFailed) {
    // With the flag cleared OnOK returns at once, and another OnSetActive would try the
    // installation again.
    initialized_ = false;  // nothing of this page is stored
    if (endSheet_) endSheet_();
    return;
  }
  // The range must come before setValue: a new scroll bar ends at 99, so a stored 150 would be cut
  // to 99.
  intensity_->setRange(0, 200);
  resolution_->clear();
  resolution_->addItems({"204 x 196 dpi", "204 x 98 dpi"});
  paper_->clear();
  paper_->addItems({"A4  210 x 297 mm", "Letter  8.5 x 11 in", "Legal  8.5 x 14 in"});
  // Filling an empty combo box selects its first item, so the index is set afterwards, and -1
  // clears the selection for a value not in the list.
  resolution_->setCurrentIndex(model_.ResolutionLine());
  paper_->setCurrentIndex(model_.PaperLine());
  intensity_->setValue(model_.Intensity());
  viruderu_->setChecked(true);
  cas_->setChecked(false);
  // The hardware choice is not offered: Save stores fixed hardware values and does not read these
  // buttons.
  viruderu_->hide();
  cas_->hide();
  hardware_->hide();
}

void CConfRendering::OnOK() {
  if (!initialized_) return;
  // Save runs first and its answer decides whether to ask, so the values are already stored when
  // the restart question appears.
  if (model_.Save(resolution_->currentIndex(), paper_->currentIndex(), intensity_->value()) &&
      askRestart_)
    askRestart_();
}

void CConfRendering::OnHelp() { config::OpenHelpTopic(widget_.get(), 5051); }
