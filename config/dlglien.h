// dlglien: the "Outgoing Service" dialog (CDlgLien, template 2017) that sets
// up the one mail service of one mail system (MS Mail 2, Notes 3,
// GroupWise 4, Exchange 10, SMTP 27) and stores it in the data directory's
// SERVMAIL.DAT, where the mail-side router reads it.
//
//   CurrentMailSelection() = {27, -1};             // set by the E-Mail page
//   CDlgLien dialog(parent, "SMTP connector");
//   if (dialog.DoModal() == mgw32::kDialogOk) ...  // SERVMAIL.DAT rewritten
//
// The logic lives in OutgoingServiceModel, usable without a screen:
//   OutgoingServiceModel model(27, "SMTP connector");
//   model.Open();                 // 0: 33643 or 33618 shown, no dialog
//   LienValues v = model.Values();  v.fields[0] = "/srv/smtp/"; ...
//   LienOutcome r = model.Ok(v);  // r.message, r.field; r.stored
//
// Every mail system has one row (MailSystemRowFor): its five field labels
// (an empty label hides the field), defaults, browse buttons, GroupWise API
// controls, mail label and help topic; one mapping (StoreLienFields,
// LoadLienFields) serves storing and loading.
//
// Paths.  A gateway path is kept as typed: it starts with "/", a backslash
// or a drive letter; a relative path is refused with 33630 on its field
// (Driver.ini [General] UNCPath 1, the default).  Defaults that would be a
// Windows drive path start empty; the SMTP placeholder domain is
// "example.com".  The MS Mail default administrator password is the sealed
// setting [MsMail] DefaultAdminPassword (empty by default).
//
// Saving.  OK replaces only a record of its own mail system: the one at
// CurrentServiceIndex when it has this code, else the first of this code,
// else the record is appended; a record added by a failed save is replaced,
// not added twice, by the next OK.
//
// The connection test (TestConnection) builds a record of its own from the
// fields, has the mail system's connector library (libmsmlink.so, ...)
// build a driver on it through the connector loader, and asks TestInstall;
// it runs silently on OK ([General] TestConnectionOnOK 1, enabled
// services) and with its wait box and result from the Test button.  Tests
// may put a function of their own in its place with SetConnectionTest.
// The Yes/No questions (61477, 61510) go through SetLienQuestion when one
// is set, else through the alert sink's question box (no screen: No).
//
// MS Mail post office.  The fax gateway's post office is created through
// the MS Mail connector's CreeBp at OK and at the test while
// PostOfficePending() is 1; when its name changed, the old one may be
// removed first (question 61477, DetruitBp).
//
// A sealed password that cannot be opened (another key) loads as an empty
// field 2; the dialog puts the focus there so it is entered again, and a
// record stored without a new one keeps the old sealed text.
//
// Threads: main thread only.
#pragma once

#include <QDialog>
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mgw32/dialogresult.h"

class CService;
class CListService;
class CMovDriver;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QGroupBox;

// One mail system's layout and defaults.
struct MailSystemRow {
  int code;
  std::array<unsigned, 5> labels;          // string ids, 0: field hidden
  std::array<const char*, 5> defaults;
  std::array<bool, 5> browse;              // browse button shown
  bool apiControls;                        // GroupWise API and retry
  const char* mailLabel;
  unsigned helpTopic;
};
// The row of a mail-system code, null for a code the dialog does not serve.
const MailSystemRow* MailSystemRowFor(int code);

// What the dialog's controls hold.
struct LienValues {
  std::array<std::string, 5> fields;
  std::array<std::string, 3> recipients;
  std::array<std::string, 3> carried;
  int always = 1, omit = 0, enabled = 1, returnFiles = 1, keep = 0;
  int nlm = 1;                 // GroupWise: 1 NLM API, 0 DOS API
  std::string retry;           // GroupWise retry interval
  std::string coverPage;       // selected entry; "" or "<None>" for none
};

