/*
 * Runs the main window and, through it, the life of the two router sides. DoModal() reads the
 * settings, has the configuration checked, starts both sides and stays in an event loop until
 * EndDialog() quits it. Stop requests from the menu, a signal or a conversion event meet in
 * BeginStop(), which puts both sides offline and lets a timer look until neither is busy. Progress
 * and close state are kept in atomics or under a mutex, and the widget work that follows from them
 * is queued to the main thread.
 */
#include "mgw32/maindlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

#include "mgw32/dlgcommunication.h"
#include "mgw32/mgw32app.h"
#include "mgw32/mypropertysheet.h"
#include "msgkit/alarme.h"
#include "msgkit/mvia.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_text.h"
#include "platform/clock.h"
#include "platform/codepage.h"
#include "router/activityview.h"
#include "router/context.h"
#include "router/faxloop.h"
#include "router/convservice.h"
#include "router/mailloop.h"
#include "router/settings.h"
#include "router/timers_qt.h"
#include "router/trace.h"

namespace {

constexpr unsigned kCaption = 2;
constexpr unsigned kCriticalResources = 51457;
constexpr unsigned kWarningResources = 51458;
constexpr unsigned kAboutText = 61465;
constexpr unsigned kPropertiesText = 61466;
constexpr unsigned kImportText = 61467;
constexpr unsigned kServiceActivity = 61471;
constexpr unsigned kConversionActivity = 61472;
constexpr unsigned kPageLabel = 61475;
constexpr unsigned kCommunicationText = 61491;

// The command numbers double as the object names of the actions, which is how MenuAction() and
// OnFileMenuPopup() find them again.
constexpr int kQuit = 258;
constexpr int kImport = 32811;
constexpr int kProperties = 32813;
constexpr int kCommunication = 32799;
constexpr int kInformation = 32802;
constexpr int kHelp = 57670;
constexpr int kSysAbout = 30;
constexpr int kSysCommunication = 31;
constexpr int kSysProperties = 32;
// The interval at which CheckStop() looks again while a pass is still running, ten times a second.
constexpr int kStopLookMillis = 100;

// fromStdString() expects UTF-8, so without the conversion characters outside ASCII would come out
// wrong.
QString Text(const std::string& ansi) { return QString::fromStdString(platform::AnsiToUtf8(ansi)); }
QString Id(int id) { return QString::number(id); }

// The text with "%s" replaced by the application's name.
std::string WithName(std::string text) {
  ReplaceToken(text, "%s", router::ApplicationName());
  return text;
}

// The dialog's icon (icon 2): the gateway's envelope on a fax page.
QPixmap GatewayIcon() {
  QPixmap icon(32, 32);
  icon.fill(Qt::transparent);
  QPainter painter(&icon);
  painter.setPen(Qt::black);
  painter.setBrush(QColor(255, 255, 224));
  painter.drawRect(6, 2, 20, 27);
  painter.setBrush(QColor(96, 144, 208));
  painter.drawRect(1, 14, 22, 14);
  painter.drawLine(1, 14, 12, 22);
  painter.drawLine(23, 14, 12, 22);
  painter.end();
  return icon;
}

}  // namespace

// ---- placement ----

