// upgradeapp: CUpgradeApp, the start and end of nmigrat.
//
//   CUpgradeApp app(workingDirectory);   // remembers PATH, extends it
//   return app.InitInstance();           // the dialog; PATH restored after
//
// At construction it remembers PATH and, when Notes.ini (Windows directory)
// [Notes] Directory is set, appends that directory's parent to it (PATH is
// only ever appended to).  At the end (destructor) PATH gets its old value
// back and the Notes library is unloaded.  One GUI thread.
#pragma once

#include <optional>
#include <string>

#include "tools/nmigrat/notesdesign.h"

class CUpgradeApp {
 public:
  explicit CUpgradeApp(std::string workingDirectory);
  ~CUpgradeApp();
  CUpgradeApp(const CUpgradeApp&) = delete;
  CUpgradeApp& operator=(const CUpgradeApp&) = delete;

  // Shows the dialog until it closes; 0.
  int InitInstance();

  nmigrat::CNotesDesign& Notes() { return notes_; }

 private:
  std::string workingDirectory_;
  std::optional<std::string> oldPath_;
  nmigrat::CNotesDesign notes_;
};
