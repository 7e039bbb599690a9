// CVianot: construction, the session, fetching and reading a message.
#include "connectors/ntslink/vianot.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "connectors/common/faxletters.h"
#include "connectors/common/gatewaycommon.h"
#include "connectors/ntslink/notesbinding.h"
#include "msgkit/alarme.h"
#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/passjournal.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/profile.h"

namespace {

// The step numbers serve twice: they appear in the error text, and ShowNotesError loads the step's
// description from the library's strings under the same number.
constexpr int kStepSession = 13058;
constexpr int kStepClose = 13092;
// Compared with the raw subject, exactly and before any prefix or conversion. A memo with this
// subject carries user settings and is not passed on as a message.
constexpr const char* kConfigurationSubject = "TrobelMailConfigurationMailFax";

// The library's sessions, counted: the process session is started by the
// first driver and ended by the last, a thread's likewise.
struct Sessions {
  // Guards all the fields below. Two drivers on one thread and one on another give process 3 and
  // thread counts of 2 and 1.
  std::mutex mutex;
  int process = 0;
  std::map<std::thread::id, int> threads;
  // -1 means not read yet; afterwards it is 0 or 1.
  int useInitThread = -1;  // [Notes] UseInitThread of the open process session
};

Sessions& Shared() {
  // A local static is built on first use, and the language makes that step thread-safe.
  static Sessions sessions;
  return sessions;
}

// A header item read whole, however long.
std::string HeaderText(const ntslink::NotesEntries& notes, NotesHandle message,
                       std::uint16_t item) {
  // The first call has room for one byte and serves only to learn the size; the second reads into
  // a buffer of that size plus one for the terminator. A failed call and an empty item both give
  // "".
  std::uint32_t size = 0;
  char probe[1] = "";
  if (notes.headerItem(message, item, probe, sizeof probe, &size) != 0 || size == 0) return "";
  std::string text(size + 1, '\0');
  notes.headerItem(message, item, text.data(), size + 1, &size);
  text.resize(size);
  return text;
}

// Compares whole entries and ignores case: in "5551234;77;" the entry "77" is found but "555" is
// not. The closing semicolon adds no empty entry, because the loop ends when start reaches the
// size.
bool HasWholeEntry(const std::string& list, const std::string& entry) {
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    if (msgkit::AnsiEqualNoCase(list.substr(start, end - start), entry)) return true;
    start = end + 1;
  }
  return false;
}

// The text before the first blank.
std::string FirstWord(const std::string& text) { return text.substr(0, text.find(' ')); }

std::string NamedItem(const ntslink::NotesEntries& notes, NotesHandle message, const char* name) {
  // The buffer starts empty and the status is not looked at, so callers cannot tell a missing item
  // from an empty one. At most 255 characters are read.
  char buffer[256] = "";
  notes.namedItem(message, name, buffer, sizeof buffer);
  return buffer;
}

}  // namespace

// Blank parts are dropped and the others trimmed: "a, ,b," gives "a" and "b". The last part ends
// at the text's size, which moves start past it and ends the loop.
std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string part = connectors::TrimBlanks(text.substr(start, end - start));
    if (!part.empty()) parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

// Returns an extension usable for a work file. A missing one, or one with anything but ASCII
// letters and digits, becomes ATT, and the listed kinds get a tilde as their third character, so
// "CTL" becomes "CT~" and "ctl" becomes "ct~".
std::string NotesAttachmentExtension(const std::string& name) {
  std::string ext;
  if (GetExtension(name, ext) == nullptr) ext.clear();
  bool plain = !ext.empty();
  for (char c : ext)
    if (!std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 128)
      plain = false;
  if (!plain) ext = "ATT";
  // Writing to ext[2] relies on each listed kind having three characters.
  for (const char* kind : {"CTL", "CCM", "MSM", "NOT", "WPO", "MHS"})
    if (msgkit::AnsiEqualNoCase(ext, kind)) ext[2] = '~';
  return ext;
}

// ------------------------------------------------------------ construction

namespace {
// Guards startDirectory, which drivers on several threads may set or read.
std::mutex startMutex;
std::string startDirectory;
}  // namespace

// Returns a copy made under the lock. It is empty until the first driver has been constructed.
std::string CVianot::StartDirectory() {
  std::lock_guard lock(startMutex);
  return startDirectory;
}

CVianot::CVianot(CService* service, CMessage* message) : CMovDriver(service, message) {
  {
    std::lock_guard lock(startMutex);
    // Only the first driver of the process records the directory, so a later change of the current
    // directory does not alter what relative file names refer to.
    if (startDirectory.empty()) startDirectory = platform::CurrentDirectory();
  }
  DriverTag = "NOT";
  // With neither service nor message there is nothing to connect: no session is counted, and the
  // destructor finds both session flags unset.
  if (service == nullptr && message == nullptr) return;
  if (InitNotesSession() != 0) LinkOk = 1;
  LastNameFirst = platform::ReadProfileInt(DriverIni(), "Notes", "LastNameFirstName", 1) == 1;
}

