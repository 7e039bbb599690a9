// The alert box's plain part: texts, the functions that show alerts, the
// sink they go to, the trace and the application's name.
#include "msgkit/alarme.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#include <QCoreApplication>

#include "msgkit/sysutil_text.h"
#include "platform/codepage.h"
#include "platform/resources.h"

namespace {

// Builds alerts from string table numbers and free text, and hands each one to a single
// replaceable sink. The functions that show alerts go through Show, which fills a CAlarme on the
// stack; its DoModal asks CurrentAlertSink for the sink and passes the sink's answer back. The
// sink, the trace and the application's name are shared by the whole process: the sink pointer is
// atomic, with null standing for the Qt sink, and the other two each have their own mutex.
std::atomic<msgkit::AlertSink*> g_sink{nullptr};

std::mutex g_traceMutex;
msgkit::AlertTrace g_trace;  // empty: standard error

std::mutex g_nameMutex;
std::string g_applicationName;  // empty: found at each call

std::string TableText(unsigned id) {
  return platform::Resources().String(id).value_or("");
}

int Show(QWidget* parent, const std::string& caption, const std::string& message,
         CAlarme::Kind kind = CAlarme::Kind::kAlert) {
  CAlarme alert(parent);
  alert.Style = kind;
  // The name is put in after the texts are joined, so a "%s" inside an `extra` text or a caller's
  // own message is replaced too.
  alert.SetTexts(msgkit::WithApplicationName(caption),
                 msgkit::WithApplicationName(message));
  return alert.DoModal();
}

// One line: CR, LF and NUL as blanks, the blanks around it trimmed.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  const std::size_t first = text.find_first_not_of(' ');
  // Text of blanks alone ends here; substr would throw if it were given npos as its start.
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(' ');
  // For "\r\nWrong input." first is 2 and last is 13, so the 12 characters of "Wrong input."
  // remain.
  return text.substr(first, last - first + 1);
}

}  // namespace

CAlarme::CAlarme(QWidget* parent) : parent_(parent) {}

void CAlarme::SetTexts(const std::string& caption, const std::string& message) {
  Caption = caption;
  Message = "\r\n" + message;
}

int CAlarme::DoModal() { return msgkit::CurrentAlertSink().Show(*this); }

void ShowStopBoxId(QWidget* parent, unsigned textId) {
  Show(parent, TableText(2), TableText(textId), CAlarme::Kind::kStop);
}

int AskQuestionIdText(QWidget* parent, unsigned textId, const std::string& extra) {
  // Only an answer of exactly 1 counts as Yes; anything else a sink returns becomes 0.
  return Show(parent, TableText(2), TableText(textId) + extra, CAlarme::Kind::kQuestion) == 1
             ? 1
             : 0;
}

void ShowAlarmeText(unsigned titleId, const std::string& message) {
  Show(nullptr, TableText(titleId), message);
}

void ShowAlarmeIdsText(unsigned titleId, unsigned textId, const std::string& extra) {
  Show(nullptr, TableText(titleId), TableText(textId) + extra);
}

void ShowAlarmeIds(unsigned titleId, unsigned textId) {
  Show(nullptr, TableText(titleId), TableText(textId));
}

void ShowAlarmeIdsParent(QWidget* parent, unsigned titleId, unsigned textId) {
  Show(parent, TableText(titleId), TableText(textId));
}

void ShowAlarmeId(unsigned textId) { Show(nullptr, TableText(2), TableText(textId)); }

void ShowAlarmeIdParent(QWidget* parent, unsigned textId) {
  Show(parent, TableText(2), TableText(textId));
}

namespace msgkit {

AlertSink& CurrentAlertSink() {
  // Loaded once into a local, so a sink reset by another thread between the test and the use
  // cannot yield a null reference. An installed sink must outlive the alerts still running in it.
  AlertSink* sink = g_sink.load();
  return sink ? *sink : QtAlertSink();
}

// The exchange swaps and returns the old pointer in one step, which ScopedAlertSink relies on to
// restore it.
AlertSink* SetAlertSink(AlertSink* sink) { return g_sink.exchange(sink); }

void SetAlertTrace(AlertTrace trace) {
  std::lock_guard<std::mutex> lock(g_traceMutex);
  g_trace = std::move(trace);
}

std::string AlertTraceLine(const CAlarme& alert) {
  return "ALERT " + OneLine(alert.Caption) + ": " + OneLine(alert.Message);
}

void TraceAlert(const CAlarme& alert) {
  const std::string line = AlertTraceLine(alert);
  msgkit::AlertTrace trace;
  {
    std::lock_guard<std::mutex> lock(g_traceMutex);
    // The function is copied under the lock and called after it is released. A trace that calls
    // SetAlertTrace itself would otherwise deadlock on this mutex.
    trace = g_trace;
  }
  if (trace) {
    trace(line);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

void SetApplicationName(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_nameMutex);
  g_applicationName = name;
}

std::string ApplicationName() {
  {
    std::lock_guard<std::mutex> lock(g_nameMutex);
    if (!g_applicationName.empty()) return g_applicationName;
  }
  if (QCoreApplication::instance() != nullptr) {
    // Alert texts are Windows-1252, so Qt's Unicode name is converted before it is put into them.
    const std::string name =
        platform::Utf8ToAnsi(QCoreApplication::applicationName().toStdString());
    if (!name.empty()) return name;
  }
  return program_invocation_short_name;
}

std::string WithApplicationName(std::string text) {
  ReplaceToken(text, "%s", ApplicationName());
  return text;
}

int RecordingAlertSink::Show(const CAlarme& alert) {
  std::lock_guard<std::mutex> lock(mutex_);
  shown_.push_back({alert.Caption, alert.Message, alert.Parent(), alert.Style});
  // Alerts and stop boxes get the fixed answer and leave the queue alone. With answers {1, 0}
  // queued, three questions get 1, 0 and then 0 from the empty queue.
  if (alert.Style != CAlarme::Kind::kQuestion) return answer_;
  if (answers_.empty()) return 0;
  const int answer = answers_.front();
  answers_.erase(answers_.begin());
  return answer;
}

void RecordingAlertSink::AnswerQuestions(std::vector<int> answers) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces answers that are still waiting instead of adding to them.
  answers_ = std::move(answers);
}

std::vector<RecordingAlertSink::Shown> RecordingAlertSink::shown() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

}  // namespace msgkit