// The defaults of a new service of `code` (registry and Driver.ini reads
// included).
LienValues DefaultLienValues(int code);
// Fills `record` from the values by the mail system's mapping (no checks).
void StoreLienFields(const LienValues& values, int code, CService* record);
// The mapping backwards: the fields of `values` from `record`.
void LoadLienFields(const CService& record, int code, LienValues* values);

// Trims the recipients; 0 when two non-empty ones are equal.
int DestinataireOk(std::array<std::string, 3>* recipients);

// A failed check: the message shown and the field (1-5) selected, 0 none.
struct LienCheck {
  unsigned message = 0;
  int field = 0;
};
// The mail system's checks of step 5; may amend the fields (a trailing
// separator on a checked gateway path, ":" after a one-letter MS Mail path).
// `forTest`: the connection test's texts for empty fields (Notes 33622,
// MS Mail 33626, GroupWise 33627 in place of 33630).
LienCheck CheckLienFields(LienValues* values, int code, bool microsoftFax,
                          bool forTest = false);
// The network-path rule: 1 when `path` is empty or starts with "/", a
// backslash or a drive letter, else 0.
int GatewayPathAccepted(const std::string& path);
// The network-path step of OK, the test and the import ([General] UNCPath
// 1, the default): 0 for a path the rule refuses; a path on a drive letter
// that holds a network connection is rewritten to the connection's
// directory followed by the rest of the path; the path is never
// upper-cased.  1 otherwise (with UNCPath 0 every path is kept).
int ApplyNetworkPath(std::string* path);
// The GroupWise API setting (Driver.ini [GrWise] NLM; a retry of 0 or none
// switches the values to the DOS API) and, for the DOS API, the copy of the
// program directory's MGWAPI.PIF into the gateway path (field 4).
void ApplyGroupWiseApi(LienValues* values);

// The cover page choices: "<None>" then the cover files' names (cut at the
// first ".", lower-cased, sorted), and the index to select for `wanted`:
// the prefix search (case ignored) from the second entry, wrapping round to
// the first; 0 when nothing matches.
struct CoverPageChoice {
  std::vector<std::string> entries;
  int selected = 0;
  bool hidden = false;  // [VidavadOza] CoverPage 0
};
CoverPageChoice CoverPageChoices(const std::string& wanted);
int FindCoverPage(const std::vector<std::string>& entries, const std::string& wanted);

// A test's own connection test in place of TestConnection:
// (service, silent) -> 1 passed.
using ConnectionTest = std::function<int(CService* service, bool silent)>;
ConnectionTest SetConnectionTest(ConnectionTest test);
// Shows the wait box with a string id; 0 closes it.
using WaitBoxFunction = std::function<void(unsigned id)>;
// The Yes/No question: (string id, extra text) -> true for Yes.
using LienQuestion = std::function<bool(unsigned id, const std::string& extra)>;
LienQuestion SetLienQuestion(LienQuestion question);
// Asks the question `id` (the text, " ", `extra` when not empty): true for
// Yes.
bool AskLienQuestion(unsigned id, const std::string& extra, QWidget* owner);

// Process-wide values that outlive the dialog.
int& PostOfficePending();
std::string& SelectedCoverPage();

struct LienOutcome {
  bool stored = false;   // SERVMAIL.DAT rewritten
  unsigned message = 0;  // text shown (0 none, e.g. No to 61510)
  int field = 0;         // field selected, 1-5; -1 the recipient edit 177
};

class OutgoingServiceModel {
 public:
  OutgoingServiceModel(int code, std::string displayName);
  ~OutgoingServiceModel();

  // Creates SERVMAIL.DAT when missing and reads it; 0 after 33643 or
  // 33618 (shown).  Loads the service at CurrentServiceIndex, or the
  // defaults of a new one.
  int Open();
  const LienValues& Values() const { return values_; }
  bool NewService() const { return newService_; }
  bool MicrosoftFax() const { return microsoftFax_; }
  const MailSystemRow* Row() const { return row_; }
  int Code() const { return code_; }
  const std::string& TrafficDirectory() const { return trafficDirectory_; }

