/*
 * Builds the tabbed configuration dialog and carries tab changes, OK, Cancel and Help to the pages
 * behind the tabs. The constructor takes the pages from a process-wide factory slot, so the
 * factory must be set before a sheet is built; AddPage then gives chosen pages a tab, and DoModal
 * runs them. Tabs and added_ share one index, which lets the handlers go from the current tab to
 * its page. switching_ silences the tab signal while the code itself changes tabs, and shownIndex_
 * remembers the page last activated.
 */
#include "mgw32/mypropertysheet.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/codepage.h"
#include "platform/resources.h"
#include "router/context.h"

namespace {

// A function-local static is built on first use, so a setter called during another file's static
// initialisation still finds a live slot.
ConfigPageFactory& Factory() {
  static ConfigPageFactory factory;
  return factory;
}

constexpr unsigned kTitleString = 61464;  // "%s Properties"
constexpr int kHelpCommand = 57670;

// Only the first "%s" is replaced: with the name ABC the fallback gives "ABC Properties". The
// conversion to UTF-8 comes last, so the name passes through the same code page conversion as the
// resource text.
QString SheetTitle() {
  std::string title = platform::Resources().String(kTitleString).value_or("%s Properties");
  const std::size_t at = title.find("%s");
  if (at != std::string::npos) title.replace(at, 2, router::ApplicationName());
  return QString::fromStdString(platform::AnsiToUtf8(title));
}

}  // namespace

// Hands back the former factory so that a caller can restore it later; sheets already built keep
// their pages.
ConfigPageFactory SetConfigPageFactory(ConfigPageFactory factory) {
  ConfigPageFactory previous = std::move(Factory());
  Factory() = std::move(factory);
  return previous;
}

namespace {
ImportCommandRunner& ImportRunnerSlot() {
  static ImportCommandRunner runner;
  return runner;
}
}  // namespace

ImportCommandRunner SetImportCommandRunner(ImportCommandRunner runner) {
  ImportCommandRunner previous = std::move(ImportRunnerSlot());
  ImportRunnerSlot() = std::move(runner);
  return previous;
}

// The reference is to the slot itself, so a later SetImportCommandRunner changes what a kept
// reference sees.
const ImportCommandRunner& CurrentImportCommandRunner() { return ImportRunnerSlot(); }

CMyPropertySheet::CMyPropertySheet(QWidget* parent) : QDialog(parent) {
  setObjectName("CMyPropertySheet");
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("tabs");
  layout->addWidget(tabs_);
  auto* buttons = new QDialogButtonBox(this);
  QPushButton* ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("1");
  ok->setDefault(true);
  buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole)->setObjectName("2");
  QPushButton* help = buttons->addButton(tr("&Help"), QDialogButtonBox::HelpRole);
  help->setObjectName(QString::number(kHelpCommand));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &CMyPropertySheet::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CMyPropertySheet::reject);
  connect(help, &QPushButton::clicked, this, &CMyPropertySheet::OnHelp);
  connect(tabs_, &QTabWidget::currentChanged, this, &CMyPropertySheet::TabChanging);

  // Without a factory the four slots stay null: Page returns null, AddPage refuses it, and the
  // sheet stays empty.
  if (Factory()) {
    ConfigPages pages = Factory()(this);
    pages_[0] = std::move(pages.applications);
    pages_[1] = std::move(pages.rendering);
    pages_[2] = std::move(pages.email);
    pages_[3] = std::move(pages.faxServer);
  }
  setWindowTitle(SheetTitle());
}

CMyPropertySheet::~CMyPropertySheet() {
  // The pages own their widgets: take them out of the tabs first, so the
  // tab widget does not delete them, then destroy the pages.
  switching_ = true;
  for (ConfigPage* page : added_) {
    QWidget* widget = page->Widget();
    tabs_->removeTab(tabs_->indexOf(widget));
    widget->setParent(nullptr);
  }
  added_.clear();
  for (auto& page : pages_) page.reset();
}

ConfigPage* CMyPropertySheet::Page(SheetPage which) const {
  return pages_[static_cast<std::size_t>(which)].get();
}

