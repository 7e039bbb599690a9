// CConfApplications: installed and available applications.
#include "config/applicationspage.h"

#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "config/associationsdlg.h"
#include "config/confighelpers.h"
#include "msgkit/alarme.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_registry.h"
#include "router/context.h"
#include "router/faxserverconfig.h"
#include "router/settings.h"

namespace {

// Registry key, opened under LocalMachine by InsoServerPath, whose unnamed value gives the path of
// the viewer program.
constexpr const char* kViewerPath =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\qvp32.exe";

// Sends the Delete key of a list to a function.
class DeleteKeyWatch : public QObject {
 public:
  // The function runs synchronously inside eventFilter, so whatever it captures must live as long
  // as this filter can still receive events.
  DeleteKeyWatch(QObject* list, std::function<void()> onDelete)
      : list_(list), onDelete_(std::move(onDelete)) {}
  // Returning true consumes the key press, so the list widget does not process Delete as well.
  // Other events go on to the base class.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == list_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
      onDelete_();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  // Compared with the watched object but never dereferenced or owned.
  QObject* list_;
  std::function<void()> onDelete_;
};

}  // namespace

// A negative wanted position is raised to 0. After deleting row 3 of four, wanted is 3 and count
// is 3, so the result is 2, the new last row.
int SelectionPosition(int wanted, int count) {
  if (count <= 0) return -1;
  return std::min(std::max(wanted, 0), count - 1);
}

// The result reflects the store alone; a catalogue that yields no entries does not change it.
int ApplicationsModel::Load() {
  LoadCatalogue();
  return store_.LoadApplications();
}

void ApplicationsModel::LoadCatalogue() { catalogue_.LoadCatalogue(""); }

std::vector<std::string> ApplicationsModel::AvailableNames() const {
  std::vector<std::string> names{GetString(9)};
  for (const CCatalogueEntry& entry : catalogue_.Catalogue) names.push_back(entry.DisplayName);
  return names;
}

std::vector<std::string> ApplicationsModel::InstalledNames() const {
  std::vector<std::string> names;
  for (const auto& app : store_.Applications()) names.push_back(app->DisplayName);
  std::sort(names.begin(), names.end());
  return names;
}

// Works on the definition currently loaded in catalogue_, so LoadDefinition has to succeed first.
// The class key is opened just to test that it exists; if it does not, or no viewer path is
// registered, the registry is left as it was.
void ApplicationsModel::InsoServerPath() {
  if (msgkit::AnsiUpper(catalogue_.DisplayName).find("INSO") == std::string::npos) return;
  platform::RegKey key;
  if (platform::RegKey::Open(platform::RegRoot::ClassesRoot, catalogue_.ClassKey, &key) !=
      platform::RegResult::Ok)
    return;
  const std::string viewer = GetRegString(platform::RegRoot::LocalMachine, kViewerPath, "");
  if (viewer.empty()) return;
  SetRegString(platform::RegRoot::ClassesRoot,
               catalogue_.ClassKey + "\\protocol\\StdFileEditing\\Server", "", viewer);
}

// Nothing here touches the screen: the outcome tells the page what to show. An added application
// is in the in-memory store until Save writes it.
InstallOutcome ApplicationsModel::Install(int line) {
  InstallOutcome outcome;
  if (line == 0) {
    outcome.kind = InstallOutcome::updateDisk;
    return outcome;
  }
  // The test for a negative line comes first, so LoadDefinition is not called with an index below
  // zero. Success makes this definition the current one, which every later step reads through
  // catalogue_.
  if (line < 0 || !catalogue_.LoadDefinition(line - 1)) {
    outcome.kind = InstallOutcome::loadFailed;
    outcome.message = 51441;
    return outcome;
  }
  InsoServerPath();
  // ASCII is let through by name, whether or not the registry knows it.
  if (catalogue_.IsApplicationRegistered() || catalogue_.DisplayName == "ASCII") {
    // The name is tested before the extensions, so installing the same application twice gives a
    // beep and not a conflict message.
    if (store_.FindApplication(catalogue_.DisplayName)) {
      outcome.kind = InstallOutcome::beep;
    } else if (CListeExt* other = store_.FindByExtensions(catalogue_)) {
      outcome.kind = InstallOutcome::conflict;
      outcome.name = other->DisplayName;
      outcome.message = 15;
    } else if (store_.AddApplication(catalogue_, line - 1) == 1) {
      outcome.kind = InstallOutcome::added;
      outcome.name = catalogue_.DisplayName;
    } else {
      // A store that refuses the new application is reported like a duplicate, with a beep and no
      // message number.
      outcome.kind = InstallOutcome::beep;
    }
    return outcome;
  }
  outcome.kind = InstallOutcome::notInstalled;
  // 61565 needs both the name and Windows 2000; Wang Imaging on another system gets 20.
  outcome.message =
      catalogue_.DisplayName == "Wang Imaging" && IsWindows2000() == 1 ? 61565 : 20;
  return outcome;
}

