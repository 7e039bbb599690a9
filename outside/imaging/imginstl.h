// imginstl: the fax printer-driver kit's installer library
// (libimginstl.so), a stand-in that installs the kit's monitor, ports,
// print processor, driver and printer on our spooler (platform/spooler.h).
//
// The kit's files are descriptors, not code: small profile files
//   [ImageMaker]
//   Kind=Driver            (Monitor, Interface, PrintProcessor, Dependent, Data)
//   Name=ImageMaker FAX Printer Driver
// A file that is missing gives 2 (file not found), one that is not a kit
// descriptor of the kind the call needs gives 13 (invalid data), as the
// kit refuses a damaged set.  The files a call installs are copied into
// the printer-driver directory of "Windows NT x86"; the names the files
// declare are the names installed and written back to the caller.
//
// Results: 0, or a Windows error number (the spooler's, or 2, 13, 87 for a
// malformed description, 122 for a name buffer too small).  Installing a
// monitor, print processor or driver that is installed already, or a port
// that exists with the same monitor, counts as done; a printer that exists
// gives 1802.
//
// Descriptions are arrays of fields as wide as a pointer; a text field
// holds a `const char*`:
//   port (9 fields):     [0] kind 1, [1] port name, [2] monitor name,
//                        [3]-[6] empty texts, [7] -1, [8] -1
//   printer (36 fields): [0] version 3, [2] printer name, [3] port text,
//                        [4] driver name, [5] print processor, [7] the
//                        application the driver runs, [8] the temporary
//                        (output) directory, [9] the output prefix; the
//                        other fields as the installer fills them.
// After adding the printer, its data values are written: "Fax Dialog Loc"
// (field 7), "Output Directory" (8), "Output Prefix" (9), "File Type"
// "TIFF Group 3" and "Gray Intensity" 50.
//
// Every function may be called from any thread (the spooler is).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef std::intptr_t InsField;

inline constexpr int kInsPortFields = 9;
inline constexpr int kInsPrinterFields = 36;

int insAddMonitor(const char* monitorFile, char* monitorName, std::size_t nameSize);
int insAddPort(const InsField* description);
int insAddPrintProc(const char* processorFile, char* processorName, std::size_t nameSize);
// `dependentFiles`: texts each ended by NUL, the list ended by an empty
// text (nullptr: none).
int insAddPrintDriverEx(const char* driverFile, const char* interfaceFile,
                        const char* helpFile, const char* dependentFiles, char* driverName,
                        std::size_t nameSize);
int insAddPrinter(const InsField* description);
}
