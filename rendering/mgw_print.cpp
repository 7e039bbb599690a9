// mgw-print --via libreoffice|ghostscript FILE: the print verb's program
// (see printwrapper.h).
#include <iostream>
#include <string>

#include "rendering/printwrapper.h"

int main(int argc, char** argv) {
  const std::string via = argc == 4 && std::string(argv[1]) == "--via" ? argv[2] : "";
  if (via != "libreoffice" && via != "ghostscript") {
    std::cerr << "usage: mgw-print --via libreoffice|ghostscript FILE\n"
                 "  prints FILE into the printer \"Mail Rendering Subsystem\"\n";
    return rendering::kPrintUsage;
  }
  return rendering::RunPrint(
      via == "libreoffice" ? rendering::PrintVia::LibreOffice : rendering::PrintVia::Ghostscript,
      argv[3], [](const std::string& line) { std::cerr << "mgw-print: " << line << "\n"; });
}
