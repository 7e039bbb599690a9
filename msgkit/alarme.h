// alarme: the alert box CAlarme and the functions that show it.
//
// An alert is a caption and a message with one OK button.  The alert
// functions take their texts from the language resource library's string
// table (platform::Resources(); a missing number gives an empty text),
// replace every "%s" in both by the application's name (ApplicationName(),
// through ReplaceToken) and show the box modally:
//   ShowAlarmeIds(2, 51444);               // caption "mgw32", "Wrong input."
//   ShowAlarmeIdsText(2, 33643, " SERVMAIL.DAT");
//   ShowAlarmeId(33643);                   // caption string 2
// The message is shown from its second line on: SetTexts stores CR LF
// followed by the message, as the box has always displayed it.
//
// Where an alert goes.  CAlarme::DoModal hands the alert to the current
// alert sink (CurrentAlertSink()) and returns its answer (1, OK).  The
// default sink is the Qt one (QtAlertSink()):
//   - on the thread of a QApplication that has a screen, it shows a modal
//     QMessageBox (object name "130"; its text label "18", its "&OK" button
//     "1") and returns 1 when it is closed;
//   - from any other thread while such an application runs, it writes the
//     alert to the trace, posts a non-modal copy of the box to the main
//     thread, and returns 1 at once (worker threads never touch widgets and
//     a pass is never blocked);
//   - without a QApplication, or on the "offscreen" or "minimal" platform
//     (no screen), it writes the alert to the trace and returns 1 at once.
// The trace is a function of one line set with SetAlertTrace (the program
// connects its trace file); by default the line goes to standard error.
// The line is "ALERT <caption>: <message>" with CR, LF and NUL turned into
// blanks and the blanks around the message trimmed.  Tests install their
// own sink (RecordingAlertSink, ScopedAlertSink) or trace.
//
// Texts are Windows-1252 byte strings; the box converts them to Unicode at
// the widget edge (platform::AnsiToUtf8) and shows them as plain text, so
// a message can never be taken for markup.
//
// Stop boxes and questions.  A CAlarme has a kind: an alert (information
// icon, OK), a stop box (stop icon, OK) or a question (question icon, Yes
// and No; DoModal answers 1 for Yes, 0 for No).  They go through the same
// sink; where nobody can answer (no screen, another thread) a question is
// traced and answered No, so nothing is done on a guess:
//   if (AskQuestionIdText(this, 61477, " " + oldName)) ...   // Yes
//   ShowStopBoxId(this, 61530);
// RecordingAlertSink answers questions from a queue set with
// AnswerQuestions (No once it is empty).
//
// Ownership: a CAlarme is a plain value that exists while it is shown; the
// parent window, when given, is only borrowed.  CreateAlarmeDialog returns a
// new widget that the caller owns.
//
// Thread safety: the alert functions and DoModal may be called from any
// thread (see above for what happens off the main thread).  SetAlertSink,
// SetAlertTrace and SetApplicationName may be called from any thread; the
// sink and trace themselves must then be safe between threads.  Nothing
// here throws.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "msgkit/message_types.h"

class QWidget;
class QMessageBox;

// The alert box.  Members as the dialog has always had them.
class MSGKIT_EXPORT CAlarme {
 public:
  enum class Kind { kAlert, kStop, kQuestion };
  // `parent` may be null.  Message starts empty.
  explicit CAlarme(QWidget* parent = nullptr);

  // Caption := caption; Message := CR LF + message.
  void SetTexts(const std::string& caption, const std::string& message);
  // Shows the alert through the current sink; its answer (1 = OK).
  int DoModal();
  // The window the box belongs to (may be null).
  QWidget* Parent() const { return parent_; }

  std::string Message;  // text of control 18
  std::string Caption;  // window title
  Kind Style = Kind::kAlert;

 private:
  QWidget* parent_;
};

// Caption string titleId, the message as given.
MSGKIT_EXPORT void ShowAlarmeText(unsigned titleId, const std::string& message);
// Caption string titleId, message string textId followed by `extra`.
MSGKIT_EXPORT void ShowAlarmeIdsText(unsigned titleId, unsigned textId,
                                     const std::string& extra);
// Caption string titleId, message string textId.
MSGKIT_EXPORT void ShowAlarmeIds(unsigned titleId, unsigned textId);
// The same, the box belonging to `parent`.
MSGKIT_EXPORT void ShowAlarmeIdsParent(QWidget* parent, unsigned titleId,
                                       unsigned textId);