void ApplicationsModel::Remove(const std::string& name) { store_.RemoveApplication(name); }

// The print verbs are registered after the store has been written; if writing fails they are not
// attempted. At most one name is put in *what, which is left alone on success and may be null.
int ApplicationsModel::Save(std::string* what) {
  int result = 1;
  if (!store_.SaveApplications()) {
    result = 0;
    if (what) *what = "CFGAPP.DAT";
  } else if (!store_.RegisterPrintVerbs()) {
    result = 0;
    if (what) *what = "HKEY_CLASSES_ROOT FaxConvert";
  }
  // A made-up file name asks the store which application handles the extension. RTF_Used is
  // written even when a step above failed, and its own write does not affect the result.
  const bool rtf = store_.FindApplicationForFile("x.RTF") != nullptr;
  SetIniString("General", "RTF_Used", rtf ? "1" : "0", router::DriverIniPath());
  return result;
}

// ---- the page ----

CConfApplications::CConfApplications()
    : widget_(std::make_unique<QWidget>()), updateDialogs_(ModalUpdateDialogs()) {
  QWidget* w = widget_.get();
  w->setObjectName("146");
  auto* layout = new QHBoxLayout(w);
  auto* installedGroup = new QGroupBox(QObject::tr("Installed Applications"), w);
  auto* installedLayout = new QVBoxLayout(installedGroup);
  installed_ = new QListWidget(installedGroup);
  installed_->setObjectName("217");
  // Sorting means a new item may land on any row, which is why Install looks its row up after
  // adding.
  installed_->setSortingEnabled(true);
  installedLayout->addWidget(installed_);
  layout->addWidget(installedGroup, 1);

  auto* middle = new QVBoxLayout;
  auto* install = new QPushButton(QObject::tr("&Install >>"), w);
  install->setObjectName("228");
  delete_ = new QPushButton(QObject::tr("&Delete"), w);
  delete_->setObjectName("191");
  associate_ = new QPushButton(QObject::tr("&Associate..."), w);
  associate_->setObjectName("259");
  middle->addStretch();
  middle->addWidget(install);
  middle->addWidget(delete_);
  middle->addWidget(associate_);
  middle->addStretch();
  layout->addLayout(middle);

  auto* availableGroup = new QGroupBox(QObject::tr("Available Applications"), w);
  auto* availableLayout = new QVBoxLayout(availableGroup);
  available_ = new QListWidget(availableGroup);
  available_->setObjectName("218");
  availableLayout->addWidget(available_);
  layout->addWidget(availableGroup, 1);

  // The widget is the context object of these connections, so they end with it and the captured
  // this is not used afterwards.
  QObject::connect(install, &QPushButton::clicked, w, [this] { Install(); });
  QObject::connect(available_, &QListWidget::itemDoubleClicked, w, [this] { Install(); });
  QObject::connect(delete_, &QPushButton::clicked, w, [this] { Delete(); });
  QObject::connect(associate_, &QPushButton::clicked, w, [this] { Associate(); });
  QObject::connect(installed_, &QListWidget::itemDoubleClicked, w, [this] { Associate(); });
  keyWatch_ = std::make_unique<DeleteKeyWatch>(installed_, [this] { Delete(); });
  installed_->installEventFilter(keyWatch_.get());
}