bool ParsePlacement(const std::string& text, WindowPlacement* p) {
  // Parsed into a local value, so that a text that does not fit leaves the caller's placement
  // untouched.
  WindowPlacement parsed;
  char tail = 0;
  const int n = std::sscanf(text.c_str(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d%c", &parsed.flags,
                            &parsed.showCmd, &parsed.minX, &parsed.minY, &parsed.maxX,
                            &parsed.maxY, &parsed.left, &parsed.top, &parsed.right,
                            &parsed.bottom, &tail);
  // Text after the tenth number fills tail and raises the count to 11, which is accepted too. An
  // empty text gives a negative count and is refused.
  if (n < 10) return false;
  *p = parsed;
  return true;
}

std::string FormatPlacement(const WindowPlacement& p) {
  // Two unsigned numbers of up to 10 digits, eight signed ones of up to 11 characters, nine commas
  // and the ending zero come to 118 bytes at most with 32-bit integers, so nothing is cut off.
  char buffer[160];
  std::snprintf(buffer, sizeof buffer, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", p.flags, p.showCmd,
                p.minX, p.minY, p.maxX, p.maxY, p.left, p.top, p.right, p.bottom);
  return buffer;
}

// ---- CMainDlg ----

CMainDlg::CMainDlg(CMGW32App& app, QWidget* parent)
    : QDialog(parent),
      app_(app),
      timers_(std::make_unique<router::QtTimerSource>()),
      faxTimers_(std::make_unique<router::QtTimerSource>()),
      faxSide_(std::make_unique<CListBoxTFax>(*faxTimers_, threads_, *this, conversions_)) {
  setObjectName("132");
  sheetRunner_ = [this](const ConfigSheetRun& run) { return RunPropertySheet(run); };
  communicationRunner_ = [this] { return RunCommunicationDialog(this); };
  faxList_.SetFaxSource();
  faxList_.SetLineLimit(7);
  // Built after the fax side, which it is handed here; SetFaxSide() has to build it anew for the
  // same reason.
  mail_ = std::make_unique<CListBoxTMail>(*timers_, threads_, *this, *faxSide_);
  echo_ = !app_.Screen();
  if (echo_) {
    mail_->SetEchoListener(&stdout_);
    FaxLines()->SetEchoListener(&stdout_);
  }
  // Comes after both lists exist, because the views are built directly on them.
  BuildControls();
  stopTimer_.setInterval(kStopLookMillis);
  connect(&stopTimer_, &QTimer::timeout, this, [this] { CheckStop(); });
}

CMainDlg::~CMainDlg() {
  stopTimer_.stop();
  router::MailSideState().offline = 1;
  router::FaxSideState().offline = 1;
  mail_->StopTimers();
  // Both sides were given this object as their host, so the worker threads have to end before
  // anything they might call is taken apart.
  threads_.JoinAll();
  mail_->SetEchoListener(nullptr);
  FaxLines()->SetEchoListener(nullptr);
  // The views leave their models before the models go.
  delete mailView_;
  delete faxView_;
  mailView_ = faxView_ = nullptr;
  // The mail list goes before the fax side it was given; faxSide_ is a member and is destroyed
  // only after this body.
  mail_.reset();
}

// The fax side serves as its own list when it is a CListBoxTFax. For any other kind of side
// faxList_ stands in, so the result is never null.
CListBoxActivity* CMainDlg::FaxLines() {
  if (auto* list = dynamic_cast<CListBoxTFax*>(faxSide_.get())) return list;
  return &faxList_;
}

void CMainDlg::SetFaxSide(std::unique_ptr<router::FaxSide> fax) {
  // Only before the sides start: the mail list holds the fax side too.
  threads_.JoinAll();
  delete mailView_;  // the view leaves its model before the model goes
  mail_.reset();
  delete faxView_;
  // FaxLines() depends on faxSide_, so the listener is taken off the old list before the side is
  // replaced and put on the new one afterwards.
  FaxLines()->SetEchoListener(nullptr);
  // This destroys the old fax side; the mail list and the fax view that used it are already gone.
  faxSide_ = std::move(fax);
  if (echo_) FaxLines()->SetEchoListener(&stdout_);
  faxView_ = new CActivityListView(FaxLines(), faxGroup_);
  faxView_->setObjectName("262");
  faxGroup_->layout()->addWidget(faxView_);
  mail_ = std::make_unique<CListBoxTMail>(*timers_, threads_, *this, *faxSide_);
  if (echo_) mail_->SetEchoListener(&stdout_);
  mailView_ = new CActivityListView(mail_.get(), mailGroup_);
  mailView_->setObjectName("263");
  mailGroup_->layout()->addWidget(mailView_);
}

void CMainDlg::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  menuBar_ = new QMenuBar(this);
  menuBar_->setObjectName("10");
  layout->setMenuBar(menuBar_);

  mailGroup_ = new QGroupBox(this);
  mailGroup_->setObjectName("287");
  auto* mailLayout = new QVBoxLayout(mailGroup_);
  mailView_ = new CActivityListView(mail_.get(), mailGroup_);
  mailView_->setObjectName("263");
  mailLayout->addWidget(mailView_);
  layout->addWidget(mailGroup_, 1);

  faxGroup_ = new QGroupBox(this);
  faxGroup_->setObjectName("288");
  auto* faxLayout = new QVBoxLayout(faxGroup_);
  faxView_ = new CActivityListView(FaxLines(), faxGroup_);
  faxView_->setObjectName("262");
  faxLayout->addWidget(faxView_);
  layout->addWidget(faxGroup_, 1);

  auto* row = new QHBoxLayout;
  driverButton_ = new QPushButton(this);
  driverButton_->setObjectName("27");
  driverButton_->setFlat(true);
  driverButton_->setFocusPolicy(Qt::NoFocus);
  driverButton_->setIconSize(QSize(40, 30));
  driverButton_->setFixedSize(48, 36);
  // The empty code is also what ShowDriverBitmap() uses when there is no service, so the button
  // starts in that same state.
  driverButton_->setIcon(ActivityIcon("").scaled(40, 30));
  row->addWidget(driverButton_);
  analysing_ = new QLabel("Analysing Files...", this);
  analysing_->setObjectName("257");
  row->addWidget(analysing_);
  // Only a first text: RefreshStatic() replaces it from the string table.
  pageLabel_ = new QLabel("Page:", this);
  pageLabel_->setObjectName("246");
  row->addWidget(pageLabel_);
  pageText_ = new QLabel("0", this);
  pageText_->setObjectName("252");
  row->addWidget(pageText_);
  progress_ = new QProgressBar(this);
  progress_->setObjectName("281");
  progress_->setRange(0, 100);
  progress_->setTextVisible(false);
  row->addWidget(progress_, 1);
  percentText_ = new QLabel("0", this);
  percentText_->setObjectName("251");
  percentText_->setMinimumWidth(40);
  row->addWidget(percentText_);
  layout->addLayout(row);

  systemMenu_ = new QMenu(this);
  systemMenu_->setObjectName("systemMenu");
  resize(560, 420);
}

