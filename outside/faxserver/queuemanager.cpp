// The stand-in's queue manager: request files in, list statuses, control
// file histories and STATUS.LOG out.
#include "outside/faxserver/queuemanager.h"

#include <algorithm>
#include <cstdio>

#include "crmail/crlists.h"
#include "crmail/crsession.h"
#include "crmail/crstrings.h"
#include "crmail/crtext.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace faxserver {
namespace {

std::string KeyValue(crmail::ByteReader& in, const char* key, long long paragraph) {
  std::string value;
  crmail::ReadKeyText(in, key, &value, crmail::kLineLength, paragraph);
  return value;
}

std::string Stamp(std::int64_t now) {
  auto t = crmail::SplitTime(now);
  crmail::SplitTimeFields f = t ? *t : crmail::SplitTimeFields{0, 0, 0, 0, 0, 0};
  return crmail::FormatText("%.2d-%.2d-%.2d %.2d:%.2d:%.2d", f.year % 100, f.month, f.day,
                            f.hour, f.minute, f.second);
}

}  // namespace

QueueManager::QueueManager(TreeLayout layout) : layout_(std::move(layout)) {}

void QueueManager::SetOutcome(const std::string& message, Outcome outcome) {
  outcomes_[crmail::UpperCase(message)] = outcome;
}

int QueueManager::TakeRequests() {
  std::vector<platform::FileEntry> entries;
  if (!platform::FindFiles(layout_.requestArea, "~RQST???.CTL", &entries)) return 0;
  std::stable_sort(entries.begin(), entries.end(),
                   [](const platform::FileEntry& a, const platform::FileEntry& b) {
                     return a.modified < b.modified;
                   });
  int handled = 0;
  for (const auto& entry : entries) {
    if (entry.directory) continue;
    RequestRecord record;
    record.file = entry.name;
    const std::string path = layout_.requestArea + entry.name;
    Handle(path, &record);
    platform::DeleteFile(path);
    log_.push_back(record);
    ++handled;
  }
  return handled;
}

void QueueManager::Handle(const std::string& path, RequestRecord* record) {
  std::string text;
  if (!platform::ReadWholeFile(path, &text)) {
    record->error = "unreadable request";
    return;
  }
  crmail::MemoryReader in(text);
  std::string line;
  long long paragraph = 0;
  if (!crmail::FindParagraph(in, "[REQUEST]", &line, &paragraph)) {
    record->error = "no [REQUEST] paragraph";
    return;
  }
  record->server = crmail::UpperCase(KeyValue(in, "Server:", paragraph));
  record->type = crmail::UpperCase(KeyValue(in, "Type:", paragraph));
  if (record->server == "SYSMAN") {
    if (record->type == "SHUTDOWN") shutdown_ = true;
    else if (record->type == "RESTART") restart_ = true;
    else {
      record->error = "unknown system request";
      return;
    }
    record->handled = true;
    return;
  }
  if (record->server != "QUEUEMAN") {
    record->error = "unknown server";
    return;
  }
  record->user = crmail::UpperCase(KeyValue(in, "User:", paragraph));
  std::string file = KeyValue(in, "File:", paragraph);
  record->directory = crmail::UpperCase(KeyValue(in, "Directory:", paragraph));
  if (crmail::CheckUserName(record->user.c_str()) != crmail::UserNameCheck::ok) {
    record->error = "invalid user";
    return;
  }
  if (!crmail::BeginsNoCase(std::string_view(file).substr(file.size() > 4 ? file.size() - 4 : 0),
                            ".CTL") ||
      !crmail::ValidMessageName(file.substr(0, file.size() - 4).c_str())) {
    record->error = "invalid message name";
    return;
  }
  record->message = crmail::UpperCase(file.substr(0, file.size() - 4));
  const std::string userArea = layout_.UserArea(record->user);
  const bool in_ = record->directory == "C-IN";
  const std::string directory = userArea + (in_ ? "C-IN/" : "C-OUT/");
  const std::string control = directory + record->message + ".CTL";
  if (!platform::Exists(control)) {
    record->error = "control file missing";
    return;
  }
  const Queued item{record->user, record->message};
  auto queued = std::find_if(queue_.begin(), queue_.end(), [&](const Queued& q) {
    return q.user == item.user && q.message == item.message;
  });
  std::string error;
  bool ok = false;
  if (record->type == "SEND" || record->type == "RELEASE" || record->type == "RUSH") {
    ok = SetStatus(directory, record->message, "Wa", &error);
    if (ok && queued == queue_.end()) {
      if (record->type == "RUSH") queue_.insert(queue_.begin(), item);
      else queue_.push_back(item);
    }
  } else if (record->type == "HOLD") {
    ok = SetStatus(directory, record->message, "He", &error);
    if (ok && queued != queue_.end()) queue_.erase(queued);
  } else if (record->type == "DELETE") {
    ok = SetStatus(directory, record->message, "Fa", &error) &&
         AppendHistory(control, false, "Aborted", &error);
    if (ok && queued != queue_.end()) queue_.erase(queued);
  } else {
    error = "unknown queue request";
  }
  record->handled = ok;
  record->error = error;
}

