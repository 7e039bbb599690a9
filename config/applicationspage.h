// applicationspage: the Applications page of the configuration sheet
// (CConfApplications): the applications the definition directory offers
// beside the applications installed for rendering attachments.
//
//   ApplicationsModel model;                 // catalogue and store
//   model.Load();                            // 0: CFGAPP.DAT unreadable
//   InstallOutcome o = model.Install(3);     // line 3 of the available list
//   model.Save();                            // at the sheet's OK
//
// The available list is string 9 "New application or update" followed by
// the catalogue's display names; the installed list is sorted.  Install of
// line S > 0 loads definition S - 1 (a definition that fails to load
// installs nothing and shows 51441); an "INSO" viewer gets its server path
// from the registry; a registered application (or "ASCII") is added unless
// installed already (beep) or its extensions belong to an installed one
// (15 with that name); an application not registered here shows 20 (or
// 61565 for "Wang Imaging" on Windows 2000).  Line 0 runs the update-disk
// installation (updatedlgs.h).  Changes stay in the page until OK, which
// stores CFGAPP.DAT, registers the print verbs (a failure is reported with
// 61424) and writes [General] RTF_Used ("1" when an installed application
// handles RTF files).  A page never shown stores nothing.
//
// Threads: main thread only.
#pragma once

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "config/updatedlgs.h"
#include "mgw32/configpage.h"
#include "router/catalogue.h"
#include "router/installedapps.h"

class QListWidget;
class QPushButton;

struct InstallOutcome {
  enum Kind { added, beep, conflict, notInstalled, updateDisk, loadFailed } kind = beep;
  std::string name;     // the installed (added) or conflicting application
  unsigned message = 0;  // 15, 20, 61565 or 51441 when one is shown
};

class ApplicationsModel {
 public:
  // 1 when CFGAPP.DAT was read (or created), 0 when it cannot be.
  int Load();
  void LoadCatalogue();
  std::vector<std::string> AvailableNames() const;
  std::vector<std::string> InstalledNames() const;  // sorted
  InstallOutcome Install(int line);
  void Remove(const std::string& name);
  // Stores the applications and RTF_Used: 0 when the store or the print
  // verbs could not be written (*what names which).
  int Save(std::string* what);

  CListRegInstalles& Catalogue() { return catalogue_; }
  CListeAppli& Store() { return store_; }

 private:
  void InsoServerPath();

  CListRegInstalles catalogue_;
  CListeAppli store_;
};

// The position to select after a change: min(wanted, count - 1), -1 when
// the list is empty.
int SelectionPosition(int wanted, int count);

class CConfApplications : public ConfigPage {
 public:
  CConfApplications();
  ~CConfApplications() override;

  QWidget* Widget() override { return widget_.get(); }
  QString Caption() const override { return QStringLiteral("Applications"); }
  void OnSetActive() override;
  void OnOK() override;
  void OnHelp() override;

  void OnInitDialog();
  void Install();
  void Delete();
  void Associate();
  ApplicationsModel& Model() { return model_; }
  // The update-disk dialogs (tests answer them).
  void SetUpdateDialogs(UpdateDialogs dialogs) { updateDialogs_ = std::move(dialogs); }

 private:
  void FillAvailable();
  void Select(int wanted);

  std::unique_ptr<QWidget> widget_;
  std::unique_ptr<QObject> keyWatch_;
  ApplicationsModel model_;
  UpdateDialogs updateDialogs_;
  bool initialized_ = false;
  QListWidget* installed_ = nullptr;
  QListWidget* available_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* associate_ = nullptr;
};
