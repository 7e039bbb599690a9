// CVianot: fax-user configuration memos, the fax server's option lists in
// the address book, and the delivery report of a result memo.
#include <cstdio>

#include "connectors/common/faxuserlist.h"
#include "connectors/common/gatewaycommon.h"
#include "connectors/common/reportlabels.h"
#include "connectors/ntslink/notesbinding.h"
#include "connectors/ntslink/vianot.h"
#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/workdirs.h"
#include "platform/dirs.h"
#include "platform/eventlog.h"
#include "platform/profile.h"

namespace {

// Passed as the default when a numbered list key is read, so a missing key comes back as this text
// and ends the loop in PutOptionList.
constexpr const char* kListEnd = "C'estFini";

// An empty prefix matches nothing; otherwise a blank report label would match whatever line came
// next and mislead ReadReportFile.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return !prefix.empty() && text.compare(0, prefix.size(), prefix) == 0;
}

// The text after the first " : ".
std::string ValueOf(const std::string& line) {
  // The separator is 3 characters long, hence at + 3: "Subject : Offer" gives "Offer". A line
  // without it gives an empty value, and a second " : " stays part of the value.
  const auto at = line.find(" : ");
  return at == std::string::npos ? "" : line.substr(at + 3);
}

// Only the last slash is replaced, so a slash inside the name survives: "A/B/555" becomes
// "A/B@555".
void LastSlashToAt(std::string* text) {
  const auto slash = text->rfind('/');
  if (slash != std::string::npos) (*text)[slash] = '@';
}

// "CN=Jane Doe/O=Acme" gives "Jane Doe"; a name without "CN=" stays.
std::string CommonNameOf(const std::string& name) {
  const auto cn = name.find("CN=");
  if (cn == std::string::npos) return name;
  const auto slash = name.find('/', cn);
  return name.substr(cn + 3, slash == std::string::npos ? std::string::npos : slash - cn - 3);
}

// A list value as the address book shows it: "File "Text"" gives
// "File - Text", "File """ gives "File".
std::string ShortOptionValue(const std::string& value) {
  // In File "Text" the quotes stand at 5 and 10, so the inner text has 10 - 5 - 1 = 4 characters.
  // A value with no quote, or with a single one, is returned unchanged.
  const auto open = value.find('"');
  const auto close = value.rfind('"');
  if (open == std::string::npos || close == open) return value;
  const std::string head = value.substr(0, value.find(' '));
  if (close == open + 1) return head;
  return head + " - " + value.substr(open + 1, close - open - 1);
}

// Context handed through the database search to KeepOrDeleteOption. The pending pointer refers to
// the driver's own PendingList, so a title removed by the callback is also gone for
// CreateOptionDocuments.
struct OptionSearch {
  const ntslink::NotesEntries* notes;
  NotesHandle database;
  std::string* pending;
};

// Keeps a document whose title is still listed (and takes the title off
// the list), deletes the others.
NotesStatus KeepOrDeleteOption(void* context, std::uint32_t noteId) {
  auto* search = static_cast<OptionSearch*>(context);
  NotesHandle note = 0;
  if (NotesStatus status = search->notes->noteOpen(search->database, noteId, &note)) return status;
  char title[256] = "";
  search->notes->getText(note, "Title", title, sizeof title);
  search->notes->noteClose(note);
  // The bars on both sides make the search match whole titles: "File" is not found in "|File -
  // Text|".
  const std::string entry = "|" + std::string(title) + "|";
  const auto at = search->pending->find(entry);
  if (at != std::string::npos) {
    // The closing bar is left in place because it also opens the next entry: taking "A" off
    // "|A|B|" leaves "|B|", and taking it off "|A|" leaves the empty list "|".
    search->pending->erase(at, entry.size() - 1);
    return 0;
  }
  return search->notes->noteDelete(search->database, noteId, 1);
}

}  // namespace