QAction* CMainDlg::MenuAction(int id) const {
  return menuBar_ ? menuBar_->findChild<QAction*>(Id(id)) : nullptr;
}

// Returns kEnded when the start is refused, otherwise the value given to EndDialog(). Each way out
// joins the worker threads first, so no pass is still running when the caller goes on.
int CMainDlg::DoModal() {
  result_ = 0;
  ended_ = false;
  if (!OnInitDialog()) {
    threads_.JoinAll();
    return kEnded;
  }
  // EndDialog() can be reached while OnInitDialog() runs, when there is no loop to quit yet.
  // Entering the loop after that would leave it without anything to end it.
  if (ended_) {
    threads_.JoinAll();
    return result_;
  }
  // From here on BeginStop() acts at once; before, it only notes the request.
  running_ = true;
  if (!router::HiddenWindowMode()) show();
  // An early request may be noted here or kept by the application. When no reason was noted, the
  // trace names SIGTERM.
  if (pendingStop_ || app_.TakePendingStop()) BeginStop(pendingStopWhy_.empty() ? "SIGTERM" : pendingStopWhy_);
  // With no side busy, the BeginStop() above has already gone through CheckStop() to EndDialog(),
  // so the loop must not be entered.
  if (ended_) {
    running_ = false;
    threads_.JoinAll();
    return result_;
  }
  QEventLoop loop;
  loop_ = &loop;
  loop.exec();
  // The loop is a local object, so the pointer EndDialog() uses has to be null before it goes out
  // of scope.
  loop_ = nullptr;
  running_ = false;
  QDialog::setVisible(false);
  threads_.JoinAll();
  return result_;
}

void CMainDlg::EndDialog(int result) {
  result_ = result;
  ended_ = true;
  // A dialog still open (the property sheet, a question) runs an event loop
  // of its own inside this one, and the program could not end before
  // somebody closed it: it is cancelled, so nothing it holds is stored.
  for (int open = 0; open < 16; ++open) {
    // Each round closes the modal window now on top, so nested dialogs go from the innermost
    // outwards. The bound of 16 keeps a window that refuses to close from holding the program
    // here.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == this) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    else modal->close();
  }
  if (loop_) loop_->quit();
}

