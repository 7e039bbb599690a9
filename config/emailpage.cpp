// CConfgenPage: the E-Mail page's settings, validation and window.
#include "config/emailpage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/confighelpers.h"
#include "msgkit/alarme.h"
#include "msgkit/movdriver.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dirs.h"
#include "platform/fs.h"
#include "router/activity.h"
#include "router/activityview.h"
#include "router/connectorlist.h"
#include "router/context.h"
#include "router/mainhost.h"
#include "router/settings.h"

namespace {

// Passed as the default to GetIniInt, so a missing key can be told apart from a stored 0, which
// stands for continuous polling.
constexpr int kAbsent = 10000;
constexpr int kMaxPolling = 216000;

struct Language {
  const char* code;
  unsigned name;
};
// The order of the list and of the name comparison.
constexpr Language kLanguages[] = {
    {"enu", 61405}, {"fra", 61404}, {"deu", 61408}, {"ita", 61406}, {"esp", 61407}};

// A function-local static is built on first use, so a runner can be installed whatever the order
// of static initialization. It starts empty, and SetupMailSystem checks for that before calling
// it.
OutgoingServiceRunner& Runner() {
  static OutgoingServiceRunner runner;
  return runner;
}

}  // namespace

// Hands back the runner that was in place, so a caller can put it back later.
OutgoingServiceRunner SetOutgoingServiceRunner(OutgoingServiceRunner runner) {
  OutgoingServiceRunner previous = std::move(Runner());
  Runner() = std::move(runner);
  return previous;
}

// Shared by the page and the outgoing-service dialog: SetupMailSystem fills it just before it
// calls the runner, which does not get the mail system's code as an argument.
MailSelection& CurrentMailSelection() {
  static MailSelection selection;
  return selection;
}

bool ServesSlowMailSystem(const CListDriver& drivers) {
  for (const CListDriver::Entry& entry : drivers.Entries()) {
    if (!entry.service || entry.service->Description.empty()) continue;
    const int via = entry.service->ViaIn;
    if (via == MVIA_CCMAIL || via == MVIA_NOTES || via == MVIA_GROUPWISE) return true;
  }
  return false;
}

// Gives the interval in seconds when PollingSec is missing. The older Pooling value is multiplied
// by 60, so 5 gives 300, and without it the result is 60. With no slow mail system present,
// Pooling is ignored and the result is 1.
int DerivedPollingValue(bool quick, int pooling) {
  if (quick) return 1;
  return pooling == kAbsent ? 60 : pooling * 60;
}

// Leaves languageName empty; OnInitDialog gets the language through GetIniLanguage instead. The
// drivers are loaded here just when PollingSec is missing, because the fallback depends on which
// mail systems are present.
EmailValues ReadEmailSettings() {
  EmailValues values;
  int polling = GetIniInt("General", "PollingSec", kAbsent, "");
  if (polling == kAbsent) {
    CListDriver drivers;
    drivers.LoadDrivers(router::InstallDirectory());
    const bool quick = !ServesSlowMailSystem(drivers);
    polling = DerivedPollingValue(quick, GetIniInt("General", "Pooling", kAbsent, ""));
  }
  values.pollingText = polling == 0 ? "speed" : std::to_string(polling);
  values.fileLog = GetIniInt("General", "FileLog", 0, "") != 0;
  // The page shows the time when polling is off, the reverse of what is stored. Polling that
  // starts at 08:00 and ends at 20:00 appears as disabled from 20:00 to 08:00, so the polling
  // start is the window's end and the polling end is the window's start.
  values.windowEnd = CConfgen::GetPollingStart("");
  values.windowStart = CConfgen::GetPollingEnd("");
  return values;
}

// Rewrites a stored time in FormatTime's form. Text that ParseTime refuses is shown as an empty
// field.
std::string ShownWindowText(const std::string& stored) {
  if (stored.empty()) return stored;
  std::int64_t time = 0;
  if (!CConfgen::ParseTime(stored, &time)) return "";
  return CConfgen::FormatTime(time);
}

