// Message lists, their updates and the history lines; the exports that read
// them (CrxCheckNewMsgStatus, CrxGetMsgInfo, CrxGetMsgList,
// CrxGetMsgHistory).
#include "crmail/crlists.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>


#include "crmail/crsession.h"
#include "crmail/crstrings.h"
#include "crmail/crtrace.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/fs.h"

static_assert(sizeof(CRMSGINFO) == 52, "CRMSGINFO layout");
static_assert(sizeof(CRMSGINFOEX) == 114, "CRMSGINFOEX layout");
static_assert(sizeof(CRMSGHISTORY) == 80, "CRMSGHISTORY layout");
static_assert(sizeof(CRMSGHISTORYEX) == 94, "CRMSGHISTORYEX layout");

namespace crmail {
namespace {

constexpr int kListWait = 10;
constexpr std::int64_t kWatchRefreshSeconds = 120;

std::atomic<void (*)()> updateHook{nullptr};

struct StatusName {
  const char* text;
  short code;
};
constexpr StatusName kStatuses[] = {
    {"Su", 1}, {"Ad", 1}, {"He", 2},  {"WT", 3},  {"Wa", 4},  {"Pr", 6},
    {"Co", 7}, {"Se", 8}, {"Sc", 9},  {"Ab", 10}, {"Re", 11}, {"WD", 12},
    {"Sr", 13}, {"Ar", 14}, {"OK", 30}, {"Fa", 31},
};

struct RouteName {
  const char* name;
  short code;
};
constexpr RouteName kRoutes[] = {
    {"FAX-ANY", 100}, {"PRINTER-ANY", 101}, {"FAX-PRINTER-ANY", 102},
    {"HP-PRINTER-ANY", 103}, {"PS-PRINTER-ANY", 104}, {"LAN-ANY", 105},
    {"PREVIEW-ANY", 106}, {"SMS-ANY", 107}, {"none", 0}, {"BINARY", 1},
    {"FAX", 2}, {"FAX-FINE", 3}, {"FAX-SFINE", 4}, {"HQFAX", 5},
    {"FAX-ASCII", 6}, {"EMAIL", 7}, {"PS-PRINTER", 8}, {"HP-PRINTER-DRAFT", 10},
    {"HP-PRINTER", 11}, {"SCAN", 13}, {"SCAN-FINE", 14}, {"SCAN-SUPERFINE", 15},
    {"FAX-PRINTER", 16}, {"FAX-PRINTER-FINE", 17}, {"FAX-PRINTER-SFINE", 18},
    {"LAN", 19}, {"LAN-FINE", 20}, {"LAN-SUPERFINE", 21}, {"PREVIEW", 22},
    {"PREVIEW-FINE", 23}, {"PREVIEW-SUPERFINE", 24}, {"PREVIEW-ASCII", 27},
    {"SMS", 25}, {"DIAL-INTERNAL", 31}, {"FAX-INCOMING", 30}, {"SMS-INCOMING", 29},
};

struct HistoryKeyword {
  const char* keyword;
  int kind;
};
constexpr HistoryKeyword kHistoryKeywords[] = {
    {"SentOK:", 1}, {"RecdOK:", 2}, {"ScanOK:", 3}, {"SentEr:", 4},
    {"RecdEr:", 5}, {"ScanEr:", 6}, {"Tried:", 7}, {"RouterSub:", 8},
    {"RouterAcc:", 9}, {"RouterErr:", 10},
};

bool IsDocumentLine(const std::string& line) { return EqualsNoCase(line, "[DOCUMENT]"); }

// Moves the reader to the next "[DOCUMENT]" line (or the end).
void SkipToNextDocument(MemoryReader& in) {
  std::string line;
  long long start = 0;
  while (ReadTextLine(in, &line, kLineLength, &start)) {
    if (IsDocumentLine(line)) {
      in.Seek(start);
      return;
    }
  }
}

// The value of `key` among the lines [from, to) of a paragraph.
bool KeyValueIn(std::string_view list, long long from, long long to, std::string_view key,
                std::string* value) {
  MemoryReader in(list.substr(0, static_cast<std::size_t>(to)));
  in.Seek(from);
  std::string line;
  while (ReadTextLine(in, &line)) {
    if (!line.empty() && line[0] == '[') return false;
    if (BeginsNoCase(line, key)) {
      auto v = ValueOf(line);
      *value = v ? std::string(*v) : std::string();
      return true;
    }
  }
  return false;
}

const char* DirectoryWord(short directory) {
  return directory == 1 ? "C-OUT" : directory == 2 ? "C-IN" : "???";
}

// The directory of a session for 1 (out) or 2 (in).
const std::string& SessionDirectory(const Session& session, short directory) {
  return directory == 1 ? session.outDirectory : session.inDirectory;
}

void ForgetListNames(const std::string& path);

CrResult ReplaceList(Session& session, const std::string& path, const std::string& text) {
  if (void (*hook)() = updateHook.load()) hook();
  ForgetListNames(path);
  std::string error;
  if (!platform::ReplaceFileContents(path, text, 0644, &error)) {
    ReportError(session.handle, session.callback, "Unable to replace file %s", path.c_str());
    return MSGDIR_ACCESS_ERROR;
  }
  return CR_OK;
}

// Holds what an update needs: the directory lock and the list's text.
struct ListUpdate {
  // `lockHeld`: the caller holds the directory lock already.
  explicit ListUpdate(const std::string& path, bool lockHeld = false) {
    if (!lockHeld) lock.emplace(path);
  }
  std::optional<platform::DirectoryLock> lock;
  std::unique_ptr<SharedFile> file;
  std::string text;
};

CrResult OpenForUpdate(Session& session, const std::string& path, bool createMissing,
                       ListUpdate* update) {
  // Readers are never locked out: the directory lock keeps writers apart,
  // and the new list arrives by rename.
  if (createMissing && !platform::Exists(path)) {
    update->text.clear();
    return CR_OK;
  }
  update->file = OpenShared(kListWait, path, "rb");
  if (!update->file || !update->file->Seek(0) || !update->file->ReadAll(&update->text)) {
    ReportError(session.handle, session.callback, "Error opening file %s", path.c_str());
    return MSGDIR_OPEN_ERROR;
  }
  return CR_OK;
}

// The names of the entries of the lists this process added to, each with
// the version of the list file it describes.  A list changes only under
// its directory lock, by an append (new size and times) or by a rename
// over it (new file): while the version stays, the names stay, and an
// addition need not read and parse the whole list to find a duplicate.
struct ListNames {
  platform::FileVersion version;
  std::unordered_set<std::string> names;  // upper case
  // The list of this version ends with a line end (or is empty): known
  // from its text as read, or from the entry this process appended last.
  bool endsLine = false;
};

// What the kept names tell of the list's end, for an append that then
// needs neither its length nor its last byte from the file.
struct ListEnd {
  bool known = false;
  long long length = 0;
  bool endsLine = false;
};

constexpr std::size_t kListNamesLimit = 16;
std::mutex g_listNamesMutex;
std::unordered_map<std::string, ListNames> g_listNames;

void ForgetListNames(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_listNamesMutex);
  g_listNames.erase(path);
}

// The names of `text` (the list at `path` as read now); false when an entry
// is damaged: then the names are not kept and lookups read the list.
bool RememberListNames(const std::string& path, const std::string& text) {
  ListNames names;
  if (!platform::VersionOfFile(path, &names.version)) return false;
  names.endsLine = static_cast<std::int64_t>(text.size()) == names.version.size &&
                   (text.empty() || text.back() == '\n');
  MemoryReader in(text);
  ListEntry entry;
  std::string damage;
  for (;;) {
    CrResult result = ReadListEntry(in, text, &entry, &damage);
    if (result == MESSAGE_NOT_FOUND) break;
    if (result != CR_OK) {
      ForgetListNames(path);
      return false;
    }
    names.names.insert(entry.name);
  }
  std::lock_guard<std::mutex> lock(g_listNamesMutex);
  if (g_listNames.size() >= kListNamesLimit && g_listNames.count(path) == 0) g_listNames.clear();
  g_listNames[path] = std::move(names);
  return true;
}

// 1 when the kept names of the list (still of the same version) hold
// `name`, 0 when they do not, -1 when none are kept for this version.
// *end tells the list's length and whether it ends with a line end when
// the kept names know it (the list is then as it was when they were kept).
int KeptNameListed(const std::string& path, const std::string& name, ListEnd* end) {
  *end = ListEnd();
  platform::FileVersion now;
  if (!platform::VersionOfFile(path, &now)) return -1;
  std::lock_guard<std::mutex> lock(g_listNamesMutex);
  auto it = g_listNames.find(path);
  if (it == g_listNames.end() || !(it->second.version == now)) return -1;
  if (it->second.endsLine) *end = ListEnd{true, now.size, true};
  return it->second.names.count(name) ? 1 : 0;
}

// The page size within which one write is never cut short by a kill: the
// kernel copies a write into the file page by page and gives up between
// pages only.
constexpr std::size_t kAppendPage = 4096;

// Appends one whole entry to the list at `path` (the directory lock held).
// The write is a single one that never puts the entry across a page
// boundary: when it would cross one, empty lines go before it up to the
// boundary, so a kill during the write leaves at most those empty lines,
// never part of an entry.  Synced before it returns.  False when the list
// cannot be appended to (the caller then replaces it whole).  `end`, when
// known, gives the list's length and last line end (the directory lock
// keeps the list as the kept names saw it), so neither is read again.
bool AppendListEntry(const std::string& path, const std::string& entry, const ListEnd& end) {
  if (entry.size() > kAppendPage) return false;
  // Written only, unless its last byte must be read to know how it ends.
  platform::File file;
  if (file.Open(path, end.known ? platform::FileAccess::write : platform::FileAccess::readWrite,
                platform::FileShare::denyNone,
                platform::FileCreate::openExisting) != platform::FileCause::none)
    return false;
  const long long length = end.known ? end.length : file.Length();
  if (length < 0) return false;
  std::string text;
  if (end.known) {
    if (!end.endsLine) text = "\r\n";
  } else if (length > 0) {
    char last = 0;
    if (file.Seek(length - 1) < 0 || file.Read(&last, 1) != 1) return false;
    if (last != '\n') text = "\r\n";  // a list whose last line has no end
  }
  const std::size_t start = static_cast<std::size_t>(length) + text.size();
  const std::size_t inPage = start % kAppendPage;
  if (inPage + entry.size() > kAppendPage) {
    std::size_t pad = kAppendPage - inPage;
    if (pad % 2 == 1) {
      text += "\n";
      --pad;
    }
    for (; pad > 0; pad -= 2) text += "\r\n";
  }
  text += entry;
  if ((end.known ? file.Seek(length) : file.SeekToEnd()) < 0 || !file.Write(text) ||
      !file.Flush()) {
    // A failed write leaves whole lines at most: cut the list back.
    file.SetLength(length);
    return false;
  }
  return file.Close() == platform::FileCause::none;
}

}  // namespace

