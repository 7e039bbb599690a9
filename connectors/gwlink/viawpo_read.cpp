// CViawpo: reading the gateway's mail files of API_OUT/ into a message.
#include <array>
#include <cctype>

#include "connectors/common/gatewaycommon.h"
#include "connectors/common/gatewayprogram.h"
#include "connectors/gwlink/viawpo.h"
#include "msgkit/alarme.h"
#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/clock.h"
#include "platform/profile.h"

using msgkit::AnsiEqualNoCase;
using msgkit::AnsiLower;
using msgkit::AnsiUpper;
using platform::File;
using platform::FileCause;

namespace {

// Turns one mail file of API_OUT/ into a message, together with its text and attachment files from
// ATT_OUT/. ReadMailFile walks the keyword lines, passes the open file to ReadAddressList, which
// reads on from the same position, and has SetFileItem copy the parts. The result gathers in a
// private message reached through reading_, while readSources_, readCopies_ and readFailed_ report
// back what happened to the parts. Only after HandOver succeeds does the content move into the
// router's Message; after a failed part or hand-over the copies are deleted and the mail stays.
constexpr int kLineLimit = 258;

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// A keyword line's value: from the second character after the keyword
// (the gateway puts one blank after "=") to the first ";" or the end.
std::string KeywordValue(const std::string& line, std::size_t keywordLength) {
  // For "MSG-PRIORITY= High;" the length is 13, the value starts at 14 and "High" is returned.
  std::size_t start = keywordLength + 1;
  if (start >= line.size()) return "";
  std::size_t end = line.find(';', start);
  return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// A plain extension a local file name may carry: 1 to 8 letters or digits.
bool PlainExtension(const std::string& ext) {
  if (ext.empty() || ext.size() > 8) return false;
  // The characters are taken as unsigned char because isalnum is undefined for negative values,
  // which accented letters can have in a plain char.
  for (unsigned char c : ext)
    if (!std::isalnum(c)) return false;
  return true;
}

// The message fields a fetch fills, copied between the router's message
// and the message a mail file is read into.
void CopyFetchedFields(const CMessage& from, CMessage* to) {
  // Recipients, files and JournalEntry are not copied here; ReadMailFile carries them over itself.
  // Another field filled from the mail file must be added to this list, or it is lost with the
  // private message.
  to->Status = from.Status;
  to->Priority = from.Priority;
  to->ReceiptRequest = from.ReceiptRequest;
  to->Reserved = from.Reserved;
  to->DateTime = from.DateTime;
  to->Subject = from.Subject;
  to->Sender = from.Sender;
}

}  // namespace

// ------------------------------------------------------------ the mail file

int CViawpo::GetTheMessage(const std::string& name) {
  // With false the mail file itself stays in API_OUT/ after a successful read; its ATT_OUT/ files
  // still go.
  return ReadMailFile(name, false) == ReadResult::kMessage ? 1 : 0;
}

// kNotOpened leaves the file untouched, kNotMail means it was deleted, kLeft that it stays whole
// for a later cycle, and kMessage that Message now holds the mail.
CViawpo::ReadResult CViawpo::ReadMailFile(const std::string& name, bool handOverFile) {
  if (Service == nullptr || Message == nullptr) return ReadResult::kNotOpened;
  std::string plain;
  // A name that MailFileName would change is refused rather than corrected, so the path below
  // stays inside API_OUT/.
  if (!connectors::MailFileName(name, &plain) || plain != name) return ReadResult::kNotOpened;
  const std::string path = Dir("API_OUT") + name;
  File file;
  if (OpenRead(&file, path) != 0) return ReadResult::kNotOpened;

  // The mail is read into a message of its own and handed over whole, so a
  // mail that stays for a later cycle leaves the router's message alone.
  CMessage mail;
  // The fields start from the router's message, so one without a line in the file keeps its value.
  // Priority is the exception and starts at 1.
  CopyFetchedFields(*Message, &mail);
  mail.Priority = 1;
  std::vector<std::string> sources;
  // Through these members the helpers work on this mail instead of Message, and SetFileItem
  // reports its sources, copies and failures.
  reading_ = &mail;
  readSources_ = &sources;
  readCopies_.clear();
  readFailed_ = false;

  auto notMail = [&] {
    file.Close();
    platform::DeleteFile(path);
    return ReadResult::kNotMail;
  };

  std::string raw;
  while (!readFailed_ && connectors::ReadGatewayLine(&file, raw, kLineLimit) >= 0) {
    // Keywords are matched on an upper-case copy of the raw line, while most values are cut from
    // the converted line in their own case.
    const std::string upper = AnsiUpper(raw);
    std::string line = raw;
    OemAnsiConvert(&line);
    if (StartsWith(upper, "MSG-TYPE=")) {
      // The keyword has nine characters and one blank follows, so "MAIL" stands at offset 10 and
      // the line needs at least 14 characters.
      if (upper.size() < 14 || upper.compare(10, 4, "MAIL") != 0) return notMail();
    } else if (StartsWith(upper, "MSG-ACTION=")) {
      if (upper.size() >= 19 && upper.compare(12, 7, "RETRACT") == 0) return notMail();
    } else if (StartsWith(upper, "HEADER-CHAR=")) {
      // Recognised; its value is not used.
    } else if (StartsWith(upper, "DISTRIBUTE-DATE=")) {
      // The value starts at 17, after the 16 characters of the keyword and one blank. SetDateTime
      // reads the first 17 characters of it; an eighteenth is ignored.
      if (line.size() > 17) SetDateTime(line.substr(17, 18));
    } else if (StartsWith(upper, "MSG-PRIORITY=")) {
      const std::string value = KeywordValue(line, 13);
      mail.Priority = AnsiEqualNoCase(value, "low") ? 0 : AnsiEqualNoCase(value, "high") ? 2 : 1;
    } else if (StartsWith(upper, "SECURITY=")) {
      mail.Status = 0;
      mail.Reserved = 2;
    } else if (StartsWith(upper, "STATUS-REQUEST=")) {
      const std::string value = KeywordValue(line, 15);
      int receipt = 0;
      // The tests run in rising precedence, so a value naming both "Opened" and "Delivered" ends
      // as 2. The words must be written in exactly this case.
      if (Contains(value, "Opened")) receipt = 3;
      if (Contains(value, "Full")) receipt = 3;
      if (Contains(value, "Delivered")) receipt = 2;
      mail.ReceiptRequest = receipt;
    } else if (std::size_t at = upper.find("SUBJECT="); at != std::string::npos) {
      // The keyword's eight characters and one blank are skipped. The subject ends at the last ";"
      // of the line, so its own semicolons survive: "SUBJECT= a; b;" gives "a; b".
      std::size_t start = at + 9;
      std::size_t last = line.rfind(';');
      std::string subject;
      if (start < line.size())
        subject = (last == std::string::npos || last < start) ? line.substr(start)
                                                              : line.substr(start, last - start);
      mail.Subject = subject;
      mail.Sender.Comment = subject;
    } else if (StartsWith(upper, "FROM=")) {
      // Type 3 fills the sender that the mail already has instead of adding a recipient.
      // ReadAddressList formats only recipients, so the sender's alias name is made here.
      ReadAddressList(&file, &mail, line, 3);
      FormatAliasName(mail.GetSender());
    } else if (StartsWith(upper, "ALL-TO-CC=")) {
      ReadAddressList(&file, &mail, line, 1);
    } else if (StartsWith(upper, "ALL-TO=")) {
      ReadAddressList(&file, &mail, line, 0);
    } else if (StartsWith(upper, "TO-BC=")) {
      ReadAddressList(&file, &mail, line, 2);
    } else if (StartsWith(upper, "MSG-FILE=")) {
      const std::string value = KeywordValue(line, 9);
      // The value serves as both names, but SetFileItem drops the original name of a message text.
      SetFileItem(value, value, true);
    } else if (StartsWith(upper, "ATTACH-FILE=")) {
      // Entry names are taken from the raw lines, in their own case.
      std::string current, original;
      std::string entry = raw;
      bool more = true;
      while (more && !readFailed_) {
        // A key missing from this line leaves the earlier value alone, so the two names of one
        // attachment may stand on different lines.
        auto take = [&](std::string_view key, std::string* into) {
          std::size_t at = entry.find(key);
          if (at == std::string::npos) return;
          std::size_t start = at + key.size() + 1;
          std::size_t end = entry.find(';', start);
          *into = start >= entry.size()
                      ? ""
                      : entry.substr(start, end == std::string::npos ? std::string::npos
                                                                     : end - start);
        };
        take("Current-File=", &current);
        take("Original-File=", &original);
        // ";;" ends the last attachment and a "," ends one that another follows. A line of only
        // blanks and ";" also closes the list. Searching from offset 1 leaves the line's first
        // character out.
        if (entry.find(";;", 1) != std::string::npos) {
          SetFileItem(current, original, false);
          break;
        }
        if (entry.find(',', 1) != std::string::npos) {
          SetFileItem(current, original, false);
        } else if (entry.find_first_not_of(" ;") == std::string::npos) {
          SetFileItem(current, original, false);
          break;
        }
        more = connectors::ReadGatewayLine(&file, entry, kLineLimit) >= 0;
      }
      if (!more) break;
    } else if (StartsWith(upper, "-END-")) {
      break;
    }
  }
  file.Close();
  reading_ = nullptr;
  readSources_ = nullptr;

  // A mail that cannot be read whole, or not made durable, stays whole
  // for a later cycle; what was copied goes.
  if (readFailed_ || !HandOver(&mail, path, handOverFile, sources)) {
    for (const std::string& copy : readCopies_) platform::DeleteFile(copy);
    readCopies_.clear();
    return ReadResult::kLeft;
  }
  // The copies now belong to the file records of the mail, so their names are only forgotten here
  // and the files stay.
  readCopies_.clear();
  // The private message ends with this call; what is not carried over in these three steps is
  // gone.
  CopyFetchedFields(mail, Message);
  Message->JournalEntry = mail.JournalEntry;
  Message->TakeRecipientsAndFiles(mail);
  return ReadResult::kMessage;
}

// ------------------------------------------------------------ addresses

void CViawpo::ReadAddressList(File* file, CMessage* message, const std::string& /*firstLine*/,
                              int copyType) {
  // Each pass of the outer loop gathers the lines of one record up to its end mark and then picks
  // the fields out by key. Reading starts at the line after the keyword line, whose text is not
  // used.
  if (file == nullptr || message == nullptr) return;
  auto readLine = [&](std::string& line) {
    if (connectors::ReadGatewayLine(file, line, kLineLimit) < 0) return false;
    OemAnsiConvert(&line);
    return true;
  };
  bool ended = false;
  while (!ended) {
    std::string line;
    if (!readLine(line)) break;
    std::string record = line;
    bool complete = false;
    for (;;) {
      record += line;
      // Another record follows. The new ending keeps a ";" behind the last field, which
      // GetKeyValue needs: "WPU= anne; ," becomes "WPU= anne; ;".
      if (std::size_t cut = record.find("; ,"); line.find("; ,") != std::string::npos) {
        record = record.substr(0, cut) + "; ;";
        complete = true;
        break;
      }
      if (Contains(line, "; ;") || Contains(line, "ARI= ") || Contains(line, "Msg-Id= ")) {
        complete = true;
        ended = true;
        break;
      }
      // At the end of the file the lines gathered so far are still evaluated as a record, and then
      // the list ends.
      if (!readLine(line)) {
        ended = true;
        break;
      }
    }
    (void)complete;
    const std::string domain = GetKeyValue(record, "WPD= ");
    const std::string postOffice = GetKeyValue(record, "WPPO= ");
    const std::string user = GetKeyValue(record, "WPU= ");
    const std::string foreign = GetKeyValue(record, "FUA= ");
    const std::string fax = GetKeyValue(record, "FAX= ");
    const std::string first = GetKeyValue(record, "FN= ");
    const std::string last = GetKeyValue(record, "LN= ");
    if (domain.empty() && postOffice.empty() && user.empty() && foreign.empty() && fax.empty() &&
        first.empty() && last.empty()) {
      // Shown without blocking a worker (msgkit alerts); the record is
      // passed over.
      CAlarme alert;
      alert.SetTexts("", "Please select 'Component' adress type in Gateway Setup");
      alert.DoModal();
      continue;
    }
    // A user or foreign address alone is not enough: without a domain and a post office the record
    // gives no address.
    if (domain.empty() && postOffice.empty()) continue;

    // A new correspondent reaches the message only through AddRecipient at the end of the pass. A
    // step added in between must not leave the loop early, or the object would be lost.
    CCorrespondent* target = copyType == 3 ? message->GetSender() : new CCorrespondent;
    // This fills the whole address first; the assignments below then replace single fields, so
    // they must stay after it.
    SetCorrespondent(target, domain, postOffice, foreign, copyType);
    if (copyType == 3) {
      if (!user.empty()) target->Address = user;
    } else if ((Service->ViaOut == 7 || Service->ViaOut == 23) && !fax.empty()) {
      target->Address = fax;
      target->Name = user;
      target->FullAddress = target->Name;
    }
    target->Domain = domain;
    target->PostOffice = postOffice;
    // Without a foreign address the recipient is known by user and post office: "WPPO= PO1;" and
    // "WPU= anne;" give Name "anne" and Address "PO1".
    if (copyType != 3 && foreign.empty()) {
      target->Name = user;
      target->Address = postOffice;
      target->FullAddress = user;
    }
    target->Ext2 = first;
    target->Ext1 = last;
    if (!first.empty() && !last.empty()) target->FullAddress = first + last;
    // Must come before FormatAliasName, which puts Name between brackets.
    if (target->Name.empty()) target->Name = target->Address;
    if (copyType != 3) {
      if (target->Via == 4) FormatAliasName(target);
      message->AddRecipient(target);
    }
  }
}

// The first match wins, and the key is found inside a longer keyword too, so a new key must not be
// the tail of another one. Positions found in the upper-case copy are used in the original text,
// which keeps the value's case. With key "WPD= ", the text "WPD= DOM1;" gives "DOM1".
std::string CViawpo::GetKeyValue(const std::string& text, const std::string& key) {
  const std::string upper = AnsiUpper(text);
  const std::string upperKey = AnsiUpper(key);
  std::size_t at = upper.find(upperKey);
  if (at == std::string::npos) return "";
  std::size_t end = text.find(';', at);
  if (end == std::string::npos) return "";
  std::size_t start = at + key.size();
  if (end < start) return "";
  return text.substr(start, end - start);
}

void CViawpo::SetCorrespondent(CCorrespondent* address, const std::string& domain,
                               const std::string& postOffice, const std::string& foreign,
                               int copyType) {
  if (address == nullptr || Service == nullptr) return;
  if (copyType == 3) {
    std::string name = foreign;
    std::string senderDomain;
    // The sender's foreign name is split at its last ".": "DOM1.PO1.anne" gives the domain
    // "DOM1.PO1" and the name "anne". Without a "." the whole text is the name and the domain is
    // empty.
    if (std::size_t dot = foreign.rfind('.'); dot != std::string::npos) {
      senderDomain = foreign.substr(0, dot);
      name = foreign.substr(dot + 1);
    }
    const std::string subject = reading_ != nullptr ? reading_->Subject
                                : Message != nullptr ? Message->Subject : "";
    const std::string cover = Service->SvcText38.empty() ? "**" : Service->SvcText38;
    address->PutCorrespondent(name, MVIA_GROUPWISE, name, "", senderDomain, "", subject, "",
                              name, static_cast<COPYTYPE>(copyType), "", cover, "",
                              static_cast<ADRESSTYPE>(1));
    return;
  }
  std::string text;
  for (char c : foreign)
    if (c != '\\') text.push_back(c);
  // "@" takes precedence, and "#" separates only when [General] NoSharp is 1. Then "paul#lyon"
  // gives the name "paul" and the address "lyon"; without a separator both are the whole text.
  std::size_t separator = text.find('@');
  if (separator == std::string::npos &&
      platform::ReadProfileInt(DriverIni(), "General", "NoSharp", 0) == 1)
    separator = text.find('#');
  std::string name = text;
  std::string address3 = text;
  if (separator != std::string::npos) {
    name = text.substr(0, separator);
    address3 = text.substr(separator + 1);
  }
  MVIA via = MVIA_GROUPWISE;
  // The service's outgoing system is used for its own domain and post office, and for another post
  // office when part of the pair is missing. With Site "PO1" and MailDomain "DOM1", DOM1/PO1 goes
  // to ViaOut, while DOM1/PO2 and DOM2/PO1 stay with GroupWise.
  const bool samePostOffice = AnsiEqualNoCase(postOffice, Service->Site);
  if ((samePostOffice && AnsiEqualNoCase(domain, Service->MailDomain)) ||
      (!samePostOffice && (domain.empty() || postOffice.empty())))
    via = Service->ViaOut;
  address->PutCorrespondent(name, via, address3, postOffice, domain, "", "", "", name,
                            static_cast<COPYTYPE>(copyType), "", Service->SvcText10, "",
                            static_cast<ADRESSTYPE>(2));
}

// Puts the readable name in front of the short one: Ext1 "Dupont", Ext2 "Anne" and Name "adupont"
// give "Dupont Anne[adupont]" with LastNameFirst, otherwise "Anne Dupont[adupont]". Call it once
// per address, since a second call would wrap the result again. Without Ext1, FullAddress takes
// the place of the names.
void CViawpo::FormatAliasName(CCorrespondent* address) {
  if (address == nullptr || AliasFlag != 1) return;
  if (address->Ext1.empty()) {
    if (address->FullAddress.empty()) return;
    address->Name = address->FullAddress + "[" + address->Name + "]";
    return;
  }
  const std::string names = LastNameFirst ? address->Ext1 + " " + address->Ext2
                                          : address->Ext2 + " " + address->Ext1;
  address->Name = names + "[" + address->Name + "]";
}

void CViawpo::SetDateTime(const std::string& text) {
  if (Message == nullptr && reading_ == nullptr) return;
  auto number = [&](std::size_t at) {
    if (at + 2 > text.size()) return -1;
    if (!std::isdigit(static_cast<unsigned char>(text[at])) ||
        !std::isdigit(static_cast<unsigned char>(text[at + 1])))
      return -1;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
  };
  const platform::LocalTime now = platform::ToLocalTime(platform::CurrentClock().Now());
  // A part that is cut off or not two digits comes back as -1, fails its range test below and is
  // replaced on its own, while the good parts are kept.
  int day = number(0), month = number(3), year = number(6);
  int hour = number(9), minute = number(12), second = number(15);
  // Two-digit years from 70 on belong to the 1900s, the others to the 2000s: "98" gives 1998 and
  // "24" gives 2024. "45" gives 2045, which is past the limit and becomes the current year.
  if (year >= 0) year += year < 70 ? 2000 : 1900;
  if (year < 1970 || year > 2038) year = now.year;
  if (month < 1 || month > 12) month = now.month;
  if (day < 1 || day > 31) day = now.day;
  if (hour < 0 || hour > 23) hour = now.hour;
  if (minute < 0 || minute > 59) minute = now.minute;
  if (second < 0 || second > 59) second = now.second;
  std::int64_t value = platform::FromLocalTime(year, month, day, hour, minute, second);
  // A time that cannot be converted leaves DateTime as it was.
  if (value < 0) return;
  (reading_ != nullptr ? reading_ : Message)->DateTime = value;
}

// ------------------------------------------------------------ files

bool CViawpo::SetFileItem(const std::string& current, const std::string& originalName,
                          bool messageText) {
  CMessage* mail = reading_ != nullptr ? reading_ : Message;
  if (mail == nullptr || Service == nullptr) return false;
  std::string original = originalName;
  bool enclosure = false;
  if (AnsiEqualNoCase(original, "ENCLOSURE")) {
    original = "MESSAGE.TXT";
    enclosure = true;
  }
  std::string ext;
  const bool hasExt = GetExtension(original, ext) != nullptr && !ext.empty();
  const std::string lower = AnsiLower(ext);
  FILETYPE type = FILE_OTHER;
  if (!hasExt || lower == "txt") type = FILE_TEXT;
  else if (lower == "fax") type = FILE_FAX;
  else if (lower == "ps") type = FILE_POSTSCRIPT;
  else if (lower == "pcl") type = FILE_PCL;
  // Extensions the gateway's own files carry are not given to ours.
  for (const char* own : {"ctl", "ccm", "msm", "not", "wpo", "mhs"})
    if (lower == own) ext[2] = '~';
  // A gateway extension such as "ctl" has become "ct~" and is admitted by the "~" test, because
  // PlainExtension refuses it. A name without extension gets "TXT", any other unsuitable one
  // "DAT".
  std::string localExt = !hasExt ? "TXT" : PlainExtension(ext) || ext.find('~') == 2 ? ext : "DAT";
  if (messageText || enclosure) type = FILE_TEXT;

  // The part is named by the gateway: only a plain name inside ATT_OUT/.
  std::string plain;
  // A refused name gives no file but does not set readFailed_, so the mail is still read, without
  // this part.
  if (!connectors::MailFileName(current, &plain) || plain != current) return false;
  std::string source;
  platform::FileEntry info;
  if (!platform::ResolveExistingPath(Dir("ATT_OUT") + plain, &source) ||
      !platform::GetFileInfo(source, &info) || info.directory) {
    // The callers do not look at the return value; this flag is what stops ReadMailFile and keeps
    // the mail.
    readFailed_ = true;
    return false;
  }
  if (info.size == 0) {
    // An empty part gives no file and goes with its mail.
    if (readSources_ != nullptr) readSources_->push_back(source);
    return true;
  }
  std::string local;
  if (!MakeFileName(local, localExt)) {
    readFailed_ = true;
    return false;
  }
  // Noted before the copy starts, so that a partly written file is also deleted when the mail is
  // left.
  readCopies_.push_back(local);
  long copied = 0;
  if (messageText) {
    copied = CopyMsgFile(source, local, 0);
    // The message text carries no original name, while an enclosure keeps "MESSAGE.TXT" and is
    // copied from its first line.
    original.clear();
  } else if (enclosure) {
    copied = CopyMsgFile(source, local, 1);
  } else {
    copied = CopyFileA(source, local);
  }
  // CopyMsgFile returns 0 both for a failure and for a text without content, but deletes the
  // destination only on failure. The file's existence therefore tells the two apart.
  if (copied <= 0) {
    // A text whose copy holds nothing (an ".ATT" header alone) is no
    // failure: it gives no file.
    if (messageText && copied == 0 && platform::Exists(local)) {
      platform::DeleteFile(local);
      readCopies_.pop_back();
      if (readSources_ != nullptr) readSources_->push_back(source);
      return true;
    }
    readFailed_ = true;
    return false;
  }
  // Only a part that has been dealt with is listed, because HandOver removes the listed sources.
  if (readSources_ != nullptr) readSources_->push_back(source);
  auto* item = new CFileItem;
  item->PutItem(local, original, "", copied, type, 0);
  if (messageText) mail->AddFileHead(item);
  else mail->AddFile(item);
  return true;
}

long CViawpo::CopyMsgFile(const std::string& source, const std::string& destination,
                          int copyAll) {
  std::string ext;
  // Only an ".ATT" file without copyAll starts with copying off; it then begins after the first
  // line that is empty or holds only blanks and tabs, and that line is not copied either.
  bool copying = copyAll == 1 || GetExtension(source, ext) == nullptr ||
                 !AnsiEqualNoCase(ext, "ATT");
  File in;
  File out;
  if (OpenRead(&in, source) != 0 || OpenWrite(&out, destination) != 0) {
    platform::DeleteFile(destination);
    return 0;
  }
  long written = 0;
  bool ok = true;
  // Lines are cut only at LF: TABs and long lines stay as they are; CR
  // and NUL are dropped.
  std::string current;
  auto emit = [&](const std::string& text) {
    if (!copying) {
      if (text.find_first_not_of(" \t") == std::string::npos) copying = true;
      return;
    }
    ok = OemPutaline(text, &out) && ok;
    // The 2 stands for the CR LF written after each line, so "abc" counts as 5 and an empty line
    // as 2.
    written += static_cast<long>(text.size()) + 2;
  };
  std::array<char, 65536> buffer{};
  bool pending = false;
  for (;;) {
    // The text is read in blocks; a line that crosses a block boundary simply goes on growing in
    // current.
    long long got = in.Read(buffer.data(), buffer.size());
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    for (long long i = 0; i < got; ++i) {
      char c = buffer[static_cast<std::size_t>(i)];
      if (c == '\n') {
        emit(current);
        current.clear();
        pending = false;
      } else if (c != '\r' && c != '\0') {
        current.push_back(c);
        pending = true;
      }
    }
  }
  // Writes a last line that has no LF. After a final LF pending is false, so no extra empty line
  // is added.
  if (ok && pending) emit(current);
  // The close is checked as well, since buffered data may fail to reach the disk only then; the
  // copy then counts as failed and is removed.
  if (out.Close() != FileCause::none) ok = false;
  in.Close();
  if (!ok) {
    platform::DeleteFile(destination);
    return 0;
  }
  return written;
}
