/*
 * Paints the helper's status window and carries the job and the quit as events posted to itself.
 * PostJob and PostQuit only queue; event() receives both from the loop, and OnRunJob ends by
 * posting the quit, so a job is followed by the end of the program. SetStatusText stores the two
 * lines that paintEvent draws. With a null app pointer texts are still shown, but no job runs.
 */
#include "tools/launchr/mainframe.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QStyle>

#include "platform/codepage.h"
#include "platform/resources.h"
#include "tools/launchr/launchapp.h"

namespace {

constexpr std::size_t kMaxLine = 1000;
constexpr int kQuitCommand = 101;
constexpr int kZoomSteps = 10;
constexpr int kIconSize = 32;

// Its type is User + 5 (0x0405 less 0x0400) and CommandEvent's is User + 1; event() relies on the
// difference when it casts.
class JobEvent : public QEvent {
 public:
  JobEvent(int job, int variant)
      : QEvent(static_cast<QEvent::Type>(QEvent::User + (kRunJobMessage - 0x0400))), job(job), variant(variant) {}
  int job, variant;
};

class CommandEvent : public QEvent {
 public:
  explicit CommandEvent(int command) : QEvent(static_cast<QEvent::Type>(QEvent::User + 1)), command(command) {}
  int command;
};

QString Q(const std::string& ansi) { return QString::fromStdString(platform::AnsiToUtf8(ansi)); }

}  // namespace

CMainFrame::CMainFrame(CLaunchApp* app, QWidget* parent) : QWidget(parent, Qt::Window), app_(app) {
  setObjectName("CorvaneLAUNCHR");
  setWindowTitle(Q(platform::Resources().ModuleString("launchr", 128).value_or("")));
  setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, Qt::white);
  setPalette(colours);
}

void CMainFrame::SetStatusText(const std::string& text, int which) {
  if (app_ && app_->Quiet()) return;
  // The limit counts bytes of the ANSI text, before Q converts it for drawing.
  const std::string line = text.substr(0, kMaxLine);
  if (which == 1 || which == 2) second_ = line;
  if (which == 2 || which == 3) title_ = line;
  // repaint() paints within this call; update() would wait for the event loop, which stands still
  // while a job runs.
  if (isVisible()) repaint();
}

std::vector<QRect> CMainFrame::ZoomSteps(const QRect& target) {
  std::vector<QRect> steps;
  const int cx = target.left() + target.width() / 2;
  const int cy = target.top() + target.height() / 2;
  // Multiplying before dividing makes step 10 the exact target. For (0, 704, 1000, 64) the centre
  // is (500, 736), and step 1 is (450, 733, 100, 6). The divisors 20 and 10 belong to kZoomSteps =
  // 10 and must change with it.
  for (int i = 1; i <= kZoomSteps; ++i)
    steps.emplace_back(cx - i * target.width() / 20, cy - i * target.height() / 20, i * target.width() / 10,
                       i * target.height() / 10);
  return steps;
}

QRect CMainFrame::ZoomTarget() const {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
  const int height = 2 * kIconSize;
  // QRect::bottom() is the last row inside the area, hence the + 1: rows 0 to 767 give top 704 and
  // height 64.
  return QRect(work.left(), work.bottom() + 1 - height, work.width(), height);
}

void CMainFrame::ZoomOpen() {
  show();
  for (const QRect& step : ZoomSteps(ZoomTarget())) {
    setGeometry(step);
    // The main loop has not started yet, so events are handled here to let each step show.
    QCoreApplication::processEvents();
  }
}

// Qt's event queue owns a posted event and deletes it after delivery.
void CMainFrame::PostJob(int job, int variant) { QCoreApplication::postEvent(this, new JobEvent(job, variant)); }

void CMainFrame::PostQuit() { QCoreApplication::postEvent(this, new CommandEvent(kQuitCommand)); }

void CMainFrame::OnRunJob(int job, int variant) {
  // Job 0, from a line with only Q, skips the library and goes straight to the quit.
  if (app_ && (job == 1 || job == 2) && !app_->RunJob(job, variant)) app_->SetExitCode(1);
  PostQuit();
}

bool CMainFrame::event(QEvent* event) {
  if (event->type() == static_cast<QEvent::Type>(QEvent::User + (kRunJobMessage - 0x0400))) {
    auto* job = static_cast<JobEvent*>(event);
    OnRunJob(job->job, job->variant);
    return true;
  }
  if (event->type() == static_cast<QEvent::Type>(QEvent::User + 1)) {
    if (static_cast<CommandEvent*>(event)->command == kQuitCommand) QCoreApplication::quit();
    return true;
  }
  return QWidget::event(event);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  event->accept();
  // Needed because main turns off quitting on the last window closed.
  QCoreApplication::quit();
}

void CMainFrame::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colours = palette();
  QRect r = rect();
  // One pixel of frame, two of button face, three of sunken bevel.
  painter.setPen(colours.color(QPalette::WindowText));
  painter.drawRect(r.adjusted(0, 0, -1, -1));
  r.adjust(1, 1, -1, -1);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colours.color(QPalette::Button));
  painter.drawRect(r);
  painter.setBrush(Qt::NoBrush);
  r.adjust(2, 2, -2, -2);
  for (int i = 0; i < 3; ++i) {
    painter.setPen(colours.color(QPalette::Dark));
    painter.drawLine(r.topLeft(), r.topRight());
    painter.drawLine(r.topLeft(), r.bottomLeft());
    painter.setPen(colours.color(QPalette::Light));
    painter.drawLine(r.bottomLeft(), r.bottomRight());
    painter.drawLine(r.topRight(), r.bottomRight());
    r.adjust(1, 1, -1, -1);
  }
  painter.fillRect(r, Qt::white);

  const QFontMetrics metrics = painter.fontMetrics();
  const int baseWidth = metrics.averageCharWidth();
  const int baseHeight = metrics.height();
  style()->standardIcon(QStyle::SP_ComputerIcon).paint(&painter, baseWidth, kIconSize / 2, kIconSize, kIconSize);
  const int x = 2 * baseWidth + kIconSize;
  painter.setPen(Qt::black);
  // drawText takes the baseline, so the ascent is added to the top of each line.
  painter.drawText(x, baseHeight / 2 + metrics.ascent(), Q(title_));
  painter.drawText(x, 2 * baseHeight + metrics.ascent(), Q(second_));
}
