/*
 * Settles the help file only once the resource library has loaded; a leading slash marks a full
 * path, so "help/a.hlp" gets the install directory in front while "/opt/a.hlp" stays.
 */
#include "router/resourcelibrary.h"

#include "platform/fs.h"
#include "platform/resources.h"
#include "router/context.h"
#include "router/settings.h"

namespace router {

int LoadResourceDll(std::string* helpFile) {
  const std::string path = InstallDirectory() + platform::kResourceLibraryName;
  if (!platform::Exists(path)) return 0;
  if (!platform::Resources().Load(path)) return 0;
  std::string help = GetDriverIniString("Corvane", "PathHelp", "", "");
  if (help.empty()) help = "MGW32enu.HLP";
  if (help.front() != '/') help = InstallDirectory() + help;
  if (helpFile) *helpFile = help;
  return 1;
}

}  // namespace router
