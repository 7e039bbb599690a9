// linetext: outside text made safe for one line of a line-oriented file of
// ours (traffic logs, traces, the activity list and its copy in the fax
// server's log).
//
//   line += OneLineText(message.Subject);          // no forged lines
//   line += ColumnText(recipient.Name, '|') + "|"; // no forged columns
//
// OneLineText replaces every CR, LF and NUL by a blank, so a text can never
// end the line early and start a line of its own (it is msgkit::OneLineText,
// msgkit/stringhelpers.h, under the router's name).  ColumnText does the same
// and also replaces every `separator` by a blank, so a text can never add
// a column.  Other bytes are kept (Windows-1252 text stays as it is).
//
// Stateless; safe between threads.  Nothing here throws.
#pragma once

#include <string>
#include <string_view>

namespace router {

std::string OneLineText(std::string_view text);
std::string ColumnText(std::string_view text, char separator);

// Appends `line` + CR LF to the end of `path` in one write (the file is
// created when missing, never truncated); false when it cannot be opened
// or written.  Writers in several threads or processes never mix within a
// line.
bool AppendLine(const std::string& path, std::string_view line);
// Appends `text` as it is, in one write; false on failure.
bool AppendText(const std::string& path, std::string_view text);

}  // namespace router
