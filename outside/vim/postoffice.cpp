/*
 * Keeps a mail post office as files under one root: an INI file of users, boards and routes, a
 * password file, a message counter, two directory files and one numbered directory per message.
 * PostMessage resolves the recipients to mailboxes and stages the items under DRAFTS; Deliver then
 * publishes a copy to each mailbox and one to SENT. FormatMessage and ParseMessage are two halves
 * of one text format and must change together. Counter, password and directory-entry updates, and
 * the renames that publish or remove messages, run under one lock file.
 */
#include "outside/vim/postoffice.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "outside/vim/postoffice_internal.h"
#include "outside/vim/vim32.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/profile.h"
#include "platform/random.h"

namespace fs = std::filesystem;

namespace vimstandin::detail {
namespace {

constexpr const char* kIni = "POSTOFF.INI";
constexpr const char* kPasswords = "PASSWORD.DAT";
constexpr const char* kCounter = "COUNTER.DAT";
// One lock serves the whole office, so work on one mailbox also holds up the others. Slow steps
// such as copying items are done outside it.
constexpr const char* kLock = "POSTOFF.LCK";
constexpr const char* kMessageFile = "MESSAGE.TXT";

// The cast matters for bytes above 0x7F: char may be signed, and tolower is undefined for negative
// values other than EOF.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Empty fields are kept: "a\t\tb" gives three parts and an empty text gives one empty part.
// Callers rely on this when they check the number of fields.
std::vector<std::string> SplitTabs(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = text.find('\t', start);
    // Without a further tab, tab is npos, and substr cuts the huge length to the rest of the text.
    parts.push_back(text.substr(start, tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return parts;
}

std::string Ini(const Office& office) { return office.root + "/" + kIni; }

// The key of `section` that names `wanted` (case ignored) and its value.
bool FindKey(const Office& office, const std::string& section, const std::string& wanted,
             std::string* key, std::string* value) {
  for (const std::string& candidate : platform::ProfileKeys(Ini(office), section)) {
    if (!SameName(candidate, wanted)) continue;
    // The caller gets the key as the INI file spells it: a search for "ANN" can yield "Ann". The
    // first match wins, and either output may be null.
    if (key) *key = candidate;
    if (value) *value = platform::ReadProfileString(Ini(office), section, candidate, "");
    return true;
  }
  return false;
}

// Lines "Key: value" into pairs, in file order.
std::vector<std::pair<std::string, std::string>> KeyLines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first ": " splits the line, so "Subject: Re: lunch" gives "Subject" and "Re: lunch".
    std::size_t colon = line.find(": ");
    if (colon == std::string::npos) {
      // A line ending in a bare colon is a key with an empty value; a line of neither form is
      // skipped without an error.
      if (!line.empty() && line.back() == ':') lines.emplace_back(line.substr(0, line.size() - 1), "");
      continue;
    }
    lines.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
  return lines;
}

// Accepts a text only when strtoll uses it to the end. For "12a" it returns false but has already
// stored 12, so the value must not be used after a refusal.
bool ToInt(const std::string& text, long long* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  *value = std::strtoll(text.c_str(), &end, 10);
  return end && *end == '\0';
}

// Message directories are named this way, 42 as "00000042"; MessageNumbers looks for names of
// exactly eight characters.
std::string Number8(std::uint32_t number) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%08u", number);
  return buffer;
}

// The caller must hold the office lock: the counter is read, raised and written back, and two
// callers at once could get the same number. Returns 0 when the counter cannot be stored, which
// Deliver takes as failure.
std::uint32_t NextNumber(const Office& office) {
  const std::string path = office.root + "/" + kCounter;
  std::string text;
  long long last = 0;
  if (platform::ReadWholeFile(path, &text)) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // A refused text may have left its leading digits in last. The reset makes the count start
    // again at 1, as it does when there is no counter file.
    if (!ToInt(text, &last)) last = 0;
  }
  ++last;
  if (!platform::ReplaceFileContents(path, std::to_string(last) + "\n")) return 0;
  return static_cast<std::uint32_t>(last);
}

// Writes kind, name, address and address2 in the order ParseAddress reads them. A tab left inside
// a text would shift the fields after it, hence FieldText.
std::string AddressFields(const StoredAddress& a) {
  return std::to_string(a.kind) + "\t" + FieldText(a.name) + "\t" + FieldText(a.address) + "\t" +
         FieldText(a.address2);
}

// The index of the kind field is 0 in a From line and 1 in a Recipient line, where the selector
// comes first. On failure the address is left as it was.
bool ParseAddress(const std::vector<std::string>& parts, std::size_t from, StoredAddress* a) {
  if (parts.size() < from + 4) return false;
  long long kind = 0;
  if (!ToInt(parts[from], &kind)) return false;
  a->kind = static_cast<int>(kind);
  a->name = parts[from + 1];
  a->address = parts[from + 2];
  a->address2 = parts[from + 3];
  return true;
}

// Copies the message directory's items and text into a ".new-*" directory
// of `mailboxPath` and renames it to the message's number.
bool PublishInto(const Office& office, const std::string& mailboxPath, StoredMessage message,
                 const std::string& itemDirectory, std::string* error) {
  std::error_code ec;
  fs::create_directories(mailboxPath, ec);
  // The leading dot keeps MessageNumbers from listing the half-filled directory, as such a name
  // does not read as a number.
  const std::string aside = mailboxPath + "/.new-" + platform::RandomCapitals(8);
  if (!fs::create_directory(aside, ec)) {
    if (error) *error = "cannot create " + aside;
    return false;
  }
  for (const StoredItem& item : message.items) {
    if (!fs::copy_file(itemDirectory + "/" + item.file, aside + "/" + item.file, ec)) {
      if (error) *error = "cannot copy item " + item.file;
      fs::remove_all(aside, ec);
      return false;
    }
  }
  // The message was passed by value, so each published copy gets its own stamp and the caller's
  // message keeps the one it had.
  message.stamp = NewStamp();
  if (!platform::ReplaceFileContents(aside + "/" + kMessageFile, FormatMessage(message))) {
    if (error) *error = "cannot write the message";
    fs::remove_all(aside, ec);
    return false;
  }
  // Only the rename needs the lock. The directory is complete by now, so its text and items appear
  // in the mailbox in one step.
  platform::DirectoryLock lock(office.root + "/" + kLock);
  fs::rename(aside, mailboxPath + "/" + Number8(message.number), ec);
  if (ec) {
    if (error) *error = "cannot publish the message";
    fs::remove_all(aside, ec);
    return false;
  }
  return true;
}

}  // namespace

