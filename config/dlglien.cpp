// CDlgLien: the outgoing service of one mail system.
#include "config/dlglien.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "config/confighelpers.h"
#include "config/emailpage.h"
#include "msgkit/alarme.h"
#include "mgw32/dlgwait.h"
#include "msgkit/filehelpers.h"
#include "msgkit/nethelpers.h"
#include "msgkit/secrets.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dirs.h"
#include "msgkit/sysutil_expand.h"
#include "msgkit/sysutil_registry.h"
#include "msgkit/sysutil_window.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "router/activityview.h"
#include "router/context.h"
#include "router/listservice.h"
#include "router/settings.h"

namespace {

constexpr unsigned kNoneEntry = 33637;
constexpr const char* kPlaceholderDomain = "example.com";

// A label id of 0 hides that field in the dialog, but its default still enters the values. The
// browse flags decide which folder buttons show, except for MS Mail, where OnInitDialog shows all
// five. The flag after them turns on the API group, which only the Word Perfect Office row does.
const MailSystemRow kRows[] = {
    {2, {33609, 33610, 33612, 61260, 0}, {"FAXADMIN", "", "M", "TROBEL/FAX", ""},
     {true, true, true, true, true}, false, "MS Mail", 5002},
    {3, {33614, 0, 33616, 33611, 0}, {"", "", "FAX", "FAX.NSF", ""},
     {false, false, false, false, false}, false, "Lotus Notes", 5003},
    {4, {61266, 0, 61265, 61264, 0}, {"", "", "FAX", "", ""},
     {false, false, false, true, false}, true, "Word Perfect Office", 5004},
    {10, {61481, 0, 61482, 0, 0}, {"", "", "FAX", "", ""},
     {true, false, false, false, false}, false, "Microsoft Exchange", 5010},
    {27, {61542, 0, 61545, 0, 0}, {"", "", "", "", ""},
     {true, false, false, false, false}, false, "SMTP", 5005},
};

std::string Str(unsigned id) { return platform::Resources().String(id).value_or(""); }

std::string Setting(const char* section, const char* key, const char* fallback) {
  return platform::ReadProfileString(router::DriverIniPath(), section, key, fallback, 4096);
}
int SettingInt(const char* section, const char* key, int fallback) {
  return platform::ReadProfileInt(router::DriverIniPath(), section, key, fallback);
}

// Strips spaces only, so tabs and line ends stay. An empty or all-blank text returns early, which
// leaves the second search with a character to find.
std::string TrimBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// An empty function here means the model's own connection test runs. Once SetConnectionTest fills
// it, both Ok and RunTest call it instead.
ConnectionTest& TestSlot() {
  static ConnectionTest test;
  return test;
}
LienQuestion& QuestionSlot() {
  static LienQuestion question;
  return question;
}


// The field (1-5) that holds the gateway path of a mail system, 0 none.
int GatewayField(int code) {
  // The number must match the slot StoreLienFields copies into GatewayPath, counted from 1. For
  // code 4 that is f[3], so 4, and Ok uses it to select the edit whose path was refused. With 0,
  // Ok skips the network path step altogether.
  switch (code) {
    case 2: return 3;
    case 4: return 4;
    case 10:
    case 27: return 1;
    default: return 0;
  }
}

// The SMTP and Exchange path checks share their steps; only the texts
// differ.
LienCheck CheckConnectorPath(std::string* path, const std::string& qualifier,
                             unsigned empty, unsigned noQualifier, unsigned missing,
                             unsigned noSubdirectory) {
  // The first failing step decides the text. The path is tested for being empty before the disk is
  // touched, and the missing qualifier (field 3) is reported before any fault of a path that is
  // filled in.
  if (path->empty()) return {empty, 1};
  if (qualifier.empty()) return {noQualifier, 3};
  if (!PathExists(*path)) return {missing, 1};
  if (!IsDirectoryWritable(*path)) return {61515, 1};
  *path = AddBackslash(*path);
  // OUT and IN are appended straight to the path, so the separator has to be in place by now. Both
  // must exist. The caller's path keeps the added separator even when this step fails.
  if (!PathExists(*path + "OUT") || !PathExists(*path + "IN")) return {noSubdirectory, 1};
  return {};
}

}  // namespace

// Returns null for a code without a row. DefaultLienValues then leaves the values as constructed,
// and OnInitDialog refuses to open the dialog.
const MailSystemRow* MailSystemRowFor(int code) {
  for (const MailSystemRow& row : kRows)
    if (row.code == code) return &row;
  return nullptr;
}