bool ValidMessageName(const char* name) {
  if (!name) return false;
  std::size_t length = std::strlen(name);
  if (length < 1 || length > 8) return false;
  for (const char* p = name; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c < 32 || c == 127 || std::strchr("*?/\\:.", c)) return false;
  }
  return true;
}

bool IsListName(const char* name) { return name && EqualsNoCase(name, "MSGDIR"); }

short StatusCode(std::string_view status, bool preview) {
  for (const StatusName& s : kStatuses) {
    if (EqualsNoCase(status, s.text)) {
      if (preview && (s.code == 30 || s.code == 31)) return static_cast<short>(s.code + 2);
      return s.code;
    }
  }
  return 0;
}

CrResult ReadListEntry(MemoryReader& in, std::string_view list, ListEntry* entry,
                       std::string* damage) {
  std::string line;
  long long start = 0;
  for (;;) {
    if (!ReadTextLine(in, &line, kLineLength, &start)) return MESSAGE_NOT_FOUND;
    if (IsDocumentLine(line)) break;
  }
  *entry = ListEntry();
  entry->start = start;
  const long long body = in.Tell();
  SkipToNextDocument(in);
  entry->end = in.Tell();
  auto fail = [&](const char* text) {
    *damage = text;
    in.Seek(entry->end);
    return MSGDIR_FORMAT_ERROR;
  };
  // The paragraphs of this entry: [DOCUMENT] up to the next paragraph line,
  // and [MESSAGE] up to its next one.
  long long documentEnd = entry->end, messageStart = -1, messageEnd = entry->end;
  {
    MemoryReader scan(list.substr(0, static_cast<std::size_t>(entry->end)));
    scan.Seek(body);
    long long lineStart = 0;
    while (ReadTextLine(scan, &line, kLineLength, &lineStart)) {
      if (line.empty() || line[0] != '[') continue;
      if (documentEnd == entry->end) documentEnd = lineStart;
      if (messageStart >= 0) {
        messageEnd = lineStart;
        break;
      }
      if (EqualsNoCase(line, "[MESSAGE]")) messageStart = scan.Tell();
    }
  }
  std::string value;
  if (!KeyValueIn(list, body, documentEnd, "File:", &value))
    return fail("[DOCUMENT] File: line missing or invalid");
  std::string_view file = PathFileName(value);
  std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot < 1 || dot > 8)
    return fail("[DOCUMENT] File: line missing or invalid");
  entry->name = UpperCase(file.substr(0, dot));
  if (!KeyValueIn(list, body, documentEnd, "Comment:", &value))
    return fail("[DOCUMENT] Comment: line missing or invalid");
  entry->comment = value.substr(0, kCommentLength);
  if (messageStart < 0) return fail("[MESSAGE] paragraph missing");
  std::string type;
  if (!KeyValueIn(list, messageStart, messageEnd, "Type:", &type))
    return fail("[MESSAGE] Type: line missing or invalid");
  if (!KeyValueIn(list, messageStart, messageEnd, "Status:", &value) || value.size() != 2)
    return fail("[MESSAGE] Status: line missing or invalid");
  entry->status = StatusCode(value, EqualsNoCase(type, "PREVIEW"));
  if (KeyValueIn(list, messageStart, messageEnd, "Subject:", &value))
    entry->subject = value.substr(0, kSubjectLength);
  in.Seek(entry->end);
  return CR_OK;
}