  // The OK steps; on failure the text was shown (alert) and nothing stored.
  LienOutcome Ok(LienValues values, QWidget* owner = nullptr);
  // The connection test on the values (amended as OK amends them): stored
  // is true when it passed.  Interactive: the wait box through `wait` and
  // the result 32742 / 32743.  Checks, post office texts and 61530 show in
  // both runs.
  LienOutcome TestConnection(LienValues* values, bool interactive, QWidget* owner,
                             const WaitBoxFunction& wait);
  // MS Mail: the rename question for the post office name `newName`.
  void AskPostOfficeRename(const std::string& newName, QWidget* owner);
  // MS Mail: removes the old post office (when one is to be removed) and
  // creates the record's one, through `driver` or one built on the record;
  // 0 after 32743.
  int CreatePostOffice(CService* record, CMovDriver* driver);
  const std::string& OldPostOffice() const { return oldPostOffice_; }
  bool PasswordUnreadable() const { return passwordUnreadable_; }
  // Builds the record OK would store, without checks (for the Test button).
  std::unique_ptr<CService> BuildRecord(const LienValues& values) const;
  const CListService& Services() const { return *services_; }

 private:
  int code_;
  std::string displayName_;
  const MailSystemRow* row_;
  bool microsoftFax_ = false;
  bool newService_ = true;
  std::string trafficDirectory_;
  LienValues values_;
  std::unique_ptr<CListService> services_;
  const CService* added_ = nullptr;  // record appended by an earlier OK
  std::string oldPostOffice_;        // MS Mail: the name to remove, or ""
  bool passwordUnreadable_ = false;  // the loaded record's password
};

class CDlgLien : public QDialog {
  Q_OBJECT
 public:
  CDlgLien(QWidget* parent, const std::string& displayName);
  ~CDlgLien() override;
  int DoModal();
  // 1, or 0 when the dialog ends at once (message shown).
  int OnInitDialog();
  void accept() override;  // OnOK
  OutgoingServiceModel& Model() { return *model_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  LienValues ReadControls() const;
  void WriteControls(const LienValues& values);
  void FillCoverPages();
  void Browse(int field);
  void SetNlm(int nlm);
  void RunTest();
  void SelectField(int field);  // 1-5, -1 the recipient edit 177, 0 none

  std::unique_ptr<OutgoingServiceModel> model_;
  std::array<QLabel*, 5> labels_{};
  std::array<QLineEdit*, 5> edits_{};
  std::array<QPushButton*, 5> browse_{};
  std::array<QLineEdit*, 3> recipients_{};
  std::array<QCheckBox*, 3> recipientAlways_{};
  QGroupBox* recipientGroup_ = nullptr;
  QLabel* icon_ = nullptr;
  QLabel* retryLabel_ = nullptr;
  QLabel* secondsLabel_ = nullptr;
  QRadioButton* dos_ = nullptr;
  QRadioButton* nlmRadio_ = nullptr;
  QGroupBox* apiGroup_ = nullptr;
  QLineEdit* retry_ = nullptr;
  QLabel* coverLabel_ = nullptr;
  QComboBox* cover_ = nullptr;
  QRadioButton* alwaysRadio_ = nullptr;
  QRadioButton* defaultRadio_ = nullptr;
  QCheckBox* omit_ = nullptr;
  QCheckBox* enabled_ = nullptr;
  QCheckBox* return_ = nullptr;
  QCheckBox* keep_ = nullptr;
  QCheckBox* fax_ = nullptr;
  QCheckBox* telex_ = nullptr;
  QPushButton* test_ = nullptr;
  QPushButton* help_ = nullptr;
  int nlm_ = 1;
};

// Installs CDlgLien as the E-Mail page's outgoing-service runner.
void InstallOutgoingServiceDialog();