// Reports the first failure and stops: the polling interval, then the window's end, then its
// start. An empty time is accepted. The focus value is the object name of the edit to return to,
// which Validate maps to the widget.
EmailCheck ValidateEmail(const EmailValues& values) {
  EmailCheck check;
  if (values.pollingText == "speed") {
    check.continuous = 1;
    check.pollingValue = 1;
    // Continuous polling is stored as 0 while the running value is 1. ReadEmailSettings turns the
    // 0 back into "speed", so the setting survives a round trip.
    check.storedPolling.assign(1, '0');
  } else {
    const std::string& text = values.pollingText;
    // The order matters: the length test runs before std::stoi, so a long digit string is refused
    // rather than making the conversion throw. Six digits are enough for the maximum of 216000.
    if (!IsPositiveNumber(text) || text.size() > 6 || std::stoi(text) > kMaxPolling) {
      check.message = 51444;
      check.focus = 104;
      return check;
    }
    check.pollingValue = std::stoi(text);
    check.storedPolling = text;
  }
  std::int64_t time = 0;
  if (!values.windowEnd.empty() && !CConfgen::ParseTime(values.windowEnd, &time)) {
    check.message = 51462;
    check.focus = 107;
  } else if (!values.windowStart.empty() && !CConfgen::ParseTime(values.windowStart, &time)) {
    check.message = 51462;
    check.focus = 184;
  }
  return check;
}

void EcritLog(int flag, const std::string& key) {
  SetIniString("General", key, flag ? "1" : "0", router::DriverIniPath());
}

// Maps the name shown in the list back to its code by comparing it with the same string resources
// that filled the list. An empty result makes ApplyEmail leave the language setting alone.
std::string LanguageCodeForName(const std::string& name) {
  for (const Language& language : kLanguages)
    if (name == GetString(language.name)) return language.code;
  return "";
}

// Expects a check that passed, since its derived values are used as they are. The settings go to
// Driver.ini for the next start and to the shared state for the running router. For "speed" this
// writes PollingSec 0 but sets pollingValue 1 and continuousCycling 1.
void ApplyEmail(const EmailValues& values, const EmailCheck& check) {
  const std::string code = LanguageCodeForName(values.languageName);
  if (!code.empty()) SetIniLanguage(code);
  SetIniString("General", "PoolB", values.windowEnd, router::DriverIniPath());
  SetIniString("General", "PoolE", values.windowStart, router::DriverIniPath());
  SetIniString("General", "PollingSec", check.storedPolling, router::DriverIniPath());
  EcritLog(values.fileLog ? 1 : 0, "FileLog");
  router::SharedValues& shared = router::SharedState();
  shared.continuousCycling = check.continuous;
  shared.pollingValue = check.pollingValue;
  shared.trafficLog = values.fileLog ? 1 : 0;
}

// Offers a language when its message table exists in the install directory. The names and codes
// stay parallel, and selected indexes both: with just the enu and deu tables present, "deu"
// selects 1.
LanguageChoice LanguageChoices(const std::string& iniLanguage) {
  LanguageChoice choice;
  for (const Language& language : kLanguages) {
    const std::string table = router::InstallDirectory() + "table" + language.code + ".msg";
    if (!platform::Exists(table)) continue;
    choice.names.push_back(GetString(language.name));
    choice.codes.push_back(language.code);
    if (iniLanguage == language.code) choice.selected = static_cast<int>(choice.names.size()) - 1;
  }
  // A language setting that is empty or all spaces selects English, if its table was found.
  const std::size_t first = iniLanguage.find_first_not_of(' ');
  if (first == std::string::npos) {
    for (std::size_t i = 0; i < choice.codes.size(); ++i)
      if (choice.codes[i] == "enu") choice.selected = static_cast<int>(i);
  }
  return choice;
}

// ---- the page ----

