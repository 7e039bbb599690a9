/*
 * Chooses the starting settings, loads the messaging library and runs the export dialog.
 * InitInstance takes the default output file first and lets the command line override it. The
 * library object is declared outside the dialog's block because the dialog's exporter keeps a
 * reference to it.
 */
#include "tools/mbxexpt/mbxexptapp.h"

#include <cctype>

#include "msgkit/alarme.h"
#include "platform/dirs.h"
#include "platform/resources.h"
#include "router/faxserverconfig.h"
#include "tools/mbxexpt/mapibinding.h"
#include "tools/mbxexpt/mbxexptdlg.h"

namespace {
constexpr const char* kOutputName = "mailuser.dat";
}

std::string DefaultOutputFile() {
  if (ReadServerConfig() == 0) {
    const std::string system = router::CurrentServerConfig().SystemArea;
    // Nothing is put between the two parts, so SystemArea has to end with a separator.
    if (!system.empty()) return system + "C-DB/" + kOutputName;
  }
  return kOutputName;
}

void ApplyCommandLine(const std::vector<std::string>& arguments, MbxexptOptions* options) {
  for (const std::string& argument : arguments) {
    if (argument.size() < 2 || (argument[0] != '/' && argument[0] != '-')) continue;
    // "/oSales" gives "Sales" and a bare "/O" an empty value; when a letter is repeated, the last
    // one wins.
    const std::string value = argument.substr(2);
    switch (std::toupper(static_cast<unsigned char>(argument[1]))) {
      case 'O': options->organisation = value; break;
      case 'U': options->site = value; break;
      case 'F': options->outputFile = value; break;
      case 'P': options->chooseProfile = true; break;
      default: break;
    }
  }
}

int CMbxexptApp::InitInstance(const std::vector<std::string>& arguments) {
  MbxexptOptions options;
  options.outputFile = DefaultOutputFile();
  ApplyCommandLine(arguments, &options);

  platform::Resources().Load(platform::JoinPath(platform::ProgramDirectory(), platform::kResourceLibraryName));
  MapiLibrary mapi;
  std::string why;
  if (!mapi.Open(platform::JoinPath(platform::ProgramDirectory(), kMapiLibraryName), &why)) {
    CAlarme box;
    box.SetTexts(kMessageCaption, "The messaging library cannot be loaded: " + why);
    box.DoModal();
    return 1;
  }
  int exitCode = 1;
  {
    CMbxexptDlg dialog(mapi, options);
    dialog.OnInitDialog();
    if (dialog.exec() == QDialog::Accepted) exitCode = 0;
    // MAPI has to be ended while the library object still exists, so this precedes the destruction
    // of both.
    dialog.Exporter().ReleaseAll();
  }
  return exitCode;
}
