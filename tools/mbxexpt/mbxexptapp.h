// mbxexptapp: CMbxexptApp, the start and end of the Exchange user export,
// and the settings it starts from.
//
//   CMbxexptApp app;
//   return app.InitInstance(arguments);   // 0 only after a completed export
//
// Start: the output file is "mailuser.dat" in the current directory, or in
// the fax server's system area + "C-DB/" when its configuration names one;
// then the command line: each argument that begins with "/" or "-" gives,
// by its letter (case ignored), "O" + the organisation, "U" + the site,
// "F" + the output file, "P" the profile choice; values are kept as given;
// other arguments and letters are ignored.  The messaging library is
// libmapi32.so in the program directory; when it cannot be loaded the
// program says why and ends (exit 1).  The dialog runs modally; afterwards
// every MAPI object still held is released and MAPI ended.  One GUI thread.
#pragma once

#include <string>
#include <vector>

struct MbxexptOptions {
  std::string organisation;
  std::string site;
  std::string outputFile;
  bool chooseProfile = false;
};

std::string DefaultOutputFile();
void ApplyCommandLine(const std::vector<std::string>& arguments, MbxexptOptions* options);

class CMbxexptApp {
 public:
  // `arguments` without the program's name.
  int InitInstance(const std::vector<std::string>& arguments);
};
