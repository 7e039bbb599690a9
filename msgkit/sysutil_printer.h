// sysutil_printer: the gateway's rendering printer, "Mail Rendering
// Subsystem" (and its twin "Mail Rendering Subsystem VuzUva"): is it there,
// install it, the default printer, the driver's grey intensity and the
// printer lists, on the spooler of platform/spooler.h.
//
//   if (!IsRenderingPrinterInstalled(""))
//     InstallRenderingPrinter(platform::ProgramDirectory() + "/");
//
// Installation.  On Windows NT (the default system, platform/osinfo) the
// printer installer `drvinst` of the directory `dir` installs it, with the
// argument vector
//   dir/drvinst  DIR  "Mail Rendering Subsystem"  DIR  dir/mgw-faxdrv  FAX
// (DIR is `dir` without its trailing separator, also the working
// directory), started hidden; the answer is 1 only when it exits with 0 and
// the printer exists afterwards.  The wait is bounded by Driver.ini
// [General] ChildTimeOut of DIR/DATA/Driver.ini (ChildTimeOutSeconds); at
// the time-out the installer's process group is ended and the answer is 0.
// On the Windows 95 family the printer is added directly: the port
// "FAXPORT:" in WIN.INI [Ports], the driver file (the driver, data and
// configuration file in one) and the help file copied from the source
// directory into the printer-driver directory when missing there
// (ExpandCopyFile), the driver and the printer added; an unknown port makes
// it try "LPT1:" and then "CORVANE.SPL".  InstallRenderingPrinter answers
// that path's result.
//
//   variant 1: "Mail Rendering Subsystem", location "PC MGW_PRT",
//              files "MGW_PRT.DRV" and "VIRUDERU.CNT"
//   variant 2: "Mail Rendering Subsystem VuzUva", location "PC MGW_CPRT",
//              files "MGW_CPRT.DRV" and "VUZUVA.CNT"
//
// Default printer.  On Windows NT the value "Device" of HKEY_CURRENT_USER
// "Software\Microsoft\Windows NT\CurrentVersion\Windows" ("name,driver,
// port"; SetDefaultPrinterName takes the port part from the printer's value
// under "...\Devices", else writes name + ",winspool,FAX"); on the 95 family
// WIN.INI [windows] "device".
//
// SetPrinterGrayIntensity writes the printer's data value "Gray Intensity"
// (a double word; a value outside 0-100 becomes 50) on Windows NT; on other
// systems it writes nothing and answers 1.
//
// Names are compared without regard to case.  Results are ints (1 or 0) as
// the callers expect; nothing is shown and nothing throws.  Every function
// may be called from any thread but FillPrinterCombo (main thread, it fills
// a widget).  The installers block the calling thread while they run.
#pragma once

#include <string>

#include "msgkit/message_types.h"

class QComboBox;

MSGKIT_EXPORT int IsPrinterDriverInstalled(const std::string& name);
MSGKIT_EXPORT int IsPrinterInstalled(const std::string& name);
// On Windows NT the name given is not used: string 61499 is asked for.
MSGKIT_EXPORT int IsRenderingPrinterInstalled(const std::string& name);
MSGKIT_EXPORT std::string GetDefaultPrinterName();
MSGKIT_EXPORT int SetDefaultPrinterName(const std::string& name);
MSGKIT_EXPORT int SetPrinterGrayIntensity(const std::string& printer, int value);
MSGKIT_EXPORT std::string GetPrinterDriverDirectoryText();
MSGKIT_EXPORT std::string GetPrintProcessorDirectoryText();
MSGKIT_EXPORT int InstallRenderingPrinter(const std::string& dir);
MSGKIT_EXPORT int InstallRenderingPrinterNT(const std::string& dir);
// The Windows 95 family's installation of variant 1 or 2 from sourceDir
// (the current directory when empty); *driverError and *printerError get 0
// or the spooler's error number.  1 when the printer is installed.
MSGKIT_EXPORT int InstallRenderingPrinter95(int variant, const std::string& sourceDir,
                                            int* driverError, int* printerError);
// Adds every printer but the two rendering printers to the box and selects
// the first entry when there is one.
MSGKIT_EXPORT void FillPrinterCombo(QComboBox* combo);
