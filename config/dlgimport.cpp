// The e-mail user import: the setup dialog, the import dialog of one
// connector and the import file.
#include "config/dlgimport.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstring>

#include "config/confighelpers.h"
#include "mgw32/configpage.h"
#include "mgw32/dlgwait.h"
#include "msgkit/alarme.h"
#include "msgkit/connectorloader.h"
#include "msgkit/correspondent.h"
#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/mvia.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dirs.h"
#include "msgkit/sysutil_registry.h"
#include "msgkit/sysutil_window.h"
#include "platform/codepage.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "router/activityview.h"
#include "router/confgen.h"
#include "router/connectorlist.h"
#include "router/context.h"
#include "router/listservice.h"
#include "router/processor.h"

namespace {

constexpr unsigned kUnableToSave = 61424;

// A label id of 0 hides that field's label and edit, so code 3 shows fields 0, 2 and 3 only.
// PrefillImportValues, Ok and BuildImportRecord read the fields by index, so moving a label to
// another position means changing them as well.
const ImportRow kImportRows[] = {
    {2, {61430, 33610, 33612, 61427, 0}, {"ADMIN", "", "M", "/", ""}, false, false, true,
     "MS Mail", 5102},
    {3, {33614, 0, 61429, 33611, 0}, {"", "", "", "", ""}, false, false, true, "Lotus Notes",
     5103},
    {4, {61432, 0, 61431, 33639, 0}, {"", "", "", "", ""}, false, true, true,
     "Word Perfect Office", 5104},
    {10, {61508, 0, 61509, 0, 0}, {"", "", "", "", ""}, false, false, false,
     "Microsoft Exchange", 5110},
    {27, {61548, 0, 61549, 0, 0}, {"", "", "", "", ""}, true, false, false, "SMTP", 5105},
};

std::string Str(unsigned id) { return platform::Resources().String(id).value_or(""); }

int SettingInt(const char* section, const char* key, int fallback) {
  return platform::ReadProfileInt(router::DriverIniPath(), section, key, fallback);
}

// TAB, CR, LF and NUL as blanks: one user stays one line of two columns.
std::string OneColumn(std::string text) {
  for (char& c : text)
    if (c == '\t' || c == '\r' || c == '\n' || c == '\0') c = ' ';
  return text;
}

// A line "name TAB via:address" (without its CR LF).
bool IsImportLine(const std::string& line) {
  // Exactly one TAB is allowed, and the colon is searched from the TAB onwards: "A B TAB X:1"
  // passes, "A:B TAB X" does not.
  const std::size_t tab = line.find('\t');
  return tab != std::string::npos && line.find('\t', tab + 1) == std::string::npos &&
         line.find(':', tab) != std::string::npos;
}

// An empty runner means that the setup dialog opens the real import dialogs. The static is built
// on first use, so it does not depend on the initialization order of other globals.
ImportEmailRunner& RunnerSlot() {
  static ImportEmailRunner runner;
  return runner;
}

}  // namespace

// This value and ImportServiceIndex carry the current connector from ImportSetupModel::Ok to the
// import dialog. The dialog's constructor reads this one, so it must be set before the dialog is
// built.
int& ImportMailVia() {
  static int via = 0;
  return via;
}
int& ImportServiceIndex() {
  // -1 stands for no configured service. Open and Ok both check the index against the list they
  // loaded, so a value out of range just leaves the defaults in place.
  static int index = -1;
  return index;
}

// Returns null for a code without a row; OnInitDialog then refuses to open the dialog.
const ImportRow* ImportRowFor(int code) {
  for (const ImportRow& row : kImportRows)
    if (row.code == code) return &row;
  return nullptr;
}

ImportValues DefaultImportValues(int code) {
  ImportValues values;
  const ImportRow* row = ImportRowFor(code);
  if (!row) return values;
  for (int i = 0; i < 5; ++i) values.fields[i] = row->defaults[i];
  // The installation's default administrator password, as the outgoing
  // service has it.
  if (code == 2) values.fields[1] = DefaultLienValues(2).fields[1];
  return values;
}