// The order matters. The certifier, the address book and the mail file need a running session, so
// they are dealt with first; then the thread's session ends, and the process session last. Without
// the library nothing was opened, so there is nothing to undo.
CVianot::~CVianot() {
  const ntslink::NotesEntries* notes = ntslink::Notes();
  if (notes == nullptr) return;
  FreeCertifier();
  if (AddressBookMode() && AddressBookChanged != 0) CompactAddressBook();
  if (MailFile != 0) {
    const NotesStatus status = notes->mailClose(MailFile);
    if (status != 0) ShowNotesError(status, kStepClose);
    MailFile = 0;
  }
  Sessions& s = Shared();
  std::lock_guard lock(s.mutex);
  // The count is found by the thread that runs the destructor, so a driver that took a thread
  // session has to be destroyed on the thread that built it.
  if (threadSession_) {
    auto it = s.threads.find(std::this_thread::get_id());
    if (it != s.threads.end() && --it->second == 0) {
      s.threads.erase(it);
      notes->threadTerm();
    }
  }
  // The flag is set only once this driver has been counted, so a driver whose init failed does not
  // take away another's session.
  if (processSession_ && --s.process == 0) notes->term();
}

std::string CVianot::DriverIni() const { return connectors::DriverIniPath(Service); }

bool CVianot::AddressBookMode() const { return Service != nullptr && Service->SvcValue14 == 2; }

// Opens the session in stages: library, process, thread, mail file, address book. It returns 1
// when the link is up and 0 otherwise. A failed stage does not undo the earlier ones; the two
// flags and MailFile record what was reached, and the destructor releases exactly that.
int CVianot::InitNotesSession() {
  std::string why;
  const ntslink::NotesEntries* notes = ntslink::Notes(&why);
  if (notes == nullptr) {
    CAlarme box;
    box.SetTexts(msgkit::ApplicationName(), "NOTES API ERROR\n" + why);
    box.DoModal();
    return 0;
  }
  {
    Sessions& s = Shared();
    // Held during init and threadInit as well, so a second thread cannot see a count of 0 and
    // start the library again, or go on before it has started.
    std::lock_guard lock(s.mutex);
    if (s.process == 0) {
      const NotesStatus status = notes->init();
      if (status != 0) return ShowNotesError(status, kStepSession);
    }
    ++s.process;
    processSession_ = true;
    // Read when the process session starts: it holds while the session does.
    if (s.useInitThread < 0 || s.process == 1)
      s.useInitThread = platform::ReadProfileInt(DriverIni(), "Notes", "UseInitThread", 1) != 0;
    if (s.useInitThread == 1) {
      // The lookup creates an entry with count 0 for a new thread. When threadInit fails it is
      // erased again, while the process count stays and is given back by the destructor.
      int& count = s.threads[std::this_thread::get_id()];
      if (count == 0) {
        const NotesStatus status = notes->threadInit();
        if (status != 0) {
          s.threads.erase(std::this_thread::get_id());
          return ShowNotesError(status, kStepSession);
        }
      }
      ++count;
      threadSession_ = true;
    }
  }

  const std::string server = Service ? Service->SvcText25 : "";
  const std::string file = Service ? Service->SvcText24 : "";
  const bool emission = Service && Service->ServiceName == "emission";
  // Server and file are joined by "!!", so server Hub and file mail.box give "Hub!!mail.box". In
  // address book mode names.nsf takes the place of the configured file, except for the service
  // named emission, which keeps its own.
  const std::string path = server + "!!" + (!emission && AddressBookMode() ? "names.nsf" : file);
  NotesStatus status = notes->mailOpen(path.c_str(), &MailFile);
  if (status != 0) {
    // Reset so that the destructor does not close a handle that was never opened.
    MailFile = 0;
    return ShowNotesError(status, kStepSession);
  }

  // Fax options kept in Notes documents when the server's address book
  // has the profile view.
  char names[256] = "";
  // An address book that cannot be opened is reported but does not fail the session.
  // IntegratedOptions then keeps the value it had in the ini file.
  notes->netPath(nullptr, server.c_str(), "Names.Nsf", names);
  NotesHandle book = 0;
  status = notes->dbOpen(names, &book);
  if (status != 0) {
    ShowNotesError(status, kStepSession);
  } else {
    std::uint32_t view = 0;
    const bool found = notes->findDesignNote(book, "CRProfileView", 8, &view) == 0;
    // Stored in the ini file and not in the driver: GetTheMessage reads it back from there for
    // each message.
    platform::WriteProfileString(DriverIni(), "Notes", "IntegratedOptions", found ? "1" : "0");
    notes->dbClose(book);
  }
  // Failure here leaves LinkOk untouched and the mail file open until the destructor runs. The
  // change of DriverTag to lower case thus marks a driver that passed all the stages.
  if (!emission && AddressBookMode() && PrepareCertifier() == 0) return 0;
  DriverTag = "not";
  LinkOk = 1;
  return 1;
}

// Reports a failed library call and returns 0, so that callers whose failure value is 0 can report
// and leave in one statement.
int CVianot::ShowNotesError(NotesStatus status, int step) {
  const ntslink::NotesEntries* notes = ntslink::Notes();
  char stepText[256] = "";
  char statusText[256] = "";
  // Keeps the low 14 bits, which hold the code without its flags: 0x4312 becomes 0x0312, shown as
  // 786. A code of 0 gets no status text.
  const int code = status & 0x3FFF;
  if (notes) {
    notes->loadString(0, static_cast<NotesStatus>(step), stepText, sizeof stepText);
    if (code != 0) notes->loadString(0, static_cast<NotesStatus>(code), statusText, sizeof statusText);
  }
  // Both loaded texts are at most 255 characters long, so with the labels and three numbers the
  // result fits; snprintf would cut it otherwise.
  char text[800];
  std::snprintf(text, sizeof text, "NOTES API ERROR\nCode : %d\nError : (%d) %s\nStatus : %s", code,
                step, stepText, statusText);
  // The box is modal and holds up the calling thread until it is closed, so it appears only with
  // Debug=1. Otherwise the sole sign is a bell on stderr.
  if (platform::ReadProfileInt(DriverIni(), "Notes", "Debug", 0) == 1) {
    CAlarme box;
    box.SetTexts(msgkit::ApplicationName(), text);
    box.DoModal();
  } else {
    std::fputc('\a', stderr);
  }
  return 0;
}

