/*
 * Writes the upgrade log as separate entries, reopening the file for each one; binary mode keeps
 * the CR LF pairs unchanged.
 */
#include "tools/nmigrat/upgradelog.h"

#include <fstream>

namespace nmigrat {

bool CUpgradeLog::Create() {
  std::ofstream file(path_, std::ios::binary | std::ios::trunc);
  return static_cast<bool>(file);
}

bool CUpgradeLog::Append(const std::string& firstText, const char* tag,
                         const std::string& message, int status, const std::string& statusText) {
  std::string entry;
  if (!firstText.empty()) entry += firstText + "\r\n";
  entry += std::string(tag) + "\t->" + message;
  if (status != 0) entry += " - (" + statusText + ")";
  entry += "\r\n\r\n";
  std::ofstream file(path_, std::ios::binary | std::ios::app);
  file << entry;
  // Buffered text reaches the file here, so a failed write shows in the returned stream state.
  file.flush();
  return static_cast<bool>(file);
}

}  // namespace nmigrat