CrResult FindMessageEntry(Session* session, std::string_view list, const std::string& name,
                          ListEntry* entry) {
  MemoryReader in(list);
  std::string damage;
  bool reported = false;
  for (;;) {
    const long long at = in.Tell();
    CrResult result = ReadListEntry(in, list, entry, &damage);
    if (result == CR_OK) {
      if (EqualsNoCase(entry->name, name)) return CR_OK;
      continue;
    }
    if (result == MESSAGE_NOT_FOUND) return result;
    // A damaged entry: it fails the lookup only when it is the one sought
    // (its File: line still names it).
    std::string fileValue;
    MemoryReader again(list);
    again.Seek(at);
    std::string line;
    while (ReadTextLine(again, &line) && !IsDocumentLine(line)) {
    }
    long long body = again.Tell();
    if (KeyValueIn(list, body, entry->end, "File:", &fileValue)) {
      std::string_view file = PathFileName(fileValue);
      std::size_t dot = file.rfind('.');
      if (EqualsNoCase(file.substr(0, dot), name)) {
        if (session) ReportText(session->handle, session->callback, damage);
        return MSGDIR_FORMAT_ERROR;
      }
    }
    if (session && !reported) {
      ReportText(session->handle, session->callback, damage);
      reported = true;
    }
  }
}