// ------------------------------------------------------------------- slots

int CVianot::RemoveMessage() { return 1; }
int CVianot::MarkMessageAsRead() { return 1; }
int CVianot::DoPutResult() { return 0; }
int CVianot::TestLiaison() { return LinkOk; }

int CVianot::TestInstall() {
  if (LinkOk == 0) return 0;
  const ntslink::NotesEntries* notes = ntslink::Notes();
  char ports[128] = "";
  if (notes) notes->environment("Ports", ports, sizeof ports);
  const std::string value = msgkit::AnsiUpper(ports);
  // A prefix test: "lan0,COM1" is put in upper case, begins with LAN0 and gives 61530, while
  // "COM1,LAN0" gives 1. Without a link the answer is 0 before the ports are asked for.
  return value.rfind("LAN0", 0) == 0 ? 61530 : 1;
}

std::string CVianot::GetDriverName() {
  std::string name = GetString(5003);
  return name.empty() ? "Lotus Notes" : name;
}

// Without a message, priority and status are taken as 0.
char CVianot::GetPriority() { return connectors::PriorityLetter(Message ? Message->Priority : 0); }
char CVianot::GetStatus() { return connectors::StatusLetter(Message ? Message->Status : 0); }
void CVianot::SetStatus(char status) {
  if (Message) Message->Status = connectors::StatusFromLetter(status);
}

// The number of drivers now holding the process session, not of library sessions, of which there
// is at most one.
int CVianot::ProcessSessions() {
  std::lock_guard lock(Shared().mutex);
  return Shared().process;
}

// The sum over all threads. It stays 0 when UseInitThread is off, since no thread is counted then.
int CVianot::ThreadSessions() {
  std::lock_guard lock(Shared().mutex);
  int total = 0;
  for (const auto& [id, count] : Shared().threads) total += count;
  return total;
}

// ----------------------------------------------------------------- fetching

int CVianot::GetNextMessage() {
  const ntslink::NotesEntries* notes = ntslink::Notes();
  if (notes == nullptr || Message == nullptr || Service == nullptr || MailFile == 0) return 0;
  NotesHandle list = 0;
  std::uint16_t count = 0;
  if (notes->listOpen(MailFile, &list, &count) != 0) return 0;
  msgkit::PassJournal journal(*Service);
  // The journal key names the mail file and the message, as in "notes:Hub!!mail.box:42", so equal
  // ids in two mail files do not clash.
  const std::string prefix = "notes:" + Service->SvcText25 + "!!" + Service->SvcText24 + ":";
  int result = 0;
  for (std::uint16_t index = 0; index < count && result == 0; ++index) {
    NotesHandle message = 0;
    if (notes->messageOpen(list, index, &message) != 0) continue;
    const std::string source = prefix + std::to_string(notes->messageId(message));
    // An earlier, killed pass already holds it: it only leaves the list.
    if (journal.IsRecorded(source)) {
      notes->messageClose(message);
      // The record is released only once the message has really left the list. Until then it has
      // to stay, or the next pass would fetch the message again.
      if (HandOver(list, index) != 0) journal.SourceRemoved(source);
      continue;
    }
    Message->ClearMsg();
    const int read = GetTheMessage(list, index, message);
    notes->messageClose(message);
    // A message that could not be read loses its work files but stays in the list, so a later
    // cycle tries it again. The loop goes on with the next one.
    if (read == 0) {
      DropFetched();
      continue;
    }
    if (UserConfigMessage != 0) {
      // Applied (or refused) it is consumed; else it waits for the next cycle.
      if (ApplyUserConfig() != 0) HandOver(list, index);
      DropFetched();
      continue;
    }
    std::string error;
    // Without a record the message may not be handed over. It stays in the list, and the loop ends
    // here instead of trying the others.
    if (!journal.Record(Message, {source}, &error)) {
      DropFetched();
      break;
    }
    // The message counts as fetched even if this fails, because the record keeps it from being
    // fetched a second time.
    if (HandOver(list, index) != 0) journal.SourceRemoved(source);
    // From here on the files belong to the message. Forgetting their names keeps a later
    // DropFetched from deleting them.
    extracted_.clear();
    result = read;
  }
  notes->memFree(list);
  return result;
}

// Takes a message off the list and returns 1 when that succeeded. With SvcValue9 at 0 the routing
// recipients are removed first, and one that cannot be removed stops the hand-over before
// messageDone. Any other value leaves them in place.
int CVianot::HandOver(NotesHandle list, std::uint16_t index) {
  const ntslink::NotesEntries* notes = ntslink::Notes();
  if (Service->SvcValue9 != 0) MarkMessageAsRead();
  else RemoveMessage();
  if (Service->SvcValue9 == 0) {
    std::uint16_t priority = 0;
    std::uint16_t routing = 0;
    notes->priority(list, index, &priority, &routing);
    // Goes from the last recipient to the first, so a removal does not shift those still to come:
    // three recipients go in the order 2, 1, 0. Testing n > 0 keeps the unsigned counter from
    // wrapping.
    for (std::uint16_t n = routing; n > 0; --n)
      if (notes->removeRoutingRecipient(list, index, static_cast<std::uint16_t>(n - 1)) != 0)
        return 0;
  }
  const NotesStatus status = notes->messageDone(list, index);
  if (status != 0) {
    ShowNotesError(status, kStepSession);
    return 0;
  }
  return 1;
}

