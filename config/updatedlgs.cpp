// The update-disk dialogs and their loop.
#include "config/updatedlgs.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/confighelpers.h"
#include "msgkit/alarme.h"
#include "msgkit/sysutil_dirs.h"
#include "msgkit/sysutil_expand.h"
#include "router/catalogue.h"

namespace {

// OK and Cancel on the right of a dialog, with these labels.
QVBoxLayout* Buttons(QDialog* dialog, const QString& okText, QPushButton** ok) {
  // The column has no parent yet; the calling constructor hands it to its own layout with
  // addLayout, while both buttons belong to the dialog from the start.
  auto* column = new QVBoxLayout;
  *ok = new QPushButton(okText, dialog);
  (*ok)->setObjectName("1");
  (*ok)->setDefault(true);
  auto* cancel = new QPushButton(QObject::tr("&Cancel"), dialog);
  cancel->setObjectName("2");
  column->addWidget(*ok);
  column->addWidget(cancel);
  column->addStretch();
  // accept is virtual, so a click runs the override of the dialog at hand, which stores the path
  // or copies the files before it closes.
  QObject::connect(*ok, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  return column;
}

}  // namespace

// Positions are indexes into the catalogue. One failed copy does not stop the rest: with positions
// 0, 1 and 2 where only 1 fails, the files of 0 and 2 are in place and the result holds the one
// name of 1.
std::vector<std::string> CopyDefinitions(const std::string& diskPath,
                                         const CListRegInstalles& catalogue,
                                         const std::vector<int>& positions) {
  std::vector<std::string> failed;
  const std::string target = AddBackslash(CListRegInstalles::DefinitionDirectory());
  for (int position : positions) {
    const std::string file = catalogue.GetCatalogueFile(position);
    // A position without a file name is passed over and does not count as failed.
    if (file.empty()) continue;
    if (!ExpandCopyFile(AddBackslash(diskPath) + file, target)) failed.push_back(file);
  }
  return failed;
}

CDlgAppDisk::CDlgAppDisk(QWidget* parent) : QDialog(parent) {
  setObjectName("148");
  setWindowTitle(tr("Adding an Application"));
  setModal(true);
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  auto* text = new QLabel(tr("Please insert driver update disk in the drive indicates or "
                             "select a new path name."),
                          this);
  text->setWordWrap(true);
  left->addWidget(text);
  edit_ = new QLineEdit(this);
  edit_->setObjectName("235");
  // No drive letters here: removable media appear under /media/.
  edit_->setText("/media/");
  edit_->selectAll();
  left->addWidget(edit_);
  layout->addLayout(left, 1);
  QPushButton* ok = nullptr;
  layout->addLayout(Buttons(this, tr("&OK"), &ok));
  edit_->setFocus();
}

int CDlgAppDisk::DoModal() {
  // Escape or closing the window ends exec with Rejected, so both count as Cancel.
  return exec() == QDialog::Accepted ? mgw32::kDialogOk : mgw32::kDialogCancel;
}

void CDlgAppDisk::accept() {
  // The path is taken only on OK; after a Cancel, Path() of a new dialog is still empty.
  path_ = config::Ansi(edit_->text());
  QDialog::accept();
}

CDlgAddApplication::CDlgAddApplication(const std::string& diskPath,
                                       CListRegInstalles* catalogue, QWidget* parent)
    : QDialog(parent), diskPath_(diskPath), catalogue_(catalogue) {
  setObjectName("150");
  setWindowTitle(tr("Adding an Application"));
  setModal(true);
  auto* layout = new QHBoxLayout(this);
  auto* group = new QGroupBox(tr("Available Applications "), this);
  auto* groupLayout = new QVBoxLayout(group);
  list_ = new QListWidget(group);
  list_->setObjectName("236");
  list_->setSelectionMode(QAbstractItemView::MultiSelection);
  groupLayout->addWidget(list_);
  layout->addWidget(group, 1);
  layout->addLayout(Buttons(this, tr("&Add"), &add_));
  // Rows are added in catalogue order, because accept uses the row number as the catalogue
  // position; sorting or filtering the list would copy the wrong files. With a null catalogue the
  // list stays empty.
  if (catalogue_)
    for (const CCatalogueEntry& entry : catalogue_->Catalogue)
      list_->addItem(config::Text(entry.DisplayName));
  // The signal below comes only when the selection changes, so the starting state has to be set by
  // hand.
  add_->setEnabled(false);
  connect(list_, &QListWidget::itemSelectionChanged, this,
          [this] { add_->setEnabled(!list_->selectedItems().isEmpty()); });
}

int CDlgAddApplication::DoModal() {
  return exec() == QDialog::Accepted ? mgw32::kDialogOk : mgw32::kDialogCancel;
}

void CDlgAddApplication::accept() {
  std::vector<int> positions;
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->isSelected()) positions.push_back(i);
  if (!positions.empty() && catalogue_) {
    // Each failed file gets its own alert, and the dialog still closes as accepted afterwards.
    for (const std::string& file : CopyDefinitions(diskPath_, *catalogue_, positions))
      ShowAlarmeIdsText(2, 61424, file);
  }
  QDialog::accept();
}

UpdateDialogs ModalUpdateDialogs() {
  UpdateDialogs dialogs;
  dialogs.askPath = [](QWidget* parent, std::string* path) {
    // A new dialog is built for each question, so a second try starts from the preset text again
    // and not from the path just turned down.
    CDlgAppDisk dialog(parent);
    if (dialog.DoModal() != mgw32::kDialogOk) return false;
    *path = dialog.Path();
    return true;
  };
  dialogs.choose = [](QWidget* parent, const std::string& path, CListRegInstalles* catalogue) {
    CDlgAddApplication dialog(path, catalogue, parent);
    // The result is dropped: Cancel in the choice ends the installation just as Add does.
    dialog.DoModal();
  };
  return dialogs;
}

// Both functions in dialogs must be set, since calling an empty std::function throws.
void RunUpdateDiskInstallation(QWidget* parent, const UpdateDialogs& dialogs) {
  for (;;) {
    std::string path;
    if (!dialogs.askPath(parent, &path)) return;
    if (!PathExists(path)) continue;
    // The catalogue is made anew for each path, so nothing from an earlier try remains in it. It
    // lives only until the end of this pass, so choose must not keep the pointer.
    CListRegInstalles disk;
    disk.LoadCatalogue(path);
    if (disk.Catalogue.empty()) continue;
    dialogs.choose(parent, path, &disk);
    return;
  }
}
