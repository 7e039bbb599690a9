// Shared pieces of the window tests: the application object, the string
// table, and clicking a button of the modal dialog that a call opens.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>
#include <functional>
#include <string>

#include "platform/resources.h"

// Drawing text loads fontconfig's cache, which that library keeps for the
// life of the process; the leak checker is told so, nothing of ours is
// hidden.  (Each window test program includes this header once.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace windowstest {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "mgw32_windows_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

inline void LoadStrings() {
  std::string error;
  ASSERT_TRUE(platform::Resources().IsLoaded() ||
              platform::Resources().Load(std::string(MGW_BIN_DIR) + "/libenumgw32.so", &error))
      << error;
}

// While it lives: once the modal dialog that the caller is about to run
// is up, runs `inspect` on it and then clicks its button `button`.  A
// dialog still up five seconds later is closed, so a test fails instead of
// hanging.
class WhenModal {
 public:
  WhenModal(std::function<void(QWidget*)> inspect, const QString& button) {
    QTimer::singleShot(0, &context_, [inspect, button] {
      QWidget* dialog = QApplication::activeModalWidget();
      ASSERT_NE(dialog, nullptr) << "no modal dialog is up";
      if (inspect) inspect(dialog);
      auto* target = dialog->findChild<QAbstractButton*>(button);
      ASSERT_NE(target, nullptr) << button.toStdString();
      target->click();
    });
    QTimer::singleShot(5000, &context_, [] {
      if (QWidget* dialog = QApplication::activeModalWidget()) {
        ADD_FAILURE() << "dialog still open";
        dialog->close();
      }
    });
  }

 private:
  QObject context_;  // the timers end with this object
};

}  // namespace windowstest
