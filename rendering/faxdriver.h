// faxdriver: the rendering printer's driver, mgw-faxdrv: one print job (a
// PDF or PostScript file) becomes fax pages where the gateway expects them.
//
// What it reads:
//   - the printer "Mail Rendering Subsystem" in our spooler and its data:
//     "Output Directory" (the only directory it writes into), "File Type"
//     ("TIFF Group 3", "TIFF Group 4", "TIFF PackBits" or "DCX"; missing:
//     Group 3) and "Gray Intensity" (0 to 100, else 50);
//   - WIN.INI [TrobelFax] File: the first page's path, a name
//     [A-Z_][A-Z]{4}001.TIF or .DCX inside the output directory;
//   - MGW.INI [TrobelPrinter32] filetype ("0" TIF, "2" DCX), form ("A" A4,
//     "L" Letter) and Ydpi (196 or 98);
//   - WIN.INI [Mail Rendering Subsystem] "Paper Size" (259 A4, 260 Letter,
//     261 Legal), which tells Letter from Legal where form cannot, and
//     "Y Resolution" when Ydpi is missing;
//   - <install>/DATA/Driver.ini [General] ChildTimeOut for Ghostscript.
//
// What it writes: NAME001.TIF, NAME002.TIF ... (one page a file, NAME the
// first five letters of the first page's name), or all pages as one
// NAME001.DCX; each under a temporary name in the output directory,
// renamed when complete and never over an existing file, their times of
// last change rising page by page (one second apart, the last one now).
//
// "ConvMail" events to the gateway: 5 before the first page, 1 with the
// page number before each further page, 2 with the percentage done after
// each page, 3 at the end; 0 when the job cannot be read (no pages are
// written), 4 when the output is refused or a page cannot be written (the
// pages of the job are removed).  Asked to end (SIGTERM, SIGINT) it stops
// before the next page and removes the pages written.  While it works it
// holds the driver mark beside the "ConvMail" socket
// (platform::ConvMailDriverLock).
#pragma once

#include <functional>
#include <string>

#include "rendering/faxpages.h"

namespace rendering {

inline constexpr char kRenderingPrinter[] = "Mail Rendering Subsystem";

enum class PaperSize { A4, Letter, Legal };

struct DriverSettings {
  std::string outputDirectory;
  std::string fileType;      // as stored
  int grayIntensity = 50;
  std::string outputFile;    // [TrobelFax] File
  std::string filetypeKey;   // [TrobelPrinter32] filetype
  PaperSize paper = PaperSize::A4;
  int ydpi = 196;
  int timeoutSeconds = 600;
};

// Reads the settings listed above.  False with *error when the printer or
// its output directory is missing.
bool ReadDriverSettings(DriverSettings* settings, std::string* error);

// The page format of a "File Type" text (compared without regard to case);
// false for an unknown one.
bool PageFormatFromFileType(const std::string& fileType, PageFormat* format);

// Page length in lines at ydpi for a paper size.
int PageLines(PaperSize paper, int ydpi);

// Where the pages go: the output directory (as found on disk) and the name
// without its "001" and extension.
struct OutputTarget {
  std::string directory;
  std::string stem;       // five characters
  std::string extension;  // "TIF" or "DCX", as the name spells it
  bool dcx = false;
  std::string PagePath(int page) const;
};

// Checks the first page's path against the rules above: the name's form,
// its directory is the output directory or inside it, with no symbolic
// link on the way, and no file of that name exists.
bool CheckOutputName(const std::string& outputFile, const std::string& outputDirectory,
                     OutputTarget* target, std::string* error);

// Whether a file starts as a print job does: PDF, PostScript, or EPS with
// its binary preview header.
bool LooksLikePrintJob(const std::string& path);

// Exit codes of mgw-faxdrv.
inline constexpr int kDriverDone = 0;
inline constexpr int kDriverUsage = 1;
inline constexpr int kDriverUnreadableInput = 2;  // event 0
inline constexpr int kDriverOutputError = 3;      // event 4

// Runs one job; `report` receives readable error lines (stderr in the
// program).  Returns an exit code above.
int RunFaxDriver(const std::string& input, const std::function<void(const std::string&)>& report);

}  // namespace rendering
