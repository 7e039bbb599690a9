// gatewaylib: what the installation helper does for its two jobs: the
// outside gateway library libmgw32.so, which configures the fax server's
// e-mail side and writes the user files of the mail systems, and the
// assembly of the fax server's mail user list MAILUSER.DAT.
//
//   CGatewayLib gateway(mailArea, systemArea + "C-DB/", window);
//   if (gateway.Load()) gateway.BuildMailUserList();
//
// Everything lies in the fax server's mail area (the program directory of
// an installed copy).  The library, libdapi.so, libnnotes.so and mbxexpt
// are loaded or run by absolute path and only when no other user can change
// them (platform::TrustedLocation); PATH is never extended in front.
//
// Load (1 when ready): the mail area becomes the current directory; when
// the Notes connector is installed, libnnotes.so must load from the mail
// area, else from the Notes program directory after AddNotesDirToPath,
// else the error "Could not load nnotes.dll. ..." and the job goes on;
// then libmgw32.so, and its four functions bound by name in the order
// MGWFTroEmailConfig, MGWFTroEmailConfig2, MGWFTroImportUserEMail,
// MGWFTroImportOneUserEMail ("could not load the library file %s", "could
// not locate the library function %s", 0).
//
// BuildMailUserList: for each installed mail system in the order of
// mailusers::kMailUserFiles, its user file is written under its temporary
// name (EXUSER.tmp) and replaces the old one when complete and not empty;
// MAILUSER.DAT is then the concatenation (tools/common/mailuserlist.h).
// Exchange's users come from MGWFTroImportOneUserEMail only when
// libdapi.so loads, reports a major version below 6 and the system is not
// Windows 2000; otherwise from mbxexpt (RunMailboxExport): started without
// arguments in the mail area, waited for at most Driver.ini [General]
// ChildTimeOut (mail area + "DATA/Driver.ini"); only its exit code 0 counts,
// and then its output MAILUSER.DAT becomes EXUSER.tmp.
//
// Errors are shown as boxes captioned "Corvane NT Setup - Error!" through
// the alert sink (msgkit/alarme.h).  One thread.
#pragma once

#include <cstdint>
#include <string>

#include "outside/mgw32dll/mgw32dll.h"
#include "platform/library.h"

inline constexpr const char* kLaunchErrorCaption = "Corvane NT Setup - Error!";

// Shows one error box captioned kLaunchErrorCaption.
void LaunchError(const std::string& text);

struct ConnectorState {
  int installed = 0;
  int error = 0;  // 0, the file error of a missing file, or -1 for no such index
};

// The connector library of table index `index` (0 MS Mail, 1 Exchange,
// 2 cc:Mail, 3 Notes, 4 GroupWise, 6 SMTP) is installed when it and its
// distribution copy lib<name>.DL_ lie in the mail area and the library is
// as long as the copy once expanded.
ConnectorState IsConnectorInstalled(const std::string& mailArea, int index);

// The major version of the mail area's libdapi.so, -1 when it does not
// load or gives none.
int DapiMajorVersion(const std::string& mailArea);

class CGatewayLib {
 public:
  CGatewayLib(std::string mailArea, std::string dbDirectory, void* window);

  int Load();
  bool IsLoaded() const { return library_.IsOpen(); }
  // Job 1: MGWFTroEmailConfig2(window, variant).
  int EmailConfig(int variant);
  // Job 2; false when MAILUSER.DAT could not be written.
  bool BuildMailUserList();
  // Writes the user file of one mail system into `temporary`.
  bool ImportUsers(int code, const std::string& temporary);
  bool RunMailboxExport(const std::string& temporary);

 private:
  std::string Path(const std::string& name) const;
  void CheckNotesLibrary();

  std::string mailArea_;
  std::string dbDirectory_;
  void* window_;
  platform::Library library_;
  MgwfEmailConfigFunction emailConfig_ = nullptr;
  MgwfEmailConfig2Function emailConfig2_ = nullptr;
  MgwfImportUserEMailFunction importUsers_ = nullptr;
  MgwfImportOneUserEMailFunction importOne_ = nullptr;
};
