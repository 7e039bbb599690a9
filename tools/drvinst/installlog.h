// installlog: DRVINST.LOG, the installer's log.
//
// Each line is "yy-mm-dd hh:mm:ss - text" (local time of
// platform::CurrentClock()), ended by CR LF and appended; Write("") writes
// the separator "-------------------------".  Every text is also printed on
// the console.  Before each line a log file larger than 8192 bytes is
// renamed to the same name with the extension "BAK" (an older one
// replaced); a name without "." is deleted instead.  A log that cannot be
// written loses its lines, never the run.
//
// Warning(step, error) logs "DRVINST WARNING (step): error #N" (with
// " for value 'X'" when an object is named), then the error's text; an
// error 0 or one of the two expected codes logs nothing.
#pragma once

#include <ostream>
#include <string>

namespace drvinst {

class InstallLog {
 public:
  InstallLog(std::string path, std::ostream& console)
      : path_(std::move(path)), console_(console) {}

  void Write(const std::string& text);
  void Warning(const std::string& step, int error, int expected1 = 0, int expected2 = 0,
               const std::string& value = "");
  const std::string& path() const { return path_; }

 private:
  void Rotate();

  std::string path_;
  std::ostream& console_;
};

// The text of a Windows error number the installer may meet, or "Unable to
// format error message; error code N".
std::string ErrorText(int error);

}  // namespace drvinst
