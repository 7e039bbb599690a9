// Control and data files of a submit file, and the submit exports.
#include "crmail/crcontrol.h"

#include <cstring>

#include "crmail/crlists.h"
#include "crmail/crqueue.h"
#include "crmail/crsession.h"
#include "crmail/crstrings.h"
#include "crmail/crtext.h"
#include "crmail/crtrace.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/instancelock.h"
#include "platform/fs.h"

namespace crmail {
namespace {

// The limit counts the bytes before the LF, a CR among them: 280 characters and LF stay one
// segment, while 280 characters with CR LF count 281 and are cut.
constexpr std::size_t kChunkLength = 280;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// An empty value still leaves the blank after the key, so an unset option gives "After: " and CR
// LF. The keys that are written here as literals without a value have no such blank.
std::string Line(const std::string& key, const std::string& value) {
  return key + " " + value + "\r\n";
}

}  // namespace

// Turns each kind of text source into the one form that WrapTextLines reads. Option and section
// lines are already split and pass through unchanged; only file content is cut and filtered here.
// A text without a source gives an empty vector, so its keyword is not written at all.
std::vector<WrapSegment> TextSegments(const SubmitText& text) {
  std::vector<WrapSegment> segments;
  if (text.source == TextSource::optionLines || text.source == TextSource::section) {
    for (const std::string& line : text.lines) segments.push_back({line, false});
    return segments;
  }
  if (text.source != TextSource::file) return segments;
  const std::string& content = text.fileContent;
  std::size_t pos = 0;
  bool continues = false;
  while (pos < content.size()) {
    std::size_t lf = content.find('\n', pos);
    std::size_t lineEnd = lf == std::string::npos ? content.size() : lf;
    std::size_t end = lineEnd;
    bool endsLine = true;
    if (end - pos > kChunkLength) {
      // A full chunk: broken after its last white-space character.
      end = pos + kChunkLength;
      // Searches backwards from the chunk's end; i is one past the white-space character, which
      // therefore stays with this chunk. Without one the cut stays at 280 characters, so end is
      // past pos either way and the outer loop advances.
      for (std::size_t i = end; i > pos; --i) {
        if (std::strchr(" \t\r\f\v", content[i - 1]) != nullptr) {
          end = i;
          break;
        }
      }
      endsLine = false;
    }
    std::string segment = content.substr(pos, end - pos);
    // The CR must go before the loop below, which would turn it into a blank. A chunk cut inside a
    // line keeps its last character, because the line's end is still to come.
    if (endsLine && !segment.empty() && segment.back() == '\r') segment.pop_back();
    // Without the cast, bytes of 128 and above would be negative where char is signed and would be
    // blanked as control characters.
    for (char& c : segment)
      if (static_cast<unsigned char>(c) < 32) c = ' ';
    segments.push_back({segment, continues});
    // Tells the next segment that it belongs to the same source line, so that WrapTextLines
    // neither marks it as a new line nor counts it as an empty one.
    continues = !endsLine;
    // Steps over the LF after a whole line, or goes on at the cut. For a last line without LF this
    // gives size + 1, which also ends the loop.
    pos = endsLine ? lineEnd + 1 : end;
  }
  return segments;
}

// Empty source lines are only counted at first and written as bare keywords once a line with text
// follows, so those at the end of a text vanish. For "A", "", "B" the output is "Subject: A",
// "Subject:", "Subject: B"; for "A", "B" it is "Subject: A" and then "Subject: \nB", with a
// backslash and an n as two characters.
std::string WrapTextLines(const std::string& keyword, const std::vector<WrapSegment>& segments) {
  std::string out;
  int pendingEmpty = 0;
  bool previousWritten = false;  // the source line before was written
  for (const WrapSegment& source : segments) {
    // A view into source.text, which outlives the loop body; the wrapping moves the view forward
    // and copies text only when a line is written.
    std::string_view rest(source.text);
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    if (rest.empty()) {
      // A blank rest of a chunked line is not an empty line of the source, so it leaves both the
      // count and previousWritten as they are. Such a rest arises when the cut falls just before a
      // line's CR.
      if (!source.continues) {
        ++pendingEmpty;
        previousWritten = false;
      }
      continue;
    }
    bool first = !source.continues;
    while (!rest.empty()) {
      std::string_view segment = rest;
      if (rest.size() > kWrapWidth) {
        // Looks at 61 characters so that a blank at index 60 lets a full 60 characters stand on
        // one line. The width covers the text alone, not the keyword or the "\n" mark.
        std::size_t cut = rest.substr(0, kWrapWidth + 1).find_last_of(' ');
        // A word longer than the width is split at 60 characters. A cut of 0 would take nothing
        // from rest and the loop would not end.
        if (cut == std::string_view::npos || cut == 0) cut = kWrapWidth;
        segment = rest.substr(0, cut);
        rest.remove_prefix(cut);
        while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
      } else {
        rest = std::string_view();
      }
      // Writes the held-back empty lines just before the text that proves they are not trailing,
      // and leaves the count at 0 for the next gap.
      for (; pendingEmpty > 0; --pendingEmpty) out += keyword + "\r\n";
      // Only the first piece of a source line can carry the mark; the pieces that wrapping makes
      // from the same line are written plain. After an empty line previousWritten is false, so the
      // bare keyword alone shows the break.
      if (first && previousWritten)
        out += keyword + " \\n" + std::string(segment) + "\r\n";
      else
        out += keyword + " " + std::string(segment) + "\r\n";
      first = false;
      previousWritten = true;
    }
  }
  return out;
}

// Takes the first line of the text and notes in further whether more follows. What counts as more
// differs by source: a second option line counts even when empty, a section line only when it has
// text, and in a file any byte after the first LF.
std::string RecordSubject(const SubmitText& subject) {
  std::string text;
  bool further = false;
  switch (subject.source) {
    case TextSource::optionLines:
      if (!subject.lines.empty()) text = subject.lines.front();
      further = subject.lines.size() > 1;
      break;
    case TextSource::file: {
      const std::string& content = subject.fileContent;
      std::size_t lf = content.find('\n');
      // Without an LF the position is npos and substr takes the whole content.
      text = content.substr(0, lf);
      if (!text.empty() && text.back() == '\r') text.pop_back();
      // A file holding just "Hi" and CR LF has its LF as the last byte, so nothing follows and the
      // subject stays "Hi".
      further = lf != std::string::npos && lf + 1 < content.size();
      text = OneLine(text);
      break;
    }
    case TextSource::section:
      // The section's first line names the message in the list; the blank
      // line that separates the section from the next one is no further line.
      if (!subject.lines.empty()) text = subject.lines.front();
      for (std::size_t i = 1; i < subject.lines.size() && !further; ++i)
        further = !subject.lines[i].empty();
      break;
    case TextSource::none:
      break;
  }
  // The dots also mark a short subject with more lines: "Hello" followed by a second line becomes
  // "Hello...". Cutting to 57 first keeps the result within 60 characters.
  if (text.size() >= kSubjectLength || further) {
    if (text.size() > 57) text.resize(57);
    text += "...";
  }
  return text;
}

// Builds the text in memory and touches no file, so the callers decide where it goes and how
// failures are handled. Most option lines are written even when their value is empty; NotifyMail,
// QSMessageID and AbortAfterPreview appear only when set.
std::string ControlFileText(const std::string& name, const SubmitMessage& message,
                            std::int64_t now) {
  const MessageOptions& o = message.options;
  std::string out = "[CORVANE]\r\nType: SendControl\r\nRevision: A\r\n\r\n[DOCUMENT]\r\n";
  // Names the first data file and must agree with what DataFileName gives for number 0.
  out += "File: " + name + "." + FormatExtension(o.format) + "\r\n";
  out += Line("Comment:", o.comment);
  out += "[MESSAGE]\r\nAssocFile:\r\n";
  out += Line("Format:", FormatName(o.format));
  auto t = SplitTime(now);
  // A time that cannot be split is written as zeros instead of failing the message.
  SplitTimeFields fields = t ? *t : SplitTimeFields{0, 0, 0, 0, 0, 0};
  // The year is reduced to two digits, so 2031 is written as 31.
  out += FormatText("Submitted: %.2d-%.2d-%.2d %.2d:%.2d:%.2d [xxxxxxxxxx]\r\n",
                    fields.year % 100, fields.month, fields.day, fields.hour, fields.minute,
                    fields.second);
  out += "Accepted: 00-00-00 00:00:00\r\nType: SEND\r\nStatus: Su\r\nUserStatus: Aw\r\n";
  out += "[OPTIONS]\r\n";
  out += Line("From:", o.from);
  out += Line("FromTelephone:", o.fromTelephone);
  out += Line("FromFax:", o.fromFax);
  out += Line("FromEmail:", o.fromEmail);
  out += Line("FromParam:", o.fromParam);
  out += Line("Coversheet:", o.coversheet);
  out += Line("Letterhead:", o.letterhead);
  out += Line("Priority:", o.priority);
  out += Line("After:", o.after);
  out += Line("Header:", o.header);
  out += Line("Quality:", o.quality);
  out += Line("Chargecode:", o.chargeCode);
  out += "CodeDescription:\r\n";
  out += Line("Preview:", o.preview ? "YES" : "NO");
  out += Line("Hold:", o.hold ? "YES" : "NO");
  // deleteMessage wins over deleteOk; with neither set the value is empty.
  out += Line("Delete:", o.deleteMessage ? "YES" : o.deleteOk ? "OK" : "");
  out += "ConvGraph: YES\r\n";
  std::size_t pos = 0;
  // Splits the list at commas and writes one line for each item, without its leading blanks.
  // "a.tif, b.tif,,c.tif" gives three lines, since an empty or blank item is skipped. The test is
  // <= because a trailing comma puts pos at the size, where substr still gives an empty string;
  // the missing comma then ends the loop.
  while (pos <= o.attach.size()) {
    std::size_t comma = o.attach.find(',', pos);
    std::string item = o.attach.substr(pos, comma == std::string::npos ? std::string::npos
                                                                        : comma - pos);
    std::size_t start = item.find_first_not_of(' ');
    if (start != std::string::npos) out += Line("Attach:", item.substr(start));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  if (!o.notifyMail.empty()) out += Line("NotifyMail:", o.notifyMail);
  if (!o.messageId.empty()) out += Line("QSMessageID:", o.messageId);
  if (o.abortAfterPreview) out += "AbortAfterPreview: YES\r\n";
  out += WrapTextLines("Subject:", TextSegments(message.subject));
  out += WrapTextLines("Covertext:", TextSegments(message.coverText));
  out += "[ADDRESSEES]\r\n";
  for (const SubmitAddressee& a : message.addressees) {
    out += "Shortname:\r\nAddrStatus: Wa\r\n";
    out += Line("Name:", a.name);
    // The name and the organisation are written twice, once under their own key and once as a
    // "Field:" line. The "Field:" lines are the ones CrxFindSubmittedMsg searches, so their form
    // must not change on one side alone.
    out += Line("Field: Name", a.name);
    for (const AddresseeLine& line : a.lines) {
      switch (line.kind) {
        case AddresseeLine::Kind::organisation:
          out += Line("Organisation:", line.value);
          out += Line("Field: Organisation", line.value);
          break;
        case AddresseeLine::Kind::field: out += Line("Field:", line.value); break;
        case AddresseeLine::Kind::fax: out += Line("Field: Fax", line.value); break;
        case AddresseeLine::Kind::sms: out += Line("Field: SMS", line.value); break;
        // These kinds give no line of their own; the route is written once per addressee below,
        // from Route().
        case AddresseeLine::Kind::lan:
        case AddresseeLine::Kind::via: break;
      }
    }
    // An addressee not flagged as having an organisation still gets the pair of lines, with empty
    // values.
    if (!a.hasOrganisation) out += "Organisation:\r\nField: Organisation\r\n";
    out += "Via: " + a.Route() + "\r\n";
  }
  return out;
}

}  // namespace crmail

using namespace crmail;

namespace {

// Paths must be shorter than this, so 268 characters is the longest accepted.
constexpr std::size_t kPathLength = 269;

// Reads the whole submit file (closed on return).  0 or CANT_OPEN_INPUT_FILE.
CrResult ReadSubmit(Session& session, const char* path, std::string* content) {
  // A file that opens but cannot be read gives the same report and result as one that cannot be
  // opened.
  auto file = OpenShared(10, path, "rb");
  if (!file || !file->ReadAll(content)) {
    ReportError(session.handle, session.callback, "Unable to open file '%s'", path);
    return CANT_OPEN_INPUT_FILE;
  }
  file->Close();
  return CR_OK;
}

// Writes bytes into a new or emptied file; false on any error.
bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  auto file = OpenShared(0, path, "wb");
  if (!file) return false;
  bool ok = file->Write(bytes) && file->Flush();
  // Close comes first in the expression so that it runs even after a failed write, and its own
  // failure counts as well.
  return file->Close() && ok;
}

// Writes bytes into a file made new here (never one that is there): false
// with *created false when it could not be made, so that the caller never
// removes a file it did not make.
bool WriteNewFileBytes(const std::string& path, const std::string& bytes, bool* created) {
  auto file = OpenShared(0, path, "c");
  *created = file != nullptr;
  if (!file) return false;
  bool ok = file->Write(bytes) && file->Flush();
  return file->Close() && ok;
}

// Parses a submit file for a session: library defaults in `format`, the
// system and user defaults, then the file.
CrResult ParseForSession(Session& session, std::string_view submit,
                         const std::string& baseDirectory, short format,
                         SubmitMessage* message) {
  // The defaults must be complete before the parse starts, because ParseSubmit takes them as the
  // values the submit file builds on. If they cannot be read, the submit file is not looked at.
  // Messages from the parser reach the session's callback.
  MessageOptions defaults;
  CrResult result = ReadUserDefaults(session, format, &defaults);
  if (result != CR_OK) return result;
  return ParseSubmit(submit, defaults, baseDirectory,
                     [&](const std::string& text) {
                       ReportText(session.handle, session.callback, text);
                     },
                     message);
}

std::string DataFileName(const std::string& stem, short format, std::size_t number) {
  if (number == 0) return stem + "." + FormatExtension(format);
  // Pads to at least three digits: number 12 gives ".012".
  return stem + FormatText(".%.03d", static_cast<int>(number));
}

// The submission of a submit file's bytes, its relative file names taken
// from `baseDirectory`.
CrResult SendSubmitBytes(Session& session, std::string_view submit,
                         const std::string& baseDirectory, const char* prefix,
                         std::string* messageName) {
  // The checks that need no file come first, so a failure up to the prefix test leaves nothing to
  // remove. Then the control file is created to claim the name, the submit text is parsed, the
  // control and data files are written, and the list entry is made last, when the files it stands
  // for are complete.
  CrxSession* handle = session.handle;
  CrxReportCallback callback = session.callback;
  char outDirectory[257];
  CrResult result = CrxGetUserOutDir(handle, outDirectory, sizeof outDirectory);
  if (result != CR_OK) {
    ReportError(handle, callback, "CrxGetUserOutDir call failed");
    return result;
  }
  result = CrxCheckServer(handle);
  if (result != CR_OK) return result;
  // The prefix must have exactly four characters; a null one is refused here too, so the exports
  // pass it on unchecked.
  if (!prefix || std::strlen(prefix) != 4) {
    ReportError(handle, callback, "Prefix name must be 4 characters");
    return INVALID_PARAMETERS;
  }
  // What a killed submission left is completed or removed first.
  RecoverSubmissions(session);
  // One hold of the out directory's lock covers the message's name, its
  // files and its list entry (the generator and the list take the same
  // lock; taking it once spares a second open and flock of the directory).
  platform::DirectoryLock outLock(ListPath(outDirectory));
  char autoName[16] = {};
  // The control file stays open from its creation until it is written.
  platform::File control;
  result = CreateAutoFile(handle, prefix, "CTL", outDirectory, autoName, &control, true);
  if (result != CR_OK) {
    ReportError(handle, callback, "Unable to create ~%s*.CTL in directory %s", prefix,
                outDirectory);
    return result;
  }
  const std::string name = autoName;
  // The name is appended directly, so the out directory has to end in its separator.
  const std::string stem = std::string(outDirectory) + name;
  // Held while the submission is being made: an unlisted control file
  // that nobody holds was left by a killed writer.  The out directory's
  // lock, held from the file's creation to its listing, already says so
  // to a recovery (which looks only under that lock): the file's own lock
  // is taken only when the directory's could not be.
  platform::InstanceLock making;
  if (!outLock.held()) making.AcquireExisting(stem + ".CTL");
  std::vector<std::string> written = {stem + ".CTL"};
  // Captures by reference, so it also removes data files added to the list after this point. The
  // control file is closed before it is deleted; some callers get here after closing it
  // themselves, so a second Close must do no harm. The deletion runs while the locks above are
  // still held.
  auto fail = [&](CrResult code) {
    control.Close();
    for (const std::string& file : written) platform::DeleteFile(file);
    return code;
  };
  // Eight characters and the NUL are the 9 bytes a caller must provide for the name. The control
  // file exists by now, so the refusal goes through fail.
  if (name.size() > 8) {
    ReportError(handle, callback, "Message file name '%s' too long", name.c_str());
    return fail(INVALID_PARAMETERS);
  }

  SubmitMessage message;
  result = ParseForSession(session, submit, baseDirectory, kFormatAscii, &message);
  if (result != CR_OK) {
    // The texts are passed as an argument of "%s" and not as the format, so both percent signs of
    // the section marks appear in the report.
    ReportError(handle, callback, "%s",
                result == FILE_NOT_FOUND ? "Error interpreting %%[TEXT] section"
                                         : "Error interpreting %%[MESSAGE] section");
    return fail(result);
  }
  // Read only after the parse, since the submit file may have replaced the ASCII format the parse
  // started with.
  const short format = message.options.format;
  const bool controlWritten =
      control.Write(ControlFileText(name, message, platform::CurrentClock().Now())) &&
      control.Flush();
  // Close is tested as well as Write and Flush, because an error may show only there; it stands
  // first so that the file is closed in either case.
  if (control.Close() != platform::FileCause::none || !controlWritten) {
    ReportError(handle, callback, "Error writing to file %s", (stem + ".CTL").c_str());
    return fail(FILE_IO_ERROR);
  }
  for (std::size_t i = 0; i < message.sections.size(); ++i) {
    const std::string dataPath = DataFileName(stem, format, i);
    // The parse already holds each section's final bytes (a file section's
    // file was read once, there).  The stem was free when the control file
    // was made (no file of the directory carried it), so each data file is
    // made new: one open, no look for a file to empty first.
    bool created = false;
    const bool dataWritten = WriteNewFileBytes(dataPath, message.sections[i].data, &created);
    // Noted before the write result is tested, so that a partly written file is removed with the
    // others.
    if (created) written.push_back(dataPath);
    if (!dataWritten) {
      ReportError(handle, callback, "Error writing to file %s", dataPath.c_str());
      return fail(FILE_IO_ERROR);
    }
  }

  CRMSGINFOEX record;
  // Fields not set below go out as zeros and not as stack contents.
  std::memset(&record, 0, sizeof record);
  CopyField(record.name, sizeof record.name, name);
  CopyField(record.comment, sizeof record.comment, message.options.comment);
  CopyField(record.subject, sizeof record.subject, RecordSubject(message.subject));
  // The server was tested above and the files were written here.
  result = SendMessageRecord(session, FormatExtension(format), sizeof record, &record, format,
                             true);
  if (result == CR_OK) {
    *messageName = name;
    return CR_OK;
  }
  // Called for the removal alone; its return value is not needed. It has to come before the .TMP
  // file is written, which then remains as the only file made here.
  fail(result);
  if (result == MESSAGE_ALREADY_EXISTS) {
    // Keeps the name from being generated again while the list still
    // names it.
    WriteFileBytes(stem + ".TMP",
                   "(created by CrxSendSubmitFile() because files " + name + ".*\r\n"
                   "deleted previously without deleting references\r\n"
                   "in MSGDIR.CTL)\r\n");
  } else if (result != SERVER_NOT_RUNNING) {
    ReportError(handle, callback, "Error submitting message to server");
  }
  return result;
}

// The path must not be null, which CrxSendSubmitFile has checked. Relative file names inside the
// submit file are taken from the directory of the submit file itself.
CrResult SendSubmit(Session& session, const char* path, const char* prefix,
                    std::string* messageName) {
  if (std::strlen(path) >= kPathLength) {
    ReportError(session.handle, session.callback, "Submit file name too long");
    return INVALID_PARAMETERS;
  }
  std::string submit;
  CrResult result = ReadSubmit(session, path, &submit);
  if (result != CR_OK) return result;
  return SendSubmitBytes(session, submit, platform::DirectoryOf(path), prefix, messageName);
}

// A submission's result for its caller: the name handed out, the trace.
CrResult Submitted(CrxSession* handle, CrResult result, const std::string& name,
                   char* messageName) {
  if (result == CR_OK) {
    // Copies the NUL too, at most 9 bytes after the length check in SendSubmitBytes. On failure
    // the caller's buffer is left untouched.
    std::memcpy(messageName, name.c_str(), name.size() + 1);
    TraceLine(handle, "...CrxSendSubmitFile - submitted file '%s' OK", name.c_str());
  } else {
    TraceLine(handle, "...CrxSendSubmitFile - returned error 0x%X", result);
  }
  return result;
}

// Tests only the length, with null counting as 0. Whether the extension stands for a format is
// decided afterwards by FormatByExtension, which gives 0 for an unknown one.
bool KnownExtension(const char* extension) {
  const std::size_t length = extension ? std::strlen(extension) : 0;
  return length >= 1 && length <= 3;
}

}  // namespace