// Caption string 2 (the application's name), message string textId.
MSGKIT_EXPORT void ShowAlarmeId(unsigned textId);
// The same, the box belonging to `parent`.
MSGKIT_EXPORT void ShowAlarmeIdParent(QWidget* parent, unsigned textId);

// A stop box: caption string 2, message string textId, the box belonging
// to `parent`.
MSGKIT_EXPORT void ShowStopBoxId(QWidget* parent, unsigned textId);
// A Yes/No question: caption string 2, message string textId followed by
// `extra`; 1 for Yes, 0 for No.
MSGKIT_EXPORT int AskQuestionIdText(QWidget* parent, unsigned textId,
                                    const std::string& extra);

namespace msgkit {

// Receives every alert that DoModal shows.
class MSGKIT_EXPORT AlertSink {
 public:
  virtual ~AlertSink() = default;
  // Shows one alert and returns the answer (1 = OK).
  virtual int Show(const CAlarme& alert) = 0;
};

// The sink in force: QtAlertSink() unless one was set.
MSGKIT_EXPORT AlertSink& CurrentAlertSink();
// Installs a sink (nullptr restores the Qt sink); returns the one set
// before (nullptr when it was the Qt sink).  The caller keeps ownership.
MSGKIT_EXPORT AlertSink* SetAlertSink(AlertSink* sink);

// The default sink (see the top of this header).
MSGKIT_EXPORT AlertSink& QtAlertSink();
// True when a QApplication runs on a platform with a screen (neither
// "offscreen" nor "minimal"), so that boxes can be shown to a person.
MSGKIT_EXPORT bool AlertScreenAvailable();
// Before a QApplication exists: true when DISPLAY, WAYLAND_DISPLAY or
// QT_QPA_PLATFORM is set, so Qt has a platform to start on.  Otherwise it
// writes to standard error that `program` needs a screen, and returns
// false: a program that is nothing but a dialog exits 1 then, instead of
// letting Qt abort.
MSGKIT_EXPORT bool RequireScreenPlatform(const char* program);

// Builds the box for an alert, not shown: a QMessageBox titled with the
// caption, its label "18" holding the message (CR LF as a line break), an
// "&OK" button "1" and the information icon (a stop box: the stop icon; a
// question: the question icon and the buttons "&Yes" "6" and "&No" "7").  With a Windows version below 4
// the box is placed at the centre of the screen.  The caller owns it.
MSGKIT_EXPORT QMessageBox* CreateAlarmeDialog(const CAlarme& alert,
                                              QWidget* parent = nullptr);

// The trace that alerts shown to nobody are written to.  nullptr restores
// the default (standard error).
using AlertTrace = std::function<void(const std::string& line)>;
MSGKIT_EXPORT void SetAlertTrace(AlertTrace trace);
// Writes the alert's trace line (AlertTraceLine) to the trace.
MSGKIT_EXPORT void TraceAlert(const CAlarme& alert);
// "ALERT <caption>: <message>", one line (see the top).
MSGKIT_EXPORT std::string AlertTraceLine(const CAlarme& alert);

// The application's name that replaces "%s" in alert texts: the name set
// with SetApplicationName, else the running QCoreApplication's
// applicationName(), else the program's file name.
MSGKIT_EXPORT void SetApplicationName(const std::string& name);
MSGKIT_EXPORT std::string ApplicationName();
// The text with every "%s" replaced by ApplicationName().
MSGKIT_EXPORT std::string WithApplicationName(std::string text);

// A sink that keeps every alert and answers `answer`, for tests.
class MSGKIT_EXPORT RecordingAlertSink : public AlertSink {
 public:
  struct Shown {
    std::string caption;
    std::string message;
    QWidget* parent = nullptr;
    CAlarme::Kind kind = CAlarme::Kind::kAlert;
  };
  explicit RecordingAlertSink(int answer = 1) : answer_(answer) {}
  int Show(const CAlarme& alert) override;
  std::vector<Shown> shown() const;
  // The answers of the next questions, in order (1 Yes, 0 No).
  void AnswerQuestions(std::vector<int> answers);

 private:
  int answer_;
  std::vector<int> answers_;
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
};

// Installs a sink for the life of the object and restores the one before.
class MSGKIT_EXPORT ScopedAlertSink {
 public:
  explicit ScopedAlertSink(AlertSink* sink) : previous_(SetAlertSink(sink)) {}
  ~ScopedAlertSink() { SetAlertSink(previous_); }
  ScopedAlertSink(const ScopedAlertSink&) = delete;
  ScopedAlertSink& operator=(const ScopedAlertSink&) = delete;

 private:
  AlertSink* previous_;
};

}  // namespace msgkit
