#include "connectors/apilink/viamgwdll.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "connectors/apilink/records.h"
#include "connectors/common/faxletters.h"
#include "connectors/common/fetchorder.h"
#include "connectors/common/gatewaycommon.h"
#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/passjournal.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dirs.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/library.h"
#include "platform/profile.h"

using platform::FileCause;

namespace {

constexpr const char* kResultService = "cptrendu";
constexpr const char* kReceptionService = "reception";
// The DOS-gateway library, as it is opened by name.
constexpr const char* kGatewayLibrary = "libmgw32.so";
// How many numbered names a rename tries when its name is taken.
constexpr int kNameTries = 100;

using connectors::HasControlByte;

// A record file: a regular file directly in the directory (never a
// directory or a symbolic link, which could lead out of it).
bool IsRecordFile(const std::string& directory, const platform::FileEntry& entry) {
  if (entry.directory || entry.name.empty() || HasControlByte(entry.name)) return false;
  std::error_code error;
  std::filesystem::file_status status =
      std::filesystem::symlink_status(directory + entry.name, error);
  return !error && std::filesystem::is_regular_file(status);
}

// The name up to its last dot, and the extension after it ("" without).
void SplitName(const std::string& name, std::string* stem, std::string* ext) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) {
    *stem = name;
    ext->clear();
  } else {
    *stem = name.substr(0, dot);
    *ext = name.substr(dot + 1);
  }
}

// The type text usable in a search pattern: not empty, no separator and no
// wildcard.
bool UsableTypeText(const std::string& type) {
  if (type.empty()) return false;
  for (char c : type)
    if (c == '/' || c == '\\' || c == '*' || c == '?' || static_cast<unsigned char>(c) < 32)
      return false;
  return true;
}

// Renames directory+from to directory+stem+"."+ext, or stem+"-n."+ext when
// that is taken; *to receives the new path.  False when the file stays.
bool RenameUnique(const std::string& directory, const std::string& from,
                  const std::string& stem, const std::string& ext, std::string* to) {
  for (int n = 0; n < kNameTries; ++n) {
    std::string name = stem + (n == 0 ? "" : "-" + std::to_string(n)) + "." + ext;
    int osError = 0;
    FileCause cause = platform::RenameFile(directory + from, directory + name, &osError);
    if (cause == FileCause::none) {
      if (to) *to = directory + name;
      return true;
    }
    if (!(cause == FileCause::accessDenied && osError == EEXIST)) return false;
  }
  return false;
}

// Clears the special attributes (on this platform: the read-only one).
void ResetFileAttributes(const std::string& path) {
  platform::FileEntry info;
  if (platform::GetFileInfo(path, &info) && info.readOnly) platform::SetReadOnly(path, false);
}

}  // namespace

CViaMgwDll::CViaMgwDll(CService* service, CMessage* message)
    : CMovDriver(service, message), FindOldest(0) {
  std::memset(&ResultRecord, 0, sizeof ResultRecord);
  std::memset(&SubmitRecord, 0, sizeof SubmitRecord);
  DriverTag = "PEL";
  if (service == nullptr && message == nullptr) return;
  if (service != nullptr)
    FindOldest = platform::ReadProfileInt(connectors::DriverIniPath(service), "General",
                                          "FindOldestFile", 0);
  LinkOk = 1;
  ClearRecords();
}

CViaMgwDll::~CViaMgwDll() = default;

int CViaMgwDll::TestLiaison() { return LinkOk; }
int CViaMgwDll::TestInstall() { return 1; }
int CViaMgwDll::ADERecipientInAdressBook(CCorrespondent*) { return 1; }
int CViaMgwDll::ADEListRecipientInAdressBook(CorrespondentList*) { return 1; }

std::string CViaMgwDll::GetDriverName() {
  if (Service != nullptr && Service->ServiceName == kResultService) {
    std::string name = GetString(61434);
    return name.empty() ? "Receit service for DOS Gateway" : name;
  }
  std::string name = GetString(61433);
  return name.empty() ? "Incoming service for DOS Gateway" : name;
}

