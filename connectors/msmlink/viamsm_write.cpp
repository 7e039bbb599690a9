// CViamsm: delivering a message into MS Mail through an import file.
//
// The import file is built in memory as the put program reads it: header
// lines, then groups announced by "EXT:" lines whose lengths count the
// bytes that follow, then "TEXT:<n>" and exactly n bytes of text.  Every
// length is counted over the bytes written; the code-page conversion keeps
// lengths, so the whole file is converted once before it is written.
// Texts from mail that stand on one line of the file (subject, names,
// addresses) have CR, LF and NUL blanked, so they can never start a line
// or a record of their own.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>

#include "connectors/common/gatewaycommon.h"
#include "connectors/msmlink/viamsm.h"
#include "msgkit/correspondent.h"
#include "msgkit/filehelpers.h"
#include "msgkit/fileitem.h"
#include "msgkit/inihelpers.h"
#include "msgkit/message.h"
#include "msgkit/passjournal.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/workdirs.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/profile.h"

using platform::File;

namespace {

// Shared line end, two bytes long. The literal lengths in this file, such as the 16, the 14 and
// the +2 in Record, count it that way.
const std::string kCrLf = "\r\n";

// Guards g_shortDate, which ShortDateFormat fills on first use and CViamsm::ResetShortDate
// empties. An empty optional means not read yet, so a profile value that is an empty string is
// still cached.
std::mutex g_shortDateMutex;
std::optional<std::string> g_shortDate;

// WIN.INI [Intl] sShortDate, read once per process.
std::string ShortDateFormat() {
  // The lock is held over the profile read too, so two threads cannot both fill the cache. The
  // result is returned as a copy, which stays valid after a later reset.
  std::lock_guard<std::mutex> lock(g_shortDateMutex);
  if (!g_shortDate)
    g_shortDate = platform::ReadProfileString(platform::WinIniPath(), "Intl", "sShortDate",
                                              "M/d/yy", 20);
  return *g_shortDate;
}

std::string OneLine(std::string_view text) { return connectors::GatewayLineText(text); }

// A value record: "<kind>:<n>:<key>" CR LF, then the value and CR LF (n).
std::string Record(char kind, const std::string& key, const std::string& value) {
  // The 2 added to the size is the line end after the value. Record('I', "TYPE", "2") gives
  // "I:3:TYPE", then "2": one byte of value and two of line end.
  return std::string(1, kind) + ":" + std::to_string(value.size() + 2) + ":" + key + kCrLf +
         value + kCrLf;
}

// The records of an address group, FLAGS `flags`, and `tail` after the
// tags (a LIST record or nothing).
std::string AddressGroup(const std::string& code, const std::string& word,
                         const std::string& nameValue, const char* flags,
                         const std::string& friendly, const std::string& tail) {
  // The friendly record is built first because the FNAME line before it must announce its size.
  // The 16 is the FLAGS record: 11 bytes for "I:5:FLAGS" with its line end and 5 for a flag value
  // with its own. That holds only for three-digit flags such as "128"; a shorter or longer value
  // would make both lengths wrong. The 14 of GRPTAGS is counted the same way, 11 bytes plus 3 for
  // the zero line, and leaves out `tail`.
  const std::string friendlyRecord = Record('A', "FRIENDLYNAME", friendly);
  return Record('I', "TYPE", code) + Record('A', "TYPE", word) + Record('A', "NAME", nameValue) +
         "G:" + std::to_string(friendlyRecord.size() + 16) + ":FNAME:ALIAS\r\nI:5:FLAGS\r\n" +
         flags + kCrLf + friendlyRecord + "G:14:GRPTAGS:TAGS\r\nI:3:COUNT\r\n0\r\n" + tail;
}

// An "EXT:G:<n>:<tag>" line and its group.
std::string GroupWithLine(const std::string& tag, const std::string& group) {
  // The length is that of the group alone, without the EXT line itself. A `tail` from AddressGroup
  // is part of the group and so is counted here.
  return "EXT:G:" + std::to_string(group.size()) + ":" + tag + kCrLf + group;
}

// Fills a label with blanks to five columns, the width of the indent that AppendRecipientLines
// gives to further recipients. A longer label is kept whole.
std::string Padded(std::string label) {
  if (label.size() < 5) label.append(5 - label.size(), ' ');
  return label;
}

// The size of a message's file on disk; -1 when it is missing.
long long SizeOnDisk(const CFileItem& item) { return platform::FileSize(item.Path); }

// The first file, when it is the message's text.
const CFileItem* TextItem(const CMessage& message) {
  // The text counts only in first place. A null first entry or a first file of another type means
  // the message has no text, even if a text file follows later.
  if (message.Files.empty() || !message.Files.front()) return nullptr;
  const CFileItem* first = message.Files.front().get();
  return first->Type == FILE_TEXT ? first : nullptr;
}

// The text file's lines, each ended by CR LF (a CR before an LF is the
// line's end, every other byte is kept).
std::string TextLines(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 16 + 2);
  std::size_t start = 0;
  // Each turn copies one line. "a\r\nb" becomes "a\r\nb\r\n": the last line gets a line end it did
  // not have, while input that already ends in LF gains no empty line, because start then equals
  // the size. Empty input gives empty output.
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    std::size_t stop = end == std::string::npos ? bytes.size() : end;
    // The test stop > start keeps an empty line from looking at the byte before it, which belongs
    // to the previous line or lies before the buffer. A CR at the very end of the file, with no LF
    // after it, is kept as text.
    std::size_t cut = stop > start && bytes[stop - 1] == '\r' && end != std::string::npos
                          ? stop - 1
                          : stop;
    out.append(bytes, start, cut - start);
    out += kCrLf;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

// Empties the cached format, so the next ShortDateFormat call reads WIN.INI again.
void CViamsm::ResetShortDate() {
  std::lock_guard<std::mutex> lock(g_shortDateMutex);
  g_shortDate.reset();
}

// ------------------------------------------------------------ address texts

std::string CViamsm::GetAddressType(const std::string& network) {
  // The part before the first colon, in upper case: "smtp:jane" gives "SMTP". A network without a
  // colon is "CSI", which GetTypeCode turns into "2".
  std::size_t colon = network.find(':');
  if (colon == std::string::npos) return "CSI";
  return msgkit::AnsiUpper(network.substr(0, colon));
}

// The comparison is exact, so the word has to come in upper case, as GetAddressType returns it. A
// word outside the list shares the code "2" with "CSI".
std::string CViamsm::GetTypeCode(const std::string& word) {
  if (word == "X400") return "16";
  if (word == "SNADS") return "19";
  if (word == "SMTP") return "20";
  if (word == "FAX") return "21";
  if (word == "MHS") return "22";
  return "2";
}

// Cuts at the first colon only, so later colons stay in the network: "SMTP:a:b" gives "a:b".
std::string CViamsm::StripAddressType(const std::string& network) {
  std::size_t colon = network.find(':');
  return colon == std::string::npos ? network : network.substr(colon + 1);
}

std::string CViamsm::GetRecipientName(const std::string& text, CCorrespondent* recipient) {
  // The given text is returned unchanged unless RecipLastNameFirstName is 1 and both name parts
  // are there after SplitName. Half a name would otherwise leave a stray comma.
  if (recipient == nullptr || MsMail("RecipLastNameFirstName", 0) != 1) return text;
  SplitName(recipient);
  if (recipient->Ext1.empty() || recipient->Ext2.empty()) return text;
  return recipient->Ext1 + ", " + recipient->Ext2;
}

std::string CViamsm::MakeShortName(const std::string& name, const std::string& path) {
  std::string s = name;
  // Blanks become underscores before the length is tested. That replaces byte for byte, so it does
  // not change the size.
  std::replace(s.begin(), s.end(), ' ', '_');
  std::string extension;
  if (GetExtension(name, extension) != nullptr) {
    // The name's own extension: s is the whole name with it.
    if (s.size() > 8) s = s.substr(0, 8) + "." + extension;
  } else if (GetExtension(path, extension) != nullptr) {
    // The name has no extension, so the one of the stored file is borrowed. "annual report" with a
    // path ending in .doc gives "annual_r.doc"; a name of up to 8 bytes is kept whole before the
    // dot.
    s = (s.size() > 8 ? s.substr(0, 8) : s) + "." + extension;
  } else if (s.size() > 8) {
    s.resize(8);
  }
  return s;
}

std::string CViamsm::SenderShortName(const std::string& text3) {
  std::string s = text3;
  std::size_t at = s.find('@');
  // An "@" in first place is not cut, since that would leave an empty name.
  if (at != std::string::npos && at >= 1) s.resize(at);
  std::string result;
  std::size_t comma = s.find(',');
  if (comma != std::string::npos) {
    // The initial is the byte after the comma, or after the one blank that follows it. "Doe, Jane"
    // gives "J_Doe", the same as "Jane Doe" in the branch below. With nothing after the comma the
    // initial is left out: "Doe," gives "_Doe".
    std::size_t initial = comma + 1 < s.size() && s[comma + 1] == ' ' ? comma + 2 : comma + 1;
    result = (initial < s.size() ? s.substr(initial, 1) : "") + "_" + s.substr(0, comma);
  } else if (std::size_t blank = s.find(' '); blank != std::string::npos) {
    result = s.substr(0, 1) + "_" + s.substr(blank + 1);
  } else {
    result = s;
  }
  if (result.size() > 10) result.resize(10);
  return result;
}

std::string CViamsm::WritePriority(const CMessage& message) {
  // The receipt request is tested first and wins over the priority, since the line has room for
  // one value. Priorities other than 0, 2 and 4 give an empty text, and MakeImportFile then writes
  // a bare "PRIORITY:" line.
  if (message.ReceiptRequest == 3) return "R";
  switch (message.Priority) {
    case 0: return "1";
    case 2:
    case 4: return "4";
    default: return "";
  }
}

// ------------------------------------------------------------ groups

std::string CViamsm::PutRecipientGroups(CMessage* message) {
  std::string out;
  // Two passes put all P1 groups before the first P2 group. Pass 1 takes the MS Mail recipients
  // that this file delivers to; pass 2 takes the recipients to show, whatever their connector. An
  // MS Mail recipient who is not a blind copy therefore gets one group from each pass.
  for (int pass = 1; pass <= 2; ++pass) {
    for (auto& recipient : message->Recipients) {
      if (!recipient) continue;
      const bool mail = recipient->Via == MVIA_MSMAIL;
      if (pass == 1 && !mail) continue;
      // Blind copies are delivered (TO line, P1 group) but never shown.
      if (pass == 2 && recipient->CopyType == COPY_BCC) continue;
      const std::string word = GetAddressType(recipient->Network);
      const std::string code = GetTypeCode(word);
      // A fax address keeps its lines (the reader's "|" are CR again);
      // every other text is one line.
      auto clean = [&](std::string text) {
        if (word != "FAX") return OneLine(text);
        std::replace(text.begin(), text.end(), '|', '\r');
        for (char& c : text)
          if (c == '\n' || c == '\0') c = ' ';
        return text;
      };
      const std::string text3 = clean(recipient->Address);
      const std::string network = OneLine(StripAddressType(recipient->Network));
      const std::string postOffice = OneLine(recipient->PostOffice);
      std::string address = text3;
      std::string friendly = text3;
      if (mail) {
        // EnleveAttention and EnleveMailBox are given local copies, so the recipient's own address
        // is left as it was for the second pass and for the header block.
        EnleveAttention(address, AliasFlag);
        friendly = clean(GetRecipientName(text3, recipient.get()));
        EnleveMailBox(friendly, AliasFlag);
      } else if (pass == 2) {
        // A recipient of another connector is only shown, so its NAME value holds just the first 6
        // bytes of the address, while the friendly name keeps the whole text.
        address = text3.substr(0, 6);
      }
      // The three-part name needs both network and post office. "CSI:NET", "PO" and "jane" give
      // "NET/PO/jane"; if either part is empty, the address stands alone.
      const std::string nameValue = recipient->Network.empty() || recipient->PostOffice.empty()
                                        ? address
                                        : network + "/" + postOffice + "/" + address;
      const bool list = recipient->AddressType == 4;
      if (pass == 1) {
        const std::string group =
            AddressGroup(code, word, nameValue, list ? "146" : "128", friendly,
                         recipient->CopyType == COPY_TO ? "A:4:LIST\r\nTO\r\n"
                                                        : "A:4:LIST\r\nCC\r\n");
        out += GroupWithLine(list ? "P1GROUP:ADDR" : "P1RECIP:ADDR", group);
      } else {
        const std::string group = AddressGroup(code, word, nameValue, "129", friendly, "");
        out += GroupWithLine(recipient->CopyType == COPY_TO ? "P2TO:ADDR" : "P2CC:ADDR", group);
      }
    }
  }
  return out;
}

// ------------------------------------------------------------ header block

void CViamsm::AppendRecipientLines(CMessage* message, int copyType, const std::string& label,
                                   std::string* block) {
  // The first match carries the label and the others are indented to its width. Without a match
  // nothing is written, not even the label.
  bool first = true;
  for (auto& recipient : message->Recipients) {
    if (!recipient || recipient->CopyType != copyType) continue;
    *block += (first ? Padded(label) : std::string(5, ' ')) + OneLine(recipient->Address) + kCrLf;
    first = false;
  }
}

int CViamsm::MakeHeaderBlock(CMessage* message, std::string* block) {
  // b is another name for *block. The lines added through b and those added by
  // AppendRecipientLines land in one string, in the order of the calls.
  std::string& b = *block;
  b.clear();
  b += Padded(GetString(61370)) + OneLine(message->Sender.Address) + kCrLf;
  AppendRecipientLines(message, COPY_TO, GetString(61373), block);
  AppendRecipientLines(message, COPY_CC, GetString(61375), block);
  // Blind copies stay out of the block that every recipient reads.
  b += GetString(61377) + " " + OneLine(message->Subject) + kCrLf;

  // Only a format that starts with a small "d" puts the day first: 5 March 2024 becomes
  // "05-03-2024", otherwise "2024-03-05". The default "M/d/yy" gives the second form. The texts
  // are also left in the message's DateText and TimeText.
  const platform::LocalTime t = platform::ToLocalTime(message->DateTime);
  char buffer[32];
  if (ShortDateFormat().starts_with("d"))
    std::snprintf(buffer, sizeof buffer, "%2.2d-%2.2d-%4.4d", t.day, t.month, t.year);
  else
    std::snprintf(buffer, sizeof buffer, "%4.4d-%2.2d-%2.2d", t.year, t.month, t.day);
  message->DateText = buffer;
  std::snprintf(buffer, sizeof buffer, "%2.2d:%2.2d", t.hour, t.minute);
  message->TimeText = buffer;
  b += GetString(61371) + " " + message->DateText + " " + message->TimeText + kCrLf;

  // This line is left open on purpose: its line end comes from the attachment heading, or from the
  // closing lines below when nothing is listed.
  b += GetString(61372);
  if (message->Priority == 0) b += " 1";
  else if (message->Priority == 2 || message->Priority == 4) b += " 4";

  // The files are gathered before they are written because the last name must stay open. The first
  // line end after the loop closes it and the second makes the empty line. Missing and empty files
  // are not listed, as MakeImportFile gives them no group either.
  std::vector<const CFileItem*> listed;
  const CFileItem* text = TextItem(*message);
  for (const auto& item : message->Files)
    if (item && item.get() != text && SizeOnDisk(*item) > 0) listed.push_back(item.get());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    if (i == 0) b += kCrLf + GetString(61378) + kCrLf;
    b += "     " + OneLine(listed[i]->Name);
    if (i + 1 < listed.size()) b += kCrLf;
  }
  b += kCrLf + kCrLf + GetString(61374) + kCrLf;