// The widget goes first, taking the list with it, so the filter outlives the list it watches. The
// default order would destroy keyWatch_ first, as it is declared after widget_.
CConfApplications::~CConfApplications() {
  widget_.reset();
  keyWatch_.reset();
}

// Filling once keeps pending installs and deletions when the user leaves the page and returns.
void CConfApplications::OnSetActive() {
  if (!initialized_) OnInitDialog();
}

// Reloads the catalogue before filling, so rows and catalogue indexes stay in step, also after an
// update disk. Row 0 exists even with an empty catalogue, since the fixed entry is always there.
void CConfApplications::FillAvailable() {
  model_.LoadCatalogue();
  available_->clear();
  for (const std::string& name : model_.AvailableNames()) available_->addItem(config::Text(name));
  available_->setCurrentRow(0);
}

void CConfApplications::OnInitDialog() {
  initialized_ = true;
  FillAvailable();
  installed_->clear();
  // The store is loaded directly because FillAvailable has just loaded the catalogue;
  // ApplicationsModel::Load would read that a second time.
  if (!model_.Store().LoadApplications()) {
    ShowAlarmeIdsParent(widget_.get(), 2, 51441);
  } else {
    for (const std::string& name : model_.InstalledNames())
      installed_->addItem(config::Text(name));
  }
  Select(0);
}

// With an empty list both buttons are disabled and no row is set.
void CConfApplications::Select(int wanted) {
  const int position = SelectionPosition(wanted, installed_->count());
  delete_->setEnabled(position >= 0);
  associate_->setEnabled(position >= 0);
  if (position >= 0) installed_->setCurrentRow(position);
}

void CConfApplications::Install() {
  const int line = available_->currentRow();
  if (line < 0) return;
  const InstallOutcome outcome = model_.Install(line);
  switch (outcome.kind) {
    case InstallOutcome::updateDisk:
      RunUpdateDiskInstallation(widget_.get(), updateDialogs_);
      // The installation may have changed the definitions, so the list is read again.
      FillAvailable();
      break;
    case InstallOutcome::added: {
      installed_->addItem(config::Text(outcome.name));
      // Finds the row that sorting gave the new item, so that this application becomes the
      // selected one.
      const auto found = installed_->findItems(config::Text(outcome.name), Qt::MatchExactly);
      Select(found.isEmpty() ? 0 : installed_->row(found.front()));
      break;
    }
    case InstallOutcome::beep:
      config::Beep();
      break;
    case InstallOutcome::conflict:
      ShowAlarmeIdsText(2, 15, outcome.name);
      break;
    case InstallOutcome::notInstalled:
    case InstallOutcome::loadFailed:
      ShowAlarmeIdsParent(widget_.get(), 2, outcome.message);
      break;
  }
}

void CConfApplications::Delete() {
  const int row = installed_->currentRow();
  if (row < 0) return;
  // The item's text is the key of the application in the store, so it is read before the item is
  // destroyed.
  model_.Remove(config::Ansi(installed_->item(row)->text()));
  // takeItem hands ownership to the caller, hence the delete.
  delete installed_->takeItem(row);
  // The same row now holds the next application; if the last one was deleted, the selection moves
  // up by one.
  Select(row);
}

void CConfApplications::Associate() {
  QListWidgetItem* item = installed_->currentItem();
  if (!item) return;
  // The record belongs to the store. The dialog changes it in place when accepted, and the change
  // reaches the disk at OnOK.
  CListeExt* record = model_.Store().FindApplication(config::Ansi(item->text()));
  if (!record) return;
  CDlgAssociations dialog(widget_.get());
  dialog.SetApplication(record, &model_.Store());
  dialog.DoModal();
}

void CConfApplications::OnOK() {
  // A page never shown has not loaded its store, so saving here would write a list that was never
  // read.
  if (!initialized_) return;
  std::string what;
  if (!model_.Save(&what)) ShowAlarmeIdsText(2, 61424, what);
}

void CConfApplications::OnHelp() { config::OpenHelpTopic(widget_.get(), 5050); }
