/*
 * Lets the user enter the export's settings, starts the export and shows its progress and
 * messages. OnInitDialog merges saved settings with the given options and fills the fields;
 * OnExport turns the fields into a request for the exporter, which calls back through an ExportUi.
 * That is normally WindowUi, but SetUi can replace it and then rebuilds the exporter, which keeps
 * a reference to it. OnInitDialog has to run before exec, since the constructor leaves the fields
 * empty.
 */
#include "tools/mbxexpt/mbxexptdlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "msgkit/alarme.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "tools/mbxexpt/progresswindow.h"

namespace {

constexpr unsigned kAboutString = 101;

// The program's strings are ANSI and Qt's are Unicode, so names and paths pass through this pair
// in the two directions.
QString Q(const std::string& ansi) { return QString::fromStdString(platform::AnsiToUtf8(ansi)); }
std::string A(const QString& text) { return platform::Utf8ToAnsi(text.toStdString()); }

// The extension of a path's last component, without the dot ("" if none).
std::string Extension(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  // A dot before the last separator belongs to a directory: "/data.d/mailuser" gives "", while
  // "/data/mailuser.dat" gives "dat".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

}  // namespace

// The export's windows: the progress window and message boxes.
class CMbxexptDlg::WindowUi : public ExportUi {
 public:
  explicit WindowUi(CMbxexptDlg& dialog) : dialog_(dialog) {}
  void OpenProgress() override {
    // Created on first use; CloseProgress only hides it, so later exports show the same window
    // again.
    if (!dialog_.progress_) dialog_.progress_ = new CMBXEXPTdbg(&dialog_);
    dialog_.progress_->show();
    dialog_.progress_->raise();
  }
  void CloseProgress() override {
    if (dialog_.progress_) dialog_.progress_->hide();
  }
  void ProgressLine(const std::string& line) override {
    // Lines sent before the first OpenProgress are dropped.
    if (dialog_.progress_) dialog_.progress_->AddLine(line);
  }
  void Message(const std::string& text, Icon icon) override {
    if (!msgkit::AlertScreenAvailable()) {
      CAlarme box(&dialog_);
      box.SetTexts(kMessageCaption, text);
      msgkit::TraceAlert(box);
      return;
    }
    QMessageBox box(icon == Icon::kError         ? QMessageBox::Critical
                    : icon == Icon::kInformation ? QMessageBox::Information
                                                 : QMessageBox::NoIcon,
                    kMessageCaption, Q(text), QMessageBox::Ok, &dialog_);
    box.exec();
  }
  bool Ask(const std::string& text, const std::string& caption) override {
    if (!msgkit::AlertScreenAvailable()) {
      CAlarme box(&dialog_);
      box.SetTexts(caption, text);
      msgkit::TraceAlert(box);
      // With nobody to answer, the question is traced and counts as Yes, the same as the default
      // button below. An export that lacks an organisation or site then goes on with the Global
      // Address List.
      return true;
    }
    return QMessageBox::question(&dialog_, Q(caption), Q(text), QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
  }

 private:
  CMbxexptDlg& dialog_;
};

CMbxexptDlg::CMbxexptDlg(const MapiLibrary& mapi, const MbxexptOptions& options, QWidget* parent)
    : QDialog(parent), mapi_(mapi), options_(options), windowUi_(std::make_unique<WindowUi>(*this)) {
  ui_ = windowUi_.get();
  // The exporter keeps a reference to *ui_, so ui_ must be set first and its target must outlive
  // the exporter.
  exporter_ = std::make_unique<CMapiExport>(mapi_, *ui_);
  setObjectName("102");
  setWindowTitle("Corvane Exchange User Export");
  setWindowIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));

  organisation_ = new QLineEdit;
  organisation_->setObjectName("1002");
  site_ = new QLineEdit;
  site_->setObjectName("1003");
  file_ = new QLineEdit;
  file_->setObjectName("1004");
  organisationLabel_ = new QLabel("&Organization");
  organisationLabel_->setObjectName("1010");
  organisationLabel_->setBuddy(organisation_);
  siteLabel_ = new QLabel("&Site");
  siteLabel_->setObjectName("1011");
  siteLabel_->setBuddy(site_);
  auto* fileLabel = new QLabel("&File name");
  fileLabel->setBuddy(file_);
  auto* browse = new QPushButton("...");
  browse->setObjectName("1005");
  browse->setFixedWidth(32);
  exchange2000_ = new QRadioButton("Exchange &2000");
  exchange2000_->setObjectName("1008");
  exchange55_ = new QRadioButton("Exchange &5.5");
  exchange55_->setObjectName("1009");
  export_ = new QPushButton("&Export");
  export_->setObjectName("3");
  ok_ = new QPushButton("OK");
  ok_->setObjectName("1");
  auto* close = new QPushButton("Close");
  close->setObjectName("2");

  auto* version = new QGroupBox("Exchange server version");
  auto* versionLayout = new QHBoxLayout(version);
  versionLayout->addWidget(exchange2000_);
  versionLayout->addWidget(exchange55_);

  auto* fields = new QGridLayout;
  fields->addWidget(organisationLabel_, 0, 0);
  fields->addWidget(organisation_, 0, 1, 1, 2);
  fields->addWidget(siteLabel_, 1, 0);
  fields->addWidget(site_, 1, 1, 1, 2);
  fields->addWidget(fileLabel, 2, 0);
  fields->addWidget(file_, 2, 1);
  fields->addWidget(browse, 2, 2);

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(export_);
  buttons->addWidget(ok_);
  buttons->addWidget(close);
  buttons->addStretch();