bool CMainDlg::OnInitDialog() {
  // 2. Polling value, traffic log, thresholds.
  bool continuous = false;
  router::SharedValues& shared = router::SharedState();
  shared.pollingValue = router::ReadPollingValue("", &continuous);
  shared.continuousCycling = continuous ? 1 : 0;
  // Only the value 1 turns the log on; any other number counts as off.
  shared.trafficLog = GetIniInt("General", "FileLog", 0, "") == 1 ? 1 : 0;
  criticalResources_ = GetIniInt("Resources", "CriticalResources", 25, "");
  warningResources_ = GetIniInt("Resources", "WarningResources", 50, "");
  // 3.
  if (criticalResources_.load() >= GetFreeResources()) {
    ShowAlarmeIds(kCaption, kCriticalResources);
    return false;
  }
  // Being equal to a limit counts as too low. With the defaults 25 and 50, 25 free resources
  // refuse the start above, 40 give only this warning and 51 pass without an alert.
  if (warningResources_.load() >= GetFreeResources()) ShowAlarmeIds(kCaption, kWarningResources);
  // 4.
  if (!OnParamtresConfig()) return false;
  // 5.
  ApplyPlacement();
  // 6.
  setWindowIcon(QIcon(GatewayIcon()));
  // 7.
  RefreshMenu();
  RefreshStatic();
  // 8.
  progress_->hide();
  percentText_->hide();
  pageText_->hide();
  analysing_->hide();
  // 9.
  BuildSystemMenu();
  // 10.
  mail_->SetPlainMode();
  FaxLines()->SetPlainMode();
  // 11.
  mail_->StartCapture();
  // Starting the sides comes last, because from here on passes may run and report to this window,
  // and a refused start must not leave any behind.
  faxSide_->StartCapture();
  return true;
}

void CMainDlg::ApplyPlacement() {
  WindowPlacement placement;
  // At most 79 characters are used; a cut that leaves fewer than ten numbers makes
  // ParsePlacement() refuse the text.
  const std::string saved = GetIniString("General", "Placement", "").substr(0, 79);
  if (!ParsePlacement(saved, &placement)) return;  // hidden mode stays hidden anyway
  if (router::HiddenWindowMode()) return;
  const int width = placement.right - placement.left;
  const int height = placement.bottom - placement.top;
  // The saved values are edges, not sizes: left 100 and right 660 give a width of 560. An empty or
  // reversed rectangle is ignored, and the size set by BuildControls() stays.
  if (width > 0 && height > 0) setGeometry(placement.left, placement.top, width, height);
  // UpdateIniFileWithConfig() writes 3 for a maximised window and 2 for a minimised one; 6 is read
  // as minimised too.
  if (placement.showCmd == 3) setWindowState(Qt::WindowMaximized);
  if (placement.showCmd == 2 || placement.showCmd == 6) setWindowState(Qt::WindowMinimized);
}

void CMainDlg::RefreshMenu() {
  menuBar_->clear();
  // The File menu is built anew, so the import command has to be inserted again when it next
  // opens.
  filePopupDone_ = false;
  fileMenu_ = menuBar_->addMenu("&File");
  fileMenu_->setObjectName("fileMenu");
  QAction* quit = fileMenu_->addAction("&Quit");
  quit->setObjectName(Id(kQuit));
  // EnableClose() may have been called before this action existed, and a new action would
  // otherwise start out enabled.
  quit->setEnabled(closeEnabled_.load());
  connect(quit, &QAction::triggered, this, [this] { OnQuit(); });
  connect(fileMenu_, &QMenu::aboutToShow, this, [this] { OnFileMenuPopup(); });

  QMenu* edit = menuBar_->addMenu("&Edit");
  QAction* properties = edit->addAction("&Properties");
  properties->setObjectName(Id(kProperties));
  connect(properties, &QAction::triggered, this, [this] { OnProperties(); });
  QAction* communication = edit->addAction("&Communication");
  communication->setObjectName(Id(kCommunication));
  connect(communication, &QAction::triggered, this, [this] { OnCommunication(); });

  QMenu* help = menuBar_->addMenu("&Help");
  QAction* information = help->addAction("&Information");
  information->setObjectName(Id(kInformation));
  connect(information, &QAction::triggered, this, [this] { OnInformation(); });
  QAction* helpAction = help->addAction("&Help");
  helpAction->setObjectName(Id(kHelp));
  connect(helpAction, &QAction::triggered, this, [this] { OnHelpCommand(); });
}

void CMainDlg::RefreshStatic() {
  mailGroup_->setTitle(Text(GetString(kServiceActivity)));
  faxGroup_->setTitle(Text(GetString(kConversionActivity)));
  pageLabel_->setText(Text(GetString(kPageLabel)));
  setWindowTitle(Text(WithName(GetString(kCaption))));
}

