#include "connectors/smtplink/viasmtp.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "connectors/common/fetchorder.h"
#include "connectors/common/gatewaycommon.h"
#include "connectors/common/gatewayprogram.h"
#include "connectors/common/keptfiles.h"
#include "connectors/smtplink/smtpsyntax.h"
#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/passjournal.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dirs.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"
#include "platform/dirs.h"
#include "platform/profile.h"

using platform::File;
using platform::FileCause;

namespace {

// Longest header line kept; the rest of a longer line is skipped.
constexpr int kLineLimit = 265;
// Name of the record of kept gateway files, in the service directory.
constexpr const char* kKeptRecord = "SMTPKEPT.DAT";
// Journal source of a gateway file that stays in OUT/ (the keep flag):
// the journal must not remove it, only know it until it is remembered.
constexpr const char* kKeptSource = "smtpkept:";

bool StartsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

using connectors::HasControlByte;

// One line of a gateway file, at most kLineLimit characters; the rest of a
// longer line is dropped (connectors/common/gatewayprogram.h).
int ReadGatewayLine(connectors::GatewayLineReader* lines, std::string& line) {
  return lines->Next(line, kLineLimit);
}

// The regular file `name` (already a plain name) directly inside `dir`:
// its path as found (case-insensitive match), its journal source (taken
// once, msgkit/passjournal.h) and its size.  False for a missing file, a
// directory, a symbolic link or anything else.
bool PlainFileIn(const std::string& dir, const std::string& name, std::string* path,
                 std::string* source, long* size) {
  // The name as given, when it is a regular file (its source is taken
  // without following a link); otherwise another spelling of it.
  std::string resolved = dir + name;
  *source = msgkit::PassJournal::FileSource(resolved);
  if (source->empty()) {
    if (!platform::ResolveExistingPath(dir + name, &resolved)) return false;
    *source = msgkit::PassJournal::FileSource(resolved);  // a regular file, not a link
  }
  if (source->empty()) return false;
  *path = resolved;
  *size = static_cast<long>(msgkit::PassJournal::SourceSize(*source));
  return true;
}

// The fields a fetch fills, copied between the router's message and the
// message a gateway file is read into.
void CopyFetchedFields(const CMessage& from, CMessage* to) {
  to->Priority = from.Priority;
  to->Subject = from.Subject;
  to->Sender = from.Sender;
  to->CoverSheet = from.CoverSheet;
  to->Letterhead = from.Letterhead;
  to->DateTime = from.DateTime;
  to->OffPeak = from.OffPeak;
  to->Preview = from.Preview;
}

}  // namespace

CViaSMTP::CViaSMTP(CService* service, CMessage* message)
    : CMovDriver(service, message), NameOrder(0), CommaFlag(0), ListScope(0) {
  DriverTag = "SMTP";
  ImportDelimiter = ",";
  if (service == nullptr && message == nullptr) return;
  LinkOk = 1;
  if (service != nullptr) {
    ImportDelimiter = platform::ReadProfileString(connectors::DriverIniPath(service),
                                                  "SMTP", "DelimImport", ",", 5);
    if (ImportDelimiter.empty()) ImportDelimiter = ",";
  }
}

CViaSMTP::~CViaSMTP() = default;

int CViaSMTP::TestLiaison() { return LinkOk; }
// The gateway answers when both of its drop directories are there and can
// be written: without them nothing would ever be fetched or delivered.
int CViaSMTP::TestInstall() {
  if (Service == nullptr || Service->GatewayPath.empty()) return 0;
  for (const char* name : {"OUT", "IN"}) {
    const std::string dir = connectors::GatewayDirectory(Service->GatewayPath, name);
    if (!PathExists(dir) || !IsDirectoryWritable(dir)) return 0;
  }
  return 1;
}
int CViaSMTP::ADERecipientInAdressBook(CCorrespondent*) { return 1; }
int CViaSMTP::ADEListRecipientInAdressBook(CorrespondentList*) { return 1; }

std::string CViaSMTP::GetDriverName() {
  std::string name = GetString(5027);
  return name.empty() ? "SMTP Mail" : name;
}

// ---------------------------------------------------------------- fetching

