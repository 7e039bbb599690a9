// dlgctl32: the installation wizard's custom pages and the call with which
// the installation script switches one of their controls on or off.
//
// A page is a QDialog whose controls are its children named by their
// numeric ids ("1", "202", ...), so a script that knows a control's id
// finds it with findChild.  The library has no state of its own.
//
//   QDialog* page = CreateInstallerDialog(10205, nullptr);  // "Welcome"
//   SetDlgCtrl32(page, 1001, 0);   // grey out "Update"
#pragma once

class QDialog;
class QWidget;

extern "C" {

// Enables the child named by `controlId` of `dialog` when `enable` is not 0,
// disables it otherwise.  Returns non-zero when the control was disabled
// before the call, 0 when it was enabled or when there is no such control
// (or no dialog).
int SetDlgCtrl32(QWidget* dialog, int controlId, int enable);
// The same function under its second exported name.
int SetDlgCtrl32A(QWidget* dialog, int controlId, int enable);

// Builds the page of one of the templates 10201, 10203, 10205, 10207, 10209
// and 14000; nullptr for any other id.  The caller owns the dialog.
QDialog* CreateInstallerDialog(int templateId, QWidget* parent);

}
