// The connection test of the outgoing service dialog and the MS Mail post
// office steps that OK and the test share.
#include <memory>

#include "config/dlglien.h"
#include "msgkit/alarme.h"
#include "msgkit/connectorloader.h"
#include "msgkit/filehelpers.h"
#include "msgkit/nethelpers.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dirs.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "router/connectorlist.h"
#include "router/context.h"

namespace {

constexpr unsigned kLanWarning = 61530;

// A driver of the mail system's connector library on `record`, no message.
std::unique_ptr<CMovDriver> BuildDriver(int code, CService* record) {
  return std::unique_ptr<CMovDriver>(
      msgkit::CreateConnectorDriver(CListDriver::ConnectorFile(code), record, nullptr));
}

// The wait box text of a mail system's test, 0 for none.
unsigned WaitText(int code, int nlm) {
  switch (code) {
    case 2:
    case 3: return 32741;
    case 4: return nlm == 1 ? 32744 : 32741;
    default: return 0;
  }
}

// Closes the wait box on every way out of the test.
class WaitBoxShown {
 public:
  WaitBoxShown(WaitBoxFunction wait, unsigned id) : wait_(id ? std::move(wait) : nullptr) {
    if (wait_) wait_(id);
  }
  ~WaitBoxShown() { Close(); }
  void Close() {
    if (wait_) wait_(0);
    wait_ = nullptr;
  }

 private:
  WaitBoxFunction wait_;
};

}  // namespace

void OutgoingServiceModel::AskPostOfficeRename(const std::string& newName, QWidget* owner) {
  if (oldPostOffice_.empty()) return;
  if (msgkit::AnsiEqualNoCase(oldPostOffice_, newName)) {
    oldPostOffice_.clear();  // the same post office: nothing to remove
    return;
  }
  PostOfficePending() = 1;
  if (!AskLienQuestion(61477, oldPostOffice_, owner)) oldPostOffice_.clear();
}

int OutgoingServiceModel::CreatePostOffice(CService* record, CMovDriver* driver) {
  std::unique_ptr<CMovDriver> own;
  if (driver == nullptr) {
    own = BuildDriver(2, record);
    driver = own.get();
  }
  if (driver == nullptr) {  // no MS Mail connector to ask
    ShowAlarmeId(32743);
    return 0;
  }
  if (!oldPostOffice_.empty() && !driver->DetruitBp(oldPostOffice_)) ShowAlarmeId(61478);
  oldPostOffice_ = record->Site;
  if (!driver->CreeBp()) {
    ShowAlarmeId(32743);
    return 0;
  }
  PostOfficePending() = 0;
  return 1;
}

LienOutcome OutgoingServiceModel::TestConnection(LienValues* values, bool interactive,
                                                 QWidget* owner, const WaitBoxFunction& wait) {
  LienValues& v = *values;
  LienOutcome outcome;
  auto record = std::make_unique<CService>();
  record->OutPath = AddBackslash(platform::ProgramDirectory()) + "MG/";
  record->ServiceDir = router::DataDirectory();
  record->ViaIn = static_cast<MVIA>(code_);
  record->MailVersion = row_ ? row_->mailLabel : "";
  if (code_ == 2) AskPostOfficeRename(v.fields[3], owner);

  const LienCheck check = CheckLienFields(&v, code_, microsoftFax_, true);
  if (check.message) {
    ShowAlarmeId(check.message);
    outcome.message = check.message;
    outcome.field = check.field;
    values_ = v;
    return outcome;
  }
  if (code_ == 4) ApplyGroupWiseApi(&v);
  values_ = v;
  StoreLienFields(v, code_, record.get());

  // The work file name reserves a file in the data directory; the test
  // gives it back.
  std::string reserved;
  if (code_ == 2) {
    record->ListFile = MakeUniqueBaseName(router::DataDirectory());
    if (!record->ListFile.empty())
      reserved = router::DataDirectory() + msgkit::AnsiUpper(record->ListFile) + ".TXT";
    const std::string& path = v.fields[2];
    if (!path.empty() && path[0] != '\\' && path[0] != '/' && path.size() >= 2 &&
        path[1] == ':') {
      const std::string share = GetNetworkConnection(path.substr(0, 1));
      if (!share.empty()) record->GatewayPath = share + record->GatewayPath.substr(2);
    }
  }

  int result = 0;
  {
    WaitBoxShown box(interactive ? wait : WaitBoxFunction(), WaitText(code_, v.nlm));
    std::unique_ptr<CMovDriver> driver = BuildDriver(code_, record.get());
    bool stopped = false;
    if (driver && code_ == 2 && PostOfficePending() == 1 &&
        !CreatePostOffice(record.get(), driver.get())) {
      outcome.message = 32743;
      stopped = true;
    }
    if (!stopped && !ApplyNetworkPath(&record->GatewayPath)) stopped = true;  // silent
    if (!stopped && driver) {
      result = driver->TestInstall();
      if (result == static_cast<int>(kLanWarning)) ShowStopBoxId(owner, kLanWarning);
    }
    driver.reset();
    box.Close();
    if (interactive && !stopped) {
      outcome.message = result != 0 ? 32742 : 32743;
      ShowAlarmeIdParent(owner, outcome.message);
    }
  }
  if (!reserved.empty()) platform::DeleteFile(reserved);
  outcome.stored = result != 0;
  return outcome;
}
