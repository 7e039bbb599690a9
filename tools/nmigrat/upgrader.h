// upgrader: what OK of the upgrade dialog does, without widgets.
//
//   CUpgrader upgrader(notes, screen, workingDirectory);
//   if (upgrader.OnOK(paths) == CUpgrader::Result::Finished) dialog.accept();
//
// OnOK empties NMigrat.log, checks the four paths in order (an empty one:
// message 118 and the focus on its edit), starts the Notes interface, and
// checks both pairs (address book, then mail) before anything is copied:
// each target opens, gives this user at least Designer access, and holds
// the elements that prove what it is; each source opens and holds every
// element to copy.  A failed check shows its message, closes what it
// opened, shuts the interface down and leaves the dialog open (StayOpen).
//
// Then it copies each pair's forms, views and agent into its target, with a
// step in the progress window per element.  An element the target holds
// already is a warning; it is replaced after a question (Yes, Yes to All,
// No, No to All; the "to All" answers hold for the rest of this OK, across
// both pairs).  A replacement looks the element up in the source and copies
// it first, and deletes the target's old element only once the copy
// succeeded, so a failure never leaves the target without the element.
// Errors are counted, shown, logged, and do not stop the copy.  At the end
// the completion dialog (no error) or the errors dialog offers the help
// file or the log, each opened only when it exists (Finished).
//
// Every result stays on the screen at least 100 ms (CurrentClock().Sleep).
// Texts come from the program's table in the resource library.  One thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/nmigrat/notesdesign.h"
#include "tools/nmigrat/upgradelog.h"
#include "tools/nmigrat/upgradestart.h"

namespace nmigrat {

struct DesignElement {
  const char* name;
  std::uint16_t noteClass;
};

// The elements copied into each template, forms, then views, then the agent,
// and the elements that prove a target is the template it is taken for.
extern const std::vector<DesignElement> kAddressBookElements;
extern const std::vector<DesignElement> kMailElements;
extern const std::vector<DesignElement> kAddressBookProof;
extern const std::vector<DesignElement> kMailProof;

enum class ReplaceAnswer { No = 0, Yes = 1, YesToAll = 2, NoToAll = 3 };
enum class ResultIcon { None, Error, Success };

// What the dialogs show; the Qt dialog and the tests implement it.
class UpgradeScreen {
 public:
  virtual ~UpgradeScreen() = default;
  // A message box with the exclamation icon.
  virtual void Alert(const std::string& text, const std::string& caption) = 0;
  virtual void Focus(Field field) = 0;
  virtual void ShowProgress() = 0;
  virtual void ShowStep(const std::string& step, int percent) = 0;
  virtual void ShowResult(const std::string& text, ResultIcon icon) = 0;
  virtual void CloseProgress() = 0;
  virtual ReplaceAnswer AskReplace(const std::string& question) = 0;
  // The completion dialog: true when it ends with "See Help file" (offered
  // only when `helpExists`).
  virtual bool ShowDone(bool helpExists) = 0;
  // The errors dialog: true when it ends with OK and "Edit the log file."
  // ticked.
  virtual bool ShowErrors() = 0;
  // Opens a file with the desktop's viewer.
  virtual void OpenFile(const std::string& path) = 0;
};

class CUpgrader {
 public:
  enum class Result { StayOpen, Finished };

  CUpgrader(CNotesDesign& notes, UpgradeScreen& screen, std::string workingDirectory);

  Result OnOK(UpgradePaths paths);

  int Errors() const { return errors_; }
  const CUpgradeLog& Log() const { return log_; }
  std::string HelpFile() const;

 private:
  struct Pair {
    const std::string& source;
    const std::string& target;
    const std::vector<DesignElement>& elements;
    const std::vector<DesignElement>& proof;
  };

  bool CheckPair(const Pair& pair);
  void CopyPair(const Pair& pair, bool* progressShown);
  void CopyElement(const Pair& pair, const DesignElement& element, NotesHandle source,
                   NotesHandle target, const std::string& step);
  // Shows a result for its 100 ms.
  void ShowFor(const std::string& text, ResultIcon icon);
  void LogError(const std::string& firstText, unsigned textId, NotesStatus status);
  bool WantsReplace(const std::string& element, const std::string& target);

  CNotesDesign& notes_;
  UpgradeScreen& screen_;
  std::string workingDirectory_;
  CUpgradeLog log_;
  int errors_ = 0;
  double progress_ = 0.0;
  bool yesToAll_ = false;
  bool noToAll_ = false;
};

// A text of the program's table ("" when missing).
std::string UpgradeText(unsigned id);
// The replace question (116) for an element and the target's file name.
std::string ReplaceText(const std::string& element, const std::string& targetName);

}  // namespace nmigrat