  auto* left = new QVBoxLayout;
  left->addWidget(version);
  left->addLayout(fields);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(buttons);
  resize(460, 200);

  connect(organisation_, &QLineEdit::textEdited, this, [this] { export_->setEnabled(true); });
  connect(site_, &QLineEdit::textEdited, this, [this] { export_->setEnabled(true); });
  connect(file_, &QLineEdit::textEdited, this, [this] { export_->setEnabled(true); });
  // The two buttons share a parent and exclude each other, so choosing either one toggles this one
  // and a single connection is enough.
  connect(exchange2000_, &QRadioButton::toggled, this, [this] { OnVersionChanged(); });
  connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(export_, &QPushButton::clicked, this, [this] { OnExport(); });
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

CMbxexptDlg::~CMbxexptDlg() = default;

void CMbxexptDlg::SetUi(ExportUi* ui) {
  ui_ = ui ? ui : windowUi_.get();
  // The assignment below builds the new exporter before it destroys the old one, so the old MAPI
  // session is ended here first.
  exporter_->ReleaseAll();
  exporter_ = std::make_unique<CMapiExport>(mapi_, *ui_);
}

int CMbxexptDlg::GlobalAddressList() const { return exchange2000_->isChecked() ? 1 : 0; }

void CMbxexptDlg::OnInitDialog() {
  const std::string ini = MbxexptIniPath();
  const std::string organisation = platform::ReadProfileString(ini, "Environment", "Organisation", "", 100);
  const std::string site = platform::ReadProfileString(ini, "Environment", "Site", "", 100);
  // Saved values win over the command line: with "/OSales" given and "North" saved, the field
  // shows North. An empty saved value, as left by a Global Address List export, keeps the option.
  if (!organisation.empty()) options_.organisation = organisation;
  if (!site.empty()) options_.site = site;
  organisation_->setText(Q(options_.organisation));
  site_->setText(Q(options_.site));
  file_->setText(Q(options_.outputFile));
  // Matches the test in Export, so a start with a missing name selects the mode that needs no
  // names.
  const bool gal = options_.organisation.empty() || options_.site.empty();
  exchange2000_->setChecked(gal);
  exchange55_->setChecked(!gal);
  // toggled is sent only on a change, so a button that was unchecked and stays so triggers
  // nothing; this call sets the fields in that case too.
  OnVersionChanged();
  export_->setEnabled(true);
  export_->setDefault(true);
  ok_->hide();
  organisation_->setFocus();
  organisation_->selectAll();
}

void CMbxexptDlg::OnVersionChanged() {
  // The fields are disabled but not cleared, so switching back brings the typed names into use
  // again.
  const bool exchange55 = !exchange2000_->isChecked();
  for (QWidget* w : {static_cast<QWidget*>(organisation_), static_cast<QWidget*>(site_),
                     static_cast<QWidget*>(organisationLabel_), static_cast<QWidget*>(siteLabel_)})
    w->setEnabled(exchange55);
}

void CMbxexptDlg::OnBrowse() {
  std::string initial = A(file_->text());
  while (!initial.empty() && initial.back() == '\\') initial.pop_back();
  const std::string extension = Extension(initial);
  std::string chosen;
  if (chooser_) {
    chosen = chooser_(initial, extension);
  } else {
    QFileDialog chooser(this, QString(), Q(initial));
    chooser.setFileMode(QFileDialog::AnyFile);
    // Open mode together with AnyFile accepts a name that does not exist yet and asks no overwrite
    // question.
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setDefaultSuffix(Q(extension));
    chooser.selectFile(Q(initial));
    if (chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty())
      chosen = A(chooser.selectedFiles().front());
  }
  if (!chosen.empty()) {
    file_->setText(Q(chosen));
    // setText does not send textEdited, so the handlers that enable Export on typing do not run
    // here.
    export_->setEnabled(true);
  }
}

void CMbxexptDlg::OnAbout() {
  QMessageBox about(QMessageBox::Information, "About Corvane Exchange User Export",
                    "Corvane Exchange User Export", QMessageBox::Ok, this);
  about.setObjectName("100");
  about.exec();
}

void CMbxexptDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addSeparator();
  QAction* about = menu.addAction(
      Q(platform::Resources().ModuleString("mbxexpt", kAboutString).value_or("&About Corvane Exchange User Export...")));
  // exec returns null when the menu is dismissed, which cannot equal `about`.
  if (menu.exec(event->globalPos()) == about) OnAbout();
}

void CMbxexptDlg::OnExport() {
  ExportRequest request;
  request.organisation = A(organisation_->text());
  request.site = A(site_->text());
  request.outputFile = A(file_->text());
  request.globalAddressList = GlobalAddressList() == 1;
  request.chooseProfile = options_.chooseProfile;
  // The call returns once the export has ended. An abandoned or failed one leaves the dialog open
  // with the fields as typed, even if the request was changed. After a completed one, accept()
  // ends exec with Accepted, which InitInstance turns into exit code 0.
  if (exporter_->Export(request) == ExportOutcome::kCompleted) {
    organisation_->setText(Q(request.organisation));
    site_->setText(Q(request.site));
    accept();
  }
}
