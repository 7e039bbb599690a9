// servertext: the stand-in's own reading of the fax server's text files
// (request files, message lists, control files), written apart from the
// client library so that a fault in either shows against the other.
//
//   for (std::string_view line : faxserver::TextLines(text)) ...
//   std::string value;
//   if (faxserver::KeyValue(line, "Server:", &value)) ...
//
// Lines end with LF; a CR before it and trailing blanks are cut.  A
// paragraph starts at a line whose first character is "["; inside one, an
// empty line or a line beginning with a blank or ";" is a comment.  A key
// is matched, separator included, case-insensitively at the start of the
// line; its value is the rest with the blanks around it cut.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace faxserver {

bool StartsNoCase(std::string_view text, std::string_view prefix);
bool EqualsNoCase(std::string_view a, std::string_view b);
std::string UpperText(std::string_view text);
std::string Trimmed(std::string_view text);

// The lines of a text, views into it.
std::vector<std::string_view> TextLines(std::string_view text);
bool IsCommentLine(std::string_view line);
// The value of a key line when the line has that key.
bool KeyValue(std::string_view line, std::string_view key, std::string* value);

// The key lines of the first paragraph whose line starts with name (no
// case); false when there is no such paragraph.
bool ParagraphLines(const std::vector<std::string_view>& lines, std::string_view name,
                    std::vector<std::string_view>* keys);
// The value of the first of these key lines that has the key, or "".
std::string FindKey(const std::vector<std::string_view>& keys, std::string_view key,
                    bool* found = nullptr);

// Names the server takes: a fax user of 1 to 8 letters, digits, "_" or
// "-"; a message name of 1 to 8 characters that could not leave its
// directory or match other files, and is not the list's own "MSGDIR".
bool ValidUserName(std::string_view name);
bool ValidMessageName(std::string_view name);

// One field per line: no line break or NUL may come through.
std::string OneLine(std::string text);

}  // namespace faxserver
