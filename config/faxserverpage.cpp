// CConfFaxServer: the fax server's directory.
#include "config/faxserverpage.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "config/confighelpers.h"
#include "mgw32/dialogresult.h"
#include "msgkit/alarme.h"
#include "msgkit/sysutil_dirs.h"
#include "router/activityview.h"
#include "router/context.h"
#include "router/settings.h"

// Lets the user view and change the fax server's directory, either as a page of a sheet or in a
// dialog of its own. Showing the page fills the edit once; leaving it checks the text, and OK
// checks it again before storing it. The initialized_ flag ties these steps together: until the
// page has been shown, leaving succeeds and OK stores nothing.
std::string FaxServerShownPath() {
  const std::string stored = GetIniString("Corvane", "Directory", "");
  return stored.empty() ? GetFaxServerPath() : stored;
}

// Returns the message number instead of showing it, so OnKillActive can report a bad path while
// OnOK just skips the store.
int CheckFaxServerPath(const std::string& path) {
  if (path.empty()) return 33630;
  return PathExists(path) ? 0 : 33630;
}

// Only builds the controls. The raw pointers belong to the Qt tree under widget_, and the edit
// stays empty until OnInitDialog.
CConfFaxServer::CConfFaxServer() : widget_(std::make_unique<QWidget>()) {
  QWidget* w = widget_.get();
  w->setObjectName("169");
  auto* layout = new QHBoxLayout(w);
  picture_ = new QPushButton(w);
  picture_->setObjectName("291");
  picture_->setFlat(true);
  picture_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(picture_, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  label_ = new QLabel(QObject::tr("Fax Server Path:"), w);
  label_->setObjectName("292");
  column->addWidget(label_);
  path_ = new QLineEdit(w);
  path_->setObjectName("290");
  column->addWidget(path_);
  column->addStretch();
  layout->addLayout(column, 1);
  // The fax server's picture, drawn as the activity lists draw its code.
  const QPixmap tile = CodeTile(QStringLiteral("23"), QSize(40, 30));
  if (!tile.isNull()) {
    picture_->setIcon(tile);
    picture_->setIconSize(tile.size());
    // Leaves 4 pixels on each side of the picture: a 40 x 30 tile gives a 48 x 38 button.
    picture_->setFixedSize(tile.size() + QSize(8, 8));
  }
}

CConfFaxServer::~CConfFaxServer() = default;

void CConfFaxServer::OnSetActive() {
  if (!initialized_) OnInitDialog();
}

void CConfFaxServer::OnInitDialog() {
  initialized_ = true;
  if (router::FaxServerCode() == 23) label_->setText(config::StringText(61490));
  path_->setText(config::Text(FaxServerShownPath()));
}

bool CConfFaxServer::OnKillActive() {
  // An unshown page still has an empty edit, which the check below would refuse, and the user
  // could not leave.
  if (!initialized_) return true;
  const std::string path = config::Ansi(path_->text());
  if (CheckFaxServerPath(path) == 0) return true;
  ShowAlarmeIdParent(widget_.get(), 33630);
  if (!path.empty()) {
    path_->selectAll();
    path_->setFocus();
  }
  return false;
}

void CConfFaxServer::OnOK() {
  if (!initialized_) return;
  const std::string path = config::Ansi(path_->text());
  if (CheckFaxServerPath(path) == 0) SetFaxServerDirectory(path);
}

void CConfFaxServer::OnHelp() { config::OpenHelpTopic(widget_.get(), 5053); }

int CConfFaxServer::DoModal(QWidget* parent) {
  QDialog dialog(parent);
  dialog.setObjectName("169dialog");
  dialog.setWindowTitle(QObject::tr("Fax Server configuration"));
  auto* layout = new QVBoxLayout(&dialog);
  widget_->setParent(&dialog);
  layout->addWidget(widget_.get());
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(QObject::tr("&OK"), &dialog);
  ok->setObjectName("1");
  ok->setDefault(true);
  auto* cancel = new QPushButton(QObject::tr("&Cancel"), &dialog);
  cancel->setObjectName("2");
  auto* help = new QPushButton(QObject::tr("&Help"), &dialog);
  help->setObjectName("57670");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  layout->addLayout(buttons);
  QObject::connect(ok, &QPushButton::clicked, &dialog, [this, &dialog] {
    // A refused path keeps the dialog open with the text as typed.
    if (!OnKillActive()) return;
    OnOK();
    dialog.accept();
  });
  QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
  QObject::connect(help, &QPushButton::clicked, &dialog, [this] { OnHelp(); });
  OnSetActive();
  // Changing a widget's parent hides it, so it has to be shown explicitly.
  widget_->show();
  const int result = dialog.exec() == QDialog::Accepted ? mgw32::kDialogOk : mgw32::kDialogCancel;
  // The page keeps its window after the dialog.
  layout->removeWidget(widget_.get());
  // widget_ still owns the window, so it must leave the dialog before the dialog destroys its
  // children; otherwise it would be deleted twice.
  widget_->setParent(nullptr);
  return result;
}
