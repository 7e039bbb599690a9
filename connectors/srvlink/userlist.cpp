// CViaCorv: the fax-user list and the full-name list.
#include <string_view>

#include "connectors/common/faxuserlist.h"
#include "connectors/common/gatewaycommon.h"
#include "connectors/srvlink/viacorv.h"
#include "msgkit/inihelpers.h"
#include "msgkit/stringhelpers.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"

namespace {

constexpr std::size_t kListLineLength = 258;

std::size_t FindNoCase(const std::string& text, std::string_view what) {
  return msgkit::AnsiUpper(text).find(msgkit::AnsiUpper(what));
}

bool StartsNoCase(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         msgkit::AnsiEqualNoCase(std::string_view(text).substr(0, prefix.size()), prefix);
}

bool EndsNoCase(const std::string& text, std::string_view suffix) {
  return text.size() >= suffix.size() &&
         msgkit::AnsiEqualNoCase(std::string_view(text).substr(text.size() - suffix.size()), suffix);
}

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// The text after `key` (found without regard to case), or "".
std::string AfterKey(const std::string& line, std::string_view key) {
  const std::size_t at = FindNoCase(line, key);
  if (at == std::string::npos) return "";
  return TrimRight(line.substr(at + key.size()));
}

// "smtp:addr (Name)" -> "smtp:Name <addr>".  The caller checks that the
// text holds "smtp:" and "(".
std::string DisplayForm(const std::string& text) {
  const std::size_t smtp = FindNoCase(text, "smtp:");
  const std::size_t open = text.find('(');
  if (smtp == std::string::npos || open == std::string::npos || open < smtp + 5) return text;
  std::string address = TrimRight(text.substr(smtp + 5, open - smtp - 5));
  std::size_t close = text.find(')', open);
  std::string name = text.substr(open + 1, close == std::string::npos ? std::string::npos
                                                                      : close - open - 1);
  return text.substr(0, smtp + 5) + name + " <" + address + ">";
}

// The mail address local@domain of an address text and its domain; false
// when the text has no "@".
bool MailAddressOf(const std::string& text, std::string* address, std::string* domain) {
  const std::size_t at = text.find('@');
  if (at == std::string::npos) return false;
  const std::string before = text.substr(0, at);
  std::size_t start = before.rfind('<');
  if (start == std::string::npos) start = before.rfind(':');
  if (start == std::string::npos) start = before.rfind(' ');
  const std::string local = start == std::string::npos ? "" : before.substr(start + 1);
  std::string after = text.substr(at + 1);
  const std::size_t end = after.find_first_of(" >");
  if (end != std::string::npos) after.resize(end);
  *domain = after;
  *address = local + "@" + after;
  return true;
}

}  // namespace

bool CViaCorv::ListBytes(const std::string& path, std::shared_ptr<const std::string>* bytes) {
  if (path.empty()) return false;
  if (takenLists_) {
    for (const auto& [taken, text] : *takenLists_)
      if (taken == path) {
        *bytes = text;
        return true;
      }
  }
  if (platform::ReadWholeFileCached(path, bytes) != platform::FileCause::none) return false;
  if (takenLists_) takenLists_->emplace_back(path, *bytes);
  return true;
}

// The lines of a list file as OemReadaLine reads them (up to LF, CR
// dropped, converted by the service's character mode), from the copy of
// the file that platform::ReadWholeFileCached keeps: a list is read from
// disk again only when it changed.
class CViaCorv::ListLines {
 public:
  explicit ListLines(CViaCorv* driver) : driver_(driver) {}
  // False when the list cannot be read (no path, missing, held).
  bool Open(const std::string& path) { return driver_->ListBytes(path, &bytes_); }
  // The next line; false at the end.
  bool Next(std::string* line) {
    line->clear();
    const std::string& text = *bytes_;
    if (position_ >= text.size()) return false;
    std::size_t end = text.find('\n', position_);
    const bool ended = end != std::string::npos;
    if (!ended) end = text.size();
    for (std::size_t i = position_; i < end; ++i)
      if (text[i] != '\r') line->push_back(text[i]);
    position_ = ended ? end + 1 : end;
    if (!ended && line->empty()) return false;
    if (!line->empty()) driver_->OemAnsiConvert(line);
    return true;
  }
  std::size_t Position() const { return position_; }
  void Seek(std::size_t position) { position_ = position; }

 private:
  CViaCorv* driver_;
  std::shared_ptr<const std::string> bytes_;
  std::size_t position_ = 0;
};

