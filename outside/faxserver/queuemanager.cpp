// The stand-in's queue manager: request files in, list statuses, control
// file histories and STATUS.LOG out.  It reads and writes these files with
// its own reader (servertext.h), not with the client library it serves.
#include "outside/faxserver/queuemanager.h"

#include <algorithm>
#include <cstdio>

#include "outside/faxserver/servertext.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace faxserver {
namespace {

// Carries messages from a client's request to a final status, using the message list in each user
// directory, the control file beside it and a queue in memory. A request is parsed and checked
// first, then its status is written to the list, and only then does the queue change, so a failed
// write leaves the queue as it was. Transmit empties the queue, writes history before status, and
// builds result records from the control file it has just extended. The counters it keeps feed the
// status log, so Step writes that last.
constexpr const char* kListName = "MSGDIR.CTL";

// Gives two digits to each part, with the year cut to its last two: 7:04:02 on 9 March 2005
// becomes "05-03-09 07:04:02".
std::string Stamp(std::int64_t now) {
  const platform::LocalTime t = platform::ToLocalTime(now);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.2d-%.2d-%.2d %.2d:%.2d:%.2d", t.year % 100, t.month,
                t.day, t.hour, t.minute, t.second);
  return buffer;
}

// A request as the server reads it: a "[CORVANE]" header of "Type: Request"
// and a "[REQUEST]" paragraph whose keys name what to do.  False, with the
// reason, for anything the server would refuse.
bool ReadRequest(const std::string& text, RequestRecord* record) {
  const std::vector<std::string_view> lines = TextLines(text);
  std::vector<std::string_view> keys;
  if (!ParagraphLines(lines, "[CORVANE]", &keys) ||
      !EqualsNoCase(FindKey(keys, "Type:"), "Request")) {
    record->error = "not a request file";
    return false;
  }
  if (!ParagraphLines(lines, "[REQUEST]", &keys)) {
    record->error = "no [REQUEST] paragraph";
    return false;
  }
  // Fields are stored before they are checked, so the log entry of a refused request still shows
  // what it asked for.
  record->server = UpperText(FindKey(keys, "Server:"));
  record->type = UpperText(FindKey(keys, "Type:"));
  // System requests name no user or message, so they are accepted here, before those checks.
  if (record->server == "SYSMAN") {
    if (record->type == "SHUTDOWN" || record->type == "RESTART") return true;
    record->error = "unknown system request";
    return false;
  }
  if (record->server != "QUEUEMAN") {
    record->error = "unknown server";
    return false;
  }
  const std::string& type = record->type;
  if (type != "SEND" && type != "DELETE" && type != "HOLD" && type != "RELEASE" &&
      type != "RUSH") {
    record->error = "unknown queue request";
    return false;
  }
  record->user = UpperText(FindKey(keys, "User:"));
  if (!ValidUserName(record->user)) {
    record->error = "invalid user";
    return false;
  }
  const std::string file = FindKey(keys, "File:");
  // Splits off the last four characters: "~MAIL000.CTL" gives "~MAIL000" and ".CTL". With four
  // characters or fewer the name is empty and the whole text is compared with the extension, so
  // substr never starts past the end.
  const std::string name = file.size() > 4 ? file.substr(0, file.size() - 4) : "";
  if (!EqualsNoCase(std::string_view(file).substr(name.size()), ".CTL") ||
      !ValidMessageName(name)) {
    record->error = "invalid message name";
    return false;
  }
  record->message = UpperText(name);
  // SEND always works in the out directory and names none; every other
  // request names its directory, and only an abort may name the in one.
  bool named = false;
  // The flag tells an absent key from one with an empty value; SEND accepts the first but not the
  // second.
  record->directory = UpperText(FindKey(keys, "Directory:", &named));
  if (type == "SEND") {
    if (named && record->directory != "C-OUT") {
      record->error = "invalid directory";
      return false;
    }
    // SEND is logged with an empty directory. Handle takes anything but C-IN as C-OUT, so the
    // message is still found.
    record->directory.clear();
  } else if (!named) {
    record->error = "no directory";
    return false;
  } else if (record->directory != "C-OUT" && (type != "DELETE" || record->directory != "C-IN")) {
    // Thus DELETE with C-IN passes, while HOLD with C-IN is refused.
    record->error = "invalid directory";
    return false;
  }
  return true;
}

}  // namespace

QueueManager::QueueManager(TreeLayout layout) : layout_(std::move(layout)) {}

void QueueManager::SetOutcome(const std::string& message, Outcome outcome) {
  // Stored in capitals because Transmit looks up names that ReadRequest has put in capitals. The
  // key is the message name alone, so the outcome holds for every user's message of that name.
  outcomes_[UpperText(message)] = outcome;
}

