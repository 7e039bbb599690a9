/*
 * Checks how reported events are cleaned, refused, formatted and routed to the current sink. Most
 * tests put a RecordingEventSink in place through a ScopedEventSink, call ReportEvent and read the
 * records back, so what they report is not sent to syslog. The current sink is shared by the whole
 * process, which is why each replacement is tied to a scope. The recorder is declared before its
 * scope object, so it is destroyed only after the previous sink is back.
 */
#include "platform/eventlog.h"

#include <gtest/gtest.h>
#include <syslog.h>

namespace platform {
namespace {

TEST(EventLog, SinkReceivesSourceTypeIdAndStrings) {
  RecordingEventSink sink;
  ScopedEventSink scoped(&sink);
  ASSERT_TRUE(ReportEvent("Corvane Server", EventType::Error, 0, 0xD803,
                          {"ERROR - File CORVANE.INI not found"}));
  ASSERT_TRUE(ReportEvent("E-Mail Gateway", EventType::Information, 3, 0,
                          {"E-Mail Gateway", "started"}));
  std::vector<EventRecord> records = sink.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].source, "Corvane Server");
  EXPECT_EQ(records[0].type, EventType::Error);
  EXPECT_EQ(records[0].eventId, 0xD803u);
  EXPECT_EQ(records[0].category, 0);
  EXPECT_EQ(records[0].strings, std::vector<std::string>{"ERROR - File CORVANE.INI not found"});
  EXPECT_EQ(records[1].source, "E-Mail Gateway");
  EXPECT_EQ(records[1].type, EventType::Information);
  EXPECT_EQ(records[1].category, 3);
  EXPECT_EQ(records[1].strings, (std::vector<std::string>{"E-Mail Gateway", "started"}));
}

// Each character is replaced by itself, so "\r\n" gives two blanks. The NUL case passes its
// length, 8 (3 + 1 + 4), because a plain C string would end at "cut".
TEST(EventLog, LineBreaksAndNulsFromOutsideBecomeBlanks) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"Subject\r\nInjected: line", "Subject  Injected: line"},
      {std::string("cut\0here", 8), "cut here"},
      {"\n", " "},
      {"plain text", "plain text"},
  };
  for (const Case& c : cases) {
    // A new sink for each case keeps the expected count at one.
    RecordingEventSink sink;
    ScopedEventSink scoped(&sink);
    ASSERT_TRUE(ReportEvent("Source\nX", EventType::Warning, 0, 1, {c.in, "b"}));
    ASSERT_EQ(sink.records().size(), 1u);
    EventRecord record = sink.records()[0];
    EXPECT_EQ(record.source, "Source X");
    EXPECT_EQ(record.strings[0], c.out) << c.in;
    EXPECT_EQ(FormatEventMessage(record).find_first_of(std::string("\r\n\0", 3)),
              std::string::npos);
  }
}

// A source made only of line breaks counts as empty, even though line breaks within a source
// merely become blanks.
TEST(EventLog, RefusesEmptySourceAndUnknownType) {
  RecordingEventSink sink;
  ScopedEventSink scoped(&sink);
  EXPECT_FALSE(ReportEvent("", EventType::Error, 0, 1, {"x"}));
  EXPECT_FALSE(ReportEvent("\r\n", EventType::Error, 0, 1, {"x"}));
  EXPECT_FALSE(ReportEvent("Source", static_cast<EventType>(3), 0, 1, {"x"}));
  EXPECT_TRUE(sink.records().empty());
}

// Syslog priorities start at 0 (LOG_EMERG), so -1 for an unknown type cannot be taken for one.
TEST(EventLog, SyslogPriorityOfEachType) {
  struct Case {
    EventType type;
    int priority;
  } cases[] = {
      {EventType::Error, LOG_ERR},
      {EventType::Warning, LOG_WARNING},
      {EventType::Information, LOG_INFO},
      {EventType::Success, LOG_INFO},
      {EventType::AuditSuccess, LOG_NOTICE},
      {EventType::AuditFailure, LOG_WARNING},
      {static_cast<EventType>(32), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SyslogPriority(c.type), c.priority) << static_cast<int>(c.type);
  }
}

TEST(EventLog, MessageTextNamesIdCategoryAndStrings) {
  EventRecord record;
  record.source = "S";
  record.eventId = 55299;
  record.strings = {"one", "two"};
  EXPECT_EQ(FormatEventMessage(record), "event 55299: one | two");
  // Category 0 is left out of the text. With no strings, the text ends at the colon, without a
  // trailing blank.
  record.category = 7;
  record.strings.clear();
  EXPECT_EQ(FormatEventMessage(record), "event 55299 category 7:");
}

TEST(EventLog, ScopedSinkRestoresTheSinkBefore) {
  RecordingEventSink outer;
  RecordingEventSink inner;
  ScopedEventSink first(&outer);
  {
    ScopedEventSink second(&inner);
    EXPECT_EQ(&CurrentEventSink(), &inner);
  }
  EXPECT_EQ(&CurrentEventSink(), &outer);
  ReportEvent("S", EventType::Information, 0, 0, {});
  EXPECT_EQ(outer.records().size(), 1u);
  EXPECT_TRUE(inner.records().empty());
}

// This holds only if every earlier test in the same process has put the default sink back.
TEST(EventLog, SyslogIsTheDefaultSink) {
  EXPECT_EQ(&CurrentEventSink(), &SyslogEventSink());
}

}  // namespace
}  // namespace platform