extern "C" {

CRX_API uint16_t CrxSendSubmitFile(CrxSession* handle, const char* submitPath,
                                   const char* prefix, char* messageName) {
  // A null path is traced as an empty string, since "%s" must not be given a null pointer; the
  // parameter check comes later.
  TraceLine(handle, "CrxSendSubmitFile - '%s'", submitPath ? submitPath : "");
  Session* session = FindSession(handle);
  if (!session) return NOT_INITIALISED;
  if (session->userName.empty()) return NO_USER_IN_SESSION;
  if (!submitPath || !messageName) {
    ReportError(handle, session->callback, "Invalid parameters");
    return INVALID_PARAMETERS;
  }
  std::string name;
  // Submitted takes the name by reference and reads it in its body, after SendSubmit has filled
  // it, so the order in which the arguments are evaluated does not matter.
  return Submitted(handle, SendSubmit(*session, submitPath, prefix, &name), name, messageName);
}

}  // extern "C"

// Joins the path of CrxSendSubmitFile after the file has been read, so the path length check and
// the read fall away and the rest is shared through SendSubmitBytes.
std::uint16_t crmail::SendSubmitText(CrxSession* handle, std::string_view submit,
                                     const std::string& baseDirectory, const char* prefix,
                                     char* messageName) {
  TraceLine(handle, "CrxSendSubmitFile - (%zu bytes in memory)", submit.size());
  Session* session = FindSession(handle);
  if (!session) return NOT_INITIALISED;
  if (session->userName.empty()) return NO_USER_IN_SESSION;
  if (!messageName) {
    ReportError(handle, session->callback, "Invalid parameters");
    return INVALID_PARAMETERS;
  }
  std::string name;
  return Submitted(handle, SendSubmitBytes(*session, submit, baseDirectory, prefix, &name), name,
                   messageName);
}

