// updatedlgs: the two "Adding an Application" dialogs that bring new
// application definitions from an update disk into the definition
// directory, and the loop that runs them.
//
//   RunUpdateDiskInstallation(parent);      // the Applications page
//
// CDlgAppDisk asks for the disk's directory (edit 235, "/media/" at first,
// selected).  CDlgAddApplication lists the catalogue of that directory
// (list 236, several lines selectable, Add enabled while one is) and copies
// the chosen definitions into the definition directory (ExpandCopyFile: a
// compressed file is expanded, an existing one replaced); a copy that
// fails is reported with 61424 and the file's name.
//
// The loop: ask the path (Cancel ends); a path that does not exist, or
// whose catalogue is empty (no definition for the running system), asks
// again; else the choice dialog runs once and the loop ends.  The two
// dialogs are reached through UpdateDialogs so tests can answer them.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "mgw32/dialogresult.h"

class CListRegInstalles;
class QLineEdit;
class QListWidget;
class QPushButton;

// Copies the catalogue entries at `positions` from `diskPath` into the
// definition directory; the names of the files that failed.
std::vector<std::string> CopyDefinitions(const std::string& diskPath,
                                         const CListRegInstalles& catalogue,
                                         const std::vector<int>& positions);

class CDlgAppDisk : public QDialog {
  Q_OBJECT
 public:
  explicit CDlgAppDisk(QWidget* parent = nullptr);
  int DoModal();
  std::string Path() const { return path_; }
  void accept() override;

 private:
  QLineEdit* edit_ = nullptr;
  std::string path_;
};

class CDlgAddApplication : public QDialog {
  Q_OBJECT
 public:
  CDlgAddApplication(const std::string& diskPath, CListRegInstalles* catalogue,
                     QWidget* parent = nullptr);
  int DoModal();
  void accept() override;  // OnOK

 private:
  std::string diskPath_;
  CListRegInstalles* catalogue_;
  QListWidget* list_ = nullptr;
  QPushButton* add_ = nullptr;
};

struct UpdateDialogs {
  // Asks the disk's path: true with *path, false on Cancel.
  std::function<bool(QWidget* parent, std::string* path)> askPath;
  // Runs the choice of definitions for that path and catalogue.
  std::function<void(QWidget* parent, const std::string& path, CListRegInstalles* catalogue)>
      choose;
};
// The real dialogs.
UpdateDialogs ModalUpdateDialogs();
void RunUpdateDiskInstallation(QWidget* parent, const UpdateDialogs& dialogs);
