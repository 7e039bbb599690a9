// mgw-print --via libreoffice|ghostscript FILE: the print verb's program
// (see printwrapper.h).
#include <iostream>
#include <string>

#include "rendering/faxdriver.h"
#include "rendering/printwrapper.h"

int main(int argc, char** argv) {
  std::string via = argc == 4 && std::string(argv[1]) == "--via" ? argv[2] : "";
  std::string file = argc == 4 ? argv[3] : "";
  // A document class's plain open or print command names the file alone:
  // a print job goes as it is, anything else through LibreOffice.
  if (argc == 2 && std::string(argv[1]).rfind("--", 0) != 0) {
    file = argv[1];
    via = rendering::LooksLikePrintJob(file) ? "ghostscript" : "libreoffice";
  }
  if (via != "libreoffice" && via != "ghostscript") {
    std::cerr << "usage: mgw-print --via libreoffice|ghostscript FILE\n"
                 "       mgw-print FILE\n"
                 "  prints FILE into the printer \"Mail Rendering Subsystem\"; without\n"
                 "  --via, a PDF or PostScript file as it is, any other through LibreOffice\n";
    return rendering::kPrintUsage;
  }
  return rendering::RunPrint(
      via == "libreoffice" ? rendering::PrintVia::LibreOffice : rendering::PrintVia::Ghostscript,
      file, [](const std::string& line) { std::cerr << "mgw-print: " << line << "\n"; });
}