std::string ExchangeSiteName() {
  const std::string base = "SYSTEM\\CurrentControlSet\\Services\\";
  std::string dn = GetRegString(platform::RegRoot::LocalMachine,
                                base + "CRConnector\\Parameters", "SiteDN");
  if (dn.empty())
    dn = GetRegString(platform::RegRoot::LocalMachine,
                      base + "Corvane Connector\\Parameters", "SiteDN");
  return dn;
}

// Fills only the fields that are still empty. "/o=North/ou=Paris" has "/O=" at 0 and "/OU=" at 8,
// so field 0 gets the 5 characters from 3, "North", and field 2 gets the rest from 12, "Paris".
// The search runs on an upper-case copy, but the pieces are cut from the original to keep their
// case. Without both marks in this order nothing changes.
void ApplySiteName(const std::string& siteDN, ImportValues* values) {
  const std::string upper = msgkit::AnsiUpper(siteDN);
  const std::size_t o = upper.find("/O=");
  const std::size_t ou = upper.find("/OU=");
  if (o == std::string::npos || ou == std::string::npos || ou < o) return;
  if (values->fields[0].empty()) values->fields[0] = siteDN.substr(o + 3, ou - o - 3);
  if (values->fields[2].empty()) values->fields[2] = siteDN.substr(ou + 4);
}

void PrefillImportValues(const CService& s, int code, ImportValues* v) {
  auto& f = v->fields;
  switch (code) {
    case 2:
    case 3:
    case 4: {
      // The outgoing service's fields, but for the one the import asks on
      // its own: the main post office (MS Mail) or domain (Notes,
      // GroupWise).
      LienValues loaded;
      LoadLienFields(s, code, &loaded);
      // Index of the field left out of the copy: 3 for MS Mail, 2 for the other two. It keeps the
      // default that the constructor put there.
      const int own = code == 2 ? 3 : 2;
      for (int i = 0; i < 5; ++i)
        if (i != own) f[i] = loaded.fields[i];
      break;
    }
    case 10:
      f[0] = s.Organisation;
      f[2] = s.Site;
      if (f[0].empty() || f[2].empty()) ApplySiteName(ExchangeSiteName(), v);
      break;
    case 27:
      f[0] = s.SvcText24;
      f[2] = s.Site;
      // One empty value is enough to read both again from the driver ini, under the same keys that
      // Ok writes for this code.
      if (f[0].empty() || f[2].empty()) {
        const std::string ini = router::DriverIniPath();
        f[0] = platform::ReadProfileString(ini, "SMTP", "FileImport", "", 256);
        f[2] = platform::ReadProfileString(ini, "SMTP", "Domain", "", 256);
      }
      break;
  }
}

// Turns the dialog's fields into a temporary service record for the connector. It is separate from
// the configured service in the list, so what is set here is not saved to SERVMAIL.DAT.
std::unique_ptr<CService> BuildImportRecord(const ImportValues& v, int code) {
  auto r = std::make_unique<CService>();
  const auto& f = v.fields;
  r->OutPath = AddBackslash(platform::ProgramDirectory()) + "MG/";
  r->ServiceDir = router::DataDirectory();
  r->OemMode = code == 10 ? 0 : 2;
  r->ViaIn = static_cast<MVIA>(code);
  const ImportRow* row = ImportRowFor(code);
  r->MailVersion = row ? row->mailLabel : "";
  switch (code) {
    case 2:
    case 4: {
      // The outgoing service's mapping; MS Mail adds its work file name.
      LienValues fields;
      fields.fields = f;
      StoreLienFields(fields, code, r.get());
      if (code == 2) r->ListFile = "impms";
      break;
    }
    case 3:  // the outgoing mapping without the mail file
      r->Account = f[2];
      r->SvcText25 = f[0];
      r->MailDomain = f[2];
      r->RecipientContainer = f[2];
      break;
    case 10:
      // The blank that is replaced by "Nothing" here also makes Ok ask for the global list, since
      // it derives v.local from the same field.
      r->Site = f[2].empty() ? "Nothing" : f[2];
      r->Organisation = f[0];
      r->ListFile = "impexch";
      r->SvcValue14 = 2;
      break;
    case 27:
      r->Site = f[2];
      r->SvcText24 = f[0];
      break;
  }
  return r;
}

