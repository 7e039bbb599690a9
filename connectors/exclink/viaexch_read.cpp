// CViaexch: reading the gateway messages of OUT/.
//
// A message file is a text of LF-ended lines (CR and every other byte
// below 32 dropped) with byte blocks embedded after their marker lines.
// Each line is tested as read, for its keyword at the very start (letter
// case as written), and its value is taken from the line after the
// service's character conversion.  Blocks ("----beginbody:<n>",
// "----beginattach:<name>:<n>", "----beginattachRtf:<name>:<n>") are
// copied by their byte count into new files of the work directory; a
// block is never read as lines, so bytes inside an attachment cannot pass
// for header lines.  A block whose copy cannot be made abandons the
// message: nothing is read, its work files go, the gateway file stays for
// a later poll.
#include <algorithm>
#include <array>

#include "connectors/common/faxuserlist.h"
#include "connectors/common/gatewaycommon.h"
#include "connectors/common/gatewayprogram.h"
#include "connectors/exclink/configrequests.h"
#include "connectors/exclink/viaexch.h"
#include "msgkit/correspondent.h"
#include "msgkit/fileitem.h"
#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/passjournal.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/clock.h"
#include "platform/profile.h"

using platform::File;
using platform::FileCause;

namespace {

// Longest header line kept; the rest of a longer line is skipped.
constexpr int kHeaderLineLimit = 1024;
// Longest report detail line.
constexpr int kDetailLineLimit = 258;
constexpr std::size_t kPiece = 512;
constexpr int kRtfRefused = 61536;
constexpr int kExchange2000 = 2000;

bool Holds(const std::string& text, std::string_view what) {
  return text.find(what) != std::string::npos;
}

std::string From(const std::string& text, std::size_t position) {
  return position < text.size() ? text.substr(position) : "";
}

// The text before its first `separator` (the whole text without one).
std::string CutBefore(const std::string& text, std::string_view separator) {
  const std::size_t at = text.find(separator);
  return at == std::string::npos ? text : text.substr(0, at);
}

// A work file's extension from a gateway-named file: letters and digits
// only, at most eight; "" when none is left.
std::string WorkExtension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return "";
  std::string ext;
  for (char c : name.substr(dot + 1))
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) ext += c;
  if (ext.size() > 8) ext.resize(8);
  return ext;
}

// Reads the decimal number of `text` (digits only); false for none.
bool ParseCount(const std::string& text, long* count) {
  if (text.empty() || text.size() > 10) return false;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *count = value;
  return true;
}

// The part of a part of the send time, or -1 when it is no number.
int Field(const std::string& value, std::size_t at, std::size_t length) {
  if (at + length > value.size()) return -1;
  int number = 0;
  for (std::size_t i = at; i < at + length; ++i) {
    if (value[i] < '0' || value[i] > '9') return -1;
    number = number * 10 + (value[i] - '0');
  }
  return number;
}

// The fields a fetch fills, copied between the router's message and the
// message a gateway file is read into.
void CopyFetchedFields(const CMessage& from, CMessage* to) {
  to->Priority = from.Priority;
  to->ReceiptRequest = from.ReceiptRequest;
  to->DateTime = from.DateTime;
  to->OffPeak = from.OffPeak;
  to->Subject = from.Subject;
  to->Letterhead = from.Letterhead;
  to->CoverSheet = from.CoverSheet;
  to->QSMessageID = from.QSMessageID;
  to->Preview = from.Preview;
  to->Sender = from.Sender;
}

}  // namespace

int CViaexch::IsRtfUsed() {
  return platform::ReadProfileInt(DriverIni(), "General", "RTF_Used", 0) != 0 ? 1 : 0;
}

void CViaexch::ParsePriority(const std::string& text) {
  if (reading_ == nullptr) return;
  const std::string upper = msgkit::AnsiUpper(connectors::TrimBlanks(text));
  if (upper == "LOW" || upper == "NON-URGENT" || upper == "BACKGROUND")
    reading_->Priority = 0;
  else if (upper == "HIGH" || upper == "URGENT")
    reading_->Priority = 2;
  else
    reading_->Priority = 1;
}

