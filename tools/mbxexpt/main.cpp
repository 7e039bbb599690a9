// mbxexpt: exports the Exchange mail users into the fax server's mail user
// list.  The export runs from its dialog: without a screen it says so and
// exits 1.
#include <QApplication>
#include <string>
#include <vector>

#include "msgkit/alarme.h"
#include "tools/mbxexpt/mbxexptapp.h"

int main(int argc, char** argv) {
  if (!msgkit::RequireScreenPlatform("mbxexpt")) return 1;
  QApplication application(argc, argv);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  CMbxexptApp app;
  return app.InitInstance(arguments);
}
