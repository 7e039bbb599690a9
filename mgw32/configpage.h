// configpage: what a configuration page offers the property sheet that
// carries it (mypropertysheet.h).  The gateway's four pages (Applications,
// Rendering, E-Mail, Fax Server) implement it; the sheet only knows this
// interface.
//
//   class CConfRenderingPage : public ConfigPage { ... };
//   SetConfigPageFactory([](CMyPropertySheet* sheet) {
//     ConfigPages pages;
//     pages.rendering = std::make_unique<CConfRenderingPage>(sheet);
//     ...
//     return pages;
//   });
//
// The page owns its widget; the sheet puts it into a tab while the page is
// added and gives it back (unparented) before the page is destroyed.
//   Widget()        the page's window (never null).
//   Caption()       the tab's text.
//   OnSetActive()   the page becomes the visible one.
//   OnKillActive()  the page is about to be left (another tab, or OK);
//                   false keeps it visible (its values are not valid yet:
//                   the page has told the user why).
//   OnOK()          the sheet was closed with OK: store the values.
//   OnCancel()      the sheet was cancelled.
//   OnHelp()        the sheet's Help command (57670) while the page shows.
//   HideLanguage()  the E-Mail page hides its language label and choice
//                   when it is shown (the first configuration); the other
//                   pages ignore it.
// Each is called in the main thread only.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <memory>

class CMyPropertySheet;

class ConfigPage {
 public:
  virtual ~ConfigPage() = default;
  virtual QWidget* Widget() = 0;
  virtual QString Caption() const = 0;
  virtual void OnSetActive() {}
  virtual bool OnKillActive() { return true; }
  virtual void OnOK() {}
  virtual void OnCancel() {}
  virtual void OnHelp() {}
  virtual void HideLanguage() {}
};

// The four pages a sheet is built with; a page that is not (yet) provided
// stays null and cannot be added.
struct ConfigPages {
  std::unique_ptr<ConfigPage> applications;  // dialog 146
  std::unique_ptr<ConfigPage> rendering;     // dialog 2025
  std::unique_ptr<ConfigPage> email;         // dialog 101
  std::unique_ptr<ConfigPage> faxServer;     // dialog 169
};

// Builds the pages of a new sheet (called by its constructor).
using ConfigPageFactory = std::function<ConfigPages(CMyPropertySheet* sheet)>;

// Sets the factory every later sheet uses (an empty one: no pages);
// returns the previous one.  Main thread only.
ConfigPageFactory SetConfigPageFactory(ConfigPageFactory factory);

// Runs the main dialog's import command (the e-mail user import) on the
// import file name; the configuration interface installs it.  Returns the
// previous one.  Main thread only.
using ImportCommandRunner = std::function<void(const std::string& importFile)>;
ImportCommandRunner SetImportCommandRunner(ImportCommandRunner runner);
const ImportCommandRunner& CurrentImportCommandRunner();
