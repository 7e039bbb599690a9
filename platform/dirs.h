// dirs: where the system's directories are on this machine.
//
// WindowsDirectory(): the directory that holds MGW.INI, WIN.INI, CRAPI.LOG
// and the registry and spooler stores: $WINDIR, else $XDG_CONFIG_HOME/mgw32,
// else ~/.config/mgw32.  It is created (mode 0700) on first use.
//
// ProgramDirectory(): the directory of the running executable (from
// /proc/self/exe), where the libraries, message tables and the language
// resource library live.  Tests whose executable sits elsewhere set it.
//
// Both return paths without a trailing slash.  Safe between threads.
#pragma once

#include <string>

namespace platform {

std::string WindowsDirectory();
std::string ProgramDirectory();
// The directory of the running executable as /proc/self/exe names it,
// ignoring any override; false when the link cannot be read (then
// ProgramDirectory() would answer ".").
bool ReadExecutableDirectory(std::string* directory);
// Overrides ProgramDirectory() for this process (tests); empty restores it.
void SetProgramDirectory(const std::string& directory);

// The process's current directory, without a trailing slash; empty when it
// cannot be read.
std::string CurrentDirectory();

// Joins two path pieces with exactly one '/' between them.
std::string JoinPath(const std::string& directory, const std::string& name);

}  // namespace platform
