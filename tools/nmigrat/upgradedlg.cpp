/*
 * Runs the main window and acts as the screen of the upgrade. Start values go into four path
 * edits, the browse buttons replace single paths, and OK hands all four to a CUpgrader. That
 * object calls back through the UpgradeScreen methods here to show messages, steps and results and
 * to ask its questions. Paths and texts are ANSI on the upgrader's side and Unicode in the
 * widgets, so they are converted at this border. One progress window is created on first use and
 * kept for later runs.
 */
#include "tools/nmigrat/upgradedlg.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/codepage.h"
#include "platform/profile.h"
#include "tools/common/notesdirectory.h"
#include "tools/nmigrat/upgradedialogs.h"
#include "tools/nmigrat/upgradepictures.h"
#include "tools/nmigrat/upgradestart.h"

using nmigrat::Field;
using nmigrat::UpgradeText;

namespace {

// The default file of each browse button.
const char* DefaultName(Field field) {
  switch (field) {
    case Field::AddressBookSource: return "faxnames.ntf";
    case Field::AddressBookTarget: return "pubnames.ntf";
    case Field::MailSource: return "faxmail46.ntf";
    case Field::MailTarget: return "mail46.ntf";
  }
  // Reached only by a value outside the enumeration; it also gives every path a return.
  return "";
}

// Only a target may name a database on a server, with "!!" in it, so BrowseStartFile has to know
// which kind it gets.
bool IsTarget(Field field) { return field == Field::AddressBookTarget || field == Field::MailTarget; }

// The way back from AnsiText: widget text leaves Qt as UTF-8 and becomes ANSI for the upgrader and
// the path functions.
std::string AnsiOf(const QString& text) { return platform::Utf8ToAnsi(text.toStdString()); }

// The browse button's pictures: up, down (while pressed), focused, disabled.
QIcon ButtonIcon(bool down) {
  using nmigrat::ButtonState;
  // A pressed button can be drawn in Normal or Active mode, so both get the Down picture.
  // Otherwise the two modes differ, and Active shows the focused picture.
  QIcon icon;
  icon.addPixmap(nmigrat::BrowseButtonPicture(down ? ButtonState::Down : ButtonState::Up),
                 QIcon::Normal);
  icon.addPixmap(nmigrat::BrowseButtonPicture(down ? ButtonState::Down : ButtonState::Focused),
                 QIcon::Active);
  icon.addPixmap(nmigrat::BrowseButtonPicture(ButtonState::Disabled), QIcon::Disabled);
  return icon;
}

}  // namespace

CUpgradeDlg::CUpgradeDlg(nmigrat::CNotesDesign& notes, std::string workingDirectory,
                         QWidget* parent)
    : QDialog(parent), notes_(notes), workingDirectory_(std::move(workingDirectory)) {
  setObjectName("102");
  setWindowTitle("Corvane Lotus Notes Upgrade");
  setWindowIcon(nmigrat::UpgradeIcon());
  // The library object belongs to the caller and may be loaded already. A failure is not reported
  // here, because OnInitDialog checks again and has a second place to try.
  if (!notes_.IsLoaded()) notes_.LoadFromProgramDirectory();

  // Builds one group box with a source row and a target row. Each row registers its edit in
  // edits_, so both groups must be built before Edit() is used.
  auto group = [&](const char* title, Field source, const char* sourceId, const char* sourceButton,
                   Field target, const char* targetId, const char* targetButton) {
    auto* box = new QGroupBox(title, this);
    auto* grid = new QGridLayout(box);
    const struct {
      const char* label;
      Field field;
      const char* id;
      const char* button;
    } rows[] = {{"Corvane template:", source, sourceId, sourceButton},
                {"Template to be upgraded:", target, targetId, targetButton}};
    int row = 0;
    for (const auto& r : rows) {
      auto* edit = new QLineEdit(box);
      edit->setObjectName(r.id);
      edit->setMinimumWidth(300);
      // The Field value is the index, so the enumeration has to stay within 0 to 3, the size of
      // the array.
      edits_[static_cast<int>(r.field)] = edit;
      auto* label = new QLabel(r.label, box);
      label->setBuddy(edit);
      grid->addWidget(label, row, 0);
      grid->addWidget(edit, row, 1);
      grid->addWidget(BrowseButton(r.button, r.field), row, 2);
      ++row;
    }
    return box;
  };
  auto* menu = new QMenuBar(this);
  QAction* about = menu->addAction(AnsiText(UpgradeText(101)));
  // The about box is a temporary that lives until its exec() returns.
  connect(about, &QAction::triggered, this, [this] { CAboutDlg(this).exec(); });

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName("1");
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("2");
  connect(buttons, &QDialogButtonBox::accepted, this, &CUpgradeDlg::OnOK);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(menu);
  layout->addWidget(group("Enter the full path to the address book templates",
                          Field::AddressBookSource, "1000", "1005", Field::AddressBookTarget,
                          "1003", "1006"));
  layout->addWidget(group("Enter the full path to the Mail File Templates", Field::MailSource,
                          "1001", "1007", Field::MailTarget, "1004", "1008"));
  layout->addWidget(buttons);
}

// Defined here because the header only declares CProgressDlg, and the unique_ptr needs the
// complete type to delete it.
CUpgradeDlg::~CUpgradeDlg() = default;

// The picture is swapped on pressed and released, since the icon itself has no mode for a button
// held down. Browse runs on clicked, so letting go outside the button opens nothing.
QToolButton* CUpgradeDlg::BrowseButton(const char* id, Field field) {
  auto* button = new QToolButton(this);
  button->setObjectName(id);
  button->setIcon(ButtonIcon(false));
  button->setIconSize(QSize(24, 24));
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setToolTip("Browse...");
  connect(button, &QToolButton::pressed, button, [button] { button->setIcon(ButtonIcon(true)); });
  connect(button, &QToolButton::released, button, [button] { button->setIcon(ButtonIcon(false)); });
  connect(button, &QToolButton::clicked, this, [this, field] { Browse(field); });
  return button;
}

