// launchr: the installation helper: configures the fax server's e-mail side
// or builds its mail user list, as its switch says, and ends.
//
//   launchr [/H<hex>] [/SE | /SR | /SS | /SC | /Q]
//
// Without DISPLAY and WAYLAND_DISPLAY (and without QT_QPA_PLATFORM) it runs
// on Qt's offscreen platform; its messages then go to standard error.
#include <QApplication>
#include <string>

#include "tools/launchr/launchapp.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  CLaunchApp app;
  return app.InitInstance(commandLine);
}
