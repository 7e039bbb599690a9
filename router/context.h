// context: the process-wide values of the resident program that every part
// of the router reads: where it is installed, where its data lives, which
// fax server it drives, the start-up switches, and the application's name.
//
//   std::string ini = router::DataDirectory() + "Driver.ini";
//   if (router::FaxServerCode() != MVIA_FAXSERVER) ...
//
// Directories.  InstallDirectory() is the program's own directory
// (platform::ProgramDirectory()) with one trailing '/'; DataDirectory() is
// InstallDirectory() + "DATA/".  Both end in exactly one '/', so callers
// append a file name directly.  SetInstallDirectory() replaces the install
// directory and with it the data directory (install + "DATA/");
// SetDataDirectory() then points the data directory elsewhere on its own.
// An empty text restores the default.  A '\' at the end counts as the
// separator and is written as '/'.  DriverIniPath() is DataDirectory() +
// "Driver.ini".
//
// FaxServerCode() is 0 until start-up sets it (from Driver.ini
// [VidavadOza] ViaOut; the resident program runs only with 23).
//
// Flags (false until set): HiddenWindowMode (the main window stays
// hidden), EmailPageShown (the E-Mail page is part of the Properties
// sheet), ImportMenuShown (the import command is offered),
// VerifyConfigAtStart (the configuration is checked at start).
//
// ApplicationName(): string 2 of the language resource library when it is
// not "%s"; otherwise Driver.ini [General] AppName when not empty;
// otherwise string 10 ("E-Mail Gateway").  SetApplicationName() fixes the
// name (start-up, tests); an empty text returns to the rule.
//
// ResetContext() returns every value to its default (for tests).
//
// Thread safety: every function may be called from any thread; the flags
// and the code are atomics, the texts are guarded by a mutex and returned
// by value.  Nothing here throws.
#pragma once

#include <string>

namespace router {

std::string InstallDirectory();
std::string DataDirectory();
std::string DriverIniPath();
void SetInstallDirectory(const std::string& directory);
void SetDataDirectory(const std::string& directory);

int FaxServerCode();
void SetFaxServerCode(int code);

bool HiddenWindowMode();
void SetHiddenWindowMode(bool on);
bool EmailPageShown();
void SetEmailPageShown(bool on);
bool ImportMenuShown();
void SetImportMenuShown(bool on);
bool VerifyConfigAtStart();
void SetVerifyConfigAtStart(bool on);

std::string ApplicationName();
void SetApplicationName(const std::string& name);

void ResetContext();

}  // namespace router