// Undoes a fetch that is not delivered. Only files named in extracted_ are deleted, so each reader
// must enter a file there before it can fail.
void CVianot::DropFetched() {
  for (const std::string& file : extracted_) platform::DeleteFile(file);
  extracted_.clear();
  if (Message != nullptr) Message->ClearMsg();
}

// Fills Message from one memo: options, subject, sender, recipients, body and attachments. It
// returns 0 when the memo could not be read and must wait, 1 when it was read, and 61536 when the
// memo insists on RTF but RTF is switched off. The caller cleans up after a 0.
int CVianot::GetTheMessage(NotesHandle list, std::uint16_t index, NotesHandle message) {
  const ntslink::NotesEntries* notes = ntslink::Notes();
  if (notes == nullptr || Message == nullptr) return 0;
  extracted_.clear();
  UserConfigMessage = 0;
  Originator.clear();
  const std::string prefix = notes->messageType(message) == 4 ? "AR: " : "";
  const bool nonDelivery = notes->isNonDelivery(message) != 0;
  // Fax options of the memo itself, when they are kept in Notes.
  const bool integrated =
      platform::ReadProfileInt(DriverIni(), "Notes", "IntegratedOptions", 0) == 1;
  // 1 means that the memo's own letterhead, cover sheet and preview apply. It becomes 0 when the
  // memo has no CRLetterhead, and ApplyFaxOptions may then fill in the sender's settings.
  int ownOptions = 1;
  int result = 1;
  bool returnedAnswer = false;
  bool previewAnswer = false;
  std::string earlierSubject;
  BodyKind body = BodyKind::text;
  if (integrated) {
    earlierSubject = NamedItem(*notes, message, "FAXOriginalSubject");
    OemAnsiConvert(&earlierSubject);
    const std::string receipt = NamedItem(*notes, message, "FAXReturnReceipt");
    // These are the values the writer puts into its result memos. A memo that brings one back
    // answers a gateway memo: it takes its subject from the earlier one, and its body is not read.
    if (receipt == "TIF" || receipt == "PREVIEW") returnedAnswer = previewAnswer = true;
    else if (receipt == "MGW") returnedAnswer = true;

    bool sendDate = false;
    const std::string letterhead = NamedItem(*notes, message, "CRLetterhead");
    if (!letterhead.empty()) {
      // "0" stands for none; otherwise only the text before the first blank counts, so "Head blue"
      // becomes "Head".
      Message->Letterhead = letterhead == "0" ? "" : FirstWord(letterhead);
      const std::string cover = NamedItem(*notes, message, "CRCoversheet");
      Message->CoverSheet = cover == "0" ? "<None>" : FirstWord(cover);
      const std::string preview = NamedItem(*notes, message, "CRPreview");
      Message->Preview = preview == "1" ? "YES" : "NO";
      // A preview value of "3" means no preview but a given sending date, so it sets Preview to
      // "NO" and has CRDate read below.
      sendDate = preview == "3";
    } else {
      ownOptions = 0;
      Message->Preview = "NO";
    }
    NotesTime when{};
    char text[80] = "";
    // The two calls signal success in opposite ways: getTime by a nonzero result, timeToText by 0.
    // If either fails, or no date was asked for, the current time is used.
    if (sendDate && notes->getTime(message, "CRDate", &when) != 0 &&
        notes->timeToText(&when, text, sizeof text) == 0)
      SetDateTime(std::string(text));
    else
      Message->PutDateTime(static_cast<std::int64_t>(std::time(nullptr)));

    char format[256] = "";
    notes->namedItem(message, "CRFormat", format, sizeof format);  // no conversion
    const std::string f = format;
    const bool rtfUsed = IsRtfUsed("");
    // "0" gives RTF when needed if RTF is enabled, else text; "1" gives text; "2" gives RTF in any
    // case, or the result 61536 when RTF is disabled. A missing or unknown value gives RTF when
    // needed, whatever the setting.
    if (f == "0") body = rtfUsed ? BodyKind::rtfWhenNeeded : BodyKind::text;
    else if (f == "1") body = BodyKind::text;
    else if (f == "2" && rtfUsed) body = BodyKind::rtfAlways;
    else if (f == "2") result = 61536;
    else body = BodyKind::rtfWhenNeeded;
  }
  if (HeaderText(*notes, message, kItemReturnReceipt) == "1") Message->ReceiptRequest = 3;

  // Subject.
  std::string subject;
  if (returnedAnswer) {
    subject = earlierSubject;
  } else if (!nonDelivery) {
    const std::string raw = HeaderText(*notes, message, kItemSubject);
    if (raw == kConfigurationSubject) {
      UserConfigMessage = 1;
      body = BodyKind::text;
    }
    subject = prefix + raw;
    OemAnsiConvert(&subject);
  } else {
    // A non-delivery report has its failure text as subject and status 2. Its sender is not read,
    // so the name fields below stay empty.
    subject = HeaderText(*notes, message, kItemFailure);
    OemAnsiConvert(&subject);
    Message->Status = 2;
  }
  Message->Subject = subject;

  // Sender.
  std::string name, domain, first, last;
  if (!nonDelivery) {
    char buffer[257] = "";
    notes->originator(message, buffer, sizeof buffer);
    // Kept as received, before the conversion and before the name is taken apart.
    Originator = buffer;
    std::string from = buffer;
    OemAnsiConvert(&from);
    const auto at = from.find('@');
    const auto org = from.find("/O=");
    // "CN=Jane Doe/OU=Sales/O=Acme@Hub" gives domain Hub and name "Jane Doe/OU=Sales", which is
    // cut at "/OU=" further down. Without the "@Hub" the domain is what follows "/O=". The tests
    // for org >= 3 keep org - 3 from wrapping below zero.
    if (at != std::string::npos && at > 0) {
      domain = from.substr(at + 1);
      name = org != std::string::npos && org < at && org >= 3 ? from.substr(3, org - 3)
                                                              : from.substr(0, at);
    } else if (org != std::string::npos && org > 0) {
      domain = from.substr(org + 3);
      name = org >= 3 ? from.substr(3, org - 3) : from;
    } else {
      name = from;
    }
    const auto unit = name.find("/OU=");
    if (unit != std::string::npos && unit > 0 && name.rfind("CN=", 0) == std::string::npos)
      name = name.substr(0, unit);
    else if (unit != std::string::npos && unit > 0)
      name = name.substr(0, unit);
    if (name.rfind("CN=", 0) == 0) name = name.substr(3);
    std::string copy = name;
    while (!copy.empty() && copy.back() == ' ') copy.pop_back();
    // The last word is taken as the last name: "Anna Maria Ray" has first name "Anna Maria" and
    // last name "Ray", shown as "Ray, Anna Maria" when LastNameFirst is set. A single word is a
    // last name alone.
    const auto blank = copy.rfind(' ');
    if (blank != std::string::npos) {
      first = copy.substr(0, blank);
      last = copy.substr(blank + 1);
    } else {
      last = copy;
    }
    if (LastNameFirst == 1) name = first.empty() ? last : last + ", " + first;
  }
  CCorrespondent* sender = Message->GetSender();
  sender->PutCorrespondent(name, MVIA_NOTES, name, "", domain, "", subject, "", name,
                           static_cast<COPYTYPE>(3), "", Service ? Service->SvcText38 : "", "",
                           ADRESS_PLAIN);
  sender->Ext1 = last;
  sender->Ext2 = first;
  if (integrated && !nonDelivery) {
    char buffer[257] = "";
    // The lookup needs the full originator with its "CN=" and "/" parts, which the name built
    // above no longer has.
    notes->originator(message, buffer, sizeof buffer);
    if (LookUpSender(buffer, ownOptions) == 0) return 0;
    // Done after the lookup, because the sender's options may just have set a letterhead and a
    // cover sheet.
    if (previewAnswer) {
      Message->Letterhead.clear();
      Message->CoverSheet = "<None>";
    }
  }

  std::uint16_t priority = 0;
  std::uint16_t routing = 0;
  notes->priority(list, index, &priority, &routing);
  // A priority above 2 is ignored, and the message keeps the one it had.
  if (priority <= 2) Message->Priority = priority;

  // Header recipients.
  const std::string foreign = Service ? Service->MailDomain : "";
  const MVIA faxVia = Service ? Service->ViaOut : MVIA_FAXSERVER;
  std::string faxList;
  // Becomes true as soon as one header entry cannot be resolved to a name and a domain. Only then
  // are the routing recipients taken as well.
  bool routingNeeded = false;
  const std::pair<std::uint16_t, int> headers[] = {
      {kItemSendTo, 0}, {kItemCopyTo, 1}, {kItemBlindCopyTo, 2}};
  for (const auto& [item, copyType] : headers) {
    for (const std::string& entry : SplitCommas(HeaderText(*notes, message, item))) {
      if (entry.rfind("CN=", 0) == 0) {
        // "CN=Jane Doe/O=Acme@Hub" becomes recipient "Jane Doe" in domain Hub. Cutting at "/OU="
        // first drops the units too; without a "/O" part or an "@" the entry is left to the
        // routing list.
        std::string rest = entry.substr(3);
        auto cut = rest.find("/OU=");
        if (cut == std::string::npos) cut = rest.find("/O=");
        const auto at = rest.find('@');
        if (cut == std::string::npos || at == std::string::npos) {
          routingNeeded = true;
          continue;
        }
        SetRecipient(rest.substr(0, cut), connectors::TrimBlanks(rest.substr(at + 1)), copyType, MVIA_NOTES);
        continue;
      }
      const auto firstAt = entry.find('@');
      const auto lastAt = entry.rfind('@');
      // Two "@" are needed: "Ann@555@FAX" splits at the last one into "Ann@555" and FAX, and
      // SetRecipient later splits off the number. With one or none the entry is left to the
      // routing list.
      if (firstAt == std::string::npos || firstAt == lastAt) {
        routingNeeded = true;
        continue;
      }
      const std::string user = entry.substr(0, lastAt);
      const std::string where = connectors::TrimBlanks(entry.substr(lastAt + 1));
      if (msgkit::AnsiEqualNoCase(where, foreign)) {
        SetRecipient(user, where, copyType, faxVia);
        faxList += user + ";";
      } else {
        SetRecipient(user, where, copyType, MVIA_NOTES);
      }
    }
  }

  // Routing recipients that the header did not name as fax recipients.
  for (std::uint16_t n = 0; n < routing; ++n) {
    char address[257] = "";
    if (notes->routingRecipient(list, index, n, address, sizeof address) != 0) continue;
    char user[257] = "";
    char where[33] = "";
    notes->splitAddress(address, user, where);
    // The comparison with faxList keeps a fax recipient already added from the header from being
    // sent to twice.
    if (routingNeeded && !HasWholeEntry(faxList, user)) SetRecipient(user, where, 0, faxVia);
  }

  // Body, unless the memo answers one of the gateway's.
  if (!returnedAnswer) {
    bool asText = body == BodyKind::text;
    if (!asText) {
      // Only an RTF body needs the attachment count (its pictures).
      int attachments = 0;
      // Called without a buffer, attachment only tells whether number n exists, so the loop counts
      // them.
      while (notes->attachment(message, static_cast<std::uint16_t>(attachments), nullptr, 0,
                               nullptr) != 0)
        ++attachments;
      const int rtf = ReadRichBody(*notes, message, body == BodyKind::rtfAlways, attachments);
      if (rtf < 0) return 0;
      // ReadRichBody gives 0 when the memo has no rich body or its RTF is not needed. The plain
      // text is then read instead.
      asText = rtf == 0;
    }
    if (asText && ReadTextBody(*notes, message) == 0) return 0;
  }

  // Attachments: one that cannot be extracted fails the message, so no fax
  // goes out without it.
  for (std::uint16_t n = 0;; ++n) {
    char fileName[256] = "";
    std::uint32_t size = 0;
    if (notes->attachment(message, n, fileName, sizeof fileName, &size) == 0) break;
    std::string shown = fileName;
    // The name may carry a path of the sender's machine: "C:\docs\offer.tif" is reduced to
    // "offer.tif".
    const auto slash = shown.find_last_of("/\\");
    if (slash != std::string::npos) shown = shown.substr(slash + 1);
    std::string path;
    if (!MakeFileName(path, NotesAttachmentExtension(shown))) return 0;
    // Entered before the extraction, so that a half-written file is deleted too if it fails.
    extracted_.push_back(path);
    const NotesStatus status = notes->extractAttachment(message, n, path.c_str());
    if (status != 0) {
      ShowNotesError(status, kStepSession);
      return 0;
    }
    SetFileItem(path, shown, static_cast<long>(size));
  }
  return result;
}