CConfgenPage::CConfgenPage(QWidget* parent)
    : CConfgen(parent), widget_(std::make_unique<QWidget>()) {
  settings_ = ReadEmailSettings();
  QWidget* w = widget_.get();
  w->setObjectName("101");
  auto* layout = new QVBoxLayout(w);

  auto* top = new QGridLayout;
  top->addWidget(new QLabel(QObject::tr("Polling interval:"), w), 0, 0);
  polling_ = new QLineEdit(w);
  polling_->setObjectName("104");
  top->addWidget(polling_, 0, 1);
  top->addWidget(new QLabel(QObject::tr("second(s)"), w), 0, 2);
  fileLog_ = new QCheckBox(QObject::tr("Log file creation"), w);
  fileLog_->setObjectName("180");
  top->addWidget(fileLog_, 1, 0, 1, 3);
  languageLabel_ = new QLabel(QObject::tr("Language:"), w);
  languageLabel_->setObjectName("289");
  language_ = new QComboBox(w);
  language_->setObjectName("291");
  top->addWidget(languageLabel_, 2, 0);
  top->addWidget(language_, 2, 1, 1, 2);
  layout->addLayout(top);

  auto* window = new QGroupBox(QObject::tr("Polling disabled"), w);
  auto* windowLayout = new QHBoxLayout(window);
  windowLayout->addWidget(new QLabel(QObject::tr("From:"), window));
  windowStart_ = new QLineEdit(window);
  windowStart_->setObjectName("184");
  windowLayout->addWidget(windowStart_);
  windowLayout->addWidget(new QLabel(QObject::tr("To:"), window));
  windowEnd_ = new QLineEdit(window);
  windowEnd_->setObjectName("107");
  windowLayout->addWidget(windowEnd_);
  windowLayout->addWidget(new QLabel(QObject::tr("(hh:mm)"), window));
  layout->addWidget(window);

  auto* headers = new QHBoxLayout;
  // No gap may come between the two headings, because AlignStatusHeading sets the first one's
  // width so that the second starts at the status column.
  headers->setSpacing(0);
  systemsLabel_ = new QLabel(QObject::tr("E-Mail systems"), w);
  headers->addWidget(systemsLabel_);
  headers->addWidget(new QLabel(QObject::tr("Status"), w));
  headers->addStretch();
  layout->addLayout(headers);
  auto* listRow = new QHBoxLayout;
  listModel_ = std::make_unique<CListBoxActivity>();
  connectors_ = new CActivityListView(listModel_.get(), w);
  connectors_->setObjectName("258");
  listRow->addWidget(connectors_);
  setup_ = new QPushButton(QObject::tr("&Setup"), w);
  setup_->setObjectName("259");
  auto* side = new QVBoxLayout;
  side->addWidget(setup_);
  side->addStretch();
  listRow->addLayout(side);
  layout->addLayout(listRow);

  QObject::connect(setup_, &QPushButton::clicked, w, [this] { SetupMailSystem(); });
  QObject::connect(connectors_, &QListWidget::itemDoubleClicked, w,
                   [this] { SetupMailSystem(); });
  // The Setup button follows the list when the list receives the focus.
  focusWatch_ = std::make_unique<FocusWatch>([this] { UpdateSetupButton(); });
  connectors_->installEventFilter(focusWatch_.get());
}

FocusWatch::FocusWatch(std::function<void()> onFocus) : onFocus_(std::move(onFocus)) {}

// Passes the event on after the callback, so the list still handles its own focus change.
bool FocusWatch::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusIn && onFocus_) onFocus_();
  return QObject::eventFilter(watched, event);
}

CConfgenPage::~CConfgenPage() {
  // The view unregisters from its model when destroyed: the widgets go
  // first, then the model.
  widget_.reset();
  // The list model is not reset here. It goes with the members after this body has run, when the
  // view is already gone.
  focusWatch_.reset();
}

// The controls are filled on the first activation. Until then OnKillActive and OnOK do nothing, so
// a page that was never opened cannot save its empty controls over the stored settings.
void CConfgenPage::OnSetActive() {
  if (!initialized_) OnInitDialog();
}

void CConfgenPage::OnInitDialog() {
  initialized_ = true;
  windowEnd_->setMaxLength(5);
  windowStart_->setMaxLength(5);
  polling_->setText(config::Text(settings_.pollingText));
  fileLog_->setChecked(settings_.fileLog);
  windowEnd_->setText(config::Text(ShownWindowText(settings_.windowEnd)));
  windowStart_->setText(config::Text(ShownWindowText(settings_.windowStart)));
  const LanguageChoice choice = LanguageChoices(GetIniLanguage());
  language_->clear();
  for (const std::string& name : choice.names) language_->addItem(config::Text(name));
  language_->setCurrentIndex(choice.selected);
  if (ShowLanguage() == 0) {
    languageLabel_->hide();
    language_->hide();
  }
  FillConnectorList();
  setup_->setEnabled(false);
}