int QueueManager::TakeRequests() {
  std::vector<platform::FileEntry> entries;
  if (!platform::FindFiles(layout_.requestArea, "~RQST???.CTL", &entries)) return 0;
  // Requests with equal times keep the order in which they were found.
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
    // Deleted whatever Handle decided, so that a refused request is not taken again at the next
    // call. The record in the log keeps the reason.
    platform::DeleteFile(path);
    log_.push_back(record);
    ++handled;
  }
  return handled;
}

// Carries out one request. On an early return handled stays false and the reason is in error; the
// caller does the deleting and logging.
void QueueManager::Handle(const std::string& path, RequestRecord* record) {
  std::string text;
  if (!platform::ReadWholeFile(path, &text)) {
    record->error = "unreadable request";
    return;
  }
  if (!ReadRequest(text, record)) return;
  if (record->server == "SYSMAN") {
    if (record->type == "SHUTDOWN") shutdown_ = true;
    else restart_ = true;
    record->handled = true;
    return;
  }
  const std::string userArea = layout_.UserArea(record->user);
  const bool in_ = record->directory == "C-IN";
  const std::string directory = userArea + (in_ ? "C-IN/" : "C-OUT/");
  const std::string control = directory + record->message + ".CTL";
  // Checked before the list is touched, so a request for a message without a control file changes
  // nothing.
  if (!platform::Exists(control)) {
    record->error = "control file missing";
    return;
  }
  const Queued item{record->user, record->message};
  // The iterator is valid only until queue_ changes, so each branch below changes the queue at
  // most once and does not use it afterwards.
  auto queued = std::find_if(queue_.begin(), queue_.end(), [&](const Queued& q) {
    return q.user == item.user && q.message == item.message;
  });
  std::string error;
  bool ok = false;
  if (record->type == "SEND" || record->type == "RELEASE" || record->type == "RUSH") {
    ok = SetStatus(directory, record->message, "Wa", &error);
    // A message already queued is not added a second time, or it would be sent twice. RUSH puts a
    // new entry at the front, the others at the back.
    if (ok && queued == queue_.end()) {
      if (record->type == "RUSH") queue_.insert(queue_.begin(), item);
      else queue_.push_back(item);
    }
  } else if (record->type == "HOLD") {
    ok = SetStatus(directory, record->message, "He", &error);
    if (ok && queued != queue_.end()) queue_.erase(queued);
  } else if (record->type == "DELETE") {
    // The history line is written only if the list took the new status, and the message leaves the
    // queue only if both worked.
    ok = SetStatus(directory, record->message, "Fa", &error) &&
         AppendHistory(control, false, "Aborted", &error);
    if (ok && queued != queue_.end()) queue_.erase(queued);
  }
  record->handled = ok;
  record->error = error;
}

int QueueManager::Transmit() {
  int sent = 0;
  std::vector<Queued> queue;
  // Takes the whole queue at once, so queue_ is empty from here on and the status log written
  // after it counts no waiting messages.
  queue.swap(queue_);
  for (const Queued& item : queue) {
    const std::string directory = layout_.UserArea(item.user) + "C-OUT/";
    auto chosen = outcomes_.find(item.message);
    const Outcome outcome = chosen == outcomes_.end() ? defaultOutcome_ : chosen->second;
    std::string error;
    const bool ok = outcome == Outcome::sent;
    // History goes first, so the list does not show a final status before the control file has the
    // line that explains it. Counters and results follow only if both writes worked.
    if (AppendHistory(directory + item.message + ".CTL", ok, ok ? "Sent OK" : "No answer",
                      &error) &&
        SetStatus(directory, item.message, ok ? "OK" : "Fa", &error)) {
      ++(ok ? sentOk_ : failed_);
      ++sent;
      if (!resultDirectory_.empty()) {
        std::string control;
        // Read again after AppendHistory because the result record takes its message number from
        // the "MessageID:" line, which may have been added only now.
        platform::ReadWholeFile(directory + item.message + ".CTL", &control);
        pendingResults_.push_back(ResultFromControl(control, item.user, item.message, ok,
                                                    platform::CurrentClock().Now()));
      }
    }
  }
  // Called even when nothing was sent, so records kept from an earlier failure get another try.
  PublishResults();
  return sent;
}