// Has the library write the body to a temporary file, then converts it into the text file that
// joins the message as notepart.txt. A memo without a body is a success and adds no file; 0 means
// that a body exists but could not be read or converted.
int CVianot::ReadTextBody(const ntslink::NotesEntries& notes, NotesHandle message) {
  std::string temporary, body;
  if (!MakeFileName(temporary, "TMP")) return 1;
  int read = 1;
  const NotesStatus status = notes.bodyText(message, temporary.c_str());
  if (status != 0 && status != kNotesItemNotFound) {
    ShowNotesError(status, kStepSession);
    read = 0;  // a body that exists but cannot be written: not read
  } else if (status == 0 && MakeFileName(body, "TXT")) {
    const long size = OemAnsiCopyFile(temporary, body);
    // Entered before the size is tested, so a failed copy is cleaned up by the caller.
    extracted_.push_back(body);
    if (size < 0) read = 0;
    else SetFileItem(body, "notepart.txt", size);
  }
  // The unconverted file is removed on success and on failure alike.
  platform::DeleteFile(temporary);
  return read;
}

// Returns 1 when the RTF file has been added to the message, 0 when the caller should read plain
// text, and -1 when the memo must wait. The body first goes to a rich-text file, and the export
// filter makes RTF from that.
int CVianot::ReadRichBody(const ntslink::NotesEntries& notes, NotesHandle message, bool always,
                          int attachments) {
  std::string rich, rtf;
  if (!MakeFileName(rich, "TXT")) return 0;
  std::uint32_t size = 0;
  const NotesStatus status = notes.bodyRich(message, rich.c_str(), &size);
  if (status != 0 || !MakeFileName(rtf, "RTF")) {
    platform::DeleteFile(rich);
    if (status == kNotesItemNotFound) return 0;  // no body at all
    if (status != 0) ShowNotesError(status, kStepSession);
    return -1;
  }
  extracted_.push_back(rtf);
  const int exported = NotesRtfExport(rich, rtf);
  platform::DeleteFile(rich);
  if (exported == 0) {
    ShowNotesError(kNotesNotFound, kStepSession);  // the export filter is missing or refused
    return -1;
  }
  // Unless RTF is demanded, Is_Rtf_Format decides, with the attachment count, whether the RTF is
  // worth keeping.
  if (always || Is_Rtf_Format(rtf, attachments) != 0) {
    // The RTF file's own size: the rich-text file it came from is larger.
    SetFileItem(rtf, "notepart.rtf", GetSizeFile(rtf));
    return 1;
  }
  platform::DeleteFile(rtf);
  // Pairs with the push_back above and relies on the RTF file still being the last entry.
  extracted_.pop_back();
  return 0;
}

