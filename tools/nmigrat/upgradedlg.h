// upgradedlg: CUpgradeDlg, the one dialog of nmigrat (102, "Corvane Lotus
// Notes Upgrade").
//
//   CUpgradeDlg dialog(notes, workingDirectory);
//   if (dialog.OnInitDialog()) dialog.exec();
//
// Two groups of two path edits, each with a browse button beside it:
// address book source 1000 (button 1005) and target 1003 (1006), mail
// source 1001 (1007) and target 1004 (1008); OK (1), Cancel (2), and
// "&About NMigrat..." in the window's menu.  The constructor loads the
// Notes library from the program directory; OnInitDialog tries the Notes
// program directory next and ends the dialog with message 119 when neither
// has it.  OK runs CUpgrader with this dialog as its screen.  Widgets carry
// their control numbers as object names.  GUI thread only.
#pragma once

#include <QDialog>
#include <array>
#include <memory>
#include <string>

#include "tools/nmigrat/upgrader.h"

class CProgressDlg;
class QLineEdit;
class QToolButton;

class CUpgradeDlg : public QDialog, public nmigrat::UpgradeScreen {
  Q_OBJECT

 public:
  CUpgradeDlg(nmigrat::CNotesDesign& notes, std::string workingDirectory,
              QWidget* parent = nullptr);
  ~CUpgradeDlg() override;

  // False when the Notes library cannot be loaded (the dialog ends).
  bool OnInitDialog();
  void OnOK();
  // The browse button beside `field`.
  void Browse(nmigrat::Field field);

  QLineEdit* Edit(nmigrat::Field field) const;
  CProgressDlg* Progress() const { return progress_.get(); }

  // nmigrat::UpgradeScreen
  void Alert(const std::string& text, const std::string& caption) override;
  void Focus(nmigrat::Field field) override;
  void ShowProgress() override;
  void ShowStep(const std::string& step, int percent) override;
  void ShowResult(const std::string& text, nmigrat::ResultIcon icon) override;
  void CloseProgress() override;
  nmigrat::ReplaceAnswer AskReplace(const std::string& question) override;
  bool ShowDone(bool helpExists) override;
  bool ShowErrors() override;
  void OpenFile(const std::string& path) override;

 private:
  QToolButton* BrowseButton(const char* id, nmigrat::Field field);

  nmigrat::CNotesDesign& notes_;
  std::string workingDirectory_;
  std::array<QLineEdit*, 4> edits_{};
  std::unique_ptr<CProgressDlg> progress_;
};