bool SameName(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// Each separator or NUL becomes one blank, so the length stays the same and the result fits one
// field of one line.
std::string FieldText(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c == '\t' || c == '\r' || c == '\n' || c == '\0') c = ' ';
  return out;
}

// Tabs count as well, because they part the fields of a line.
bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\t\r\n") != std::string::npos;
}

void DateNow(StoredMessage* message) {
  const platform::LocalTime now = platform::ToLocalTime(platform::CurrentClock().Now());
  message->year = now.year;
  message->month = now.month;
  message->day = now.day;
  message->hour = now.hour;
  message->minute = now.minute;
  message->second = now.second;
}

// Joins two draws like digits in base 32768 and adds one: draws of 2 and 5 give 2 * 32768 + 5 + 1
// = 65542. With draws from 0 up, the added one keeps a stamp from being 0 in the 15-bit range.
std::uint32_t NewStamp() {
  return static_cast<std::uint32_t>(platform::Rand15()) * 32768u +
         static_cast<std::uint32_t>(platform::Rand15()) + 1u;
}

bool OpenOffice(const std::string& root, Office* office) {
  // Trailing slashes of either kind are cut, but the last character stays, so "/" remains "/".
  std::string clean = root;
  while (clean.size() > 1 && (clean.back() == '/' || clean.back() == '\\')) clean.pop_back();
  // The INI file is what marks a directory as a post office. An office without a Name is refused
  // too, but only after its fields were filled, so use them only when this returns true.
  if (clean.empty() || !fs::is_regular_file(clean + "/" + kIni)) return false;
  office->root = clean;
  office->name = platform::ReadProfileString(clean + "/" + kIni, "PostOffice", "Name", "");
  return !office->name.empty();
}