// With Ext2 "A" and Ext1 "B" the name column is "A B"; with an empty Ext2 it is Name. Both columns
// go through OneColumn, so a TAB or line break inside a name cannot add a column or a line, and
// ImportFileReplaceable still recognizes the file at the next import.
std::string ImportLine(const CCorrespondent& user, const std::string& address) {
  const std::string name = user.Ext2.empty() ? user.Name : user.Ext2 + " " + user.Ext1;
  return OneColumn(name) + "\t" +
         OneColumn(ViaToStr(user.Via, router::DriverIniPath()) + ":" + address);
}

// Guards the deletion in ImportSetupModel::Ok: an existing file may go only if it is empty or if
// every line has the form ImportLine writes. A single other line, an empty one included, or a read
// error keeps the file.
bool ImportFileReplaceable(const std::string& path) {
  if (!platform::Exists(path)) return true;
  platform::File file;
  if (file.Open(path, platform::FileAccess::read, platform::FileShare::denyWrite,
                platform::FileCreate::openRegular) != platform::FileCause::none)
    return false;  // a link, a directory, a device: not ours
  std::string data;
  char buffer[65536];
  long long count;
  while ((count = file.Read(buffer, sizeof buffer)) > 0) data.append(buffer, count);
  if (count < 0) return false;
  if (data.empty()) return true;
  if (data.size() < 2 || data.compare(data.size() - 2, 2, "\r\n") != 0) return false;
  std::size_t start = 0;
  // The data is known to end in CR LF, so find succeeds on each pass and start finally lands
  // exactly on the size. Without that check a last line with no ending would give npos and a wrong
  // next start.
  while (start < data.size()) {
    const std::size_t end = data.find("\r\n", start);
    if (!IsImportLine(data.substr(start, end - start))) return false;
    start = end + 2;
  }
  return true;
}

// ---- one connector's import ----

ImportEmailModel::ImportEmailModel(int code, std::string importFile, std::string displayName)
    : code_(code),
      importFile_(std::move(importFile)),
      displayName_(std::move(displayName)),
      row_(ImportRowFor(code)),
      dosFile_(SettingInt("ImportEmail", "DosFile", 0) == 1),
      noAddress_(SettingInt("ImportEmail", "NoAdr", 0) == 1),
      values_(DefaultImportValues(code)),
      services_(std::make_unique<CListService>()) {}

ImportEmailModel::~ImportEmailModel() = default;

// Must succeed before Ok is called, because Ok looks up the configured service in the list loaded
// here and saves that list back. Each failure shows its own message and returns 0, which keeps the
// dialog from opening.
int ImportEmailModel::Open() {
  const std::string file = router::DataDirectory() + "SERVMAIL.DAT";
  // When the file does not exist, the still empty list is saved first and then loaded, so a first
  // use takes the same path as later ones. A failed save skips the load.
  if ((!PathExists(file) && !services_->SaveService(file)) || !services_->LoadService(file)) {
    ShowAlarmeId(33643);
    return 0;
  }
  if (services_->GetCount() >= 99) {
    ShowAlarmeId(33618);
    return 0;
  }
  const int index = ImportServiceIndex();
  if (index >= 0 && index < services_->GetCount())
    PrefillImportValues(**std::next(services_->Services.begin(), index), code_, &values_);
  return 1;
}

// Appends one connector's users to the import file. The setup has removed the old file once before
// the first connector, so the results of several connectors collect in one file. A null list means
// that the connector gave no answer; an empty list is valid and adds no lines.
int ImportEmailModel::WriteImportFile(CorrespondentList* list) {
  if (list == nullptr) {
    ShowAlarmeId(61450);
    if (code_ == 10) ShowAlarmeId(61517);
    return 0;
  }
  platform::File file;
  // Decides between opening and creating: the first connector to write creates the file, the
  // following ones open it and continue at its end.
  const bool exists = platform::Exists(importFile_);
  const platform::FileCause opened =
      file.Open(importFile_, platform::FileAccess::write, platform::FileShare::denyWrite,
                exists ? platform::FileCreate::openRegular : platform::FileCreate::createNew);
  if (opened != platform::FileCause::none || file.SeekToEnd() < 0) {
    ShowAlarmeId(kUnableToSave);
    return 0;
  }
  CMessageProcessor processor;
  std::string lines;
  for (auto& user : *list) {
    // Runs before Address is read, so that whatever it changes in the user reaches the line.
    // EnleveDial below gets a copy, which leaves the user's own address alone.
    processor.FormatAdressCorr(user.get());
    std::string address = user->Address;
    if (noAddress_) EnleveDial(address);
    std::string line = ImportLine(*user, address) + "\r\n";
    if (dosFile_) line = platform::AnsiToOem(line);
    lines += line;
  }
  // The lines go out in one write after the loop. Close is checked too, since buffered data can
  // still fail to reach the disk at that point.
  if (!file.Write(lines) || file.Close() != platform::FileCause::none) {
    ShowAlarmeId(kUnableToSave);
    return 0;
  }
  return 1;
}

