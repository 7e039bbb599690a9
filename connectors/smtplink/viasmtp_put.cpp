// The delivering side of CViaSMTP and its address-list readers.
#include <array>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "connectors/common/gatewaycommon.h"
#include "connectors/smtplink/viasmtp.h"
#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/passjournal.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/workdirs.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"

using platform::File;
using platform::FileCause;

namespace {

// Longest address-list line kept; a longer line goes on as the next one.
constexpr std::size_t kListLineLimit = 512;

using connectors::TrimBlanks;

// The mailbox of a recipient's Address as the "TO:<mailbox@domain>" line
// needs it: without a display name in front ("Sales Desk <desk" gives
// "desk"), without brackets and quotes.
std::string MailboxOf(const std::string& address) {
  std::string text = connectors::GatewayLineText(address);
  std::size_t open = text.rfind('<');
  if (open != std::string::npos) text = text.substr(open + 1);
  std::string clean;
  for (char c : text)
    if (c != '<' && c != '>' && c != '"') clean.push_back(c);
  clean = TrimBlanks(clean);
  std::size_t blank = clean.rfind(' ');
  return blank == std::string::npos ? clean : clean.substr(blank + 1);
}

// The domain up to its first blank or '>' ("HOST>" gives "HOST").
std::string DomainOf(const std::string& domain) {
  std::string text = TrimBlanks(connectors::GatewayLineText(domain));
  text = text.substr(0, text.find_first_of(" >"));
  std::string clean;
  for (char c : text)
    if (c != '<' && c != '"') clean.push_back(c);
  return clean;
}

// The name an item is listed under: its Name, or the file name of its
// path when Name is empty or longer than 12 characters.
std::string ItemName(const CFileItem& item) {
  if (item.Name.empty() || item.Name.size() > 12) return FindFileName(item.Path);
  return item.Name;
}

// An attachment's display name as the "<<name:copy>>" line can carry it:
// one line, and no ':', '<' or '>' that would move the gateway's split.
std::string AttachmentLabel(const std::string& name) {
  std::string label = connectors::GatewayLineText(name);
  for (char& c : label)
    if (c == ':' || c == '<' || c == '>') c = '_';
  return label;
}

// One address-list line: up to LF, CR and bytes below 32 but TAB dropped,
// at most kListLineLimit characters (the rest is the next line).  False
// at the end of the file.
bool ReadListLine(File* file, std::string& line, std::string& pending, bool* atEnd) {
  line.clear();
  for (;;) {
    if (pending.empty()) {
      if (*atEnd) return !line.empty();
      std::array<char, 8192> buffer{};
      long long got = file->Read(buffer.data(), buffer.size());
      if (got <= 0) {
        *atEnd = true;
        return !line.empty();
      }
      pending.assign(buffer.data(), static_cast<std::size_t>(got));
    }
    std::size_t used = 0;
    bool done = false;
    while (used < pending.size()) {
      char c = pending[used++];
      if (c == '\n') {
        done = true;
        break;
      }
      if (static_cast<unsigned char>(c) < 32 && c != '\t') continue;
      line.push_back(c);
      if (line.size() >= kListLineLimit) {
        done = true;
        break;
      }
    }
    pending.erase(0, used);
    if (done) return true;
  }
}

// The entry of one address-list line, or nullptr when the line has not two
// delimiters or its address no '@'.
CCorrespondent* ParseListLine(const std::string& line, const std::string& delimiter) {
  std::size_t first = line.find(delimiter);
  if (first == std::string::npos) return nullptr;
  std::size_t second = line.find(delimiter, first + delimiter.size());
  if (second == std::string::npos) return nullptr;
  std::string firstField = line.substr(0, first);
  std::string secondField = line.substr(first + delimiter.size(),
                                        second - first - delimiter.size());
  std::string address = line.substr(second + delimiter.size());
  std::size_t at = address.find('@');
  if (at == std::string::npos) return nullptr;
  std::string display = secondField.empty()
                            ? "<" + address + ">"
                            : secondField + " " + firstField + " <" + address + ">";
  std::string local = address.substr(0, at);
  auto* entry = new CCorrespondent;
  entry->PutCorrespondent(local, MVIA_SMTP, display, "", address.substr(at + 1), "", "", "",
                          local, COPY_TO, "", "", "", ADRESS_PLAIN);
  entry->Ext1 = firstField;
  entry->Ext2 = secondField;
  entry->Handled = 1;
  return entry;
}

// Inserts entries into an address list, each before the first entry that
// sorts after it: by Name for an entry without Ext1, otherwise by Ext1
// followed by Ext2 (bytes compared as unsigned, letter case counting).
// While the list is in order of Ext1 + Ext2, which holds for the lists the
// readers build, the place of an entry with Ext1 is found in an index in
// logarithmic time; otherwise, and for entries without Ext1, the list is
// walked.
class SortedInserter {
 public:
  explicit SortedInserter(CorrespondentList* list) : list_(list) {
    ordered_ = true;
    const std::string* previous = nullptr;
    std::string key;
    for (auto it = list_->begin(); it != list_->end(); ++it) {
      key = PairKey(**it);
      if (previous != nullptr && *previous > key) {
        ordered_ = false;
        break;
      }
      auto placed = index_.emplace(key, it);
      previous = &placed->first;
    }
    if (!ordered_) index_.clear();
  }