// Enters the user in the shared user list, with the mail address marked by the prefix "not:". The
// caller takes a result of 1 as success and anything else as failure.
int UpdateNotesUserList(const std::string& path, const std::string& faxUser,
                        const std::string& emailName, const std::string& didNumber,
                        const std::string& printReceived, const std::string& printSent) {
  connectors::UserListUpdateRules rules;
  rules.emptyUserRemoves = false;
  rules.profileDefault = "NO";
  return connectors::UpdateUserList(path, faxUser, faxUser, "not:" + emailName, didNumber,
                                    printReceived, printSent, rules);
}

// Reads the [UserCfg] section of the message's first file, checks the sender, and updates the user
// list. Returns 0 only when that update fails; a message without files and a refused change both
// return 1.
int CVianot::ApplyUserConfig() {
  if (Message == nullptr || Message->Files.empty()) return 1;
  // A copy of the path, since the file entry is removed from the message before the file itself is
  // deleted at the end.
  const std::string config = Message->Files.front()->Path;
  auto key = [&](const char* name) {
    return platform::ReadProfileString(config, "UserCfg", name, "", 128);
  };
  std::string mailUser = CommonNameOf(key("MailUser"));
  const std::string domain = key("Domain");
  const std::string email = mailUser + "@" + domain;
  std::string faxUser = key("UserID");
  // Keeps only the part before the first " -": "jdoe - Jane" becomes "jdoe".
  if (const auto dash = faxUser.find(" -"); dash != std::string::npos) faxUser.resize(dash);
  std::string did = key("DID");
  if (key("In") != "1") did.clear();
  const std::string out = key("Out");
  // With Out other than "1" the fax user is passed on empty. For "0" an empty number becomes "*"
  // as well, while a number kept by In=1 stays as it is.
  if (out != "1") {
    if (out == "0" && did.empty()) did = "*";
    faxUser.clear();
  }
  const std::string printReceived = key("CRInPrt") == "1" ? "YES" : "NO";
  const std::string printSent = key("CROutPrt") == "1" ? "YES" : "NO";
  const std::string ini = DriverIni();
  const std::string list = platform::ReadProfileString(ini, "CORVANE", "PathMaillist", "", 128);

  // Only the user named, or a sender the administrator trusts, may change
  // a user's fax settings.
  const auto at = Originator.find('@');
  const std::string senderName = CommonNameOf(Originator.substr(0, at));
  const std::string senderDomain =
      at == std::string::npos ? "" : connectors::TrimBlanks(Originator.substr(at + 1));
  // MailUser must not be empty, or a configuration that names nobody would match a sender with an
  // empty name.
  bool allowed = !mailUser.empty() && msgkit::AnsiEqualNoCase(senderName, mailUser) &&
                 (senderDomain.empty() || msgkit::AnsiEqualNoCase(senderDomain, domain));
  const std::string trusted = platform::ReadProfileString(ini, "Notes", "ConfigSenders", "", 1024);
  for (const std::string& one : SplitCommas(trusted))
    if (msgkit::AnsiEqualNoCase(CommonNameOf(one), senderName)) allowed = true;

  int result = 1;
  if (!allowed) {
    platform::ReportEvent("ntslink", platform::EventType::Warning, 0, 0,
                          {"Fax settings of " + email + " sent by " + Originator +
                           " were not applied: the sender is not that user"});
  } else if (UpdateNotesUserList(list, faxUser, email, did, printReceived, printSent) != 1) {
    result = 0;  // the memo stays for the next cycle
  }
  // The configuration text and the gateway's recipient leave the message.
  Message->Files.pop_front();
  // The counters are kept beside the lists and have to be lowered together with them.
  --Message->FileCount;
  if (!Message->Recipients.empty()) {
    Message->Recipients.pop_front();
    --Message->RecipientCount;
  }
  msgkit::DeleteFileInWorkDirectory(config);
  return result;
}