int CVianot::IsRtfUsed(const std::string&) {
  return platform::ReadProfileInt(DriverIni(), "General", "RTF_Used", 0) != 0 ? 1 : 0;
}

// Finds the sender in the server's address book and applies that person's fax options. It returns
// 0 only when a lookup or read failed, which leaves the message for later; a sender without a
// common name, from another domain or without an entry is no error and gives 1.
int CVianot::LookUpSender(const std::string& originator, int ownOptions) {
  const ntslink::NotesEntries* notes = ntslink::Notes();
  // The common name: between "CN=" and the first "/".
  const auto cn = originator.find("CN=");
  const auto slash = cn == std::string::npos ? std::string::npos : originator.find('/', cn);
  if (cn == std::string::npos || slash == std::string::npos) return 1;
  // For "CN=Jane Doe/O=Acme" the slash is at 11, so 8 characters from position 3 give "Jane Doe".
  const std::string common = originator.substr(cn + 3, slash - cn - 3);
  // A person of another domain is nobody of this address book.
  const auto at = originator.find('@');
  if (at != std::string::npos) {
    char local[128] = "";
    notes->environment("Domain", local, sizeof local);
    if (!msgkit::AnsiEqualNoCase(connectors::TrimBlanks(originator.substr(at + 1)), local)) return 1;
  }
  NotesHandle matches = 0;
  std::uint16_t count = 0;
  NotesStatus status =
      notes->lookupPerson(Service ? Service->SvcText25.c_str() : "", common.c_str(), &matches, &count);
  if (status != 0) return ShowNotesError(status, kStepSession);
  const std::string upper = msgkit::AnsiUpper(originator);
  int result = 1;
  for (std::uint16_t n = 0; n < count && result == 1; ++n) {
    // An item the person does not have reads empty; any other failure
    // leaves the message for the next cycle.
    auto item = [&](const char* name, std::string* value) {
      char buffer[70] = "";
      const NotesStatus got = notes->lookupItem(matches, n, name, buffer, sizeof buffer);
      *value = buffer;
      return got;
    };
    std::string full;
    item("FullName", &full);
    // The lookup by common name can return several people, so the full name decides. Its first
    // value, up to the comma and in upper case, must begin the originator: "CN=JANE DOE/O=ACME"
    // fits "CN=JANE DOE/O=ACME@ACME", while one ending in "/O=OTHER" does not.
    full = msgkit::AnsiUpper(full.substr(0, full.find(',')));
    if (full.empty() || upper.rfind(full, 0) != 0) continue;
    FaxOptions options;
    status = item("CROutCheck", &options.outCheck);
    // A person without CROutCheck has no options of their own, so the address book's default
    // document is used. Once it is present, any of the other three items may be missing and then
    // reads empty.
    if (status == kNotesItemNotFound) {
      if (ReadDefaultOptions(&options) == 0) {
        result = 0;
        break;
      }
    } else if (status != 0) {
      result = ShowNotesError(status, status);
      break;
    } else {
      for (auto [name, value] : {std::pair{"CRProfile", &options.profile},
                                 std::pair{"CRCoversheet", &options.cover},
                                 std::pair{"CRLetterhead", &options.letterhead}})
        if ((status = item(name, value)) != 0 && status != kNotesItemNotFound) break;
      if (status != 0 && status != kNotesItemNotFound) {
        result = ShowNotesError(status, status);
        break;
      }
    }
    ApplyFaxOptions(options, ownOptions);
  }
  // Errors leave the loop by break and not by return, so the match list is freed on those paths
  // too.
  notes->memFree(matches);
  return result;
}