  // Counts line ends, not bytes; the result becomes the HEADLEN value. "AB\r\nCD\r\n" counts as 2,
  // and stepping by 2 moves past the pair just found.
  int lines = 0;
  for (std::size_t at = 0; (at = b.find(kCrLf, at)) != std::string::npos; at += 2) ++lines;
  return lines;
}

// ------------------------------------------------------------ import file

std::string CViamsm::MakeImportFile(CMessage* message) {
  const bool extended = MsMail("ExtendedFormat", 1) == 1;
  const bool shortNames = MsMail("ShortName", 0) == 1;
  const bool header = MsMail("Header", 1) == 1;
  std::string out;
  auto line = [&](const std::string& text) { out += text + kCrLf; };

  line("VERSION:" + OneLine(Service->MailVersion));
  for (auto& recipient : message->Recipients) {
    if (!recipient || recipient->Via != MVIA_MSMAIL) continue;
    std::string text3 = recipient->Address;
    EnleveAttention(text3, AliasFlag);
    const std::string& text6 = recipient->Network;
    const std::string& text4 = recipient->PostOffice;
    // The network goes into the TO line with its type, unlike in the groups. Without a post office
    // it is joined directly to the address, so "SMTP:" and "jane@x" give "TO:SMTP:jane@x".
    if (!text6.empty() && !text4.empty()) line(OneLine("TO:" + text6 + "/" + text4 + "/" + text3));
    else if (!text6.empty()) line(OneLine("TO:" + text6 + text3));
    else line(OneLine("TO:" + text3));
  }

  const CCorrespondent& sender = message->Sender;
  std::string fromName;
  // The sender takes one of three forms. Without a cover sheet text the gateway's own account
  // stands in; without a network the texts are used alone; otherwise both names carry network and
  // post office, and the group's name is shortened by SenderShortName.
  if (sender.CoverSheet.empty()) {
    const std::string own = OneLine(Service->Organisation + "/" + Service->Site + "/" +
                                    Service->Account);
    line("FROM:" + own);
    // The gateway's own name, with its line end counted in the value.
    fromName = own + kCrLf;
  } else if (sender.Network.empty()) {
    line("FROM:" + OneLine(sender.CoverSheet));
    fromName = OneLine(sender.Address);
  } else {
    line(OneLine("FROM:" + sender.Network + "/" + sender.PostOffice + "/" + sender.CoverSheet));
    fromName = OneLine(sender.Network + "/" + sender.PostOffice + "/" +
                       SenderShortName(sender.Address));
  }

  const platform::LocalTime t = platform::ToLocalTime(message->DateTime);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "DATE:%4.4d-%2.2d-%2.2d", t.year, t.month, t.day);
  line(buffer);
  std::snprintf(buffer, sizeof buffer, "TIME:%2.2d:%2.2d", t.hour, t.minute);
  line(buffer);
  std::string subject = OneLine(message->Subject);
  // A subject of 39 bytes passes whole; from 40 on, 37 bytes and three dots make exactly 40. The
  // header block still shows the full subject.
  if (subject.size() >= 40) subject = subject.substr(0, 37) + "...";
  if (!subject.empty()) line("SUBJECT:" + subject);
  line("PRIORITY:" + WritePriority(*message));

  if (extended) out += PutRecipientGroups(message);

  const std::string senderGroup = Record('I', "TYPE", "2") + Record('A', "TYPE", "CSI") +
                                  Record('A', "NAME", fromName) + [&] {
                                    const std::string friendly =
                                        Record('A', "FRIENDLYNAME", OneLine(sender.Address));
                                    return "G:" + std::to_string(friendly.size() + 16) +
                                           ":FNAME:ALIAS\r\nI:5:FLAGS\r\n129\r\n" + friendly;
                                  }() + "G:14:GRPTAGS:TAGS\r\nI:3:COUNT\r\n0\r\n";
  out += GroupWithLine("P1FROM:ADDR", senderGroup);

  for (const auto& item : message->Files) {
    if (!item) continue;
    const long long size = SizeOnDisk(*item);
    if (size <= 0) continue;
    const std::string name = OneLine(shortNames ? MakeShortName(item->Name, item->Path) : item->Name);
    // EXTERN carries the path and not the content, so the file must stay on disk until the put
    // program has run. The FNAME group has no friendly record here, hence the plain 16.
    const std::string group = Record('I', "TYPE", "0") + Record('I', "SIZE", std::to_string(size)) +
                              Record('A', "EXTERN", OneLine(item->Path)) +
                              Record('A', "NAME", name) +
                              "G:16:FNAME:ALIAS\r\nI:5:FLAGS\r\n128\r\n";
    out += GroupWithLine("P2ATT:FILE", group);
  }

  std::string block;
  int blockLines = header ? MakeHeaderBlock(message, &block) : 0;
  if (!header) block.clear();
  if (header && blockLines > 0) {
    // The length counts the digits and their line end: a block of 12 lines gives length 4 and then
    // the line "12".
    const std::string count = std::to_string(blockLines);
    line("EXT:I:" + std::to_string(count.size() + 2) + ":HEADLEN");
    line(count);
  }

  const CFileItem* text = TextItem(*message);
  std::string bytes;
  const bool withText = text != nullptr && platform::ReadWholeFile(text->Path, &bytes);
  if (text != nullptr && !withText) return out;  // a text that cannot be read: no TEXT part
  std::string body;
  if (withText) {
    if (!block.empty()) body = block + kCrLf;
    body += TextLines(bytes);
  } else {
    // Without a text the body is still not empty: a line of two blanks stands in for it.
    body = block.empty() ? "  \r\n" : block + kCrLf + "  \r\n";
  }
  line("TEXT:" + std::to_string(body.size()));
  out += body;
  return out;
}

