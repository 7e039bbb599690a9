/*
 * Turns a reported event into a cleaned record and hands it to the current sink. ReportEvent()
 * checks the type and the source, blanks line breaks and NULs, and calls Write() on the sink in
 * g_sink, or on the syslog sink when that is null. ScopedEventSink saves the pointer it replaced
 * and puts it back when destroyed, so nested scopes must end in the reverse order of their
 * creation.
 */
#include "platform/eventlog.h"

#include <syslog.h>

#include <atomic>

namespace platform {
namespace {

// Line breaks and NULs would split one event into several log lines (or cut
// it short); they become blanks.
std::string CleanText(const std::string& text) {
  std::string clean = text;
  for (char& c : clean) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return clean;
}

class SyslogSink : public EventSink {
 public:
  bool Write(const EventRecord& record) override {
    int priority = SyslogPriority(record.type);
    // Checked here as well as in ReportEvent(), since a caller can reach this sink directly
    // through SyslogEventSink().
    if (priority < 0) return false;
    std::string message = FormatEventMessage(record);
    // openlog keeps the identity pointer until closelog, and the identity is
    // process-wide: one report at a time.
    std::lock_guard<std::mutex> lock(mutex_);
    ::openlog(record.source.c_str(), LOG_PID, LOG_USER);
    ::syslog(priority, "%s", message.c_str());
    ::closelog();
    // syslog returns no result, so true means that the message was handed over, not that it was
    // stored.
    return true;
  }

 private:
  std::mutex mutex_;
};

std::atomic<EventSink*> g_sink{nullptr};

}  // namespace

EventSink& SyslogEventSink() {
  static SyslogSink sink;
  return sink;
}

EventSink& CurrentEventSink() {
  EventSink* sink = g_sink.load();
  return sink ? *sink : SyslogEventSink();
}

// The exchange is one atomic step: when two threads install sinks at once, each gets back exactly
// the sink that its own replaced.
EventSink* SetEventSink(EventSink* sink) { return g_sink.exchange(sink); }

int SyslogPriority(EventType type) {
  switch (type) {
    case EventType::Error: return LOG_ERR;
    case EventType::Warning: return LOG_WARNING;
    case EventType::AuditFailure: return LOG_WARNING;
    case EventType::AuditSuccess: return LOG_NOTICE;
    case EventType::Information: return LOG_INFO;
    case EventType::Success: return LOG_INFO;
  }
  // Reached by a number cast to EventType that matches no enumerator, such as 3.
  return -1;
}

// Event 7 of category 2 with the strings "a" and "b" gives "event 7 category 2: a | b"; without
// category and strings it is "event 7:".
std::string FormatEventMessage(const EventRecord& record) {
  std::string message = "event " + std::to_string(record.eventId);
  if (record.category != 0) {
    message += " category " + std::to_string(record.category);
  }
  message += ":";
  for (std::size_t i = 0; i < record.strings.size(); ++i) {
    message += i == 0 ? " " : " | ";
    message += record.strings[i];
  }
  return message;
}

bool ReportEvent(const std::string& source, EventType type,
                 std::uint16_t category, std::uint32_t eventId,
                 const std::vector<std::string>& strings) {
  if (SyslogPriority(type) < 0) return false;
  EventRecord record;
  record.source = CleanText(source);
  // Tested after cleaning, so a source of nothing but line breaks, by now blanks, is refused just
  // like an empty one.
  if (record.source.find_first_not_of(' ') == std::string::npos) return false;
  record.type = type;
  record.category = category;
  record.eventId = eventId;
  record.strings.reserve(strings.size());
  for (const std::string& text : strings) record.strings.push_back(CleanText(text));
  return CurrentEventSink().Write(record);
}

bool RecordingEventSink::Write(const EventRecord& record) {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.push_back(record);
  return true;
}

std::vector<EventRecord> RecordingEventSink::records() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The copy is made while the lock is held, so the caller can walk through it while other threads
  // go on writing.
  return records_;
}

void RecordingEventSink::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  records_.clear();
}

ScopedEventSink::ScopedEventSink(EventSink* sink) : previous_(SetEventSink(sink)) {}

ScopedEventSink::~ScopedEventSink() { SetEventSink(previous_); }

}  // namespace platform