std::string ListHeader(bool sendDirectory) {
  return std::string("[CORVANE]\r\nType: ") + (sendDirectory ? "SendDir" : "ReceiveDir") +
         "\r\nRevision: A\r\n";
}

std::string ListEntryText(const std::string& name, short format, const char* comment,
                          const std::string& subject) {
  std::string text = "\r\n[DOCUMENT]\r\nFile: " + name + "." + FormatExtension(format) +
                     "\r\nComment: " +
                     (comment ? OneLine(comment) : std::string("(submitted from API)")) +
                     "\r\n[MESSAGE]\r\nAssocFile:\r\nFormat: " + FormatName(format) +
                     "\r\nAccepted: 00-00-00 00:00:00\r\nType: SEND\r\nStatus: Su\r\n"
                     "UserStatus: Aw\r\nSubject: " +
                     OneLine(subject) + "\r\n";
  return text;
}

CrResult ReadList(Session& session, const std::string& directory, std::string* list) {
  const std::string path = ListPath(directory);
  auto file = OpenShared(kListWait, path, "rb");
  if (!file || !file->ReadAll(list)) {
    ReportError(session.handle, session.callback, "Unable to open file %s", path.c_str());
    return MSGDIR_OPEN_ERROR;
  }
  return CR_OK;
}