void CViaexch::SetSendTime(const std::string& value) {
  if (reading_ == nullptr || value.empty()) return;
  if (value == "OFFPEAK") {
    reading_->OffPeak = 1;
    return;
  }
  int year = -1, month = -1, day = -1, hour = -1, minute = -1;
  if (Holds(value, "-")) {
    day = Field(value, 0, 2);
    month = Field(value, 3, 2);
    year = Field(value, 6, 4);
    hour = Field(value, 11, 2);
    minute = Field(value, 14, 2);
  } else if (Holds(value, "/")) {
    year = Field(value, 0, 4);
    month = Field(value, 5, 2);
    day = Field(value, 8, 2);
    hour = Field(value, 11, 2);
    minute = Field(value, 14, 2);
  }
  const platform::LocalTime now = platform::ToLocalTime(platform::CurrentClock().Now());
  if (year < 1970 || year > 2999) year = now.year;
  if (month < 1 || month > 12) month = now.month;
  if (day < 1 || day > 31) day = now.day;
  if (hour < 0 || hour > 23) hour = now.hour;
  if (minute < 0 || minute > 59) minute = now.minute;
  int second = 0;
  // A day the month does not have (31-02) means now, never a day of the
  // next month.
  if (CheckFixDate(&year, &month, &day, &hour, &minute, &second) == 0) second = 0;
  const std::int64_t time = platform::FromLocalTime(year, month, day, hour, minute, second);
  if (time >= 0) reading_->DateTime = time;
}

long CViaexch::CopyMsgFile(File* file, const std::string& target, long count, bool text,
                           bool* failed) {
  if (failed != nullptr) *failed = false;
  File out;
  if (OpenWrite(&out, target) != 0) {
    if (failed != nullptr) *failed = true;
    return 0;
  }
  std::array<char, kPiece> buffer{};
  long written = 0;
  bool ok = true;
  while (written < count) {
    const std::size_t want = std::min<std::size_t>(kPiece, static_cast<std::size_t>(count - written));
    const long long got = file->Read(buffer.data(), want);
    if (got <= 0) break;
    std::string piece(buffer.data(), static_cast<std::size_t>(got));
    if (text) OemAnsiConvert(&piece);
    ok = out.Write(piece) && ok;
    written += static_cast<long>(got);
    if (static_cast<std::size_t>(got) < want) break;
  }
  if (out.Close() != FileCause::none) ok = false;
  if (!ok && failed != nullptr) *failed = true;
  return ok ? written : 0;
}

void CViaexch::ReadFilePart(File* file, const std::string& marker, int kind) {
  if (reading_ == nullptr) return;
  const std::size_t last = marker.rfind(':');
  long count = 0;
  if (last == std::string::npos || !ParseCount(marker.substr(last + 1), &count)) return;
  std::string ext = "txt";
  std::string name;
  FILETYPE type = FILE_TEXT;
  if (kind != 0) {
    const std::string head = marker.substr(0, last);
    const std::size_t first = head.find(':');
    if (first == std::string::npos) return;
    if (!connectors::MailFileName(head.substr(first + 1), &name)) name = "attachment";
    type = connectors::AttachmentFileType(name);
    // The work file's name never carries what the extension holds beyond
    // letters and digits; without one it is named by its type.
    ext = WorkExtension(name);
    if (ext.empty()) ext = type == FILE_TEXT ? "txt" : "bin";
  }
  const long long start = file->Position();
  std::string target;
  bool failed = !MakeFileName(target, ext);
  long copied = 0;
  if (!failed) {
    readCopies_.push_back(target);
    copied = CopyMsgFile(file, target, count, kind == 0, &failed);
  }
  if (failed) {
    // No copy could be made: the block is passed over by its count, never
    // read as lines, and the message is not taken.
    file->Seek(start + count, File::From::begin);
    readAbandoned_ = true;
    return;
  }
  if (copied == 0) {
    platform::DeleteFile(target);
    readCopies_.pop_back();
    return;
  }
  auto* item = new CFileItem;
  if (kind == 0) {
    item->PutItem(target, FindFileName(target), "", copied, FILE_TEXT, 0);
    reading_->AddFileHead(item);
    readBody_ = item;
    return;
  }
  item->PutItem(target, name, "", copied, type, 0);
  if (kind == 1) {
    reading_->AddFile(item);
    return;
  }
  // The RTF body.
  if (BodyFormat == 2 && Is_Rtf_Format(target, 0) == 0) BodyFormat = 0;
  if (BodyFormat == 1 || BodyFormat == 2) {
    reading_->AddFile(item);
    // The RTF body replaces the text body, and only that: a message
    // without one keeps every other file.
    auto body = std::find_if(reading_->Files.begin(), reading_->Files.end(),
                             [&](const auto& file) { return file.get() == readBody_; });
    if (body != reading_->Files.end()) {
      const std::string path = (*body)->Path;
      reading_->Files.erase(body);
      --reading_->FileCount;
      readBody_ = nullptr;
      platform::DeleteFile(path);
      readCopies_.erase(std::remove(readCopies_.begin(), readCopies_.end(), path), readCopies_.end());
    }
    return;
  }
  delete item;
  platform::DeleteFile(target);
  readCopies_.pop_back();
}