// Checks the fields, updates the configured service, saves the list, tests the link and then
// fetches and writes the users. Only the full path sets outcome.ended, on which the dialog closes;
// each earlier return leaves it open. The values, with any corrections made here, go back to
// values_ on every way out, so the caller can show them again.
ImportOutcome ImportEmailModel::Ok(ImportValues v, const WaitBoxFunction& wait) {
  ImportOutcome outcome;
  // Message 0 fails silently. The field number counts from 1, with 0 for no particular field, so 4
  // means f[3]. v is captured by reference, so corrections made before the failure are kept.
  auto fail = [&](unsigned message, int field) {
    if (message) ShowAlarmeId(message);
    outcome.message = message;
    outcome.field = field;
    values_ = v;
    return outcome;
  };
  auto& f = v.fields;
  CService* configured = nullptr;
  const int index = ImportServiceIndex();
  if (index >= 0 && index < services_->GetCount())
    configured = std::next(services_->Services.begin(), index)->get();
  switch (code_) {
    case 2:
      if (f[0].empty() || f[1].empty() || f[2].empty() || (v.local && f[3].empty()))
        return fail(33630, 0);
      // A lone drive letter becomes a path: "D" turns into "D:" before the directory is tested.
      if (f[2].size() == 1) f[2] += ":";
      if (!IsDirectoryWritable(f[2])) return fail(61515, 3);
      break;
    case 4:
      if (f[0].empty() || f[2].empty() || f[3].empty()) return fail(33630, 0);
      if (!PathExists(f[3])) return fail(33627, 4);
      if (!IsDirectoryWritable(f[3])) return fail(61515, 4);
      f[3] = AddBackslash(f[3]);
      break;
    case 27:
    case 10:
      if (f[0].empty()) return fail(33630, 0);
      // These changes go into the loaded list, so SaveService further down writes them to
      // SERVMAIL.DAT. For code 27 the ini gets the same two values, from which PrefillImportValues
      // can read them back.
      if (configured && code_ == 27) {
        configured->SvcText24 = f[0];
        configured->Site = f[2];
        platform::WriteProfileString(router::DriverIniPath(), "SMTP", "FileImport", f[0]);
        platform::WriteProfileString(router::DriverIniPath(), "SMTP", "Domain", f[2]);
      }
      if (configured && code_ == 10) {
        configured->Organisation = f[0];
        configured->Site = f[2];
      }
      // Overrides what ReadControls took from the radio buttons: for these two codes a filled
      // field 2 selects the local list and an empty one the global list.
      v.local = f[2].empty() ? 0 : 1;
      break;
  }
  std::unique_ptr<CService> record = BuildImportRecord(v, code_);
  if (code_ == 4) {
    const std::string pif = AddBackslash(platform::ProgramDirectory()) + "MGWAPI.PIF";
    if (FileExists(pif)) CopyFileA(pif, record->GatewayPath + "MGWAPI.PIF");
  }
  if (code_ != 2 && !ApplyNetworkPath(&record->GatewayPath)) return fail(0, 0);
  // Saved before the link test, so the values entered for a configured service stay stored even
  // when the connection fails.
  if (!services_->SaveService(router::DataDirectory() + "SERVMAIL.DAT")) return fail(61437, 0);

  WaitBoxVia = code_;
  if (wait) wait(61451);
  CMessage message;
  // record and message are handed over as plain pointers. Both are declared before the driver, so
  // they are destroyed after it on every return.
  std::unique_ptr<CMovDriver> driver(msgkit::CreateConnectorDriver(
      CListDriver::ConnectorFile(code_), record.get(), &message));
  if (!driver || !driver->TestLiaison()) {
    if (wait) wait(0);
    values_ = v;
    return outcome;  // the link test's failure is silent
  }
  CorrespondentList asked;
  // The result can be null, the address of asked, or another list. Only the last may be deleted,
  // because asked is a local variable; hence the comparison before a unique_ptr takes it over.
  CorrespondentList* result =
      v.local ? driver->DoGetCorrListLocale(&asked) : driver->DoGetCorrListGlobale(&asked);
  // A connector that answers with a list of its own hands it over.
  std::unique_ptr<CorrespondentList> other(result && result != &asked ? result : nullptr);
  // Shows its own messages on failure, so nothing is copied into the outcome. The list is written
  // out before the driver is released.
  WriteImportFile(result);
  if (wait) wait(0);
  driver.reset();
  values_ = v;
  outcome.ended = true;
  return outcome;
}

