// mbxexptdlg: CMbxexptDlg, the dialog of the Exchange user export
// ("Corvane Exchange User Export"): organisation (1002, label 1010), site
// (1003, label 1011), output file (1004) with its browse button (1005),
// the server version (1008 "Exchange 2000", 1009 "Exchange 5.5"), Export
// (3), OK (1, hidden) and Close (2).  Widgets are named by these ids.  Its
// context menu holds the About entry.
//
//   CMbxexptDlg dialog(mapi, options);
//   dialog.OnInitDialog();
//   dialog.exec();          // Accepted after a completed export
//   dialog.Exporter().ReleaseAll();
//
// The organisation and site edits and labels are enabled only while
// "Exchange 5.5" is selected; any edit enables Export.  Export runs
// CMapiExport::Export on what the dialog shows; a completed export ends
// the dialog with OK, any other stays.  Messages and progress go to real
// windows unless SetUi gives another ExportUi (tests); without a screen
// messages go to the alert trace and questions take their default, Yes.
// One GUI thread.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>

#include "tools/mbxexpt/mapiexport.h"
#include "tools/mbxexpt/mbxexptapp.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class CMBXEXPTdbg;

class CMbxexptDlg : public QDialog {
 public:
  CMbxexptDlg(const MapiLibrary& mapi, const MbxexptOptions& options, QWidget* parent = nullptr);
  ~CMbxexptDlg() override;

  void OnInitDialog();
  void OnExport();
  void OnBrowse();
  void OnAbout();
  void OnVersionChanged();

  // The Global Address List flag: 1 while "Exchange 2000" is selected.
  int GlobalAddressList() const;
  CMapiExport& Exporter() { return *exporter_; }
  CMBXEXPTdbg* ProgressWindow() const { return progress_; }
  // Replaces the windows the export shows (the dialog keeps using it while
  // it lives; the caller keeps ownership).
  void SetUi(ExportUi* ui);
  // Replaces the open-file dialog: (initial path, default extension) ->
  // the chosen path, "" when cancelled.
  void SetFileChooser(std::function<std::string(const std::string&, const std::string&)> chooser) {
    chooser_ = std::move(chooser);
  }

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  class WindowUi;
  friend class WindowUi;

  const MapiLibrary& mapi_;
  MbxexptOptions options_;
  std::unique_ptr<WindowUi> windowUi_;
  ExportUi* ui_ = nullptr;
  std::unique_ptr<CMapiExport> exporter_;
  std::function<std::string(const std::string&, const std::string&)> chooser_;
  QLineEdit* organisation_ = nullptr;
  QLineEdit* site_ = nullptr;
  QLineEdit* file_ = nullptr;
  QLabel* organisationLabel_ = nullptr;
  QLabel* siteLabel_ = nullptr;
  QRadioButton* exchange2000_ = nullptr;
  QRadioButton* exchange55_ = nullptr;
  QPushButton* export_ = nullptr;
  QPushButton* ok_ = nullptr;
  CMBXEXPTdbg* progress_ = nullptr;
};
