// CViaCorv::PutTheMessage: one message as one fax submission.
#include <cerrno>
#include <cstdio>
#include <map>

#include "connectors/common/gatewaycommon.h"
#include "connectors/srvlink/viacorv.h"
#include "crmail/crcontrol.h"
#include "crmail/crmail.h"
#include "msgkit/alarme.h"
#include "msgkit/inihelpers.h"
#include "msgkit/message.h"
#include "msgkit/mvia.h"
#include "msgkit/passjournal.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "platform/profile.h"
#include "platform/random.h"

namespace {

constexpr int kNotRegistered = 61528;  // string "This user is not registered"
constexpr std::uint16_t kInvalidUser = 0xF704;
constexpr std::uint16_t kInvalidParameters = 0xF70D;
constexpr std::uint16_t kPathNotFound = 0xF706;
constexpr std::uint16_t kCannotSubmit = 0xF714;
constexpr std::uint16_t kRegistrationFailed = 3;

bool Contains(const std::string& text, const char* what) {
  return text.find(what) != std::string::npos;
}

std::string CutBefore(const std::string& text, char c) {
  const std::size_t at = text.find(c);
  return at == std::string::npos ? text : text.substr(0, at);
}

// A recipient's company from the trailing "[...]" of its full address.
void FillOrganisation(CCorrespondent& recipient) {
  std::string company = recipient.FullAddress;
  EnleveAttention(company, 1);
  if (company != recipient.FullAddress) recipient.Organisation = company;
}

// "Anna Maria Smith" -> "Maria Smith Anna"; a name without a blank gets
// one blank after it.
std::string TurnedRound(const std::string& name) {
  const std::size_t blank = name.find(' ');
  if (blank == std::string::npos) return name + " ";
  return name.substr(blank + 1) + " " + name.substr(0, blank);
}

const char* PriorityWord(int priority) {
  switch (priority) {
    case 0: return "BACKGROUND";
    case 2:
    case 4: return "URGENT";
    default: return "NORMAL";
  }
}

// The addressee field that marks a library-mode submission with the
// journal entry it comes from.
std::string JournalField(const std::string& entry) { return "MGWJOURNAL: " + entry; }

// The crmail session of one submission, closed on every path.
struct Session {
  CrxSession* handle = nullptr;
  ~Session() {
    if (handle) CrxAPIClosedown(handle);
  }
};

}  // namespace

void CViaCorv::WriteSubmitLine(std::string* submit, const std::string& line) {
  *submit += OemLineBytes(line);
}

// Also the directory of the relative names in a submission handed over
// without a submit file.
std::string WorkDirectoryOf(const CService& service) {
  std::string directory = service.OutPath;
  if (!directory.empty() && directory.back() == '\\') directory.back() = '/';
  if (!directory.empty() && directory.back() != '/') directory += '/';
  return platform::DirectoryOf(directory + "SUBMIT.TMP");
}

