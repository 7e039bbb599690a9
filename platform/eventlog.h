// eventlog: report events as the Windows event log takes them, to syslog.
//
// ReportEvent(source, type, category, eventId, strings) writes one event:
// the source is the syslog identity (openlog ident), the event type chooses
// the priority (SyslogPriority), and the message is
//   "event <id>: <string 1> | <string 2> ..."
// (with " category <n>" after the id when the category is not 0).  The
// source and every string are texts from outside as far as this unit knows:
// CR, LF and NUL in them become blanks, so one event is always one line.
// An empty source, or a type that is not one of EventType, is refused
// (false) and nothing is logged, as registering such a source fails.
//
// The sink.  Every event goes through CurrentEventSink(): syslog unless a
// test installed its own (SetEventSink), such as a RecordingEventSink that
// keeps what would have been logged.  The sink receives the cleaned record.
//
// Thread safety: ReportEvent, CurrentEventSink and SetEventSink may be called
// from any thread; the syslog sink serialises its openlog/syslog/closelog.
// A RecordingEventSink is itself safe between threads.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// The Windows event types, with their numbers.
enum class EventType : std::uint16_t {
  Success = 0,
  Error = 1,
  Warning = 2,
  Information = 4,
  AuditSuccess = 8,
  AuditFailure = 16,
};

struct EventRecord {
  std::string source;
  EventType type = EventType::Information;
  std::uint16_t category = 0;
  std::uint32_t eventId = 0;
  std::vector<std::string> strings;
};

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Takes one cleaned event; returns false when it could not be written.
  virtual bool Write(const EventRecord& record) = 0;
};

// The syslog sink (facility LOG_USER, with the process id).
EventSink& SyslogEventSink();
// The sink every report goes to.
EventSink& CurrentEventSink();
// Replaces the sink; nullptr restores syslog.  Returns the sink installed
// before (nullptr when it was syslog).  The caller keeps ownership and keeps
// the sink alive while it is installed.
EventSink* SetEventSink(EventSink* sink);

// The syslog priority of an event type: Error LOG_ERR, Warning and
// AuditFailure LOG_WARNING, AuditSuccess LOG_NOTICE, Information and Success
// LOG_INFO.  -1 for a number that is no event type.
int SyslogPriority(EventType type);

// Reports one event (see above); true when the sink took it.
bool ReportEvent(const std::string& source, EventType type,
                 std::uint16_t category, std::uint32_t eventId,
                 const std::vector<std::string>& strings);

// The message text the syslog sink writes for a record (see above).
std::string FormatEventMessage(const EventRecord& record);

// A sink that keeps every record, for tests.
class RecordingEventSink : public EventSink {
 public:
  bool Write(const EventRecord& record) override;
  std::vector<EventRecord> records() const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<EventRecord> records_;
};

// Installs a sink for the life of the object and restores the one before.
class ScopedEventSink {
 public:
  explicit ScopedEventSink(EventSink* sink);
  ~ScopedEventSink();
  ScopedEventSink(const ScopedEventSink&) = delete;
  ScopedEventSink& operator=(const ScopedEventSink&) = delete;

 private:
  EventSink* previous_;
};

}  // namespace platform