void CMainDlg::BuildSystemMenu() {
  systemMenu_->clear();
  const bool hidden = router::HiddenWindowMode();
  const struct {
    const char* name;
    const char* text;
    bool greyedWhenHidden;
  } commands[] = {{"SC_RESTORE", "&Restore", true},   {"SC_MOVE", "&Move", false},
                  {"SC_SIZE", "&Size", true},         {"SC_MINIMIZE", "Mi&nimize", true},
                  {"SC_MAXIMIZE", "Ma&ximize", true}, {"SC_CLOSE", "&Close", false}};
  for (const auto& command : commands) {
    QAction* action = systemMenu_->addAction(command.text);
    action->setObjectName(command.name);
    if (hidden && command.greyedWhenHidden) action->setEnabled(false);
    if (std::string(command.name) == "SC_CLOSE") {
      // Kept so that ApplyCloseState() can switch Close together with Quit.
      closeAction_ = action;
      action->setEnabled(closeEnabled_.load());
      // reject() only writes a trace line, so this command, unlike Quit, does not stop the
      // program.
      connect(action, &QAction::triggered, this, [this] { reject(); });
    }
  }
  const std::string about = GetString(kAboutText);
  // Without the About text none of the additional commands appears, Properties and Communication
  // included.
  if (about.empty()) return;
  std::string properties, communication;
  // These two are offered only in hidden-window mode, where the Edit menu that also holds them is
  // not seen.
  if (hidden) {
    properties = GetString(kPropertiesText);
    communication = GetString(kCommunicationText);
  }
  systemMenu_->addSeparator();
  if (!properties.empty()) {
    QAction* action = systemMenu_->addAction(Text(properties));
    action->setObjectName(Id(kSysProperties));
    connect(action, &QAction::triggered, this, [this] { OnSysCommand(kSysProperties); });
  }
  if (!communication.empty()) {
    QAction* action = systemMenu_->addAction(Text(communication));
    action->setObjectName(Id(kSysCommunication));
    connect(action, &QAction::triggered, this, [this] { OnSysCommand(kSysCommunication); });
  }
  QAction* action = systemMenu_->addAction(Text(about));
  action->setObjectName(Id(kSysAbout));
  connect(action, &QAction::triggered, this, [this] { OnSysCommand(kSysAbout); });
}

void CMainDlg::OnFileMenuPopup() {
  // Qt sends aboutToShow each time the menu opens, while the change is made once per
  // RefreshMenu(). The flag is set before ImportMenuShown() is asked, so a refusal also holds
  // until the menu is rebuilt.
  if (filePopupDone_) return;
  filePopupDone_ = true;
  if (!router::ImportMenuShown()) return;
  const QList<QAction*> actions = fileMenu_->actions();
  for (int i = 0; i < actions.size(); ++i) {
    // An import entry already present is removed with the separator behind it, so that the
    // insertion below cannot double it.
    if (actions[i]->objectName() != Id(kImport)) continue;
    if (i + 1 < actions.size() && actions[i + 1]->isSeparator()) {
      fileMenu_->removeAction(actions[i + 1]);
      delete actions[i + 1];
    }
    fileMenu_->removeAction(actions[i]);
    delete actions[i];
    break;
  }
  // In an empty menu this is null, and Qt then appends instead of inserting. With Quit alone in
  // the menu, the order becomes import, separator, Quit.
  QAction* first = fileMenu_->actions().value(0, nullptr);
  auto* import = new QAction(Text(GetString(kImportText)), fileMenu_);
  import->setObjectName(Id(kImport));
  connect(import, &QAction::triggered, this, [this] { OnImportEMailUser(); });
  fileMenu_->insertAction(first, import);
  fileMenu_->insertSeparator(first);
}

// ---- commands ----

void CMainDlg::OnQuit() { BeginStop("Quit"); }

void CMainDlg::OnProperties() {
  ConfigSheetRun run;
  run.pages.push_back(ConfigSheetPage::applications);
  run.pages.push_back(ConfigSheetPage::rendering);
  if (router::EmailPageShown()) run.pages.push_back(ConfigSheetPage::email);
  if (run.pages.empty()) return;
  // Only a sheet closed with OK leads to a reload. Both sides merely get a request flag; nothing
  // is reloaded within this command.
  if (sheetRunner_ && sheetRunner_(run) == 1) {
    router::SharedState().faxConfigReload = 1;
    mail_->ReloadRequest = 1;
  }
}

