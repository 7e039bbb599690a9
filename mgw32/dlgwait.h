// dlgwait: CDlgWait, the wait box (template 139): a one-line message and
// the icon of a mail system, shown while a long operation runs in the main
// thread (the connection test, the e-mail user import).  It takes no
// input; its owner closes it when the operation ends.
//
//   WaitBoxVia = MVIA_SMTP;          // whose icon to show
//   CDlgWait wait(nullptr);          // no window yet
//   if (wait.Create(32741)) wait.ShowWindow();   // painted at once
//   ... the operation, without pumping events ...
//   wait.DestroyWindow();            // or the destructor
//
// Create(stringId) loads the message from the string table (empty when
// the number is not there), creates the window (objectName "139") without
// a parent and initialises it (OnInitDialog): a frameless popup that takes
// no input (no mouse, no focus), 288 x 109 pixels (192 x 67 dialog units) centred on the screen, the
// message centred in static "25" (at 97,24, 174 x 65) and, in static "27"
// (at 24,36), the icon of resource 300 + WaitBoxVia at 50 x 40 pixels,
// drawn as the activity lists draw a mail-system code (router/
// activityview.h).  A code without an icon resource (WaitBoxIcon: the
// mail-system codes the gateway has connectors for have one) leaves static
// 27 empty.  Create returns 1, or 0 when the window exists already.
// ShowWindow() shows the box and paints it before returning, because the
// operation that follows does not let the event loop run.
//
// Thread safety: main thread only; WaitBoxVia is an atomic.
#pragma once

#include <QPixmap>
#include <QString>
#include <atomic>
#include <memory>

class QDialog;
class QWidget;

// The mail-system code whose icon the next wait box shows.
extern std::atomic<int> WaitBoxVia;

// The icon of resource 300 + code at 50 x 40, or a null pixmap when there
// is no such resource.
QPixmap WaitBoxIcon(int code);

class CDlgWait {
 public:
  explicit CDlgWait(QWidget* parent = nullptr);
  ~CDlgWait();
  CDlgWait(const CDlgWait&) = delete;
  CDlgWait& operator=(const CDlgWait&) = delete;

  int Create(unsigned stringId);
  void ShowWindow();
  void DestroyWindow();

  const QString& MessageText() const { return message_; }
  // The window while it exists, else null.
  QDialog* Window() const { return window_.get(); }

 private:
  void OnInitDialog();

  QWidget* parent_;
  QString message_;
  std::unique_ptr<QDialog> window_;
};
