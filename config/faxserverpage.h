// faxserverpage: the Fax Server page (CConfFaxServer): the directory of the
// fax server, stored in Driver.ini [Corvane] Directory.  It can be a page
// of the configuration sheet or run alone as a modal dialog.
//
//   CConfFaxServer page;
//   page.DoModal(parent);         // mgw32::kDialogOk after a valid OK
//
// The edit (290) shows [Corvane] Directory when it holds a value, else the
// fax server's path (GetFaxServerPath), so a stored directory reopens as
// it was typed.  The label (292) is string 61490 "Corvane Path: " for fax
// server type 23.  The picture button (291) shows the fax server's tile;
// without a picture it stays empty.  Leaving the page or OK refuses an
// empty text or a path that does not exist (with or without its trailing
// separator) with 33630 "Input invalid." (a missing path's text selected).
// OK writes only that key (SetFaxServerDirectory: fax server type 23
// only).  A page never shown writes nothing.
//
// Threads: main thread only.
#pragma once

#include <QWidget>
#include <memory>
#include <string>

#include "mgw32/configpage.h"

class QLineEdit;
class QLabel;
class QPushButton;

// The text the page opens with.
std::string FaxServerShownPath();
// 0 when `path` is acceptable, else the message (33630) to show.
int CheckFaxServerPath(const std::string& path);

class CConfFaxServer : public ConfigPage {
 public:
  CConfFaxServer();
  ~CConfFaxServer() override;

  QWidget* Widget() override { return widget_.get(); }
  QString Caption() const override { return QStringLiteral("Fax Server"); }
  void OnSetActive() override;
  bool OnKillActive() override;
  void OnOK() override;
  void OnHelp() override;

  void OnInitDialog();
  // Runs the page alone as a modal dialog.
  int DoModal(QWidget* parent = nullptr);

 private:
  std::unique_ptr<QWidget> widget_;
  bool initialized_ = false;
  QLineEdit* path_ = nullptr;
  QPushButton* picture_ = nullptr;
  QLabel* label_ = nullptr;
};