// The table gives the base, then Driver.ini or the registry replaces single fields. The model's
// constructor calls this before Open, so whatever LoadLienFields later reads from a stored service
// wins over these defaults.
LienValues DefaultLienValues(int code) {
  LienValues values;
  const MailSystemRow* row = MailSystemRowFor(code);
  if (!row) return values;
  for (int i = 0; i < 5; ++i) values.fields[i] = row->defaults[i];
  switch (code) {
    case 2: {
      // The installation's default administrator password, kept sealed.
      std::string clear;
      // The password field is replaced only when the sealed setting opens. Otherwise the empty
      // default of the table stays.
      if (msgkit::OpenSecret(Setting("MsMail", "DefaultAdminPassword", ""), &clear))
        values.fields[1] = clear;
      if (SettingInt("MsMail", "MicroSoftFax", 0) == 1) values.fields[3].clear();
      break;
    }
    case 4:
      values.retry = "30";
      break;
    case 10: {
      // The Exchange-side connector's directory, when it is installed here.
      const std::string image = GetRegString(platform::RegRoot::LocalMachine,
                                             "SYSTEM\\CurrentControlSet\\Services\\CRConnector",
                                             "ImagePath");
      // Drops the program name from the image path: C:\Conn\svc.exe gives C:\Conn. An absent value
      // or one with no separator leaves the field empty.
      const std::size_t cut = image.find_last_of("/\\");
      if (cut != std::string::npos) values.fields[0] = image.substr(0, cut);
      break;
    }
    case 27: {
      const std::string key = "SOFTWARE\\Halvern\\Corvane SMTP Server";
      const std::string program =
          GetRegString(platform::RegRoot::LocalMachine, key, "ProgramPath");
      // The domain is looked up only when a program path is registered, so a leftover domain name
      // alone is not taken. In either case an empty result ends in the placeholder.
      const std::string domain =
          program.empty() ? "" : GetRegString(platform::RegRoot::LocalMachine, key, "DomainName");
      values.fields[2] = domain.empty() ? kPlaceholderDomain : domain;
      break;
    }
  }
  return values;
}

// Writes the dialog fields into the record. LoadLienFields is the way back, so a field moved to
// another member here must move there too, or a reopened service shows the wrong text.
void StoreLienFields(const LienValues& v, int code, CService* r) {
  const auto& f = v.fields;
  switch (code) {
    case 2:
      r->GatewayPath = f[2];
      r->Account = f[0];
      r->AccountPassword = f[1];
      // No drive for a path that starts at a root.
      if (!f[2].empty() && f[2][0] != '\\' && f[2][0] != '/') r->SvcText30 = f[2].substr(0, 2);
      // One field feeds two members. Loading reads Site only, so the two should be kept equal.
      r->Site = f[3];
      r->RecipientContainer = f[3];
      break;
    case 3:
      // The third field is stored three times for Lotus Notes, as account, domain and recipient
      // container. Loading takes it back from MailDomain.
      r->Account = f[2];
      r->SvcText25 = f[0];
      r->MailDomain = f[2];
      r->SvcText24 = f[3];
      r->RecipientContainer = f[2];
      break;
    case 4:
      r->GatewayPath = AddBackslash(f[3]);
      // With f[0] as DOM and f[2] as FAX the account becomes DOM.FAX. The parts are also stored
      // singly in MailDomain and Site, so loading never has to split the account, which would be
      // ambiguous if a part held a dot.
      r->Account = f[0] + "." + f[2];
      r->Site = f[2];
      r->MailDomain = f[0];
      break;
    case 10:
    case 27:
      r->GatewayPath = AddBackslash(f[0]);
      r->RecipientContainer = f[2];
      r->TypeExtension = "TMP";
      break;
  }
}

// Fields a case does not mention keep what the caller put in, which in Open is the default of the
// mail system. An unknown code changes nothing.
void LoadLienFields(const CService& r, int code, LienValues* v) {
  auto& f = v->fields;
  switch (code) {
    case 2:
      f[0] = r.Account;
      f[1] = r.AccountPassword;
      f[2] = r.GatewayPath;
      f[3] = r.Site;
      break;
    case 3:
      f[0] = r.SvcText25;
      f[2] = r.MailDomain;
      f[3] = r.SvcText24;
      break;
    case 4:
      f[0] = r.MailDomain;
      f[2] = r.Site;
      f[3] = r.GatewayPath;
      break;
    case 10:
    case 27:
      f[0] = r.GatewayPath;
      f[2] = r.RecipientContainer;
      break;
  }
}

// Trims the caller's strings in place, also when the answer is 0. Empty entries never clash, and
// the comparison is case-sensitive: "ann", "" and " ann " give 0, while "ann" and "Ann" give 1.
int DestinataireOk(std::array<std::string, 3>* recipients) {
  for (std::string& text : *recipients) text = TrimBlanks(text);
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      if (!(*recipients)[i].empty() && (*recipients)[i] == (*recipients)[j]) return 0;
  return 1;
}