// ---- the setup ----

int ImportSetupModel::Ok(const std::string& importFile, QWidget* parent,
                         const ImportEmailRunner& run) {
  // Opening the file for writing proves that the path is usable before any connector starts. An
  // empty name stops at the first test. The file is then closed and deleted, so the connectors
  // begin with a new one.
  platform::File file;
  if (importFile.empty() || !ImportFileReplaceable(importFile) ||
      file.Open(importFile, platform::FileAccess::write, platform::FileShare::denyNone,
                platform::Exists(importFile) ? platform::FileCreate::openRegular
                                                 : platform::FileCreate::createNew) !=
          platform::FileCause::none) {
    ShowAlarmeId(kUnableToSave);
    return 0;
  }
  file.Close();
  platform::DeleteFile(importFile);

  CListDriver drivers;
  drivers.LoadDrivers(platform::ProgramDirectory());
  for (const CListDriver::Entry& entry : drivers.Entries()) {
    // Entries without a service have no ViaIn or Description to work with.
    if (!entry.service) continue;
    // Both globals must be set before run, since the dialog picks its connector and its service
    // from them. FindMailService gets a blank record in which only ViaIn is filled.
    ImportMailVia() = entry.service->ViaIn;
    CService wanted;
    wanted.ViaIn = entry.service->ViaIn;
    CConfgen page;
    ImportServiceIndex() = page.FindMailService(&wanted);
    // The runner's result is not used, so cancelling one connector's dialog goes on to the next.
    if (run) run(parent, importFile, entry.service->Description);
  }
  return 1;
}

// ---- the import dialog ----

CDlgImportEmail::CDlgImportEmail(QWidget* parent, const std::string& importFile,
                                 const std::string& displayName)
    : QDialog(parent),
      model_(std::make_unique<ImportEmailModel>(ImportMailVia(), importFile, displayName)),
      displayName_(displayName) {
  setObjectName("2023");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  const config::FieldGrid fields = config::AddFieldGrid(this, layout);
  icon_ = fields.icon;
  labels_ = fields.labels;
  edits_ = fields.edits;
  QGridLayout* grid = fields.grid;
  browseFile_ = config::MakeBrowseButton(this, QStringLiteral("190"));
  browseFolder_ = config::MakeBrowseButton(this, QStringLiteral("191"));
  browseThird_ = config::MakeBrowseButton(this, QStringLiteral("192"));
  // Column 2 of the shared grid is free for these buttons; each sits in the row of the edit it
  // belongs to, 0, 2 and 3.
  grid->addWidget(browseFile_, 0, 2);
  grid->addWidget(browseThird_, 2, 2);
  grid->addWidget(browseFolder_, 3, 2);
  connect(browseFile_, &QPushButton::clicked, this, &CDlgImportEmail::BrowseFile);
  connect(browseFolder_, &QPushButton::clicked, this, &CDlgImportEmail::BrowseFolder);

  typeGroup_ = new QGroupBox(tr("Address book import type"), this);
  typeGroup_->setObjectName("226");
  auto* types = new QHBoxLayout(typeGroup_);
  local_ = new QRadioButton(tr("&Local"), typeGroup_);
  local_->setObjectName("182");
  global_ = new QRadioButton(tr("&Global"), typeGroup_);
  global_->setObjectName("218");
  special_ = new QRadioButton(tr("&Special"), typeGroup_);
  special_->setObjectName("220");
  special_->hide();
  types->addWidget(local_);
  types->addWidget(global_);
  types->addStretch();
  layout->addWidget(typeGroup_);

  auto* buttons = new QHBoxLayout;
  test_ = new QPushButton(tr("&Test connection"), this);
  test_->setObjectName("189");
  test_->setAutoDefault(false);
  test_->hide();
  buttons->addWidget(test_);
  buttons->addStretch();
  help_ = config::AddOkCancelHelp(this, buttons);
  layout->addLayout(buttons);
  connect(help_, &QPushButton::clicked, this, [this] {
    // The dialog is disabled while the topic is being opened, so a second click cannot start it
    // again.
    setEnabled(false);
    if (model_->Row()) config::OpenHelpTopic(this, model_->Row()->helpTopic);
    setEnabled(true);
  });
}