// Brings the address book in line with the option lists in the message: the wanted titles are
// collected in PendingList, outdated documents are deleted, and missing ones are created. It
// returns 1 on every path; Notes errors on the way are reported but do not change the result.
int CVianot::PutOptionList(CMessage* message, int listKind) {
  static const struct {
    const char* section;
    const char* stem;
    const char* form;
  } kinds[] = {{"Cover", "File", "CRCover"}, {"Letter", "File", "CRLetter"}, {"Profile", "User", "CRID"}};
  if (message == nullptr || listKind < 1 || listKind > 3) return 1;
  const auto& kind = kinds[listKind - 1];
  // PendingList has the form "|A|B|", with a bar at both ends; a lone "|" is the empty list. The
  // callback and CreateOptionDocuments both depend on this form.
  PendingList = "|";
  bool listed = false;
  for (const auto& file : message->Files) {
    const std::string name = msgkit::AnsiUpper(file->Name);
    if (name != "FAX1.INI" && name.find(".INI") == std::string::npos) continue;
    listed = true;
    const std::string path = LocalPath(file->Path);
    // Keys are read as File1, File2 and so on, or User1 and so on for profiles. The first gap in
    // the numbering ends the list, so later keys are not seen.
    for (int n = 1;; ++n) {
      const std::string value = platform::ReadProfileString(
          path, kind.section, kind.stem + std::to_string(n), kListEnd, 100);
      if (value == kListEnd) break;
      PendingList += ShortOptionValue(value) + "|";
    }
  }
  // A message without a list file leaves the address book as it is.
  if (listed) {
    // The deletion has to come first: it takes titles that already have a document off
    // PendingList, so that only the missing ones are created. In the reverse order the list would
    // already be used up, and the new documents would be deleted again.
    DeleteOldOptionDocuments(kind.form);
    CreateOptionDocuments(kind.form);
  }
  DeleteMessageFiles(message);
  return 1;
}

namespace {

// Opens the server's "Names.Nsf" on the [Notes] MailServer; 0 when it
// could not be opened (reported).
NotesHandle OpenMailServerBook(CVianot* driver, const ntslink::NotesEntries& notes) {
  char server[128] = "";
  notes.environment("MailServer", server, sizeof server);
  char path[256] = "";
  if (NotesStatus status = notes.netPath(nullptr, server, "Names.Nsf", path)) {
    driver->ShowNotesError(status, 13100);
    return 0;
  }
  NotesHandle book = 0;
  if (NotesStatus status = notes.dbOpen(path, &book)) {
    driver->ShowNotesError(status, 13099);
    return 0;
  }
  return book;
}

}  // namespace

// Searches the address book with a formula such as (Form = "CRCover") and lets KeepOrDeleteOption
// decide on each document found.
void CVianot::DeleteOldOptionDocuments(const std::string& form) {
  const ntslink::NotesEntries* notes = ntslink::Notes();
  if (notes == nullptr) return;
  const std::string text = "(Form = \"" + form + "\")";
  NotesHandle formula = 0;
  if (NotesStatus status = notes->formulaCompile(text.c_str(), &formula)) {
    ShowNotesError(status, 13102);
    return;
  }
  if (NotesHandle book = OpenMailServerBook(this, *notes)) {
    OptionSearch search{notes, book, &PendingList};
    if (NotesStatus status = notes->search(book, formula, 1, KeepOrDeleteOption, &search))
      ShowNotesError(status, 13102);
    notes->dbClose(book);
  }
  // The compiled formula is released here even when the address book could not be opened.
  notes->memFree(formula);
}

// Creates one document for each title still in PendingList and uses the list up while doing so.
void CVianot::CreateOptionDocuments(const std::string& form) {
  const ntslink::NotesEntries* notes = ntslink::Notes();
  if (notes == nullptr) return;
  const NotesHandle book = OpenMailServerBook(this, *notes);
  if (book == 0) return;
  while (PendingList != "|") {
    NotesHandle note = 0;
    if (NotesStatus status = notes->noteCreate(book, &note)) {
      ShowNotesError(status, 13101);
      break;
    }
    // For "|A|B|" the next bar is at 2, so the entry is "A" and erasing 2 characters leaves "|B|".
    const auto end = PendingList.find('|', 1);
    const std::string entry = PendingList.substr(1, end - 1);
    PendingList.erase(0, end);
    NotesStatus status = notes->appendText(note, 4, "Form", form.c_str(),
                                           static_cast<std::uint16_t>(form.size()));
    if (status == 0)
      status = notes->appendText(note, 4, "Title", entry.c_str(),
                                 static_cast<std::uint16_t>(entry.size()));
    if (status != 0) {
      notes->noteClose(note);
      ShowNotesError(status, 13097);
      break;
    }
    // A failed save is reported and the loop goes on with the next title, whereas a failure to
    // create or fill a document ends it.
    if ((status = notes->noteUpdate(note, 0)) != 0) ShowNotesError(status, 13098);
    notes->noteClose(note);
  }
  notes->dbClose(book);
}