void CMainDlg::OnCommunication() {
  // When the dialog changed no flag the command ends here, so sides already in the wanted state
  // are not started or stopped a second time.
  if (!communicationRunner_ || !communicationRunner_()) return;
  // Each side now online starts again, each side now offline stops: the
  // fax side first, then the mail side.
  if (router::FaxSideState().offline.load() == 0) {
    TraceFaxLine("OnCommunication -> Enable communication");
    faxSide_->StartCapture();
  } else {
    TraceFaxLine("OnCommunication -> Disable communication");
    faxSide_->StopTimers();
  }
  if (router::MailSideState().offline.load() == 0) {
    TraceMailLine("OnCommunication -> Enable communication");
    mail_->StartCapture();
  } else {
    TraceMailLine("OnCommunication -> Disable communication");
    mail_->StopTimers();
  }
}

int CMainDlg::RunPropertySheet(const ConfigSheetRun& run) {
  CMyPropertySheet sheet(this);
  for (ConfigSheetPage page : run.pages) {
    // Applications is what remains when neither test below matches, so a new ConfigSheetPage value
    // needs a test of its own.
    SheetPage which = SheetPage::applications;
    if (page == ConfigSheetPage::rendering) which = SheetPage::rendering;
    if (page == ConfigSheetPage::email) which = SheetPage::email;
    sheet.AddPage(sheet.Page(which));
  }
  // A sheet without any page (none provided yet) is never shown.
  if (sheet.GetPageCount() == 0) return 0;
  sheet.SetActivePage(0);
  return sheet.DoModal() == mgw32::kDialogOk ? 1 : 0;
}

// The counters are read once, while the box is built, so the figures do not move while it is open.
// OnInformation() takes ownership of the returned box.
QDialog* CMainDlg::CreateAboutBox() {
  auto* box = new QDialog(this);
  box->setObjectName("100");
  box->setWindowTitle(Text(WithName("About %s")));
  auto* form = new QFormLayout(box);
  auto field = [&](int id, const QString& label, const QString& value) {
    auto* edit = new QLineEdit(value, box);
    edit->setObjectName(Id(id));
    edit->setReadOnly(true);
    form->addRow(label, edit);
  };
  field(151, "Version:", "99");
  field(267, "Sent:", QString::number(counters_.sent.load()));
  field(273, "Incoming:", QString::number(counters_.incoming.load()));
  field(268, "Converted:", QString::number(counters_.converted.load()));
  field(269, "Rejected:", QString::number(counters_.rejected.load()));
  field(270, "Total pages:", QString::number(rendering_.totalPages.load()));
  field(271, "Total files:", QString::number(rendering_.totalFiles.load()));
  field(272, "Conversions failed:", QString::number(rendering_.failed.load()));
  auto* ok = new QPushButton("OK", box);
  ok->setObjectName("1");
  connect(ok, &QPushButton::clicked, box, &QDialog::accept);
  form->addRow(ok);
  return box;
}

void CMainDlg::OnInformation() {
  // Deleting the box here does not clash with its parent window, since Qt takes a deleted child
  // off its parent's list.
  std::unique_ptr<QDialog> box(CreateAboutBox());
  // Without a screen nobody could close the box, and exec() would not return by itself.
  if (app_.Screen()) box->exec();
}

void CMainDlg::OnImportEMailUser() {
  TraceMailLine("OnImportEMailUser -> Display Import dialog box");
  const std::string importFile = router::DataDirectory() + "IMP.OUT";
  // A runner given to this window goes before the program-wide one; with neither set, the command
  // only leaves its trace line.
  if (importRunner_) {
    importRunner_(importFile);
  } else if (CurrentImportCommandRunner()) {
    CurrentImportCommandRunner()(importFile);
  }
}

void CMainDlg::OnHelpCommand() { app_.OnHelp(); }

void CMainDlg::OnSysCommand(int id) {
  switch (id) {
    case kSysAbout: OnInformation(); break;
    case kSysCommunication: OnCommunication(); break;
    case kSysProperties: OnProperties(); break;
    default: break;
  }
}

void CMainDlg::accept() {}  // Enter does nothing

void CMainDlg::reject() { TraceMailLine("oncancel"); }  // nor do Escape and Close