void CViaexch::AddReportNote(int kind, File* file, const std::string& line, bool readNext) {
  if (reading_ == nullptr) return;
  static constexpr unsigned kFirst[] = {61493, 61494, 61496, 61497};
  static constexpr const char* kFirstText[] = {
      "Your message was not sent to ", "Your message was sucessfully sent to ",
      "Your message was read by ", "Your message was not read by "};
  if (kind < 1 || kind > 4) return;
  auto label = [](unsigned id, const char* fallback) {
    std::string text = GetString(id);
    return text.empty() ? std::string(fallback) : text;
  };
  auto part = [](const std::string& text) {
    const std::size_t colon = text.find(':');
    return colon == std::string::npos ? text : text.substr(colon);
  };
  std::string converted = line;
  OemAnsiConvert(&converted);
  std::string text = label(kFirst[kind - 1], kFirstText[kind - 1]) + part(converted);
  if (readNext) {
    std::string detail;
    if (connectors::ReadGatewayLine(file, detail, kDetailLineLimit) < 0) detail.clear();
    OemAnsiConvert(&detail);
    text += "\r\n" + (kind == 1 ? label(61495, " for the following reason: ") : label(61498, " at ")) +
            part(detail);
  }
  // The line and its detail are converted already: converted once more,
  // text outside ASCII would be changed twice.
  std::string target;
  if (text.empty() || !MakeFileName(target, "TXT")) return;
  File out;
  bool ok = OpenWrite(&out, target) == 0 && out.Write(text);
  if (out.IsOpen() && out.Close() != FileCause::none) ok = false;
  if (!ok) {
    platform::DeleteFile(target);
    return;
  }
  readCopies_.push_back(target);
  auto* item = new CFileItem;
  item->PutItem(target, "NOTE", "", static_cast<long>(text.size()), FILE_TEXT, 0);
  reading_->AddFileHead(item);
}

