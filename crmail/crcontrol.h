// crcontrol: a parsed submit file (crsubmit.h) written as the fax server's
// control file and data files, and the exports that do it
// (CrxSendSubmitFile, CrxVBSendSubmitFile, CrxCreateCtlFile,
// CrxCreateDataFile; crmail.h).
//
// ControlFileText gives the whole control file ("Type: SendControl", the
// [DOCUMENT], [MESSAGE], [OPTIONS] and [ADDRESSEES] paragraphs, CR LF) of
// a message; WrapTextLines the "Subject:" / "Covertext:" lines of a text
// (width 60, a source line that directly follows another starts with the
// two characters "\n"); RecordSubject the list entry's subject (at most
// 60 characters; cut to 57 and "..." when longer or when more lines
// follow).  The subject's first character is kept whether or not the
// submit file writes a blank after "Subject:".
//
// Data files.  The first section goes into NAME.<format extension>, the
// further ones into NAME.001, NAME.002, ...  A "%%[FILE]" section's file
// reaches its data file byte for byte, in every format (a TIFF page or any
// other file is never run through the text-command filter); "%%[TEXT]"
// sections of ASCII and EPSON messages have their commands replaced.
//
// The submit file is read whole into memory and closed before anything
// else happens, so no path leaves it open (SendSubmitText takes the bytes
// themselves).  CrxSendSubmitFile removes
// every file of the message again when it fails.
//
// Pure text functions: safe from any thread; the exports as the session.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "crmail/crmail.h"
#include "crmail/crsubmit.h"

namespace crmail {

inline constexpr std::size_t kWrapWidth = 60;

// One segment of source text for WrapTextLines: a line, or (continues) the
// rest of a line that was cut into chunks.
struct WrapSegment {
  std::string text;
  bool continues = false;
};

// The segments of a text: its lines, or a file's content in chunks of up to
// 280 characters (broken after the last blank of a full chunk; control
// characters other than LF become blanks, CR before LF is dropped).
std::vector<WrapSegment> TextSegments(const SubmitText& text);

// The wrapped lines, each ending in CR LF.
std::string WrapTextLines(const std::string& keyword, const std::vector<WrapSegment>& segments);

std::string RecordSubject(const SubmitText& subject);

// The control file of message `name` (now: local time of "Submitted:").
std::string ControlFileText(const std::string& name, const SubmitMessage& message,
                            std::int64_t now);

// CrxSendSubmitFile on a submit file's bytes held in memory, its relative
// file names taken from `baseDirectory`: the same checks, files, list
// entry, request, reports and results (0 or the codes of crerrors.h), and
// `messageName` (at least 9 bytes) receives the name on success.  For a
// caller of this process that builds the submission itself and would
// otherwise write a file only for the library to read it back at once.
std::uint16_t SendSubmitText(CrxSession* handle, std::string_view submit,
                             const std::string& baseDirectory, const char* prefix,
                             char* messageName);

}  // namespace crmail
