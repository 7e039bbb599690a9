#include "mgw32/dlgwait.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <array>

#include "msgkit/message_types.h"
#include "platform/codepage.h"
#include "platform/resources.h"
#include "router/activityview.h"

std::atomic<int> WaitBoxVia{0};

namespace {

// The mail systems with a connector of their own have an icon resource.
constexpr std::array<int, 9> kCodesWithIcon = {
    MVIA_CCMAIL,      MVIA_MSMAIL,     MVIA_NOTES,      MVIA_GROUPWISE, MVIA_EXCHANGE,
    MVIA_DOSGATEWAY, MVIA_CONVERSION, MVIA_FAXSERVER, MVIA_SMTP};

}  // namespace

QPixmap WaitBoxIcon(int code) {
  for (int known : kCodesWithIcon)
    if (known == code) return CodeTile(QString::number(code), QSize(50, 40));
  return QPixmap();
}

CDlgWait::CDlgWait(QWidget* parent) : parent_(parent) {}

CDlgWait::~CDlgWait() { DestroyWindow(); }

int CDlgWait::Create(unsigned stringId) {
  if (window_) return 0;
  message_ = QString::fromStdString(
      platform::AnsiToUtf8(platform::Resources().String(stringId).value_or("")));
  // Created without a parent window, as template 139 is.
  window_ = std::make_unique<QDialog>(
      nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  window_->setObjectName("139");
  window_->setFixedSize(288, 109);
  // It takes no input, yet draws its texts as an enabled window does.
  window_->setAttribute(Qt::WA_TransparentForMouseEvents);
  window_->setAttribute(Qt::WA_ShowWithoutActivating);
  // The modal frame, drawn by the box itself since it has no title bar.
  auto* frame = new QFrame(window_.get());
  frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
  frame->setLineWidth(2);
  frame->setGeometry(0, 0, 288, 109);
  auto* text = new QLabel(window_.get());
  text->setObjectName("25");
  text->setGeometry(97, 24, 174, 65);
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  auto* icon = new QLabel(window_.get());
  icon->setObjectName("27");
  icon->setGeometry(24, 36, 50, 40);
  OnInitDialog();
  return 1;
}

void CDlgWait::OnInitDialog() {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame(QPoint(0, 0), window_->size());
    frame.moveCenter(screen->availableGeometry().center());
    window_->move(frame.topLeft());
  }
  auto* icon = window_->findChild<QLabel*>("27");
  const QPixmap picture = WaitBoxIcon(WaitBoxVia.load());
  if (!picture.isNull()) icon->setPixmap(picture);
  else icon->clear();
  window_->findChild<QLabel*>("25")->setText(message_);
}

void CDlgWait::ShowWindow() {
  if (!window_) return;
  window_->show();
  // The operation that follows runs in this thread without an event loop:
  // let the window appear and paint it now.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  window_->repaint();
}

void CDlgWait::DestroyWindow() {
  if (!window_) return;
  window_->hide();
  window_.reset();
}
