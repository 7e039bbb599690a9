// dlgcommunication: CDlgCommunication, dialog 145 "Communication": puts
// both sides of the router, mail and fax, online or offline together, and
// the runner through which the main window's Communication command opens
// it.
//
//   CDlgCommunication dialog(parent);           // the router's two flags
//   dialog.DoModal();
//   if (dialog.Changed()) ...
//
//   mainDlg.SetCommunicationRunner([&] { return RunCommunicationDialog(&mainDlg); });
//
// CommunicationSwitch is the dialog's logic over two offline flags (1: the
// side starts no new pass).  OfflineSelected(): both flags are 1 (the
// dialog then opens with "O&ffline" checked, otherwise with "&Online").
// GoOnline() sets both flags to 0, GoOffline() both to 1; each returns
// true, and marks the switch changed, when at least one flag was
// different, and false when both already had that value.
//
// The dialog: a group "Communication" with the radio buttons "&Online"
// (objectName "215") and "O&ffline" ("216"), and the button "&Cancel"
// ("1").  A click on a radio button that changed a flag ends the dialog
// with OK; a click on the choice already in force leaves it open.
// "&Cancel" ends it with OK too (as the original dialog does), changing
// nothing.  Changed() is 1 when the dialog changed a flag, else 0.
//
// RunCommunicationDialog runs the dialog modally on the router's flags and
// returns whether it reported a change; the main window's command then
// starts again each side whose flag is 0 and stops the timers of each side
// whose flag is 1.
//
// Thread safety: the flags are atomics that the router's workers read;
// the dialog and the command run in the main thread.
#pragma once

#include <QDialog>
#include <atomic>

#include "mgw32/dialogresult.h"

class QRadioButton;

class CommunicationSwitch {
 public:
  CommunicationSwitch(std::atomic<int>& mailOffline, std::atomic<int>& faxOffline)
      : mail_(mailOffline), fax_(faxOffline) {}
  bool OfflineSelected() const { return mail_.load() == 1 && fax_.load() == 1; }
  bool GoOnline() { return SetBoth(0); }
  bool GoOffline() { return SetBoth(1); }
  int Changed() const { return changed_; }

 private:
  bool SetBoth(int value);
  std::atomic<int>& mail_;
  std::atomic<int>& fax_;
  int changed_ = 0;
};

class CDlgCommunication : public QDialog {
  Q_OBJECT
 public:
  // On the router's two offline flags (router/mainhost.h).
  explicit CDlgCommunication(QWidget* parent = nullptr);
  CDlgCommunication(std::atomic<int>& mailOffline, std::atomic<int>& faxOffline,
                    QWidget* parent = nullptr);
  int DoModal();
  int Changed() const { return switch_.Changed(); }

 private:
  void OnInitDialog();
  void OnOnline();
  void OnOffline();

  CommunicationSwitch switch_;
  QRadioButton* online_ = nullptr;
  QRadioButton* offline_ = nullptr;
};

// The Communication command's dialog (CMainDlg::SetCommunicationRunner).
bool RunCommunicationDialog(QWidget* parent);
