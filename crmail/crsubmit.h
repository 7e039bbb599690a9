// crsubmit: the submit file, the text form in which a program hands one
// fax message to the fax server, read into a SubmitMessage.
//
// What is read.  ParseSubmitFile / ParseSubmit read one message: lines up
// to "%%[MESSAGE]" are skipped; then the message option lines (over the
// options given, normally the library and user defaults), the first
// cover-text and subject lines, the addressee blocks ("To:" and its
// lines), the cover-text and subject sections, and one or more data
// sections ("%%[TEXT]", "%%[FILE]").  Outside text sections lines are read
// with the rules of crtext.h; keywords include their separator and match
// the start of a line without regard to case; empty and ';' lines are
// comments.
//
// What comes out.  SubmitMessage holds everything a writer of control and
// data files needs, already checked and converted:
//   options     the merged MessageOptions (formatFromFile tells whether a
//               "Format:" line chose the format), the send time normalised;
//   subject,
//   coverText   where the text came from and its lines (option lines or a
//               section), or the file named by a *FILE section with its raw
//               content;
//   addressees  in file order; each with its name, its lines in file order
//               (Organisation, Field, Fax, SMS; Lan and Via write nothing of
//               their own) and its route (the last route line);
//   sections    one per data section, in order, with the final bytes of the
//               data file: for a "%%[TEXT]" section of ASCII and EPSON the
//               text with its commands replaced by printer bytes, for other
//               formats the bytes as they stand; for a "%%[FILE]" section
//               the named file's bytes as they stand.  The first section's
//               file takes the format's extension, the further ones .001,
//               .002, ...
//
// Deliberate choices.  The file named by a "%%[FILE]" section is copied
// byte for byte in every format, whatever its extension: a TIFF page, a
// mail body or any other file reaches the server unchanged, and nothing in
// it ("%%[" sequences, NUL, ESC) is read as a text command or a section
// line, so its content can neither fail the message nor cut it short.
// Only "%%[TEXT]" sections carry text commands.  A relative file name
// in a section is taken relative to the submit file's directory;
// backslashes in names become '/'.  Command names may be followed by ':'
// or a blank before their argument ("%%[BOLD:ON]", "%%[BOLD ON]").
//
// Errors.  The reader reports through `report` (one call per text, in
// order) and returns SUBMIT_SYNTAX_ERROR for syntax errors, FILE_IO_ERROR
// when the submit file cannot be read, FILE_NOT_FOUND for a data file that
// cannot be opened.  A send time that does not read is reported ("After
// time '%s' invalid - reset to send immediately") and emptied, and a
// cover-text or subject file that cannot be opened is reported and left
// out: neither fails the message.  Nothing is written.
//
// Thread safety: no shared state; a call works on its own data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "crmail/crerrors.h"
#include "crmail/cruserdefaults.h"

namespace crmail {

using ReportSink = std::function<void(const std::string& text)>;

// The source of a cover text or a subject.
enum class TextSource {
  none,        // not given
  optionLines, // "Covertext:"/"Note:" or "Subject:" lines before "To:"
  section,     // "%%[COVERTEXT]" / "%%[SUBJECT]" lines
  file,        // "%%[COVERTEXTFILE]" / "%%[SUBJECTFILE]"
};

struct SubmitText {
  TextSource source = TextSource::none;
  // The text's lines (option lines: each value; section: each line, empty
  // lines kept).  Empty for a file.
  std::vector<std::string> lines;
  std::string filePath;     // the file named by a *FILE section (mapped)
  std::string fileContent;  // its bytes as read
};

enum class RouteKind { none, fax, sms, lan, via };

struct AddresseeLine {
  enum class Kind { organisation, field, fax, sms, lan, via };
  Kind kind;
  std::string value;  // the value as written
};

struct SubmitAddressee {
  std::string name;  // the "To:" value
  std::vector<AddresseeLine> lines;  // in file order
  bool hasOrganisation = false;
  RouteKind routeKind = RouteKind::none;
  std::string routeValue;  // the value of the last route line
  // The route in the server's form: "FAX-ANY <n>", "SMS-ANY <n>",
  // "LAN-ANY <a>" or the "Via:" value as it stands.
  std::string Route() const;
};

struct DataSection {
  enum class Kind { text, file };
  Kind kind = Kind::text;
  std::string filePath;  // for a file section: the file read (mapped)
  std::string data;      // the data file's bytes
};

struct SubmitMessage {
  MessageOptions options;
  bool formatFromFile = false;  // a "Format:" line set options.format
  bool commentFromFile = false; // a "Comment:" line was given
  SubmitText subject;
  SubmitText coverText;
  std::vector<SubmitAddressee> addressees;
  std::vector<DataSection> sections;
};

// Reads the message in the file at `path` (read with sharing deny-none).
// `defaults` are the options before the file's own lines (format included).
// Returns 0 or the codes above; *message is complete only on 0.
CrResult ParseSubmitFile(const std::string& path,
                         const MessageOptions& defaults,
                         const ReportSink& report, SubmitMessage* message);

// The same on bytes in memory; relative file names are taken relative to
// `baseDirectory` (empty: the working directory).
CrResult ParseSubmit(std::string_view submit, const MessageOptions& defaults,
                     const std::string& baseDirectory,
                     const ReportSink& report, SubmitMessage* message);

// Reads one data section whose section line starts at *position (used to
// write a single data file): "%%[TEXT]" or "%%[FILE]" and its content, in
// the format `format`.  *position moves behind the section.
CrResult ReadDataSection(std::string_view submit, std::size_t* position,
                         short format, const std::string& baseDirectory,
                         const ReportSink& report, DataSection* section);

// The send-time rule of "After:": empty or non-digit values kept (cut to
// 17), six numbers "y-m-d h:m:s" rewritten as "yy-mm-dd hh:mm:ss", year
// 120 empty.  False when a value beginning with a digit does not read
// (the caller reports and empties it).
bool NormaliseSendTime(std::string_view value, std::string* normalised);

// Replaces the text commands of ASCII or EPSON text (`format`) in `text`
// and appends the result to *out.  With stopAtSection, "%%[TEXT]",
// "%%[FILE]" and "%%[MESSAGE]" end the text; *consumed receives the bytes
// read (up to the percent signs of that line).  0 or SUBMIT_SYNTAX_ERROR
// (reported).
CrResult ConvertTextCommands(std::string_view text, short format,
                             bool stopAtSection, const ReportSink& report,
                             std::string* out, std::size_t* consumed);

}  // namespace crmail
