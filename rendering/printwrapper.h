// printwrapper: mgw-print, the print verb's program.  It prints one
// document into the rendering printer and lasts as long as the whole
// print, so the gateway's watchdog follows the document to its last page.
//
//   mgw-print --via libreoffice FILE   office documents and text
//   mgw-print --via ghostscript FILE   PDF and PostScript, printed as they are
//   mgw-print FILE                     as a document class's plain open or
//                                      print command: a PDF or PostScript
//                                      file as it is, any other through
//                                      LibreOffice
//
// It refuses to run when the printer "Mail Rendering Subsystem" is not in
// the spooler, and runs the printer's "Fax Dialog Loc" program (the driver,
// mgw-faxdrv) only when that is a full path to an executable regular file
// that no other user can change.  LibreOffice converts the document to PDF
// headless in the gateway's own profile, <install>/DATA/LOPROFILE, created
// with macros off (MacroSecurityLevel 3, DisableMacrosExecution) and put
// right again when those settings went missing, never the user's own; it
// writes into a private job directory that goes when the print ends.  Then
// the driver prints the PDF and mgw-print ends with the driver's exit code.
//
// Time-outs and ending: mgw-print leads its own process group and keeps
// LibreOffice, Ghostscript and the driver in it, so the gateway ending that
// group ends them all.  Each child gets Driver.ini [General] ChildTimeOut;
// when it runs out, or when mgw-print is asked to end (SIGTERM, SIGINT),
// the rest of the group is asked to end, the job directory is removed
// after a short grace, and the group is killed, mgw-print with it (the
// gateway sees a program ended by SIGKILL: a failed print).
#pragma once

#include <functional>
#include <string>

namespace rendering {

enum class PrintVia { LibreOffice, Ghostscript };

// Exit codes of mgw-print's own failures (the driver's codes pass through).
inline constexpr int kPrintUsage = 1;
inline constexpr int kPrintNoPrinter = 5;
inline constexpr int kPrintDriverRefused = 6;
inline constexpr int kPrintConversionFailed = 7;

// A file URL of an absolute path, as LibreOffice's -env: options take it.
std::string FileUrl(const std::string& path);

// Creates the private LibreOffice profile in `profile` when it is missing
// and makes sure its macro settings are off.  False with *error when the
// profile is not a plain directory of ours or cannot be written.
bool EnsureLibreOfficeProfile(const std::string& profile, std::string* error);

// Runs one print; returns the exit code.
int RunPrint(PrintVia via, const std::string& file,
             const std::function<void(const std::string&)>& report);

}  // namespace rendering