int CMyPropertySheet::AddPage(ConfigPage* page) {
  if (!page) return 0;
  const bool ours = std::any_of(pages_.begin(), pages_.end(),
                                [page](const auto& held) { return held.get() == page; });
  if (!ours || std::find(added_.begin(), added_.end(), page) != added_.end()) return 0;
  // The first tab added to an empty tab widget becomes current and emits currentChanged; without
  // the flag, TabChanging would activate the page before DoModal does.
  switching_ = true;
  added_.push_back(page);
  tabs_->addTab(page->Widget(), page->Caption());
  switching_ = false;
  return 1;
}

int CMyPropertySheet::GetPageCount() const { return static_cast<int>(added_.size()); }

// An index past the last tab is still stored, since pages may be added later; DoModal falls back
// to 0 if it is then out of range. While the sheet is visible the change goes through TabChanging,
// so the current page can refuse it.
void CMyPropertySheet::SetActivePage(int index) {
  if (index < 0) return;
  startPage_ = index;
  if (isVisible() && index < GetPageCount()) tabs_->setCurrentIndex(index);
}

int CMyPropertySheet::GetActiveIndex() const { return tabs_->currentIndex(); }

ConfigPage* CMyPropertySheet::GetActivePage() const {
  const int index = GetActiveIndex();
  return index >= 0 && index < GetPageCount() ? added_[static_cast<std::size_t>(index)]
                                              : nullptr;
}

int CMyPropertySheet::DoModal() {
  if (added_.empty()) return mgw32::kDialogCancel;
  // With one page added and startPage_ still 1, the test 1 < 1 fails and the sheet opens on tab 0.
  const int first = startPage_ < GetPageCount() ? startPage_ : 0;
  switching_ = true;
  tabs_->setCurrentIndex(first);
  switching_ = false;
  shownIndex_ = first;
  // Called directly because the signal is silenced, and would not come at all when this tab was
  // already current.
  added_[static_cast<std::size_t>(first)]->OnSetActive();
  return exec() == QDialog::Accepted ? mgw32::kDialogOk : mgw32::kDialogCancel;
}

// Qt emits currentChanged after the tab has moved, so a refusal has to move it back. Going from
// tab 0 to 2, page 0 is asked; when it refuses, tab 0 returns, shownIndex_ stays 0 and page 2 is
// not activated.
void CMyPropertySheet::TabChanging(int index) {
  if (switching_ || index == shownIndex_) return;
  if (shownIndex_ >= 0 && shownIndex_ < GetPageCount() &&
      !added_[static_cast<std::size_t>(shownIndex_)]->OnKillActive()) {
    // The page keeps the focus until its values are valid.
    switching_ = true;
    tabs_->setCurrentIndex(shownIndex_);
    switching_ = false;
    return;
  }
  shownIndex_ = index;
  if (ConfigPage* page = GetActivePage()) page->OnSetActive();
}

void CMyPropertySheet::OnHelp() {
  if (ConfigPage* page = GetActivePage()) page->OnHelp();
}

// Asking the visible page is enough, since a page shown earlier had to pass OnKillActive when its
// tab was left. OnOK also reaches added pages that were never shown.
void CMyPropertySheet::accept() {
  if (ConfigPage* page = GetActivePage(); page && !page->OnKillActive()) return;
  for (ConfigPage* page : added_) page->OnOK();
  QDialog::accept();
}

void CMyPropertySheet::reject() {
  for (ConfigPage* page : added_) page->OnCancel();
  QDialog::reject();
}

int RunConfigSheet(QWidget* parent, const ConfigSheetRun& run) {
  CMyPropertySheet sheet(parent);
  for (ConfigSheetPage wanted : run.pages) {
    const SheetPage which = wanted == ConfigSheetPage::applications ? SheetPage::applications
                            : wanted == ConfigSheetPage::rendering  ? SheetPage::rendering
                                                                    : SheetPage::email;
    ConfigPage* page = sheet.Page(which);
    if (!page) return 0;
    if (which == SheetPage::email && run.hideLanguage) page->HideLanguage();
    // A page named twice in the run gets one tab: the second AddPage returns 0, which is ignored
    // here.
    sheet.AddPage(page);
  }
  if (sheet.GetPageCount() == 0) return 0;
  sheet.SetActivePage(0);
  return sheet.DoModal() == mgw32::kDialogOk ? 1 : 0;
}
