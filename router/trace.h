// trace: the two diagnostic trace files of the router, DEBUGTM.TXT (the
// mail side and the message processor) and DEBUGTF.TXT (the fax side), both
// in the data directory.
//
//   if (debug == 1) { OpenFaxTrace(); OpenMailTrace(); }   // at start
//   TraceMailLine("ProcessAccuseRecept ", "corvane", "", "");
//   TraceMailValue("change via du service :", 27);
//   TraceMailMessage(message);
//
// Tracing is off until the writer's Open operation runs; until then every
// call does nothing (no file is created or touched).  Open deletes the old
// file and writes the banner (the application's name, the date as
// mm/dd/yyyy and the time as hh:mm:ss).
//
// Lines (every line ends with CR LF):
//   four texts      "hh:mm:ss : " t1 t2 t3 t4
//   text and value  "hh:mm:ss : " text decimal-value
// A line whose first text is empty has no time stamp.  The message dump has
// no time stamps: the message's send status, date, time, subject, sender,
// files and recipients, one per line.
//
// The time comes from platform::CurrentClock() in local time.  Texts come
// partly from mail: CR, LF and NUL in them become blanks (and "|" in the
// "|"-separated address and file texts of the dump), so no text forges a
// line.  Every line, and the banner and each dump as a whole, is appended
// in one write, so lines of other threads never land inside them.  File
// errors are ignored: traces report nothing.
//
// CTraceWriter is the one writer; MailTrace() and FaxTrace() are its two
// process-wide instances behind the free functions.  Thread safety: every
// operation may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

class CMessage;

class CTraceWriter {
 public:
  // `fileName` inside router::DataDirectory() (taken at Open).
  explicit CTraceWriter(std::string fileName);
  CTraceWriter(const CTraceWriter&) = delete;
  CTraceWriter& operator=(const CTraceWriter&) = delete;

  void Open();
  bool IsOn() const { return on_.load(); }
  void Line(const std::string& t1, const std::string& t2, const std::string& t3,
            const std::string& t4);
  void Value(const std::string& text, int value);
  void Message(const CMessage& message);
  // The file's full path ("" before Open).
  std::string Path() const;
  // Tracing off and path forgotten (tests).
  void Reset();

 private:
  void Append(const std::string& text);

  std::string fileName_;
  mutable std::mutex mutex_;
  std::string path_;
  std::atomic<bool> on_{false};
};

CTraceWriter& MailTrace();
CTraceWriter& FaxTrace();

void OpenMailTrace();
void TraceMailLine(const std::string& t1, const std::string& t2 = "",
                   const std::string& t3 = "", const std::string& t4 = "");
void TraceMailValue(const std::string& text, int value);
void TraceMailMessage(const CMessage& message);

void OpenFaxTrace();
void TraceFaxLine(const std::string& t1, const std::string& t2 = "",
                  const std::string& t3 = "", const std::string& t4 = "");
void TraceFaxValue(const std::string& text, int value);
void TraceFaxMessage(const CMessage& message);

namespace router {

// "mm/dd/yyyy", or "** DATE/TIME ERROR **" for the invalid time -1.
std::string TraceDateText(std::int64_t time);
// "hh:mm:ss" (local time).
std::string TraceTimeText(std::int64_t time);
// The dump's text, as TraceMailMessage appends it.
std::string TraceMessageDump(const CMessage& message);

}  // namespace router