void CMainDlg::closeEvent(QCloseEvent* event) {
  // Ignoring the event keeps the window open; accepted, it would hide the window while the loop in
  // DoModal() went on.
  event->ignore();
  reject();
}

void CMainDlg::contextMenuEvent(QContextMenuEvent* event) { systemMenu_->exec(event->globalPos()); }

void CMainDlg::setVisible(bool visible) {
  // In hidden-window mode the window is never seen.
  if (visible && router::HiddenWindowMode()) return;
  QDialog::setVisible(visible);
}

// ---- configuration check ----

int CMainDlg::OnParamtresConfig() {
  ConfigurationCheck check;
  check.SetScreen(app_.Screen());
  check.SetSheetRunner(sheetRunner_);
  // Only a loader that is set replaces the default. Passing an empty one on would make the check
  // see an unreadable application list.
  if (appsLoader_) check.SetApplicationsLoader(appsLoader_);
  check.SetLog([this](const std::string& line) { mail_->AddLogLine(line, 1, ""); });
  return check.OnParamtresConfig();
}

void CMainDlg::PositionneTable() { ConfigurationCheck().PositionneTable(); }

void CMainDlg::VeriFichierTable(const std::string& name) {
  ConfigurationCheck().VeriFichierTable(name);
}

void CMainDlg::UpdateIniFileWithConfig() {
  if (router::HiddenWindowMode()) {
    // ParsePlacement() refuses an empty text, so after a hidden run the next start keeps the
    // built-in size.
    SetIniString("General", "Placement", "", router::DriverIniPath());
    return;
  }
  WindowPlacement placement;
  // For a maximised or minimised window this is the rectangle it returns to when restored;
  // geometry() serves when Qt has none to give.
  const QRect normal = normalGeometry().isValid() ? normalGeometry() : geometry();
  placement.flags = isMaximized() ? 2 : 0;
  placement.showCmd = isMaximized() ? 3 : (isMinimized() ? 2 : 1);
  placement.left = normal.left();
  placement.top = normal.top();
  // Computed from the width because QRect::right() is one less: left 100 and width 560 store 660,
  // from which ApplyPlacement() gets 560 again.
  placement.right = normal.left() + normal.width();
  placement.bottom = normal.top() + normal.height();
  SetIniString("General", "Placement", FormatPlacement(placement), router::DriverIniPath());
}

// ---- stop ----

int CMainDlg::OnConvMail(int event, int value) {
  // The fax side sees event 6 as well, but its answer to that event is dropped: the program is
  // stopped and 0 returned.
  const int result = faxSide_->OnConvMail(event, value);
  if (event != 6) return result;
  BeginStop("ConvMail 6");
  return 0;
}

void CMainDlg::BeginStop(const std::string& why) {
  if (!running_) {
    // The sides are not started yet: stop as soon as they are.
    pendingStop_ = true;
    // The first reason is the one kept for the trace when several requests come early.
    if (pendingStopWhy_.empty()) pendingStopWhy_ = why;
    return;
  }
  // A further request changes nothing, so the waiting time keeps counting from the first one.
  if (stopping_) return;
  stopping_ = true;
  stopWarned_ = false;
  stopStart_ = platform::CurrentClock().MonotonicMillis();
  TraceMailLine("Stop requested : ", why);
  router::MailSideState().offline = 1;
  router::FaxSideState().offline = 1;
  mail_->StopTimers();
  faxSide_->StopTimers();
  if (router::MailSideState().busy.load()) TraceMailLine("wait tfax end");
  CheckStop();
  // The look just made may have ended the dialog already; the timer is needed only while a side is
  // still busy.
  if (stopping_ && !ended_) stopTimer_.start();
}

void CMainDlg::CheckStop() {
  router::SideState& mail = router::MailSideState();
  router::SideState& fax = router::FaxSideState();
  if (mail.busy.load() || fax.busy.load()) {
    // A pass clears offline as it starts: set it again until both ended.
    mail.offline = 1;
    fax.offline = 1;
    const std::int64_t waited = platform::CurrentClock().MonotonicMillis() - stopStart_;
    // Passing the limit adds a single log line per stop. The wait itself has no limit and goes on
    // until both sides are idle.
    if (!stopWarned_ && waited >= router::kWaitEndOfPassMillis) {
      stopWarned_ = true;
      mail_->AddLogLine("Stopping: a pass is still running after " +
                            std::to_string(router::kWaitEndOfPassMillis / 1000) +
                            " s; waiting for it to end.",
                        1, "");
    }
    return;
  }
  stopTimer_.stop();
  TraceMailLine("wait tmail end");
  // Stored before EndDialog(), while the window still has its last position and state.
  UpdateIniFileWithConfig();
  EndDialog(0);
}