int QueueManager::Transmit() {
  int sent = 0;
  std::vector<Queued> queue;
  queue.swap(queue_);
  for (const Queued& item : queue) {
    const std::string directory = layout_.UserArea(item.user) + "C-OUT/";
    auto chosen = outcomes_.find(item.message);
    const Outcome outcome = chosen == outcomes_.end() ? defaultOutcome_ : chosen->second;
    std::string error;
    const bool ok = outcome == Outcome::sent;
    if (AppendHistory(directory + item.message + ".CTL", ok, ok ? "Sent OK" : "No answer",
                      &error) &&
        SetStatus(directory, item.message, ok ? "OK" : "Fa", &error)) {
      ++(ok ? sentOk_ : failed_);
      ++sent;
      if (!resultDirectory_.empty()) {
        std::string control;
        platform::ReadWholeFile(directory + item.message + ".CTL", &control);
        pendingResults_.push_back(ResultFromControl(control, item.user, item.message, ok,
                                                    platform::CurrentClock().Now()));
      }
    }
  }
  PublishResults();
  return sent;
}

void QueueManager::PublishResults() {
  if (resultDirectory_.empty()) return;
  std::size_t done = 0;
  for (; done < pendingResults_.size(); ++done) {
    std::string name;
    if (!PublishResultRecord(resultDirectory_, pendingResults_[done], &name, &resultError_))
      break;
    published_.push_back(name);
  }
  pendingResults_.erase(pendingResults_.begin(),
                        pendingResults_.begin() + static_cast<std::ptrdiff_t>(done));
}

int QueueManager::Step() {
  const int handled = TakeRequests();
  Transmit();
  WriteStatusLog();
  return handled;
}

bool QueueManager::SetStatus(const std::string& directory, const std::string& message,
                             const std::string& status, std::string* error) {
  const std::string path = directory + crmail::kListName;
  platform::DirectoryLock lock(path);
  std::string text;
  if (!platform::ReadWholeFile(path, &text)) {
    *error = "message list unreadable";
    return false;
  }
  crmail::ListEntry entry;
  if (crmail::FindMessageEntry(nullptr, text, message, &entry) != crmail::CR_OK) {
    *error = "message not listed";
    return false;
  }
  const std::size_t start = static_cast<std::size_t>(entry.start);
  const std::size_t end = static_cast<std::size_t>(entry.end);
  std::size_t messageAt = text.find("[MESSAGE]", start);
  std::size_t statusAt = messageAt == std::string::npos ? messageAt
                                                        : text.find("\nStatus:", messageAt);
  if (statusAt == std::string::npos || statusAt >= end) {
    *error = "entry without status";
    return false;
  }
  ++statusAt;
  std::size_t lineEnd = text.find('\n', statusAt);
  if (lineEnd == std::string::npos) lineEnd = text.size();
  else if (lineEnd > statusAt && text[lineEnd - 1] == '\r') --lineEnd;
  text.replace(statusAt, lineEnd - statusAt, "Status: " + status);
  if (!platform::ReplaceFileContents(path, text, 0644, error)) return false;
  return true;
}

bool QueueManager::AppendHistory(const std::string& controlPath, bool sent,
                                 const std::string& result, std::string* error) {
  platform::DirectoryLock lock(controlPath);
  std::string text;
  if (!platform::ReadWholeFile(controlPath, &text)) {
    *error = "control file unreadable";
    return false;
  }
  // The addressees' routes, one history line each.
  std::vector<std::string> routes;
  crmail::MemoryReader in(text);
  std::string line;
  bool addressees = false;
  bool history = false;  // a [HISTORY] paragraph line, not the text anywhere
  while (crmail::ReadTextLine(in, &line)) {
    if (!line.empty() && line[0] == '[') {
      addressees = crmail::EqualsNoCase(line, "[ADDRESSEES]");
      if (crmail::BeginsNoCase(line, "[HISTORY]")) history = true;
    } else if (addressees && crmail::BeginsNoCase(line, "Via:")) {
      auto value = crmail::ValueOf(line);
      routes.emplace_back(value ? crmail::NextWord(*value).text : std::string_view());
    }
  }
  if (routes.empty()) routes.push_back("FAX-ANY");
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  if (!history)
    text += crmail::FormatText("[HISTORY]\r\nMessageID: QM%08u\r\n", nextId_++);
  const std::string when = Stamp(platform::CurrentClock().Now());
  for (std::size_t i = 0; i < routes.size(); ++i) {
    text += crmail::FormatText("%s %s %zu - %s \"%s\" <%X 1 0:00:35 STANDIN LINE1\r\n",
                               sent ? "SentOK:" : "SentEr:", when.c_str(), i + 1,
                               routes[i].c_str(), result.c_str(), sent ? 0u : 3u);
  }
  return platform::ReplaceFileContents(controlPath, text, 0644, error);
}

bool QueueManager::WriteStatusLog() {
  std::string text = crmail::FormatText(
      "[TOTALS]\r\nDeferred: 0\r\nWaitingResend: 0\r\nWaitingConvert: 0\r\nConverting: 0\r\n"
      "WaitingDevice: %zu\r\nSending: 0\r\nScanning: 0\r\nRouterSub: 0\r\nRemoteAccept: 0\r\n"
      "[DEVICES]\r\nDevice: LINE1\r\nStatusExt: OK\r\nUser:\r\nMessage:\r\nTotalPages: 0\r\n"
      "CurrentPage: 0\r\nConnectFails: 0\r\nSendFails: %d\r\nSentOK: %d\r\n",
      queue_.size(), failed_, sentOk_);
  return platform::ReplaceFileContents(layout_.systemArea + "C-DB/STATUS.LOG", text);
}

}  // namespace faxserver
