// CConfgen: the E-Mail page's time functions and mail-service lookup.
#include "router/confgen.h"

#include <cstdlib>
#include <string>

#include "msgkit/service.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/random.h"
#include "router/context.h"
#include "router/listservice.h"
#include "router/settings.h"

namespace {

constexpr const char* kTimeSeparators = "-:/.";

// The number at the start of `text`, read like atoi.
int LeadingNumber(const std::string& text) { return std::atoi(text.c_str()); }

// Creates `path` empty with mode 0600 when nothing of that name exists.
// The empty file is written under a name of its own and then renamed
// without replacing, so a file that appeared meanwhile (the page writing
// its services) is never cut.  True when the file exists afterwards.
bool CreateEmptyServiceFile(const std::string& path) {
  if (platform::Exists(path)) return true;
  const std::string temp = path + "." + platform::RandomCapitals(8) + ".new";
  if (!platform::ReplaceFileContents(temp, "", kServiceFileMode)) {
    return platform::Exists(path);
  }
  if (platform::RenameFile(temp, path) != platform::FileCause::none) {
    platform::DeleteFile(temp);
  }
  return platform::Exists(path);
}

}  // namespace

CConfgen::CConfgen(void* parent) : parent_(parent) {}
CConfgen::~CConfgen() = default;

void CConfgen::HideLanguage() { showLanguage_ = 0; }

std::string CConfgen::GetPollingStart(const std::string& iniPath) {
  return GetIniString("General", "PoolB", iniPath);
}

std::string CConfgen::GetPollingEnd(const std::string& iniPath) {
  return GetIniString("General", "PoolE", iniPath);
}

int CConfgen::ParseTime(const std::string& text, std::int64_t* time) {
  int hour = 0;
  int minute = 0;
  const std::size_t p = text.find_first_of(kTimeSeparators);
  if (p == std::string::npos) {
    if (text.size() < 2 || text.size() > 4) return 0;
    hour = LeadingNumber(text.substr(0, 2));
    if (text.size() > 2) minute = LeadingNumber(text.substr(2));
  } else {
    if (p > 2) return 0;
    hour = LeadingNumber(text.substr(0, p));
    const std::string rest = text.substr(p + 1);
    const std::size_t q = rest.find_first_of(kTimeSeparators);
    if (q == std::string::npos) {
      if (rest.size() > 2) return 0;
      minute = rest.empty() ? 0 : LeadingNumber(rest);
    } else {
      if (q > 2 || q == 0) return 0;
      minute = LeadingNumber(rest.substr(0, q));
    }
  }
  if (hour > 24 || minute > 59) return 0;
  if (time) *time = platform::FromLocalTime(1994, 1, 1, hour, minute, 0);
  return 1;
}

std::string CConfgen::FormatTime(std::int64_t time) {
  return platform::FormatLocalTime(time, "%H:%M");
}

int CConfgen::FindMailService(CService* service) {
  if (!service) return -1;
  const std::string path = router::DataDirectory() + "SERVMAIL.DAT";
  CreateEmptyServiceFile(path);
  CListService list;
  if (!list.LoadService(path) || list.Services.empty()) return -1;
  int index = 0;
  for (const auto& candidate : list.Services) {
    if (candidate && candidate->ViaIn == service->ViaIn) {
      *service = candidate.get();
      return index;
    }
    ++index;
  }
  return -1;
}
