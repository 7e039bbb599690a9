// dlgimport: the e-mail user import.  "Import E-Mail User Setup"
// (CDlgImportSetup, template 164) empties the import file and runs, for
// every installed connector, "Import E-Mail User Names" (CDlgImportEmail,
// template 2023), whose OK has the connector read its address book and
// appends one line per user to the import file:
//   <first name> <last name> (or the name) TAB <mail system>:<address> CR LF
// (the mail system's name from Driver.ini [Via], the address formatted as
// the message processor formats addresses).
//
//   CDlgImportSetup setup(nullptr);
//   setup.SetImportFile(router::DataDirectory() + "IMP.OUT");
//   setup.DoModal();
//
// The logic lives in plain classes:
//   ImportSetupModel::Ok(file, run)   checks and empties the file, then
//                                     calls run(display name) per connector
//                                     with ImportMailVia / ImportServiceIndex
//                                     set; 0 after 61424
//   ImportEmailModel model(27, file, "SMTP Mail");
//   model.Open();                     // 0 after 33643 or 33618
//   ImportOutcome r = model.Ok(values, wait);   // r.ended: IDOK
//
// The import file.  The setup refuses (61424, edit 277 selected) a file it
// did not write: one that is not a regular file (a link, a directory, ...)
// or that holds anything but import lines; it never deletes another file.
// Names and addresses have TAB, CR, LF and NUL turned into blanks, so one
// user is always one line.  Driver.ini [ImportEmail] DosFile 1 writes the
// lines in the OEM code page, NoAdr 1 cuts each address at its first "#",
// else at its first "@".
//
// Which fields a connector reads.  The import hands the connector a record
// of its own (not stored): an SMTP import puts its import file in the mail
// file (SvcText24) and its domain in the post office (Site), which the SMTP
// connector's address-book readers take; a configured SMTP or Exchange
// service gets those two fields (and [SMTP] FileImport and Domain) written
// back by the OK.
//
// Threads: main thread only (the connectors run in it).
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <string>

#include "config/dlglien.h"
#include "msgkit/movdriver.h"

class CListService;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// Process-wide values the setup sets before each import dialog.
int& ImportMailVia();
int& ImportServiceIndex();

// One mail system's import layout and defaults.
struct ImportRow {
  int code;
  std::array<unsigned, 5> labels;  // string ids, 0: field hidden
  std::array<const char*, 5> defaults;
  bool fileBrowse;    // 190 beside field 1 (open-file)
  bool folderBrowse;  // 191 beside field 4 (folder)
  bool importType;    // the Local / Global radios and their group
  const char* mailLabel;
  unsigned helpTopic;
};
const ImportRow* ImportRowFor(int code);

struct ImportValues {
  std::array<std::string, 5> fields;
  int local = 1;  // 182; 0: Global (218)
};

// The fields of a new import of `code` (defaults, then the configured
// service when there is one: prefill rules).
ImportValues DefaultImportValues(int code);
void PrefillImportValues(const CService& configured, int code, ImportValues* values);
// The Exchange site name (registry SiteDN of the connector service); gives
// the organisation to an empty field 1 and the site to an empty field 3.
std::string ExchangeSiteName();
void ApplySiteName(const std::string& siteDN, ImportValues* values);

// The record the import hands to the connector (not stored).
std::unique_ptr<CService> BuildImportRecord(const ImportValues& values, int code);

// One line of the import file for an address (already formatted).
std::string ImportLine(const CCorrespondent& user, const std::string& address);

// True when `path` may be emptied by the setup: missing, or a regular file
// that is empty or holds only import lines.
bool ImportFileReplaceable(const std::string& path);

struct ImportOutcome {
  bool ended = false;     // the dialog ends with IDOK
  unsigned message = 0;   // check text shown, 0 none
  int field = 0;          // field selected, 1-5
};

class ImportEmailModel {
 public:
  ImportEmailModel(int code, std::string importFile, std::string displayName);
  ~ImportEmailModel();

  int Open();
  const ImportValues& Values() const { return values_; }
  const ImportRow* Row() const { return row_; }
  int Code() const { return code_; }
  const std::string& ImportFile() const { return importFile_; }

  ImportOutcome Ok(ImportValues values, const WaitBoxFunction& wait);
  // Appends the lines of `list` (none: 61450, Exchange also 61517); 1 or 0.
  int WriteImportFile(CorrespondentList* list);

 private:
  int code_;
  std::string importFile_;
  std::string displayName_;
  const ImportRow* row_;
  bool dosFile_;
  bool noAddress_;
  ImportValues values_;
  std::unique_ptr<CListService> services_;
};

// Runs one connector's import dialog: (parent, import file, display name).
using ImportEmailRunner =
    std::function<int(QWidget* parent, const std::string& file, const std::string& name)>;

class ImportSetupModel {
 public:
  // Steps 1 to 4 of the setup's OK; 0 after 61424 (nothing run).
  int Ok(const std::string& importFile, QWidget* parent, const ImportEmailRunner& run);
};

class CDlgImportEmail : public QDialog {
  Q_OBJECT
 public:
  CDlgImportEmail(QWidget* parent, const std::string& importFile,
                  const std::string& displayName);
  ~CDlgImportEmail() override;
  int DoModal();
  int OnInitDialog();
  void accept() override;  // OnOK
  ImportEmailModel& Model() { return *model_; }

 private:
  ImportValues ReadControls() const;
  void WriteControls(const ImportValues& values);
  void BrowseFile();
  void BrowseFolder();

  std::unique_ptr<ImportEmailModel> model_;
  std::string displayName_;
  std::array<QLabel*, 5> labels_{};
  std::array<QLineEdit*, 5> edits_{};
  QLabel* icon_ = nullptr;
  QGroupBox* typeGroup_ = nullptr;
  QRadioButton* local_ = nullptr;
  QRadioButton* global_ = nullptr;
  QRadioButton* special_ = nullptr;
  QPushButton* browseFile_ = nullptr;    // 190
  QPushButton* browseFolder_ = nullptr;  // 191
  QPushButton* browseThird_ = nullptr;   // 192
  QPushButton* test_ = nullptr;
  QPushButton* help_ = nullptr;
  QString typedPath_;  // MS Mail: the path field's text before an edit
};

class CDlgImportSetup : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgImportSetup(QWidget* parent = nullptr);
  void SetImportFile(const std::string& file);
  int DoModal();
  void accept() override;  // OnOK

 private:
  QLineEdit* file_ = nullptr;
};

// Runs the import dialogs in place of CDlgImportEmail (tests); nullptr
// restores them.  Returns the previous runner.
ImportEmailRunner SetImportEmailRunner(ImportEmailRunner runner);
// Installs the import setup as the main dialog's import command.
void InstallImportDialog();