extern "C" {

// Goes through the list in its order and gives the first message whose control file holds an
// addressee line equal to "Field: " and the given text, for example "Fax 123". No match is traced
// but not reported to the callback.
CRX_API uint16_t CrxFindSubmittedMsg(CrxSession* handle, const char* field,
                                     char* messageName) {
  TraceLine(handle, "CrxFindSubmittedMsg - '%s'", field ? field : "");
  Session* session = FindSession(handle);
  if (!session) return NOT_INITIALISED;
  if (session->userName.empty()) return NO_USER_IN_SESSION;
  // A line break in the text could make the search match across several lines, so it is refused.
  if (!field || !*field || !messageName || std::strpbrk(field, "\r\n")) {
    ReportError(handle, session->callback, "Invalid parameters");
    return INVALID_PARAMETERS;
  }
  // Run before the list is read, so that a submission completed by the recovery can be found.
  RecoverSubmissions(*session);
  std::string list;
  CrResult result = ReadList(*session, session->outDirectory, &list);
  if (result != CR_OK) return result;
  // The line breaks on both sides force a match of the whole line: "Fax 12" does not find "Field:
  // Fax 123".
  const std::string line = std::string("\nField: ") + field + "\r\n";
  MemoryReader in(list);
  ListEntry entry;
  std::string damage;
  for (;;) {
    // MESSAGE_NOT_FOUND marks the end of the list and is the only way out of the loop without a
    // match.
    result = ReadListEntry(in, list, &entry, &damage);
    if (result == MESSAGE_NOT_FOUND) break;
    if (result != CR_OK) continue;  // a damaged entry names no message
    std::string control;
    // An entry whose control file cannot be read is passed over, so one lost file does not end the
    // search.
    if (!platform::ReadWholeFile(session->outDirectory + entry.name + ".CTL", &control)) continue;
    // The search starts at the addressees, so a like-looking line in an earlier paragraph does not
    // count.
    const std::size_t addressees = control.find("[ADDRESSEES]");
    if (addressees == std::string::npos || control.find(line, addressees) == std::string::npos)
      continue;
    std::memcpy(messageName, entry.name.c_str(), entry.name.size() + 1);
    TraceLine(handle, "...CrxFindSubmittedMsg - found '%s'", entry.name.c_str());
    return CR_OK;
  }
  TraceLine(handle, "...CrxFindSubmittedMsg - returned error 0x%X", MESSAGE_NOT_FOUND);
  return MESSAGE_NOT_FOUND;
}

// Opens a session for this one call and closes it again whatever the submission gave. The message
// name is dropped, and the result returned is that of the submission, not of the closedown.
CRX_API uint16_t CrxVBSendSubmitFile(const char* userName, const char* submitPath,
                                     const char* prefix) {
  CrxSession* session = nullptr;
  CrResult result = CrxAPIInit(&session, userName, 0, nullptr);
  if (result != CR_OK) return result;
  char name[16];
  result = CrxSendSubmitFile(session, submitPath, prefix, name);
  CrxAPIClosedown(session);
  return result;
}

// Writes just the control file, at a path the caller chooses: no server is asked, no data file is
// made and no list entry is added.
CRX_API uint16_t CrxCreateCtlFile(CrxSession* handle, const char* submitPath,
                                  const char* controlPath, const char* messageName,
                                  const char* dataExtension, char* extensionBuffer,
                                  const char* comment) {
  Session* session = FindSession(handle);
  // The name and comment checks run before the session is tested, so the callback must be null for
  // an unknown handle. A bad name therefore gives INVALID_PARAMETERS even without a session.
  CrxReportCallback callback = session ? session->callback : nullptr;
  if (!ValidMessageName(messageName)) {
    ReportError(handle, callback, "Body name invalid");
    return INVALID_PARAMETERS;
  }
  if (comment && std::strlen(comment) > kCommentLength) {
    ReportError(handle, callback, "Comment too long");
    return INVALID_PARAMETERS;
  }
  if (!session) return NOT_INITIALISED;
  if (session->userName.empty()) return NO_USER_IN_SESSION;
  TraceLine(handle, "CrxCreateCtlFile - Submit = '%s', Control = '%s'",
            submitPath ? submitPath : "", controlPath ? controlPath : "");
  auto failed = [&](CrResult code) {
    TraceLine(handle, "...CrxCreateCtlFile - returned error 0x%X", code);
    return code;
  };
  if (!submitPath) {
    ReportError(handle, callback, "Submit file pointer is NULL");
    return failed(INVALID_PARAMETERS);
  }
  if (!controlPath) {
    ReportError(handle, callback, "Control file pointer is NULL");
    return failed(INVALID_PARAMETERS);
  }
  if (std::strlen(submitPath) >= kPathLength) {
    ReportError(handle, callback, "Submit file name too long");
    return failed(INVALID_PARAMETERS);
  }
  if (std::strlen(controlPath) >= kPathLength) {
    ReportError(handle, callback, "Control file name too long");
    return failed(INVALID_PARAMETERS);
  }
  // The format the parse starts from; without an extension it is ASCII, as in a submission.
  short start = kFormatAscii;
  if (dataExtension) {
    if (!KnownExtension(dataExtension)) {
      ReportError(handle, callback, "Extension name invalid");
      return failed(INVALID_PARAMETERS);
    }
    start = FormatByExtension(dataExtension);
    if (start == 0) {
      ReportError(handle, callback, "Data extension unknown");
      return failed(INVALID_PARAMETERS);
    }
  }
  std::string submit;
  CrResult result = ReadSubmit(*session, submitPath, &submit);
  if (result != CR_OK) return failed(result);
  // Creates the file empty before the parse, so an unusable path is reported early. A file already
  // there loses its content now, and is deleted if a later step fails.
  if (!WriteFileBytes(controlPath, std::string())) {
    ReportError(handle, callback, "Unable to create file '%s'", controlPath);
    return failed(CANT_CREATE_FILE);
  }
  SubmitMessage message;
  result = ParseForSession(*session, submit, platform::DirectoryOf(submitPath), start, &message);
  // Only a format written in the submit file itself can disagree with the extension; one that
  // comes from the defaults does not.
  if (result == CR_OK && dataExtension && message.formatFromFile &&
      message.options.format != start) {
    ReportError(handle, callback, "Format specified disagrees with SUBMIT file");
    result = SUBMIT_SYNTAX_ERROR;
  }
  if (result == CR_OK &&
      !WriteFileBytes(controlPath, ControlFileText(UpperCase(messageName), message,
                                                   platform::CurrentClock().Now()))) {
    ReportError(handle, callback, "Error writing to control file");
    result = FILE_IO_ERROR;
  }
  if (result != CR_OK) {
    platform::DeleteFile(controlPath);
    return failed(result);
  }
  // The buffer may be null. No size is passed, so it must have room for the extension and its NUL.
  if (extensionBuffer) std::strcpy(extensionBuffer, FormatExtension(message.options.format));
  TraceLine(handle, "...CrxCreateCtlFile - returned OK");
  return CR_OK;
}

// The counterpart of CrxCreateCtlFile for the message's content: it extracts one data section into
// the caller's file. Here the session is tested first, so the parameter failures are traced as
// well.
CRX_API uint16_t CrxCreateDataFile(CrxSession* handle, const char* submitPath,
                                   const char* dataPath, const char* dataExtension) {
  Session* session = FindSession(handle);
  if (!session) return NOT_INITIALISED;
  if (session->userName.empty()) return NO_USER_IN_SESSION;
  CrxReportCallback callback = session->callback;
  TraceLine(handle, "CrxCreateDataFile - Submit = '%s', Data = '%s', Extn = '%s'",
            submitPath ? submitPath : "", dataPath ? dataPath : "",
            dataExtension ? dataExtension : "");
  auto failed = [&](CrResult code) {
    TraceLine(handle, "...CrxCreateDataFile - returned error 0x%X", code);
    return code;
  };
  if (!submitPath) {
    ReportError(handle, callback, "Submit file pointer is NULL");
    return failed(INVALID_PARAMETERS);
  }
  if (std::strlen(submitPath) >= kPathLength) {
    ReportError(handle, callback, "Submit file name too long");
    return failed(INVALID_PARAMETERS);
  }
  if (!dataPath || std::strlen(dataPath) >= kPathLength) {
    ReportError(handle, callback, "Data file name too long");
    return failed(INVALID_PARAMETERS);
  }
  // The extension is required here, and null fails this test, while CrxCreateCtlFile accepts null.
  if (!KnownExtension(dataExtension)) {
    ReportError(handle, callback, "Extension name invalid");
    return failed(INVALID_PARAMETERS);
  }
  const short format = FormatByExtension(dataExtension);
  if (format == 0) {
    ReportError(handle, callback, "Data extension unknown");
    return failed(INVALID_PARAMETERS);
  }
  std::string submit;
  CrResult result = ReadSubmit(*session, submitPath, &submit);
  if (result != CR_OK) return failed(result);
  if (!WriteFileBytes(dataPath, std::string())) {
    ReportError(handle, callback, "Unable to create file '%s'", dataPath);
    return failed(CANT_CREATE_FILE);
  }
  // Reading starts at the beginning of the submit text and happens once, so only the first section
  // found is written.
  std::size_t position = 0;
  DataSection section;
  result = ReadDataSection(submit, &position, format, platform::DirectoryOf(submitPath),
                           [&](const std::string& text) {
                             ReportText(handle, callback, text);
                           },
                           &section);
  if (result == CR_OK && !WriteFileBytes(dataPath, section.data)) result = FILE_IO_ERROR;
  // Reached by a failed read of the section and by a failed write alike; either way the file
  // created above is removed.
  if (result != CR_OK) {
    platform::DeleteFile(dataPath);
    return failed(result);
  }
  TraceLine(handle, "...CrxCreateDataFile - returned OK");
  return CR_OK;
}

}  // extern "C"