CDlgImportEmail::~CDlgImportEmail() = default;

// When the preparation fails, the dialog is never shown and the caller gets the same result as for
// Cancel.
int CDlgImportEmail::DoModal() {
  if (!OnInitDialog()) return mgw32::kDialogCancel;
  return exec() == QDialog::Accepted ? mgw32::kDialogOk : mgw32::kDialogCancel;
}

// Shows the parts that the connector's row asks for and loads the values. The row is tested before
// Open, so an unknown code touches no service file. adjustSize comes last, because the size
// depends on which fields ended up visible.
int CDlgImportEmail::OnInitDialog() {
  const ImportRow* row = model_->Row();
  const int code = model_->Code();
  icon_->setPixmap(ActivityIcon(std::to_string(code)).scaled(50, 40, Qt::KeepAspectRatio));
  if (!row || !model_->Open()) return 0;
  browseFolder_->hide();
  browseThird_->hide();
  for (int i = 0; i < 5; ++i) {
    const bool shown = row->labels[i] != 0;
    labels_[i]->setText(shown ? config::StringText(row->labels[i]) : QString());
    labels_[i]->setVisible(shown);
    edits_[i]->setVisible(shown);
  }
  browseFolder_->setVisible(row->folderBrowse);
  if (code == 2) {
    // The MS Mail path takes one typed character (a drive); a longer path
    // the service gave stays as it is and can be shortened.
    connect(edits_[2], &QLineEdit::textEdited, this, [this](const QString& text) {
      if (text.size() > 1 && text.size() > typedPath_.size()) {
        edits_[2]->setText(typedPath_);
        return;
      }
      typedPath_ = text;
    });
    connect(edits_[2], &QLineEdit::textChanged, this,
            [this](const QString& text) { typedPath_ = text; });
  }
  // Has to follow the connections above: setText emits textChanged but not textEdited, so a long
  // path from the service is recorded in typedPath_ without being treated as typing.
  WriteControls(model_->Values());
  browseFile_->setVisible(row->fileBrowse);
  typeGroup_->setVisible(row->importType);
  setWindowTitle(config::Text(displayName_ + " " + Str(61422)));
  help_->setEnabled(config::HelpFileExists());
  adjustSize();
  return 1;
}

ImportValues CDlgImportEmail::ReadControls() const {
  // Starts from the model's values so that members without a control survive. Hidden edits are
  // read as well and return what WriteControls put in them.
  ImportValues v = model_->Values();
  for (int i = 0; i < 5; ++i) v.fields[i] = config::Ansi(edits_[i]->text());
  v.local = local_->isChecked() ? 1 : 0;
  return v;
}

void CDlgImportEmail::WriteControls(const ImportValues& v) {
  for (int i = 0; i < 5; ++i) edits_[i]->setText(config::Text(v.fields[i]));
  local_->setChecked(v.local != 0);
  global_->setChecked(v.local == 0);
}

void CDlgImportEmail::BrowseFile() {
  // Starts at the file the field names (when it holds a path), with that
  // file's extension as the default one.
  std::string start = config::Ansi(edits_[0]->text());
  std::string extension;
  if (start.find_first_of("/\\") != std::string::npos) {
    // One trailing separator is dropped, but a lone "/" stays, as it would otherwise become empty.
    if (start.size() > 1 && (start.back() == '/' || start.back() == '\\')) start.pop_back();
    const std::string name = start.substr(start.find_last_of("/\\") + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) extension = name.substr(dot + 1);
  } else {
    start.clear();
  }
  char path[1024] = {0};
  // Copies at most 1023 characters; the zeroed buffer supplies the terminator that strncpy leaves
  // out for longer text.
  std::strncpy(path, start.c_str(), sizeof(path) - 1);
  if (BrowseForFile(path, sizeof(path), extension.c_str(), nullptr) == 1 && path[0])
    edits_[0]->setText(config::Text(path));
}

