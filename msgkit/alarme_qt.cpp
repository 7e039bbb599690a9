// The alert box's Qt part: the box itself and the sink that shows it, or
// traces it when nobody can see it.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include "msgkit/alarme.h"
#include "msgkit/sysutil_eventlog.h"
#include "platform/codepage.h"

namespace {

// Shows alerts as Qt message boxes, or traces them when no box can be shown. QtSink::Show picks
// one of three ways: trace only without a usable screen, trace plus a queued copy of the box from
// a worker thread, or a blocking box on the application's thread. Both ways that show a box build
// it with CreateAlarmeDialog, which converts the Windows-1252 texts and gives the label and
// buttons their control numbers as object names.
QString ToQt(const std::string& ansi) {
  return QString::fromStdString(platform::AnsiToUtf8(ansi));
}

// CR LF (and a lone CR) as the line break a label knows.
std::string WithLineBreaks(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      result += '\n';
      // Skips the LF of a CR LF pair so that it gives one break, not two: "\r\nA\rB" becomes
      // "\nA\nB". A lone LF is copied as it is.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      result += text[i];
    }
  }
  return result;
}

QApplication* WidgetApplication() {
  // Gives null both when there is no application and when it is a plain QCoreApplication, which
  // cannot show widgets.
  return qobject_cast<QApplication*>(QCoreApplication::instance());
}

class QtSink : public msgkit::AlertSink {
 public:
  int Show(const CAlarme& alert) override {
    QApplication* app = WidgetApplication();
    // Nobody can answer a question here: No.
    const int unanswered = alert.Style == CAlarme::Kind::kQuestion ? 0 : 1;
    if (app == nullptr || !msgkit::AlertScreenAvailable()) {
      msgkit::TraceAlert(alert);
      return unanswered;
    }
    if (QThread::currentThread() != app->thread()) {
      // A worker never touches widgets and never waits for a person: the
      // main thread shows a copy of the box, the worker goes on.  A
      // question is only traced.
      msgkit::TraceAlert(alert);
      if (alert.Style == CAlarme::Kind::kQuestion) return unanswered;
      // Copies, because the alert usually lives on the worker's stack and may be gone when the
      // queued call runs. The parent is not carried over.
      const std::string caption = alert.Caption;
      const std::string message = alert.Message;
      const CAlarme::Kind style = alert.Style;
      QMetaObject::invokeMethod(
          app,
          [caption, message, style] {
            CAlarme copy(nullptr);
            // The fields are set directly, since SetTexts would put a second CR LF before the
            // message.
            copy.Caption = caption;
            copy.Message = message;
            copy.Style = style;
            QMessageBox* box = msgkit::CreateAlarmeDialog(copy, nullptr);
            // Nobody keeps a pointer to this box, so it has to delete itself on closing. open()
            // returns at once and leaves the main thread's event loop free.
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
          },
          Qt::QueuedConnection);
      return 1;
    }
    std::unique_ptr<QMessageBox> box(msgkit::CreateAlarmeDialog(alert, alert.Parent()));
    box->exec();
    if (alert.Style != CAlarme::Kind::kQuestion) return 1;
    // Escape or closing the window counts as the No button, which is set as the escape button, so
    // both give 0.
    return box->clickedButton() == box->button(QMessageBox::Yes) ? 1 : 0;
  }
};

}  // namespace

namespace msgkit {

AlertSink& QtAlertSink() {
  static QtSink sink;
  return sink;
}

bool AlertScreenAvailable() {
  if (WidgetApplication() == nullptr) return false;
  const QString platformName = QGuiApplication::platformName();
  if (platformName == QLatin1String("offscreen") ||
      platformName == QLatin1String("minimal")) {
    return false;
  }
  return QGuiApplication::primaryScreen() != nullptr;
}

bool RequireScreenPlatform(const char* program) {
  // A variable that is set but empty counts as not set.
  if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
      !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    return true;
  }
  std::fprintf(stderr,
               "%s: no screen (DISPLAY and WAYLAND_DISPLAY are not set): run it on the desktop, "
               "over ssh -X, or under xvfb-run\n",
               program);
  return false;
}

QMessageBox* CreateAlarmeDialog(const CAlarme& alert, QWidget* parent) {
  auto* box = new QMessageBox(parent);
  box->setObjectName(QStringLiteral("130"));
  box->setIcon(QMessageBox::Information);
  box->setWindowTitle(ToQt(alert.Caption));
  box->setTextFormat(Qt::PlainText);
  const QString text = ToQt(WithLineBreaks(alert.Message));
  box->setText(text);
  // The message label carries the control number the box has always had.
  QLabel* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  // If no label has Qt's internal name, the one showing exactly this text is taken. Without
  // either, the box still works but has no label "18".
  if (label == nullptr) {
    for (QLabel* candidate : box->findChildren<QLabel*>()) {
      if (candidate->text() == text) {
        label = candidate;
        break;
      }
    }
  }
  if (label != nullptr) label->setObjectName(QStringLiteral("18"));
  if (alert.Style == CAlarme::Kind::kQuestion) {
    box->setIcon(QMessageBox::Question);
    QPushButton* yes = box->addButton(QMessageBox::Yes);
    yes->setText(QStringLiteral("&Yes"));
    yes->setObjectName(QStringLiteral("6"));
    QPushButton* no = box->addButton(QMessageBox::No);
    no->setText(QStringLiteral("&No"));
    no->setObjectName(QStringLiteral("7"));
    box->setDefaultButton(yes);
    box->setEscapeButton(no);
  } else {
    if (alert.Style == CAlarme::Kind::kStop) box->setIcon(QMessageBox::Critical);
    QPushButton* ok = box->addButton(QMessageBox::Ok);
    ok->setText(QStringLiteral("&OK"));
    ok->setObjectName(QStringLiteral("1"));
    box->setDefaultButton(ok);
    box->setEscapeButton(ok);
  }
  if (IsWindowsBelow4()) {
    QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
      // The box needs its final size before it can be centred. On a free area of 1920 by 1080 at
      // the origin, a 400 by 200 box goes to (959 - 199, 539 - 99), which is (760, 440).
      box->adjustSize();
      box->move(screen->availableGeometry().center() - box->rect().center());
    }
  }
  return box;
}

}  // namespace msgkit