int CViamsm::PutTheMessage(CMessage* message) {
  if (message == nullptr || Service == nullptr || LinkOk == 0) return 0;
  const bool keep = NoRemove() != 0;
  const std::string work = WorkDirectory();
  // Deletes the message's files once it counts as delivered. The failure paths do not call it, so
  // the files are still there for another try.
  auto consumeFiles = [&] {
    if (keep) return;
    for (const auto& item : message->Files)
      if (item) msgkit::DeleteFileInWorkDirectory(item->Path);
  };

  // A replay of a message that MS Mail took in an earlier pass.
  msgkit::PassJournal journal(*Service);
  const std::string& entry = message->JournalEntry;
  if (!entry.empty() && journal.DeliveryNoted(entry)) {
    consumeFiles();
    return 1;
  }

  std::string path;
  if (!MakeFileName(path, "MSM")) return 0;
  auto dropImport = [&] {
    if (!keep) platform::DeleteFile(path);
  };
  std::string text = MakeImportFile(message);
  OemAnsiConvert(&text);
  File file;
  if (OpenWrite(&file, path) != 0) {
    platform::DeleteFile(path);
    return 0;
  }
  // The file is closed before the command starts, so the put program finds it complete. A failed
  // write or flush removes the partial file even when files are to be kept.
  const bool written = file.Write(text) && file.Flush();
  file.Close();
  if (!written) {
    platform::DeleteFile(path);
    return 0;
  }

  // The program gets the import file by rel when it lies in the work
  // directory.
  std::string importPath = path;
  // The empty test matters: an empty prefix would match any path. The part after the work
  // directory is kept and put behind the relative one.
  if (!work.empty() && path.compare(0, work.size(), work) == 0)
    importPath = RelativeWorkDirectory() + path.substr(work.size());
  const std::string errput = work + "errput.msm";
  // Removes the result of an earlier run, which would otherwise be read as the answer to this one.
  platform::DeleteFile(errput);
  // The journal entry is prepared before the program runs and then either forgotten on failure or
  // committed on success. A message without a journal entry skips all three steps.
  const bool noted = !entry.empty() && journal.PrepareDelivery(entry, "MSPUT " + importPath);
  if (RunCommand(BuildCommand(CommandKind::kPut, importPath), true) != 1) {
    if (noted) journal.ForgetDelivery(entry);
    dropImport();
    return 0;
  }
  AddOneDosProcess();
  File err;
  // Success needs the errput file to exist and to be empty. A missing file counts as failure, even
  // though the command itself reported success.
  if (OpenRead(&err, errput) != 0) {
    if (noted) journal.ForgetDelivery(entry);
    dropImport();
    return 0;
  }
  const long long length = err.SeekToEnd();
  err.Close();
  if (!keep) platform::DeleteFile(errput);
  if (length != 0) {
    if (noted) journal.ForgetDelivery(entry);
    dropImport();
    return 0;
  }
  // Committed before any file is deleted. If the process stops in between, the delivery is already
  // on record when the message comes again.
  if (noted) journal.CommitDelivery(entry);
  consumeFiles();
  dropImport();
  return 1;
}