  void Insert(CCorrespondent* entry) {
    std::unique_ptr<CCorrespondent> owned(entry);
    if (entry->Ext1.empty()) {
      auto it = list_->begin();
      while (it != list_->end() && !((*it)->Name > entry->Name)) ++it;
      auto placed = list_->insert(it, std::move(owned));
      if (ordered_) KeepIndex(placed);
      return;
    }
    const std::string key = PairKey(*entry);
    if (ordered_) {
      auto after = index_.upper_bound(key);
      auto where = after == index_.end() ? list_->end() : after->second;
      auto placed = list_->insert(where, std::move(owned));
      index_.emplace_hint(after, key, placed);
      return;
    }
    auto it = list_->begin();
    while (it != list_->end() && !(PairKey(**it) > key)) ++it;
    list_->insert(it, std::move(owned));
  }

 private:
  static std::string PairKey(const CCorrespondent& entry) { return entry.Ext1 + entry.Ext2; }

  // After an insertion by Name: the index stays usable only while the list
  // is still in order of Ext1 + Ext2 around the new entry; it is then
  // rebuilt, so that entries of equal keys stand in it in list order.
  void KeepIndex(CorrespondentList::iterator placed) {
    const std::string key = PairKey(**placed);
    bool fits = true;
    if (placed != list_->begin() && PairKey(**std::prev(placed)) > key) fits = false;
    auto next = std::next(placed);
    if (next != list_->end() && key > PairKey(**next)) fits = false;
    index_.clear();
    if (!fits) {
      ordered_ = false;
      return;
    }
    for (auto it = list_->begin(); it != list_->end(); ++it) index_.emplace(PairKey(**it), it);
  }

  CorrespondentList* list_;
  bool ordered_ = false;
  std::multimap<std::string, CorrespondentList::iterator> index_;
};

}  // namespace

// ---------------------------------------------------------------- delivering

int CViaSMTP::PutMessage() { return PutTheMessage(Message); }

int CViaSMTP::PutTheMessage(CMessage* message) {
  if (Service == nullptr || message == nullptr || Service->GatewayPath.empty()) return 0;
  // What makes a deliverable message is checked before anything is
  // written: a message the gateway could not send is refused whole.
  if (message->Recipients.empty() || message->Files.empty()) return 0;
  const CCorrespondent& first = *message->Recipients.front();
  const std::string mailbox = MailboxOf(first.Address);
  const std::string domain = DomainOf(first.Domain);
  if (mailbox.empty() || domain.empty()) return 0;

  // A mail of the pass journal that a killed pass already returned is not
  // returned twice: the journal notes the receipt just before it is
  // published, and a replay completes that publication instead.
  msgkit::PassJournal journal(*Service);
  const std::string& entry = message->JournalEntry;
  const std::string inDir = connectors::GatewayDirectory(Service->GatewayPath, "IN");
  const std::string ext = Service->TypeExtension.empty() ? "TMP" : Service->TypeExtension;
  auto consumeFiles = [&]() {
    for (const auto& owned : message->Files) msgkit::DeleteFileInWorkDirectory(owned->Path);
  };
  std::string noted;
  if (journal.DeliveryNoted(entry, &noted)) {
    std::string finalPath;
    if (platform::Exists(inDir + noted) &&
        connectors::RenameToMHSPath(*Service, inDir + noted, ext, &finalPath) != 0)
      return 0;
    platform::SyncDirectory(platform::DirectoryOf(inDir + noted));
    consumeFiles();
    return 1;
  }

  // The attachments are named after the receipt being written
  // (TGWxxxxx.NEW -> TGWxxxxx.<n>), so that what a killed pass half wrote
  // is known by its name; letters that still name older attachments are
  // drawn again.
  File out;
  std::string newPath;
  std::string letters;
  for (int draw = 0; draw < 20; ++draw) {
    if (connectors::CreateMHSFile(*Service, "NEW", &out, &newPath) != 0) return 0;
    letters = FindFileName(newPath).substr(0, 8);
    std::vector<platform::FileEntry> same;
    platform::FindFiles(inDir, letters + ".*", &same);
    if (same.size() <= 1) break;
    out.Close();
    platform::DeleteFile(newPath);
    newPath.clear();
  }
  if (newPath.empty()) return 0;

  bool ok = true;
  std::vector<std::string> copies;    // attachment copies made in IN/
  std::vector<std::string> consumed;  // the message's files, deleted once sent
  auto put = [&](std::string_view line) { ok = OemPutaline(line, &out) && ok; };

  const CCorrespondent& sender = message->Sender;
  put("FROM:" + connectors::GatewayLineText(sender.Address.empty() ? sender.Name
                                                                   : sender.Address));
  put("TO:<" + mailbox + "@" + domain + ">");
  put("SUBJECT:" + connectors::GatewayLineText(message->Subject) + "\r\n");
  put("BEGIN BODY\r\n\r\n");

  bool attachOpen = false;
  auto attach = [&](const CFileItem& item, const std::string& name, int number) {
    if (!attachOpen) put("BEGIN ATTACH");
    attachOpen = true;
    const std::string copy = inDir + letters + "." + std::to_string(number);
    if (platform::CopyFile(item.Path, copy, /*failIfExists=*/true) != FileCause::none) {
      ok = false;
      return;
    }
    copies.push_back(copy);
    put("<<" + AttachmentLabel(name) + ":" + FindFileName(copy) + ">>");
    consumed.push_back(item.Path);
  };

  int number = 0;
  for (const auto& owned : message->Files) {
    const CFileItem& item = *owned;
    ++number;
    if (!ok) break;
    const std::string name = ItemName(item);
    if (number == 1) {
      if (item.Type == FILE_TEXT) {
        if (platform::FileSize(item.Path) > 0 && !name.empty()) ok = WriteBodyText(item.Path, &out) && ok;
        put("\r\n\r\nEND BODY\r\n");
        consumed.push_back(item.Path);
      } else {
        put("\r\n\r\nEND BODY\r\n");
        attach(item, name, number);
      }
      continue;
    }
    if (platform::FileSize(item.Path) <= 0 || name.empty()) continue;  // kept
    attach(item, name, number);
  }
  if (attachOpen) put("END ATTACH");
  // Whole on the disk (the copies are flushed by CopyFile) before it is
  // published.
  if (!out.Flush()) ok = false;
  if (out.Close() != FileCause::none) ok = false;

  std::string finalPath;
  bool notedNow = false;
  if (ok && !entry.empty()) ok = notedNow = journal.NoteDelivery(entry, FindFileName(newPath));
  if (ok) ok = connectors::RenameToMHSPath(*Service, newPath, ext, &finalPath) == 0;
  if (!ok) {
    if (notedNow) journal.ForgetDelivery(entry);
    platform::DeleteFile(newPath);
    for (const std::string& copy : copies) platform::DeleteFile(copy);
    return 0;
  }
  platform::SyncDirectory(platform::DirectoryOf(finalPath));
  for (const std::string& path : consumed) msgkit::DeleteFileInWorkDirectory(path);
  return 1;
}

