// mgw-faxdrv FILE: the rendering printer's driver (see faxdriver.h).
#include <iostream>
#include <string>

#include "rendering/faxdriver.h"

// Takes exactly one argument and passes the driver's result on as the exit code; report lines go
// to standard error, headed by the program's name.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: mgw-faxdrv FILE\n"
                 "  renders the PDF or PostScript FILE into the fax pages that the\n"
                 "  printer \"Mail Rendering Subsystem\" is set up to write\n";
    return rendering::kDriverUsage;
  }
  return rendering::RunFaxDriver(argv[1], [](const std::string& line) {
    std::cerr << "mgw-faxdrv: " << line << "\n";
  });
}
