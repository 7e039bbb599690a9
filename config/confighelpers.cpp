/*
 * Converts texts between the system's ANSI bytes and Qt strings, finds and opens the help file,
 * and builds the widgets the dialogs have in common. Both conversions pass through UTF-8, the
 * encoding std::string has on Qt's side. The widgets get the dialog as parent, so Qt deletes them
 * with it; callers may keep the returned pointers but must not free them.
 */
#include "config/confighelpers.h"

#include <QBoxLayout>
#include <QDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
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
  // The fallback has to come first, because front() on an empty string is undefined. A value such
  // as "help/a.hlp" then gets the install directory in front, while "/opt/a.hlp" stays as it is.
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
  // accept and reject are virtual, so a dialog that overrides accept has its own version run by
  // this connection.
  QObject::connect(buttons[0], &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(buttons[1], &QPushButton::clicked, dialog, &QDialog::reject);
  return buttons[2];
}

FieldGrid AddFieldGrid(QWidget* dialog, QBoxLayout* layout) {
  FieldGrid fields;
  auto* top = new QHBoxLayout;
  fields.icon = new QLabel(dialog);
  fields.icon->setObjectName("157");
  fields.icon->setFixedSize(50, 40);
  top->addWidget(fields.icon, 0, Qt::AlignTop);
  fields.grid = new QGridLayout;
  // The two id lists and the rows go together by index: i = 2 puts label 3060 ("LGN3") beside edit
  // 3059.
  const std::array<int, 5> editIds = {3053, 3054, 3059, 3061, 3063};
  const std::array<int, 5> labelIds = {3055, 3057, 3060, 3062, 3064};
  for (int i = 0; i < 5; ++i) {
    fields.labels[i] = new QLabel(QStringLiteral("LGN%1").arg(i + 1), dialog);
    fields.labels[i]->setObjectName(QString::number(labelIds[i]));
    fields.edits[i] = new QLineEdit(dialog);
    fields.edits[i]->setObjectName(QString::number(editIds[i]));
    fields.grid->addWidget(fields.labels[i], i, 0);
    fields.grid->addWidget(fields.edits[i], i, 1);
  }
  fields.edits[1]->setEchoMode(QLineEdit::Password);
  top->addLayout(fields.grid, 1);
  layout->addLayout(top);
  return fields;
}

QPushButton* MakeBrowseButton(QWidget* dialog, const QString& id) {
  auto* button = new QPushButton(QStringLiteral("..."), dialog);
  button->setObjectName(id);
  button->setAutoDefault(false);
  button->setFixedWidth(30);
  return button;
}

}  // namespace config