// Either output may be null. A user whose mailbox value is empty counts as unknown, but only when
// the caller asks for the mailbox.
bool FindUser(const Office& office, const std::string& user, std::string* canonical,
              std::string* mailbox) {
  if (user.empty()) return false;
  return FindKey(office, "Users", user, canonical, mailbox) && (!mailbox || !mailbox->empty());
}

bool FindBoard(const Office& office, const std::string& board, std::string* mailbox) {
  if (board.empty()) return false;
  return FindKey(office, "Boards", board, nullptr, mailbox) && (!mailbox || !mailbox->empty());
}

// Gives the local user who takes the mail for another post office. The value is not checked here;
// ResolveRecipient passes it to FindUser, which refuses an empty name.
bool FindRoute(const Office& office, const std::string& postOffice, std::string* user) {
  if (postOffice.empty()) return false;
  return FindKey(office, "Routes", postOffice, nullptr, user);
}

// Returns 1 when the session may open, 0 when a password is needed but none was given, and -1 when
// it does not match or libsodium cannot start. A user without a line in the password file has no
// password set and gets 1.
int CheckPassword(const std::string& root, const std::string& user, const char* password) {
  std::string text;
  if (!platform::ReadWholeFile(root + "/" + kPasswords, &text)) return 1;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos || !SameName(line.substr(0, tab), user)) continue;
    std::string hash = line.substr(tab + 1);
    if (password == nullptr) return 0;
    if (sodium_init() < 0) return -1;
    // The stored text carries its own salt and cost settings, so verifying needs nothing else but
    // the password. Zero from libsodium means a match.
    return crypto_pwhash_str_verify(hash.c_str(), password, std::strlen(password)) == 0 ? 1
                                                                                        : -1;
  }
  return 1;
}

std::string MailboxPath(const Office& office, const std::string& mailbox) {
  return office.root + "/MBOX/" + mailbox;
}

