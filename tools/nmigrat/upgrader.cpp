/*
 * Copies design elements from two template databases into two targets, talking to the user through
 * UpgradeScreen and to Notes through CNotesDesign. OnOK makes two passes over the same Pair
 * records: CheckPair opens, inspects and closes both databases, then CopyPair opens them again and
 * hands their elements to CopyElement one at a time. Errors of the second pass go through LogError
 * into errors_, which decides the closing dialog. The counters and the two to-all flags live in
 * the object and are reset at the start of OnOK, so one CUpgrader can serve repeated presses of
 * OK.
 */
#include "tools/nmigrat/upgrader.h"

#include "msgkit/sysutil_text.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/resources.h"

namespace nmigrat {

// The order here is the order of copying, and CheckPair demands the same list of the source.
const std::vector<DesignElement> kAddressBookElements = {
    {"CRCover", kClassForm},
    {"CRLetter", kClassForm},
    {"CRID", kClassForm},
    {"CRDefaultOptions", kClassForm},
    {"CRDefaultOption", kClassForm},
    {"CROptions", kClassForm},
    {"CRPersonOptions", kClassForm},
    {"CRDefaultOptionsView", kClassView},
    {"CRLetterView", kClassView},
    {"CRCoverView", kClassView},
    {"CROptionView", kClassView},
    {"CRProfileView", kClassView},
    {"CRDIDView", kClassView},
    {"CRPeople", kClassView},
    {"(SetDefaultCorvaneOptions)", kClassAgent},
};
const std::vector<DesignElement> kMailElements = {
    {"FaxMemo", kClassForm}, {"CRAction", kClassForm},   {"CROptions", kClassForm},
    {"CRMemo", kClassForm},  {"CRNotesLtr", kClassForm},
};
// Looked up in the target only. The elements to be copied cannot serve as proof, since a target
// that was never upgraded may not hold them yet.
const std::vector<DesignElement> kAddressBookProof = {
    {"Person", kClassForm}, {"People", kClassView}, {"Servers", kClassView}};
const std::vector<DesignElement> kMailProof = {{"Memo", kClassForm}, {"($Inbox)", kClassView}};

namespace {

// A result stays on the screen this long.
constexpr std::int64_t kResultMillis = 100;
// 15 address book elements and 5 mail elements make 20 steps of 5, which ends at 100 percent. A
// change in the length of either list needs a new value here.
constexpr double kProgressPerElement = 5.0;

std::string TrimBlanks(const std::string& text) {
  // For "  a b\t" first is 2 and the last non-blank is 4, so 4 - 2 + 1 = 3 characters, "a b",
  // remain. Text of blanks alone has to return early, because substr throws on a start of npos.
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string WithStatus(const std::string& text, const std::string& statusText) {
  return text + "\r\n" + statusText;
}

// Opened databases, closed in reverse order when the scope ends.
class OpenDatabases {
 public:
  explicit OpenDatabases(CNotesDesign& notes) : notes_(notes) {}
  // Covers the early returns of CheckPair: the handles are closed before OnOK gets the result and
  // calls Term.
  ~OpenDatabases() { CloseAll(); }
  void Add(NotesHandle handle) { handles_.push_back(handle); }
  void CloseAll() {
    while (!handles_.empty()) {
      notes_.DbClose(handles_.back());
      handles_.pop_back();
    }
  }

 private:
  CNotesDesign& notes_;
  std::vector<NotesHandle> handles_;
};

}  // namespace

std::string UpgradeText(unsigned id) {
  return platform::Resources().ModuleString("nmigrat", id).value_or("");
}

std::string ReplaceText(const std::string& element, const std::string& targetName) {
  std::string question = UpgradeText(116);
  ReplaceToken(question, "%Design%", element);
  ReplaceToken(question, "%Dest%", targetName);
  return question;
}

CUpgrader::CUpgrader(CNotesDesign& notes, UpgradeScreen& screen, std::string workingDirectory)
    : notes_(notes),
      screen_(screen),
      workingDirectory_(std::move(workingDirectory)),
      log_(platform::JoinPath(workingDirectory_, kLogFileName)) {}

std::string CUpgrader::HelpFile() const { return ResourcePath(workingDirectory_, UpgradeText(120)); }

// Takes the paths by value: they are trimmed in place, and the Pair records refer to these strings
// until the method returns. StayOpen is returned only before the first copy; after that the result
// is Finished, whatever the error count.
CUpgrader::Result CUpgrader::OnOK(UpgradePaths paths) {
  log_.Create();
  errors_ = 0;
  progress_ = 0.0;
  yesToAll_ = noToAll_ = false;
  // The mail target is opened as it was typed: names are compared without
  // regard to case where they are looked up, never changed.
  std::pair<std::string*, Field> fields[] = {
      {&paths.addressBookSource, Field::AddressBookSource},
      {&paths.addressBookTarget, Field::AddressBookTarget},
      {&paths.mailSource, Field::MailSource},
      {&paths.mailTarget, Field::MailTarget},
  };
  for (auto& [text, field] : fields) *text = TrimBlanks(*text);
  // Runs after all four are trimmed, so a field of blanks counts as empty. The order of the array
  // decides which empty field gets the focus.
  for (auto& [text, field] : fields) {
    if (text->empty()) {
      screen_.Alert(UpgradeText(118), UpgradeText(117));
      screen_.Focus(field);
      return Result::StayOpen;
    }
  }

  const NotesStatus init = notes_.Init();
  // No Term on this path: it belongs to an Init that succeeded.
  if (init != 0) {
    screen_.Alert(WithStatus(UpgradeText(103), notes_.StatusText(init)), UpgradeText(102));
    return Result::StayOpen;
  }
  const Pair pairs[] = {
      {paths.addressBookSource, paths.addressBookTarget, kAddressBookElements, kAddressBookProof},
      {paths.mailSource, paths.mailTarget, kMailElements, kMailProof},
  };
  // Both pairs have to pass before the first copy, so a wrong mail template cannot leave the
  // address book already upgraded.
  for (const Pair& pair : pairs) {
    if (!CheckPair(pair)) {
      notes_.Term();
      return Result::StayOpen;
    }
  }

  // Shared by both pairs, so the progress window opens once, at the first element, and not at all
  // if neither pair can be opened again.
  bool progressShown = false;
  for (const Pair& pair : pairs) CopyPair(pair, &progressShown);
  notes_.Term();
  screen_.CloseProgress();

  // An element the user chose to keep is a warning and does not raise errors_, so answering No
  // throughout still ends in ShowDone.
  if (errors_ == 0) {
    const std::string help = HelpFile();
    const bool helpExists = platform::Exists(help);
    if (screen_.ShowDone(helpExists) && helpExists) screen_.OpenFile(help);
  } else if (screen_.ShowErrors() && platform::Exists(log_.Path())) {
    screen_.OpenFile(log_.Path());
  }
  return Result::Finished;
}

bool CUpgrader::CheckPair(const Pair& pair) {
  OpenDatabases open(notes_);
  NotesHandle target = 0;
  NotesStatus status = notes_.DbOpen(pair.target, &target);
  if (status != 0) {
    screen_.Alert(WithStatus(UpgradeText(104), notes_.StatusText(status)), pair.target);
    return false;
  }
  open.Add(target);
  std::uint16_t level = 0;
  std::uint16_t flags = 0;
  // A level that cannot be read grants nothing.
  if (notes_.DbAccessGet(target, &level, &flags) != 0) level = 0;
  if (level < kAccessDesigner) {
    screen_.Alert(UpgradeText(121), pair.target);
    return false;
  }
  NotesHandle source = 0;
  status = notes_.DbOpen(pair.source, &source);
  if (status != 0) {
    screen_.Alert(WithStatus(UpgradeText(104), notes_.StatusText(status)), pair.source);
    return false;
  }
  open.Add(source);
  auto holdsAll = [&](NotesHandle database, const std::vector<DesignElement>& elements) {
    for (const DesignElement& element : elements) {
      std::uint32_t id = 0;
      if (notes_.FindDesignNote(database, element.name, element.noteClass, &id) == kDesignNotFound)
        return false;
    }
    return true;
  };
  if (!holdsAll(target, pair.proof)) {
    screen_.Alert(UpgradeText(122), pair.target);
    return false;
  }
  // The whole copy list is required up front, so an incomplete source template is refused while
  // the target is still unchanged.
  if (!holdsAll(source, pair.elements)) {
    screen_.Alert(UpgradeText(122), pair.source);
    return false;
  }
  return true;
}

// A database that opened in CheckPair can still fail to open here. That counts as one error for
// the whole pair: its elements are skipped and OnOK goes on with the next pair.
void CUpgrader::CopyPair(const Pair& pair, bool* progressShown) {
  NotesHandle target = 0;
  NotesStatus status = notes_.DbOpen(pair.target, &target);
  if (status != 0) {
    screen_.Alert(UpgradeText(104), pair.target);
    LogError(pair.target, 104, status);
    return;
  }
  NotesHandle source = 0;
  status = notes_.DbOpen(pair.source, &source);
  if (status != 0) {
    screen_.Alert(UpgradeText(104), pair.source);
    LogError(pair.source, 104, status);
    // No OpenDatabases guards the handles in this method, so the target opened above is closed by
    // hand.
    notes_.DbClose(target);
    return;
  }
  const std::string sourceName = DatabaseFileName(pair.source);
  const std::string targetName = DatabaseFileName(pair.target);
  for (const DesignElement& element : pair.elements) {
    if (!*progressShown) {
      screen_.ShowProgress();
      *progressShown = true;
    }
    // Added before the copy, so the step being worked on is already counted: the first element
    // shows 5, not 0.
    progress_ += kProgressPerElement;
    std::string step = UpgradeText(114);
    ReplaceToken(step, "%Design%", element.name);
    ReplaceToken(step, "%Source%", sourceName);
    ReplaceToken(step, "%Dest%", targetName);
    screen_.ShowStep(step, static_cast<int>(progress_));
    CopyElement(pair, element, source, target, step);
  }
  notes_.DbClose(source);
  notes_.DbClose(target);
}

void CUpgrader::CopyElement(const Pair& pair, const DesignElement& element, NotesHandle source,
                            NotesHandle target, const std::string& step) {
  // The old note's id is taken before the copy. Afterwards two notes of the same name and class
  // are in the target, and a lookup could find either.
  std::uint32_t oldId = 0;
  const bool present =
      notes_.FindDesignNote(target, element.name, element.noteClass, &oldId) != kDesignNotFound;
  if (present) {
    ShowFor(UpgradeText(105), ResultIcon::None);
    log_.Append(step, "<W>", UpgradeText(105), 0, "");
    if (!WantsReplace(element.name, DatabaseFileName(pair.target))) return;
  }
  std::uint32_t sourceId = 0;
  NotesStatus status = notes_.FindDesignNote(source, element.name, element.noteClass, &sourceId);
  if (status != 0) {
    ShowFor(UpgradeText(106), ResultIcon::Error);
    LogError(step, 106, status);
    return;
  }
  status = notes_.CopyNote(source, sourceId, target);
  if (status != 0) {
    ShowFor(UpgradeText(107), ResultIcon::Error);
    LogError(step, 107, status);
    return;
  }
  if (present) {
    // The copy is in the target: only now is the old element let go.
    status = notes_.NoteDelete(target, oldId);
    if (status != 0) {
      ShowFor(UpgradeText(115), ResultIcon::Error);
      LogError("", 115, status);
      return;
    }
  }
  ShowFor("OK", ResultIcon::Success);
  log_.Append(step, "<I>", "OK", 0, "");
}

// At most one of the two flags is set during an OK, because a set flag returns before the question
// that could set the other.
bool CUpgrader::WantsReplace(const std::string& element, const std::string& target) {
  if (yesToAll_) return true;
  if (noToAll_) return false;
  switch (screen_.AskReplace(ReplaceText(element, target))) {
    case ReplaceAnswer::YesToAll: yesToAll_ = true; return true;
    case ReplaceAnswer::Yes: return true;
    case ReplaceAnswer::NoToAll: noToAll_ = true; return false;
    case ReplaceAnswer::No: return false;
  }
  // Reached only by a value outside the four answers; it counts as No and replaces nothing.
  return false;
}

// The sleep blocks the caller. A replaced element shows two results, the warning and the outcome,
// and so takes at least 200 ms.
void CUpgrader::ShowFor(const std::string& text, ResultIcon icon) {
  screen_.ShowResult(text, icon);
  platform::CurrentClock().Sleep(kResultMillis);
}

// The one place that raises errors_. A failure that is shown but not passed through here would not
// lead to the errors dialog.
void CUpgrader::LogError(const std::string& firstText, unsigned textId, NotesStatus status) {
  ++errors_;
  log_.Append(firstText, "<E>", UpgradeText(textId), status, notes_.StatusText(status));
}

}  // namespace nmigrat
