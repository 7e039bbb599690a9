// resourcelibrary: the language resource library of an installation, as
// the resident program and the setup program load it at their start.
//
//   std::string help;
//   if (!router::LoadResourceDll(&help)) ...   // "no resources" alert
//
// LoadResourceDll loads router::InstallDirectory() + "libenumgw32.so" into
// the process's table (platform::Resources()); 0 when the file is missing
// or not loadable (nothing else changes), else 1 and *helpFile (may be
// null) := Driver.ini [Corvane] PathHelp, else "MGW32enu.HLP", a relative
// name taken in the install directory.  The caller unloads the library
// (platform::Resources().Unload()) when it is done with it.
//
// Threads: the main thread, at start-up.
#pragma once

#include <string>

namespace router {

int LoadResourceDll(std::string* helpFile);

}  // namespace router