int CViaSMTP::GetNextMessage() {
  if (Service == nullptr || Message == nullptr) return 0;
  const std::string outDir = connectors::GatewayDirectory(Service->GatewayPath, "OUT");
  if (outDir.empty()) return 0;
  const std::string pattern =
      Service->TypeExtension.empty() ? "*.*" : "*." + Service->TypeExtension;

  std::string recordDir = Service->ServiceDir;
  connectors::KeptFiles kept(platform::JoinPath(recordDir.empty() ? "." : recordDir, kKeptRecord));
  msgkit::PassJournal journal(*Service);
  const bool keep = Service->SvcValue9 != 0;

  // Oldest first, from a listing kept between the drivers of this service
  // (connectors/common/fetchorder.h): OUT/ is not listed for every mail.
  auto order = connectors::GatewayFetchOrder::For(outDir, pattern);
  const bool taken = order->Visit(
      [&](const std::vector<platform::FileEntry>& listing) {
        kept.Forget(outDir, listing);
        // Directories are never visited: each is reported once here.
        for (const platform::FileEntry& entry : listing)
          if (entry.directory) connectors::ReportNonRegularEntry(outDir + entry.name);
      },
      [&](const platform::FileEntry& entry) {
        if (HasControlByte(entry.name)) return false;
        const std::string path = outDir + entry.name;
        if (!kept.ToFetch(&journal, path, entry, kKeptSource)) return false;
        sourcesRemoved_ = false;
        const ReadResult read =
            ReadGatewayFile(entry.name, keep ? GatewayFile::kKept : GatewayFile::kRemoved);
        // A link, a device or a pipe is never opened: it is reported once.
        if (read == ReadResult::kNotOpened) connectors::ReportNonRegularEntry(path);
        if (read != ReadResult::kMessage) return false;
        kept.Fetched(&journal, path, entry, keep, kKeptSource,
                     !keep && sourcesRemoved_);
        return true;
      });
  kept.Save();
  return taken ? 1 : 0;
}

int CViaSMTP::GetTheMessage(const std::string& name) {
  return ReadGatewayFile(name, GatewayFile::kLeft) == ReadResult::kMessage ? 1 : 0;
}

