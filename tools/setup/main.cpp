// setup: installs and uninstalls the gateway's mail-system connectors.
// It is a dialog and nothing else: without a screen it says so and exits 1.
#include <QApplication>

#include "msgkit/alarme.h"
#include "tools/setup/setupapp.h"

int main(int argc, char** argv) {
  if (!msgkit::RequireScreenPlatform("setup")) return 1;
  QApplication application(argc, argv);
  CSetupApp app;
  return app.InitInstance();
}
