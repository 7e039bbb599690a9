// confighelpers: small pieces every configuration page and dialog shares:
// texts between the system's Windows-1252 bytes and Qt, string-table texts,
// the help file and its topics, and the message beep.
#pragma once

#include <QString>
#include <string>

class QBoxLayout;
class QDialog;
class QPushButton;
class QWidget;

namespace config {

QString Text(const std::string& ansi);
std::string Ansi(const QString& text);
// String-table text `id` shown in a widget.
QString StringText(unsigned id);
// The gateway's help file: Driver.ini [Corvane] PathHelp, else
// "MGW32enu.HLP", relative to the install directory.
std::string HelpFilePath();
bool HelpFileExists();
// Opens a topic of the help file; nothing when the file is missing.
void OpenHelpTopic(QWidget* window, unsigned topic);
// Adds the dialog's "&OK" (1), "&Cancel" (2) and "&Help" (294) buttons to
// `row`; OK calls the dialog's accept, Cancel its reject.  None is taken by
// Enter.  Returns the Help button, for the caller to connect.
QPushButton* AddOkCancelHelp(QDialog* dialog, QBoxLayout* row);
// The message beep (counted by tests through msgkit::SetBeepFunction).
void Beep();

}  // namespace config
