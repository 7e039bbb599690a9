// nmigrat: copies the fax gateway's Notes design elements into an
// organisation's address-book and mail templates.
#include <QApplication>
#include <cstdio>
#include <filesystem>

#include "platform/resources.h"
#include "tools/nmigrat/upgradeapp.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  std::string error;
  if (!platform::Resources().LoadDefault(&error)) {
    std::fprintf(stderr, "nmigrat: %s\n", error.c_str());
    return 1;
  }
  std::error_code ignored;
  CUpgradeApp app(std::filesystem::current_path(ignored).string());
  return app.InitInstance();
}
