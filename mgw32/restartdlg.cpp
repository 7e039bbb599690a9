/*
 * Asks the restart question and turns the button pressed into a dialog result; the request to the
 * platform layer is made in accept, so Continue never reaches it.
 */
#include "mgw32/restartdlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/osinfo.h"

CRestartDlg::CRestartDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("151");
  setWindowTitle(tr("Information"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  auto* text = new QLabel(
      tr("You have to quit and restart Windows\nto record your changes\n\n\nRestart Windows now ?"),
      this);
  text->setObjectName("text");
  layout->addWidget(text);
  auto* row = new QHBoxLayout;
  auto* restart = new QPushButton(tr("&Restart Windows"), this);
  restart->setObjectName("1");
  restart->setDefault(true);
  auto* cont = new QPushButton(tr("&Continue"), this);
  cont->setObjectName("2");
  row->addStretch();
  row->addWidget(restart);
  row->addWidget(cont);
  layout->addLayout(row);
  connect(restart, &QPushButton::clicked, this, &CRestartDlg::accept);
  connect(cont, &QPushButton::clicked, this, &CRestartDlg::reject);
}

int CRestartDlg::DoModal() {
  return exec() == QDialog::Accepted ? mgw32::kDialogOk : mgw32::kDialogCancel;
}

// The base call comes first to set the result and hide the dialog. The request follows before exec
// returns, so it has been made when DoModal gives its result.
void CRestartDlg::accept() {
  QDialog::accept();
  platform::RequestRestart("mgw32");
}
