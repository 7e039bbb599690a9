/*
 * Frames one run of the program. The constructor saves and extends PATH before InitInstance builds
 * the dialog, because the dialog's constructor already tries to load the Notes library.
 */
#include "tools/nmigrat/upgradeapp.h"

#include <cstdlib>

#include "platform/profile.h"
#include "tools/common/notesdirectory.h"
#include "tools/nmigrat/upgradedlg.h"
#include "tools/nmigrat/upgradestart.h"

CUpgradeApp::CUpgradeApp(std::string workingDirectory)
    : workingDirectory_(std::move(workingDirectory)) {
  if (const char* path = std::getenv("PATH")) oldPath_ = path;
  const std::string directory =
      platform::ReadProfileString(nmigrat::NotesIniPath(), "Notes", "Directory", "", 128);
  if (!directory.empty()) notesdir::AppendToPath(notesdir::NotesProgramDirectoryOf(directory));
}

CUpgradeApp::~CUpgradeApp() {
  // A PATH that was not set at the start is removed again, not left empty.
  if (oldPath_) ::setenv("PATH", oldPath_->c_str(), 1);
  else ::unsetenv("PATH");
  notes_.Unload();
}

int CUpgradeApp::InitInstance() {
  CUpgradeDlg dialog(notes_, workingDirectory_);
  if (dialog.OnInitDialog()) dialog.exec();
  return 0;
}
