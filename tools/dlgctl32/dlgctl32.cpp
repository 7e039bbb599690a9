/*
 * Builds the wizard pages as Qt dialogs and switches single controls by number.
 * CreateInstallerDialog picks a page function by template id; that function calls Frame for the
 * shared picture and buttons, then fills the layout it gets back. Each control carries its decimal
 * id as object name, and this name is the only link by which SetDlgCtrl32 finds it later. The
 * layouts hand the widgets to the dialog, so deleting the dialog deletes the whole page.
 */
#include "tools/dlgctl32/dlgctl32.h"

#include <QCheckBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// The installation engine reads this text of control 1200 to draw the
// page's picture from the bitmaps 10550 and 10551.
constexpr const char* kPictureSpec = "@10550,10551;1;1;0,128,128;0,128,128";

// Returns the widget under its own type, so a control can be made, named and added in one
// expression.
template <typename W>
W* Named(W* widget, int id) {
  widget->setObjectName(QString::number(id));
  return widget;
}

QLabel* Text(int id, const QString& text = {}) { return Named(new QLabel(text), id); }

// The picture at the left of the page, the etched line (1300) and the row of
// buttons below it.  Returns the layout the page's own controls go into.
QVBoxLayout* Frame(QDialog* dialog, const char* caption,
                   const std::initializer_list<std::pair<int, const char*>>& buttons,
                   bool etchedLine = true) {
  dialog->setWindowTitle(QString::fromUtf8(caption));
  // Installing this layout on the dialog makes the dialog the parent of what is added, including
  // widgets in nested layouts once those are attached.
  auto* outer = new QVBoxLayout(dialog);
  auto* top = new QHBoxLayout;
  auto* picture = Text(1200, QString::fromUtf8(kPictureSpec));
  picture->setFixedSize(120, 200);
  picture->setWordWrap(true);
  picture->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // Text and background have the same colour, so the picture text can be read by a program but
  // does not show on the page.
  picture->setStyleSheet("color: rgb(0,128,128); background: rgb(0,128,128);");
  top->addWidget(picture, 0, Qt::AlignTop);
  auto* body = new QVBoxLayout;
  top->addLayout(body, 1);
  // The stretch gives spare height to the page's content, not to the button row.
  outer->addLayout(top, 1);
  if (etchedLine) {
    auto* line = Named(new QFrame, 1300);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    outer->addWidget(line);
  }
  auto* row = new QHBoxLayout;
  // The stretch comes first and pushes the buttons to the right, in the order of the list.
  row->addStretch(1);
  for (const auto& [id, text] : buttons) row->addWidget(Named(new QPushButton(QString::fromUtf8(text)), id));
  outer->addLayout(row);
  return body;
}

// Used by all the pages except Exit Installation, which passes its own two buttons.
constexpr std::initializer_list<std::pair<int, const char*>> kWizardButtons = {
    {12, "< &Back"}, {1, "&Next >"}, {9, "Cancel"}};

void ChooseDestination(QDialog* dialog) {
  auto* body = Frame(dialog, "Choose Destination Location", kWizardButtons);
  body->addWidget(Text(202));
  body->addWidget(Text(203));
  body->addWidget(Text(1301));
  auto* group = Named(new QGroupBox("Destination Folder"), 667);
  // These controls become children of the group box, not of the dialog. They are still found by
  // id, because findChild searches all levels below the dialog.
  auto* row = new QHBoxLayout(group);
  row->addWidget(Text(201), 1);
  row->addWidget(Named(new QPushButton("B&rowse..."), 31));
  body->addWidget(group);
  body->addWidget(Named(new QCheckBox("Separate folders"), 1000));
  body->addStretch(1);
}

