// drvinst: the installer of the gateway's fax printer.
//
//   drvinst <software path> <printer> <temp dir> <app path> <port> [<printer2>]
//
// installs the printer (an empty printer name installs none) with the
// files of the printer-driver kit found in the software path, its port(s)
// and its driver data ("Fax Dialog Loc" = the application path, "Output
// Directory" = the temporary directory, ...).
//
// Which way depends on the Windows version reported (platform/osinfo):
//  - Windows NT 4.0 and 5.0 (the default): the kit's installer library
//    libimginstl.so (outside/imaging; by default from the program
//    directory) installs monitor, ports, driver and printer.  A printer
//    that opens and whose ports the spooler knows counts as installed
//    already ("Printer already installed - no action").
//  - Windows NT 3.51 and the Windows 95 family: drvinst removes an earlier
//    installation, stops the service "spooler" (platform/services), copies
//    the files, registers the port, restarts the spooler and adds monitor,
//    print processor, driver, printer and (NT) the driver data, keeping the
//    data values stored for the printer over the defaults.
//
// Exit codes: 0 done or installed already; 1 wrong number of arguments
// (the usage text is printed); 2 the spooler cannot be stopped; 3 the kit's
// installation failed; 4 a print or system directory is not available; 5
// the system version is not supported.
//
// Log: "yy-mm-dd hh:mm:ss - text" lines appended to DRVINST.LOG (in $TEMP,
// else $TMP, else the Windows directory; the spooler path's log is always
// in the Windows directory), every text also printed on the console; a log
// larger than 8192 bytes is renamed to DRVINST.BAK before the next line.
// Waits (the spooler's stop and start) go through platform::CurrentClock().
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace drvinst {

struct Options {
  // The kit's installer library; "" is libimginstl.so of the program
  // directory.
  std::string kitLibrary;
};

// Runs the installer on `args` (the program's name first, as argv) and
// returns its exit code; console output goes to `console`.
int Run(const std::vector<std::string>& args, std::ostream& console,
        const Options& options = {});

}  // namespace drvinst
