// resultrecords: the result record the fax server leaves for the e-mail
// gateway after each transmission ("cptrendu": one record file per sent
// or failed fax in the gateway's fax-out directory).
//
//   faxserver::ResultRecord record = faxserver::ResultFromControl(control, "JANE", "~MAIL000", true, now);
//   std::string name, error;
//   if (!faxserver::PublishResultRecord(directory, record, &name, &error)) ...
//
// The record file is text, one field a line, CR LF line ends, 17 lines:
//    1 when the fax was sent, local time "YYYY-MM-DD hh:mm:ss"
//    2 the fax-server user who sent it
//    3 status: 0 sent, otherwise the failure code (3: no answer)
//    4 the first addressee's name ("Name:" of the control file)
//    5 the mail address to tell ("NotifyMail:"), may be empty
//    6 pages sent (the stand-in sends one: 1 when sent, 0 when it failed)
//    7 "1": this was the last try
//    8 seconds on the line    9 tries (1)
//   10 the number dialled (the first addressee's "FAX-ANY" route)
//   11 the remote station's identifier
//   12 the subject (the first "Subject:" line)
//   13 the server's message number (its "MessageID: QMnnnnnnnn" history line)
//   14 the gateway's message id ("QSMessageID:", else the message name)
//   15 the message's list status ("OK" or "Fa")
//   16 the addressee number ("1")   17 its status ("OK" or "Fa")
// Texts from the control file (they come from mail) have CR, LF and NUL
// made blanks, so every field stays on its line.
//
// PublishResultRecord writes the text under a new unique name with the
// extension ".TMP" in `directory`, then renames it to the same name with
// ".TRO": a reader that takes "*.TRO" files never sees half a record, and
// an existing record is never replaced (another name is drawn).  The
// control file is read with this file's own line reader, not the client
// library's.
//
// Thread safety: plain functions on their arguments.
#pragma once

#include <cstdint>
#include <string>

namespace faxserver {

struct ResultRecord {
  std::int64_t when = 0;
  std::string user;
  int status = 0;
  std::string addressee;
  std::string email;
  int pages = 0;
  int duration = 35;
  int tries = 1;
  std::string faxNumber;
  std::string station = "STANDIN LINE1";
  std::string subject;
  std::uint32_t messageNumber = 0;
  std::string qsMessageId;
  std::string qsMessageStatus;
  std::string qsAddrNum = "1";
  std::string qsAddrStatus;
};

// The record of message `message` of `user`, from its control file's text.
ResultRecord ResultFromControl(const std::string& control, const std::string& user,
                               const std::string& message, bool sent, std::int64_t when);
// The record's 17 lines.
std::string ResultRecordText(const ResultRecord& record);
// Publishes the record into `directory` (see above); *name is the final
// file name without directory.
bool PublishResultRecord(const std::string& directory, const ResultRecord& record,
                         std::string* name, std::string* error);

}  // namespace faxserver