CViaexch::ReadOutcome CViaexch::ReadGatewayFile(const std::string& path, CMessage* mail,
                                                int* result) {
  *result = 0;
  File file;
  // One attempt: a file still held by its writer is tried at the next poll.
  if (file.Open(path, platform::FileAccess::read, platform::FileShare::exclusive,
                platform::FileCreate::openRegular) != FileCause::none)
    return ReadOutcome::kNotOpened;

  reading_ = mail;
  readBody_ = nullptr;
  readCopies_.clear();
  readAbandoned_ = false;
  const int rtfUsed = IsRtfUsed();
  BodyFormat = rtfUsed ? 2 : 0;
  int outcome = 1;
  bool optionsByMessage = false;
  bool dropped = false;
  std::string envelope;
  std::string account;
  bool accountRefused = false;
  const exclink::AddressSettings settings = AddressSettings();

  std::string raw;
  int length = 0;
  while (!dropped && !readAbandoned_ &&
         (length = connectors::ReadGatewayLine(&file, raw, kHeaderLineLimit)) >= 0) {
    if (Holds(raw, "MAPIMAIL.DAT:")) break;
    // A block line cut at the limit has lost its byte count: its block
    // could only be read as lines, so the message is not taken.
    if (length >= kHeaderLineLimit && raw.starts_with("----begin")) {
      readAbandoned_ = true;
      break;
    }
    std::string line = raw;
    OemAnsiConvert(&line);
    if (raw.starts_with("Subject")) {
      mail->Subject = From(line, 8);
      mail->Sender.Comment = mail->Subject;
    } else if (raw.starts_with("ReadReceipt")) {
      mail->ReceiptRequest = Holds(line, "1") ? 3 : 0;
    } else if (raw.starts_with("DeliveryRequest")) {
      if (Holds(line, "1")) mail->ReceiptRequest = 2;
    } else if (raw.starts_with("From")) {
      std::string value = From(line, 5);
      if (value == ".") {
        dropped = true;
        break;
      }
      if (!Holds(msgkit::AnsiUpper(raw), "/O=")) value = envelope;
      if (value.empty() || value == "." ||
          !exclink::ParseAddress(value, mail, exclink::kSenderCopy, settings, &CommaFlag)) {
        dropped = true;
        break;
      }
      CommaFlag = connectors::SplitDisplayName(&mail->Sender, settings.pseudoConverter);
      connectors::MakeCorrAddress(&mail->Sender, settings.nameOrder, CommaFlag, settings.noSharp);
    } else if (raw.starts_with("MAIL FROM")) {
      envelope = From(line, 10);
    } else if (raw.starts_with("TO")) {
      exclink::ParseAddress(From(line, 3), mail, 0, settings, &CommaFlag);
    } else if (raw.starts_with("CC")) {
      exclink::ParseAddress(From(line, 3), mail, 1, settings, &CommaFlag);
    } else if (raw.starts_with("BCC")) {
      exclink::ParseAddress(From(line, 4), mail, 2, settings, &CommaFlag);
    } else if (raw.starts_with("Importance")) {
      ParsePriority(CutBefore(From(line, 11), ";"));
    } else if (raw.starts_with("MsgFaxPriority")) {
      ParsePriority(CutBefore(From(line, 15), ";"));
    } else if (raw.starts_with("MsgFaxTimeSend")) {
      SetSendTime(From(line, 15));
    } else if (raw.starts_with("MsgPreview")) {
      mail->Preview = Holds(From(line, 11), "0") ? "NO" : "YES";
    } else if (raw.starts_with("UserOutgoingFax")) {
      if (Holds(From(line, 16), "0")) mail->Preview = "NO_OUT";
    } else if (raw.starts_with("MsgRtf")) {
      const std::string value = From(line, 7);
      if (rtfUsed) {
        if (Holds(value, "0")) BodyFormat = 0;
        else if (Holds(value, "1")) BodyFormat = 1;
        else if (Holds(value, "2")) BodyFormat = 2;
      } else if (Holds(value, "1")) {
        outcome = kRtfRefused;
      }
    } else if (raw.starts_with("MsgCover")) {
      optionsByMessage = true;
      mail->CoverSheet = line.size() < 10 ? "<None>" : CutBefore(From(line, 9), " - ");
    } else if (raw.starts_with("MsgLetter")) {
      optionsByMessage = true;
      if (line.size() > 10) mail->Letterhead = CutBefore(From(line, 10), " - ");
    } else if (raw.starts_with("UserCover")) {
      if (!optionsByMessage)
        mail->CoverSheet = line.size() < 11 ? "<None>" : CutBefore(From(line, 10), " - ");
    } else if (raw.starts_with("UserLetter")) {
      if (!optionsByMessage && line.size() > 11)
        mail->Letterhead = CutBefore(From(line, 11), " - ");
    } else if (raw.starts_with("UserAccount")) {
      const std::string value = CutBefore(From(line, 12), " - ");
      // The account picks the fax-server user the fax is sent as and is
      // registered in the fax-user list: only a fax-server user name is
      // taken; another is ignored, for the list too.
      accountRefused = !value.empty() && !exclink::IsFaxServerUserName(value);
      if (accountRefused) {
        ReportUntrusted(path + "|UserAccount",
                        "account ignored in " + path + ": not a fax-server user name");
      } else {
        account = value;
        if (!value.empty()) mail->Sender.FaxUser = value;
      }
    } else if (raw.starts_with("X-Message-ID")) {
      mail->QSMessageID = From(line, 13);
    } else if (raw.starts_with("----beginbody")) {
      ReadFilePart(&file, raw, 0);
    } else if (raw.starts_with("----beginattachRtf")) {
      ReadFilePart(&file, raw, 2);
    } else if (raw.starts_with("----beginattach")) {
      ReadFilePart(&file, raw, 1);
    } else if (raw.starts_with("Your message was not delivered to")) {
      AddReportNote(1, &file, raw, true);
    } else if (raw.starts_with("Your message was successfully delivered to")) {
      AddReportNote(2, &file, raw, true);
    } else if (raw.starts_with("Your message was not read by")) {
      AddReportNote(4, &file, raw, false);
    } else if (raw.starts_with("Your message was read by")) {
      AddReportNote(3, &file, raw, false);
    }
  }
  file.Close();
  reading_ = nullptr;

  if (dropped || readAbandoned_) {
    // The work files of a message not taken go with it.
    for (const std::string& copy : readCopies_) platform::DeleteFile(copy);
    readCopies_.clear();
    return dropped ? ReadOutcome::kDropped : ReadOutcome::kAbandoned;
  }

  // Senders of Exchange 2000 are registered in the fax-user list.
  const std::string version = OutDirectory() + "Version.dat";
  if (!accountRefused &&
      platform::ReadProfileInt(version, "Exchange Version", "Version", kExchange2000) == kExchange2000)
    connectors::UpdateMailList(UserListPath(), account, mail->Sender.Name + "@" + mail->Sender.Domain);

  if (!mail->Recipients.empty()) {
    const CCorrespondent& first = *mail->Recipients.front();
    const std::string& id = mail->QSMessageID;
    if (first.AddrNum.empty() || !(id.starts_with("/U=") || id.starts_with("00000000")))
      mail->QSMessageID.clear();
  }
  readCopies_.clear();
  *result = outcome;
  return ReadOutcome::kRead;
}

