// Sessions, the areas of CORVANE.INI, the user lock, the server test and
// the auto-file generator.
#include "crmail/crsession.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>
#include <unordered_map>

#include "crmail/crstrings.h"
#include "crmail/crtext.h"
#include "crmail/crtrace.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/dirs.h"

namespace crmail {
namespace {

std::mutex tableMutex;
std::unordered_map<std::uintptr_t, std::unique_ptr<Session>>& Table() {
  static auto* table = new std::unordered_map<std::uintptr_t, std::unique_ptr<Session>>;
  return *table;
}
std::uintptr_t nextHandle = 0x10;

std::uintptr_t Key(CrxSession* handle) {
  return reinterpret_cast<std::uintptr_t>(handle);
}

constexpr const char* kIniName = "CORVANE.INI";

// One area line: "<key>:" or else "<key>=", mapped, with its '/'.
// A drive letter makes the line count as missing (reported).
std::string ReadArea(ByteReader& in, long long paragraph, const char* key,
                     Session& session) {
  std::string value;
  std::string colon = std::string(key) + ":";
  std::string equals = std::string(key) + "=";
  if (!ReadKeyText(in, colon, &value, 255, paragraph))
    ReadKeyText(in, equals, &value, 255, paragraph);
  if (value.empty()) return value;
  std::string mapped;
  if (!MapServerPath(value, &mapped)) {
    ReportError(session.handle, session.callback,
                "%s path '%s' has a drive letter, which is not supported", key,
                value.c_str());
    return std::string();
  }
  return WithTrailingSlash(mapped);
}

// Where CORVANE.INI was found, and what tells that it is still the same
// file in the same directory.
struct IniLocation {
  std::string key;        // the environment the search was made in
  std::string directory;  // as FindServerIni returns it
  std::string file;       // the file itself, its name as stored
  platform::FileVersion fileVersion, directoryVersion;
};

std::mutex iniMutex;
IniLocation& LastIni() {
  static auto* last = new IniLocation;
  return *last;
}

// The environment that decides the search (the Windows directory's too).
std::string SearchKey() {
  std::string key;
  for (const char* name :
       {"USERPROFILE", "WINDIR", "XDG_CONFIG_HOME", "HOME", "CRVXINIT", "INIT", "PATH"}) {
    const char* value = std::getenv(name);
    key += value ? value : "\x01";
    key += '\0';
  }
  return key;
}

// FindServerIni, searched once per process while the environment stays
// and the file found and its directory keep their identity, size, times
// and rights (a change of the rights changes the times, and then the
// file's trust is tested again).  *file receives the file's path.
std::optional<std::string> LocateServerIni(std::string* file) {
  const std::string key = SearchKey();
  {
    std::lock_guard<std::mutex> lock(iniMutex);
    const IniLocation& last = LastIni();
    platform::FileVersion fileNow, directoryNow;
    if (!last.key.empty() && last.key == key &&
        platform::VersionOfFile(last.file, &fileNow) && fileNow == last.fileVersion &&
        platform::VersionOfDirectory(platform::DirectoryOf(last.file), &directoryNow) &&
        directoryNow == last.directoryVersion) {
      *file = last.file;
      return last.directory;
    }
  }
  std::optional<std::string> directory = FindServerIni();
  if (!directory) return directory;
  IniLocation found;
  found.key = key;
  found.directory = *directory;
  if (!platform::ResolveExistingPath(*directory + kIniName, &found.file)) found.file.clear();
  *file = found.file.empty() ? *directory + kIniName : found.file;
  // The file's trust is tested again after its versions are taken: a
  // change of its rights after that test makes the next look differ.
  if (!found.file.empty() && platform::VersionOfFile(found.file, &found.fileVersion) &&
      platform::VersionOfDirectory(platform::DirectoryOf(found.file), &found.directoryVersion) &&
      TrustedLocation(found.file)) {
    std::lock_guard<std::mutex> lock(iniMutex);
    LastIni() = std::move(found);
  }
  return directory;
}

char Digit(int value) {
  return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10);
}

std::string ThreeDigits(int n, int radix) {
  std::string s(3, '0');
  for (int i = 2; i >= 0; --i) {
    s[static_cast<std::size_t>(i)] = Digit(n % radix);
    n /= radix;
  }
  return s;
}

}  // namespace

std::string Session::UserArea() const {
  if (userName.empty()) return std::string();
  return allUserArea + userName + "/";
}

Session* FindSession(CrxSession* handle) {
  if (!handle) return nullptr;
  std::lock_guard<std::mutex> lock(tableMutex);
  auto it = Table().find(Key(handle));
  if (it == Table().end()) return nullptr;
  Session* session = it->second.get();
  if (session->marker != kSessionMarker || !session->live) return nullptr;
  return session;
}

CrxSession* ReserveHandle() {
  std::lock_guard<std::mutex> lock(tableMutex);
  std::uintptr_t value = nextHandle;
  nextHandle += 0x10;
  return reinterpret_cast<CrxSession*>(value);
}

