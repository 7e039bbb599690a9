/*
 * Cleans text for single-line records and appends text to files. Each append opens, writes and
 * closes the file itself, so no handle stays open between calls.
 */
#include "router/linetext.h"

#include "msgkit/stringhelpers.h"
#include "platform/fs.h"

namespace router {

std::string OneLineText(std::string_view text) { return msgkit::OneLineText(text); }

std::string ColumnText(std::string_view text, char separator) {
  std::string out = msgkit::OneLineText(text);
  for (char& c : out) {
    if (c == separator) c = ' ';
  }
  return out;
}

bool AppendText(const std::string& path, std::string_view text) {
  if (path.empty()) return false;
  platform::File file;
  if (file.Open(path, platform::FileAccess::write, platform::FileShare::denyNone,
                platform::FileCreate::append) != platform::FileCause::none) {
    return false;
  }
  bool written = file.Write(text);
  // Close is the left operand, so it runs even after a failed write; an error it reports also
  // makes the result false.
  return file.Close() == platform::FileCause::none && written;
}

bool AppendLine(const std::string& path, std::string_view line) {
  std::string text(line);
  text += "\r\n";
  return AppendText(path, text);
}

}  // namespace router