QLineEdit* CUpgradeDlg::Edit(Field field) const { return edits_[static_cast<int>(field)]; }

// Must run before exec(), as it fills the edits. The second load attempt is made only if the
// constructor's failed, and AddNotesDirToPath comes before it. On false the edits stay empty and
// the caller must not show the dialog.
bool CUpgradeDlg::OnInitDialog() {
  if (!notes_.IsLoaded()) {
    AddNotesDirToPath();
    if (!notes_.LoadFromNotesDirectory()) {
      QMessageBox box(QMessageBox::Warning, nmigrat::kNotesLibraryName, AnsiText(UpgradeText(119)),
                      QMessageBox::Ok, this);
      box.setObjectName("119");
      box.exec();
      return false;
    }
  }
  const nmigrat::UpgradePaths paths = nmigrat::StartValues(workingDirectory_);
  Edit(Field::AddressBookSource)->setText(AnsiText(paths.addressBookSource));
  Edit(Field::AddressBookTarget)->setText(AnsiText(paths.addressBookTarget));
  Edit(Field::MailSource)->setText(AnsiText(paths.mailSource));
  Edit(Field::MailTarget)->setText(AnsiText(paths.mailTarget));
  return true;
}

// Notes.ini is read on each click. The present text decides where the file dialog opens: with an
// empty edit and an existing working directory, the address book source starts at faxnames.ntf in
// that directory.
void CUpgradeDlg::Browse(Field field) {
  const std::string notesData =
      platform::ReadProfileString(nmigrat::NotesIniPath(), "Notes", "Directory", "", 260);
  const std::string start = nmigrat::BrowseStartFile(
      AnsiOf(Edit(field)->text()), DefaultName(field), IsTarget(field), workingDirectory_, notesData);
  QFileDialog dialog(this);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setNameFilter(AnsiText(nmigrat::QtFileFilter(UpgradeText(111))));
  dialog.setDefaultSuffix("ntf");
  dialog.selectFile(AnsiText(start));
  // Cancelling leaves the edit as it was.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString chosen = dialog.selectedFiles().first();
  if (!chosen.isEmpty()) Edit(field)->setText(chosen);
}

// The paths are copied out of the edits first, so the upgrade works on fixed values. The upgrader
// lives for this one run, and any result other than Finished leaves the dialog open with its paths
// for another try.
void CUpgradeDlg::OnOK() {
  const nmigrat::UpgradePaths paths{
      AnsiOf(Edit(Field::AddressBookSource)->text()), AnsiOf(Edit(Field::AddressBookTarget)->text()),
      AnsiOf(Edit(Field::MailSource)->text()), AnsiOf(Edit(Field::MailTarget)->text())};
  nmigrat::CUpgrader upgrader(notes_, *this, workingDirectory_);
  if (upgrader.OnOK(paths) == nmigrat::CUpgrader::Result::Finished) accept();
}

void CUpgradeDlg::Alert(const std::string& text, const std::string& caption) {
  QMessageBox box(QMessageBox::Warning, AnsiText(caption), AnsiText(text), QMessageBox::Ok, this);
  // Messages can hold paths or other text with "<", which must not be read as markup.
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

void CUpgradeDlg::Focus(Field field) { Edit(field)->setFocus(); }

// The window may have been created earlier by ShowStep or ShowResult, or hidden after a former
// run, so it is created only when missing and raised each time.
void CUpgradeDlg::ShowProgress() {
  if (!progress_) progress_ = std::make_unique<CProgressDlg>(this);
  progress_->show();
  progress_->raise();
}

void CUpgradeDlg::ShowStep(const std::string& step, int percent) {
  if (!progress_) progress_ = std::make_unique<CProgressDlg>(this);
  progress_->SetStep(step, percent);
  // The upgrade runs on the GUI thread inside OnOK. Without this call the new step would not be
  // painted until the upgrade gives control back.
  QCoreApplication::processEvents();
}

void CUpgradeDlg::ShowResult(const std::string& text, nmigrat::ResultIcon icon) {
  if (!progress_) progress_ = std::make_unique<CProgressDlg>(this);
  progress_->SetResult(text, icon);
  // Painted now: the result then stays for its time without the event loop.
  if (progress_->isVisible()) progress_->repaint();
  QCoreApplication::processEvents();
}

// Hidden, not deleted: a later ShowProgress uses the same window, which still holds its last step
// and result until they are set again.
void CUpgradeDlg::CloseProgress() {
  if (progress_) progress_->hide();
}

nmigrat::ReplaceAnswer CUpgradeDlg::AskReplace(const std::string& question) {
  // While the progress window is visible it becomes the parent, so the question stays in front of
  // it.
  CReplaceDlg dialog(question, progress_ && progress_->isVisible()
                                   ? static_cast<QWidget*>(progress_.get())
                                   : static_cast<QWidget*>(this));
  dialog.exec();
  return dialog.Answer();
}

bool CUpgradeDlg::ShowDone(bool helpExists) {
  CUpgradeDoneDlg dialog(helpExists, this);
  // Only "See Help file" gives 1; Quit and a plain close both count as no.
  return dialog.exec() == 1;
}

bool CUpgradeDlg::ShowErrors() {
  CUpgradeErrorsDlg dialog(this);
  // A dialog closed without OK never asks for the log file to be opened.
  return dialog.exec() == QDialog::Accepted && dialog.EditLog();
}

void CUpgradeDlg::OpenFile(const std::string& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}
