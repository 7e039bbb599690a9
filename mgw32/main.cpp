// mgw32: the resident program of the gateway.
//
//   mgw32 [/F] [/NM] [/I]
//
// Without DISPLAY and WAYLAND_DISPLAY (and without QT_QPA_PLATFORM) it runs
// on Qt's offscreen platform: no window is seen, and every activity line
// and progress update goes to standard output.  SIGTERM and SIGINT stop it
// the way Quit does: both router sides go offline, and the program ends
// once both passes have ended.  Exit 0 after a stop, 1 when the start was
// refused.
#include <QApplication>
#include <QSocketNotifier>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/configpages.h"
#include "mgw32/maindlg.h"
#include "mgw32/mgw32app.h"
#include "msgkit/alarme.h"
#include "platform/stopsignals.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
      qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication qtApp(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  // Every property sheet carries the configuration pages.
  InstallConfigPages();

  std::vector<std::string> arguments(argv + 1, argv + argc);
  CMGW32App app(arguments);
  app.SetScreen(msgkit::AlertScreenAvailable());

  platform::StopSignals stopSignals;
  std::string error;
  if (!stopSignals.Install(&error)) {
    std::fprintf(stderr, "mgw32: %s\n", error.c_str());
    return 1;
  }
  // A stop request that comes before the main dialog runs is kept and
  // acted on as soon as both sides have started.
  QSocketNotifier stopNotifier(stopSignals.fd(), QSocketNotifier::Read);
  QObject::connect(&stopNotifier, &QSocketNotifier::activated, [&]() {
    if (stopSignals.Drain()) app.RequestStop("SIGTERM");
  });

  app.InitInstance();
  return app.ExitInstance();
}