void CDlgImportEmail::BrowseFolder() {
  std::string start = config::Ansi(edits_[3]->text());
  // The trailing separator is taken off for the folder browser, and AddBackslash puts one back on
  // the chosen folder.
  if (start.size() > 1 && (start.back() == '/' || start.back() == '\\')) start.pop_back();
  char path[1024] = {0};
  std::strncpy(path, start.c_str(), sizeof(path) - 1);
  if (BrowseForFolder(path, sizeof(path), "", this) == 1)
    edits_[3]->setText(config::Text(AddBackslash(path)));
}

// Runs the import while the dialog stays open. The callback opens the wait box for a text id and
// closes it for 0, the two kinds of call that Ok makes.
void CDlgImportEmail::accept() {
  CDlgWait wait(this);
  const ImportOutcome outcome = model_->Ok(ReadControls(), [&](unsigned id) {
    if (id == 0) {
      wait.DestroyWindow();
      return;
    }
    if (wait.Create(id)) wait.ShowWindow();
  });
  // Shows the values as Ok corrected them. It comes before selectAll, because setting the text
  // would clear the selection.
  WriteControls(model_->Values());
  if (!outcome.ended) {
    if (outcome.field > 0) {
      edits_[outcome.field - 1]->selectAll();
      edits_[outcome.field - 1]->setFocus();
    }
    return;
  }
  QDialog::accept();
}

// ---- the setup dialog ----

CDlgImportSetup::CDlgImportSetup(QWidget* parent) : QDialog(parent) {
  setObjectName("164");
  setModal(true);
  setWindowTitle(tr("Import E-Mail User Setup"));
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(tr("Import File Name:"), this));
  file_ = new QLineEdit(this);
  file_->setObjectName("277");
  file_->setMinimumWidth(280);
  row->addWidget(file_, 1);
  layout->addLayout(row);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* ok = new QPushButton(tr("&OK"), this);
  ok->setObjectName("1");
  ok->setAutoDefault(false);
  auto* cancel = new QPushButton(tr("&Cancel"), this);
  cancel->setObjectName("2");
  cancel->setAutoDefault(false);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(ok, &QPushButton::clicked, this, &CDlgImportSetup::accept);
  connect(cancel, &QPushButton::clicked, this, &CDlgImportSetup::reject);
}

void CDlgImportSetup::SetImportFile(const std::string& file) { file_->setText(config::Text(file)); }

int CDlgImportSetup::DoModal() {
  return exec() == QDialog::Accepted ? mgw32::kDialogOk : mgw32::kDialogCancel;
}

// The connector dialogs run one after another inside model.Ok, with this dialog as their parent,
// so it closes only after the last one. If the file is refused, the name is selected for
// correction and the dialog stays.
void CDlgImportSetup::accept() {
  ImportSetupModel model;
  const ImportEmailRunner run =
      RunnerSlot() ? RunnerSlot()
                   : ImportEmailRunner([](QWidget* parent, const std::string& file,
                                          const std::string& name) {
                       CDlgImportEmail dialog(parent, file, name);
                       return dialog.DoModal();
                     });
  if (!model.Ok(config::Ansi(file_->text()), this, run)) {
    file_->selectAll();
    file_->setFocus();
    return;
  }
  QDialog::accept();
}

// Returns the previous runner so that the caller can put it back later. An empty runner restores
// the real dialogs.
ImportEmailRunner SetImportEmailRunner(ImportEmailRunner runner) {
  ImportEmailRunner previous = std::move(RunnerSlot());
  RunnerSlot() = std::move(runner);
  return previous;
}

// Each import command gets a new setup dialog without a parent, with the command's file name
// filled in. Nothing is imported until the user confirms it with OK.
void InstallImportDialog() {
  SetImportCommandRunner([](const std::string& importFile) {
    CDlgImportSetup setup(nullptr);
    setup.SetImportFile(importFile);
    setup.DoModal();
  });
}