// ---------------------------------------------------------------- records

void CViaMgwDll::ClearRecords() {
  SubmitRecord.user[0] = 0;
  SubmitRecord.email[0] = 0;
  SubmitRecord.station[0] = 0;
  SubmitRecord.status = 0;
  SubmitRecord.pages = 0;
  SubmitRecord.channel = 0;
  ResultRecord.lastTry = 0;
  ResultRecord.duration = 0;
  ResultRecord.tries = 0;
  ResultRecord.faxNumber[0] = 0;
  ResultRecord.station[0] = 0;
  ResultRecord.subject[0] = 0;
}

namespace {
template <std::size_t N>
void CopyField(char (&to)[N], const char (&from)[N]) {
  apilink::CopyRecordText(to, N, N - 1, std::string_view(from, strnlen(from, N)));
}
}  // namespace

void CViaMgwDll::SetResultRecord(const TRORESULT* record) {
  if (record == nullptr) return;
  ResultRecord.ts = record->ts;
  ResultRecord.pages = record->pages;
  ResultRecord.lastTry = record->lastTry;
  ResultRecord.duration = record->duration;
  ResultRecord.messageNumber = record->messageNumber;
  ResultRecord.status = record->status;
  ResultRecord.tries = record->tries;
  CopyField(ResultRecord.user, record->user);
  CopyField(ResultRecord.addressee, record->addressee);
  CopyField(ResultRecord.email, record->email);
  CopyField(ResultRecord.faxNumber, record->faxNumber);
  CopyField(ResultRecord.station, record->station);
  CopyField(ResultRecord.subject, record->subject);
}

void CViaMgwDll::SetSubmitRecord(const _tagInData* record) {
  if (record == nullptr) return;
  SubmitRecord.ts = record->ts;
  SubmitRecord.status = record->status;
  SubmitRecord.pages = record->pages;
  CopyField(SubmitRecord.user, record->user);
  CopyField(SubmitRecord.email, record->email);
  CopyField(SubmitRecord.station, record->station);
}

// ---------------------------------------------------------------- fetching

std::string CViaMgwDll::RecordDirectory() const {
  if (Service == nullptr) return {};
  return AddBackslash(Service->InPath);  // "" for an empty or blank path
}

bool CViaMgwDll::Refuse(const std::string& directory, const std::string& name) {
  std::string stem, ext;
  SplitName(name, &stem, &ext);
  ResetFileAttributes(directory + name);
  return RenameUnique(directory, name, msgkit::AnsiUpper(stem), "PB", nullptr);
}

CViaMgwDll::ReadOutcome CViaMgwDll::ReadRecordFile(const std::string& path, int* result) {
  *result = 0;
  platform::File file;
  int osError = 0;
  FileCause cause = file.Open(path, platform::FileAccess::read, platform::FileShare::exclusive,
                              platform::FileCreate::openExisting, &osError);
  if (cause == FileCause::accessDenied && osError == EBUSY) {
    // Another open holds it (its writer, most likely): wait as the gateway
    // files' opener does, and leave it for a later cycle if it stays held.
    if (OpenRead(&file, path) != 0) return ReadOutcome::kNotNow;
  } else if (cause == FileCause::fileNotFound) {
    return ReadOutcome::kNotNow;  // taken away meanwhile
  } else if (cause != FileCause::none) {
    return ReadOutcome::kRefused;  // a record this user can never read
  }

  std::vector<std::string> lines;
  std::string line;
  while (static_cast<int>(lines.size()) < apilink::kRecordLines && OemReadaLine(&file, &line) >= 0)
    lines.push_back(line);
  file.Close();

  if (static_cast<int>(lines.size()) <= apilink::kSubmitRecordLines) {
    apilink::FillSubmitRecord(lines, &SubmitRecord);
    *result = TroSubmitToMessage(&SubmitRecord, Message);
  } else {
    apilink::FillResultRecord(lines, &ResultRecord);
    // The QS texts belong to this record only: a refused record must not
    // leave them for the next one.
    std::string saved[4] = {Message->QSMessageID, Message->QSMessageStatus, Message->QSAddrNum,
                            Message->QSAddrStatus};
    if (lines.size() >= 14) {
      auto at = [&](std::size_t n) { return n <= lines.size() ? lines[n - 1] : std::string(); };
      Message->QSMessageID = at(14);
      Message->QSMessageStatus = at(15);
      Message->QSAddrNum = at(16);
      Message->QSAddrStatus = at(17);
    }
    *result = TroResultToMessage(&ResultRecord, Message, lines[4].empty() ? 0 : 1);
    if (*result == 0) {
      Message->QSMessageID = saved[0];
      Message->QSMessageStatus = saved[1];
      Message->QSAddrNum = saved[2];
      Message->QSAddrStatus = saved[3];
    }
  }
  return *result != 0 ? ReadOutcome::kMessage : ReadOutcome::kRefused;
}

