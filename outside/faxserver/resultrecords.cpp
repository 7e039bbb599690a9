// The result records the stand-in publishes after each transmission.
#include "outside/faxserver/resultrecords.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <string_view>

#include "outside/faxserver/servertext.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/fs.h"

namespace faxserver {

// Turns a finished transmission into a small text file for another program to pick up. The control
// file's text is read in one pass into a record, the record is written out as lines in a fixed
// order, and the text is put under a temporary name and renamed when complete. The outcome and
// time come from the caller, while addressee, subject and message number come from the control
// file, so its history must be written before this is called.
ResultRecord ResultFromControl(const std::string& control, const std::string& user,
                               const std::string& message, bool sent,
                               std::int64_t when) {
  ResultRecord record;
  record.when = when;
  record.user = user;
  record.status = sent ? 0 : 3;
  record.pages = sent ? 1 : 0;
  record.qsMessageStatus = sent ? "OK" : "Fa";
  record.qsAddrStatus = record.qsMessageStatus;
  enum class Section { other, options, addressees, history } section = Section::other;
  bool haveName = false, haveNumber = false, haveSubject = false;
  std::size_t at = 0;
  while (at < control.size()) {
    std::size_t end = control.find('\n', at);
    // A last line without a line feed still counts. The next start then lies past the end, which
    // finishes the loop.
    if (end == std::string::npos) end = control.size();
    std::string_view line(control.data() + at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.front() == '[') {
      // A paragraph not listed here switches to other, so its keys are ignored even if they have
      // the same names.
      section = StartsNoCase(line, "[OPTIONS]")      ? Section::options
                : StartsNoCase(line, "[ADDRESSEES]") ? Section::addressees
                : StartsNoCase(line, "[HISTORY]")    ? Section::history
                                                     : Section::other;
      continue;
    }
    std::string value;
    if (section == Section::options) {
      if (KeyValue(line, "NotifyMail:", &value)) record.email = value;
      else if (KeyValue(line, "QSMessageID:", &value)) record.qsMessageId = value;
      else if (!haveSubject && KeyValue(line, "Subject:", &value)) {
        // A continued line is written "Subject: \n<text>".
        if (value.rfind("\\n", 0) == 0) value = Trimmed(value.substr(2));
        record.subject = value;
        // Set even for an empty value, so a later "Subject:" line does not replace an empty first
        // one.
        haveSubject = true;
      }
    } else if (section == Section::history) {
      // "MessageID: QM00000001": the server's number of the message.
      if (KeyValue(line, "MessageID:", &value) && StartsNoCase(value, "QM"))
        record.messageNumber =
            static_cast<std::uint32_t>(std::strtoul(value.c_str() + 2, nullptr, 10));
    } else if (section == Section::addressees) {
      if (!haveName && KeyValue(line, "Name:", &value)) {
        record.addressee = value;
        haveName = true;
      } else if (!haveNumber && KeyValue(line, "Via:", &value) &&
                 StartsNoCase(value, "FAX-ANY")) {
        // Skips the seven characters of "FAX-ANY": "FAX-ANY 0171234567" gives "0171234567". Routes
        // of another kind are passed over without setting the flag.
        record.faxNumber = Trimmed(std::string_view(value).substr(7));
        haveNumber = true;
      }
    }
  }
  // Done after the loop, since the id may stand anywhere in the options.
  if (record.qsMessageId.empty()) record.qsMessageId = message;
  return record;
}

std::string ResultRecordText(const ResultRecord& r) {
  const std::string stamp = platform::FormatLocalTime(r.when, "%Y-%m-%d %H:%M:%S");
  std::string text;
  // An empty value still gives a line, because a reader knows a field only by its position.
  auto line = [&text](const std::string& value) { text += OneLine(value) + "\r\n"; };
  line(stamp);
  line(r.user);
  line(std::to_string(r.status));
  line(r.addressee);
  line(r.email);
  line(std::to_string(r.pages));
  line("1");
  line(std::to_string(r.duration));
  line(std::to_string(r.tries));
  line(r.faxNumber);
  line(r.station);
  line(r.subject);
  line(std::to_string(r.messageNumber));
  line(r.qsMessageId);
  line(r.qsMessageStatus);
  line(r.qsAddrNum);
  line(r.qsAddrStatus);
  return text;
}

bool PublishResultRecord(const std::string& directory, const ResultRecord& record,
                         std::string* name, std::string* error) {
  // An empty directory stays empty; adding a slash would turn it into the root directory.
  const std::string dir =
      directory.empty() || directory.back() == '/' ? directory : directory + "/";
  const std::string text = ResultRecordText(record);
  // Each pass draws a new name, and the limit ends the search if every one is taken.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string temporary;
    if (platform::CreateUniqueFile(dir, ".TMP", &temporary) != platform::FileCause::none) {
      if (error) *error = "cannot create a record file in " + dir;
      return false;
    }
    // Drops the four characters of ".TMP", so both names share the same base.
    const std::string base = temporary.substr(0, temporary.size() - 4);
    if (!platform::ReplaceFileContents(dir + temporary, text, 0644, error)) {
      platform::DeleteFile(dir + temporary);
      return false;
    }
    int osError = 0;
    const platform::FileCause renamed =
        platform::RenameFile(dir + temporary, dir + base + ".TRO", &osError);
    if (renamed == platform::FileCause::none) {
      if (name) *name = base + ".TRO";
      return true;
    }
    platform::DeleteFile(dir + temporary);
    // Only a name already in use is worth another try. Other errors would be likely to come back,
    // so they end the call, with the temporary file already deleted.
    if (osError != EEXIST) {
      if (error) *error = "cannot publish the record " + dir + base + ".TRO";
      return false;
    }
  }
  if (error) *error = "no free record name in " + dir;
  return false;
}

}  // namespace faxserver