int CViaexch::GetTheMessage(const std::string& name) {
  if (Message == nullptr) return 0;
  const std::string outDir = OutDirectory();
  std::string plain;
  if (outDir.empty() || !connectors::MailFileName(name, &plain) || plain != name) return 0;
  int result = 0;
  if (ReadGatewayFile(outDir + name, Message, &result) == ReadOutcome::kDropped)
    platform::DeleteFile(outDir + name);
  return result;
}

int CViaexch::FetchGatewayFile(const std::string& name, bool keep) {
  const std::string path = OutDirectory() + name;
  // The message is read into one of its own and handed over whole, so a
  // file that makes no message leaves the router's message as it was.
  CMessage mail;
  CopyFetchedFields(*Message, &mail);
  int result = 0;
  switch (ReadGatewayFile(path, &mail, &result)) {
    case ReadOutcome::kRead:
      break;
    case ReadOutcome::kDropped:
      platform::DeleteFile(path);
      return 0;
    default:
      return 0;
  }
  auto dropCopies = [&]() {
    for (const auto& item : mail.Files) platform::DeleteFile(item->Path);
  };
  // Made durable in the pass journal before the file leaves OUT/.
  const std::string source = msgkit::PassJournal::FileSource(path);
  msgkit::PassJournal journal(*Service);
  std::string error;
  if (source.empty() || !journal.Record(&mail, {keep ? kKeptSource + source : source}, &error)) {
    dropCopies();
    return 0;
  }
  // Delivered from the journal's copy from now on: a file that cannot be
  // removed now goes when it is next met (GetNextMessage).
  if (!keep) journal.RemoveSources(mail.JournalEntry);
  CopyFetchedFields(mail, Message);
  Message->JournalEntry = mail.JournalEntry;
  Message->TakeRecipientsAndFiles(mail);
  return result;
}