// Loads into a local list first, so when no driver is found the message appears and the previous
// rows and drivers_ stay as they were. The skip test must match the one in SetupMailSystem, which
// turns a row back into an entry.
void CConfgenPage::FillConnectorList() {
  auto drivers = std::make_unique<CListDriver>();
  drivers->LoadDrivers(router::InstallDirectory());
  if (drivers->GetCount() == 0) {
    ShowAlarmeIdsParent(widget_.get(), 2, 61468);
    AlignStatusHeading();
    return;
  }
  listModel_->ResetContent();
  for (const CListDriver::Entry& entry : drivers->Entries()) {
    if (!entry.service || entry.service->Description.empty()) continue;
    // The lookup gets a temporary service carrying just the mail-system code, and SvcValue10 is
    // read from it afterwards. The state is -1 when no service is set up, 1 when SvcValue10 is 1,
    // and 0 otherwise.
    CService found;
    found.ViaIn = entry.service->ViaIn;
    int state = -1;
    if (FindMailService(&found) != -1) state = found.SvcValue10 == 1 ? 1 : 0;
    std::string text;
    listModel_->AddServiceStateLine(entry.service.get(), state, entry.service->ViaIn, text, 0,
                                    "");
  }
  drivers_ = std::move(drivers);
  // Delivers the list's queued events before its status column is measured for the heading.
  QCoreApplication::sendPostedEvents(connectors_);
  AlignStatusHeading();
}

void CConfgenPage::AlignStatusHeading() {
  // The frame is added because the heading lies outside the list: a frame of 1 and a column at 150
  // give a width of 151.
  systemsLabel_->setFixedWidth(connectors_->frameWidth() + connectors_->StatusColumn(false));
}

void CConfgenPage::UpdateSetupButton() { setup_->setEnabled(connectors_->count() > 0); }

EmailValues CConfgenPage::Values() const {
  EmailValues values;
  values.pollingText = config::Ansi(polling_->text());
  values.fileLog = fileLog_->isChecked();
  values.windowEnd = config::Ansi(windowEnd_->text());
  values.windowStart = config::Ansi(windowStart_->text());
  values.languageName = config::Ansi(language_->currentText());
  return values;
}

// Fills the caller's check and, on failure, shows the message and moves the focus to the field at
// fault. False from here makes OnKillActive return false too.
bool CConfgenPage::Validate(EmailCheck* check) {
  *check = ValidateEmail(Values());
  if (check->message == kEmailOk) return true;
  ShowAlarmeIdsParent(widget_.get(), 2, static_cast<unsigned>(check->message));
  QLineEdit* edit = check->focus == 104 ? polling_ : check->focus == 107 ? windowEnd_ : windowStart_;
  edit->setFocus();
  return false;
}

bool CConfgenPage::OnKillActive() {
  if (!initialized_) return true;
  EmailCheck check;
  return Validate(&check);
}

void CConfgenPage::OnOK() {
  if (!initialized_) return;
  const EmailValues values = Values();
  const EmailCheck check = ValidateEmail(values);
  if (check.message != kEmailOk) return;  // the sheet asked OnKillActive first
  ApplyEmail(values, check);
}

void CConfgenPage::OnHelp() { config::OpenHelpTopic(widget_.get(), 5052); }

void CConfgenPage::SetupMailSystem() {
  const int row = connectors_->currentRow();
  if (row < 0 || !drivers_) return;
  // The list shows the entries with a display name, in list order.
  int position = 0;
  const CListDriver::Entry* chosen = nullptr;
  for (const CListDriver::Entry& entry : drivers_->Entries()) {
    if (!entry.service || entry.service->Description.empty()) continue;
    // Counts just the entries that were listed. With entries A, B without a description, and C,
    // row 1 is C: A takes position 0, B is skipped, and C matches at position 1.
    if (position++ == row) {
      chosen = &entry;
      break;
    }
  }
  if (!chosen || !chosen->service || !chosen->driver) return;
  MailSelection& selection = CurrentMailSelection();
  selection.CurrentMailVia = chosen->service->ViaIn;
  // Must be set before the runner is called, since the dialog uses this index to find the record
  // to load and replace; -1 means none exists yet.
  selection.CurrentServiceIndex = FindMailService(chosen->service.get());
  if (!Runner()) return;
  const int result = Runner()(widget_.get(), chosen->driver.get(),
                              chosen->driver->GetDriverName());
  if (result == 1) {
    // Refilling replaces drivers_, so chosen must not be used after this call. The rows are
    // rebuilt as well, which is why the selected row is set again.
    FillConnectorList();
    connectors_->setCurrentRow(row);
  }
}