std::string CViaCorv::GetFaxUserByEmail(const std::string& address) {
  if (address.empty()) return "";
  const std::string list =
      DefaultGetValIniDrv("Corvane", "PathMaillist", "", connectors::DriverIniPath(Service));
  return LookUpUserList(list, address, address, "Emailname: ");
}

std::string CViaCorv::GetFaxUserByFullName(const std::string& name1, const std::string& name2) {
  if (name1.empty()) return "";
  return LookUpUserList(UserListPath, name1, name2, "Fullname: ");
}

std::string CViaCorv::LookUpUserList(const std::string& path, std::string value1,
                                     const std::string& value2, const std::string& key) {
  ListRecordCount = 0;
  // Every lookup starts afresh: a domain left by an earlier lookup must not
  // let a wildcard record answer a full-name lookup.
  MailDomain.clear();
  std::string normalised;
  if (FindNoCase(value1, "smtp:") != std::string::npos) {
    if (value1.find('(') != std::string::npos && value1.find(')') != std::string::npos &&
        value1.find('<') == std::string::npos)
      value1 = DisplayForm(value1);
    if (!MailAddressOf(value1, &normalised, &MailDomain)) {
      MailDomain.clear();
      return "";
    }
  }
  std::string exact, domainMatch, subDomainMatch, catchAll;
  const std::string domainValue = "smtp:<*@" + MailDomain + ">";
  // Takes one record's fax-server user name and value into the matches;
  // true when it matches the looked-for value whole.
  auto consider = [&](const std::string& name, const std::string& value) {
    if (name.empty() || value.empty()) return false;
    bool whole = msgkit::AnsiEqualNoCase(value, value1) || msgkit::AnsiEqualNoCase(value, value2);
    if (!whole && !normalised.empty()) {
      // The mail address held in the record, compared whole: ann@x.com is
      // never matched by a record of joann@x.com.
      std::string stored = value, storedAddress, storedDomain;
      if (FindNoCase(stored, "smtp:") != std::string::npos && stored.find('(') != std::string::npos &&
          stored.find('<') == std::string::npos)
        stored = DisplayForm(stored);
      whole = MailAddressOf(stored, &storedAddress, &storedDomain) &&
              msgkit::AnsiEqualNoCase(storedAddress, normalised);
    }
    if (whole) {
      exact = name;
      return true;
    }
    if (!MailDomain.empty()) {
      if (FindNoCase(value, domainValue) != std::string::npos) domainMatch = name;
      // "smtp:<*@*.x.com>": every sub-domain of x.com.
      const std::size_t wild = FindNoCase(value, "smtp:<*@*.");
      if (wild != std::string::npos) {
        std::string parent = value.substr(wild + 10);
        const std::size_t end = parent.find('>');
        if (end != std::string::npos) {
          parent.resize(end);
          if (!parent.empty() && EndsNoCase(MailDomain, "." + parent)) subDomainMatch = name;
        }
      }
    }
    if (msgkit::AnsiEqualNoCase(value, "smtp:<*@*>")) catchAll = name;
    return false;
  };

  if (key == "Emailname: ") {
    // The fax-user list is read by key: its writers order a record's lines
    // as they please.  The record's user is its own account, else the
    // account its mail user sends under.
    std::shared_ptr<const std::string> bytes;
    if (!ListBytes(path, &bytes)) return "";
    connectors::FaxUserListFile list(bytes);
    bool more = connectors::ReadListPreamble(&list, nullptr);
    while (more && exact.empty()) {
      connectors::FaxUserRecord record;
      more = connectors::ReadUserRecord(&list, &record) == 1;
      ++ListRecordCount;
      std::string name = record.Corvname.empty() ? record.EmailCorvname : record.Corvname;
      std::string value = record.Emailname;
      if (!name.empty()) OemAnsiConvert(&name);
      if (!value.empty()) OemAnsiConvert(&value);
      consider(name, value);
    }
  } else {
    ListLines file(this);
    if (!file.Open(path)) return "";
    // A record ends at the next "[USER]" line: the name and value lines are
    // read only up to it, so a record of fewer than two lines never takes
    // the start of the next record for its own (that record, read next,
    // could otherwise never be matched).
    std::string line, nameLine, valueLine, pending;
    bool havePending = false;
    auto nextLine = [&](std::string* out) {
      if (havePending) {
        *out = pending;
        havePending = false;
        return true;
      }
      if (!file.Next(out)) return false;
      if (out->size() > kListLineLength) out->resize(kListLineLength);
      return true;
    };
    auto startsRecord = [&](std::string* read) {
      if (!StartsNoCase(*read, "[USER]")) return false;
      pending = *read;
      havePending = true;
      read->clear();
      return true;
    };
    while (exact.empty() && nextLine(&line)) {
      if (!StartsNoCase(line, "[USER]")) continue;
      ++ListRecordCount;
      if (!nextLine(&nameLine)) break;
      if (startsRecord(&nameLine)) continue;
      if (!nextLine(&valueLine)) valueLine.clear();
      startsRecord(&valueLine);
      const std::string name = AfterKey(nameLine, "Name: ");
      const std::string value = AfterKey(valueLine, key);
      if (consider(name, value)) break;
    }
  }
  if (!exact.empty()) return exact;
  if (!domainMatch.empty()) return domainMatch;
  if (!subDomainMatch.empty()) return subDomainMatch;
  return catchAll;
}

