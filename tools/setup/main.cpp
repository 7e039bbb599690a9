// setup: installs and uninstalls the gateway's mail-system connectors.
#include <QApplication>

#include "tools/setup/setupapp.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  CSetupApp app;
  return app.InitInstance();
}