// Directory order is unspecified, so the numbers are sorted. The ".new-" and ".del-" directories
// fail the number test and stay out. A missing mailbox gives an empty list, since the error_code
// forms end the loop instead of throwing.
std::vector<std::uint32_t> MessageNumbers(const std::string& mailboxPath) {
  std::vector<std::uint32_t> numbers;
  std::error_code ec;
  for (fs::directory_iterator it(mailboxPath, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    long long value = 0;
    if (name.size() == 8 && ToInt(name, &value) && value > 0)
      numbers.push_back(static_cast<std::uint32_t>(value));
  }
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

bool ReadStored(const std::string& mailboxPath, std::uint32_t number, StoredMessage* message) {
  const std::string dir = mailboxPath + "/" + Number8(number);
  std::string text;
  if (!platform::ReadWholeFile(dir + "/" + kMessageFile, &text)) return false;
  StoredMessage parsed;
  if (!ParseMessage(text, &parsed)) return false;
  // Number and directory are not in the message text; they come from where it was found. ItemBytes
  // and MarkStoredRead need the directory to reach the files.
  parsed.number = number;
  parsed.directory = dir;
  *message = std::move(parsed);
  return true;
}

bool RemoveStored(const Office& office, const std::string& mailboxPath, std::uint32_t number) {
  const std::string aside = mailboxPath + "/.del-" + Number8(number) + "-" +
                            platform::RandomCapitals(6);
  std::error_code ec;
  {
    // The rename takes the message out of the listing in one step; the slower deletion follows
    // once the lock is released.
    platform::DirectoryLock lock(office.root + "/" + kLock);
    fs::rename(mailboxPath + "/" + Number8(number), aside, ec);
  }
  if (ec) return false;
  fs::remove_all(aside, ec);
  // Files that could not be deleted do not change the result, since the message is no longer
  // listed.
  return true;
}

bool MarkStoredRead(const Office& office, const std::string& mailboxPath, std::uint32_t number) {
  // The lock spans reading and rewriting, so RemoveStored cannot move the directory away in
  // between. The text is rebuilt from the parsed fields, so keys unknown to ParseMessage are
  // dropped.
  platform::DirectoryLock lock(office.root + "/" + kLock);
  StoredMessage message;
  if (!ReadStored(mailboxPath, number, &message)) return false;
  message.read = 1;
  return platform::ReplaceFileContents(message.directory + "/" + kMessageFile,
                                       FormatMessage(message));
}

// VIM_OK with an empty mailbox means a foreign recipient: it is accepted and stays in the
// recipient list, but Deliver makes no mailbox copy for it.
std::uint32_t ResolveRecipient(const Office& office, const StoredAddress& recipient,
                               Destination* destination) {
  destination->mailbox.clear();
  if (HasLineBreak(recipient.name) || HasLineBreak(recipient.address) ||
      HasLineBreak(recipient.address2))
    return VIM_BAD_PARAMETER;
  // The kind is tested before the selector, so a board is looked up by its address even under a
  // foreign selector.
  if (recipient.kind == VIM_KIND_BOARD) {
    return FindBoard(office, recipient.address, &destination->mailbox) ? VIM_OK
                                                                       : VIM_UNKNOWN_RECIPIENT;
  }
  if (recipient.selector == VIM_FOREIGN_TO || recipient.selector == VIM_FOREIGN_CC ||
      recipient.selector == VIM_FOREIGN_BCC) {
    return recipient.address.empty() && recipient.address2.empty() ? VIM_UNKNOWN_RECIPIENT
                                                                    : VIM_OK;
  }
  std::string user = recipient.address;
  std::string postOffice;
  // A filled address2 overrides address. "Ann at East" is split at the first " at ", index 3: the
  // user is "Ann" and the post office, from index 7, is "East". Without " at " the whole text is a
  // local user.
  if (!recipient.address2.empty()) {
    const std::size_t at = recipient.address2.find(" at ");
    if (at == std::string::npos) {
      user = recipient.address2;
    } else {
      user = recipient.address2.substr(0, at);
      postOffice = recipient.address2.substr(at + 4);
    }
  }
  // Mail for another office goes to the local user its route names. With the route East=Gate, "Ann
  // at East" lands in Gate's mailbox, and "Ann" itself is not looked up.
  if (!postOffice.empty() && !SameName(postOffice, office.name)) {
    std::string routeUser;
    if (!FindRoute(office, postOffice, &routeUser)) return VIM_UNKNOWN_RECIPIENT;
    return FindUser(office, routeUser, nullptr, &destination->mailbox) ? VIM_OK
                                                                        : VIM_UNKNOWN_RECIPIENT;
  }
  return FindUser(office, user, nullptr, &destination->mailbox) ? VIM_OK
                                                                : VIM_UNKNOWN_RECIPIENT;
}

bool Deliver(const Office& office, StoredMessage* composed, const std::string& itemDirectory,
             const std::vector<Destination>& destinations, std::string* error) {
  // Several recipients can share a mailbox, for example two behind the same route; it then gets a
  // single copy.
  std::vector<std::string> mailboxes;
  for (const Destination& d : destinations)
    if (!d.mailbox.empty() &&
        std::find(mailboxes.begin(), mailboxes.end(), d.mailbox) == mailboxes.end())
      mailboxes.push_back(d.mailbox);
  for (const std::string& mailbox : mailboxes) {
    // Mailbox copies lose sender and form, and FormatMessage then leaves those lines out. The SENT
    // copy keeps them.
    StoredMessage copy = *composed;
    copy.sender.clear();
    copy.form = 0;
    copy.read = 0;
    {
      // The lock ends with this block because PublishInto takes the same one for its rename. With
      // the counter at 41, two mailboxes and no other sender, the copies get 42 and 43 and the
      // SENT copy 44.
      platform::DirectoryLock lock(office.root + "/" + kLock);
      copy.number = NextNumber(office);
    }
    if (copy.number == 0) {
      if (error) *error = "cannot count messages";
      return false;
    }
    if (!PublishInto(office, MailboxPath(office, mailbox), copy, itemDirectory, error))
      return false;
  }
  {
    // SENT comes last, so a message appears there only after the mailboxes have their copies. An
    // earlier failure returns with the copies published so far left in place.
    platform::DirectoryLock lock(office.root + "/" + kLock);
    composed->number = NextNumber(office);
  }
  return composed->number != 0 &&
         PublishInto(office, office.root + "/SENT", *composed, itemDirectory, error);
}

// Any other name gives an empty path, which AddDirectoryEntry and ReadDirectory test before they
// touch a file.
std::string DirectoryFile(const Office& office, const std::string& name) {
  if (name.empty()) return office.root + "/DIRECTORY.TXT";
  if (name == "VIM_PUBLIC") return office.root + "/PUBLIC.TXT";
  return "";
}

std::vector<DirectoryEntry> ReadEntries(const std::string& file) {
  std::vector<DirectoryEntry> entries;
  std::string text;
  if (!platform::ReadWholeFile(file, &text)) return entries;
  for (const auto& [key, value] : KeyLines(text)) {
    if (key != "Entry") continue;
    std::vector<std::string> parts = SplitTabs(value);
    long long ref = 0, kind = 0;
    // A line without exactly six fields or with a bad number is passed over, so it does not hide
    // the entries after it.
    if (parts.size() != 6 || !ToInt(parts[0], &ref) || !ToInt(parts[1], &kind)) continue;
    DirectoryEntry entry;
    entry.reference = static_cast<std::uint32_t>(ref);
    entry.kind = static_cast<int>(kind);
    entry.character = parts[2].empty() ? ' ' : parts[2][0];
    entry.name = parts[3];
    entry.address = parts[4];
    entry.text = parts[5];
    entries.push_back(entry);
  }
  return entries;
}

// Takes the lock itself and holds it from the duplicate check to the write. Names must differ only
// within one kind, case ignored. The new reference is one above the highest: after 1, 2 and 7
// comes 8, and an empty file starts at 1.
std::uint32_t AppendEntry(const Office& office, const std::string& file, DirectoryEntry entry) {
  platform::DirectoryLock lock(office.root + "/" + kLock);
  std::vector<DirectoryEntry> entries = ReadEntries(file);
  std::uint32_t last = 0;
  for (const DirectoryEntry& e : entries) {
    if (e.kind == entry.kind && SameName(e.name, entry.name)) return VIM_ENTRY_EXISTS;
    last = std::max(last, e.reference);
  }
  // The file is read again as raw text, so lines that ReadEntries passed over survive the rewrite.
  std::string text;
  platform::ReadWholeFile(file, &text);
  entry.reference = last + 1;
  text += "Entry: " + std::to_string(entry.reference) + "\t" + std::to_string(entry.kind) + "\t" +
          std::string(1, entry.character == '\t' ? ' ' : entry.character) + "\t" +
          FieldText(entry.name) + "\t" + FieldText(entry.address) + "\t" +
          FieldText(entry.text) + "\n";
  return platform::ReplaceFileContents(file, text) ? VIM_OK : VIM_IO_ERROR;
}

}  // namespace vimstandin::detail

namespace vimstandin {

using namespace detail;

// Free texts go through FieldText, so a line end in a subject cannot start a new key line.
// Recipients and items keep their order, which the index of ItemBytes depends on.
std::string FormatMessage(const StoredMessage& m) {
  std::string text;
  auto line = [&](const std::string& key, const std::string& value) {
    text += key + ": " + value + "\n";
  };
  line("Stamp", std::to_string(m.stamp));
  line("Type", FieldText(m.type));
  line("From", AddressFields(m.originator));
  line("Subject", FieldText(m.subject));
  char date[80];
  std::snprintf(date, sizeof date, "%d %d %d %d %d %d", m.year, m.month, m.day, m.hour,
                m.minute, m.second);
  line("Date", date);
  line("Priority", std::to_string(m.priority));
  line("Receipt", std::to_string(m.receipt));
  line("Class", std::to_string(m.messageClass));
  line("Read", std::to_string(m.read));
  if (!m.sender.empty()) line("Sender", FieldText(m.sender));
  if (m.form != 0) line("Form", std::to_string(m.form));
  for (const StoredAddress& r : m.recipients)
    line("Recipient", std::to_string(r.selector) + "\t" + AddressFields(r));
  for (const StoredItem& i : m.items)
    line("Item", std::to_string(i.itemClass) + "\t" + FieldText(i.type) + "\t" +
                     FieldText(i.name) + "\t" + FieldText(i.file));
  return text;
}

// Unknown keys are ignored, and a repeated single-valued key takes its last value. The output is
// assigned only at the end, so a refused text leaves it unchanged.
bool ParseMessage(const std::string& text, StoredMessage* message) {
  StoredMessage m;
  bool stamp = false, from = false, date = false;
  for (const auto& [key, value] : KeyLines(text)) {
    long long number = 0;
    if (key == "Stamp") {
      if (!ToInt(value, &number)) return false;
      m.stamp = static_cast<std::uint32_t>(number);
      stamp = true;
    } else if (key == "Type") {
      m.type = value;
    } else if (key == "From") {
      if (!ParseAddress(SplitTabs(value), 0, &m.originator)) return false;
      from = true;
    } else if (key == "Subject") {
      m.subject = value;
    } else if (key == "Date") {
      if (std::sscanf(value.c_str(), "%d %d %d %d %d %d", &m.year, &m.month, &m.day, &m.hour,
                      &m.minute, &m.second) != 6)
        return false;
      date = true;
    } else if (key == "Priority" || key == "Receipt" || key == "Class" || key == "Read" ||
               key == "Form") {
      if (!ToInt(value, &number)) return false;
      // The conditional chain below selects the member itself, so one assignment serves five keys.
      // This works only while the five members share one type.
      int v = static_cast<int>(number);
      (key == "Priority" ? m.priority
       : key == "Receipt" ? m.receipt
       : key == "Class"   ? m.messageClass
       : key == "Read"    ? m.read
                          : m.form) = v;
    } else if (key == "Sender") {
      m.sender = value;
    } else if (key == "Recipient") {
      std::vector<std::string> parts = SplitTabs(value);
      StoredAddress r;
      if (parts.empty() || !ToInt(parts[0], &number) || !ParseAddress(parts, 1, &r)) return false;
      r.selector = static_cast<int>(number);
      m.recipients.push_back(r);
    } else if (key == "Item") {
      std::vector<std::string> parts = SplitTabs(value);
      if (parts.size() != 4 || !ToInt(parts[0], &number)) return false;
      StoredItem item;
      item.itemClass = static_cast<int>(number);
      item.type = parts[1];
      item.name = parts[2];
      item.file = parts[3];
      // PublishInto and ItemBytes join this name to a directory, and a slash or ".." could lead
      // out of it.
      if (item.file.empty() || item.file.find('/') != std::string::npos || item.file == "..")
        return false;
      m.items.push_back(item);
    }
  }
  // These three lines are required; fields without a line keep the defaults of StoredMessage.
  if (!stamp || !from || !date) return false;
  *message = std::move(m);
  return true;
}

bool BuildPostOffice(const PostOfficeLayout& layout, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (layout.root.empty() || layout.name.empty()) return fail("a post office needs a root and a name");
  std::error_code ec;
  fs::create_directories(layout.root, ec);
  const std::string ini = layout.root + "/" + kIni;
  if (fs::exists(ini)) return fail("a post office exists in " + layout.root);
  for (const char* dir : {"MBOX", "SENT", "DRAFTS"}) fs::create_directories(layout.root + "/" + dir, ec);
  // The INI text is collected here but written only after the mailbox directories are made, since
  // its presence is what marks a finished office for OpenOffice.
  std::string text = "[PostOffice]\r\nName=" + layout.name + "\r\n[Users]\r\n";
  int n = 0;
  std::vector<std::string> names;
  for (const auto& [user, password] : layout.users) {
    // In the INI file "=" would end the key early and a line break would start another line.
    if (user.empty() || user.find('=') != std::string::npos || HasLineBreak(user))
      return fail("bad user name: " + user);
    char dir[16];
    // Mailbox directories are numbered, U0001, U0002 and so on, so a user name need not be a valid
    // file name. Boards count from 1 again; their B keeps them apart.
    std::snprintf(dir, sizeof dir, "U%04d", ++n);
    text += user + "=" + dir + "\r\n";
    fs::create_directories(layout.root + "/MBOX/" + dir, ec);
  }
  text += "[Boards]\r\n";
  n = 0;
  for (const std::string& board : layout.boards) {
    char dir[16];
    std::snprintf(dir, sizeof dir, "B%04d", ++n);
    text += board + "=" + dir + "\r\n";
    fs::create_directories(layout.root + "/MBOX/" + dir, ec);
  }
  text += "[Routes]\r\n";
  for (const auto& [postOffice, user] : layout.routes) text += postOffice + "=" + user + "\r\n";
  if (!platform::ReplaceFileContents(ini, text)) return fail("cannot write " + ini);
  platform::ReplaceFileContents(layout.root + "/DIRECTORY.TXT", "");
  platform::ReplaceFileContents(layout.root + "/PUBLIC.TXT", "");
  Office office;
  // Reading the new INI back tests it and fills the Office that AppendEntry needs.
  if (!OpenOffice(layout.root, &office)) return fail("cannot read " + ini);
  for (const auto& [user, password] : layout.users) {
    DirectoryEntry entry;
    entry.kind = 0;
    entry.name = user;
    entry.address = user + " at " + layout.name;
    AppendEntry(office, DirectoryFile(office, ""), entry);
    // An empty password stores no line, which CheckPassword reads as no password set.
    if (!password.empty() && !SetPassword(layout.root, user, password))
      return fail("cannot store the password of " + user);
  }
  return true;
}

// Rewrites the file with the other users' lines and a new one for this user. An empty password
// just drops the old line. If hashing fails, the file is not touched.
bool SetPassword(const std::string& root, const std::string& user, const std::string& password) {
  if (sodium_init() < 0) return false;
  const std::string path = root + "/" + kPasswords;
  platform::DirectoryLock lock(root + "/" + kLock);
  std::string text, kept;
  platform::ReadWholeFile(path, &text);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::size_t tab = line.find('\t');
    if (tab != std::string::npos && SameName(line.substr(0, tab), user)) continue;
    if (!line.empty()) kept += line + "\n";
  }
  if (!password.empty()) {
    // libsodium writes a NUL-terminated ASCII text with salt and costs included, so it fits on one
    // line after the tab.
    char hash[crypto_pwhash_STRBYTES];
    // Moderate costs: the stand-in checks a password at every session open.
    if (crypto_pwhash_str(hash, password.c_str(), password.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_MIN * 1024) != 0)
      return false;
    kept += FieldText(user) + "\t" + hash + "\n";
  }
  return platform::ReplaceFileContents(path, kept, 0600);
}

bool AddDirectoryEntry(const std::string& root, const std::string& directory,
                       const DirectoryEntry& entry, bool* exists) {
  Office office;
  if (exists) *exists = false;
  if (!OpenOffice(root, &office)) return false;
  const std::string file = DirectoryFile(office, directory);
  if (file.empty()) return false;
  std::uint32_t status = AppendEntry(office, file, entry);
  // Lets the caller tell a name already taken from the other failures, which return false as well.
  if (status == VIM_ENTRY_EXISTS && exists) *exists = true;
  return status == VIM_OK;
}

// A root that is no office, an unknown directory name and a directory without entries all give an
// empty list.
std::vector<DirectoryEntry> ReadDirectory(const std::string& root, const std::string& directory) {
  Office office;
  if (!OpenOffice(root, &office)) return {};
  const std::string file = DirectoryFile(office, directory);
  return file.empty() ? std::vector<DirectoryEntry>{} : ReadEntries(file);
}

bool PostMessage(const std::string& root, const PostedMessage& posted, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  Office office;
  if (!OpenOffice(root, &office)) return fail("not a post office: " + root);
  std::string from;
  if (!FindUser(office, posted.from, &from, nullptr)) return fail("unknown user: " + posted.from);
  StoredMessage message;
  message.originator.kind = VIM_KIND_POSTOFFICE;
  message.originator.address = from;
  message.originator.address2 = from + " at " + office.name;
  message.subject = FieldText(posted.subject);
  DateNow(&message);
  message.priority = posted.priority;
  message.receipt = posted.receipt;
  message.sender = from;
  message.form = 1;
  std::vector<Destination> destinations;
  for (const auto& [selector, text] : posted.recipients) {
    StoredAddress r;
    r.selector = selector;
    r.kind = VIM_KIND_POSTOFFICE;
    // In office HQ, "Bob" becomes address "Bob" and address2 "Bob at HQ". "Bob at East" also gives
    // address "Bob" but stays whole in address2, where ResolveRecipient finds the other office.
    const std::size_t at = text.find(" at ");
    r.address = at == std::string::npos ? text : text.substr(0, at);
    r.address2 = at == std::string::npos ? text + " at " + office.name : text;
    Destination d;
    // Recipients are resolved before the staging directory is made, so an unknown one leaves
    // nothing to clean up.
    if (ResolveRecipient(office, r, &d) != VIM_OK) return fail("unknown recipient: " + text);
    message.recipients.push_back(r);
    destinations.push_back(d);
  }
  if (message.recipients.empty()) return fail("a message needs a recipient");
  std::error_code ec;
  const std::string drafts = office.root + "/DRAFTS/P" + platform::RandomCapitals(8);
  fs::create_directories(drafts, ec);
  int n = 0;
  for (const PostedItem& item : posted.items) {
    StoredItem stored;
    stored.itemClass = item.itemClass;
    stored.type = item.type;
    stored.name = FieldText(item.name);
    // Numbered names, ITEM1.DAT, ITEM2.DAT and so on, keep two sources with the same file name
    // apart.
    stored.file = "ITEM" + std::to_string(++n) + ".DAT";
    if (!fs::copy_file(item.source, drafts + "/" + stored.file, ec)) {
      fs::remove_all(drafts, ec);
      return fail("cannot read " + item.source);
    }
    message.items.push_back(stored);
  }
  bool ok = Deliver(office, &message, drafts, destinations, error);
  // The staged files go whether or not delivery worked, since each published message has its own
  // copies.
  fs::remove_all(drafts, ec);
  return ok;
}

std::vector<StoredMessage> ListMailbox(const std::string& root, const std::string& user) {
  std::vector<StoredMessage> messages;
  Office office;
  if (!OpenOffice(root, &office)) return messages;
  std::string mailbox;
  // Users are searched before boards, so a user hides a board of the same name.
  if (!FindUser(office, user, nullptr, &mailbox) && !FindBoard(office, user, &mailbox))
    return messages;
  const std::string path = MailboxPath(office, mailbox);
  for (std::uint32_t number : MessageNumbers(path)) {
    StoredMessage m;
    // A message that was removed since the listing, or whose text does not parse, is left out
    // without an error.
    if (ReadStored(path, number, &m)) messages.push_back(m);
  }
  return messages;
}

std::vector<StoredMessage> ReadSent(const std::string& root) {
  std::vector<StoredMessage> messages;
  Office office;
  if (!OpenOffice(root, &office)) return messages;
  const std::string path = office.root + "/SENT";
  // SENT is laid out like a mailbox, so the same readers serve it; the sender and form that
  // Deliver kept can be read back here.
  for (std::uint32_t number : MessageNumbers(path)) {
    StoredMessage m;
    if (ReadStored(path, number, &m)) messages.push_back(m);
  }
  return messages;
}

// The message must come from ReadStored, which sets its directory. An index past the last item
// gives an empty string, just as an empty item does.
std::string ItemBytes(const StoredMessage& message, std::size_t index) {
  std::string bytes;
  if (index < message.items.size())
    platform::ReadWholeFile(message.directory + "/" + message.items[index].file, &bytes);
  return bytes;
}

}  // namespace vimstandin