int CViaCorv::PutTheMessage() {
  if (!Message || !Service) return 0;
  CMessage& msg = *Message;
  copies_.clear();
  submitCopies_.clear();
  dataSections_ = 0;
  copyDirectoryMissing_ = false;
  copyFailed_ = false;
  const std::string ini = DriverIni();
  Session session;
  // The fax-user lists are looked at once for this submission's lookups.
  std::vector<std::pair<std::string, std::shared_ptr<const std::string>>> lists;
  struct TakenLists {
    CViaCorv* driver;
    ~TakenLists() { driver->takenLists_ = nullptr; }
  } taken{this};
  takenLists_ = &lists;
  auto fail = [&](std::uint16_t code, int result) {
    SetApiError(&msg, code);
    return result;
  };

  // 1-2. Rendered pages in place of their documents; a barred sender.
  ExpandDocumentPages();
  if (Contains(msg.Preview, "NO_OUT")) return fail(kInvalidUser, kNotRegistered);

  // 3. The sender's name forms and address text.
  CCorrespondent& sender = msg.Sender;
  std::string displayName, reversedName, commaName, tightCommaName;
  if (sender.Ext1.empty()) {
    displayName = reversedName = sender.Name;
  } else if (sender.Ext2.empty()) {
    displayName = reversedName = sender.Ext1;
  } else {
    displayName = sender.Ext2 + " " + sender.Ext1;
    reversedName = sender.Ext1 + " " + sender.Ext2;
    commaName = sender.Ext1 + ", " + sender.Ext2;
    tightCommaName = sender.Ext1 + "," + sender.Ext2;
  }
  std::string addressText = ViaToStr(sender.Via, ini) + ":" + sender.Address;
  std::string shortAddress;
  std::string faxUser;

  // 4. The fax user that sends the fax.
  if (sender.FaxUser.empty()) {
    if (platform::ReadProfileInt(ini, "ImportEmail", "NoAdr", 0) == 1) {
      shortAddress = addressText;
      EnleveDial(shortAddress);
    }
    OemAnsiConvert(&addressText);
    bool byName = false;
    faxUser = GetFaxUserByEmail(addressText);
    if (IniInt("VerifUser", 1) == 0)
      faxUser = platform::ReadProfileString(ini, "Corvane", "MailProfile", "MailUser", 80);
    if (faxUser.empty()) {
      faxUser = GetFaxUserByEmail(shortAddress);
      if (faxUser.empty()) {
        faxUser = GetFaxUserByFullName(displayName, reversedName);
        byName = !faxUser.empty();
      }
    }
    if (faxUser.empty()) {
      faxUser = GetFaxUserByFullName(commaName, tightCommaName);
      byName = !faxUser.empty();
    }
    if (faxUser.empty()) return fail(kInvalidUser, kNotRegistered);
    if (byName) {
      if (IniInt("UserAutomaticRegistration", 1) == 0) return fail(kInvalidUser, kNotRegistered);
      if (!RegisterFaxUser(addressText, faxUser, -1, true)) return fail(kRegistrationFailed, 0);
    }
  } else {
    OemAnsiConvert(&addressText);
    shortAddress = addressText;
    EnleveDial(shortAddress);
    addressText = msgkit::AnsiLower(addressText);
    const std::string list = DefaultGetValIniDrv("Corvane", "PathMaillist", "", ini);
    bool smtpSender = false;
    bool kindKnown = false;
    if (Contains(addressText, "smtp:")) {
      smtpSender = true;
      const std::string known = GetFaxUserByEmail(addressText);
      if (!known.empty()) {
        sender.FaxUser = known;
        kindKnown = true;
      }
    }
    faxUser = FindUserField(list, "[USER]", "Emailname: ", addressText, "CorvName: ", "");
    if (faxUser.empty())
      faxUser = FindUserField(list, "[USER]", "Emailname: ", shortAddress, "CorvName: ", "");
    const bool listed = !faxUser.empty();
    if (!listed) faxUser = sender.FaxUser;

    const std::string profile =
        FindUserField(list, "[USER]", "Emailname: ", addressText, "Profile: ", "NON");
    bool profiled;
    if (profile == "NON") {
      profiled = !msgkit::AnsiEqualNoCase(
          FindUserField(list, "[USER]", "Emailname: ", shortAddress, "Profile: ", "NO"), "NO");
    } else {
      profiled = msgkit::AnsiEqualNoCase(profile, "YES");
    }
    if (profiled) {
      if (Contains(msg.Preview, "NO_OUT")) return fail(kInvalidUser, kNotRegistered);
      faxUser = sender.FaxUser;
    }

    if (!listed) {
      const int limit = IniInt("Crmu", 0);
      // The limit is measured against the whole list, not against the
      // records a lookup passed before it stopped.
      const int records = CountListRecords(list);
      if (limit == 0 || limit > records) {
        if (!(smtpSender && !kindKnown) && !RegisterFaxUser(addressText, faxUser, records, kindKnown))
          return fail(kRegistrationFailed, 0);
      } else if (limit >= 1) {
        return fail(kRegistrationFailed, kNotRegistered);
      }
    }
  }

  // 5. The session of the fax user.
  std::uint16_t rc = 0;
  if (LibraryMode) {
    rc = CrxAPIInit(&session.handle, faxUser.c_str(), 0, ApiReportCallback);
    if (rc != 0) return fail(rc, 0);
  }

  // 6. The send time.
  std::string after;
  if (msg.OffPeak != 0) {
    after = "OFFPEAK";
  } else {
    const platform::LocalTime t = platform::ToLocalTime(msg.DateTime);
    char text[40];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d:%02d:00", t.year % 100, t.month, t.day,
                  t.hour, t.minute);
    after = text;
  }
  if (after.size() >= 8 && msgkit::AnsiEqualNoCase(after.substr(0, 8), "70-01-01")) after.clear();

  // 7. The submit file.  In the submit directory it is written under a
  // name the server does not take (.TMP) and renamed to .SUB when whole.
  // A mail from the pass journal is submitted under its entry's name, so
  // that a pass killed after the hand-over finds it and submits nothing
  // twice: a published submit file, or the journal's note of the hand-over
  // with the file already taken by the server, is the earlier result.
  std::string submitPath;
  std::string submitDirectory;
  const bool showSubmitFile = IniInt("VerifFileSubmitted", 0) == 1;
  const bool inMemory = LibraryMode && !showSubmitFile;
  const std::string& entry = msg.JournalEntry;
  msgkit::PassJournal journal(*Service);
  if (LibraryMode) {
    // The library lists the mail in one call: a note of it made just
    // then is the earlier result a replay finds.  A pass killed after the
    // call and before the note left the note prepared: the library then
    // finds the message by the journal line its first addressee carries.
    bool earlier = journal.DeliveryNoted(entry);
    if (!earlier && journal.DeliveryPrepared(entry)) {
      char found[16] = {};
      earlier = CrxFindSubmittedMsg(session.handle, JournalField(entry).c_str(), found) == 0;
      if (earlier)
        journal.CommitDelivery(entry);
      else
        journal.ForgetDelivery(entry);
    }
    if (earlier) {
      for (auto& file : msg.Files) {
        RemoveMessageFile(file->Path);
        DeleteFileTif(file->Path);
      }
      return 1;
    }
    // The library takes the submission from memory: no submit file is
    // written for it to read back, unless it is to be shown.
    if (showSubmitFile && !MakeFileName(submitPath, "TMP")) return 0;
  } else {
    submitDirectory = WithTrailingBackslash(
        PathPrefix + DefaultGetValIniDrv("Corvane", "PathSubmit", "", ini));
    if (submitDirectory.empty()) return fail(kPathNotFound, 0);
    // A missing submit directory is looked for only when a file cannot be
    // made in it (or before a replay touches it).
    if (!entry.empty()) {
      submitPath = submitDirectory + entry + ".TMP";
      if (journal.DeliveryNoted(entry)) {
        if (!platform::IsDirectory(submitDirectory)) return fail(kPathNotFound, 0);
        // Written whole before the note: only its rename may be missing.
        if (platform::Exists(submitPath) &&
            platform::RenameFile(submitPath, submitDirectory + entry + ".SUB") !=
                platform::FileCause::none)
          return fail(kCannotSubmit, 0);
        platform::SyncDirectory(platform::DirectoryOf(submitPath));
        for (auto& file : msg.Files) {
          RemoveMessageFile(file->Path);
          DeleteFileTif(file->Path);
        }
        return 1;
      }
    } else if (!MakeFileNameIn(submitDirectory, submitPath, "TMP")) {
      return platform::IsDirectory(submitDirectory) ? 0 : fail(kPathNotFound, 0);
    }
  }
  platform::File file;
  bool opened = false;
  if (!LibraryMode && !entry.empty()) {
    // The entry's .TMP is there only when a killed pass half wrote it: it
    // is made new, and only when that fails removed and made again.
    opened = platform::CreateDrawnFile(submitPath, &file, platform::FileAccess::write,
                                       platform::FileShare::exclusive) == platform::FileCause::none;
    if (!opened) platform::DeleteFile(submitPath);  // half written by a killed pass
  }
  if (!inMemory && !opened &&
      file.Open(submitPath, platform::FileAccess::write, platform::FileShare::exclusive,
                platform::FileCreate::createAlways) != platform::FileCause::none) {
    if (!LibraryMode && !platform::IsDirectory(submitDirectory)) return fail(kPathNotFound, 0);
    platform::DeleteFile(submitPath);
    return 0;
  }
  auto abandon = [&](std::uint16_t code, int result) {
    if (!inMemory) {
      file.Close();
      platform::DeleteFile(submitPath);
    }
    return fail(code, result);
  };
  // The submission is gathered whole and written (or handed over) at the
  // end.
  std::string pending;
  auto put = [&](const std::string& line) { WriteSubmitLine(&pending, line); };
  auto text = [](const std::string& value) { return SubmitLineText(value); };

  // 8. The header.
  put("%%[MESSAGE]");
  put("USER: " + text(faxUser));
  put("AFTER: " + after);
  put("DELETE: yes");
  put("LETTERHEAD: " +
      (msgkit::AnsiEqualNoCase(msg.Letterhead, "<None>") ? std::string() : text(msg.Letterhead)));

  CCorrespondent* firstFax = nullptr;
  for (auto& recipient : msg.Recipients)
    if (recipient->Via == MVIA_FAXSERVER) {
      firstFax = recipient.get();
      break;
    }
  std::string cover = firstFax ? firstFax->CoverSheet : "";
  if (msgkit::AnsiEqualNoCase(msg.CoverSheet, "toujours")) {
    // the recipient's cover sheet stays
  } else if (msgkit::AnsiEqualNoCase(msg.CoverSheet, "<None>")) {
    cover.clear();
  } else if (msg.CoverSheet.empty()) {
    if (LibraryMode) {
      char buffer[128] = {};
      rc = CrxGetUserCoversheet(session.handle, buffer, sizeof buffer);
      if (rc != 0) return abandon(rc, 0);
      cover = buffer;
    }
  } else {
    cover = msg.CoverSheet;
  }
  if (msgkit::AnsiEqualNoCase(cover, "<None>")) cover.clear();
  // A file's size is read from the disk once.
  std::map<const CFileItem*, std::int64_t> sizes;
  auto sizeOf = [&sizes](const CFileItem* item) {
    auto found = sizes.find(item);
    if (found == sizes.end()) found = sizes.emplace(item, platform::FileSize(item->Path)).first;
    return found->second;
  };
  if (!msg.CoverIfText.empty()) {
    const bool textFirst = !msg.Files.empty() && msg.Files.front()->Type == FILE_TEXT &&
                           sizeOf(msg.Files.front().get()) > 0;
    if (!textFirst) cover.clear();
  }
  put("COVERSHEET: " + text(cover));

  std::string senderName = displayName;
  EnleveMailBox(senderName, 1);
  if (LibraryMode) {
    bool fromDisplay = true;
    if (IniInt("FromName", 1) == 1) {
      char buffer[256] = {};
      rc = CrxGetUserFromname(session.handle, buffer, sizeof buffer);
      if (rc != 0) return abandon(rc, 0);
      if (buffer[0]) {
        senderName = buffer;
        fromDisplay = false;
      }
    }
    if (fromDisplay && IniInt("ReverseName", 1) == 1) senderName = TurnedRound(senderName);
  }
  put("FROM: " + text(senderName));

  if (!msg.Recipients.empty()) {
    CCorrespondent& first = *msg.Recipients.front();
    if (first.Via == MVIA_FAXSERVER && first.Organisation.empty()) FillOrganisation(first);
    std::string from = sender.Name;
    const std::size_t open = from.find('[');
    if (open != std::string::npos) {
      const std::size_t close = from.find(']', open + 1);
      if (close != std::string::npos) from = from.substr(open + 1, close - open - 1);
    }
    put("COMMENT: (" + text(from) + ") To: " + text(CutBefore(first.FullAddress, '[')) +
        (msg.Recipients.size() > 1 ? "..." : ""));
  }
  put("NOTIFYMAIL: " + text(addressText));
  if (!msg.QSMessageID.empty()) put("QSMESSAGEID: " + text(msg.QSMessageID));
  const std::string header = ReadDriverIniValue("Corvane", "Header");
  if (!header.empty()) put("HEADER: " + text(header));
  put(std::string("PRIORITY: ") + PriorityWord(msg.Priority));
  const std::string quality = ReadDriverIniValue("Corvane", "Quality");
  if (!quality.empty()) put("QUALITY: " + text(quality));
  // The server holds a fax for preview unless told otherwise: say what the
  // message asked for.
  const bool preview = Contains(msg.Preview, "YES");
  put(preview ? "PREVIEW: YES" : "PREVIEW: NO");
  if (preview) put("ABORTAFTERPREVIEW: YES");

  // 9. The fax recipients.
  if (msg.Recipients.empty()) return abandon(kInvalidParameters, 0);
  put("\r\n");
  int faxRecipients = 0;
  for (auto& recipient : msg.Recipients) {
    if (recipient->Via != MVIA_FAXSERVER) continue;
    if (recipient->Address.empty()) return abandon(kInvalidParameters, 0);
    if (recipient->Organisation.empty()) FillOrganisation(*recipient);
    put("TO: " + text(CutBefore(recipient->Name, '[')));
    if (!recipient->Organisation.empty()) put("ORGANISATION: " + text(recipient->Organisation));
    if (!recipient->AddrNum.empty()) put("FIELD: QSADDRNUM: " + text(recipient->AddrNum));
    put("FAX: " + text(recipient->Address));
    if (LibraryMode && faxRecipients == 0 && !entry.empty()) put("FIELD: " + JournalField(entry));
    ++faxRecipients;
  }
  // A message for nobody on the fax server is not a submission.
  if (faxRecipients == 0) return abandon(kInvalidParameters, 0);

  // 10. The subject.
  if (!msg.Subject.empty()) {
    put("%%[SUBJECT] ");
    // The subject line is all mail text: a leading '%' would end the
    // section and a leading ';' would make it a comment, so such a line
    // starts with a blank (which the server drops).
    std::string subject = text(msg.Subject.substr(0, 255));
    if (!subject.empty() && (subject.front() == '%' || subject.front() == ';')) subject.insert(0, " ");
    put(subject);
  }

  // 11. The files.  A file's size is read from the disk; an empty or
  // missing file is left out (and deleted only after a submission).
  bool firstFile = true;
  for (auto& entry : msg.Files) {
    CFileItem* item = entry.get();
    const bool isFirst = firstFile;
    firstFile = false;
    if (sizeOf(item) <= 0) continue;
    if (item->Type == FILE_TEXT) {
      const bool asCover = isFirst && !cover.empty();
      std::string named = item->Path;
      if (!LibraryMode) {
        // The server reads the body after we are gone: it gets a copy of
        // its own beside the submit file.
        std::string copy;
        if (!CopyToNewFileIn(submitDirectory, item->Path, copy, "TXT"))
          return abandon(kCannotSubmit, 0);
        copies_.insert(copy);
        submitCopies_.insert(copy);
        named = FindFileName(copy);
      }
      put(asCover ? "\r\n%%[COVERTEXTFILE]" : "\r\n%%[FILE]");
      put(text(named));
      if (!asCover) ++dataSections_;
    } else {
      const std::string path = item->Path;
      ConvertFileItem(false, item, &pending, item->Type, path);
      if (copyDirectoryMissing_) return abandon(kPathNotFound, 0);
      // A fax without one of its documents must not go out as if whole.
      if (copyFailed_) return abandon(kCannotSubmit, 0);
    }
  }

  // 12. Every submit file has a data section.
  if (dataSections_ == 0) put("\r\n%%[TEXT]");

  // 13. Write and close; show the path when asked to.  The submit file
  // reaches the disk before it is published, as its copies do (CopyFile
  // flushes them).  A submission handed over from memory never leaves
  // this process: the journal's notes, not a file, carry it across a kill.
  if (!inMemory) {
    const bool written = file.Write(pending);
    const bool flushed = file.Flush();
    const bool closed = file.Close() == platform::FileCause::none && flushed;
    if (!written || !closed) {
      platform::DeleteFile(submitPath);
      return fail(kCannotSubmit, 0);
    }
  }
  if (showSubmitFile) {
    CAlarme alert;
    alert.Caption = "Corvane";
    alert.Message = submitPath;
    alert.DoModal();
  }

  // 14. The hand-over.
  bool submitted = false;
  if (LibraryMode) {
    char messageName[9] = {};
    if (!entry.empty() && !journal.PrepareDelivery(entry, "library")) {
      if (!inMemory) platform::DeleteFile(submitPath);
      return fail(kCannotSubmit, 0);
    }
    if (inMemory)
      rc = crmail::SendSubmitText(session.handle, pending, WorkDirectoryOf(*Service), "MAIL",
                                  messageName);
    else
      rc = CrxSendSubmitFile(session.handle, submitPath.c_str(), "MAIL", messageName);
    if (rc == 0 && !entry.empty()) journal.CommitDelivery(entry);
    if (!inMemory) platform::DeleteFile(submitPath);
    if (rc != 0) {
      journal.ForgetDelivery(entry);
      SetApiError(&msg, rc);
    } else {
      submitted = true;
    }
  } else {
    std::string letters = FindFileName(submitPath).substr(0, 8);
    if (!entry.empty() && !journal.NoteDelivery(entry, FindFileName(submitPath))) {
      platform::DeleteFile(submitPath);
      return fail(kCannotSubmit, 0);
    }
    for (int attempt = 0; attempt < 100 && !submitted; ++attempt) {
      int error = 0;
      // The submit file is ours alone until it carries .SUB.
      const platform::FileCause cause =
          platform::RenameNewFile(submitPath, submitDirectory + letters + ".SUB", &error);
      if (cause == platform::FileCause::none) submitted = true;
      else if (error == EEXIST && entry.empty()) letters = platform::RandomCapitals(8);
      else break;
    }
    if (submitted) msgkit::PassJournal::SyncDirectoryInPass(submitDirectory);
    if (!submitted) {
      platform::DeleteFile(submitPath);
      journal.ForgetDelivery(entry);
      SetApiError(&msg, kCannotSubmit);
    }
  }

  // 15. The message's files, once the server has them.  The copies in the
  // submit directory are the server's to delete.
  if (submitted) {
    for (auto& entry : msg.Files) {
      const std::string path = entry->Path;
      if (submitCopies_.count(path) && !LibraryMode) continue;
      RemoveMessageFile(path);
      DeleteFileTif(path);
    }
  }
  return submitted ? 1 : 0;
}