// A message of 0 means the fields passed. The field number counts from 1, and 0 selects nothing,
// as when one of several fields is empty. The values may come back changed, so callers must go on
// with the checked copy. forTest only picks another text for empty fields.
LienCheck CheckLienFields(LienValues* values, int code, bool microsoftFax, bool forTest) {
  auto& f = values->fields;
  switch (code) {
    case 3:
      if (f[0].empty() || f[2].empty() || f[3].empty()) return {forTest ? 33622u : 33630u, 0};
      // Upper-casing first lets fax.nsf pass as well as FAX.NSF. The extension may stand anywhere
      // in the text.
      if (msgkit::AnsiUpper(f[3]).find(".NSF") == std::string::npos) return {33623, 4};
      return {};
    case 2:
      if (f[0].empty() || f[1].empty() || f[2].empty() || (f[3].empty() && !microsoftFax))
        return {forTest ? 33626u : 33630u, 0};
      // With Microsoft Fax the fourth field is hidden and may be empty, so any text left in it is
      // cleared before the record is built from it.
      if (microsoftFax) f[3].clear();
      // A lone drive letter such as F becomes F: so that the directory test and the later drive
      // handling see a drive.
      if (f[2].size() == 1) f[2] += ":";
      if (!IsDirectoryWritable(f[2])) return {61515, 3};
      return {};
    case 4:
      if (f[0].empty() || f[2].empty() || f[3].empty()) return {forTest ? 33627u : 33630u, 0};
      if (!PathExists(f[3])) return {33627, 4};
      if (!IsDirectoryWritable(f[3])) return {61515, 4};
      f[3] = AddBackslash(f[3]);
      return {};
    case 10:
      // The texts go in the order empty path, empty qualifier, path not found, OUT or IN not
      // found. The SMTP call below follows the same order.
      return CheckConnectorPath(&f[0], f[2], 61483, 61485, 61484, 61492);
    case 27:
      return CheckConnectorPath(&f[0], f[2], 61543, 61546, 61544, 61541);
  }
  return {};
}

// Accepts an empty path, one starting with a slash or backslash, or a drive letter followed by a
// colon. So F:\mail passes, while F and mail\po do not.
int GatewayPathAccepted(const std::string& path) {
  if (path.empty() || path[0] == '/' || path[0] == '\\') return 1;
  const char first = path[0];
  const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  return letter && path.size() >= 2 && path[1] == ':' ? 1 : 0;
}

// Turns a drive path into its network form when Driver.ini asks for it, which is the default. With
// UNCPath set to anything but 1, or an empty path, nothing is checked or changed and the result is
// 1. A result of 0 makes Ok stop with 33630.
int ApplyNetworkPath(std::string* path) {
  if (path->empty() || SettingInt("General", "UNCPath", 1) != 1) return 1;
  if (!GatewayPathAccepted(*path)) return 0;
  if (path->size() >= 2 && (*path)[1] == ':') {
    const std::string share = GetNetworkConnection(path->substr(0, 1));
    // If drive F is connected to \\srv\vol, F:\mail becomes \\srv\vol\mail, because the first two
    // characters are replaced. A drive for which no share is returned keeps its letter.
    if (!share.empty()) *path = share + path->substr(2);
  }
  return 1;
}

void ApplyGroupWiseApi(LienValues* v) {
  // The NLM entry in Driver.ini is switch and interval in one: 0 means the Dos API, any other
  // number the NLM API with that retry interval. Text that does not begin with a number counts as
  // 0 here.
  const bool retrySet = !v->retry.empty() && std::atoi(v->retry.c_str()) != 0;
  if (v->nlm == 1 && retrySet) {
    platform::WriteProfileString(router::DriverIniPath(), "GrWise", "NLM", v->retry);
  } else {
    platform::WriteProfileString(router::DriverIniPath(), "GrWise", "NLM", "0");
    // NLM without a usable interval cannot be stored, so the choice falls back to the Dos API.
    // Changing the values too keeps the dialog in step with the file, and lets the PIF copy below
    // run for this case.
    if (v->nlm == 1) {
      v->nlm = 0;
      v->retry.clear();
    }
  }
  const std::string pif = AddBackslash(platform::ProgramDirectory()) + "MGWAPI.PIF";
  if (v->nlm == 0 && FileExists(pif) && !v->fields[3].empty())
    ExpandCopyFile(pif, AddBackslash(v->fields[3]) + "MGWAPI.PIF");
}

int FindCoverPage(const std::vector<std::string>& entries, const std::string& wanted) {
  if (entries.empty()) return 0;
  const std::string prefix = msgkit::AnsiLower(wanted);
  const std::size_t count = entries.size();
  // Starts at the second entry and wraps, so the first one, the "none" entry, is tried last. With
  // none, letter, memo and a wanted text of "me", step 1 fails on letter and step 2 returns 2.
  // Step 3 would have reached index 0.
  for (std::size_t step = 1; step <= count; ++step) {
    const std::string& entry = entries[step % count];
    if (msgkit::AnsiLower(entry).compare(0, prefix.size(), prefix) == 0)
      return static_cast<int>(step % count);
  }
  return 0;
}