CrResult AddMessageEntry(Session& session, const std::string& directory,
                         const std::string& name, short format, const char* comment,
                         const std::string& subject, bool lockHeld) {
  const std::string path = ListPath(directory);
  ListUpdate update(path, lockHeld);
  // The lookup runs under the same lock as the append, so two clients
  // never list one name twice.  The names of a list that has not changed
  // since this process last added to it are known without reading it.
  const std::string upper = UpperCase(name);
  ListEnd end;
  int listed = KeptNameListed(path, upper, &end);
  if (listed < 0) {
    CrResult result = OpenForUpdate(session, path, false, &update);
    if (result != CR_OK) return result;
    update.file.reset();
    if (RememberListNames(path, update.text)) {
      listed = KeptNameListed(path, upper, &end);
    } else {
      ListEntry existing;
      result = FindMessageEntry(&session, update.text, name, &existing);
      if (result != MESSAGE_NOT_FOUND && result != CR_OK && result != MSGDIR_FORMAT_ERROR)
        return result;
      listed = result == MESSAGE_NOT_FOUND ? 0 : 1;
    }
  }
  if (listed == 1) {
    ReportError(session.handle, session.callback, "Message %s already in info file",
                name.c_str());
    return MESSAGE_ALREADY_EXISTS;
  }
  // One whole entry appended; the list is rewritten only when it cannot be
  // appended to.
  const std::string entry = ListEntryText(name, format, comment, subject);
  if (void (*hook)() = updateHook.load()) hook();
  if (AppendListEntry(path, entry, end)) {
    platform::FileVersion before;
    std::lock_guard<std::mutex> lock(g_listNamesMutex);
    auto it = g_listNames.find(path);
    if (it != g_listNames.end() && platform::VersionOfFile(path, &before)) {
      it->second.version = before;
      it->second.names.insert(upper);
      it->second.endsLine = true;  // the entry ends with its line end
    }
    return CR_OK;
  }
  ForgetListNames(path);
  if (update.text.empty() && platform::FileSize(path) != 0) {
    CrResult result = OpenForUpdate(session, path, false, &update);
    if (result != CR_OK) return result;
  }
  std::string text = update.text;
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  text += entry;
  return ReplaceList(session, path, text);
}

CrResult RemoveMessageEntry(Session& session, const std::string& directory,
                            const std::string& name, bool forceRemove) {
  const std::string path = ListPath(directory);
  ListUpdate update(path);
  CrResult result = OpenForUpdate(session, path, false, &update);
  if (result != CR_OK) return result;
  ListEntry entry;
  result = FindMessageEntry(&session, update.text, name, &entry);
  if (result == MESSAGE_NOT_FOUND) {
    ReportError(session.handle, session.callback, "Message %s not found", name.c_str());
    return result;
  }
  if (result != CR_OK) return result;
  if (!forceRemove && !IsCompleted(entry.status)) {
    ReportError(session.handle, session.callback, "Message %s not completed", name.c_str());
    return MESSAGE_NOT_COMPLETED;
  }
  // The entry goes with the empty lines before it; the next entry keeps
  // its own, so removing undoes an add exactly.
  const std::string& old = update.text;
  auto backOverEmptyLines = [&](std::size_t at) {
    for (;;) {
      if (at >= 2 && old.compare(at - 2, 2, "\r\n") == 0 && at >= 3 &&
          (old[at - 3] == '\n'))
        at -= 2;
      else if (at >= 2 && old[at - 1] == '\n' && old[at - 2] == '\n')
        at -= 1;
      else
        return at;
    }
  };
  std::size_t from = backOverEmptyLines(static_cast<std::size_t>(entry.start));
  std::size_t to = static_cast<std::size_t>(entry.end);
  if (to < old.size()) to = backOverEmptyLines(to);
  std::string text = old.substr(0, from) + old.substr(to);
  return ReplaceList(session, path, text);
}