CViaSMTP::ReadResult CViaSMTP::ReadGatewayFile(const std::string& name, GatewayFile gateway) {
  if (Service == nullptr || Message == nullptr) return ReadResult::kNotOpened;
  const std::string outDir = connectors::GatewayDirectory(Service->GatewayPath, "OUT");
  // Only a file of OUT/ itself is a gateway file.
  std::string plain;
  if (outDir.empty() || !connectors::MailFileName(name, &plain) || plain != name)
    return ReadResult::kNotOpened;
  const std::string path = outDir + name;
  // Only a regular file, opened without following a link and without
  // waiting on a device or a pipe.
  File file;
  if (file.Open(path, platform::FileAccess::read, platform::FileShare::exclusive,
                platform::FileCreate::openRegular) != FileCause::none)
    return ReadResult::kNotOpened;
  const std::string gatewayFile = file.Path();
  // Its journal source: the file as it was opened (the open's own look at
  // it, so the file recorded is the file read).
  const std::string gatewaySource = msgkit::PassJournal::FileSource(file);

  const std::string driverIni = connectors::DriverIniPath(Service);
  const smtplink::OptionVocabulary options =
      smtplink::OptionVocabulary::FromDriverIni(driverIni);

  // The mail is read into a message of its own and handed over whole once
  // complete, so a file that does not make a message leaves the router's
  // message as it was.
  CMessage mail;
  CopyFetchedFields(*Message, &mail);
  mail.Priority = 1;

  bool recipientSeen = false;
  bool headerClosed = false;
  bool dropped = false;  // an empty FROM: the mail is discarded
  bool failed = false;   // a copy failed: the mail stays for a later cycle
  std::vector<std::string> sources;  // OUT/ files the mail consumes
  std::vector<std::string> sourceIds;  // their journal sources, in step
  std::vector<std::string> copies;   // files made in the out path

  // The body or attachment `raw` names: its path in OUT/ and size, or
  // false.  The gateway file itself is no part of its mail (it is held
  // open here: reading it again would wait for ever), and a file named
  // twice is taken once.
  std::string sourceId;  // the journal source of the part last found
  auto findPart = [&](const std::string& raw, std::string* plain, std::string* source,
                      long* size) {
    if (!connectors::MailFileName(raw, plain) ||
        !PlainFileIn(outDir, *plain, source, &sourceId, size))
      return false;
    if (msgkit::PassJournal::SameSourceFile(sourceId, gatewaySource)) return false;
    for (const std::string& taken : sourceIds)
      if (msgkit::PassJournal::SameSourceFile(taken, sourceId)) return false;
    return true;
  };
  auto consumed = [&](const std::string& source) {
    sources.push_back(source);
    sourceIds.push_back(sourceId);
  };

  auto readBody = [&](const std::string& raw) {
    std::string plain, source;
    long size = 0;
    if (!findPart(raw, &plain, &source, &size) || size <= 0) return;
    if (dropped) {
      consumed(source);
      return;
    }
    std::string copy;
    File out;  // made and kept open: written at once
    if (!MakeFileName(copy, "txt", &out)) {
      failed = true;
      return;
    }
    copies.push_back(copy);
    bool visible = false;
    long written = 0;
    if (!CopyBodyText(source, &out, &visible, &written)) {
      failed = true;
      return;
    }
    consumed(source);
    if (!visible) {
      platform::DeleteFile(copy);
      copies.pop_back();
      return;
    }
    auto* item = new CFileItem;
    item->PutItem(copy, plain, "", written, FILE_TEXT, 0);
    mail.Files.emplace_front(item);
    ++mail.FileCount;
  };

  auto readAttachment = [&](const std::string& raw) {
    std::string plain, source;
    long size = 0;
    if (!findPart(raw, &plain, &source, &size) || size <= 0) return;
    if (dropped) {
      consumed(source);
      return;
    }
    std::string ext;
    if (GetExtension(plain, ext) == nullptr) ext = "TXT";
    std::string copy;
    if (!MakeFileName(copy, ext)) {
      failed = true;
      return;
    }
    copies.push_back(copy);
    long copied = CopyFileA(source, copy);
    if (copied <= 0) {
      failed = true;
      return;
    }
    consumed(source);
    auto* item = new CFileItem;
    item->PutItem(copy, plain, "", copied, connectors::AttachmentFileType(plain), 0);
    mail.AddFile(item);
  };

  std::string line;
  connectors::GatewayLineReader lines(&file);
  while (!failed && ReadGatewayLine(&lines, line) >= 0) {
    std::string value = line;
    OemAnsiConvert(&value);
    if (StartsWith(line, "SUBJECT:")) {
      if (headerClosed || dropped) continue;
      std::string subject = value.substr(8);
      smtplink::ApplySubjectOptions(options, &mail, &subject);
      mail.Subject = subject;
      mail.Sender.Comment = subject;
    } else if (StartsWith(line, "FROM:")) {
      if (dropped) continue;
      if (recipientSeen) {
        headerClosed = true;
        continue;
      }
      std::string from = value.substr(5);
      if (from.empty()) {
        dropped = true;
        continue;
      }
      CCorrespondent* sender = mail.GetSender();
      smtplink::ParseSender(from, sender);
      sender->FaxUser = from;
      int swap = platform::ReadProfileInt(driverIni, "SMTP", "PseudoConverter", 0) == 1;
      CommaFlag = connectors::SplitDisplayName(sender, swap);
      int noSharp = platform::ReadProfileInt(driverIni, "General", "NoSharp", 0) == 1;
      connectors::MakeCorrAddress(sender, NameOrder, CommaFlag, noSharp);
    } else if (StartsWith(line, "TO:") || StartsWith(line, "CC:") ||
               StartsWith(line, "BCC:")) {
      if (headerClosed || dropped) continue;
      // TO, CC and BCC alike give recipients of copy type To.
      std::size_t start = StartsWith(line, "BCC:") ? 4 : 3;
      smtplink::ParseRecipient(options, Service->ViaOut, value.substr(start), &mail);
      recipientSeen = true;
    } else if (StartsWith(line, "BEGIN BODY")) {
      if (ReadGatewayLine(&lines, line) < 0 || !StartsWith(line, "<<")) continue;
      std::string raw = line.substr(2);
      if (raw.size() >= 2 && raw.compare(raw.size() - 2, 2, ">>") == 0) raw.resize(raw.size() - 2);
      readBody(raw);
    } else if (StartsWith(line, "BEGIN ATTACH")) {
      while (!failed && ReadGatewayLine(&lines, line) >= 0) {
        if (line.empty() || !StartsWith(line, "<<")) break;
        std::size_t colon = line.find(':', 1);
        if (colon == std::string::npos) break;
        std::string rest = line.substr(colon + 1);
        std::size_t end = rest.find(">>");
        std::string raw = end == std::string::npos ? rest : rest.substr(0, end);
        readAttachment(raw);
      }
    }
  }
  file.Close();

  if (failed) {
    for (const std::string& copy : copies) platform::DeleteFile(copy);
    return ReadResult::kLeft;
  }
  auto removeSources = [&]() {
    for (const std::string& source : sources) platform::DeleteFile(source);
  };
  if (dropped) {
    // A mail without sender cannot be answered; it goes with the parts it
    // names, so none of them lingers in OUT/.
    for (const std::string& copy : copies) platform::DeleteFile(copy);
    platform::DeleteFile(path);
    removeSources();
    return ReadResult::kDropped;
  }

  // The mail is made durable in the pass journal before any of its
  // sources leaves OUT/; the gateway file goes first, so that a kill half
  // way never leaves a gateway file without its parts.
  msgkit::PassJournal journal(*Service);
  std::vector<std::string> recorded;
  if (gateway == GatewayFile::kRemoved) recorded.push_back(gatewaySource);
  if (gateway == GatewayFile::kKept) recorded.push_back(kKeptSource + gatewaySource);
  for (const std::string& source : sourceIds) recorded.push_back(source);
  std::string error;
  if (gatewaySource.empty() ||
      std::find(recorded.begin(), recorded.end(), std::string()) != recorded.end() ||
      !journal.Record(&mail, recorded, &error)) {
    for (const std::string& copy : copies) platform::DeleteFile(copy);
    return ReadResult::kLeft;
  }
  // Delivered from the journal's copy from now on: a source that cannot
  // be removed now goes when it is next met (GetNextMessage).
  sourcesRemoved_ = journal.RemoveSources(mail.JournalEntry);

  CopyFetchedFields(mail, Message);
  Message->JournalEntry = mail.JournalEntry;
  Message->TakeRecipientsAndFiles(mail);
  return ReadResult::kMessage;
}

