// The wizard pages and the control switch, driven offscreen and through the
// library's exported names as the installation script finds them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <memory>

#include "tools/dlgctl32/dlgctl32.h"

// Drawing text loads fontconfig's cache, which the library keeps for the
// life of the process; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus-1\n"; }

namespace {

class Dlgctl32Test : public testing::Test {
 protected:
  // Widgets need a QApplication first, and a process may have only one, so an existing one is
  // reused. The application keeps references to argc and argv, which is why they are static. It is
  // left alive until the process ends.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "dlgctl32_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  }
};

// Push, radio and check boxes all answer through QAbstractButton. A widget of another kind, such
// as the etched line, gives an empty text.
QString TextOf(QWidget* w) {
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  return {};
}

TEST_F(Dlgctl32Test, SwitchReportsThePreviousState) {
  std::unique_ptr<QDialog> page(CreateInstallerDialog(10205, nullptr));
  ASSERT_TRUE(page);
  // The page owns this control, so the pointer stays valid as long as `page` does.
  auto* update = page->findChild<QWidget*>("1001");
  ASSERT_NE(update, nullptr);
  // Each call returns the state left by the one before: enabled gives 0, then disabled gives
  // non-zero twice, the second time while the control is being enabled again.
  EXPECT_EQ(SetDlgCtrl32(page.get(), 1001, 0), 0);  // was enabled
  EXPECT_FALSE(update->isEnabled());
  EXPECT_NE(SetDlgCtrl32(page.get(), 1001, 0), 0);  // was disabled
  EXPECT_NE(SetDlgCtrl32A(page.get(), 1001, 7), 0);  // any non-zero enables
  EXPECT_TRUE(update->isEnabled());
  EXPECT_EQ(SetDlgCtrl32A(page.get(), 1001, 1), 0);
  // No such control, no dialog.
  EXPECT_EQ(SetDlgCtrl32(page.get(), 4242, 0), 0);
  EXPECT_EQ(SetDlgCtrl32(nullptr, 1001, 0), 0);
}

TEST_F(Dlgctl32Test, BothExportedNamesAreTheSameSwitch) {
  // RTLD_NOW resolves the library's functions at loading, so a missing one fails here with a
  // message and not at a later call.
  void* lib = dlopen(MGW_DLGCTL32, RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  using Switch = int (*)(QWidget*, int, int);
  // The plain names can be looked up because the functions are declared extern "C", which keeps
  // C++ name mangling away.
  auto first = reinterpret_cast<Switch>(dlsym(lib, "SetDlgCtrl32"));
  auto second = reinterpret_cast<Switch>(dlsym(lib, "SetDlgCtrl32A"));
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  std::unique_ptr<QDialog> page(CreateInstallerDialog(14000, nullptr));
  // Control 2 is the Exit button. One name disables it and the other then reports it disabled, so
  // both act on the same state.
  EXPECT_EQ(first(page.get(), 2, 0), 0);
  EXPECT_NE(second(page.get(), 2, 1), 0);
  dlclose(lib);
}

struct Control {
  int id;
  const char* text;  // nullptr: any text (set by the script)
};
// The controls listed need not be all that the page has: 10203 names the first, one middle and the
// last of its eight check boxes.
struct Template {
  int id;
  const char* caption;
  std::vector<Control> controls;
};

// Repeats the library's picture text exactly; a change there must be made here too.
const Control kPicture{1200, "@10550,10551;1;1;0,128,128;0,128,128"};

TEST_F(Dlgctl32Test, EachTemplateHasItsIdsAndTexts) {
  const std::vector<Template> templates = {
      {10201, "Choose Destination Location",
       {kPicture, {1300, nullptr}, {202, nullptr}, {203, nullptr}, {1301, nullptr}, {201, nullptr},
        {667, "Destination Folder"}, {31, "B&rowse..."}, {1000, "Separate folders"},
        {12, "< &Back"}, {1, "&Next >"}, {9, "Cancel"}}},
      {10203, "Select Components",
       {kPicture, {666, "Select Components"}, {1005, nullptr}, {1008, nullptr}, {1012, nullptr},
        {681, "All"}, {682, "None"}, {1300, nullptr}, {12, "< &Back"}, {1, "&Next >"}, {9, "Cancel"}}},
      {10205, "Welcome",
       {kPicture, {1300, nullptr}, {299, "(description)"}, {298, "(version)"}, {202, nullptr},
        {1000, "Full"}, {1001, "Update"}, {1002, "Notebook"}, {12, "< &Back"}, {1, "&Next >"}, {9, "Cancel"}}},
      {10207, "Select Destination",
       {kPicture, {1300, nullptr}, {202, nullptr}, {502, nullptr}, {99, "Select Destination"}, {201, nullptr},
        {31, "B&rowse..."}, {12, "< &Back"}, {1, "&Next >"}, {9, "Cancel"}}},
      {10209, "Welcome",
       {kPicture, {1300, nullptr}, {299, "(description)"}, {298, "(version)"}, {1000, "Full"},
        {1001, "Update"}, {1002, "Notebook"}, {12, "< &Back"}, {1, "&Next >"}, {9, "Cancel"}}},
      {14000, "Exit Installation",
       {kPicture, {1300, nullptr}, {668, nullptr}, {669, nullptr}, {1, "&Resume"}, {2, "E&xit"}}},
  };
  for (const auto& t : templates) {
    SCOPED_TRACE(t.id);
    std::unique_ptr<QDialog> page(CreateInstallerDialog(t.id, nullptr));
    ASSERT_TRUE(page);
    // Compared as std::string because the expected caption is a plain C string.
    EXPECT_EQ(page->windowTitle().toStdString(), t.caption);
    for (const auto& c : t.controls) {
      SCOPED_TRACE(c.id);
      auto* w = page->findChild<QWidget*>(QString::number(c.id));
      // Stops the test before a missing control is used below.
      ASSERT_NE(w, nullptr);
      if (c.text != nullptr) {
        // The "&" shortcut marks are part of the text Qt returns, so they must appear in the
        // expected strings.
        EXPECT_EQ(TextOf(w).toStdString(), c.text);
      }
    }
    // The id 1002 page without Notebook keeps the control but gives it no size.
    page->show();
    // Lets the events caused by showing the page run before visibility is checked.
    QApplication::processEvents();
    // Null on pages without this control. It is used only for 10205 and 10209, whose lists contain
    // 1002, so the loop above has already found it there.
    auto* notebook = page->findChild<QWidget*>("1002");
    if (t.id == 10205) {
      EXPECT_TRUE(notebook->isVisible());
    }
    if (t.id == 10209) {
      // Hidden yet present: the script can still address the control by its id.
      EXPECT_FALSE(notebook->isVisible());
    }
  }
  // An id between two valid ones gives no dialog.
  EXPECT_EQ(CreateInstallerDialog(10202, nullptr), nullptr);
}

}  // namespace
