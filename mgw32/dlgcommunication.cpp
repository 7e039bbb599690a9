/*
 * Lets the user put both router sides online or offline in one step. A click goes from the radio
 * button to the switch, which writes the two shared flags, and only a real change closes the
 * dialog. The caller then learns from Changed() whether sides have to be started or stopped.
 */
#include "mgw32/dlgcommunication.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "router/mainhost.h"

bool CommunicationSwitch::SetBoth(int value) {
  // Both flags are written before the comparison, so a mixed state is brought into line: with mail
  // 1 and fax 0, SetBoth(1) alters only the fax flag and still returns true.
  const int oldMail = mail_.exchange(value);
  const int oldFax = fax_.exchange(value);
  if (oldMail == value && oldFax == value) return false;
  changed_ = 1;
  return true;
}

CDlgCommunication::CDlgCommunication(QWidget* parent)
    : CDlgCommunication(router::MailSideState().offline, router::FaxSideState().offline,
                        parent) {}

CDlgCommunication::CDlgCommunication(std::atomic<int>& mailOffline,
                                     std::atomic<int>& faxOffline, QWidget* parent)
    : QDialog(parent), switch_(mailOffline, faxOffline) {
  setObjectName("145");
  setWindowTitle(tr("Communication"));
  setModal(true);
  auto* layout = new QHBoxLayout(this);
  auto* group = new QGroupBox(tr("Communication"), this);
  auto* choices = new QVBoxLayout(group);
  online_ = new QRadioButton(tr("&Online"), group);
  online_->setObjectName("215");
  offline_ = new QRadioButton(tr("O&ffline"), group);
  offline_->setObjectName("216");
  choices->addWidget(online_);
  choices->addWidget(offline_);
  layout->addWidget(group);
  auto* cancel = new QPushButton(tr("&Cancel"), this);
  cancel->setObjectName("1");
  auto* side = new QVBoxLayout;
  side->addWidget(cancel);
  side->addStretch();
  layout->addLayout(side);
  connect(online_, &QRadioButton::clicked, this, &CDlgCommunication::OnOnline);
  connect(offline_, &QRadioButton::clicked, this, &CDlgCommunication::OnOffline);
  // "&Cancel" is command 1: the dialog ends with OK and changes nothing.
  connect(cancel, &QPushButton::clicked, this, &QDialog::accept);
  // Qt emits clicked for the user's clicks and not for setChecked(), so this preselection does not
  // run the handlers connected above.
  OnInitDialog();
}

void CDlgCommunication::OnInitDialog() {
  if (switch_.OfflineSelected()) offline_->setChecked(true);
  else online_->setChecked(true);
}

int CDlgCommunication::DoModal() {
  return exec() == QDialog::Accepted ? mgw32::kDialogOk : mgw32::kDialogCancel;
}

void CDlgCommunication::OnOnline() {
  if (switch_.GoOnline()) accept();
}

void CDlgCommunication::OnOffline() {
  if (switch_.GoOffline()) accept();
}

bool RunCommunicationDialog(QWidget* parent) {
  CDlgCommunication dialog(parent);
  // The result is not used, because Cancel ends with OK as well.
  dialog.DoModal();
  return dialog.Changed() != 0;
}