// "0" forbids sending and is passed on as Preview "NO_OUT". "1" uses the first word of the profile
// as fax user, "2" leaves that user empty, and other values change nothing. Cover sheet and
// letterhead are taken only when the memo brought none of its own.
void CVianot::ApplyFaxOptions(const FaxOptions& options, int ownOptions) {
  if (options.outCheck == "0") {
    Message->Preview = "NO_OUT";
  } else if (options.outCheck == "1" || options.outCheck == "2") {
    Message->GetSender()->FaxUser = options.outCheck == "1" ? FirstWord(options.profile) : "";
    if (ownOptions == 0) {
      Message->CoverSheet = options.cover == "0" ? "<None>" : FirstWord(options.cover);
      Message->Letterhead = options.letterhead == "0" ? "" : FirstWord(options.letterhead);
    }
  }
}

namespace {

// The search passes its callback a single pointer, so all that the callback needs is bundled here.
// The handles stay owned by ReadDefaultOptions.
struct DefaultsSearch {
  const ntslink::NotesEntries* notes;
  NotesHandle book;
  CVianot::FaxOptions* options;
};

// Reads one default options document; the last one found wins.
NotesStatus ReadDefaultsDocument(void* context, std::uint32_t noteId) {
  auto* search = static_cast<DefaultsSearch*>(context);
  NotesHandle note = 0;
  // A document that cannot be opened hands its status back to the search.
  if (NotesStatus status = search->notes->noteOpen(search->book, noteId, &note)) return status;
  for (auto [name, value] : {std::pair{"CRProfile", &search->options->profile},
                             std::pair{"CROutCheck", &search->options->outCheck},
                             std::pair{"CRCoversheet", &search->options->cover},
                             std::pair{"CRLetterhead", &search->options->letterhead}}) {
    char buffer[69] = "";
    search->notes->getText(note, name, buffer, sizeof buffer);
    *value = buffer;
  }
  search->notes->noteClose(note);
  return 0;
}

}  // namespace

// Fills the options from the address book's default document and returns 1, also when no such
// document exists; the options are then empty. A failed library call gives 0.
int CVianot::ReadDefaultOptions(FaxOptions* options) {
  const ntslink::NotesEntries* notes = ntslink::Notes();
  // Each search starts empty: nothing of an earlier sender's defaults stays.
  *options = FaxOptions{};
  NotesHandle formula = 0;
  NotesStatus status = notes->formulaCompile("Form=\"CRDefaultOptions\"", &formula);
  if (status != 0) return ShowNotesError(status, 1);
  char path[256] = "";
  NotesHandle book = 0;
  status = notes->netPath(nullptr, Service ? Service->SvcText25.c_str() : "", "Names.Nsf", path);
  if (status == 0) status = notes->dbOpen(path, &book);
  if (status != 0) {
    // The compiled formula already exists at this point and has to be freed on this path as well.
    notes->memFree(formula);
    return ShowNotesError(status, 1);
  }
  DefaultsSearch search{notes, book, options};
  status = notes->search(book, formula, 1, ReadDefaultsDocument, &search);
  // Book and formula are released before the status is examined, so a failed search leaks neither.
  notes->dbClose(book);
  notes->memFree(formula);
  if (status != 0) return ShowNotesError(status, 13102);
  return 1;
}

