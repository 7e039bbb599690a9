// restartdlg: CRestartDlg, dialog 151 "Information": the question shown
// after a change that takes effect only when the machine starts again.
//
//   CRestartDlg dialog(parent);
//   dialog.DoModal();            // mgw32::kDialogOk or mgw32::kDialogCancel
//
// It shows "You have to quit and restart Windows\nto record your changes
// \n\n\nRestart Windows now ?" with the buttons "&Restart Windows" (OK,
// objectName "1") and "&Continue" (Cancel, "2").  OK ends the dialog,
// then asks for the restart through platform::RequestRestart, which
// restarts nothing: the gateway never reboots the machine it serves; the
// request is recorded as a refused restart in the system log.  Continue
// only closes the dialog.
//
// Thread safety: main thread only.
#pragma once

#include <QDialog>

#include "mgw32/dialogresult.h"

class CRestartDlg : public QDialog {
  Q_OBJECT
 public:
  explicit CRestartDlg(QWidget* parent = nullptr);
  int DoModal();
  void accept() override;  // OnOK
};
