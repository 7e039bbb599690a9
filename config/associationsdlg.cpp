// CDlgAssociations: the extensions of one installed application.
#include "config/associationsdlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "config/confighelpers.h"
#include "msgkit/alarme.h"
#include "msgkit/stringhelpers.h"
#include "router/installedapps.h"

namespace {

// Characters an extension may not contain, looked for as single bytes of the ANSI text.
constexpr const char* kForbidden = "\"%'()*,+.\\:;<>=[]`|";

}  // namespace

bool HasForbiddenExtensionCharacter(const std::string& text) {
  return text.find_first_of(kForbidden) != std::string::npos;
}

// Cuts at the last dash: "A-B-C" gives "A-B", and a name without a dash is returned whole. The
// result is for display; lookups use the full name.
std::string AssociationName(const std::string& displayName) {
  const std::size_t dash = displayName.rfind('-');
  return dash == std::string::npos ? displayName : displayName.substr(0, dash);
}

// Edits are made on copies, so the record keeps its extensions until Store. Custom extensions are
// sorted here because AddExtension inserts by binary search. Without an application both lists
// stay empty.
AssociationsModel::AssociationsModel(CListeExt* application, const CListeAppli* store)
    : application_(application), store_(store) {
  if (!application_) return;
  standard_ = application_->StandardExtensions;
  custom_ = application_->CustomExtensions;
  std::sort(custom_.begin(), custom_.end());
}

// Checks run from local to global: empty text, then forbidden characters and this application's
// own lists, then the other applications through the store. The list changes just in the last
// case, added.
AssociationsModel::Add AssociationsModel::AddExtension(const std::string& extension) {
  if (extension.empty()) return Add::empty;
  const std::string upper = msgkit::AnsiUpper(extension);
  bool acceptable = !HasForbiddenExtensionCharacter(extension);
  for (const std::string& line : custom_)
    if (msgkit::AnsiUpper(line) == upper) acceptable = false;
  // Standard extensions are compared by prefix, custom ones in full. With "DOC" as a standard
  // extension, "DO" is refused too, because the first two characters match.
  for (const std::string& line : standard_)
    if (msgkit::AnsiUpper(line).compare(0, upper.size(), upper) == 0) acceptable = false;
  if (!acceptable) return Add::refused;
  if (store_ && store_->IsExtensionUsed(upper, application_) == 1) return Add::usedElsewhere;
  // Inserting at the upper bound keeps the list sorted: "mno" added to ABC, XYZ is stored as "MNO"
  // between them.
  custom_.insert(std::upper_bound(custom_.begin(), custom_.end(), upper), upper);
  return Add::added;
}

// The comparison is exact, including case, so callers pass the texts as listed. Names not in the
// list are ignored.
void AssociationsModel::DeleteExtensions(const std::vector<std::string>& extensions) {
  for (const std::string& extension : extensions)
    custom_.erase(std::remove(custom_.begin(), custom_.end(), extension), custom_.end());
}

// The record's custom list is emptied before it is rebuilt; otherwise deleted extensions would
// survive and the kept ones would be added again.
void AssociationsModel::Store() {
  if (!application_) return;
  application_->RemoveAllCustom();
  for (const std::string& extension : custom_) application_->AddCustomExtension(extension);
}

// ---- the dialog ----

CDlgAssociations::CDlgAssociations(QWidget* parent) : QDialog(parent) {
  setObjectName("147");
  setWindowTitle(tr("Configure associations"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* title = new QHBoxLayout;
  title->addWidget(new QLabel(tr("Configuration of:"), this));
  name_ = new QLabel(this);
  name_->setObjectName("227");
  title->addWidget(name_, 1);
  layout->addLayout(title);

  auto* lists = new QHBoxLayout;
  auto* standardGroup = new QGroupBox(tr("Standard"), this);
  auto* standardLayout = new QVBoxLayout(standardGroup);
  standard_ = new QListWidget(standardGroup);
  standard_->setObjectName("222");
  // Standard extensions are shown for information; a disabled list cannot be selected or edited.
  standard_->setEnabled(false);
  standardLayout->addWidget(standard_);
  lists->addWidget(standardGroup);

  auto* customGroup = new QGroupBox(tr("Customized"), this);
  auto* customLayout = new QVBoxLayout(customGroup);
  custom_ = new QListWidget(customGroup);
  custom_->setObjectName("223");
  custom_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  custom_->installEventFilter(this);
  customLayout->addWidget(custom_);
  auto* editRow = new QHBoxLayout;
  edit_ = new QLineEdit(customGroup);
  edit_->setObjectName("229");
  // eventFilter reads this limit back to decide when to beep.
  edit_->setMaxLength(3);
  editRow->addWidget(edit_);
  add_ = new QPushButton(tr("&Add"), customGroup);
  add_->setObjectName("225");
  // Keeps QDialog from making this button the default one that Enter presses; Enter in the edit
  // adds through returnPressed instead.
  add_->setAutoDefault(false);
  editRow->addWidget(add_);
  customLayout->addLayout(editRow);
  delete_ = new QPushButton(tr("&Delete"), customGroup);
  delete_->setObjectName("226");
  delete_->setAutoDefault(false);
  customLayout->addWidget(delete_);
  lists->addWidget(customGroup);
  layout->addLayout(lists);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  help_ = config::AddOkCancelHelp(this, buttons);
  layout->addLayout(buttons);

  connect(help_, &QPushButton::clicked, this, [this] { config::OpenHelpTopic(this, 5070); });
  connect(add_, &QPushButton::clicked, this, &CDlgAssociations::AddExtension);
  connect(edit_, &QLineEdit::returnPressed, this, &CDlgAssociations::AddExtension);
  connect(delete_, &QPushButton::clicked, this, &CDlgAssociations::DeleteExtensions);
  // textEdited is emitted for user input and not for setText, so replacing the text below does not
  // call this handler again.
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) {
    // Upper-case input; a full edit beeps at the next key.
    const QString upper = text.toUpper();
    if (upper != text) {
      // setText moves the cursor to the end; restoring it lets the user go on typing in the middle
      // of the text.
      const int cursor = edit_->cursorPosition();
      edit_->setText(upper);
      edit_->setCursorPosition(cursor);
    }
    UpdateButtons();
  });
  // Covers changes made by code as well, such as clear() after an extension was added.
  connect(edit_, &QLineEdit::textChanged, this, [this] { UpdateButtons(); });
  edit_->installEventFilter(this);
  connect(custom_, &QListWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });
}

