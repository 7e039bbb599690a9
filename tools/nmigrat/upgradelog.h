// upgradelog: NMigrat.log, the record of one upgrade, in the working
// directory.  Create() empties it when OK is pressed; every Append() opens
// the file, writes one entry at its end and closes it again, so what was
// written is on disk whatever happens next.  An entry:
//
//   <first text> CR LF                  (only when the first text is not empty)
//   <tag> TAB "->" <message>[" - (" <status text> ")"] CR LF CR LF
//
// the status part only for a status other than 0.  Tags: "<I>" (done),
// "<W>" (warning), "<E>" (error).  Texts are written as they are (ANSI).
#pragma once

#include <string>

namespace nmigrat {

inline constexpr const char kLogFileName[] = "NMigrat.log";

class CUpgradeLog {
 public:
  explicit CUpgradeLog(std::string path) : path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

  bool Create();
  // `statusText` is used only when `status` is not 0.
  bool Append(const std::string& firstText, const char* tag, const std::string& message,
              int status, const std::string& statusText);

 private:
  std::string path_;
};

}  // namespace nmigrat