std::string CViaCorv::FindUserField(const std::string& path, const std::string& marker,
                                    const std::string& key, std::string value,
                                    const std::string& wantedKey,
                                    const std::string& defaultValue) {
  ListRecordCount = 0;
  ListLines file(this);
  if (!file.Open(path)) return "";
  if (FindNoCase(value, "smtp:") != std::string::npos && value.find('(') != std::string::npos)
    value = DisplayForm(value);
  value = TrimRight(value);

  // The value of `wanted` in the record that starts at `start`.
  auto lookUp = [&](std::size_t start, const std::string& wanted, const std::string& fallback) {
    std::string result = fallback;
    std::string line;
    file.Seek(start);
    while (file.Next(&line)) {
      if (line.size() > 256) line.resize(256);
      if (StartsNoCase(line, marker)) break;
      const std::size_t at = FindNoCase(line, wanted);
      if (at != std::string::npos) {
        result = TrimRight(line.substr(at + wanted.size()));
        break;
      }
    }
    file.Seek(start);
    return result;
  };

  std::string result = defaultValue;
  std::string line;
  while (file.Next(&line)) {
    if (line.size() > kListLineLength) line.resize(kListLineLength);
    if (!StartsNoCase(line, marker)) continue;
    ++ListRecordCount;
    const std::size_t start = file.Position();
    const std::string found = lookUp(start, key, "");
    if (!found.empty() && msgkit::AnsiEqualNoCase(found, value)) {
      result = lookUp(start, wantedKey, defaultValue);
      break;
    }
  }
  return result;
}

int CViaCorv::CountListRecords(const std::string& path) {
  ListLines file(this);
  if (!file.Open(path)) return 0;
  int count = 0;
  std::string line;
  while (file.Next(&line))
    if (StartsNoCase(line, "[USER]")) ++count;
  return count;
}

int CViaCorv::RegisterFaxUser(std::string address, const std::string& faxUser, int count,
                              bool kindKnown) {
  const std::string path =
      DefaultGetValIniDrv("Corvane", "PathMaillist", "", connectors::DriverIniPath(Service));
  if (path.empty()) return 0;
  // The lookups after this one read the list as it is now.
  if (takenLists_) takenLists_->clear();
  // The list's other writers rewrite it whole under this lock: an append
  // made meanwhile would be lost with the old file.
  platform::DirectoryLock lock(path);
  platform::File file;
  if (file.Open(path, platform::FileAccess::readWrite, platform::FileShare::exclusive,
                platform::FileCreate::openAlways) != platform::FileCause::none)
    return 0;
  // A list whose last line has no line end gets one, so the new record
  // starts on a line of its own.
  const long long length = file.Length();
  if (length > 0) {
    char last = 0;
    file.Seek(length - 1);
    if (file.Read(&last, 1) == 1 && last != '\n') file.Write("\r\n");
  }
  file.SeekToEnd();
  if (FindNoCase(address, "smtp:") != std::string::npos && address.find('(') != std::string::npos)
    address = DisplayForm(address);
  // Texts from mail are written as one line each.
  address = connectors::GatewayLineText(address);
  const std::string user = connectors::GatewayLineText(faxUser);
  bool ok = OemPutaline("[USER]", &file);
  if (count == -1) {
    ok = ok && OemPutaline("CorvName: " + user, &file) &&
         OemPutaline("Emailname: " + address, &file);
  } else {
    ok = ok && OemPutaline((kindKnown ? "CorvName: " : "EmailCorvName: ") + user, &file) &&
         OemPutaline("Emailname: " + address, &file) && OemPutaline("Profile: YES", &file) &&
         OemPutaline("SubAddr: ", &file) && OemPutaline("PrintRecd: ", &file) &&
         OemPutaline("PrintSent: ", &file);
  }
  const bool closed = file.Close() == platform::FileCause::none;
  return ok && closed ? 1 : 0;
}
