// reportlabels: the labels of a delivery report as the router wrote it,
// for the connectors that read a report back (ReadResultReport).
//
//   const std::string table = connectors::ResultReportTable(driverIni, 256, 16);
//   const connectors::ReportLabels labels = connectors::ReadReportLabels(table, 128);
//   if (StartsWith(line, labels.subject)) ...
//
// The table is the one the router's formatter opens: MGW.INI [MGW32]
// Directory (else the program directory) joined with the message table of
// Driver.ini [intl] sLanguage (msgkit/msgtablename.h, "ENU" when unset).
// Each label is read from the table's [key] section, with the English text
// when the table or the key is missing.  The byte limits are the reading
// connector's own.  Nothing here throws.
#pragma once

#include <cstddef>
#include <string>

namespace connectors {

struct ReportLabels {
  std::string subject;     // [key] Subject, "Original Fax Subject"
  std::string faxNumber;   // [key] FaxNumber, "Fax number"
  std::string recipient;   // [key] Csid, "Recipient"
  std::string statusCode;  // [key] StatusCode, "Status code"
};

std::string ResultReportTable(const std::string& driverIni, std::size_t directoryBytes,
                              std::size_t languageBytes);
ReportLabels ReadReportLabels(const std::string& table, std::size_t labelBytes);

}  // namespace connectors