CrResult ResetMessageList(Session& session, const std::string& directory, bool sendDirectory) {
  const std::string path = ListPath(directory);
  ListUpdate update(path);
  CrResult result = OpenForUpdate(session, path, true, &update);
  if (result != CR_OK) return result;
  return ReplaceList(session, path, ListHeader(sendDirectory));
}

void SetListUpdateHook(void (*hook)()) { updateHook.store(hook); }

int HistoryKind(std::string_view line, bool allKinds, std::size_t* keywordLength) {
  for (const HistoryKeyword& k : kHistoryKeywords) {
    if (BeginsNoCase(line, k.keyword)) {
      if (k.kind >= 7 && !allKinds) return 0;
      *keywordLength = std::strlen(k.keyword);
      return k.kind;
    }
  }
  return 0;
}

short RouteCode(std::string_view route) {
  for (const RouteName& r : kRoutes)
    if (EqualsNoCase(route, r.name)) return r.code;
  return 0;
}

namespace {

// Three numbers separated by `separator`; false unless all three read.
bool ThreeNumbers(const std::string& word, char separator, long* a, long* b, long* c) {
  const char* p = word.c_str();
  char* end = nullptr;
  long* out[3] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (*p != separator) return false;
      ++p;
    }
    if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '-') return false;
    *out[i] = std::strtol(p, &end, 10);
    if (end == p) return false;
    p = end;
  }
  return *p == '\0';
}

}  // namespace

void ParseHistoryWords(std::string_view words, CRMSGHISTORYEX* record) {
  std::vector<std::string> w(11);
  std::size_t pos = 0;
  while (pos < words.size() && (words[pos] == ' ' || words[pos] == '\t')) ++pos;
  for (int i = 0; i < 11 && pos != std::string_view::npos && pos < words.size(); ++i) {
    Word word = NextWord(words.substr(pos));
    std::string text(word.text);
    if (text.size() >= 1 && text.front() == '"') {
      text.erase(0, 1);
      if (!text.empty() && text.back() == '"') text.pop_back();
    }
    w[static_cast<std::size_t>(i)] = text;
    pos = word.next == std::string_view::npos ? std::string_view::npos : pos + word.next;
  }
  long a = 0, b = 0, c = 0;
  if (ThreeNumbers(w[0], '-', &a, &b, &c) && a >= 0 && a <= 99 && b >= 1 && b <= 12 &&
      c >= 1 && c <= 31) {
    record->year = static_cast<int16_t>(a < 80 ? 2000 + a : 1900 + a);
    record->month = static_cast<int16_t>(b);
    record->day = static_cast<int16_t>(c);
  }
  if (ThreeNumbers(w[1], ':', &a, &b, &c) && a >= 0 && a <= 23 && b >= 0 && b <= 59 &&
      c >= 0 && c <= 59) {
    record->hour = static_cast<int16_t>(a);
    record->minute = static_cast<int16_t>(b);
    record->second = static_cast<int16_t>(c);
  }
  record->itemNumber = static_cast<int16_t>(std::atoi(w[2].c_str()));
  record->routeCode = RouteCode(w[4]);
  CopyField(record->text, sizeof record->text, w[5]);
  record->code = w[6].rfind('<', 0) == 0
                     ? static_cast<int16_t>(ParseHex(std::string_view(w[6]).substr(1)))
                     : 0;
  record->count = static_cast<int16_t>(std::atoi(w[7].c_str()));
  if (ThreeNumbers(w[8], ':', &a, &b, &c) && a >= 0 && b >= 0 && b <= 59 && c >= 0 &&
      c <= 59)
    // Kept in 16 bits; the sum is taken without sign so that hours too
    // large for a long (a damaged line) wrap instead of overflowing.
    record->duration = static_cast<int16_t>(static_cast<uint16_t>(
        static_cast<unsigned long>(a) * 3600u + static_cast<unsigned long>(b) * 60u +
        static_cast<unsigned long>(c)));
  CopyField(record->firstName, sizeof record->firstName, w[9]);
  CopyField(record->secondName, sizeof record->secondName, w[10]);
}

}  // namespace crmail

