/*
 * Turns a message into one text file in the gateway's format: envelope lines, header lines, then
 * one block per file. PutTheMessage drives the work. A message whose result remark is an option
 * list tag is diverted to StoreOptionLists and produces no such file; otherwise the text goes to a
 * temporary file that is renamed once it is complete and closed. For notices, the result report
 * read from the first file decides the message class and the return address. The recipient passes
 * share the driver's AddressQueue, so the "RCPT TO" pass must come before the "TO" pass.
 */
#include "connectors/exclink/exchwrite.h"

#include <array>
#include <vector>

#include "connectors/common/gatewaycommon.h"
#include "connectors/common/gatewayprogram.h"
#include "connectors/common/reportlabels.h"
#include "connectors/exclink/exchaddress.h"
#include "connectors/exclink/viaexch.h"
#include "msgkit/correspondent.h"
#include "msgkit/filehelpers.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/profile.h"

namespace exclink {
namespace {

constexpr std::size_t kLabelBytes = 256;
constexpr int kReportLineLength = 256;
constexpr std::size_t kTextPiece = 511;
constexpr int kFaxSideVia = 23;
// Longest record name that is written as it stands.
constexpr std::size_t kLongestName = 12;

// Changes only A to Z, so the result does not depend on the locale and bytes above 127 stay as
// they are.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The text after the first " : " of a report line.
std::string ReportValue(const std::string& line) {
  // Later separators stay in the value: "Fax : 12 : 3" gives "12 : 3". A line without " : " gives
  // "".
  const std::size_t at = line.find(" : ");
  return at == std::string::npos ? std::string() : line.substr(at + 3);
}

std::string DriverIni(const CViaexch& driver) { return connectors::DriverIniPath(driver.Service); }

// One header line: the keyword and the text as one line of the file.
bool PutLine(CViaexch& driver, platform::File* file, const std::string& line) {
  return driver.OemPutaline(connectors::GatewayLineText(line), file);
}

// Writes the text as it stands, without PutLine's conversion, so the literals passed in carry
// their own CR LF. The text ends at its first NUL.
bool PutRaw(platform::File* file, const char* bytes) { return file->Write(std::string_view(bytes)); }

// The option list a result tag stands for; "" for a message that is mail.
std::string OptionListName(const std::string& tag) {
  const std::string lower = Lower(tag);
  if (lower == "$cover$") return "cover.ini";
  if (lower == "$letter$") return "letter.ini";
  if (lower == "$corvid$") return "userlist.ini";
  return "";
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t days, int* year, int* month, int* day) {
  // Moves day 0 to 1 March of year 0, so a leap day falls at the end of the counted year. Day 0
  // becomes 719468: era 4, day of era 135080, year of era 369, day of year 306, month index 10.
  // That gives day 1, month 1 and, with one year added for January and February, 1970.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  *day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  *month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  *year = static_cast<int>(yoe + era * 400 + (*month <= 2 ? 1 : 0));
}

// Rounds towards minus infinity where "/" rounds towards zero: -1 by 86400 gives -1, not 0. The
// seconds left over in MakeMHSDate thus stay between 0 and 86399 for times before 1970 too.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

void MakeMHSDate(std::string* out, std::int64_t time) {
  // Starts with Thursday because day 0, 1 January 1970, was one; the weekday index is the day
  // count modulo 7.
  static const char* const kDays[] = {"Thu, ", "Fri, ", "Sat, ", "Sun, ", "Mon, ", "Tue, ", "Wed, "};
  static const char* const kMonths[] = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                        "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};
  std::int64_t days = FloorDiv(time, 86400);
  const std::int64_t seconds = time - days * 86400;
  int year, month, day;
  CivilFromDays(days, &year, &month, &day);
  // A time that falls in 1970, such as an unset 0, gets today's date. The time of day was taken
  // before this and is kept, so 0 gives today at 00:00:00. The new day count also feeds the
  // weekday below.
  if (year == 1970) {
    days = FloorDiv(platform::CurrentClock().Now(), 86400);
    CivilFromDays(days, &year, &month, &day);
  }
  const int weekday = static_cast<int>(((days % 7) + 7) % 7);
  char text[64];
  std::snprintf(text, sizeof text, "%s%02d %s%04d %02d:%02d:%02d UT", kDays[weekday], day,
                kMonths[month - 1], year, static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
  *out = text;
}

// Takes the first recipient's address as the sender of a notice. Returns 0 and leaves *out
// untouched when there is no recipient or no address can be written for it.
int MakeNoticeSender(CViaexch& driver, CMessage& message, std::string* out) {
  if (message.Recipients.empty()) return 0;
  const std::string written =
      WrittenAddress(*message.Recipients.front(), driver.AliasFlag, driver.MsFormat);
  if (written.empty()) return 0;
  *out = written;
  return 1;
}

// Writes one line per recipient that belongs to the pass: selection -1 is "RCPT TO", 0 "TO", 1
// "CC" and 2 "BCC"; other values would index outside the table. Returns 0 for a message without
// recipients, for a recipient whose address comes out empty and for a failed write. A pass that
// merely selects nobody succeeds.
int WriteRecipientLines(CViaexch& driver, CMessage& message, int selection, platform::File* file) {
  if (message.Recipients.empty()) return 0;
  static const std::array<const char*, 4> kKeywords = {"RCPT TO", "TO", "CC", "BCC"};
  const std::string keyword = kKeywords[static_cast<std::size_t>(selection + 1)];
  for (const auto& recipient : message.Recipients) {
    // The "RCPT TO" pass goes by Via and ignores the copy type; the other passes go by copy type
    // and ignore Via.
    const bool taken =
        selection == -1 ? recipient->Via == MVIA_EXCHANGE : recipient->CopyType == selection;
    if (!taken) continue;
    // Marks the recipients that both the -1 and the 0 pass select. The two passes must use the
    // same test and the same recipient order, since the queue holds bare addresses with nothing to
    // tell whose they are.
    const bool queued = recipient->AddressType == 3 && recipient->Via == MVIA_EXCHANGE &&
                        recipient->CopyType == 0;
    if (recipient->AddressType == 3 && selection > 0) continue;  // no CC or BCC line
    std::string address = WrittenAddress(*recipient, driver.AliasFlag, driver.MsFormat);
    if (address.empty()) return 0;
    if (queued && selection == -1) {
      driver.AddressQueue += "adr=" + address;
    } else if (queued && selection == 0) {
      // The address the "RCPT TO" pass queued for this recipient.
      if (!driver.AddressQueue.starts_with("adr=")) return 0;
      // Takes the oldest entry off the front. With "adr=Aadr=B" the address becomes "A" and
      // "adr=B" remains; the last entry empties the queue.
      const std::size_t next = driver.AddressQueue.find("adr=", 4);
      address = driver.AddressQueue.substr(4, next == std::string::npos ? std::string::npos : next - 4);
      driver.AddressQueue.erase(0, next == std::string::npos ? std::string::npos : next);
    }
    if (!PutLine(driver, file, keyword + ":" + address)) return 0;
  }
  const std::string ini = DriverIni(driver);
  platform::WriteProfileString(ini, "Exchange", "Remote",
                               std::to_string(platform::ReadProfileInt(ini, "Exchange", "Remote", 0)));
  return 1;
}

// Reads subject, party and number from the report in the message's first file. Both outputs are
// cleared first, so the return address is "" unless the number line was found. Example: after
// "Smith" as party and "123" as number, it is "Smith@123".
int ReadResultReport(CViaexch& driver, CMessage& message, std::string* subject,
                     std::string* returnAddress) {
  subject->clear();
  returnAddress->clear();
  const connectors::ReportLabels labels = connectors::ReadReportLabels(
      connectors::ResultReportTable(DriverIni(driver), 128, 128), kLabelBytes);
  const std::string& subjectLabel = labels.subject;
  const std::string& numberLabel = labels.faxNumber;
  const std::string& partyLabel = labels.recipient;
  const std::string& statusLabel = labels.statusCode;

  if (message.Files.empty()) return kReportUnread;
  platform::File file;  // closed when it goes, on every path
  if (driver.OpenWithRetry(&file, message.Files.front()->Path) != 0) return kReportUnread;
  std::string line;
  bool rejected = false;
  // Skips ahead to the subject or party line. A status line counts as a rejection only if it comes
  // before that line. Reaching the end of the file first makes the report unread.
  for (;;) {
    if (connectors::ReadGatewayLine(&file, line, kReportLineLength) < 0) return kReportUnread;
    if (line.starts_with(subjectLabel) || line.starts_with(partyLabel)) break;
    if (line.starts_with(statusLabel)) rejected = true;
  }
  if (line.starts_with(subjectLabel)) {
    *subject = ReportValue(line);
    if (connectors::ReadGatewayLine(&file, line, kReportLineLength) < 0) return kReportUnread;
  }
  std::string party;
  // The party line may be absent, which leaves the name empty, but the line in its place is used
  // up all the same: the number is expected on the line after it.
  if (line.starts_with(partyLabel)) party = ReportValue(line);
  if (connectors::ReadGatewayLine(&file, line, kReportLineLength) < 0) return kReportUnread;
  if (!line.starts_with(numberLabel)) return kReportNoNumber;
  *returnAddress = party + "@" + ReportValue(line);
  return rejected ? kReportRejected : kReportPreview;
}

// Writes the header line and then the file's bytes. Returns 0 both when nothing was written and
// when the block broke off; the caller tells these apart by the output position. The opening and
// the length check must therefore stay ahead of the header.
int WriteFilePart(CViaexch& driver, platform::File* file, const std::string& path, bool text,
                  std::int64_t size, const std::string& header) {
  platform::File in;
  if (text) {
    if (OpenRead(&in, path) != 0) return 0;
  } else {
    const bool exclusive =
        platform::ReadProfileInt(DriverIni(driver), "Exchange", "ShareExclusive", 0) == 1;
    if (in.Open(path, platform::FileAccess::read,
                exclusive ? platform::FileShare::exclusive : platform::FileShare::compat) !=
        platform::FileCause::none)
      return 0;
  }
  // The count in the header must be the bytes that follow.
  if (in.Length() != size) return 0;
  if (!PutLine(driver, file, header)) return 0;
  std::vector<char> piece(kTextPiece);
  std::int64_t left = size;
  // Copies in pieces of at most 511 bytes: 1200 bytes go as 511, 511 and 178. Text is converted
  // piece by piece. A file that ends before its announced size stops the copy with 0.
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(left, kTextPiece));
    const long long got = in.Read(piece.data(), want);
    if (got <= 0) return 0;
    std::string bytes(piece.data(), static_cast<std::size_t>(got));
    if (text) driver.OemAnsiConvert(&bytes);
    if (!file->Write(bytes)) return 0;
    left -= got;
  }
  return 1;
}

// Moves the message's option list to the gateway directory under the fixed name for its tag.
// Without a service or with another tag nothing happens and the files stay.
void StoreOptionLists(CViaexch& driver, CMessage& message, const std::string& tag) {
  const std::string target = OptionListName(tag);
  if (driver.Service == nullptr || target.empty()) return;
  const std::string path = platform::JoinPath(driver.Service->GatewayPath, target);
  for (const auto& item : message.Files) {
    const std::string name = Lower(item->Name.empty() ? FindFileName(item->Path) : item->Name);
    // Searching from position 1 demands at least one character before ".ini". If several files
    // match, each replaces the one before, so the last one remains.
    if (name.find(".ini", 1) == std::string::npos) continue;
    std::string resolved;
    platform::ResolveExistingPath(item->Path, &resolved);
    // In one step, so the Exchange side's forms always find a whole list;
    // a list on another file system is copied into place whole.
    if (!platform::RenameOver(resolved, path)) {
      std::string bytes;
      if (platform::ReadWholeFile(resolved, &bytes)) platform::ReplaceFileContents(path, bytes);
    }
  }
  for (const auto& item : message.Files) platform::DeleteFile(item->Path);
}

// Returns 1 when the message was handed over or was an option list, 0 when no file was produced.
// The source files are deleted only after the final rename, so a failed message can be tried
// again.
int PutTheMessage(CViaexch& driver, CMessage& message) {
  if (driver.Service == nullptr) return 0;
  const CService& service = *driver.Service;
  const std::string& tag = message.Result.Remark;
  if (!OptionListName(tag).empty()) {
    StoreOptionLists(driver, message, tag);
    return 1;
  }

  platform::File file;
  std::string temporary;
  if (connectors::CreateMHSFile(service, "NEW", &file, &temporary) != 0) return 0;
  // From here on every failure removes the temporary file and keeps the
  // message's files.
  auto fail = [&]() {
    file.Close();
    platform::DeleteFile(temporary);
    return 0;
  };

  std::string messageClass = message.Status == 0 ? "IPM.NOTE.FAX.SENT" : "IPM.NOTE.FAX";
  // Only these statuses carry a result report to be read. If the report is unread, the class set
  // above and the ordinary sender remain.
  const bool notice = message.Status != 0 && message.Status != 4;
  bool noticeSender = false;
  std::string reportSubject, returnAddress;
  if (notice) {
    switch (ReadResultReport(driver, message, &reportSubject, &returnAddress)) {
      case kReportPreview:
        messageClass = "IPM.NOTE.FAX.PREVIEW";
        noticeSender = true;
        break;
      case kReportNoNumber:
        messageClass = "IPM.NOTE.FAX.REJECTED";
        break;
      case kReportRejected:
        messageClass = "IPM.NOTE.FAX.REJECTED";
        noticeSender = true;
        break;
      default:
        break;
    }
    const std::string& station = message.Result.MessageClass;
    const std::size_t at = returnAddress.find('@');
    // Puts the station before the first "@": "Smith@123" with station "A1" becomes
    // "Smith[A1]@123". An empty return address stays empty.
    if (!station.empty() && at != std::string::npos)
      returnAddress = returnAddress.substr(0, at) + "[" + station + "]" + returnAddress.substr(at);
  }

  std::string sender;
  if (noticeSender) {
    std::string first;
    sender = "EX:" + (MakeNoticeSender(driver, message, &first) ? first : std::string());
  } else {
    // The message must have a sender here, as the pointer is used unchecked. The name stands in
    // when the address is empty.
    const CCorrespondent& own = *message.GetSender();
    sender = own.Address.empty() ? own.Name : own.Address;
  }

  std::string date;
  MakeMHSDate(&date, message.DateTime);
  static const char* const kPriority[] = {"Non-Urgent", "Normal", "Urgent"};
  static const char* const kImportance[] = {"Low", "Normal", "High"};
  // Indexes both tables below, so anything outside 0 to 2 becomes 1, "Normal".
  const int priority = message.Priority >= 0 && message.Priority <= 2 ? message.Priority : 1;
  const char* readReceipt = "0";
  const char* deliveryRequest = "0";
  // Receipts are requested only if ViaOut is set to something other than kFaxSideVia; a missing
  // entry counts as equal. Requests 1 and 2 ask for both receipts, 3 for the read receipt alone.
  if (platform::ReadProfileInt(DriverIni(driver), "VidavadOza", "ViaOut", kFaxSideVia) != kFaxSideVia) {
    if (message.ReceiptRequest == 1 || message.ReceiptRequest == 2) readReceipt = deliveryRequest = "1";
    if (message.ReceiptRequest == 3) readReceipt = "1";
  }

  driver.AddressQueue.clear();
  // The chain stops at the first failure, and its order is the order of the lines in the file.
  // Pass -1 fills AddressQueue and pass 0 empties it. The queue is cleared on both sides so that
  // no address leaks into another message.
  bool ok = PutLine(driver, &file, "X-Tnef-Attach:") &&
            PutLine(driver, &file, "ReturnAddr:" + returnAddress) &&
            PutLine(driver, &file, "MAIL FROM:" + sender) &&
            WriteRecipientLines(driver, message, -1, &file) == 1 && PutRaw(&file, "DATA:\r\n") &&
            PutLine(driver, &file, "X-Message-Class:" + messageClass) &&
            PutLine(driver, &file, "Date:" + date) && PutLine(driver, &file, "From:" + sender) &&
            WriteRecipientLines(driver, message, 0, &file) == 1 &&
            WriteRecipientLines(driver, message, 1, &file) == 1 &&
            WriteRecipientLines(driver, message, 2, &file) == 1;
  driver.AddressQueue.clear();
  if (!ok) return fail();
  ok = PutLine(driver, &file, "") && PutLine(driver, &file, "Subject:" + message.Subject) &&
       PutLine(driver, &file, std::string("Priority:") + kPriority[priority]) &&
       PutLine(driver, &file, std::string("Importance:") + kImportance[priority]) &&
       PutLine(driver, &file, std::string("ReadReceipt:") + readReceipt) &&
       PutLine(driver, &file, std::string("DeliveryRequest:") + deliveryRequest);
  if (ok && !message.QSMessageID.empty())
    ok = PutLine(driver, &file, "QSMessageID:" + message.QSMessageID) &&
         PutLine(driver, &file, "QSMessageStatus:" + message.QSMessageStatus) &&
         PutLine(driver, &file, "QSAddrNum:" + message.QSAddrNum) &&
         PutLine(driver, &file, "QSAddrStatus:" + message.QSAddrStatus);
  if (!ok) return fail();

  std::vector<std::string> written;
  bool first = true;
  for (const auto& item : message.Files) {
    // Only the first file can be the body, and only if it is text. Later text files go out as
    // attachments, byte for byte. If the first file is not text, an empty body block is written
    // ahead of it.
    const bool body = first && item->Type == FILE_TEXT;
    if (first && !body && !PutRaw(&file, "----beginbody:0\r\n\r\n\r\n----endbody\r\n\r\n")) return fail();
    first = false;
    const std::int64_t size = platform::FileSize(item->Path);
    if (size <= 0) continue;
    std::string name = item->Name;
    if (name.empty() || name.size() > kLongestName) name = FindFileName(item->Path);
    // The body count is two more than the file size, matching the first CR LF written after the
    // text: 100 bytes are announced as 102. An attachment's count is its exact size.
    const std::string header = body ? "----beginbody:" + std::to_string(size + 2)
                                    : "----beginattach:" + name + ":" + std::to_string(size);
    const std::int64_t before = file.Position();
    if (WriteFilePart(driver, &file, item->Path, body, size, header) == 0) {
      // A file that cannot be opened gets no block; one that failed half
      // way through its block spoils the file.
      if (file.Position() != before) return fail();
      continue;
    }
    if (!PutRaw(&file, body ? "\r\n\r\n----endbody\r\n" : "\r\n----endattach\r\n")) return fail();
    // Remembers only files that went into the message; empty ones and those that could not be
    // opened are not deleted at the end.
    written.push_back(item->Path);
  }
  // Closing can still report a failed write, so the result is checked before the file gets its
  // final name.
  if (file.Close() != platform::FileCause::none) {
    platform::DeleteFile(temporary);
    return 0;
  }
  std::string final;
  const std::string ext = service.TypeExtension.empty() ? "TMP" : service.TypeExtension;
  if (connectors::RenameToMHSPath(service, temporary, ext, &final) != 0) {
    platform::DeleteFile(temporary);
    return 0;
  }
  for (const std::string& path : written) platform::DeleteFile(path);
  return 1;
}

}  // namespace exclink
