// mainframe: CMainFrame, the installation helper's status window (object
// name "CorvaneLAUNCHR", titled with launchr's string 128): a painted panel
// with the "Setup" icon, a title line and a second line, that zooms open
// along the bottom strip of the desktop.  It runs the job it is sent.
//
//   CMainFrame frame(&app);
//   frame.ZoomOpen();                       // not quiet only
//   frame.SetStatusText("Building the list", 1);
//   frame.PostJob(2, -1);                   // runs OnRunJob from the event loop
//
// SetStatusText(text, which): 1 sets the second line, 2 both lines, 3 the
// title line; each keeps at most 1000 characters; it repaints at once and
// does nothing while the program is quiet.  Closing the window or the job's
// end quits the event loop.  One GUI thread.
#pragma once

#include <QRect>
#include <QWidget>
#include <string>
#include <vector>

class CLaunchApp;

// The private job message: its wParam is the job mode, its lParam the
// configuration variant.
inline constexpr int kRunJobMessage = 0x0405;

class CMainFrame : public QWidget {
 public:
  explicit CMainFrame(CLaunchApp* app, QWidget* parent = nullptr);

  void SetStatusText(const std::string& text, int which);
  const std::string& TitleLine() const { return title_; }
  const std::string& SecondLine() const { return second_; }

  // The window's rectangles of the 10 zoom steps towards `target`.
  static std::vector<QRect> ZoomSteps(const QRect& target);
  // The bottom strip of the work area, two icon heights high.
  QRect ZoomTarget() const;
  void ZoomOpen();

  void PostJob(int job, int variant);
  void PostQuit();
  void OnRunJob(int job, int variant);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  CLaunchApp* app_;
  std::string title_;
  std::string second_;
};