int CViaMgwDll::GetNextMessage() {
  if (Service == nullptr || Message == nullptr) return 0;
  const std::string directory = RecordDirectory();
  const std::string& type = Service->TypeExtension;
  if (directory.empty() || !UsableTypeText(type)) return 0;
  const std::string markedType = "$" + type.substr(1);

  // A fetched record is kept in the pass journal too, so that a pass
  // killed after handing it on does not hand it on again: the replay of
  // its journal entry finds the note of the hand-over.
  msgkit::PassJournal journal(*Service);
  auto journaled = [&](int result) {
    std::string error;
    journal.Record(Message, {msgkit::PassJournal::FileSource(Service->SvcText33)}, &error);
    return result;
  };

  // A directory that held no record at the last call and is unchanged
  // since holds none now: asked at every cycle, it is not listed again.
  const std::string memoKey = type;
  platform::FileVersion before;
  if (connectors::EmptyDirectoryMemo::Unchanged(directory, memoKey, &before)) return 0;
  bool anyRecord = false;

  // 1. Records fetched in an earlier cycle that the router did not finish
  // (one that the journal holds is the router's to finish from there).
  std::vector<platform::FileEntry> marked;
  platform::FindFiles(directory, "*." + markedType, &marked);
  for (const platform::FileEntry& entry : marked) {
    if (!IsRecordFile(directory, entry)) continue;
    anyRecord = true;
    if (journal.HoldsSources() &&
        journal.IsRecorded(msgkit::PassJournal::FileSource(directory + entry.name)))
      continue;
    int result = 0;
    ReadOutcome outcome = ReadRecordFile(directory + entry.name, &result);
    if (outcome == ReadOutcome::kMessage) {
      Service->SvcText33 = directory + entry.name;
      return journaled(result);
    }
    if (outcome == ReadOutcome::kRefused) Refuse(directory, entry.name);
  }

  // 2. Waiting records.
  std::vector<platform::FileEntry> waiting;
  if (!platform::FindFiles(directory, "*." + type, &waiting)) return 0;
  std::vector<platform::FileEntry> candidates;
  for (const platform::FileEntry& entry : waiting)
    if (IsRecordFile(directory, entry)) candidates.push_back(entry);
  if (!anyRecord && candidates.empty()) {
    connectors::EmptyDirectoryMemo::Remember(directory, memoKey, before);
    return 0;
  }
  if (FindOldest == 1)
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const platform::FileEntry& a, const platform::FileEntry& b) {
                       return a.modified < b.modified;
                     });

  const std::int64_t now = platform::CurrentClock().Now();
  for (const platform::FileEntry& entry : candidates) {
    const std::string path = directory + entry.name;
    if (entry.size == 0) {
      // Possibly not written yet: refused only once it stayed empty.
      if (now - entry.modified >= kEmptyRecordGraceSeconds) Refuse(directory, entry.name);
      continue;
    }
    int result = 0;
    ReadOutcome outcome = ReadRecordFile(path, &result);
    if (outcome == ReadOutcome::kNotNow) continue;
    if (outcome == ReadOutcome::kRefused) {
      Refuse(directory, entry.name);
      continue;
    }
    std::string stem, ext;
    SplitName(entry.name, &stem, &ext);
    ResetFileAttributes(path);
    std::string fetched;
    const std::string fetchedExt = "$" + (ext.empty() ? std::string() : ext.substr(1));
    // When the file cannot be marked, the router's clean-up of SvcText33
    // removes it under its waiting name, so it is not fetched twice.
    Service->SvcText33 = RenameUnique(directory, entry.name, stem, fetchedExt, &fetched)
                             ? fetched
                             : path;
    return journaled(result);
  }
  return 0;
}

