// emailpage: the E-Mail property page of the configuration sheet: how often
// the mail side polls, the daily window without polling, the traffic-log
// switch, the language of the message tables, and the installed e-mail
// connectors with the state of their services.
//
//   EmailSettings s = ReadEmailSettings();        // Driver.ini + connectors
//   EmailValues v;                                 // what the page holds
//   EmailCheck check = ValidateEmail(v);           // kEmailOk, 51444, 51462
//   ApplyEmail(v, check);                          // at the sheet's OK
//
// Settings (Driver.ini of the data directory): [General] PollingSec (the
// polling text; "speed" shows for 0 and is stored as "0"); when PollingSec
// is absent the value is derived: with no installed connector that has a
// display name and serves cc:Mail (1), Notes (3) or GroupWise (4) the
// quick value 1, else [General] Pooling minutes x 60 (60 without Pooling).
// [General] FileLog, PoolB (the "To:" edit, 107) and PoolE (the "From:"
// edit, 184): the keys are swapped against the labels, as the router reads
// PoolB as the start of the window.  [intl] sLanguage.
//
// Validation only checks (nothing changes before OK): the polling text is
// "speed" or digits between 1 and 216000 (else 51444 "Wrong input."), each
// non-empty window text must parse (CConfgen::ParseTime, else 51462
// "Incorrect format." on that edit).  OK stores the five keys and then
// hands the polling value, the continuous-polling switch and the
// traffic-log switch to the running router (router::SharedState()).
//
// The page (CConfgenPage) is built without reading anything of its
// controls; its window is filled the first time it is shown (OnSetActive),
// and a page never shown stores nothing at OK.  Setup (259) and a double
// click on the connector list run the outgoing-service dialog through the
// runner set with SetOutgoingServiceRunner (none set: nothing happens).
//
// Threads: main thread only.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mgw32/configpage.h"
#include "router/confgen.h"

class CListDriver;
class CListBoxActivity;
class CActivityListView;
class CMovDriver;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The page's values as its controls hold them.
struct EmailValues {
  std::string pollingText;   // edit 104
  bool fileLog = false;      // check 180
  std::string windowEnd;     // edit 107 ("To:"), [General] PoolB
  std::string windowStart;   // edit 184 ("From:"), [General] PoolE
  std::string languageName;  // selection of 291 ("" none)
};

// Reads the settings as the page opens them (see the top).  The connector
// list is loaded only when PollingSec is absent.
EmailValues ReadEmailSettings();

// The derived polling value when PollingSec is absent: `quick` is true
// when no installed connector serves cc:Mail, Notes or GroupWise.
int DerivedPollingValue(bool quick, int pooling);
// Whether the list holds a connector with a display name for code 1, 3 or 4.
bool ServesSlowMailSystem(const CListDriver& drivers);

inline constexpr int kEmailOk = 0;
struct EmailCheck {
  int message = kEmailOk;   // 0, 51444 or 51462
  int focus = 0;            // the control to focus: 104, 107 or 184
  int pollingValue = 0;     // seconds, when valid
  int continuous = 0;       // 1 for "speed"
  std::string storedPolling;  // what PollingSec receives
};
EmailCheck ValidateEmail(const EmailValues& values);

// Stores the values (validated) and sets the router's values: the five
// keys, [intl] sLanguage for a known language name, then the polling value,
// continuous-polling and traffic-log switches.
void ApplyEmail(const EmailValues& values, const EmailCheck& check);

// Writes "1" (flag not 0) or "0" under Driver.ini [General] `key`.
void EcritLog(int flag, const std::string& key);

// The language list: the languages whose table file (install directory +
// "table" + code + ".msg") exists, in the order enu, fra, deu, ita, esp,
// by their names (strings 61405, 61404, 61408, 61406, 61407), and the index
// to select (-1 none): the entry of the current [intl] sLanguage, else
// "English" when the setting is empty.
struct LanguageChoice {
  std::vector<std::string> names;
  std::vector<std::string> codes;
  int selected = -1;
};
LanguageChoice LanguageChoices(const std::string& iniLanguage);
// The code for a language's name ("" when it is none of the five).
std::string LanguageCodeForName(const std::string& name);
// A stored window text as the page shows it: "hh:mm" when it parses, "".
std::string ShownWindowText(const std::string& stored);

// The outgoing-service dialog: (parent, the connector's driver, its name)
// -> the dialog's result (1 OK).  Installed by the dialog's own module.
using OutgoingServiceRunner =
    std::function<int(QWidget* parent, CMovDriver* driver, const std::string& driverName)>;
OutgoingServiceRunner SetOutgoingServiceRunner(OutgoingServiceRunner runner);

// The process-wide selection the outgoing-service dialog reads.
struct MailSelection {
  int CurrentMailVia = 0;
  int CurrentServiceIndex = -1;
};
MailSelection& CurrentMailSelection();

// Calls a function whenever the watched widget receives the focus.
class FocusWatch : public QObject {
 public:
  explicit FocusWatch(std::function<void()> onFocus);
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> onFocus_;
};

class CConfgenPage : public CConfgen, public ConfigPage {
 public:
  explicit CConfgenPage(QWidget* parent = nullptr);
  ~CConfgenPage() override;

  QWidget* Widget() override { return widget_.get(); }
  QString Caption() const override { return QStringLiteral("E-Mail"); }
  void OnSetActive() override;
  bool OnKillActive() override;
  void OnOK() override;
  void OnHelp() override;
  void HideLanguage() override { CConfgen::HideLanguage(); }

  void OnInitDialog();
  void SetupMailSystem();
  // Fills the connector list (61468 when no connector is installed).
  void FillConnectorList();
  // Puts the "Status" heading over the list's status column.
  void AlignStatusHeading();
  EmailValues Values() const;
  bool Initialized() const { return initialized_; }

 private:
  bool Validate(EmailCheck* check);
  void UpdateSetupButton();

  std::unique_ptr<FocusWatch> focusWatch_;
  std::unique_ptr<QWidget> widget_;
  EmailValues settings_;
  bool initialized_ = false;
  std::unique_ptr<CListDriver> drivers_;
  std::unique_ptr<CListBoxActivity> listModel_;
  QLineEdit* polling_ = nullptr;
  QCheckBox* fileLog_ = nullptr;
  QLineEdit* windowEnd_ = nullptr;
  QLineEdit* windowStart_ = nullptr;
  QComboBox* language_ = nullptr;
  QLabel* languageLabel_ = nullptr;
  QLabel* systemsLabel_ = nullptr;  // its width puts "Status" over the status column
  CActivityListView* connectors_ = nullptr;
  QPushButton* setup_ = nullptr;
};