void RegisterSession(std::unique_ptr<Session> session) {
  std::lock_guard<std::mutex> lock(tableMutex);
  std::uintptr_t key = Key(session->handle);
  Table()[key] = std::move(session);
}

bool DestroySession(CrxSession* handle) {
  std::unique_ptr<Session> gone;
  {
    std::lock_guard<std::mutex> lock(tableMutex);
    auto it = Table().find(Key(handle));
    if (it == Table().end()) return false;
    gone = std::move(it->second);
    Table().erase(it);
  }
  gone->marker = 0;
  gone->live = false;
  return true;  // `gone` is destroyed outside the table's lock
}

CrResult ReadServerAreas(Session& session) {
  if (session.areasRead) return CR_OK;
  std::string iniPath;
  std::optional<std::string> directory = LocateServerIni(&iniPath);
  if (!directory) {
    if (!std::getenv("CRVXINIT"))
      ReportError(session.handle, session.callback,
                  "CRVXINIT environment variable missing");
    ReportError(session.handle, session.callback, "File %s not found", kIniName);
    return NO_CR_INIT_FILE;
  }
  std::string content;
  if (!ReadWholeShared(10, iniPath, &content)) {
    const std::string path = *directory + kIniName;
    ReportError(session.handle, session.callback, "Cannot open file %s", path.c_str());
    return NO_CR_INIT_FILE;
  }
  MemoryReader file(content);
  MemoryReader* in = &file;
  std::string line;
  if (ClaimIniTraceReading()) {
    long long behind = 0;
    if (FindParagraph(*in, "[API]", &line, &behind)) {
      int trace = TraceEnabled() ? 1 : 0;
      if (ReadKeyFlag(*in, "Trace:", &trace, behind)) SetIniTrace(trace != 0);
      TraceLine(session.handle, "API settings read from CORVANE.INI");
    }
    in->Seek(0);
  }
  long long paragraph = 0;
  if (!FindParagraph(*in, "[SERVER]", &line, &paragraph)) {
    in->Seek(0);
    if (!FindParagraph(*in, "[SERVER-WKN]", &line, &paragraph)) {
      ReportError(session.handle, session.callback,
                  "[SERVER] Paragraph missing from %s file", kIniName);
      return INVALID_CR_INIT_FILE;
    }
  }
  session.allUserArea = ReadArea(*in, paragraph, "AllUserArea", session);
  session.requestArea = ReadArea(*in, paragraph, "RequestArea", session);
  session.systemArea = ReadArea(*in, paragraph, "SystemArea", session);
  session.serverArea = ReadArea(*in, paragraph, "ServerArea", session);
  bool missing = false;
  if (session.systemArea.empty()) {
    ReportError(session.handle, session.callback,
                "SystemArea line missing from %s file", kIniName);
    missing = true;
  }
  if (session.allUserArea.empty()) {
    ReportError(session.handle, session.callback,
                "AllUserArea line missing from %s file", kIniName);
    missing = true;
  }
  if (session.requestArea.empty()) {
    ReportError(session.handle, session.callback,
                "RequestArea line missing from %s file", kIniName);
    return INVALID_CR_INIT_FILE;
  }
  if (missing) return INVALID_CR_INIT_FILE;
  session.areasRead = true;
  return CR_OK;
}

UserNameCheck CheckUserName(const char* name) {
  std::size_t length = name ? std::char_traits<char>::length(name) : 0;
  if (length < 1 || length > 8) return UserNameCheck::badLength;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (!(std::isalnum(c) && c < 128) && c != '_' && c != '-')
      return UserNameCheck::badCharacter;
  }
  return UserNameCheck::ok;
}

CrResult LockUser(Session& session) {
  std::string path = session.allUserArea + session.userName + "/C-DB/CORVANE.LOK";
  if (!platform::Exists(path)) {
    platform::File create;
    create.Open(path, platform::FileAccess::readWrite, platform::FileShare::denyNone,
                platform::FileCreate::openAlways);
    create.Close();
  }
  int osError = 0;
  platform::FileCause cause =
      session.userLock.Open(path, platform::FileAccess::read,
                            platform::FileShare::exclusive,
                            platform::FileCreate::openExisting, &osError);
  if (cause == platform::FileCause::none) return CR_OK;
  if (cause == platform::FileCause::accessDenied && osError == EBUSY) {
    ReportError(session.handle, session.callback,
                "User already logged on - cannot open %s", path.c_str());
  } else {
    ReportError(session.handle, session.callback, "Cannot access file %s",
                path.c_str());
  }
  return CANT_LOG_ON;
}

void UnlockUser(Session& session) {
  if (session.userLock.IsOpen()) session.userLock.Close();
}

bool ServerLockHeld(const std::string& requestArea) {
  // One look at the file's sharing when it is there as named; the open
  // below otherwise (another spelling, or a file that cannot be looked at).
  bool refused = false;
  if (platform::OpenRefusedNow(requestArea + "CORVANE.LOK", platform::FileAccess::read,
                               platform::FileShare::denyWrite, &refused))
    return refused;
  platform::File probe;
  int osError = 0;
  platform::FileCause cause =
      probe.Open(requestArea + "CORVANE.LOK", platform::FileAccess::read,
                 platform::FileShare::denyWrite, platform::FileCreate::openExisting,
                 &osError);
  if (cause == platform::FileCause::none) {
    probe.Close();
    return false;
  }
  // Only another open's sharing says that the server holds the file.
  return cause == platform::FileCause::accessDenied && osError == EBUSY;
}

