// Test helper: the printer "Mail Rendering Subsystem" in our spooler with
// the data its installer gives it, made directly with platform/spooler.
#pragma once

#include <cstdint>
#include <string>

#include "platform/spooler.h"

namespace renderingtest {

struct PrinterSetup {
  std::string faxDialogLoc;
  std::string outputDirectory;
  std::string fileType = "TIFF Group 3";
  std::uint32_t grayIntensity = 50;
};

// Adds the driver, the port "FAX:" and the printer, then its data; true
// when everything was stored.
inline bool CreateRenderingPrinter(const PrinterSetup& setup) {
  const char* printer = "Mail Rendering Subsystem";
  platform::DriverInfo driver;
  driver.name = "ImageMaker FAX Printer Driver";
  driver.driverPath = "imgfx5dr.dll";
  int rc = platform::AddPrinterDriver(driver);
  if (rc != 0 && rc != platform::SpoolerError::PrinterDriverAlreadyInstalled) return false;
  platform::PortInfo port;
  port.name = "FAX:";
  rc = platform::AddPort(port);
  if (rc != 0 && rc != platform::SpoolerError::AlreadyExists) return false;
  platform::PrinterInfo info;
  info.name = printer;
  info.port = "FAX:";
  info.driver = driver.name;
  if (platform::AddPrinter(info) != 0) return false;
  return platform::SetPrinterDataString(printer, "Fax Dialog Loc", setup.faxDialogLoc) == 0 &&
         platform::SetPrinterDataString(printer, "Output Directory", setup.outputDirectory) == 0 &&
         platform::SetPrinterDataString(printer, "Output Prefix", "AAAA") == 0 &&
         platform::SetPrinterDataString(printer, "File Type", setup.fileType) == 0 &&
         platform::SetPrinterDataDword(printer, "Gray Intensity", setup.grayIntensity) == 0;
}

}  // namespace renderingtest