// ---- router::MainHost ----

void CMainDlg::ApplyCloseState(bool enabled) {
  if (QAction* quit = MenuAction(kQuit)) quit->setEnabled(enabled);
  if (closeAction_) closeAction_->setEnabled(enabled);
}

void CMainDlg::EnableClose(int enable) {
  const bool enabled = router::ApplyEnableClose(enable);
  // Stored at once in the calling thread, while the widgets follow through the event loop. A menu
  // built in between reads this value and is already right.
  closeEnabled_ = enabled;
  QMetaObject::invokeMethod(this, [this, enabled] { ApplyCloseState(enabled); },
                            Qt::QueuedConnection);
}

int CMainDlg::ShowDriverBitmap(const CService* service, int byViaIn) {
  // Worked out before the call is queued and captured by value, because the service behind the
  // pointer need not exist any more when the lambda runs.
  const std::string code =
      service ? ViaToStr(byViaIn ? service->ViaIn : service->ViaOut) : std::string();
  QMetaObject::invokeMethod(
      this, [this, code] { driverButton_->setIcon(ActivityIcon(code).scaled(40, 30)); },
      Qt::QueuedConnection);
  return service ? 1 : 0;
}

bool CMainDlg::WaitEndOfPass(int mailSide) { return router::WaitSideIdle(mailSide); }

void CMainDlg::RequestFaxConfigReload() { router::SharedState().faxConfigReload = 1; }

router::ConversionDisplay CMainDlg::Display() const {
  // The copy is made under the lock, so the caller can use its texts while another thread goes on
  // changing display_.
  std::lock_guard<std::mutex> lock(displayMutex_);
  return display_;
}

// Reads the state when it runs, not when it was queued, so several waiting calls all show the
// newest values.
void CMainDlg::RefreshProgress() {
  const router::ConversionDisplay display = Display();
  analysing_->setVisible(display.labelVisible);
  progress_->setVisible(display.progressVisible);
  percentText_->setVisible(display.progressVisible);
  pageText_->setVisible(display.progressVisible);
  percentText_->setText(Text(display.percentText));
  pageText_->setText(Text(display.pageText));
  // QProgressBar ignores a value outside its range, so 130 would leave the bar where it was;
  // limited, it shows 100.
  progress_->setValue(std::max(0, std::min(100, display.position)));
}

int CMainDlg::UpdateConversionProgress(int event, int value) {
  std::string line;
  {
    std::lock_guard<std::mutex> lock(displayMutex_);
    // Applied before the line is made, because the line is built from the updated display. One
    // lock covers both, so no other event can come in between.
    router::ApplyConversionEvent(display_, rendering_, event, value);
    line = router::ConversionProgressLine(event, value, display_);
  }
  // Written after the lock is released, so slow output does not hold up a thread waiting for the
  // display.
  if (echo_) stdout_.Write(line);
  QMetaObject::invokeMethod(this, [this] { RefreshProgress(); }, Qt::QueuedConnection);
  return 1;
}

void CMainDlg::ShowConversionProgress(int on) {
  {
    std::lock_guard<std::mutex> lock(displayMutex_);
    router::ApplyShowProgress(display_, on);
  }
  QMetaObject::invokeMethod(this, [this] { RefreshProgress(); }, Qt::QueuedConnection);
}

void CMainDlg::ShowProgressControls(int on) {
  {
    std::lock_guard<std::mutex> lock(displayMutex_);
    if (!on) {
      // Hiding also empties the texts, so that the next showing does not begin with figures from
      // the last conversion.
      display_.percentText.clear();
      display_.pageText.clear();
    }
    display_.progressVisible = on != 0;
  }
  QMetaObject::invokeMethod(this, [this] { RefreshProgress(); }, Qt::QueuedConnection);
}

// The leading :: picks the free function; without it the method would call itself without end.
void CMainDlg::CreateServiceForTFax() { ::CreateServiceForTFax(); }

void CMainDlg::WakeMailSide() { mail_->StartCapture(); }
