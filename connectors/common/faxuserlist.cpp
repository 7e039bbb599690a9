/*
 * Reads, looks up and rewrites a text list of user records, each opened by a "[USER]" line and
 * holding "KEY: value" lines. Reading goes line by line through FaxUserListFile: first the
 * preamble, then one record at a time. Both update functions only supply rules, one that turns a
 * record into its new lines and one that may append a record; RewriteUserList applies them under a
 * lock and swaps the finished file in. The `found` flag links the two rules, so the append rule
 * must run after the last record.
 */
#include "connectors/common/faxuserlist.h"

#include <utility>

#include "msgkit/stringhelpers.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"

namespace connectors {
namespace {

// A line as the list's readers see it: control bytes dropped, trailing
// blanks cut.
std::string CleanLine(std::string_view line) {
  std::string clean;
  clean.reserve(line.size());
  for (char c : line)
    if (static_cast<unsigned char>(c) >= 32) clean.push_back(c);
  while (!clean.empty() && clean.back() == ' ') clean.pop_back();
  return clean;
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         msgkit::AnsiEqualNoCase(text.substr(0, prefix.size()), prefix);
}

// Text after "[USER]" is accepted here, while ReadListPreamble wants the bare word for the first
// record.
bool BeginsRecord(std::string_view line) { return StartsNoCase(CleanLine(line), "[USER]"); }

// The value of a key line: after its first ": ", else after its first ":".
std::string ValueOf(const std::string& line) {
  // "EMAILNAME: ex:anna" gives "ex:anna" and so does "EMAILNAME:ex:anna", because the value's own
  // colon comes later. A line without a colon gives an empty value.
  std::size_t at = line.find(": ");
  if (at != std::string::npos) return line.substr(at + 2);
  at = line.find(':');
  return at == std::string::npos ? "" : line.substr(at + 1);
}

// The value slot of a key line, or null for a line that holds no key.
std::string* SlotOf(FaxUserRecord* record, std::string_view line) {
  struct Key {
    std::string_view read;
    std::string FaxUserRecord::*slot;
  };
  // The colon is part of each key and matching starts at the line's first character, so no key is
  // a prefix of another and the order of the table does not matter.
  static constexpr Key kKeys[] = {
      {"CORVNAME:", &FaxUserRecord::Corvname},
      {"EMAILNAME:", &FaxUserRecord::Emailname},
      {"EMAILCORVNAME:", &FaxUserRecord::EmailCorvname},
      {"PROFILE:", &FaxUserRecord::Profile},
      {"SUBADDR:", &FaxUserRecord::SubAddr},
      {"PRINTRECD:", &FaxUserRecord::PrintRecd},
      {"PRINTSENT:", &FaxUserRecord::PrintSent},
  };
  for (const Key& key : kKeys)
    if (StartsNoCase(line, key.read)) return &(record->*key.slot);
  return nullptr;
}

bool SameAddress(const std::string& a, const std::string& b) {
  return msgkit::AnsiEqualNoCase(a, b);
}

}  // namespace

bool FaxUserListFile::Open(const std::string& path) {
  position_ = 0;
  if (platform::ReadWholeFileCached(path, &text_) == platform::FileCause::none) return true;
  // After a failure the list is an empty text rather than a null pointer, so PeekLine can read it
  // and simply finds no line.
  text_ = std::make_shared<const std::string>();
  return false;
}

// Gives the next line without moving on. A last line without a line break is still returned, and a
// text ending in a line break yields no extra empty line.
bool FaxUserListFile::PeekLine(std::string* line) const {
  const std::string& text = *text_;
  if (position_ >= text.size()) return false;
  std::size_t end = text.find('\n', position_);
  if (end == std::string::npos) end = text.size();
  line->assign(text, position_, end - position_);
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

bool FaxUserListFile::NextLine(std::string* line) {
  if (!PeekLine(line)) return false;
  // The end is searched again in the raw text, because the line from PeekLine may have lost its
  // '\r' and its length would be one short. In "A\r\nB" the position goes from 0 to 3.
  const std::size_t end = text_->find('\n', position_);
  position_ = end == std::string::npos ? text_->size() : end + 1;
  return true;
}

// True leaves the list standing on the first "[USER]" line, not yet read; false means the list
// holds no record. `lines` may be null when the caller does not keep the preamble.
bool ReadListPreamble(FaxUserListFile* list, std::vector<std::string>* lines) {
  std::string line;
  while (list->PeekLine(&line)) {
    // The first record begins at a line that is "[USER]" and nothing more.
    if (msgkit::AnsiEqualNoCase(CleanLine(line), "[USER]")) return true;
    list->NextLine(&line);
    if (lines) lines->push_back(line);
  }
  return false;
}

// Returns 1 when another record follows and 0 at the end of the list. The record is filled in both
// cases, so a caller must handle it before it stops on 0.
int ReadUserRecord(FaxUserListFile* list, FaxUserRecord* record,
                   std::string_view profileDefault) {
  *record = FaxUserRecord{};
  record->Profile = std::string(profileDefault);
  std::string line;
  // Takes the record's own opening line first. Otherwise the loop would stop at it at once, and
  // callers that repeat while 1 is returned would never end.
  if (list->PeekLine(&line) && BeginsRecord(line)) list->NextLine(&line);
  while (list->PeekLine(&line)) {
    if (BeginsRecord(line)) return 1;
    list->NextLine(&line);
    const std::string clean = CleanLine(line);
    // Key lines are matched in cleaned form and a repeated key keeps its last value. Other lines
    // are kept as they were read, so a rewrite does not lose them.
    if (std::string* slot = SlotOf(record, clean))
      *slot = ValueOf(clean);
    else
      record->otherLines.push_back(line);
  }
  return 0;
}

void AddKeyLine(std::vector<std::string>* lines, std::string_view key,
                const std::string& value, bool evenEmpty) {
  if (!value.empty() || evenEmpty) lines->push_back(std::string(key) + value);
}

// Writes the keys in a fixed order and leaves out empty values. The record's other lines are not
// included; RewriteUserList adds them after these.
std::vector<std::string> WrittenRecord(const FaxUserRecord& record) {
  std::vector<std::string> lines{"[USER]"};
  AddKeyLine(&lines, kCorvnameKey, record.Corvname);
  AddKeyLine(&lines, kEmailnameKey, record.Emailname);
  AddKeyLine(&lines, kEmailCorvnameKey, record.EmailCorvname);
  AddKeyLine(&lines, kProfileKey, record.Profile);
  AddKeyLine(&lines, kSubAddrKey, record.SubAddr);
  AddKeyLine(&lines, kPrintRecdKey, record.PrintRecd);
  AddKeyLine(&lines, kPrintSentKey, record.PrintSent);
  return lines;
}

std::string NewListPath(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  std::string name = path.substr(nameStart);
  // The name is cut at its first dot: "/data/users.old.lst" gives "/data/USERS.NEW". The new file
  // stays in the list's own directory, so the later rename does not have to cross file systems.
  const std::size_t dot = name.find('.');
  if (dot != std::string::npos) name.resize(dot);
  return path.substr(0, nameStart) + msgkit::AnsiUpper(name) + ".NEW";
}

int RewriteUserList(const std::string& path, const FaxUserListRewrite& rules) {
  if (path.empty()) return 0;
  // Held from before the read until the return, so that two rewrites that take the lock cannot
  // both start from the same old text and lose one change.
  platform::DirectoryLock lock(path);
  FaxUserListFile list;
  bool listWasNew = false;
  if (!list.Open(path)) {
    // A list that exists but cannot be read ends the call. Going on would replace it with a list
    // holding only the appended record.
    if (platform::Exists(path)) return 0;
    listWasNew = true;
  }

  std::string text;
  auto put = [&text](const std::vector<std::string>& lines) {
    for (const std::string& line : lines) text += line + "\r\n";
  };
  std::vector<std::string> preamble;
  bool more = ReadListPreamble(&list, &preamble);
  put(preamble);
  while (more) {
    FaxUserRecord record;
    // `more` is set before the rule runs, so the last record, for which 0 comes back, is still
    // written.
    more = ReadUserRecord(&list, &record, rules.profileDefault) == 1;
    std::vector<std::string> lines = rules.record(record);
    // An empty answer drops the whole record, its other lines included.
    if (lines.empty()) continue;
    lines.insert(lines.end(), record.otherLines.begin(), record.otherLines.end());
    put(lines);
  }
  if (rules.after) put(rules.after(listWasNew));

  const std::string newPath = NewListPath(path);
  platform::File file;
  if (file.Open(newPath, platform::FileAccess::write, platform::FileShare::exclusive,
                platform::FileCreate::createAlways) != platform::FileCause::none)
    return 0;
  // The order matters: the text must be written, closed and synced before the rename, or a crash
  // could leave a short list under the real name. A failure in any step leaves the old list in
  // place.
  const bool written = file.Write(text) && file.Close() == platform::FileCause::none &&
                       platform::SyncFile(newPath);
  if (!written || !platform::RenameOver(newPath, path)) {
    file.Close();
    platform::DeleteFile(newPath);
    return 0;
  }
  return 1;
}

int UpdateUserList(const std::string& path, const std::string& emailCorvname,
                   const std::string& corvUser, const std::string& address,
                   const std::string& didCode, const std::string& printRecd,
                   const std::string& printSent) {
  return UpdateUserList(path, emailCorvname, corvUser, address, didCode, printRecd, printSent,
                        UserListUpdateRules{});
}

int UpdateUserList(const std::string& path, const std::string& emailCorvname,
                   const std::string& corvUser, const std::string& address,
                   const std::string& didCode, const std::string& printRecd,
                   const std::string& printSent, const UserListUpdateRules& update) {
  // A code of "*" asks for removal; an empty user does so only when the update rules say it. A
  // removal never appends a record.
  const bool removal = didCode == "*" || (update.emptyUserRemoves && corvUser.empty());
  bool found = false;
  FaxUserListRewrite rules;
  rules.profileDefault = update.profileDefault;
  rules.record = [&](const FaxUserRecord& record) -> std::vector<std::string> {
    // Records of other addresses go through WrittenRecord, so their keys are put in the fixed
    // order even though their values do not change.
    if (!SameAddress(record.Emailname, address)) return WrittenRecord(record);
    found = true;
    std::vector<std::string> lines{"[USER]"};
    if (removal) {
      // Without a fax-server account of its own the record has nothing left.
      if (record.Corvname.empty()) return {};
      // A record with its own Corvname survives a removal, but loses the mail account, the
      // sub-address and both print settings.
      AddKeyLine(&lines, kCorvnameKey, record.Corvname);
      AddKeyLine(&lines, kEmailnameKey, record.Emailname, true);
      AddKeyLine(&lines, kProfileKey, record.Profile);
      return lines;
    }
    AddKeyLine(&lines, kCorvnameKey, record.Corvname);
    AddKeyLine(&lines, kEmailnameKey, record.Emailname, true);
    AddKeyLine(&lines, kEmailCorvnameKey, emailCorvname);
    AddKeyLine(&lines, kProfileKey, record.Profile);
    AddKeyLine(&lines, kSubAddrKey, didCode);
    AddKeyLine(&lines, kPrintRecdKey, printRecd, true);
    AddKeyLine(&lines, kPrintSentKey, printSent, true);
    return lines;
  };
  rules.after = [&](bool listWasNew) -> std::vector<std::string> {
    if (found || removal) return {};
    std::vector<std::string> lines;
    // The blank line sets the new record off from the text before it; a list just created has
    // none.
    if (!listWasNew) lines.push_back("");
    lines.push_back("[USER]");
    AddKeyLine(&lines, kEmailnameKey, address, true);
    AddKeyLine(&lines, kEmailCorvnameKey, emailCorvname);
    AddKeyLine(&lines, kProfileKey, "YES");
    AddKeyLine(&lines, kSubAddrKey, didCode);
    AddKeyLine(&lines, kPrintRecdKey, printRecd, true);
    AddKeyLine(&lines, kPrintSentKey, printSent, true);
    return lines;
  };
  return RewriteUserList(path, rules);
}

int UpdateMailList(const std::string& path, const std::string& account,
                   const std::string& address) {
  const std::string mailAddress = "ex:" + address;
  bool found = false;
  FaxUserListRewrite rules;
  rules.record = [&](const FaxUserRecord& record) -> std::vector<std::string> {
    // The "ex:" prefix is part of the stored address, so only records written with it match; the
    // same address without it is left alone.
    if (!SameAddress(record.Emailname, mailAddress)) return WrittenRecord(record);
    found = true;
    if (account.empty() && record.Corvname.empty()) return {};
    std::vector<std::string> lines{"[USER]"};
    AddKeyLine(&lines, kCorvnameKey, record.Corvname);
    AddKeyLine(&lines, kEmailnameKey, mailAddress);
    // An empty account keeps the EmailCorvname already in the record. The profile is "YES" only
    // when an account is given and the record has no Corvname; in the other cases it is "NO".
    AddKeyLine(&lines, kEmailCorvnameKey, account.empty() ? record.EmailCorvname : account);
    AddKeyLine(&lines, kProfileKey,
               account.empty() || !record.Corvname.empty() ? "NO" : "YES");
    AddKeyLine(&lines, kSubAddrKey, record.SubAddr);
    AddKeyLine(&lines, kPrintRecdKey, record.PrintRecd);
    AddKeyLine(&lines, kPrintSentKey, record.PrintSent);
    return lines;
  };
  rules.after = [&](bool) -> std::vector<std::string> {
    if (found || account.empty()) return {};
    return {"[USER]", std::string(kEmailnameKey) + mailAddress,
            std::string(kEmailCorvnameKey) + account, std::string(kProfileKey) + "YES"};
  };
  return RewriteUserList(path, rules);
}

std::string FaxUserOfAddress(const std::string& path, const std::string& address) {
  FaxUserListFile list;
  // An empty address is turned away first, since it would match a record that has no EMAILNAME
  // line.
  if (address.empty() || !list.Open(path)) return "";
  bool more = ReadListPreamble(&list, nullptr);
  while (more) {
    FaxUserRecord record;
    more = ReadUserRecord(&list, &record) == 1;
    // The first matching record decides, and its Corvname is preferred to its EmailCorvname. The
    // address must be given as stored, with "ex:" for records made by UpdateMailList.
    if (SameAddress(record.Emailname, address))
      return record.Corvname.empty() ? record.EmailCorvname : record.Corvname;
  }
  return "";
}

}  // namespace connectors