// Splits the address into display name and number and adds the recipient. "Ann@555" gives "Ann"
// and "555", "@555" gives "555" for both, and "Ann" alone leaves the number empty.
void CVianot::SetRecipient(const std::string& address, const std::string& domain, int copyType,
                           MVIA via) {
  if (Message == nullptr) return;
  std::string text = address;
  OemAnsiConvert(&text);
  std::size_t separator = std::string::npos;
  // With NoSharp=1 the first "#" separates, as in "Ann#555". An address without one falls back to
  // the last "@".
  if (platform::ReadProfileInt(DriverIni(), "General", "NoSharp", 0) == 1) separator = text.find('#');
  if (separator == std::string::npos) separator = text.rfind('@');
  std::string display = text;
  std::string number;
  if (separator != std::string::npos && separator > 0) {
    display = text.substr(0, separator);
    number = text.substr(separator + 1);
  } else if (separator == 0) {
    display = number = text.substr(1);
  }
  std::string where = domain;
  OemAnsiConvert(&where);
  auto* recipient = new CCorrespondent;
  recipient->PutCorrespondent(display, via, number, "", where, "", "", "", display,
                              static_cast<COPYTYPE>(copyType), "", Service ? Service->SvcText10 : "",
                              "", static_cast<ADRESSTYPE>(2));
  // Must come before AddRecipient: the empty list shows that this is the first recipient, whose
  // name the message carries.
  if (Message->Recipients.empty()) Message->RecipientName = display;
  Message->AddRecipient(recipient);
}

// The type follows the name shown to the user, not the path, whose extension may have been
// replaced. A name without an extension counts as text, an unknown extension as FILE_OTHER.
void CVianot::SetFileItem(const std::string& path, const std::string& name, long size) {
  if (Message == nullptr) return;
  std::string ext;
  if (GetExtension(name, ext) == nullptr) ext.clear();
  FILETYPE type = FILE_OTHER;
  if (ext.empty() || msgkit::AnsiEqualNoCase(ext, "TXT")) type = FILE_TEXT;
  else if (msgkit::AnsiEqualNoCase(ext, "PS")) type = FILE_POSTSCRIPT;
  else if (msgkit::AnsiEqualNoCase(ext, "PCL")) type = FILE_PCL;
  else if (msgkit::AnsiEqualNoCase(ext, "DCX") || msgkit::AnsiEqualNoCase(ext, "TIF")) type = FILE_OTHER;
  else if (msgkit::AnsiEqualNoCase(ext, "RTF")) type = FILE_RTF;
  else if (msgkit::AnsiEqualNoCase(ext, "NRT")) type = FILE_NOTESRICH;
  auto* file = new CFileItem;
  file->PutItem(path, name, "", size, type, 0);
  Message->AddFile(file);
}

// Reads a date by fixed positions in the library's configured order: month first, or day first for
// 1, or year first for 2. A part that is missing, not numeric or out of range takes its value from
// the current time.
void CVianot::SetDateTime(const std::string& text) {
  const ntslink::NotesEntries* notes = ntslink::Notes();
  if (Message == nullptr || notes == nullptr) return;
  const int order = notes->dateOrder();
  const auto blank = text.find(' ');
  // A blank before position 9 shows a two-digit year: in "03/05/24 14:30:00" it stands at 8, so
  // what follows the year moves two places left and the hour is read at 9 instead of 11.
  const int shift = blank != std::string::npos && blank < 9 ? 2 : 0;
  const int yearLength = shift ? 2 : 4;
  int yearAt = 6, monthAt = 0, dayAt = 3;
  if (order == 1) monthAt = 3, dayAt = 0;
  if (order == 2) yearAt = 0, monthAt = 5 - shift, dayAt = 8 - shift;
  // Returns -1 when the digits would run past the text or one is not a digit; the range tests
  // below then reject the value.
  auto number = [&](int at, int length) {
    if (at < 0 || static_cast<std::size_t>(at + length) > text.size()) return -1;
    int value = 0;
    for (int i = 0; i < length; ++i) {
      const char c = text[at + i];
      if (c < '0' || c > '9') return -1;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  int year = number(yearAt, yearLength);
  // Two-digit years run from 1970 to 2069: 69 becomes 2069 and 70 becomes 1970.
  if (yearLength == 2 && year >= 0) year += year < 70 ? 2000 : 1900;
  const int month = number(monthAt, 2);
  const int day = number(dayAt, 2);
  int hour = -1, minute = -1, second = -1;
  if (text.size() > 11) {
    hour = number(11 - shift, 2);
    minute = number(14 - shift, 2);
    second = number(17 - shift, 2);
  }
  std::tm when = local;
  when.tm_year = year >= 1970 && year <= 2069 ? year - 1900 : local.tm_year;
  when.tm_mon = month >= 1 && month <= 12 ? month - 1 : local.tm_mon;
  when.tm_mday = day >= 1 && day <= 31 ? day : local.tm_mday;
  when.tm_hour = hour >= 0 && hour <= 23 ? hour : local.tm_hour;
  when.tm_min = minute >= 0 && minute <= 59 ? minute : local.tm_min;
  when.tm_sec = second >= 0 && second <= 59 ? second : local.tm_sec;
  // Lets mktime work out whether daylight saving applies on that date; the flag copied from today
  // could shift the result by an hour.
  when.tm_isdst = -1;
  Message->PutDateTime(static_cast<std::int64_t>(std::mktime(&when)));
}