// -------------------------------------------------------------- delivering

int CViaMgwDll::PutMessage() { return PutTheMessage() != 0 ? 1 : 0; }

int CViaMgwDll::PutTheMessage() {
  if (Service == nullptr) return 0;
  int flag;
  if (Service->ServiceName == kResultService)
    flag = 1;
  else if (Service->ServiceName == kReceptionService)
    flag = 0;
  else
    return 0;

  if (Message != nullptr) {
    // One call hands the record to the library: a note made the moment it
    // succeeded is what a replay finds.  The message carries its entry as
    // its reference, so that the library, given it again by a pass killed
    // between the call and the note, stores it once.
    msgkit::PassJournal journal(*Service);
    const std::string& entry = Message->JournalEntry;
    if (journal.DeliveryNoted(entry)) return 1;
    if (!entry.empty() && Message->MailRef.empty()) Message->MailRef = entry;
    const bool noted = !entry.empty() && journal.PrepareDelivery(entry, "library");
    int result = TransmetMessage(Message, flag);
    if (result != 0 && noted) journal.CommitDelivery(entry);
    if (result == 0) {
      if (noted) journal.ForgetDelivery(entry);
      KeepUndeliveredRecord();
    }
    return result;
  }

  // A record given through SetResultRecord / SetSubmitRecord: the library
  // is opened by name around the call (one more reference to the library
  // linked at load time; the functions stay the bound ones).
  platform::Library library;
  if (!library.OpenLoaded(kGatewayLibrary) &&
      !library.Open(platform::JoinPath(platform::ProgramDirectory(), kGatewayLibrary)))
    return 0;
  int result = flag == 1 ? TroResult2(&ResultRecord) : TroSubmitToEmail2(&SubmitRecord);
  if (result == 0) return 0;
  ClearRecords();
  return 1;
}

void CViaMgwDll::KeepUndeliveredRecord() {
  const std::string directory = RecordDirectory();
  if (directory.empty() || Service->SvcText33.empty() || !UsableTypeText(Service->TypeExtension))
    return;
  const std::string& fetched = Service->SvcText33;
  // Only a fetched record of this service's own directory.
  if (fetched.compare(0, directory.size(), directory) != 0) return;
  const std::string name = fetched.substr(directory.size());
  if (name.empty() || name.find('/') != std::string::npos) return;
  std::string stem, ext;
  SplitName(name, &stem, &ext);
  if (!msgkit::AnsiEqualNoCase(ext, "$" + Service->TypeExtension.substr(1))) return;
  if (Refuse(directory, name)) Service->SvcText33.clear();
}

// ---------------------------------------------------------- letters, dates

void CViaMgwDll::GetDateTime(std::string* date, std::string* time) {
  if (Message == nullptr) return;
  connectors::DateTimeTexts(Message->DateTime, date, time);
}

void CViaMgwDll::SetDateTime(std::string& date, std::string&) {
  if (Message == nullptr) return;
  std::string unread;  // the time is read from the date text alone
  Message->SetDateTime(date, unread);
}

char CViaMgwDll::GetPriority() {
  return connectors::PriorityLetter(Message ? Message->Priority : 0);
}

void CViaMgwDll::SetPriority(char priority) {
  if (Message) Message->Priority = connectors::PriorityFromLetter(priority);
}

char CViaMgwDll::GetStatus() { return connectors::StatusLetter(Message ? Message->Status : 0); }

void CViaMgwDll::SetStatus(char status) {
  if (Message) Message->Status = connectors::StatusFromLetter(status);
}
