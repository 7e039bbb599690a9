// confighelpers: small pieces every configuration page and dialog shares:
// texts between the system's Windows-1252 bytes and Qt, string-table texts,
// the help file and its topics, and the message beep.
#pragma once

#include <QString>
#include <string>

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
// The message beep (counted by tests through msgkit::SetBeepFunction).
void Beep();

}  // namespace config