// ReadReportFile may already have set the subject when the file turns out to be too short, so both
// outputs are cleared here on failure.
int CVianot::ReadResultReport(CMessage* message, std::string* subject, std::string* address) {
  const int form = ReadReportFile(message, subject, address);
  // Without a whole report the memo gets neither subject nor address.
  if (form == 0) {
    subject->clear();
    address->clear();
  }
  return form;
}

// Returns 0 for no usable report, 1 for one recipient with a status line, 2 for the list form with
// several recipients, and 3 for one recipient without a status line. PutMessage chooses the kind
// of memo from this number.
int CVianot::ReadReportFile(CMessage* message, std::string* subject, std::string* address) {
  subject->clear();
  address->clear();
  if (message == nullptr || message->Files.empty()) return 0;
  platform::File report;  // closed on every return
  if (OpenRead(&report, LocalPath(message->Files.front()->Path)) != 0) return 0;

  // The labels of the configured language's message table, the one the
  // router wrote the report with.
  const connectors::ReportLabels labels =
      connectors::ReadReportLabels(connectors::ResultReportTable(DriverIni(), 256, 16), 128);
  const std::string& subjectLabel = labels.subject;
  const std::string& numberLabel = labels.faxNumber;
  const std::string& recipientLabel = labels.recipient;
  const std::string& statusLabel = labels.statusCode;

  std::string line;
  bool processed = false;
  for (;;) {
    // Skips the head of the report up to the subject or recipient line. A status line counts only
    // if it comes before that point.
    if (ReadaLine(&report, line, 256) < 0) return 0;
    if (StartsWith(line, subjectLabel) || StartsWith(line, recipientLabel)) break;
    if (StartsWith(line, statusLabel)) processed = true;
  }
  if (StartsWith(line, subjectLabel)) {
    *subject = ValueOf(line);
    if (ReadaLine(&report, line, 256) < 0) return 0;
  }
  std::string recipient;
  if (StartsWith(line, recipientLabel)) recipient = ValueOf(line);
  // One more line must follow the recipient, because it decides between the two report forms; a
  // report that ends here is not whole.
  if (ReadaLine(&report, line, 256) < 0) return 0;

  int result = 0;
  // A fax number line right after the recipient means a single recipient; anything else is read as
  // the list form.
  if (!StartsWith(line, numberLabel)) {
    // Several recipients, each "name/number".
    LastSlashToAt(&recipient);
    *address = recipient + "@ FAX";
    // The line already read is examined before the next one is fetched. "Jane/555" followed by
    // "Bob/556" gives "Jane@555@ FAX,Bob@556@ FAX".
    do {
      if (!StartsWith(line, recipientLabel)) break;
      std::string other = ValueOf(line);
      LastSlashToAt(&other);
      *address += "," + other + "@ FAX";
    } while (ReadaLine(&report, line, 256) >= 0);
    result = 2;
  } else {
    // "Jane" with number 555 gives "Jane@555@ FAX", or "Jane[R1]@555@ FAX" when ReferenceText is
    // "R1".
    const std::string number = ValueOf(line);
    *address = ReferenceText.empty() ? recipient + "@" + number + "@ FAX"
                                     : recipient + "[" + ReferenceText + "]@" + number + "@ FAX";
    result = processed ? 1 : 3;
  }
  // Converted only now, after the labels have been compared with the lines as they stand in the
  // file.
  OemAnsiConvert(subject);
  OemAnsiConvert(address);
  return result;
}
