// mgw-df2build SOURCE.ini OUTPUT.DF2
//
// Builds one application definition file from its readable source: the
// keys of the source's [Definition] section (DisplayName, ClassKey,
// Extensions, PrintCommand, DdeFlag, MayBeKilled, StartHidden, PrinterVerb,
// Version, Family, DdeText, TextA, TextB, TextC, FlagE, TextD) become the
// fields of the definition, written in the DF2 form.  A missing key keeps
// the value of a new definition; DisplayName is required.  Exit code 0 when
// the file was written, 1 on a wrong command line, 2 when the source has no
// display name, 3 when the output cannot be written.
#include <cstdio>
#include <string>

#include "platform/archive.h"
#include "platform/profile.h"
#include "router/catalogue.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mgw-df2build SOURCE.ini OUTPUT.DF2\n");
    return 1;
  }
  const std::string source = argv[1];
  auto text = [&](const char* key, const std::string& fallback) {
    return platform::ReadProfileString(source, "Definition", key, fallback, 0);
  };
  auto flag = [&](const char* key) {
    return platform::ReadProfileInt(source, "Definition", key, 0);
  };

  CListRegInstalles definition;
  definition.DisplayName = text("DisplayName", "");
  if (definition.DisplayName.empty()) {
    std::fprintf(stderr, "mgw-df2build: %s has no [Definition] DisplayName\n", argv[1]);
    return 2;
  }
  definition.ClassKey = text("ClassKey", "");
  definition.ExtensionList = text("Extensions", "");
  definition.PrintCommand = text("PrintCommand", "");
  definition.DdeFlag = flag("DdeFlag");
  definition.MayBeKilled = flag("MayBeKilled");
  definition.StartHidden = flag("StartHidden");
  definition.PrinterVerb = flag("PrinterVerb");
  definition.Version = text("Version", definition.Version);
  definition.Family = text("Family", definition.Family);
  definition.DdeText = text("DdeText", definition.DdeText);
  definition.TextA = text("TextA", definition.TextA);
  definition.TextB = text("TextB", definition.TextB);
  definition.TextC = text("TextC", definition.TextC);
  definition.FlagE = flag("FlagE");
  definition.TextD = text("TextD", definition.TextD);

  platform::Archive archive(platform::Archive::Mode::kStore);
  definition.Serialize(archive);
  std::string error;
  if (!archive.StoreToFile(argv[2], 0644, &error)) {
    std::fprintf(stderr, "mgw-df2build: cannot write %s: %s\n", argv[2], error.c_str());
    return 3;
  }
  return 0;
}
