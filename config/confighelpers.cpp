#include "config/confighelpers.h"

#include <QBoxLayout>
#include <QDialog>
#include <QPushButton>

#include "msgkit/filehelpers.h"
#include "msgkit/stringhelpers.h"
#include "platform/codepage.h"
#include "platform/fs.h"
#include "router/context.h"
#include "router/faxserverconfig.h"
#include "router/settings.h"

namespace config {

QString Text(const std::string& ansi) {
  return QString::fromStdString(platform::AnsiToUtf8(ansi));
}

std::string Ansi(const QString& text) { return platform::Utf8ToAnsi(text.toStdString()); }

QString StringText(unsigned id) { return Text(GetString(id)); }

std::string HelpFilePath() {
  std::string file = GetDriverIniString("Corvane", "PathHelp", "", "");
  if (file.empty()) file = "MGW32enu.HLP";
  if (file.front() != '/') file = router::InstallDirectory() + file;
  return file;
}

bool HelpFileExists() { return platform::Exists(HelpFilePath()); }

void OpenHelpTopic(QWidget* window, unsigned topic) {
  if (!HelpFileExists()) return;
  WinHelpToHtmlHelp(window, HelpFilePath(), 1, topic);
}

void Beep() { msgkit::MessageBeep(); }

QPushButton* AddOkCancelHelp(QDialog* dialog, QBoxLayout* row) {
  QPushButton* buttons[3] = {new QPushButton(QObject::tr("&OK"), dialog),
                             new QPushButton(QObject::tr("&Cancel"), dialog),
                             new QPushButton(QObject::tr("&Help"), dialog)};
  const char* ids[3] = {"1", "2", "294"};
  for (int i = 0; i < 3; ++i) {
    buttons[i]->setObjectName(ids[i]);
    buttons[i]->setAutoDefault(false);
    row->addWidget(buttons[i]);
  }
  QObject::connect(buttons[0], &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(buttons[1], &QPushButton::clicked, dialog, &QDialog::reject);
  return buttons[2];
}

}  // namespace config
