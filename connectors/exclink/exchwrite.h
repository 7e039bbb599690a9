// exchwrite: writing a result or notice for Exchange users as a gateway
// message file in IN/, and storing the fax server's option lists.
//
// The file (every line ends in CR LF; values of outside texts have CR, LF
// and NUL replaced by blanks, connectors::GatewayLineText, so no text can
// start a line of its own):
//   X-Tnef-Attach:
//   ReturnAddr:<the notice's return address>
//   MAIL FROM:<sender>              or MAIL FROM:EX:<notice sender>
//   RCPT TO:<written address>       per recipient of Exchange (code 10)
//   DATA:
//   X-Message-Class:<IPM.NOTE.FAX[.SENT|.PREVIEW|.REJECTED]>
//   Date:Www, DD Mon YYYY HH:MM:SS UT          (the message time in UTC)
//   From:<the sender of MAIL FROM>
//   TO:/CC:/BCC:<written address>   per recipient of copy type 0/1/2
//   <empty line>
//   Subject:, Priority:, Importance:, ReadReceipt:, DeliveryRequest:
//   QSMessageID:, QSMessageStatus:, QSAddrNum:, QSAddrStatus:  (with an id)
//   ----beginbody:<size + 2> ... CR LF CR LF ----endbody     the first file
//                                                             when it is text
//   ----beginattach:<name>:<size> ... CR LF ----endattach    every other file
// A block's count is the file's size on disk, and exactly that many bytes
// follow.  A first file that is not text gets an empty body block first.
//
// PutTheMessage writes IN/TGW?????.NEW (created new, exclusive) and gives
// it the type text's extension ("TMP" when empty) only when it is whole;
// the Exchange side takes only that extension, so it never reads half a
// file.  A message without recipients, or with a recipient whose address
// is empty, writes nothing (0).  The message's files are deleted only
// after the final rename succeeded; on any failure the ".NEW" file is
// removed and the files stay (0), so the router can report the failure
// and nothing is lost.
//
// Notices (kinds other than 0 and 4) read the router's delivery report
// (the message's first file, lines "label : value") with the labels of
// the message table's [key] section: its directory is MGW.INI [MGW32]
// Directory, else the program directory; its name MsgTableFileName of
// Driver.ini [intl] sLanguage (msgkit/msgtablename.h).
//
// Option lists: a message whose result tag (Result.Remark) is "$Cover$",
// "$Letter$" or "$CorvID$" (any case) carries no mail: each of its files
// named "*.ini" replaces cover.ini, letter.ini or userlist.ini in the
// gateway path in one step (platform::RenameOver; a later one wins), and
// all its files are deleted.
//
// Thread safety: used by the driver's thread.
#pragma once

#include <cstdint>
#include <string>

class CMessage;
class CViaexch;
namespace platform {
class File;
}

namespace exclink {

// Results of ReadResultReport.
inline constexpr int kReportUnread = 0;    // no report, or cut short
inline constexpr int kReportRejected = 1;  // a status code line
inline constexpr int kReportNoNumber = 2;  // no fax-number line after the party
inline constexpr int kReportPreview = 3;   // party and fax number, no status

// Writes `message` into IN/ (see the top): 1, or 0 when nothing was
// written.
int PutTheMessage(CViaexch& driver, CMessage& message);

// Writes the "RCPT TO" (selection -1: recipients of code 10), "TO" (0),
// "CC" (1) or "BCC" (2) lines.  0 when the message has no recipient or a
// selected one has no address (then nothing may be sent), or a write
// failed; else 1.  Recipients of address type 3 and copy type 0 that
// belong to Exchange are queued in driver.AddressQueue by the "RCPT TO"
// pass and written from the queue, in the same order, by the "TO" pass.
int WriteRecipientLines(CViaexch& driver, CMessage& message, int selection, platform::File* file);

// The first recipient's written address: 1 with *out set, 0 when there is
// none.
int MakeNoticeSender(CViaexch& driver, CMessage& message, std::string* out);

// Reads the delivery report (the message's first file): one of the
// results above, with the original subject and the return address
// (recipient + "@" + fax number) when found.
int ReadResultReport(CViaexch& driver, CMessage& message, std::string* subject,
                     std::string* returnAddress);

// Writes `header`, then the `size` bytes of the file at `path` (text:
// through the service's conversion).  0 when the file cannot be opened or
// its size on disk is not `size` (no byte is written then), or a write
// failed.
int WriteFilePart(CViaexch& driver, platform::File* file, const std::string& path, bool text,
                  std::int64_t size, const std::string& header);

// "Www, DD Mon YYYY HH:MM:SS UT" for `time` (seconds since 1970, shown in
// UTC); a time in 1970 (unset) takes today's date with its time of day.
void MakeMHSDate(std::string* out, std::int64_t time);

// Stores the option lists of `message` (see the top).
void StoreOptionLists(CViaexch& driver, CMessage& message, const std::string& tag);

}  // namespace exclink