// The model is owned here; the application and the store belong to the caller.
CDlgAssociations::~CDlgAssociations() { delete model_; }

// Call before DoModal, as it creates the model and fills the lists. Calling it again drops edits
// not yet stored. Both objects must outlive the dialog's use of them.
void CDlgAssociations::SetApplication(CListeExt* application, CListeAppli* store) {
  application_ = application;
  store_ = store;
  delete model_;
  model_ = new AssociationsModel(application_, store_);
  OnInitDialog();
}

// After Cancel the record is unchanged, because the edits exist in the model alone.
int CDlgAssociations::DoModal() {
  return exec() == QDialog::Accepted ? mgw32::kDialogOk : mgw32::kDialogCancel;
}

void CDlgAssociations::OnInitDialog() {
  name_->setText(application_ ? config::Text(AssociationName(application_->DisplayName))
                              : QString());
  Refill();
  edit_->setFocus();
  help_->setEnabled(config::HelpFileExists());
}

// Rebuilds both lists from the model. Clearing removes the selection, so Delete ends up disabled;
// without a model the lists stay empty.
void CDlgAssociations::Refill() {
  standard_->clear();
  custom_->clear();
  if (!model_) return;
  for (const std::string& e : model_->Standard()) standard_->addItem(config::Text(e));
  for (const std::string& e : model_->Custom()) custom_->addItem(config::Text(e));
  UpdateButtons();
}

void CDlgAssociations::UpdateButtons() {
  add_->setEnabled(!edit_->text().isEmpty());
  delete_->setEnabled(!custom_->selectedItems().isEmpty());
}

void CDlgAssociations::AddExtension() {
  if (!model_) return;
  // Back to the ANSI form in which the model and the store hold extensions.
  const std::string text = config::Ansi(edit_->text());
  switch (model_->AddExtension(text)) {
    case AssociationsModel::Add::empty:
      edit_->setFocus();
      break;
    case AssociationsModel::Add::refused:
      config::Beep();
      edit_->setFocus();
      // With the text selected the next key replaces it, and eventFilter does not beep although
      // the edit is full.
      edit_->selectAll();
      break;
    case AssociationsModel::Add::usedElsewhere:
      ShowAlarmeIdsParent(this, 2, 18);
      edit_->setFocus();
      edit_->selectAll();
      break;
    case AssociationsModel::Add::added:
      // The model chose the position and the upper-case form, so the list is refilled and not just
      // appended to.
      Refill();
      edit_->clear();
      edit_->setFocus();
      break;
  }
  UpdateButtons();
}

void CDlgAssociations::DeleteExtensions() {
  const QList<QListWidgetItem*> selected = custom_->selectedItems();
  if (selected.isEmpty() || !model_) return;
  std::vector<std::string> extensions;
  // The texts are copied before Refill, which destroys the items these pointers refer to.
  for (QListWidgetItem* item : selected) extensions.push_back(config::Ansi(item->text()));
  model_->DeleteExtensions(extensions);
  Refill();
  edit_->setFocus();
  edit_->clear();
}

// The one place where edits reach the application's record; closing the dialog by Cancel does not
// pass here.
void CDlgAssociations::accept() {
  if (model_) model_->Store();
  QDialog::accept();
}

// Delete in the custom list is consumed, even with nothing selected. The beep does not consume the
// key: with "DOC" in the edit and nothing selected, typing X beeps and the edit's own length limit
// rejects it. Backspace and other non-printing keys stay silent.
bool CDlgAssociations::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (watched == custom_ && key->key() == Qt::Key_Delete) {
      DeleteExtensions();
      return true;
    }
    // A key that would add a fourth character: the edit is full.
    if (watched == edit_ && !key->text().isEmpty() && key->text().at(0).isPrint() &&
        edit_->text().size() >= edit_->maxLength() && !edit_->hasSelectedText())
      config::Beep();
  }
  return QDialog::eventFilter(watched, event);
}