bool CViaSMTP::WriteBodyText(const std::string& path, File* out) {
  File in;
  if (OpenRead(&in, path) != 0) return false;
  std::array<char, 65536> buffer{};
  std::string block;
  for (;;) {
    long long got = in.Read(buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) break;
    block.clear();
    for (long long i = 0; i < got; ++i)
      if (buffer[static_cast<std::size_t>(i)] != '\0') block.push_back(buffer[static_cast<std::size_t>(i)]);
    OemAnsiConvert(&block);
    if (!out->Write(block)) return false;
  }
  return out->Write(std::string_view("\r\n"));
}

// ---------------------------------------------------------------- address lists

CorrespondentList* CViaSMTP::DoGetCorrListGlobale(CorrespondentList* list) {
  return ReadAddressList(list, 1);
}

CorrespondentList* CViaSMTP::DoGetCorrListLocale(CorrespondentList* list) {
  return ReadAddressList(list, 0);
}

CorrespondentList* CViaSMTP::ReadAddressList(CorrespondentList* list, int scope) {
  ListScope = scope;
  if (list == nullptr || Service == nullptr) return nullptr;
  SortedInserter inserter(list);

  // The wildcard entries come first, whatever the file holds.
  const std::string& site = Service->Site;
  struct Wildcard {
    unsigned id;
    const char* text;
  };
  for (Wildcard wildcard : {Wildcard{61550, ",,*@%s"}, Wildcard{61551, ",,*@*"},
                            Wildcard{61552, ",,*@*.%s"}}) {
    std::string text = GetString(wildcard.id);
    if (text.empty()) text = wildcard.text;
    std::size_t slot = text.find("%s");
    if (slot != std::string::npos) text.replace(slot, 2, site);
    if (CCorrespondent* entry = ParseListLine(text, ",")) inserter.Insert(entry);
  }

  const std::string& importFile = Service->SvcText24;
  if (importFile.empty() || !platform::Exists(importFile) || platform::IsDirectory(importFile))
    return nullptr;
  File file;
  if (connectors::OpenWithRetry(Service, &file, importFile) != 0) return nullptr;

  const std::string upperSite = msgkit::AnsiUpper(site);
  std::string line;
  std::string pending;
  bool atEnd = false;
  while (ReadListLine(&file, line, pending, &atEnd)) {
    if (scope == 0 && msgkit::AnsiUpper(line).find(upperSite) == std::string::npos) continue;
    if (CCorrespondent* entry = ParseListLine(line, ImportDelimiter)) inserter.Insert(entry);
  }
  return list;
}
