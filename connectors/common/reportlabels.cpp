/*
 * Locates the message table from two profile files and reads the four report labels from it;
 * ResultReportTable's path is what ReadReportLabels takes as `table`.
 */
#include "connectors/common/reportlabels.h"

#include "msgkit/msgtablename.h"
#include "platform/dirs.h"
#include "platform/profile.h"

namespace connectors {

std::string ResultReportTable(const std::string& driverIni, std::size_t directoryBytes,
                              std::size_t languageBytes) {
  std::string directory =
      platform::ReadProfileString(platform::MgwIniPath(), "MGW32", "Directory", "", directoryBytes);
  // The empty default above lets a missing entry and an empty one both end here.
  if (directory.empty()) directory = platform::ProgramDirectory();
  const std::string language =
      platform::ReadProfileString(driverIni, "intl", "sLanguage", "ENU", languageBytes);
  return platform::JoinPath(directory, MsgTableFileName(language));
}

ReportLabels ReadReportLabels(const std::string& table, std::size_t labelBytes) {
  auto label = [&](const char* key, const char* fallback) {
    return platform::ReadProfileString(table, "key", key, fallback, labelBytes);
  };
  // The values follow the member order of ReportLabels; as all are strings, a swapped pair would
  // still compile.
  return {label("Subject", "Original Fax Subject"), label("FaxNumber", "Fax number"),
          label("Csid", "Recipient"), label("StatusCode", "Status code")};
}

}  // namespace connectors