void QueueManager::PublishResults() {
  if (resultDirectory_.empty()) return;
  std::size_t done = 0;
  for (; done < pendingResults_.size(); ++done) {
    std::string name;
    // Stops at the first failure, which keeps the records in order. If the third of five fails,
    // done is 2: the first two are erased and three wait.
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
  const std::string path = directory + kListName;
  // Held from reading to replacing, so a client using the same lock cannot change the list in
  // between and lose its change.
  platform::DirectoryLock lock(path);
  std::string text;
  if (!platform::ReadWholeFile(path, &text)) {
    *error = "message list unreadable";
    return false;
  }
  // The entry is the "[DOCUMENT]" paragraph whose "File:" names the
  // message, with the "[MESSAGE]" paragraph after it up to the next entry.
  const std::vector<std::string_view> lines = TextLines(text);
  bool listed = false;
  std::string_view statusLine;
  for (std::size_t i = 0; i < lines.size() && !listed;) {
    if (!EqualsNoCase(lines[i++], "[DOCUMENT]")) continue;
    enum class Section { document, message, other } section = Section::document;
    // Cleared for each entry, so that a status from an earlier message is not the one replaced.
    statusLine = {};
    // Stops at the next "[DOCUMENT]" without stepping over it, because the outer loop has to see
    // that line to start the next entry.
    for (; i < lines.size() && !EqualsNoCase(lines[i], "[DOCUMENT]"); ++i) {
      const std::string_view line = lines[i];
      std::string value;
      if (line.starts_with('[')) {
        section = StartsNoCase(line, "[MESSAGE]") ? Section::message : Section::other;
      } else if (section == Section::document && KeyValue(line, "File:", &value)) {
        // Compares without the extension: "~MAIL000.CTL" matches "~MAIL000". A value without a dot
        // is compared whole.
        listed = EqualsNoCase(value.substr(0, value.rfind('.')), message);
      } else if (section == Section::message && statusLine.empty() &&
                 StartsNoCase(line, "Status:")) {
        statusLine = line;
      }
    }
  }
  if (!listed) {
    *error = "message not listed";
    return false;
  }
  if (statusLine.empty()) {
    *error = "entry without status";
    return false;
  }
  // The line is a view into text, so the pointer difference is its offset. This holds only while
  // text is unchanged, so it is worked out before the replace. The line end is outside the view
  // and stays.
  const std::size_t at = static_cast<std::size_t>(statusLine.data() - text.data());
  text.replace(at, statusLine.size(), "Status: " + status);
  return platform::ReplaceFileContents(path, text, 0644, error);
}

bool QueueManager::AppendHistory(const std::string& controlPath, bool sent,
                                 const std::string& result, std::string* error) {
  platform::DirectoryLock lock(controlPath);
  std::string text;
  if (!platform::ReadWholeFile(controlPath, &text)) {
    *error = "control file unreadable";
    return false;
  }
  // The addressees' routes, one history line each: the first word of
  // each "Via:" value of the "[ADDRESSEES]" paragraph.
  std::vector<std::string> routes;
  bool addressees = false;
  bool history = false;  // a [HISTORY] paragraph line, not the text anywhere
  for (std::string_view line : TextLines(text)) {
    std::string value;
    if (line.starts_with('[')) {
      addressees = EqualsNoCase(line, "[ADDRESSEES]");
      if (StartsNoCase(line, "[HISTORY]")) history = true;
    } else if (addressees && KeyValue(line, "Via:", &value)) {
      // Keeps the text up to the first blank, tab or comma: "FAX-ANY 0171234567" gives "FAX-ANY".
      routes.push_back(value.substr(0, value.find_first_of(" \t,")));
    }
  }
  // Ensures at least one history line for a control file that names no route.
  if (routes.empty()) routes.push_back("FAX-ANY");
  // Without this the added text would run on from an unfinished last line.
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  char buffer[64];
  // Only a file without the paragraph gets one, and a number with it: the first is "QM00000001".
  // Later attempts add lines under the number already there.
  if (!history) {
    std::snprintf(buffer, sizeof buffer, "[HISTORY]\r\nMessageID: QM%08u\r\n", nextId_++);
    text += buffer;
  }
  const std::string when = Stamp(platform::CurrentClock().Now());
  for (std::size_t i = 0; i < routes.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, " %zu - ", i + 1);
    // A first route sent well gives: SentOK: 05-03-09 07:04:02 1 - FAX-ANY "Sent OK" <0 1 0:00:35
    // STANDIN LINE1. A failure has "SentEr:" and code 3 instead of 0.
    text += (sent ? "SentOK: " : "SentEr: ") + when + buffer + OneLine(routes[i]) + " \"" +
            result + "\" <" + (sent ? "0" : "3") + " 1 0:00:35 STANDIN LINE1\r\n";
  }
  return platform::ReplaceFileContents(controlPath, text, 0644, error);
}

bool QueueManager::WriteStatusLog() {
  char text[512];
  // The sent and failed counts run over the life of this object; only the waiting count goes down
  // again.
  std::snprintf(text, sizeof text,
      "[TOTALS]\r\nDeferred: 0\r\nWaitingResend: 0\r\nWaitingConvert: 0\r\nConverting: 0\r\n"
      "WaitingDevice: %zu\r\nSending: 0\r\nScanning: 0\r\nRouterSub: 0\r\nRemoteAccept: 0\r\n"
      "[DEVICES]\r\nDevice: LINE1\r\nStatusExt: OK\r\nUser:\r\nMessage:\r\nTotalPages: 0\r\n"
      "CurrentPage: 0\r\nConnectFails: 0\r\nSendFails: %d\r\nSentOK: %d\r\n",
      queue_.size(), failed_, sentOk_);
  return platform::ReplaceFileContents(layout_.systemArea + "C-DB/STATUS.LOG", text);
}

}  // namespace faxserver