int MakeAutoFileName(const std::string& directory, const std::string& prefix,
                     const std::string& extension, std::string* name, platform::File* keep,
                     bool lockHeld) {
  // A stem is free when no file of the directory carries it with any
  // extension (the directory's case-folded index, platform/fs.h, not a
  // listing per name).  Every generator, in any process, holds the
  // directory's lock from that test to the creation of the file, so two
  // of them never take one stem, even with two extensions; the creation is
  // create-new, and the stem is counted once more after it, for creators
  // that do not take the lock.
  std::optional<platform::DirectoryLock> lock;
  if (!lockHeld) lock.emplace(directory + "~");

  // The stems of the first two phases (below), looked up at once: one
  // taken then is passed over, and one free then is created without a
  // look of its own (the lock keeps other generators out; the count
  // after the creation catches a creator that does not take it).  A
  // directory that cannot be read is "path not found".
  platform::Clock& clock = platform::CurrentClock();
  const std::int64_t seconds = clock.Now();
  const std::int64_t millis = clock.MonotonicMillis() % 1000;
  const int runStart = static_cast<int>((millis + seconds) % 960) + 40;  // of phase 2
  std::vector<std::string> early;
  early.reserve(61);
  for (int n = 0; n <= 39; ++n) early.push_back("~" + prefix + ThreeDigits(n, 10));
  for (int i = 0, n = runStart; i < 21; ++i) {
    early.push_back("~" + prefix + ThreeDigits(n, 10));
    if (++n >= 1000) n = 40;
  }
  std::vector<bool> earlyUsed;
  if (!platform::StemsInUse(directory, early, &earlyUsed)) return 3;
  // Where a stem of the third phase stands among the early ones (-1: not
  // there): only a stem of three decimal digits can be one of them.
  auto earlyIndex = [&](const std::string& digits) -> int {
    int value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return -1;
      value = value * 10 + (c - '0');
    }
    if (value <= 39) return value;
    const int offset = (value - runStart + 960) % 960;
    return offset < 21 ? 40 + offset : -1;
  };

  // Returns 0 taken, 1 next candidate, or a final generator result + 10.
  // `index` is the stem's place among the early stems, -1 for another.
  auto tryStem = [&](int index, const std::string& digits) -> int {
    if (index >= 0 && earlyUsed[static_cast<std::size_t>(index)]) return 1;
    const std::string stem =
        index >= 0 ? early[static_cast<std::size_t>(index)] : "~" + prefix + digits;
    if (index < 0 && CountStemFiles(directory, stem, 1) != 0) return 1;
    std::string path = directory + stem + "." + extension;
    platform::File file;
    int osError = 0;
    platform::FileCause cause =
        file.Open(path, platform::FileAccess::readWrite, platform::FileShare::exclusive,
                  platform::FileCreate::createNew, &osError);
    if (cause != platform::FileCause::none) {
      if (osError == EEXIST) {
        if (index >= 0) earlyUsed[static_cast<std::size_t>(index)] = true;
        return 1;
      }
      if (osError == ENOENT || osError == ENOTDIR) return 13;
      if (osError == EMFILE || osError == ENFILE) return 12;
      return 15;
    }
    if (CountStemFiles(directory, stem, 2) == 1) {
      if (keep)
        *keep = std::move(file);
      else
        file.Close();
      *name = stem;
      return 0;
    }
    file.Close();
    platform::DeleteFile(path);
    if (index >= 0) earlyUsed[static_cast<std::size_t>(index)] = true;
    return 1;
  };
  auto finish = [](int r) { return r >= 10 ? r - 10 : r; };

  // Phase 1: 000 to 039.
  for (int n = 0; n <= 39; ++n) {
    int r = tryStem(n, std::string());
    if (r != 1) return finish(r);
  }
  // Phase 2: a run of 21 from a time-derived start in 040 to 999.
  for (int i = 0; i < 21; ++i) {
    int r = tryStem(40 + i, std::string());
    if (r != 1) return finish(r);
  }
  // Phase 3: radix 36, 00A to ZZZ, until the start comes round again.
  const int start = static_cast<int>((millis * 53 + seconds) % 46646) + 10;
  int n = start;
  do {
    const std::string digits = ThreeDigits(n, 36);
    int r = tryStem(earlyIndex(digits), digits);
    if (r != 1) return finish(r);
    if (++n >= 46656) n = 10;
  } while (n != start);
  return 4;
}

CrResult CopyToBuffer(const std::string& text, char* buffer, short length) {
  if (!buffer || length < 0 || static_cast<std::size_t>(length) <= text.size())
    return BUFFER_TOO_SMALL;
  text.copy(buffer, text.size());
  buffer[text.size()] = '\0';
  return CR_OK;
}

}  // namespace crmail
