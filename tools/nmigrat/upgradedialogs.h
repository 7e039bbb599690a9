// upgradedialogs: the small windows of nmigrat.
//
//   CProgressDlg   (133) modeless, no caption: the step (1007), its result
//                  (1011), the result's icon (1014, hidden until a result
//                  is shown) and the bar (1006, 0 to 100).
//   CReplaceDlg    (136) "Replace?": the question (1012) and Yes (1013),
//                  Yes to All (1014), No (1015), No to All (1016); closing
//                  it any other way is No.
//   CUpgradeDoneDlg   (144) "See &Help file" (1, enabled only when the help
//                  file exists) and "&Quit" (2).
//   CUpgradeErrorsDlg (146) "Edit the log file." (1015, ticked when it
//                  opens) and OK (1).
//   CAboutDlg      (100) the about box.
//
// Widgets carry their control numbers as object names.  Texts are ANSI
// (Windows-1252) and are converted at the widget.  GUI thread only.
#pragma once

#include <QDialog>
#include <string>

#include "tools/nmigrat/upgrader.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

// ANSI text for a widget.
QString AnsiText(const std::string& text);

class CProgressDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CProgressDlg(QWidget* parent = nullptr);
  void SetStep(const std::string& step, int percent);
  void SetResult(const std::string& text, nmigrat::ResultIcon icon);

 private:
  QLabel* step_ = nullptr;
  QLabel* result_ = nullptr;
  QLabel* icon_ = nullptr;
  QProgressBar* bar_ = nullptr;
};

class CReplaceDlg : public QDialog {
  Q_OBJECT

 public:
  CReplaceDlg(const std::string& question, QWidget* parent = nullptr);
  // The answer once exec() returned.
  nmigrat::ReplaceAnswer Answer() const { return answer_; }

 private:
  nmigrat::ReplaceAnswer answer_ = nmigrat::ReplaceAnswer::No;
};

class CUpgradeDoneDlg : public QDialog {
  Q_OBJECT

 public:
  // exec() returns 1 for "See Help file", 2 for "Quit" (or a close).
  CUpgradeDoneDlg(bool helpExists, QWidget* parent = nullptr);
};

class CUpgradeErrorsDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CUpgradeErrorsDlg(QWidget* parent = nullptr);
  // The box's state, stored when OK closes the dialog.
  bool EditLog() const { return editLog_; }

 private:
  QCheckBox* check_ = nullptr;
  bool editLog_ = false;
};

class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CAboutDlg(QWidget* parent = nullptr);
};