void SelectComponents(QDialog* dialog) {
  // Here 1300 is the description text, so the page has no etched line.
  auto* body = Frame(dialog, "Select Components", kWizardButtons, false);
  auto* group = Named(new QGroupBox("Select Components"), 666);
  auto* grid = new QVBoxLayout(group);
  // Eight check boxes, 1005 to 1012, made without a text.
  for (int id = 1005; id <= 1012; ++id) grid->addWidget(Named(new QCheckBox, id));
  body->addWidget(group);
  auto* row = new QHBoxLayout;
  row->addWidget(Named(new QPushButton("All"), 681));
  row->addWidget(Named(new QPushButton("None"), 682));
  row->addStretch(1);
  body->addLayout(row);
  // This id belongs to the etched line on the other pages. With both present, a lookup of 1300
  // could return only one of them.
  body->addWidget(Text(1300));
  body->addStretch(1);
}

// Serves two templates, 10205 with the Notebook choice and 10209 without it.
void Welcome(QDialog* dialog, bool withNotebook) {
  auto* body = Frame(dialog, "Welcome", kWizardButtons);
  body->addWidget(Text(299, "(description)"));
  body->addWidget(Text(298, "(version)"));
  body->addWidget(Text(202));
  // Radio buttons with the same parent exclude each other in Qt, so choosing one of these clears
  // the others without a button group.
  body->addWidget(Named(new QRadioButton("Full"), 1000));
  body->addWidget(Named(new QRadioButton("Update"), 1001));
  auto* notebook = Named(new QRadioButton("Notebook"), 1002);
  if (!withNotebook) {
    // Present for the script, but of zero size.
    notebook->setFixedSize(0, 0);
    // An explicit hide outlasts showing the dialog; otherwise the button would appear along with
    // its parent.
    notebook->hide();
  }
  // Added even when hidden: this makes it a child of the dialog, so that 1002 can be found and is
  // deleted with the page.
  body->addWidget(notebook);
  body->addStretch(1);
}

void SelectDestination(QDialog* dialog) {
  auto* body = Frame(dialog, "Select Destination", kWizardButtons);
  body->addWidget(Text(202));
  body->addWidget(Text(502));
  auto* group = Named(new QGroupBox("Select Destination"), 99);
  auto* row = new QHBoxLayout(group);
  row->addWidget(Text(201), 1);
  body->addWidget(group);
  body->addWidget(Named(new QPushButton("B&rowse..."), 31), 0, Qt::AlignLeft);
  body->addStretch(1);
}

// Id 1 is Resume here but Next on the other pages, so what switching control 1 does depends on the
// page.
void ExitInstallation(QDialog* dialog) {
  auto* body = Frame(dialog, "Exit Installation", {{1, "&Resume"}, {2, "E&xit"}});
  body->addWidget(Text(668));
  body->addWidget(Text(669));
  body->addStretch(1);
}

}  // namespace

extern "C" {

int SetDlgCtrl32(QWidget* dialog, int controlId, int enable) {
  if (dialog == nullptr) return 0;
  QWidget* control = dialog->findChild<QWidget*>(QString::number(controlId));
  if (control == nullptr) return 0;
  // Must be read before the change below. A control inside a disabled parent also counts as
  // disabled, whatever its own setting.
  const int wasDisabled = control->isEnabled() ? 0 : 1;
  control->setEnabled(enable != 0);
  return wasDisabled;
}

int SetDlgCtrl32A(QWidget* dialog, int controlId, int enable) { return SetDlgCtrl32(dialog, controlId, enable); }

QDialog* CreateInstallerDialog(int templateId, QWidget* parent) {
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QString::number(templateId));
  switch (templateId) {
    case 10201: ChooseDestination(dialog); break;
    case 10203: SelectComponents(dialog); break;
    case 10205: Welcome(dialog, true); break;
    case 10207: SelectDestination(dialog); break;
    case 10209: Welcome(dialog, false); break;
    case 14000: ExitInstallation(dialog); break;
    default:
      // The dialog is made before the id is checked, so an unknown id has to delete it again; this
      // also takes it off the parent's list of children.
      delete dialog;
      return nullptr;
  }
  return dialog;
}

}
