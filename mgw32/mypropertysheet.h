// mypropertysheet: CMyPropertySheet, the property sheet that carries the
// gateway's configuration pages, and the restart question CRestartDlg
// (restartdlg.h) that a page may ask after a change.
//
//   CMyPropertySheet sheet(parent);
//   sheet.AddPage(sheet.Page(SheetPage::email));
//   if (sheet.GetPageCount() > 0) {
//     sheet.SetActivePage(0);
//     if (sheet.DoModal() == mgw32::kDialogOk) ...
//   }
//
// The sheet is a dialog (objectName "CMyPropertySheet") with a tab per
// added page, and the buttons OK ("1"), Cancel ("2") and Help ("57670").
// The constructor builds the four pages through the configuration page
// factory (configpage.h) in the order Applications, Rendering, E-Mail, Fax
// Server, none of them added yet, and titles the sheet with string 61464
// ("%s Properties") with "%s" replaced by the application's name
// (router::ApplicationName()).  The page shown first is index 1, as the
// sheet is built; SetActivePage changes it before or while the sheet runs.
//
// AddPage(page) adds a page that the sheet holds (null or foreign pages,
// and pages already added, are refused with 0); the tab's text is the
// page's Caption().  GetPageCount() counts the added pages.  A sheet
// without any page is never shown: DoModal() then returns
// mgw32::kDialogCancel at once
// (callers test the count first).
//
// DoModal() runs the sheet: leaving a tab asks the page's OnKillActive
// (false keeps the page); OK asks the visible page's OnKillActive, then
// calls OnOK on every added page and returns mgw32::kDialogOk; Cancel (or
// closing the window) calls OnCancel on every added page and returns
// mgw32::kDialogCancel.  Help calls the visible page's OnHelp.
//
// The destructor takes the pages' widgets out of the tabs and destroys the
// four pages.
//
// RunConfigSheet(parent, run) is the sheet runner of the main window and
// of the configuration check (mgw32/configcheck.h): a sheet with the
// run's pages added in its order (the E-Mail page told to hide its
// language first when the run says so), the first page active, run
// modally; 1 when it was closed with OK, else 0.  When a page of the run
// is not provided, or the run has none, no sheet is shown and it returns
// 0.
//
// Thread safety: main thread only, like every widget.
#pragma once

#include <QDialog>
#include <array>
#include <memory>
#include <vector>

#include "mgw32/configcheck.h"
#include "mgw32/configpage.h"
#include "mgw32/dialogresult.h"

class QTabWidget;


enum class SheetPage { applications = 0, rendering = 1, email = 2, faxServer = 3 };

class CMyPropertySheet : public QDialog {
  Q_OBJECT
 public:
  explicit CMyPropertySheet(QWidget* parent = nullptr);
  ~CMyPropertySheet() override;

  ConfigPage* Page(SheetPage which) const;
  int AddPage(ConfigPage* page);
  int GetPageCount() const;
  void SetActivePage(int index);
  int GetActiveIndex() const;
  ConfigPage* GetActivePage() const;
  int DoModal();

  // The help command (57670): the visible page's OnHelp.
  void OnHelp();
  void accept() override;
  void reject() override;

 private:
  void TabChanging(int index);

  std::array<std::unique_ptr<ConfigPage>, 4> pages_;
  std::vector<ConfigPage*> added_;
  QTabWidget* tabs_ = nullptr;
  int startPage_ = 1;
  int shownIndex_ = -1;
  bool switching_ = false;
};

int RunConfigSheet(QWidget* parent, const ConfigSheetRun& run);
