// The submit file reader: message options, addressees, cover text and
// subject, data sections and the text commands of ASCII and EPSON text.
#include "crmail/crsubmit.h"

#include <cctype>
#include <cstdio>

#include "crmail/crstrings.h"
#include "crmail/crtext.h"
#include "platform/atomic_file.h"
#include "platform/dirs.h"

namespace crmail {
namespace {

constexpr char kEsc = 27;
// First argument to OpenShared for files named inside a submit file; ParseSubmitFile passes 10 for
// the submit file itself.
constexpr int kSectionFileWait = 5;

// The ';' must be the first character, so a line with a blank before it is not a comment. Lines
// inside text sections do not pass through this test.
bool IsComment(const std::string& line) { return line.empty() || line[0] == ';'; }

// "'<first 20 characters>...'" as the reports quote a line or a value.
std::string Quoted20(std::string_view text) {
  // A value of exactly 20 bytes is quoted whole; one of 21 gives its first 20 and the three dots.
  std::string out(text.substr(0, 20));
  if (text.size() > 20) out += "...";
  return out;
}

// When ValueOf gives nothing the result is an empty string, so callers cannot tell a missing value
// from an empty one.
std::string Value(const std::string& line) {
  return std::string(ValueOf(line).value_or(std::string_view()));
}

// The first character alone decides: "No" and "n" give false, while an empty value gives true, so
// a bare "Hold:" line switches the option on.
bool YesUnlessN(const std::string& value) {
  return value.empty() || (value[0] != 'N' && value[0] != 'n');
}

bool IsTextFormat(short format) { return format == kFormatAscii || format == kFormatEpson; }

// The whole line has to match, unlike the prefix test used for "%%[MESSAGE]"; a line with more
// text behind the ']' is not a section line.
bool IsSectionLine(const std::string& line, const char* name) {
  return EqualsNoCase(line, name);
}

bool IsDataSectionLine(const std::string& line) {
  return IsSectionLine(line, "%%[TEXT]") || IsSectionLine(line, "%%[FILE]");
}

// Lets ParseSubmit step over these sections on its way to the first data section, as their text
// has been dealt with by then.
bool IsCoverOrSubjectSection(const std::string& line) {
  return IsSectionLine(line, "%%[COVERTEXT]") || IsSectionLine(line, "%%[COVERTEXTFILE]") ||
         IsSectionLine(line, "%%[SUBJECT]") || IsSectionLine(line, "%%[SUBJECTFILE]");
}

// A file name of a section: backslashes to '/', relative names taken from
// the submit file's directory.  False for a name that cannot be mapped.
bool SectionPath(const std::string& name, const std::string& base, std::string* path) {
  std::string mapped;
  if (!MapServerPath(name, &mapped) || mapped.empty()) return false;
  // With an empty base a relative name stays relative and is resolved against the working
  // directory when the file is opened.
  if (mapped[0] != '/' && !base.empty()) mapped = platform::JoinPath(base, mapped);
  *path = mapped;
  return true;
}

// Gives false both when the file cannot be opened and when reading it fails, so callers report the
// two cases alike.
bool ReadSectionFile(const std::string& path, std::string* content) {
  auto file = OpenShared(kSectionFileWait, path, "rb");
  if (!file) return false;
  bool ok = file->ReadAll(content);
  file->Close();
  return ok;
}

// --- text commands --------------------------------------------------------

enum class Command { none, down, right, xpos, xposr, lmargin, font, underline, bold, page, message };

Command CommandOf(std::string_view name) {
  struct Entry {
    const char* name;
    Command command;
  };
  static constexpr Entry kCommands[] = {
      {"DOWN", Command::down},       {"RIGHT", Command::right},
      {"XPOS", Command::xpos},       {"XPOSR", Command::xposr},
      {"LMARGIN", Command::lmargin}, {"FONT", Command::font},
      {"UNDERLINE", Command::underline}, {"UL", Command::underline},
      {"BOLD", Command::bold},       {"PAGE", Command::page},
      {"MESSAGE", Command::message},
  };
  for (const auto& entry : kCommands)
    if (EqualsNoCase(name, entry.name)) return entry.command;
  // An unknown name is no error here: ConvertTextCommands then copies the sequence to the output
  // as ordinary text.
  return Command::none;
}

// A decimal argument, or -1 when the argument is not a number.
long Number(std::string_view arg) {
  // At most nine digits keep the value within a 32-bit long (999999999). A sign or a blank is
  // refused as well, so -1 cannot be mistaken for a parsed number.
  if (arg.empty() || arg.size() > 9) return -1;
  long value = 0;
  for (char c : arg) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The comparison is case-sensitive, so the name must already be in upper case, as CommandBytes
// passes it. A name not in the table gives size 0.
int FontSize(const std::string& name) {
  static constexpr struct {
    const char* name;
    int size;
  } kSizes[] = {
      {"ROMAN10", 0},  {"ROMAN12", 1},  {"ROMAN20", 4},  {"ROMAN24", 5},
      {"ROMAN5", 32},  {"ROMAN6", 33},  {"ROMANPS", 2},  {"SSERIF10", 0},
      {"SSERIF16", 1}, {"SSERIF20", 4}, {"SSERIF32", 5}, {"SSERIF5", 32},
      {"SSERIF8", 33}, {"SSERIFPS", 2},
  };
  for (const auto& entry : kSizes)
    if (name == entry.name) return entry.size;
  return 0;
}

// Bold and underline as last switched, kept for one ConvertTextCommands call. The font command
// needs them because it writes a single mode byte that also carries both attributes.
struct TextState {
  bool bold = false;
  bool underline = false;
};

// The printer bytes of a recognised command; out-of-range arguments give
// nothing.
void CommandBytes(Command command, std::string_view arg, TextState* state,
                  std::string* out) {
  auto put = [out](int byte) { out->push_back(static_cast<char>(byte)); };
  std::string upperArg = UpperCase(arg);
  switch (command) {
    // The distance goes out in steps of at most 100, because the doubled step has to fit one byte.
    // An argument of 250 gives three sequences with the bytes 200, 200 and 100; 0 gives none. A
    // non-number arrives as -1 and is dropped by the range check.
    case Command::down: {
      long n = Number(arg);
      if (n < 0 || n > 2000) return;
      while (n > 0) {
        long part = n < 100 ? n : 100;
        put(kEsc), put('J'), put(static_cast<int>(2 * part));
        n -= part;
      }
      return;
    }
    case Command::right: {
      long n = Number(arg);
      if (n < 1 || n > 2000) return;
      // Scaled by 4/3 with the fraction dropped, then written low byte first: 100 becomes 133
      // (bytes 133, 0) and 2000 becomes 2666 (bytes 106, 10).
      long v = 4 * n / 3;
      put(kEsc), put('\\'), put(v & 0xFF), put((v >> 8) & 0xFF);
      return;
    }
    case Command::xpos:
    case Command::xposr: {
      long n = Number(arg);
      if (n < 0 || n > 2000) return;
      // Scaled by 2/3 with the fraction dropped. The largest result is 1333 (low byte 53, high
      // byte 5), so the top bit of the high byte is free to mark XPOSR: an argument of 300 gives
      // bytes 200 and 0 for XPOS, 200 and 128 for XPOSR.
      long v = 2 * n / 3;
      int high = static_cast<int>((v >> 8) & 0x7F);
      if (command == Command::xposr) high |= 0x80;
      put(kEsc), put('$'), put(v & 0xFF), put(high);
      return;
    }
    case Command::lmargin: {
      long n = Number(arg);
      // The argument is written unscaled as one byte, hence the limit of 255.
      if (n < 0 || n > 255) return;
      put(kEsc), put('l'), put(static_cast<int>(n));
      return;
    }
    case Command::font: {
      int family;
      if (upperArg.rfind("ROMAN", 0) == 0) family = 0;
      else if (upperArg.rfind("SSERIF", 0) == 0) family = 255;
      else return;
      // The size code plus 8 for bold and 128 for underline, so changing the font keeps both
      // attributes. SSERIF20 with bold on gives 4 + 8 = 12, and with underline on as well 140.
      int mode = FontSize(upperArg) + (state->bold ? 8 : 0) + (state->underline ? 128 : 0);
      put(kEsc), put('k'), put(family), put(kEsc), put('!'), put(mode);
      return;
    }
    case Command::underline:
      // The argument must be exactly ON or OFF in either case of letters; anything else leaves the
      // state alone and writes nothing.
      if (upperArg == "ON") state->underline = true;
      else if (upperArg == "OFF") state->underline = false;
      else return;
      put(kEsc), put('-'), put(state->underline ? 1 : 0);
      return;
    case Command::bold:
      if (upperArg == "ON") state->bold = true;
      else if (upperArg == "OFF") state->bold = false;
      else return;
      put(kEsc), put(state->bold ? 'E' : 'F');
      return;
    case Command::page:
      // Byte 12 is the form feed character; an argument to PAGE is ignored.
      put(12);
      return;
    // ConvertTextCommands deals with both values before it gets here; the cases keep the switch
    // complete.
    case Command::message:
    case Command::none:
      return;
  }
}

}  // namespace

std::string SubmitAddressee::Route() const {
  switch (routeKind) {
    case RouteKind::fax: return "FAX-ANY " + routeValue;
    case RouteKind::sms: return "SMS-ANY " + routeValue;
    case RouteKind::lan: return "LAN-ANY " + routeValue;
    // A "Via:" value carries its own route form, so no prefix is put before it.
    case RouteKind::via: return routeValue;
    case RouteKind::none: break;
  }
  return std::string();
}

bool NormaliseSendTime(std::string_view value, std::string* normalised) {
  // A value that does not begin with a digit is accepted without a check, so it cannot make the
  // function return false.
  if (value.empty() || !std::isdigit(static_cast<unsigned char>(value[0]))) {
    *normalised = std::string(value.substr(0, kAfterLength));
    return true;
  }
  // sscanf needs a terminating NUL, which a string_view does not promise, hence the copy.
  std::string text(value);
  int y, mo, d, h, mi, s;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
    return false;
  // Tested before the range check, which would refuse 120.
  if (y == 120) {
    normalised->clear();
    return true;
  }
  // Both ranges end up as two digits through y % 100: 105 gives 05 and 2024 gives 24, so "2024-3-5
  // 9:7:0" becomes "24-03-05 09:07:00".
  if (!((y >= 0 && y <= 119) || (y >= 1980 && y <= 2079))) return false;
  // These are the fields MakeTime takes, and every time of 1980 to 2079
  // is one it can give: the value needs no conversion (whose look at the
  // time zone costs a look at the zone file per submission).
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 || mi > 59 ||
      s < 0 || s > 59)
    return false;
  *normalised = FormatText("%.02d-%.02d-%.02d %.02d:%.02d:%.02d", y % 100, mo, d, h, mi, s);
  return true;
}

// Works through the text in chunks: a run of percent signs, possibly empty, and the body behind
// it. Each chunk is a section line that ends the text, a command replaced by its bytes, or plain
// text copied as it stands. Each pass takes at least one byte, so the loop ends. On an error *out
// may already hold converted text and *consumed is not set.
CrResult ConvertTextCommands(std::string_view text, short format, bool stopAtSection,
                             const ReportSink& report, std::string* out,
                             std::size_t* consumed) {
  TextState state;
  std::size_t i = 0;
  const std::size_t size = text.size();
  while (i < size) {
    const std::size_t chunkStart = i;
    std::size_t percents = 0;
    while (i < size && text[i] == '%') ++percents, ++i;
    const std::size_t bodyStart = i;
    // After percent signs the body ends behind the first ']' or line end, before the next '%', or
    // at 91 bytes. A bracket that closes later than that is not seen as a command; the remaining
    // bytes follow as the next chunk, so no text is lost.
    if (percents > 0) {
      while (i < size && i - bodyStart < 91 && text[i] != '%') {
        char c = text[i++];
        if (c == '\r' || c == '\n' || c == ']') break;
      }
    } else {
      while (i < size && i - bodyStart < 91 && text[i] != '%') ++i;
    }
    std::string_view body = text.substr(bodyStart, i - bodyStart);
    // Comes before the command test, so that "%%[MESSAGE]" ends the text here instead of being
    // refused below. Exactly two percent signs are required, but the sequence need not stand at
    // the start of a line.
    if (stopAtSection && percents == 2 &&
        (EqualsNoCase(body, "[MESSAGE]") || EqualsNoCase(body, "[TEXT]") ||
         EqualsNoCase(body, "[FILE]"))) {
      // The offset of the first percent sign, not of the body, so that the caller can read the
      // section line again from there.
      if (consumed) *consumed = chunkStart;
      return CR_OK;
    }
    // Commands need an even number of percent signs and at least one character between the
    // brackets. With an odd number the chunk is copied unchanged.
    if (percents >= 2 && percents % 2 == 0 && body.size() >= 3 && body.front() == '[' &&
        body.back() == ']') {
      std::string_view inner = body.substr(1, body.size() - 2);
      // The first ':' or blank ends the name, and blanks around the argument are trimmed, so
      // "BOLD: ON" and "BOLD ON" both give the argument ON. Without a separator the whole text is
      // the name.
      std::size_t sep = inner.find_first_of(": ");
      std::string_view name = inner.substr(0, sep);
      std::string_view arg;
      if (sep != std::string_view::npos) {
        arg = inner.substr(sep + 1);
        while (!arg.empty() && arg.front() == ' ') arg.remove_prefix(1);
        while (!arg.empty() && arg.back() == ' ') arg.remove_suffix(1);
      }
      Command command = CommandOf(name);
      // Reached when stopAtSection is off, or when four or more percent signs stand before the
      // bracket.
      if (command == Command::message) {
        report("message text contains %%[MESSAGE]");
        return SUBMIT_SYNTAX_ERROR;
      }
      if (command != Command::none) {
        // In ASCII text PAGE is the one command accepted; the others fail the conversion rather
        // than being dropped.
        if (format == kFormatAscii && command != Command::page) {
          report("%%[" + UpperCase(name) + "] command only valid with Epson format");
          return SUBMIT_SYNTAX_ERROR;
        }
        // Two percent signs belong to the command, and each further pair stands for one literal
        // '%': "%%%%[PAGE]" gives one '%' and a form feed.
        out->append(percents / 2 - 1, '%');
        CommandBytes(command, arg, &state, out);
        // The sequence itself is not copied, so a command whose argument is out of range vanishes
        // from the text.
        continue;
      }
    }
    // Unknown commands come through here too, with all their percent signs.
    out->append(percents, '%');
    out->append(body);
  }
  if (consumed) *consumed = size;
  return CR_OK;
}

CrResult ReadDataSection(std::string_view submit, std::size_t* position, short format,
                         const std::string& baseDirectory, const ReportSink& report,
                         DataSection* section) {
  MemoryReader in(submit);
  in.Seek(static_cast<long long>(*position));
  std::string line;
  // ParseSubmit also relies on this check: it passes the end of the submit file as position when
  // it found no section line, and the missing section is reported here.
  if (!ReadTextLine(in, &line) || !IsDataSectionLine(line)) {
    report("%%[TEXT] or %%[FILE] section not found in submit file");
    return SUBMIT_SYNTAX_ERROR;
  }
  // Text content is taken from the raw bytes from this offset on, not line by line, so line ends
  // and long lines reach the output unaltered.
  const std::size_t contentStart = static_cast<std::size_t>(in.Tell());
  if (IsSectionLine(line, "%%[TEXT]")) {
    section->kind = DataSection::Kind::text;
    if (!IsTextFormat(format)) {
      // Every other format takes the rest of the file as it stands.
      section->data.assign(submit.substr(contentStart));
      *position = submit.size();
      return CR_OK;
    }
    std::size_t consumed = 0;
    // consumed counts from contentStart, not from the start of the submit file: content at 400
    // that stops after 120 bytes moves *position to 520, the next section line.
    CrResult result = ConvertTextCommands(submit.substr(contentStart), format, true,
                                          report, &section->data, &consumed);
    if (result != CR_OK) return result;
    *position = contentStart + consumed;
    return CR_OK;
  }
  section->kind = DataSection::Kind::file;
  std::string name;
  if (!ReadTextLine(in, &name) || name.empty()) {
    report("File name missing from %%[FILE] section in submit file");
    return SUBMIT_SYNTAX_ERROR;
  }
  *position = static_cast<std::size_t>(in.Tell());
  std::string content;
  if (!SectionPath(name, baseDirectory, &section->filePath) ||
      !ReadSectionFile(section->filePath, &content)) {
    // Covers a name that cannot be mapped, a failed open and a failed read; the report shows the
    // name as written in the submit file, not the mapped path.
    report(FormatText("Unable to open file %s", OneLine(name).c_str()));
    return FILE_NOT_FOUND;
  }
  // The file's bytes go to the data file as they stand, in every format:
  // a page image or any other file may hold "%%[" or control bytes, and
  // nothing of it is read as text commands or as a section line.
  section->data = std::move(content);
  return CR_OK;
}

namespace {

// Reads a cover-text or subject section whose section line was just read.
// Returns 0 or an error (reported).
CrResult ReadTextSection(MemoryReader& in, const std::string& sectionLine,
                         const std::string& baseDirectory, const ReportSink& report,
                         bool cover, SubmitText* text) {
  // The section line is matched again here to tell a file name from inline text; `cover` serves to
  // choose the wording of the reports.
  const bool fromFile = IsSectionLine(sectionLine, "%%[COVERTEXTFILE]") ||
                        IsSectionLine(sectionLine, "%%[SUBJECTFILE]");
  std::string line;
  if (fromFile) {
    if (!ReadTextLine(in, &line)) {
      report(cover ? "Covertext file name missing from SUBMIT file"
                   : "Subject file name missing from SUBMIT file");
      return SUBMIT_SYNTAX_ERROR;
    }
    std::string path;
    std::string content;
    // A file that cannot be read still returns CR_OK. The caller then counts this kind as placed,
    // so a later section of the same kind does not step in for it.
    if (SectionPath(line, baseDirectory, &path) && ReadSectionFile(path, &content)) {
      text->source = TextSource::file;
      text->filePath = path;
      text->fileContent = std::move(content);
    } else {
      report(cover ? "Covertext file not found" : "Subject file not found");
      text->source = TextSource::none;
    }
    return CR_OK;
  }
  text->source = TextSource::section;
  long long start = 0;
  while (ReadTextLine(in, &line, kLineLength, &start)) {
    if (line.rfind("%%[", 0) == 0) {
      // Goes back to the start of the line just read, so that the caller's loop sees it and can
      // recognise it as the next section.
      in.Seek(start);
      break;
    }
    // Drops comment lines but lets empty lines through, as they are part of the text; IsComment
    // would lose them.
    if (!line.empty() && line[0] == ';') continue;
    text->lines.push_back(line);
  }
  return CR_OK;
}

}  // namespace

CrResult ParseSubmit(std::string_view submit, const MessageOptions& defaults,
                     const std::string& baseDirectory, const ReportSink& report,
                     SubmitMessage* message) {
  *message = SubmitMessage();
  // The defaults go in first, and each option line then overwrites its field, so of repeated lines
  // the last one counts.
  message->options = defaults;
  MessageOptions& options = message->options;
  MemoryReader in(submit);
  std::string line;
  long long lineStart = 0;

  // Everything before "%%[MESSAGE]" is skipped.
  bool found = false;
  while (ReadTextLine(in, &line)) {
    if (BeginsNoCase(line, "%%[MESSAGE]")) {
      found = true;
      break;
    }
  }
  if (!found) {
    report("'%%[MESSAGE]' line not found in submit file");
    return SUBMIT_SYNTAX_ERROR;
  }

  // Message options, up to the first "To:" line.
  bool coverPlaced = false, coverRun = false;
  // Placed stays true once a text has its source; Run is true while the lines are still
  // consecutive. Comments and empty lines do not break a run, but another option line does: "Note:
  // a", "From: x", "Note: b" keeps just a.
  bool subjectPlaced = false, subjectRun = false;
  // Reads the current `line` and returns whether the key matched, so calls can be chained with ||
  // and the chain stops at the first match. The fields are filled inside the conditions, which is
  // why those branches are empty. Values that are too long are cut without a report.
  auto text = [&](const char* key, std::string* field, std::size_t length) {
    if (!BeginsNoCase(line, key)) return false;
    *field = Value(line).substr(0, length);
    return true;
  };
  auto fileName = [&](const char* key, std::string* field) {
    if (!BeginsNoCase(line, key)) return false;
    std::string value = Value(line).substr(0, kCoversheetLength);
    // Removes the extension from the last dot on, after the value has been cut to length:
    // "COVER.DOC" gives COVER and "a.b.c" gives a.b.
    std::size_t dot = value.rfind('.');
    if (dot != std::string::npos) value.resize(dot);
    *field = value;
    return true;
  };
  for (;;) {
    // A section line or the end of the file before the first "To:" line is an error, so cover-text
    // and subject sections cannot stand among the option lines.
    if (!ReadTextLine(in, &line, kLineLength, &lineStart) || line.rfind("%%", 0) == 0) {
      report("To: line missing from SUBMIT file");
      return SUBMIT_SYNTAX_ERROR;
    }
    if (IsComment(line)) continue;
    if (BeginsNoCase(line, "To:")) break;
    const bool coverLine = BeginsNoCase(line, "Covertext:") || BeginsNoCase(line, "Note:");
    const bool subjectLine = BeginsNoCase(line, "Subject:");
    if (coverLine) {
      // Only the first run of consecutive lines is the cover text.
      if (!coverPlaced || coverRun) {
        message->coverText.source = TextSource::optionLines;
        message->coverText.lines.push_back(Value(line));
        coverPlaced = coverRun = true;
      }
      subjectRun = false;
      continue;
    }
    if (subjectLine) {
      if (!subjectPlaced || subjectRun) {
        message->subject.source = TextSource::optionLines;
        message->subject.lines.push_back(Value(line));
        subjectPlaced = subjectRun = true;
      }
      coverRun = false;
      continue;
    }
    coverRun = subjectRun = false;
    if (BeginsNoCase(line, "Format:")) {
      std::string value = Value(line);
      short code = FormatByName(value);
      if (code == 0) {
        report(FormatText("Invalid Format: line '%s'", Quoted20(OneLine(value)).c_str()));
        return SUBMIT_SYNTAX_ERROR;
      }
      // This one format applies to every data section of the message.
      options.format = code;
      message->formatFromFile = true;
    } else if (text("Comment:", &options.comment, kCommentLength)) {
      message->commentFromFile = true;
    } else if (text("From:", &options.from, kFromLength) ||
               text("FromTelephone:", &options.fromTelephone, kSenderFieldLength) ||
               text("FromFax:", &options.fromFax, kSenderFieldLength) ||
               text("FromEmail:", &options.fromEmail, kSenderFieldLength) ||
               text("FromParam:", &options.fromParam, kSenderFieldLength) ||
               fileName("Coversheet:", &options.coversheet) ||
               fileName("Letterhead:", &options.letterhead) ||
               text("Priority:", &options.priority, kPriorityLength)) {
    } else if (BeginsNoCase(line, "After:")) {
      std::string value = Value(line);
      if (!NormaliseSendTime(value, &options.after)) {
        report(FormatText("After time '%s' invalid - reset to send immediately",
                      OneLine(value).c_str()));
        // Clearing is needed because the field may still hold the default send time, which must
        // not apply after the report.
        options.after.clear();
      }
    } else if (text("Header:", &options.header, kHeaderLength) ||
               text("Quality:", &options.quality, kQualityLength) ||
               text("Charge:", &options.chargeCode, kChargeCodeLength) ||
               text("Chargecode:", &options.chargeCode, kChargeCodeLength) ||
               text("Attach:", &options.attach, kAttachLength) ||
               text("NotifyMail:", &options.notifyMail, kNotifyMailLength) ||
               text("QSMessageI", &options.messageId, kMessageIdLength)) {
    } else if (BeginsNoCase(line, "Preview:")) {
      options.preview = YesUnlessN(Value(line));
    } else if (BeginsNoCase(line, "Hold:")) {
      options.hold = YesUnlessN(Value(line));
    } else if (BeginsNoCase(line, "Delete:")) {
      std::string value = Value(line);
      // YES sets both flags, OK sets deleteOk alone, and other values clear both, even where the
      // defaults had set them.
      options.deleteMessage = EqualsNoCase(value, "YES");
      options.deleteOk = options.deleteMessage || EqualsNoCase(value, "OK");
    } else if (BeginsNoCase(line, "AbortAfterPreview:")) {
      options.abortAfterPreview = YesUnlessN(Value(line));
    } else if (BeginsNoCase(line, "User:")) {
      // Accepted and ignored: the session names the user.
    } else {
      // An unknown keyword fails the message, so a new option must be added to the chain above
      // before submit files can use it.
      report(FormatText("Unrecognised message options line '%s'",
                    Quoted20(OneLine(line)).c_str()));
      return SUBMIT_SYNTAX_ERROR;
    }
  }

  // At the first "To:" line.
  const long long firstTo = lineStart;
  // Without a "Comment:" line the whole first "To:" line, keyword included, replaces the default
  // comment. `line` still holds it here; the look-ahead below reads into its own string for that
  // reason.
  if (!message->commentFromFile) options.comment = line.substr(0, kCommentLength);
  if (!coverPlaced || !subjectPlaced) {
    // Look ahead through the rest of the message for the four sections;
    // the first of each kind counts.
    std::string ahead;
    while (ReadTextLine(in, &ahead)) {
      if (BeginsNoCase(ahead, "%%[MESSAGE]")) break;
      const bool cover = IsSectionLine(ahead, "%%[COVERTEXT]") ||
                         IsSectionLine(ahead, "%%[COVERTEXTFILE]");
      const bool subject = IsSectionLine(ahead, "%%[SUBJECT]") ||
                           IsSectionLine(ahead, "%%[SUBJECTFILE]");
      // Option lines win over sections: a text already placed is not replaced. ReadTextSection
      // leaves the reader at the section line that ended the text, so the next pass can take a
      // subject section directly behind a cover text.
      if ((cover && !coverPlaced) || (subject && !subjectPlaced)) {
        SubmitText* target = cover ? &message->coverText : &message->subject;
        CrResult result = ReadTextSection(in, ahead, baseDirectory, report, cover, target);
        if (result != CR_OK) return result;
        (cover ? coverPlaced : subjectPlaced) = true;
      }
      if (coverPlaced && subjectPlaced) break;
    }
  }
  // Undoes the look-ahead, so that the first "To:" line is read again as the start of an addressee
  // block.
  in.Seek(firstTo);

  // Addressee blocks, up to the first line beginning with "%%".
  SubmitAddressee* current = nullptr;
  bool endOfFile = true;
  while (ReadTextLine(in, &line, kLineLength, &lineStart)) {
    if (IsComment(line)) continue;
    if (line.rfind("%%", 0) == 0) {
      in.Seek(lineStart);
      endOfFile = false;
      break;
    }
    std::string value = Value(line);
    if (BeginsNoCase(line, "To:")) {
      // Checks the block that ends here; the last block has no "To:" line behind it and is checked
      // after the loop.
      if (current && current->routeKind == RouteKind::none) {
        report("Route missing from SUBMIT file");
        return SUBMIT_SYNTAX_ERROR;
      }
      message->addressees.emplace_back();
      // emplace_back may move the addressees and leave the old pointer dangling, so it is taken
      // anew after each one.
      current = &message->addressees.back();
      current->name = value;
      continue;
    }
    struct LineKind {
      const char* key;
      AddresseeLine::Kind kind;
      RouteKind route;
    };
    static constexpr LineKind kLines[] = {
        {"Organisation:", AddresseeLine::Kind::organisation, RouteKind::none},
        {"Field:", AddresseeLine::Kind::field, RouteKind::none},
        {"Fax:", AddresseeLine::Kind::fax, RouteKind::fax},
        {"SMS:", AddresseeLine::Kind::sms, RouteKind::sms},
        {"Lan:", AddresseeLine::Kind::lan, RouteKind::lan},
        {"Via:", AddresseeLine::Kind::via, RouteKind::via},
    };
    const LineKind* kind = nullptr;
    // No key is a prefix of another, so at most one entry matches and the order of the table does
    // not matter.
    for (const auto& entry : kLines)
      if (BeginsNoCase(line, entry.key)) kind = &entry;
    if (kind) {
      current->lines.push_back({kind->kind, value});
      if (kind->kind == AddresseeLine::Kind::organisation) current->hasOrganisation = true;
      // Every route line stays in `lines`, but the last one sets the route: a Fax line with 123
      // followed by an SMS line with 456 makes Route() give "SMS-ANY 456".
      if (kind->route != RouteKind::none) {
        current->routeKind = kind->route;
        current->routeValue = value;
      }
      continue;
    }
    if (BeginsNoCase(line, "Covertext:") || BeginsNoCase(line, "Note:")) {
      report("'Covertext' lines must be immediately before first 'To' line");
      return SUBMIT_SYNTAX_ERROR;
    }
    report(FormatText("Unrecognised addressing options line '%s'",
                  Quoted20(OneLine(line)).c_str()));
    report("Message options lines must be before 'To' and 'Covertext' lines");
    return SUBMIT_SYNTAX_ERROR;
  }
  if (message->addressees.empty()) {
    report("No addressees specified in SUBMIT file");
    return SUBMIT_SYNTAX_ERROR;
  }
  if (current->routeKind == RouteKind::none) {
    report("Route missing from SUBMIT file");
    return SUBMIT_SYNTAX_ERROR;
  }

  // Past the cover-text and subject sections to the first data section.
  std::size_t position = submit.size();
  if (!endOfFile) {
    while (ReadTextLine(in, &line, kLineLength, &lineStart)) {
      // Stops at the first "%%" line of another kind, even if it is no data section;
      // ReadDataSection then reports it. The lines inside cover-text and subject sections are
      // passed over.
      if (line.rfind("%%", 0) == 0 && !IsCoverOrSubjectSection(line)) {
        position = static_cast<std::size_t>(lineStart);
        break;
      }
    }
  }

  // One or more data sections.
  for (;;) {
    DataSection section;
    CrResult result =
        ReadDataSection(submit, &position, options.format, baseDirectory, report, &section);
    if (result != CR_OK) return result;
    // Taken before the section is moved into the message. Such a section ran to the end of the
    // file, and whatever looks like a section line in it is data.
    const bool tookTheRest =
        section.kind == DataSection::Kind::text && !IsTextFormat(options.format);
    message->sections.push_back(std::move(section));
    if (tookTheRest) break;
    // Another section follows when the next line that is not a comment is
    // a data section line.
    in.Seek(static_cast<long long>(position));
    bool more = false;
    // The first line that is not a comment decides. If it is something else, such as another
    // "%%[MESSAGE]", parsing ends with success and the rest is left unread.
    while (ReadTextLine(in, &line, kLineLength, &lineStart)) {
      if (IsComment(line)) continue;
      more = IsDataSectionLine(line);
      break;
    }
    if (!more) break;
    // Back to the start of the section line, because ReadDataSection expects to read that line
    // itself.
    position = static_cast<std::size_t>(lineStart);
  }
  return CR_OK;
}

CrResult ParseSubmitFile(const std::string& path, const MessageOptions& defaults,
                         const ReportSink& report, SubmitMessage* message) {
  auto file = OpenShared(10, path, "rb");
  if (!file) {
    report(FormatText("Unable to open file '%s'", OneLine(path).c_str()));
    return CANT_OPEN_INPUT_FILE;
  }
  std::string submit;
  bool ok = file->ReadAll(&submit);
  file->Close();
  if (!ok) {
    report("Error reading from submit file (or NULL file)");
    return FILE_IO_ERROR;
  }
  // The directory of the submit file becomes the base for relative names in its sections.
  return ParseSubmit(submit, defaults, platform::DirectoryOf(path), report, message);
}

}  // namespace crmail