bool CViaSMTP::CopyBodyText(const std::string& source, File* copy, bool* visible,
                            long* written) {
  File in;
  File& out = *copy;
  if (OpenRead(&in, source) != 0) return false;
  *visible = false;
  *written = 0;
  bool ok = true;
  bool ended = false;  // the HTML part was reached
  std::string current;
  std::string pending;  // converted lines not yet written
  // One line (converted in place): written as OemPutaline writes it,
  // gathered into few writes.
  auto emit = [&](std::string& text) {
    if (StartsWith(text, "<HTML>") || StartsWith(text, "<!DOCTYPE HTML PUBLIC")) {
      ended = true;
      return;
    }
    if (!*visible && text.find_first_not_of(" \t") != std::string::npos) *visible = true;
    *written += static_cast<long>(text.size()) + 2;
    OemAnsiConvert(&text);
    pending += text;
    pending += "\r\n";
    if (pending.size() >= 65536) {
      ok = out.Write(pending) && ok;
      pending.clear();
    }
  };
  // The bytes of a line but its CRs and NULs, appended run by run.
  auto take = [&current](const char* bytes, std::size_t count) {
    std::size_t run = 0;
    for (std::size_t i = 0; i < count; ++i) {
      if (bytes[i] != '\r' && bytes[i] != '\0') continue;
      current.append(bytes + run, i - run);
      run = i + 1;
    }
    current.append(bytes + run, count - run);
  };
  std::array<char, 65536> buffer;  // each block is read before it is looked at
  for (;;) {
    long long got = in.Read(buffer.data(), buffer.size());
    if (got < 0) {
      ok = false;
      break;
    }
    if (got == 0) break;
    const char* data = buffer.data();
    const std::size_t size = static_cast<std::size_t>(got);
    for (std::size_t at = 0; at < size && !ended;) {
      const void* newline = std::memchr(data + at, '\n', size - at);
      const std::size_t end =
          newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - data) : size;
      take(data + at, end - at);
      if (!newline) break;
      at = end + 1;
      emit(current);
      current.clear();
    }
    if (ended) break;
    // File::Read fills the buffer unless the file ends first: a short
    // block was the last.
    if (got < static_cast<long long>(buffer.size())) break;
  }
  if (ok && !ended && !current.empty()) emit(current);
  if (!pending.empty()) ok = out.Write(pending) && ok;
  if (out.Close() != FileCause::none) ok = false;
  return ok;
}