CoverPageChoice CoverPageChoices(const std::string& wanted) {
  CoverPageChoice choice;
  if (SettingInt("VidavadOza", "CoverPage", 1) == 0) {
    // The entry list stays empty in this case, which FillCoverPages turns into an index of -1.
    choice.hidden = true;
    return choice;
  }
  const std::string directory = AddBackslash(Setting("Corvane", "PathCoversheet", ""));
  const std::string pattern = Setting("Corvane", "Corvanecovextension", "*.EPN");
  std::vector<platform::FileEntry> files;
  std::vector<std::string> names;
  if (!directory.empty() && platform::FindFiles(directory, pattern, &files)) {
    for (const platform::FileEntry& file : files) {
      if (file.directory) continue;
      // Cuts at the first dot and lower-cases, so Memo.EPN and MEMO.V2.EPN both become memo and
      // are listed once.
      const std::string name = msgkit::AnsiLower(file.name.substr(0, file.name.find('.')));
      if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  // Added after the sort so that it stays at index 0, the position FindCoverPage falls back to
  // when nothing matches.
  choice.entries.push_back(Str(kNoneEntry));
  choice.entries.insert(choice.entries.end(), names.begin(), names.end());
  choice.selected = FindCoverPage(choice.entries, wanted);
  return choice;
}

// Hands back the former function so that a caller can put it back later. Passing an empty one
// restores the model's own test.
ConnectionTest SetConnectionTest(ConnectionTest test) {
  ConnectionTest previous = std::move(TestSlot());
  TestSlot() = std::move(test);
  return previous;
}
// An installed question function answers in place of the message box. From the box only a result
// of 1 counts as yes.
bool AskLienQuestion(unsigned id, const std::string& extra, QWidget* owner) {
  if (QuestionSlot()) return QuestionSlot()(id, extra);
  return AskQuestionIdText(owner, id, extra.empty() ? "" : " " + extra) == 1;
}

LienQuestion SetLienQuestion(LienQuestion question) {
  LienQuestion previous = std::move(QuestionSlot());
  QuestionSlot() = std::move(question);
  return previous;
}

// Process-wide. While it is 1, the OK of an enabled MS Mail service creates the post office. Open
// sets it on each run: 0 for a stored service, 1 for a new one, and 1 in both cases with Microsoft
// Fax.
int& PostOfficePending() {
  static int pending = 1;
  return pending;
}
// Carries the chosen cover page between refills of the combo box. Open sets it, the box's change
// signal updates it, and FillCoverPages uses it to find the entry again.
std::string& SelectedCoverPage() {
  static std::string name;
  return name;
}

// ---- the model ----

OutgoingServiceModel::OutgoingServiceModel(int code, std::string displayName)
    : code_(code),
      displayName_(std::move(displayName)),
      row_(MailSystemRowFor(code)),
      microsoftFax_(SettingInt("MsMail", "MicroSoftFax", 0) == 1),
      values_(DefaultLienValues(code)),
      services_(std::make_unique<CListService>()) {}

OutgoingServiceModel::~OutgoingServiceModel() = default;

// Has to run before the values are shown or stored, since it loads the service list that Ok places
// its record in. Each failure shows its own alarm and returns 0.
int OutgoingServiceModel::Open() {
  const std::string file = router::DataDirectory() + "SERVMAIL.DAT";
  // A missing file is created by saving the list as it stands, so the load below has something to
  // read on a first run.
  if (!PathExists(file) && !services_->SaveService(file)) {
    ShowAlarmeId(33643);
    return 0;
  }
  if (!services_->LoadService(file)) {
    ShowAlarmeId(33643);
    return 0;
  }
  if (services_->GetCount() >= 99) {
    ShowAlarmeId(33618);
    return 0;
  }
  // An empty traffic directory later disables the cover page box and skips the cover page
  // defaults, so a directory that does not exist is turned into an empty string here.
  trafficDirectory_ = GetTrafficDirectory();
  if (!trafficDirectory_.empty())
    trafficDirectory_ = PathExists(trafficDirectory_) ? AddBackslash(trafficDirectory_) : "";

  const int index = CurrentMailSelection().CurrentServiceIndex;
  const CService* existing = nullptr;
  // An index outside the list, such as -1, means a new service. The pointer taken below belongs to
  // the list and is used only within this method.
  if (index >= 0 && index < services_->GetCount()) {
    auto it = services_->Services.begin();
    std::advance(it, index);
    existing = it->get();
  }
  newService_ = existing == nullptr;
  if (existing) {
    LoadLienFields(*existing, code_, &values_);
    if (code_ == 2) {
      oldPostOffice_ = existing->Site;
      passwordUnreadable_ = existing->PasswordUnreadable();
    }
    if (code_ == 4) {
      const int nlm = SettingInt("GrWise", "NLM", 0);
      // A stored 30 gives the NLM API with "30" as interval; a stored 0 gives the Dos API with an
      // empty interval. This mirrors what ApplyGroupWiseApi writes.
      values_.nlm = nlm == 0 ? 0 : 1;
      values_.retry = nlm == 0 ? std::string() : std::to_string(nlm);
    }
    SelectedCoverPage() = existing->SvcText10;
    values_.recipients = {existing->SvcText12, existing->SvcText14, existing->SvcText16};
    values_.carried = {existing->SvcText13, existing->SvcText15, existing->SvcText17};
    values_.omit = existing->TextCoverOnly;
    values_.keep = existing->SvcValue9;
    values_.returnFiles = existing->SvcValue11;
    values_.enabled = existing->SvcValue10;
    values_.always = existing->AlwaysCover;
    PostOfficePending() = 0;
  } else {
    PostOfficePending() = 1;
    values_.nlm = 1;
    if (!trafficDirectory_.empty()) {
      SelectedCoverPage() = Setting("General", "DefaultCoverPage", "").substr(0, 79);
      values_.always = SettingInt("General", "AlwaysCoverPage", 0);
    }
  }
  if (microsoftFax_) PostOfficePending() = 1;
  return 1;
}

// Builds a fresh record and leaves the service list alone, so a connection test can use it as well
// as Ok. ViaIn matters most here: Ok finds the service to replace by comparing it with the model's
// code.
std::unique_ptr<CService> OutgoingServiceModel::BuildRecord(const LienValues& v) const {
  auto record = std::make_unique<CService>();
  record->ServiceName = "emission";
  record->OutPath = AddBackslash(platform::ProgramDirectory()) + "MG/";
  record->ServiceDir = router::DataDirectory();
  record->ViaIn = static_cast<MVIA>(code_);
  record->ViaOut = static_cast<MVIA>(router::FaxServerCode());
  record->SvcText12 = v.recipients[0];
  record->SvcText14 = v.recipients[1];
  record->SvcText16 = v.recipients[2];
  record->SvcText13 = v.carried[0];
  record->SvcText15 = v.carried[1];
  record->SvcText17 = v.carried[2];
  record->SvcValue5 = record->SvcValue6 = record->SvcValue7 = 1;
  record->TextCoverOnly = v.omit;
  record->SvcValue10 = v.enabled;
  record->AlwaysCover = v.always;
  record->SvcValue9 = v.keep;
  // The "none" entry is a text from the resources, so it is stored as an empty string and never as
  // a page name.
  record->SvcText10 = v.coverPage == Str(kNoneEntry) ? "" : v.coverPage;
  record->SvcValue11 = v.returnFiles;
  record->MailVersion = row_ ? row_->mailLabel : "";
  StoreLienFields(v, code_, record.get());
  // Must follow the assignment of OutPath, which the name is made from.
  if (code_ == 2) record->ListFile = MakeUniqueBaseName(record->OutPath);
  return record;
}

// Works on its own copy of the values. The order matters: fields are checked and completed first,
// then the record is built from them, then the post office, path and connection steps run on the
// record. Only after those does the service list change.
LienOutcome OutgoingServiceModel::Ok(LienValues v, QWidget* owner) {
  LienOutcome outcome;
  // Keeps the edited values in the model on a stop, so the dialog shows trimmed or completed text
  // when it writes its controls back.
  auto stop = [&](unsigned message, int field) {
    outcome.message = message;
    outcome.field = field;
    values_ = v;
    return outcome;
  };
  auto fail = [&](unsigned message, int field) {
    if (message) ShowAlarmeId(message);
    return stop(message, field);
  };
  // A service that is switched off may be stored with incomplete fields, so its recipients and
  // fields are not checked. The field -1 stands for the first recipient edit.
  if (v.enabled && !DestinataireOk(&v.recipients)) return fail(33648, -1);
  if (code_ == 2) AskPostOfficeRename(v.fields[3], owner);
  if (v.enabled) {
    const LienCheck check = CheckLienFields(&v, code_, microsoftFax_);
    if (check.message) return fail(check.message, check.field);
  }
  // Comes before the record is built because it may change the values.
  if (code_ == 4) ApplyGroupWiseApi(&v);
  std::unique_ptr<CService> record = BuildRecord(v);
  // The post office creation shows its own texts.
  if (code_ == 2 && v.enabled && PostOfficePending() == 1 &&
      !CreatePostOffice(record.get(), nullptr))
    return stop(32743, 0);
  const int pathField = GatewayField(code_);
  // Only the record gets the network path. The values keep the drive letter the user typed, and
  // that is what the dialog goes on showing.
  if (pathField && !ApplyNetworkPath(&record->GatewayPath)) return fail(33630, pathField);
  if (v.enabled && SettingInt("General", "TestConnectionOnOK", 1) == 1) {
    // The test gets a copy, so whatever it changes stays out of the values stored below.
    LienValues tested = v;
    const bool passed = TestSlot() ? TestSlot()(record.get(), true) != 0
                                   : TestConnection(&tested, false, owner, {}).stored;
    // A failed test does not block the OK by itself: answering yes stores the service anyway.
    // Answering no stops without an alarm and without selecting a field.
    if (!passed && !AskLienQuestion(61510, "", owner)) return fail(0, 0);
  }
  record->Description = displayName_;

  // Place the record: the one an earlier OK added, the one at the index
  // when it is of this mail system, the first of this mail system, or a
  // new one at the end.
  auto& list = services_->Services;
  auto target = list.end();
  for (auto it = list.begin(); it != list.end(); ++it)
    if (added_ && it->get() == added_) target = it;
  const int index = CurrentMailSelection().CurrentServiceIndex;
  if (target == list.end() && index >= 0 && index < services_->GetCount()) {
    auto it = std::next(list.begin(), index);
    if ((*it)->ViaIn == code_) target = it;
  }
  if (target == list.end())
    target = std::find_if(list.begin(), list.end(),
                          [&](const auto& service) { return service->ViaIn == code_; });
  // Taken before ownership moves to the list, because the unique pointer is empty afterwards. The
  // address itself stays the same.
  const CService* placed = record.get();
  // Needs the old record, so it must come before the replacement below destroys it.
  if (target != list.end()) record->KeepUnreadablePasswordOf(**target);
  if (target == list.end()) {
    services_->AddServiceList(record.release());
    added_ = placed;
  } else {
    // Compared before the assignment, since the old record is gone after it and its address would
    // no longer match.
    const bool replacingAdded = added_ && target->get() == added_;
    *target = std::move(record);
    if (replacingAdded) added_ = placed;
  }
  // The list in memory already holds the record if saving fails. The remembered pointer lets a
  // second OK replace that record instead of adding another one.
  if (!services_->SaveService(router::DataDirectory() + "SERVMAIL.DAT")) return fail(61437, 0);
  values_ = v;
  outcome.stored = true;
  return outcome;
}

// ---- the dialog ----

CDlgLien::CDlgLien(QWidget* parent, const std::string& displayName)
    : QDialog(parent),
      model_(std::make_unique<OutgoingServiceModel>(CurrentMailSelection().CurrentMailVia,
                                                    displayName)) {
  // Object names are the control numbers of the dialog template, which lets code find a control by
  // its number.
  setObjectName("2017");
  setModal(true);
  setWindowTitle(config::Text(displayName + " " + Str(61421)));
  auto* layout = new QVBoxLayout(this);
  const config::FieldGrid fields = config::AddFieldGrid(this, layout);
  icon_ = fields.icon;
  labels_ = fields.labels;
  edits_ = fields.edits;
  const std::array<int, 5> browseIds = {328, 329, 191, 192, 193};
  for (int i = 0; i < 5; ++i) {
    browse_[i] = config::MakeBrowseButton(this, QString::number(browseIds[i]));
    fields.grid->addWidget(browse_[i], i, 2);
    connect(browse_[i], &QPushButton::clicked, this, [this, i] { Browse(i); });
  }

  apiGroup_ = new QGroupBox(this);
  apiGroup_->setObjectName("255");
  auto* api = new QHBoxLayout(apiGroup_);
  dos_ = new QRadioButton(tr("Dos Api"), apiGroup_);
  dos_->setObjectName("254");
  nlmRadio_ = new QRadioButton(tr("NLM Api"), apiGroup_);
  nlmRadio_->setObjectName("253");
  retryLabel_ = new QLabel(tr("Retry interval"), apiGroup_);
  retryLabel_->setObjectName("247");
  retry_ = new QLineEdit(apiGroup_);
  retry_->setObjectName("107");
  retry_->setFixedWidth(50);
  secondsLabel_ = new QLabel(tr("s"), apiGroup_);
  secondsLabel_->setObjectName("298");
  api->addWidget(dos_);
  api->addWidget(nlmRadio_);
  api->addWidget(retryLabel_);
  api->addWidget(retry_);
  api->addWidget(secondsLabel_);
  api->addStretch();
  layout->addWidget(apiGroup_);
  // Reacts only when the choice really changes; a click on the button already chosen leaves the
  // group as it is.
  connect(nlmRadio_, &QRadioButton::clicked, this, [this] { if (nlm_ == 0) SetNlm(1); });
  connect(dos_, &QRadioButton::clicked, this, [this] { if (nlm_ == 1) SetNlm(0); });

  recipientGroup_ = new QGroupBox(tr("Additional recipients for received faxes."), this);
  recipientGroup_->setObjectName("297");
  auto* recipients = new QGridLayout(recipientGroup_);
  const std::array<int, 3> recipientIds = {177, 178, 179};
  const std::array<int, 3> alwaysIds = {180, 181, 188};
  for (int i = 0; i < 3; ++i) {
    recipients_[i] = new QLineEdit(recipientGroup_);
    recipients_[i]->setObjectName(QString::number(recipientIds[i]));
    recipientAlways_[i] = new QCheckBox(tr("Always"), recipientGroup_);
    recipientAlways_[i]->setObjectName(QString::number(alwaysIds[i]));
    recipientAlways_[i]->hide();
    recipients->addWidget(recipients_[i], i, 0);
    recipients->addWidget(recipientAlways_[i], i, 1);
  }
  layout->addWidget(recipientGroup_);

  auto* coverRow = new QHBoxLayout;
  coverLabel_ = new QLabel(tr("Cover Page:"), this);
  coverLabel_->setObjectName("200");
  cover_ = new QComboBox(this);
  cover_->setObjectName("108");
  alwaysRadio_ = new QRadioButton(tr("&Always"), this);
  alwaysRadio_->setObjectName("260");
  defaultRadio_ = new QRadioButton(tr("&Default"), this);
  defaultRadio_->setObjectName("261");
  coverRow->addWidget(coverLabel_);
  coverRow->addWidget(cover_, 1);
  coverRow->addWidget(alwaysRadio_);
  coverRow->addWidget(defaultRadio_);
  layout->addLayout(coverRow);
  omit_ = new QCheckBox(tr("&Omit Cover Page if no text"), this);
  omit_->setObjectName("293");
  layout->addWidget(omit_);
  // Records each change the user makes. FillCoverPages blocks the box's signals, because clearing
  // it would otherwise overwrite the remembered page with an empty text.
  connect(cover_, &QComboBox::currentTextChanged, this,
          [](const QString& text) { SelectedCoverPage() = config::Ansi(text); });
  auto* coverFocus = new FocusWatch([this] {
    if (!model_->TrafficDirectory().empty()) FillCoverPages();
  });
  coverFocus->setParent(this);
  cover_->installEventFilter(coverFocus);

  enabled_ = new QCheckBox(tr("&Driver enabled"), this);
  enabled_->setObjectName("266");
  return_ = new QCheckBox(tr("&Return sent files after transmission"), this);
  return_->setObjectName("202");
  keep_ = new QCheckBox(tr("&Keep messages after sending"), this);
  keep_->setObjectName("182");
  fax_ = new QCheckBox(tr("Fax"), this);
  fax_->setObjectName("105");
  fax_->setChecked(true);
  fax_->hide();
  telex_ = new QCheckBox(tr("Telex"), this);
  telex_->setObjectName("106");
  telex_->setEnabled(false);
  telex_->hide();
  layout->addWidget(enabled_);
  layout->addWidget(return_);
  layout->addWidget(keep_);

  auto* buttons = new QHBoxLayout;
  test_ = new QPushButton(tr("&Test connection"), this);
  test_->setObjectName("189");
  test_->setAutoDefault(false);
  buttons->addWidget(test_);
  buttons->addStretch();
  help_ = config::AddOkCancelHelp(this, buttons);
  layout->addLayout(buttons);
  connect(test_, &QPushButton::clicked, this, &CDlgLien::RunTest);
  connect(help_, &QPushButton::clicked, this, [this] {
    setEnabled(false);
    if (model_->Row()) config::OpenHelpTopic(this, model_->Row()->helpTopic);
    setEnabled(true);
  });
}

CDlgLien::~CDlgLien() = default;

// When initialization fails the dialog is never shown and the result is 0.
int CDlgLien::DoModal() {
  if (!OnInitDialog()) return 0;
  return exec() == QDialog::Accepted ? mgw32::kDialogOk : mgw32::kDialogCancel;
}

int CDlgLien::OnInitDialog() {
  const MailSystemRow* row = model_->Row();
  const int code = model_->Code();
  icon_->setPixmap(ActivityIcon(std::to_string(code)).scaled(50, 40, Qt::KeepAspectRatio));
  if (SettingInt("General", "HideRecip", 1) == 1) recipientGroup_->hide();
  // A code without a row returns before Open, so no service file is read or created for it.
  if (!row || !model_->Open()) return 0;
  keep_->hide();
  for (int i = 0; i < 5; ++i) {
    // With Microsoft Fax the post office field of MS Mail is hidden, in line with the check that
    // lets it be empty.
    const bool shown = row->labels[i] != 0 && !(i == 3 && code == 2 && model_->MicrosoftFax());
    labels_[i]->setText(shown ? config::StringText(row->labels[i]) : QString());
    labels_[i]->setVisible(shown);
    edits_[i]->setVisible(shown);
    // MS Mail keeps the template's five browse buttons.
    browse_[i]->setVisible(code == 2 || row->browse[i]);
  }
  apiGroup_->setVisible(row->apiControls);
  WriteControls(model_->Values());
  FillCoverPages();
  help_->setEnabled(config::HelpFileExists());
  return 1;
}

void CDlgLien::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A password that could not be opened is asked for again.
  if (model_->PasswordUnreadable()) edits_[1]->setFocus();
}

LienValues CDlgLien::ReadControls() const {
  // Starts from the model's values because not all of them have a control that is read here. The
  // carried settings of the recipients, for one, would otherwise be lost on OK.
  LienValues v = model_->Values();
  for (int i = 0; i < 5; ++i) v.fields[i] = config::Ansi(edits_[i]->text());
  for (int i = 0; i < 3; ++i) v.recipients[i] = config::Ansi(recipients_[i]->text());
  v.always = alwaysRadio_->isChecked() ? 1 : 0;
  v.omit = omit_->isChecked() ? 1 : 0;
  v.enabled = enabled_->isChecked() ? 1 : 0;
  v.returnFiles = return_->isChecked() ? 1 : 0;
  v.keep = keep_->isChecked() ? 1 : 0;
  v.nlm = nlm_;
  v.retry = config::Ansi(retry_->text());
  // The box has no entries when cover pages are hidden, and the page is then empty.
  v.coverPage = cover_->count() ? config::Ansi(cover_->currentText()) : std::string();
  return v;
}

void CDlgLien::WriteControls(const LienValues& v) {
  for (int i = 0; i < 5; ++i) edits_[i]->setText(config::Text(v.fields[i]));
  for (int i = 0; i < 3; ++i) {
    recipients_[i]->setText(config::Text(v.recipients[i]));
    recipientAlways_[i]->setChecked(true);
  }
  alwaysRadio_->setChecked(v.always != 0);
  defaultRadio_->setChecked(v.always == 0);
  omit_->setChecked(v.omit != 0);
  enabled_->setChecked(v.enabled != 0);
  return_->setChecked(v.returnFiles != 0);
  keep_->setChecked(v.keep != 0);
  retry_->setText(config::Text(v.retry));
  // Sets the radios and the interval controls together. The cover page is not written in this
  // method; FillCoverPages selects it.
  SetNlm(v.nlm);
}

// The one place that changes nlm_, so radios, interval controls and ReadControls agree. Checking a
// radio from code does not emit its clicked signal, so this does not call itself again.
void CDlgLien::SetNlm(int nlm) {
  nlm_ = nlm;
  nlmRadio_->setChecked(nlm == 1);
  dos_->setChecked(nlm == 0);
  retry_->setEnabled(nlm == 1);
  retryLabel_->setEnabled(nlm == 1);
  secondsLabel_->setEnabled(nlm == 1);
}

void CDlgLien::FillCoverPages() {
  cover_->blockSignals(true);
  cover_->clear();
  // Without a traffic directory the box offers only the "none" entry and cannot be changed.
  if (model_->TrafficDirectory().empty()) {
    cover_->addItem(config::StringText(kNoneEntry));
    cover_->setEnabled(false);
  } else {
    const CoverPageChoice choice = CoverPageChoices(SelectedCoverPage());
    if (choice.hidden) {
      coverLabel_->clear();
      for (QWidget* w : std::initializer_list<QWidget*>{cover_, alwaysRadio_, defaultRadio_, omit_})
        w->hide();
    }
    for (const std::string& entry : choice.entries) cover_->addItem(config::Text(entry));
    cover_->setCurrentIndex(choice.entries.empty() ? -1 : choice.selected);
  }
  cover_->blockSignals(false);
}

// The field counts from 0 here, unlike the numbers SelectField takes. Cancelling leaves the edit
// untouched.
void CDlgLien::Browse(int field) {
  std::string start = config::Ansi(edits_[field]->text());
  if (start.size() > 1 && (start.back() == '/' || start.back() == '\\')) start.pop_back();
  char path[1024] = {0};
  // The buffer starts zeroed and one byte is held back, so even a path that is too long ends with
  // a terminator.
  std::strncpy(path, start.c_str(), sizeof(path) - 1);
  if (BrowseForFolder(path, sizeof(path), "", this) == 1)
    edits_[field]->setText(config::Text(AddBackslash(path)));
}

void CDlgLien::RunTest() {
  setEnabled(false);
  LienValues values = ReadControls();
  // An installed test gets a record built from the controls and false as its second argument,
  // where Ok passes true. Its result is ignored here, as nothing is stored.
  if (TestSlot()) {
    std::unique_ptr<CService> record = model_->BuildRecord(values);
    TestSlot()(record.get(), false);
    setEnabled(true);
    return;
  }
  CDlgWait wait(this);
  const LienOutcome outcome =
      model_->TestConnection(&values, true, this, [&](unsigned id) {
        // The test reports its progress through this function: an id of 0 takes the wait box down,
        // any other id shows it with that text.
        if (id == 0) {
          wait.DestroyWindow();
          return;
        }
        WaitBoxVia = model_->Code();
        if (wait.Create(id)) wait.ShowWindow();
      });
  setEnabled(true);
  WriteControls(model_->Values());
  SelectField(outcome.field);
}

void CDlgLien::SelectField(int field) {
  // Maps -1 to the first recipient and 1 to 5 to the field edits, which are indexed from 0. With 0
  // the focus stays where it is.
  QLineEdit* edit = field == -1 ? recipients_[0] : field > 0 ? edits_[field - 1] : nullptr;
  if (!edit) return;
  edit->selectAll();
  edit->setFocus();
}

// The dialog is disabled while the model works, so a second OK cannot start in the middle. If
// nothing was stored, the base class is not called and the dialog stays open with the field
// selected.
void CDlgLien::accept() {
  setEnabled(false);
  const LienOutcome outcome = model_->Ok(ReadControls(), this);
  setEnabled(true);
  if (!outcome.stored) {
    WriteControls(model_->Values());
    SelectField(outcome.field);
    return;
  }
  WriteControls(model_->Values());
  QDialog::accept();
}

void InstallOutgoingServiceDialog() {
  // The dialog's constructor reads the mail system from the current selection, so that must be set
  // before the runner is called. The dialog lives only for the length of the call.
  SetOutgoingServiceRunner([](QWidget* parent, CMovDriver*, const std::string& name) {
    CDlgLien dialog(parent, name);
    return dialog.DoModal();
  });
}
