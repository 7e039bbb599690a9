// upgradepictures: the pictures of nmigrat, drawn by the program itself:
// the dialog's icon (128), the error and success icons of a step's result
// (137, 138) and the four states of the browse buttons (up, down, focused,
// disabled).  GUI thread only.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace nmigrat {

QIcon UpgradeIcon();        // 128: a template sheet with a fax arrow
QPixmap ErrorPicture();     // 137: a red disc with a cross
QPixmap SuccessPicture();   // 138: a green disc with a tick
QPixmap QuestionPicture();  // the replace question: a blue disc with "?"

enum class ButtonState { Up, Down, Focused, Disabled };
QPixmap BrowseButtonPicture(ButtonState state);

}  // namespace nmigrat
