// confighelpers: small pieces every configuration page and dialog shares:
// texts between the system's Windows-1252 bytes and Qt, string-table texts,
// the help file and its topics, and the message beep.
#pragma once

#include <QString>
#include <array>
#include <string>

class QBoxLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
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

// The top of the service dialogs: the icon static 157 beside the five
// field edits 3053, 3054 (password dots), 3059, 3061, 3063 labelled by the
// statics 3055, 3057, 3060, 3062, 3064 ("LGN1" to "LGN5" until set), in
// a row added to `layout`.  The grid holds label i in column 0 and edit i
// in column 1 of row i; column 2 is free for buttons.
struct FieldGrid {
  QLabel* icon = nullptr;
  QGridLayout* grid = nullptr;
  std::array<QLabel*, 5> labels{};
  std::array<QLineEdit*, 5> edits{};
};
FieldGrid AddFieldGrid(QWidget* dialog, QBoxLayout* layout);
// A narrow "..." browse button named `id` that Enter does not press.
QPushButton* MakeBrowseButton(QWidget* dialog, const QString& id);

}  // namespace config
