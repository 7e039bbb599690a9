/*
 * Builds the small windows that the main dialog shows during and after an upgrade. Each
 * constructor creates its widgets, names them by control number and lays them out; the message
 * windows share helpers for their picture, text and buttons. The progress window is updated from
 * outside through SetStep and SetResult, while the others run modally and hand back their outcome
 * through the exec() code or a stored member. Message texts pass through AnsiText on their way to
 * a label.
 */
#include "tools/nmigrat/upgradedialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/codepage.h"
#include "tools/nmigrat/upgradepictures.h"

// QString::fromStdString expects UTF-8, so the ANSI bytes are converted first. The single byte
// 0xE9 (e acute), for example, becomes 0xC3 0xA9; passed on directly it would be invalid UTF-8.
QString AnsiText(const std::string& text) {
  return QString::fromStdString(platform::AnsiToUtf8(text));
}

namespace {

QPushButton* Button(const char* id, const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(id);
  return button;
}

QLabel* IconLabel(const QPixmap& picture, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(picture);
  // A 32-pixel picture gets a margin of 2 pixels on each side.
  label->setFixedSize(36, 36);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// A message dialog: its picture beside its text, the buttons below.
void LayOutMessage(QDialog* dialog, const QPixmap& picture, const std::string& message, int width,
                   QHBoxLayout* buttons) {
  auto* text = new QLabel(AnsiText(message), dialog);
  // Plain text keeps Qt from reading a message that contains "<" as rich text.
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  // A word-wrapped label can shrink to a narrow column; the minimum width prevents that.
  text->setMinimumWidth(width);
  auto* row = new QHBoxLayout;
  row->addWidget(IconLabel(picture, dialog));
  row->addWidget(text, 1);
  auto* layout = new QVBoxLayout(dialog);
  // The outer layout takes ownership of both rows. The buttons in the lower row already have the
  // dialog as their parent.
  layout->addLayout(row);
  layout->addLayout(buttons);
}

}  // namespace

// CustomizeWindowHint without a title hint drops the caption, and with it the close button. The
// window is modeless, so the upgrade can go on while it is shown.
CProgressDlg::CProgressDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint) {
  setObjectName("133");
  setModal(false);
  step_ = new QLabel(this);
  step_->setObjectName("1007");
  // Room for two lines of text plus 4 pixels, so a step text that needs a second line does not
  // move the rows below. With a line spacing of 15 this gives 34.
  step_->setMinimumHeight(step_->fontMetrics().lineSpacing() * 2 + 4);
  step_->setTextFormat(Qt::PlainText);
  result_ = new QLabel(this);
  result_->setObjectName("1011");
  result_->setTextFormat(Qt::PlainText);
  icon_ = new QLabel(this);
  icon_->setObjectName("1014");
  icon_->setFixedSize(36, 36);
  icon_->hide();
  bar_ = new QProgressBar(this);
  bar_->setObjectName("1006");
  bar_->setRange(0, 100);
  bar_->setValue(0);
  bar_->setTextVisible(false);

  auto* resultRow = new QHBoxLayout;
  resultRow->addWidget(icon_);
  resultRow->addWidget(result_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(step_);
  layout->addLayout(resultRow);
  layout->addWidget(bar_);
  setMinimumWidth(420);
}

void CProgressDlg::SetStep(const std::string& step, int percent) {
  step_->setText(AnsiText(step));
  bar_->setValue(percent);
}

// With None the picture is cleared but the label is still shown, so it keeps its 36 pixels and the
// text starts at the same place for every kind of result.
void CProgressDlg::SetResult(const std::string& text, nmigrat::ResultIcon icon) {
  result_->setText(AnsiText(text));
  switch (icon) {
    case nmigrat::ResultIcon::None: icon_->clear(); break;
    case nmigrat::ResultIcon::Error: icon_->setPixmap(nmigrat::ErrorPicture()); break;
    case nmigrat::ResultIcon::Success: icon_->setPixmap(nmigrat::SuccessPicture()); break;
  }
  icon_->show();
}

CReplaceDlg::CReplaceDlg(const std::string& question, QWidget* parent) : QDialog(parent) {
  setObjectName("136");
  setWindowTitle("Replace?");
  auto* text = new QLabel(AnsiText(question), this);
  text->setObjectName("1012");
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  auto* buttons = new QHBoxLayout;
  const struct {
    const char* id;
    const char* label;
    nmigrat::ReplaceAnswer answer;
  } choices[] = {
      {"1013", "&Yes", nmigrat::ReplaceAnswer::Yes},
      {"1014", "Yes to &All", nmigrat::ReplaceAnswer::YesToAll},
      {"1015", "&No", nmigrat::ReplaceAnswer::No},
      {"1016", "N&o to All", nmigrat::ReplaceAnswer::NoToAll},
  };
  for (const auto& choice : choices) {
    QPushButton* button = Button(choice.id, choice.label, this);
    // Copied by value because the handler runs long after the loop and its table are gone.
    const nmigrat::ReplaceAnswer answer = choice.answer;
    connect(button, &QPushButton::clicked, this, [this, answer] {
      // Answer() reads this member, not the exec() code. Esc or closing the window does not come
      // through here and leaves the initial No.
      answer_ = answer;
      done(static_cast<int>(answer));
    });
    buttons->addWidget(button);
    if (choice.answer == nmigrat::ReplaceAnswer::Yes) button->setDefault(true);
  }
  auto* row = new QHBoxLayout;
  row->addWidget(IconLabel(nmigrat::QuestionPicture(), this));
  row->addWidget(text, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addLayout(buttons);
}

// The buttons end the dialog with their own numbers, 1 and 2. Esc or closing the window goes
// through reject() and gives 0, so a caller should test for 1 and take everything else as Quit.
CUpgradeDoneDlg::CUpgradeDoneDlg(bool helpExists, QWidget* parent) : QDialog(parent) {
  setObjectName("144");
  setWindowTitle(AnsiText(nmigrat::UpgradeText(108)));
  QPushButton* help = Button("1", "See &Help file", this);
  help->setEnabled(helpExists);
  QPushButton* quit = Button("2", "&Quit", this);
  quit->setDefault(true);
  connect(help, &QPushButton::clicked, this, [this] { done(1); });
  connect(quit, &QPushButton::clicked, this, [this] { done(2); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(help);
  buttons->addWidget(quit);
  LayOutMessage(this, nmigrat::SuccessPicture(), nmigrat::UpgradeText(109), 380, buttons);
}

CUpgradeErrorsDlg::CUpgradeErrorsDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("146");
  setWindowTitle(AnsiText(nmigrat::UpgradeText(108)));
  check_ = new QCheckBox("Edit the log file.", this);
  check_->setObjectName("1015");
  check_->setChecked(true);
  QPushButton* ok = Button("1", "OK", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] {
    // Copied only on OK. If the dialog is closed in another way, EditLog() stays false although
    // the box is ticked.
    editLog_ = check_->isChecked();
    accept();
  });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(check_);
  buttons->addStretch();
  buttons->addWidget(ok);
  LayOutMessage(this, nmigrat::ErrorPicture(), nmigrat::UpgradeText(110), 340, buttons);
}

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setObjectName("100");
  setWindowTitle("About NMigrat");
  // The icon holds a 32-pixel version, so this size needs no scaling.
  auto* icon = IconLabel(nmigrat::UpgradeIcon().pixmap(32), this);
  auto* text = new QLabel("Corvane Lotus Notes Upgrade\n"
                          "Adds the fax gateway's forms, views and agent to your Notes templates.",
                          this);
  text->setTextFormat(Qt::PlainText);
  QPushButton* ok = Button("1", "OK", this);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* row = new QHBoxLayout;
  row->addWidget(icon);
  row->addWidget(text, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(ok, 0, Qt::AlignRight);
}
