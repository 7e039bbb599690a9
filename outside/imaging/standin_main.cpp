// imaging-standin: the printer kit's side of the demo, tests and installs.
//
//   imaging-standin register-apps DIR
//
// registers the document classes that the applications' own installers
// write under HKEY_CLASSES_ROOT on Windows, for the applications found on
// PATH: "LibreOffice.WriterDocument" and "LibreOffice.CalcDocument" when
// `soffice` is there, "Ghostscript.Document" when `gs` is.  Each class gets
// "DIR/mgw-print" "%1" as its open and its print command, so the gateway's
// print verb runs the print wrapper of the program directory DIR (an
// absolute path).  It prints one line per class registered.  Exit codes:
// 0 done (also when no application was found), 1 wrong command line, 2 a
// class could not be written.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/registry.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: imaging-standin register-apps DIR\n");
  return 1;
}

// Whether `program` is an executable file in a directory of PATH.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string directory = rest.substr(0, colon);
    if (!directory.empty()) {
      const std::string candidate = directory + "/" + program;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return true;
    }
    if (colon == std::string::npos) return false;
    rest.erase(0, colon + 1);
  }
}

bool RegisterClass(const std::string& classKey, const std::string& description,
                   const std::string& command) {
  platform::RegKey key;
  if (platform::RegKey::Create(platform::RegRoot::ClassesRoot, classKey, &key) !=
          platform::RegResult::Ok ||
      key.SetString("", description) != platform::RegResult::Ok)
    return false;
  for (const char* verb : {"shell\\open\\command", "shell\\print\\command"}) {
    platform::RegKey verbKey;
    if (key.CreateSubKey(verb, &verbKey) != platform::RegResult::Ok ||
        verbKey.SetString("", command) != platform::RegResult::Ok)
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "register-apps") return Usage();
  std::string dir = argv[2];
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (dir.empty() || dir[0] != '/') {
    std::fprintf(stderr, "imaging-standin: DIR must be an absolute path\n");
    return 1;
  }
  const std::string command = "\"" + dir + "/mgw-print\" \"%1\"";
  struct Application {
    const char* program;
    const char* classKey;
    const char* description;
  };
  const Application applications[] = {
      {"soffice", "LibreOffice.WriterDocument", "LibreOffice Writer Document"},
      {"soffice", "LibreOffice.CalcDocument", "LibreOffice Calc Spreadsheet"},
      {"gs", "Ghostscript.Document", "PostScript and PDF Document"},
  };
  for (const Application& application : applications) {
    if (!OnPath(application.program)) continue;
    if (!RegisterClass(application.classKey, application.description, command)) {
      std::fprintf(stderr, "imaging-standin: cannot write the class %s\n", application.classKey);
      return 2;
    }
    std::printf("registered %s\n", application.classKey);
  }
  return 0;
}
