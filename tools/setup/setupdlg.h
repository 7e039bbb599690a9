// setupdlg: CSetupDlg, the one dialog of setup.  It lists the connectors
// whose distribution copies (lib<name>.DL_) lie in the program directory
// (259) and the connectors installed there (258), installs one by
// expanding its distribution copy over its library (Add, 1000) and
// uninstalls one by copying the placeholder libzerolink.so over it
// (Delete, 1001).  OK (1) and the close command disable in SERVMAIL.DAT
// the mail services whose connector is gone, once a file was changed.
//
//   CSetupDlg dialog(helpFile);
//   if (dialog.OnInitDialog()) dialog.exec();
//
// Widgets are named by their control ids ("258", "1000", ...).  Messages
// go through the alert sink (msgkit/alarme.h), so tests record them.
// Files are replaced only by rename (ExpandCopyFile), so a library that a
// running program maps is never rewritten in place.  One GUI thread.
#pragma once

#include <QDialog>
#include <string>

#include "router/activity.h"
#include "tools/setup/setupdriverlist.h"

class CActivityListView;
class QPushButton;

class CSetupDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CSetupDlg(std::string helpFile, QWidget* parent = nullptr);
  ~CSetupDlg() override;

  // False when the dialog ends at once (61440, 61443).
  bool OnInitDialog();

  void FillAvailableList();
  void FillInstalledList();
  void OnAdd();
  void OnDelete();
  void OnHelp();
  void OnOK();
  void OnCancel();
  void OnClose();
  int SaveServices();

  const CListDriver& Available() const { return available_; }
  const CListDriver& Installed() const { return installed_; }
  CActivityListView* AvailableList() const { return availableList_; }
  CActivityListView* InstalledList() const { return installedList_; }

  // The process-wide changed flag: set by Add after its copy and by Delete
  // before its copy, never reset but by tests.
  static int ChangedFlag();
  static void ResetChangedFlag();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  void accept() override;

 private:
  std::string ProgramPath(const std::string& name) const;

  std::string programDir_;
  std::string helpFile_;
  CSetupDriverList available_;
  CSetupDriverList installed_;
  CListBoxActivity availableLines_;
  CListBoxActivity installedLines_;
  CActivityListView* availableList_ = nullptr;
  CActivityListView* installedList_ = nullptr;
  QPushButton* ok_ = nullptr;
  QPushButton* help_ = nullptr;
  int smtpAtStart_ = 0;
  bool closing_ = false;
};
