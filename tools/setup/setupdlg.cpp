/*
 * Lets the user add and delete mail connectors by exchanging library files in the program
 * directory. available_ lists the distribution copies and installed_ the connectors in place; the
 * two views show them through their line models. OnAdd and OnDelete change the files at once, so
 * Cancel does not bring them back, and they raise g_changed. That flag makes OnOK and OnClose call
 * SaveServices, which disables the services of connectors that are gone. OnInitDialog has to
 * succeed before the dialog is run.
 */
#include "tools/setup/setupdlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStyle>
#include <QVBoxLayout>
#include <vector>

#include "msgkit/alarme.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_expand.h"
#include "msgkit/sysutil_text.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "platform/profile.h"
#include "router/activityview.h"
#include "router/context.h"
#include "router/faxserverconfig.h"
#include "router/listservice.h"

namespace {

constexpr unsigned kCaptionSetup = 61442;
constexpr unsigned kNoPlaceholder = 61440;
constexpr unsigned kNoDrivers = 61443;
constexpr unsigned kCannotConfigure = 61439;
constexpr unsigned kCannotCopy = 61445;
constexpr unsigned kCannotDisable = 61438;
constexpr unsigned kCannotSave = 61437;
constexpr unsigned kInstallSmtp = 61553;
constexpr unsigned kSmtpCaption = 61554;
constexpr unsigned kUninstallSmtp = 61555;
constexpr unsigned kSelectSystem = 61562;
constexpr unsigned kHelpContext = 5060;
constexpr unsigned kHelpContextCommand = 1;
constexpr const char* kDistributionExtension = ".DL_";

// One flag for the process, not for a dialog: it outlives the dialog, and a new one starts with
// the old value unless ResetChangedFlag is called.
int g_changed = 0;

// A plain box: the caption and text as given, through the alert sink.
void PlainBox(QWidget* parent, const std::string& caption, const std::string& text) {
  CAlarme box(parent);
  box.SetTexts(caption, text);
  box.DoModal();
}

// Replaces the text "%s" as a token and does no printf formatting, so other percent signs in a
// resource text stay as they are.
std::string WithName(std::string text) {
  ReplaceToken(text, "%s", router::ApplicationName());
  return text;
}

// The views take the models' lines through queued calls; setup's own
// thread fills them, so it delivers those at once and reads the views.
void Deliver(QWidget* view) { QCoreApplication::sendPostedEvents(view, QEvent::MetaCall); }

// Compares in upper case, so the description may spell the word in any mixture of cases.
bool HasSmtp(const CListDriver& list) {
  for (const auto& entry : list.Entries())
    if (msgkit::AnsiUpper(entry.service->Description).find("SMTP") != std::string::npos) return true;
  return false;
}

// Returns null for a row outside the list, including the -1 of a view without a selection. The
// pointer leads into the list's own entry and must not be kept across a change of that list.
const CListDriver::Entry* EntryAt(const CListDriver& list, int index) {
  if (index < 0 || index >= list.GetCount()) return nullptr;
  auto it = list.Entries().begin();
  std::advance(it, index);
  return &*it;
}

// The text before the last '.'.
std::string BaseName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace

int CSetupDlg::ChangedFlag() { return g_changed; }
void CSetupDlg::ResetChangedFlag() { g_changed = 0; }

// Builds the widgets and reads both driver lists, but fills no view; that is left to OnInitDialog,
// which can still refuse to start. The object names are the numbers of the dialog's controls.
CSetupDlg::CSetupDlg(std::string helpFile, QWidget* parent)
    : QDialog(parent), programDir_(router::InstallDirectory()), helpFile_(std::move(helpFile)) {
  setObjectName("102");
  setWindowTitle("%s Services Configuration");
  auto* outer = new QVBoxLayout(this);
  auto* lists = new QHBoxLayout;
  auto* left = new QVBoxLayout;
  auto* installedLabel = new QLabel("&Installed E-mail systems:");
  left->addWidget(installedLabel);
  installedList_ = new CActivityListView(&installedLines_, this);
  installedLabel->setBuddy(installedList_);
  installedList_->setObjectName("258");
  left->addWidget(installedList_);
  auto* middle = new QVBoxLayout;
  middle->addStretch(1);
  auto* add = new QPushButton("<< &Add");
  add->setObjectName("1000");
  auto* remove = new QPushButton("&Delete >>");
  remove->setObjectName("1001");
  middle->addWidget(add);
  middle->addWidget(remove);
  middle->addStretch(1);
  auto* right = new QVBoxLayout;
  auto* availableLabel = new QLabel("A&vailable E-mail systems:");
  right->addWidget(availableLabel);
  availableList_ = new CActivityListView(&availableLines_, this);
  availableLabel->setBuddy(availableList_);
  availableList_->setObjectName("259");
  right->addWidget(availableList_);
  lists->addLayout(left, 1);
  lists->addLayout(middle);
  lists->addLayout(right, 1);
  outer->addLayout(lists, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  ok_ = new QPushButton("OK");
  ok_->setObjectName("1");
  ok_->setDefault(true);
  auto* cancel = new QPushButton("Cancel");
  cancel->setObjectName("2");
  help_ = new QPushButton("&Help");
  help_->setObjectName("294");
  buttons->addWidget(ok_);
  buttons->addWidget(cancel);
  buttons->addWidget(help_);
  outer->addLayout(buttons);
  resize(520, 260);

  connect(add, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(remove, &QPushButton::clicked, this, [this] { OnDelete(); });
  connect(availableList_, &QListWidget::itemDoubleClicked, this, [this] { OnAdd(); });
  connect(installedList_, &QListWidget::itemDoubleClicked, this, [this] { OnDelete(); });
  connect(ok_, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(help_, &QPushButton::clicked, this, [this] { OnHelp(); });
  // The help command (F1).
  connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this, [this] { OnHelp(); });

  // The same directory feeds both lists: one from the distribution copies, the other from the
  // drivers in place.
  available_.LoadIdent(programDir_, kDistributionExtension);
  installed_.LoadDrivers(programDir_);
}

CSetupDlg::~CSetupDlg() {
  // The views listen to the line models; detach them before the models go.
  delete availableList_;
  delete installedList_;
}

std::string CSetupDlg::ProgramPath(const std::string& name) const { return programDir_ + name; }

bool CSetupDlg::OnInitDialog() {
  setWindowTitle(QString::fromStdString(
      platform::AnsiToUtf8(WithName("%s Services Configuration"))));
  // Cleared before FillInstalledList, which raises it when a listed connector's description names
  // SMTP. OnOK compares it with the final list.
  smtpAtStart_ = 0;
  // OnDelete copies this file over the library it removes, so without it no connector could be
  // taken out.
  if (!platform::Exists(ProgramPath(CListDriver::kPlaceholderFile))) {
    ShowAlarmeIdsParent(this, kCaptionSetup, kNoPlaceholder);
    return false;
  }
  if (available_.GetCount() == 0) {
    ShowAlarmeIdsParent(this, kCaptionSetup, kNoDrivers);
    return false;
  }
  const QIcon icon = style()->standardIcon(QStyle::SP_ComputerIcon);
  setWindowIcon(icon);
  FillAvailableList();
  FillInstalledList();
  // The button is off when no help file is known or the known one does not exist.
  help_->setEnabled(!helpFile_.empty() && platform::Exists(helpFile_));
  return true;
}

void CSetupDlg::FillAvailableList() {
  availableLines_.ResetContent();
  for (const auto& entry : available_.Entries()) {
    if (entry.service->Description.empty()) continue;
    availableLines_.AddServiceLine(entry.service.get(), entry.service->ViaIn, "", 0, "");
  }
  Deliver(availableList_);
}

// Also run after each deletion, so it rebuilds the lines from installed_ and selects the first row
// again. An empty list turns OK off; OnAdd turns it back on.
void CSetupDlg::FillInstalledList() {
  installedLines_.ResetContent();
  for (const auto& entry : installed_.Entries()) {
    if (entry.service->Description.empty()) continue;
    installedLines_.AddServiceLine(entry.service.get(), entry.service->ViaIn, "", 0, "");
    if (msgkit::AnsiUpper(entry.service->Description).find("SMTP") != std::string::npos) smtpAtStart_ = 1;
  }
  Deliver(installedList_);
  if (installedList_->count() > 0) {
    installedList_->setCurrentRow(0);
  } else {
    ok_->setEnabled(false);
  }
}

// The order matters: the library is copied first, and only a successful copy adds the entry, shows
// the line and raises g_changed. Each failure before that leaves installed_ and the view as they
// were.
void CSetupDlg::OnAdd() {
  const int index = availableList_->currentRow();
  if (index < 0) {
    QApplication::beep();
    return;
  }
  const CListDriver::Entry* entry = EntryAt(available_, index);
  if (entry == nullptr) return;
  // A second copy of an installed connector is refused with a beep, so the list holds it once.
  if (installed_.HasDriverName(entry->driver.get())) {
    QApplication::beep();
    return;
  }
  const std::string file = available_.GetDriverFile(index);
  const std::string base = BaseName(file);
  // The entry's name is upper-cased; the file keeps its own spelling.
  std::string source;
  // Only a distribution copy that no other user can change is installed.
  if (file.empty() || file.find('.') == std::string::npos ||
      !platform::ResolveExistingPath(ProgramPath(base + kDistributionExtension), &source) ||
      !platform::TrustedLocation(source)) {
    ShowAlarmeIdsParent(this, kCaptionSetup, kCannotConfigure);
    return;
  }
  const std::string library = base + CListDriver::kLibraryExtension;
  // The file is written under a lower-case name, while the service entry below carries the same
  // name in upper case.
  if (!ExpandCopyFile(source, ProgramPath(msgkit::AnsiLower(library)))) {
    ShowAlarmeIdsParent(this, kCaptionSetup, kCannotCopy);
    return;
  }
  auto service = std::make_unique<CService>();
  *service = entry->service.get();
  service->ServiceName = msgkit::AnsiUpper(library);
  g_changed = 1;
  // Taken before the move below empties service; the line model needs the pointer once installed_
  // owns the object.
  const CService* added = service.get();
  installed_.AddDriver(std::make_unique<CMovDriver>(nullptr, nullptr), std::move(service));
  installedLines_.AddServiceLine(added, added->ViaIn, "", 0, "");
  Deliver(installedList_);
  if (installedList_->count() > 0) ok_->setEnabled(true);
  // The menu setting goes only into a driver file that is already there; adding a connector does
  // not create one.
  if (platform::Exists(router::DriverIniPath()))
    platform::WriteProfileString(router::DriverIniPath(), "General", "Menu", std::string("1"));
}

void CSetupDlg::OnDelete() {
  const int index = installedList_->currentRow();
  if (index < 0) {
    QApplication::beep();
    return;
  }
  const std::string file = installed_.GetDriverFile(index);
  // Without a library in place there is nothing to switch off, and copying the placeholder would
  // create a new file.
  if (file.empty() || !platform::Exists(ProgramPath(file))) {
    ShowAlarmeIdsParent(this, kCaptionSetup, kCannotDisable);
    return;
  }
  // Raised before the copy, so SaveServices also runs at the end when the copy failed. The entry
  // is then still in installed_, and its services stay enabled.
  g_changed = 1;
  // The library is overwritten by the placeholder and not removed, so a file of that name remains
  // in the program directory.
  if (!ExpandCopyFile(ProgramPath(CListDriver::kPlaceholderFile), ProgramPath(file))) {
    ShowAlarmeIdsParent(this, kCaptionSetup, kCannotCopy);
    return;
  }
  installed_.RemoveDriver(index);
  FillInstalledList();
}

void CSetupDlg::OnHelp() {
  WinHelpToHtmlHelp(this, helpFile_, kHelpContextCommand, kHelpContext);
}

// Returns 1 when the file is in order, also when nothing had to change, and -1 when it cannot be
// loaded, holds no service or cannot be saved. It only disables: services of a connector that was
// just added keep their state.
int CSetupDlg::SaveServices() {
  const std::string path = router::DataDirectory() + "SERVMAIL.DAT";
  CListService services;
  if (!services.LoadService(path) || services.GetCount() == 0) return -1;
  int disabled = 0;
  for (auto& service : services.Services) {
    if (!service) continue;
    const int code = static_cast<int>(service->ViaIn);
    // Only the mail systems setup installs are its to disable.
    if (!CListDriver::IsListedCode(code) || installed_.HasVia(code)) continue;
    // Services already at 0 are not counted, so the file is written only when at least one value
    // really changed.
    if (service->SvcValue10 != 0) {
      service->SvcValue10 = 0;
      ++disabled;
    }
  }
  if (disabled > 0 && !services.SaveService(path)) {
    ShowAlarmeIdsParent(this, kCaptionSetup, kCannotSave);
    return -1;
  }
  return 1;
}

void CSetupDlg::OnOK() {
  // Return can reach this method through accept() as well as through the button, so the empty list
  // is tested again here.
  if (installedList_->count() == 0) {
    ok_->setEnabled(false);
    return;
  }
  // The services are saved before the SMTP notes appear. At most one note is shown, since the two
  // conditions exclude each other.
  if (g_changed) SaveServices();
  const bool smtpNow = HasSmtp(installed_);
  const std::string caption = WithName(GetString(kSmtpCaption));
  if (smtpNow && !smtpAtStart_) PlainBox(this, caption, WithName(GetString(kInstallSmtp)));
  if (!smtpNow && smtpAtStart_) PlainBox(this, caption, WithName(GetString(kUninstallSmtp)));
  // Calls the base class by name: the accept() of this class leads back to OnOK and would recurse
  // without end.
  QDialog::accept();
}

void CSetupDlg::OnCancel() {
  // The dialog cannot be left while no connector is installed; the user is told to select one
  // instead.
  if (installedList_->count() == 0) {
    PlainBox(this, windowTitle().toStdString(), WithName(GetString(kSelectSystem)));
    return;
  }
  // As in OnOK, the base class is named because this class's reject() calls OnCancel.
  QDialog::reject();
}

void CSetupDlg::OnClose() {
  if (g_changed) SaveServices();
  OnCancel();
}

void CSetupDlg::closeEvent(QCloseEvent* event) {
  // This already runs the cancel path, so QDialog's own handler, which calls reject() on a visible
  // dialog, is not used. With an empty list it would bring the message up a second time.
  OnClose();
  // With no connector installed the dialog stays (OnCancel said why).
  if (installedList_->count() == 0) {
    event->ignore();
  } else {
    event->accept();
  }
}

// Esc.
void CSetupDlg::reject() { OnCancel(); }
// Sends Qt's own ways of accepting a dialog through the same checks and saving as the OK button.
void CSetupDlg::accept() { OnOK(); }