using namespace crmail;

namespace {

// The checks the list exports share: handle, user, directory 1 or 2.
CrResult CheckListCall(CrxSession* handle, short directory, Session** out) {
  Session* session = FindSession(handle);
  if (!session) return NOT_INITIALISED;
  if (session->userName.empty()) return NO_USER_IN_SESSION;
  if (directory != 1 && directory != 2) {
    ReportError(handle, session->callback, "Message directory parameter invalid");
    return INVALID_PARAMETERS;
  }
  *out = session;
  return CR_OK;
}

void FillInfo(const ListEntry& entry, CRMSGINFO* info) {
  std::memset(info, 0, sizeof *info);
  CopyField(info->name, sizeof info->name, entry.name);
  CopyField(info->comment, sizeof info->comment, entry.comment);
  info->status = entry.status;
}

}  // namespace

extern "C" {

CRX_API uint16_t CrxCheckNewMsgStatus(CrxSession* handle, short directory, short* changed) {
  TraceLine(handle, "CrxCheckNewMsgStatus - '%s'", DirectoryWord(directory));
  Session* session = nullptr;
  CrResult result = CheckListCall(handle, directory, &session);
  if (result != CR_OK) return result;
  std::int64_t& stamp = directory == 1 ? session->outCheckStamp : session->inCheckStamp;
  std::int64_t& checked = directory == 1 ? session->outCheckTime : session->inCheckTime;
  if (!changed) {
    stamp = 0;
    checked = 0;
    return CR_OK;
  }
  const std::string path = ListPath(SessionDirectory(*session, directory));
  const std::int64_t modified = platform::FileModified(path);
  if (modified < 0) {
    ReportError(handle, session->callback, "Unable to access file %s", path.c_str());
    return MSGDIR_ACCESS_ERROR;
  }
  const std::int64_t now = platform::CurrentClock().Now();
  if (modified != stamp || now - checked > kWatchRefreshSeconds || now < checked) {
    *changed = 1;
    stamp = modified;
    checked = now;
  } else {
    *changed = 0;
  }
  TraceLine(handle, "...CrxCheckNewMsgStatus - return OK");
  return CR_OK;
}

CRX_API uint16_t CrxGetMsgInfo(CrxSession* handle, short directory, const char* name,
                               CRMSGINFO* info) {
  TraceLine(handle, "CrxGetMsgInfo - '%s\\%s.CTL'", DirectoryWord(directory),
            name ? name : "");
  Session* session = FindSession(handle);
  if (!session) return NOT_INITIALISED;
  if (session->userName.empty()) return NO_USER_IN_SESSION;
  if (!ValidMessageName(name)) {
    ReportError(handle, session->callback, "Body name invalid");
    return INVALID_PARAMETERS;
  }
  CrResult result = CheckListCall(handle, directory, &session);
  if (result != CR_OK) return result;
  std::string list;
  result = ReadList(*session, SessionDirectory(*session, directory), &list);
  if (result != CR_OK) return result;
  ListEntry entry;
  result = FindMessageEntry(session, list, name, &entry);
  if (result != CR_OK) return result;
  if (info) FillInfo(entry, info);
  TraceLine(handle, "...CrxGetMsgInfo - return OK");
  return CR_OK;
}

CRX_API uint16_t CrxGetMsgList(CrxSession* handle, short directory, short maxEntries,
                               short* count, CRMSGINFO* list) {
  TraceLine(handle, "CrxGetMsgList - '%s', MaxEntries = %d", DirectoryWord(directory),
            maxEntries);
  Session* session = nullptr;
  CrResult result = CheckListCall(handle, directory, &session);
  if (result != CR_OK) return result;
  if (maxEntries < 0) {
    ReportError(handle, session->callback, "Invalid parameters");
    return INVALID_PARAMETERS;
  }
  std::string text;
  result = ReadList(*session, SessionDirectory(*session, directory), &text);
  if (result != CR_OK) return result;
  std::vector<ListEntry> kept;
  kept.reserve(static_cast<std::size_t>(maxEntries));
  MemoryReader in(text);
  short found = 0;
  for (;;) {
    ListEntry entry;
    std::string damage;
    result = ReadListEntry(in, text, &entry, &damage);
    if (result == MESSAGE_NOT_FOUND) break;
    if (result != CR_OK) {
      ReportText(handle, session->callback, damage);
      if (count) *count = found;
      return result;
    }
    if (found < maxEntries) kept.push_back(std::move(entry));
    if (found < SHRT_MAX) ++found;
  }
  if (count) *count = found;
  if (list)
    for (std::size_t i = 0; i < kept.size(); ++i) FillInfo(kept[i], &list[i]);
  TraceLine(handle, "...CrxGetMsgList - return OK");
  return CR_OK;
}

CRX_API uint16_t CrxGetMsgHistory(CrxSession* handle, short directory, const char* name,
                                  short itemFilter, short allKinds, short maxEntries,
                                  short* count, void* /*reserved*/, CRMSGHISTORY* history) {
  TraceLine(handle, "CrxGetMsgHistory - '%s\\%s.CTL', MaxEntries = %d",
            DirectoryWord(directory == 1 ? 1 : 2), name ? name : "", maxEntries);
  Session* session = FindSession(handle);
  if (!session) return NOT_INITIALISED;
  if (session->userName.empty()) return NO_USER_IN_SESSION;
  if (!ValidMessageName(name)) {
    ReportError(handle, session->callback, "Body name invalid");
    return INVALID_PARAMETERS;
  }
  if (IsListName(name)) {
    ReportError(handle, session->callback, "Message name %s not valid", name);
    return INVALID_PARAMETERS;
  }
  if (maxEntries < 0) {
    ReportError(handle, session->callback, "Invalid parameters");
    return INVALID_PARAMETERS;
  }
  const std::string path =
      SessionDirectory(*session, directory == 1 ? 1 : 2) + UpperCase(name) + ".CTL";
  platform::FileCause cause = platform::FileCause::none;
  auto file = OpenShared(kListWait, path, "rb", &cause);
  if (!file) {
    if (!platform::Exists(path)) {
      ReportError(handle, session->callback, "Control file %s not found", path.c_str());
      return MESSAGE_NOT_FOUND;
    }
    ReportError(handle, session->callback, "Unable to open file %s", path.c_str());
    return CONTROL_FILE_OPEN_ERROR;
  }
  std::vector<CRMSGHISTORY> kept;
  kept.reserve(static_cast<std::size_t>(maxEntries));
  short found = 0;
  std::string line;
  if (FindParagraph(*file, "[HISTORY]", &line)) {
    while (ReadTextLine(*file, &line)) {
      if (!line.empty() && line[0] == '[') break;
      if (line.empty() || line[0] == ' ' || line[0] == ';') continue;
      std::size_t keyword = 0;
      const int kind = HistoryKind(line, allKinds != 0, &keyword);
      if (kind == 0) continue;
      CRMSGHISTORYEX record;
      std::memset(&record, 0, sizeof record);
      record.kind = static_cast<int16_t>(kind);
      ParseHistoryWords(std::string_view(line).substr(keyword), &record);
      if (itemFilter != 0 && record.itemNumber != itemFilter) continue;
      if (found < maxEntries) {
        CRMSGHISTORY shortRecord;
        std::memcpy(&shortRecord, &record, sizeof shortRecord - 1);
        shortRecord.filler2 = 0;
        kept.push_back(shortRecord);
      }
      if (found < SHRT_MAX) ++found;
    }
  }
  file->Close();
  if (count) *count = found;
  if (history) std::memcpy(history, kept.data(), kept.size() * sizeof(CRMSGHISTORY));
  TraceLine(handle, "...CrxGetMsgHistory - return OK");
  return CR_OK;
}

}  // extern "C"
