/*
 * Formats trace events as text and appends them to one of two files, each held by a function-local
 * static writer to which the free functions forward. Open sets the path and then raises the atomic
 * flag; Line, Value and Message return at once while the flag is down, otherwise they build their
 * complete text and pass it to Append. Append copies the path under the mutex and writes after
 * releasing it, so the mutex guards the path, not the writes made there.
 */
#include "router/trace.h"

#include <cstdio>

#include "msgkit/message.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "router/context.h"
#include "router/linetext.h"

namespace {

// The item labels of the dump are padded to eleven characters, so after these fifteen blanks their
// colons stand in one column.
const std::string kIndent(15, ' ');
const std::string kItemIndent = kIndent + std::string(9, ' ');

std::string Safe(const std::string& text) { return router::OneLineText(text); }
// The separator is added after the text is cleaned, so "a|b" gives "a b|". An empty text still
// gives "|", which keeps the later columns in place.
std::string Field(const std::string& text) { return router::ColumnText(text, '|') + "|"; }

// The number comes last, without a closing separator: Fax, 5551234, FAXPO, two empty texts and Via
// 3 give "Fax|5551234|FAXPO|||3".
std::string AddressText(const CCorrespondent& address) {
  return Field(address.Name) + Field(address.Address) + Field(address.PostOffice) +
         Field(address.Domain) + Field(address.Network) + std::to_string(address.Via);
}

std::string FileText(const CFileItem& file) {
  return Field(file.Name) + Field(file.Path) + std::to_string(file.Type);
}

std::string Banner() {
  // One reading serves both the date and the time line, so they agree even at midnight.
  const std::int64_t now = platform::CurrentClock().Now();
  const std::string stars(78, '*');
  std::string text;
  text += stars + "\r\n";
  text += "\r\n";
  text += std::string(34, ' ') + "DEBUG FILE\r\n";
  text += "\r\n";
  text += "   Application :  " + Safe(router::ApplicationName()) + " 99\r\n";
  text += "   Date        :  " + router::TraceDateText(now) + "\r\n";
  text += "   Time        :  " + router::TraceTimeText(now) + "\r\n";
  text += "\r\n";
  text += stars + "\r\n";
  text += "\r\n";
  text += "\r\n";
  return text;
}

}  // namespace

CTraceWriter::CTraceWriter(std::string fileName) : fileName_(std::move(fileName)) {}

void CTraceWriter::Open() {
  const std::string path = router::DataDirectory() + fileName_;
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = path;
  if (platform::Exists(path_)) platform::DeleteFile(path_);
  // Raised while the mutex is held: a thread that sees the flag now waits in Path() until the
  // banner is written. The banner goes straight to AppendText because Append would lock the same
  // non-recursive mutex again.
  on_.store(true);
  router::AppendText(path_, Banner());
}

void CTraceWriter::Line(const std::string& t1, const std::string& t2,
                        const std::string& t3, const std::string& t4) {
  if (!IsOn()) return;
  std::string line;
  if (!t1.empty()) line = router::TraceTimeText(platform::CurrentClock().Now()) + " : ";
  line += Safe(t1) + Safe(t2) + Safe(t3) + Safe(t4) + "\r\n";
  Append(line);
}

void CTraceWriter::Value(const std::string& text, int value) {
  if (!IsOn()) return;
  std::string line;
  if (!text.empty()) line = router::TraceTimeText(platform::CurrentClock().Now()) + " : ";
  // No blank is put between text and number: "count" and 27 end the line as "count27".
  line += Safe(text) + std::to_string(value) + "\r\n";
  Append(line);
}

void CTraceWriter::Message(const CMessage& message) {
  if (!IsOn()) return;
  Append(router::TraceMessageDump(message));
}

std::string CTraceWriter::Path() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return path_;
}

void CTraceWriter::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  on_.store(false);
  path_.clear();
}

void CTraceWriter::Append(const std::string& text) {
  const std::string path = Path();
  // The path is empty when Reset ran after the caller's IsOn test; the text is then dropped.
  if (!path.empty()) router::AppendText(path, text);
}

CTraceWriter& MailTrace() {
  static CTraceWriter writer("DEBUGTM.TXT");
  return writer;
}

CTraceWriter& FaxTrace() {
  static CTraceWriter writer("DEBUGTF.TXT");
  return writer;
}

void OpenMailTrace() { MailTrace().Open(); }
void TraceMailLine(const std::string& t1, const std::string& t2, const std::string& t3,
                   const std::string& t4) {
  MailTrace().Line(t1, t2, t3, t4);
}
void TraceMailValue(const std::string& text, int value) { MailTrace().Value(text, value); }
void TraceMailMessage(const CMessage& message) { MailTrace().Message(message); }

void OpenFaxTrace() { FaxTrace().Open(); }
void TraceFaxLine(const std::string& t1, const std::string& t2, const std::string& t3,
                  const std::string& t4) {
  FaxTrace().Line(t1, t2, t3, t4);
}
void TraceFaxValue(const std::string& text, int value) { FaxTrace().Value(text, value); }
void TraceFaxMessage(const CMessage& message) { FaxTrace().Message(message); }

namespace router {

std::string TraceDateText(std::int64_t time) {
  if (time == -1) return "** DATE/TIME ERROR **";
  platform::LocalTime t = platform::ToLocalTime(time);
  char text[32];
  // Zero padding keeps the width fixed: 7 March 2024 becomes "03/07/2024".
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", t.month, t.day, t.year);
  return text;
}

std::string TraceTimeText(std::int64_t time) {
  platform::LocalTime t = platform::ToLocalTime(time);
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return text;
}

std::string TraceMessageDump(const CMessage& message) {
  std::string dump = "\r\n";
  dump += "     Message : \r\n";
  dump += kIndent + "Send status : " + std::to_string(message.Status) + "\r\n";
  dump += kIndent + "       Date : " + TraceDateText(message.DateTime) + "\r\n";
  dump += kIndent + "       Time : " + TraceTimeText(message.DateTime) + "\r\n";
  dump += kIndent + "    Subject : " + Safe(message.Subject) + "\r\n";
  dump += kIndent + "     Sender : \r\n";
  dump += kItemIndent + AddressText(message.Sender) + "\r\n";
  // The count comes from the message's own field while the loop walks the list, so a difference
  // between the two shows in the dump.
  dump += kIndent + "   FileItem : " + std::to_string(message.FileCount) + "\r\n";
  for (const auto& file : message.Files) dump += kItemIndent + FileText(*file) + "\r\n";
  dump += kIndent + "  Recipient : " + std::to_string(message.RecipientCount) + "\r\n";
  for (const auto& recipient : message.Recipients) {
    dump += kItemIndent + AddressText(*recipient) + "\r\n";
  }
  dump += "\r\n";
  return dump;
}

}  // namespace router
