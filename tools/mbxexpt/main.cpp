// mbxexpt: exports the Exchange mail users into the fax server's mail user
// list.
#include <QApplication>
#include <string>
#include <vector>

#include "tools/mbxexpt/mbxexptapp.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  CMbxexptApp app;
  return app.InitInstance(arguments);
}
