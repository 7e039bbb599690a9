// CViaccm: construction, the session, the fetching side and the error box.
#include "connectors/ccmlink/viaccm.h"
#include "connectors/ccmlink/vimtext.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "connectors/ccmlink/skiplist.h"
#include "connectors/common/faxletters.h"
#include "connectors/common/gatewaycommon.h"
#include "msgkit/alarme.h"
#include "msgkit/message.h"
#include "msgkit/passjournal.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/workdirs.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/profile.h"

namespace {

// Shared by all CViaccm objects in the process: a constructor given a service or a message
// overwrites it, so the last one built decides what AliasSwitch() returns.
std::atomic<int> aliasSwitch{0};

// Error-box codes.
constexpr int kBoxSession = 10;
constexpr int kBoxListing = 13;
constexpr int kBoxOpening = 23;
// Used both for VIM failures on an item and for local ones, where SetFileItem passes VIM_IO_ERROR
// itself.
constexpr int kBoxItems = 24;
constexpr int kBoxRecipients = 26;
constexpr int kBoxHandOver = 29;

// Kept in the service's directory, or in the current one when ServiceDir is empty; it carries the
// failed tries per message from one call of GetNextMessage to the next.
constexpr const char* kSkipRecord = "CCMSKIP.DAT";

using ccmlink::CopyField;
using ccmlink::Failed;
using ccmlink::Field;

std::string ReferenceText(std::uint32_t word) {
  char buffer[32];
  // The precision pads with zeros to five digits and never cuts: 42 gives "00042", 1234567 stays
  // whole.
  std::snprintf(buffer, sizeof buffer, "%-5.5ld", static_cast<long>(word));
  return buffer;
}

// Extension characters that may go into a file name of ours.
std::string SafeExtension(std::string ext) {
  for (char& c : ext) {
    unsigned char u = static_cast<unsigned char>(c);
    // The test for 128 and above keeps accented letters out even where the C locale counts them as
    // alphanumeric. Dots and slashes become '_' too, so "T.X" gives "T_X".
    if (!std::isalnum(u) || u >= 128) {
      if (c != '_' && c != '-' && c != '~') c = '_';
    }
  }
  return ext;
}

// All the entries have three letters; SetFileItem relies on that when it overwrites ext[2] after a
// match.
bool IsGatewayExtension(const std::string& ext) {
  for (const char* kind : {"CTL", "CCM", "MSM", "NOT", "WPO", "MHS"})
    if (msgkit::AnsiEqualNoCase(ext, kind)) return true;
  return false;
}

}  // namespace

// ------------------------------------------------------------ header list

CMessageHeader::CMessageHeader(const VimAddress& originator, const std::string& subject,
                               const std::uint32_t reference[2], std::uint16_t attr103,
                               const VimDate& date, std::uint16_t priority)
    : Originator(originator),
      Subject(subject),
      Reference{reference[0], reference[1]},
      Attr103(attr103),
      Date(date),
      Priority(priority) {}

std::string CMessageHeader::OriginatorText() const {
  return Field(Originator.address2, sizeof Originator.address2);
}

// "Ann Lee at PARIS" gives "PARIS". Without " at ", or with nothing before it, the whole text is
// returned, so the result is not necessarily a post office.
std::string CMessageHeader::PostOffice() const {
  const std::string text = OriginatorText();
  const std::size_t at = text.find(" at ");
  if (at != std::string::npos && at > 0) return text.substr(at + 4);
  return text;
}

// MsgList takes ownership of the pointer. MsgPos is not moved, so SetHeadPos must follow once the
// list has been filled.
void CViaccm::AddListMsg(CMessageHeader* header) {
  MsgList.emplace_back(header);
  ++MsgCount;
}

void CViaccm::SetHeadPos() { MsgPos = MsgList.begin(); }

// Leaves CurrentMsgPos on the header it returns and moves MsgPos one further. Removing or marking
// a message works through CurrentMsgPos, so it concerns the header handed out last, not the next
// one.
CMessageHeader* CViaccm::NextListMsg() {
  if (MsgList.empty() || MsgPos == MsgList.end()) return nullptr;
  CurrentMsgPos = MsgPos;
  return (MsgPos++)->get();
}

// Returns null until NextListMsg has handed out a header, because the constructor and the clearing
// of the list both set CurrentMsgPos to the end.
CMessageHeader* CViaccm::GetCurrentListMsg() {
  if (MsgList.empty() || CurrentMsgPos == MsgList.end()) return nullptr;
  return CurrentMsgPos->get();
}

// ------------------------------------------------------------ construction

CViaccm::CViaccm(CService* service, CMessage* message)
    : CMovDriver(service, message), Container(0), MsgCount(0), LastNameFirstName(1) {
  MsgPos = MsgList.end();
  CurrentMsgPos = MsgList.end();
  DriverTag = "VIM";
  // With neither service nor message the object is a bare driver: no profile is read and no VIM
  // session is opened.
  if (service == nullptr && message == nullptr) return;
  const std::string ini = DriverIni();
  aliasSwitch.store(platform::ReadProfileInt(ini, "Ccmail", "Alias", 0) == 1 ? 1 : 0);
  // A failed login does not stop construction. The caller learns of it through TestLiaison or
  // TestInstall, which return LinkOk without contacting the mail system again.
  if (InitVimSession() != 0) LinkOk = 1;
  BulletinBoardName = platform::ReadProfileString(ini, "Ccmail", "BulletinBoardName", "", 80);
  LastNameFirstName = platform::ReadProfileInt(ini, "Ccmail", "LastNameFirstName", 1) == 1 ? 1 : 0;
}

CViaccm::~CViaccm() {
  // The mailbox was opened within the session, so it has to be closed before the session is.
  if (Container != 0) VimMailboxClose(Container);
  if (WorkValue != 0) {
    if (Failed(VimSessionClose(Session()))) {
      CAlarme box;
      box.SetTexts(msgkit::ApplicationName(), "ERROR VIM");
      box.DoModal();
    }
  }
  MsgList.clear();
}

int CViaccm::AliasSwitch() { return aliasSwitch.load(); }

std::string CViaccm::DriverIni() const { return connectors::DriverIniPath(Service); }

int CViaccm::TestLiaison() { return LinkOk; }
int CViaccm::TestInstall() { return LinkOk; }
int CViaccm::DoPutResult() { return 0; }

std::string CViaccm::GetDriverName() {
  std::string name = GetString(5001);
  return name.empty() ? "Lotus cc:Mail" : name;
}

char CViaccm::GetPriority() { return connectors::PriorityLetter(Message ? Message->Priority : 0); }
char CViaccm::GetStatus() { return connectors::StatusLetter(Message ? Message->Status : 0); }
void CViaccm::SetStatus(char status) {
  if (Message) Message->Status = connectors::StatusFromLetter(status);
}

// The code tells which step failed, the two texts come from VIM, and the number shown is the low
// 16 bits of the status: 0x00020005 appears as (5). The session may still be 0 when the failure
// comes before or during login.
void CViaccm::ShowVimError(int code, VimHandle session, VimStatus status) {
  char first[100] = "";
  char second[100] = "";
  VimStatusText(session, status, sizeof first, first, sizeof second, second);
  char number[64];
  std::snprintf(number, sizeof number, " (%u)", static_cast<unsigned>(status & 0xFFFF));
  CAlarme box;
  box.SetTexts(msgkit::ApplicationName(), "Err: " + std::to_string(code) + "\r\nERROR VIM\r\n" +
                                              Field(first, sizeof first) + "\r\n" +
                                              Field(second, sizeof second) + number);
  box.DoModal();
}

// ------------------------------------------------------------------ session

int CViaccm::InitVimSession() {
  char version[64] = "";
  std::int32_t codePage = 0;
  char path[256] = "";
  char user[256] = "";
  VimStatus status = VimGetValue(VIM_VALUE_VERSION, sizeof version, version);
  // Each call runs only if the one before succeeded, so one test below covers all three and the
  // box shows the first failure.
  if (!Failed(status)) status = VimGetValue(VIM_VALUE_CODEPAGE, 4, &codePage);
  if (!Failed(status)) status = VimGetDefaults(sizeof path, path, sizeof user, user);
  if (Failed(status)) {
    ShowVimError(kBoxSession, Session(), status);
    return 0;
  }
  WorkText = Field(version, sizeof version);
  std::string password;
  if (Service != nullptr) {
    // The VIM defaults for path and user stand unless the service has its own values; an empty
    // setting does not overwrite them.
    if (!Service->GatewayPath.empty()) CopyField(path, sizeof path, Service->GatewayPath);
    if (!Service->Account.empty()) CopyField(user, sizeof user, Service->Account);
    // At most 49 characters of the password are passed on; the rest is cut off silently.
    password = Service->AccountPassword.substr(0, 49);
  }
  const bool secondForm = Service != nullptr && Service->SvcValue8 != 0;
  auto open = secondForm ? VimSessionOpenAs : VimSessionOpen;
  VimHandle session = 0;
  // The first attempt carries no password. The second is made only when VIM answers that one is
  // needed; any other failure goes straight to the error box.
  status = open(path, user, nullptr, codePage, 16, &session);
  if ((status & 0xFFFF) == VIM_PASSWORD_NEEDED)
    status = open(path, user, password.c_str(), codePage, 16, &session);
  if (Failed(status)) {
    ShowVimError(kBoxSession, session, status);
    return 0;
  }
  // Stored before the mailbox is opened, so that the destructor closes the session even if the
  // mailbox cannot be opened.
  WorkValue = static_cast<int>(session);
  // In this mode the login succeeds without a mailbox. Container stays 0, and GetMsgList and
  // ChangeCurrentMessage then return 0 at once.
  if (Service != nullptr && Service->SvcValue14 == 2) return 1;
  status = VimMailboxOpen(session, 0, &Container);
  if (Failed(status)) {
    // Reset so that the destructor does not try to close a mailbox that was never opened.
    Container = 0;
    ShowVimError(kBoxSession, session, status);
    return 0;
  }
  return 1;
}

// ----------------------------------------------------------------- fetching

int CViaccm::GetMsgList() {
  // Stays false on an error, at the limit of ten, or when VIM finds nothing but reports more.
  // GetNextMessage must not prune the skip record in these cases.
  listedWhole_ = false;
  if (Container == 0) return 0;
  // The same setting makes HandOverFetched mark messages as read instead of removing them. Listing
  // unread ones only is what keeps messages already handed over from coming back.
  const std::int32_t unreadOnly = Service != nullptr && Service->SvcValue9 != 0 ? 1 : 0;
  std::uint32_t position = 0;
  std::uint16_t found = 1;
  std::uint16_t more = 0;
  int count = 0;
  // Asks for one header per call, with position carrying the place in the mailbox from call to
  // call, and stops after ten.
  while (found != 0 && count < 10) {
    VimAddress originator{};
    char subject[1024] = "";
    std::uint32_t reference[2] = {0, 0};
    std::uint16_t attr103 = 0;
    VimDate date{};
    std::uint16_t priority = 0;
    // The entries point at the locals above, which are declared inside the loop so that each
    // header starts from zeroed buffers. The 6 passed to VimMessageList is the number of entries
    // and must change with them.
    VimAttribute attributes[] = {
        {VIM_ATTR_ORIGINATOR, sizeof originator, &originator},
        {VIM_ATTR_SUBJECT, sizeof subject, subject},
        {VIM_ATTR_REFERENCE, sizeof reference, reference},
        {VIM_ATTR_CLASS, sizeof attr103, &attr103},
        {VIM_ATTR_DATE, sizeof date, &date},
        {VIM_ATTR_PRIORITY, sizeof priority, &priority},
    };
    found = 0;
    VimStatus status = VimMessageList(Container, &position, 1, 6, attributes, &found, 58, 0,
                                      unreadOnly, &more);
    if (Failed(status)) {
      ShowVimError(kBoxListing, Session(), status);
      // Headers added before the error stay in MsgList, but the 0 keeps GetNextMessage from
      // calling SetHeadPos, so they are not walked.
      return 0;
    }
    if (found != 0) {
      ++count;
      AddListMsg(new CMessageHeader(originator, Field(subject, sizeof subject), reference,
                                    attr103, date, priority));
    }
    if (more == 0) {
      listedWhole_ = true;
      break;
    }
  }
  return count;
}

// Delivers at most one message per call, in Message, and returns 1 for it. The list and MsgPos
// survive between calls, so a call goes on where the last one stopped, and the mailbox is listed
// again only once MsgCount is back to 0.
int CViaccm::GetNextMessage() {
  if (Message == nullptr || Service == nullptr) return 0;
  ccmlink::SkippedMessages skipped(
      platform::JoinPath(Service && !Service->ServiceDir.empty() ? Service->ServiceDir : ".",
                         kSkipRecord));
  skipped.Load();
  if (MsgCount == 0) {
    const int listed = GetMsgList();
    if (listed > 0) SetHeadPos();
    // A listing cut off at ten says nothing about the messages behind it; pruning by it would lose
    // their counts and start their tries afresh.
    if (listedWhole_) {
      // The whole mailbox was listed: records of messages that are gone
      // are dropped.
      std::vector<std::pair<std::uint32_t, std::uint32_t>> references;
      for (const auto& header : MsgList)
        references.emplace_back(header->Reference[0], header->Reference[1]);
      skipped.KeepOnly(references);
    }
  }
  msgkit::PassJournal journal(*Service);
  int result = 0;
  if (MsgCount > 0) {
    while (MsgPos != MsgList.end()) {
      // MsgPos has already moved on here, so each continue below goes to the next message, while
      // the hand-over still finds this one through CurrentMsgPos.
      CMessageHeader* header = NextListMsg();
      const std::string source = JournalSource(*header);
      // A message that an earlier pass had already made durable is
      // delivered from the journal: here it only leaves the mailbox.
      if (journal.IsRecorded(source)) {
        HandOverFetched(&journal, source);
        continue;
      }
      // Given up earlier: the message is not opened again, and no further box is shown for it.
      if (skipped.Tries(header->Reference) >= ccmlink::SkippedMessages::kMaxTries) continue;
      if (GetTheMessage(header) == 0) {
        DropFetched();
        // Tested for equality so that the box appears once, on the try that reaches the limit.
        // From then on the test above passes the message over.
        if (skipped.Failed(header->Reference) == ccmlink::SkippedMessages::kMaxTries) {
          CAlarme box;
          box.SetTexts(msgkit::ApplicationName(),
                       "ERROR VIM\r\nThe message " + ReferenceText(header->Reference[0]) +
                           " could not be read after " +
                           std::to_string(ccmlink::SkippedMessages::kMaxTries) +
                           " tries; it stays in the mailbox and is passed over.");
          box.DoModal();
        }
        continue;
      }
      // Durable before it leaves the mailbox; a message the journal cannot
      // take stays where it is for a later fetch.
      std::string error;
      // On failure the loop ends, but MsgPos is already past this message. It comes up again only
      // after the rest of the list is done and the mailbox is listed anew.
      if (!journal.Record(Message, {source}, &error)) {
        DropFetched();
        break;
      }
      // From now on the journal holds it: a removal that fails now is
      // made when the message is next listed, and it is never fetched
      // twice.
      HandOverFetched(&journal, source);
      skipped.Forget(header->Reference);
      // Only the names are dropped, not the files: Message now refers to them, and a later
      // DropFetched must not delete them.
      extracted_.clear();
      result = 1;
      break;
    }
    // If the last header was delivered, the list is kept for now. The next call finds MsgPos at
    // the end, returns 0 and clears here, and the call after that lists the mailbox again.
    if (result == 0 && MsgPos == MsgList.end()) {
      MsgList.clear();
      MsgCount = 0;
      MsgPos = MsgList.end();
      CurrentMsgPos = MsgList.end();
    }
  }
  if (skipped.changed()) skipped.Save();
  return result;
}

// This key is looked up again in later passes, so its form must stay stable: a changed form would
// no longer match recorded messages, and they would be fetched twice. Account FAX with reference
// words 12 and 7 gives "vim:FAX:12.7".
std::string CViaccm::JournalSource(const CMessageHeader& header) const {
  return "vim:" + (Service ? Service->Account : std::string()) + ":" +
         std::to_string(header.Reference[0]) + "." + std::to_string(header.Reference[1]);
}

// Works on the current list message, so source must belong to the header NextListMsg returned
// last. The journal hears of the removal only if it succeeded; otherwise its record stays and the
// hand-over is tried again at a later listing.
int CViaccm::HandOverFetched(msgkit::PassJournal* journal, const std::string& source) {
  const int done =
      Service != nullptr && Service->SvcValue9 != 0 ? MarkMessageAsRead() : RemoveMessage();
  if (done != 0) journal->SourceRemoved(source);
  return done;
}

// After a failed GetTheMessage the files may already be gone and extracted_ empty; clearing
// Message is then what remains, since it was partly filled.
void CViaccm::DropFetched() {
  for (const std::string& file : extracted_) platform::DeleteFile(file);
  extracted_.clear();
  if (Message != nullptr) Message->ClearMsg();
}

// Fills Message from the header first, then opens the message for receipt, recipients and items. A
// return of 0 can leave Message half filled, so the caller has to call DropFetched.
int CViaccm::GetTheMessage(CMessageHeader* header) {
  if (header == nullptr || Message == nullptr) return 0;
  extracted_.clear();
  Message->MailRef = ReferenceText(header->Reference[0]);
  SetDateTime(header->GetDate());
  SetPriority(header->GetPriority());

  // The sender, from "name at post office".
  const std::string originator = header->OriginatorText();
  std::string name = originator;
  std::string postOffice;
  const std::size_t at = originator.find(" at ");
  if (at != std::string::npos && at > 0) {
    name = originator.substr(0, at);
    postOffice = originator.substr(at + 4);
  }
  OemAnsiConvert(&name);
  OemAnsiConvert(&postOffice);
  CCorrespondent* sender = Message->GetSender();
  sender->PutCorrespondent(name, MVIA_CCMAIL, name, postOffice,
                           Service ? Service->Organisation : "", Service ? Service->MailDomain : "",
                           header->GetSubject(), "", name, COPY_TO, "",
                           Service ? Service->SvcText38 : "", "", ADRESS_PLAIN);
  std::string trimmed = name;
  ClearStringSpace(trimmed);
  const std::size_t blank = trimmed.rfind(' ');
  // Splits at the last blank: "Ann Marie Lee" gives Ext1 "Lee" and Ext2 "Ann Marie". A single word
  // sets neither.
  if (blank != std::string::npos) {
    sender->Ext1 = trimmed.substr(blank + 1);
    sender->Ext2 = trimmed.substr(0, blank);
  }
  Message->SourceInfo = header->PostOffice();
  std::string subject = header->GetSubject();
  OemAnsiConvert(&subject);
  Message->Subject = subject;

  VimHandle message = 0;
  VimStatus status =
      VimMessageOpen(Container, header->Reference[0], header->Reference[1], 0, &message);
  if (Failed(status)) {
    ShowVimError(kBoxOpening, Session(), status);
    return 0;
  }
  // Every way out below closes the message and, on failure, deletes what
  // was extracted from it.
  auto fail = [&]() {
    VimMessageClose(message);
    for (const std::string& file : extracted_) platform::DeleteFile(file);
    extracted_.clear();
    return 0;
  };

  std::uint16_t receipt = 0;
  VimAttribute receiptAttribute[] = {{VIM_ATTR_RECEIPT, sizeof receipt, &receipt}};
  status = VimMessageGetAttributes(message, 1, receiptAttribute);
  if (Failed(status)) {
    ShowVimError(kBoxOpening, Session(), status);
    return fail();
  }
  if (receipt == 1) Message->ReceiptRequest = 3;

  // To comes first, so the first To recipient, if there is one, becomes the message's
  // RecipientName in SetRecipient.
  const std::pair<std::int32_t, COPYTYPE> passes[] = {
      {VIM_TO, COPY_TO}, {VIM_CC, COPY_CC}, {VIM_BCC, COPY_BCC}};
  for (const auto& [selector, copyType] : passes) {
    std::uint32_t position = 0;
    std::uint16_t found = 1;
    std::uint16_t more = 1;
    while (found != 0 && more != 0) {
      VimAddress record{};
      VimAttribute recipient[] = {{VIM_ATTR_RECIPIENT, sizeof record, &record}};
      // Cleared before each call, so the loop ends unless VIM reports both a record found and more
      // to come.
      found = 0;
      more = 0;
      status = VimRecipientList(message, selector, &position, 1, 1, recipient, &found, &more);
      if (Failed(status)) {
        // A failure on the To list fails the message without a box here; CC and BCC failures show
        // one.
        if (selector != VIM_TO) ShowVimError(kBoxRecipients, Session(), status);
        return fail();
      }
      if (found != 0) SetRecipient(record, copyType);
    }
  }

  std::uint32_t position = 0;
  std::uint16_t found = 1;
  std::uint16_t more = 1;
  while (found != 0 && more != 0) {
    VimItem item{};
    found = 0;
    more = 0;
    status = VimItemList(message, &position, 1, &found, &item, 58, 0, &more);
    if (Failed(status)) {
      ShowVimError(kBoxItems, Session(), status);
      return fail();
    }
    // An item that cannot be extracted fails the message: no fax goes out
    // without one of its attachments.
    if (found != 0 && !SetFileItem(item, message)) return fail();
  }
  // extracted_ stays filled on success, because the caller still has to delete the files if the
  // journal refuses the message.
  VimMessageClose(message);
  return 1;
}

void CViaccm::SetRecipient(const VimAddress& record, COPYTYPE copyType) {
  if (Message == nullptr) return;
  const std::string first = Field(record.address, sizeof record.address);
  const std::string second = Field(record.address2, sizeof record.address2);
  // Mind the sense of the setting: 1, the default, makes '#' count as a separator in both
  // addresses; any other value leaves '#' as ordinary text.
  const bool noSharp = platform::ReadProfileInt(DriverIni(), "General", "NoSharp", 1) == 1;
  constexpr std::size_t none = std::string::npos;

  // The number, from the plain address.
  std::string number;
  const std::size_t lastAt = first.rfind('@');
  const std::size_t lastSharp = noSharp ? first.rfind('#') : none;
  std::string between;
  if (lastAt != none && lastSharp != none && lastAt < lastSharp)
    between = msgkit::AnsiUpper(first.substr(lastAt + 1, lastSharp - lastAt - 1));
  // In "0123@FAX#X" the part between the last '@' and the last '#' is "FAX", so the number is
  // "0123". The part may have up to five characters and is compared in upper case.
  if (!between.empty() && between.find("FAX") != none && between.size() <= 5) {
    number = first.substr(0, lastAt);
  } else {
    // Otherwise the number ends at the first '#', or failing that at the last '@': "0123#Lee"
    // gives "0123". A separator in first place is skipped, so "#0123" also gives "0123", and an
    // address without any is taken whole.
    std::size_t cut = noSharp ? first.find('#') : none;
    if (cut == none) cut = lastAt;
    if (cut == none) number = first;
    else if (cut > 0) number = first.substr(0, cut);
    else number = first.substr(1);
  }

  // The mailbox and the post office, from "name at post office".
  std::size_t separator = noSharp ? second.find('#') : none;
  if (separator == none) separator = second.rfind('@');
  std::string mailbox = second;
  std::string postOffice;
  const std::size_t at = second.find(" at ");
  const std::string& container = Service ? Service->RecipientContainer : std::string();
  if (at != none && at > 0) {
    postOffice = second.substr(at + 4);
    // A separator behind " at " belongs to the post office name and must not split the mailbox.
    if (separator != none && separator > at) separator = none;
    if (msgkit::AnsiEqualNoCase(postOffice, container)) {
      // For the service's own post office the mailbox is what lies between separator and " at ".
      // In "0123@Lee at FAXPO" the separator is at 4 and " at " at 8, so three characters from 5
      // give "Lee".
      mailbox = separator != none ? second.substr(separator + 1, at - separator - 1)
                                  : second.substr(0, at);
    } else {
      // For a foreign post office the text keeps its separator and its " at " part, since the mail
      // system needs more than the bare name: "Lee at PARIS" stays whole.
      mailbox = separator != none ? second.substr(separator) : second;
    }
  }
  // An address without " at " has an empty post office and so takes ViaOut only if the service's
  // container is empty as well.
  const MVIA via = msgkit::AnsiEqualNoCase(postOffice, container) && Service
                       ? Service->ViaOut
                       : MVIA_CCMAIL;
  OemAnsiConvert(&number);
  OemAnsiConvert(&mailbox);
  OemAnsiConvert(&postOffice);
  auto* recipient = new CCorrespondent;
  recipient->PutCorrespondent(number, via, mailbox, postOffice, "", "", "", "", number, copyType,
                              "", Service ? Service->SvcText10 : "",
                              Field(record.name, sizeof record.name),
                              static_cast<ADRESSTYPE>(2));
  recipient->Handled = 1;
  // Has to come before AddRecipient, which ends the state in which the list is empty; later
  // recipients leave RecipientName alone.
  if (Message->Recipients.empty()) Message->RecipientName = number;
  Message->AddRecipient(recipient);
}

bool CViaccm::SetFileItem(const VimItem& item, VimHandle message) {
  if (Message == nullptr) return false;
  const std::string listedName = Field(item.fileName, sizeof item.fileName);
  const std::string type = Field(item.type, sizeof item.type);
  std::string name;
  // A rejected name is treated like a missing one: the extension is then empty and the item
  // becomes a TXT text file. The name is kept only for the file entry; the file on disk is named
  // by MakeFileName.
  if (!listedName.empty() && !connectors::MailFileName(listedName, &name)) name.clear();
  std::string ext;
  if (GetExtension(name, ext) == nullptr) ext.clear();
  FILETYPE fileType = FILE_OTHER;
  // The VIM type outranks the extension, so a text part listed as "X.PS" is still handled as text.
  if (type.find("VIM_TEXT") != std::string::npos) {
    fileType = FILE_TEXT;
  } else if (ext.empty() || msgkit::AnsiEqualNoCase(ext, "TXT")) {
    fileType = FILE_TEXT;
  } else if (msgkit::AnsiEqualNoCase(ext, "PS")) {
    fileType = FILE_POSTSCRIPT;
  } else if (msgkit::AnsiEqualNoCase(ext, "PCL")) {
    fileType = FILE_PCL;
  }
  if (ext.empty()) ext = "TXT";
  // "CTL" becomes "CT~", so an attachment cannot land under one of the listed extensions.
  // SafeExtension lets '~' through.
  if (IsGatewayExtension(ext)) ext[2] = '~';
  ext = SafeExtension(ext);

  std::string destination;
  if (!MakeFileName(destination, ext)) {
    ShowVimError(kBoxItems, Session(), VIM_IO_ERROR);
    return false;
  }
  VimItemFile file{0, 0, 0, destination.c_str()};
  VimStatus status;
  if (item.itemClass == VIM_ITEM_FILE) {
    status = VimItemExtract(message, item.reference[0], item.reference[1], nullptr, 55, &file);
  } else {
    // A text part comes out into a file of its own and is then copied by
    // the service's character mode.
    std::string temporary;
    if (!MakeFileName(temporary, "TMP")) {
      platform::DeleteFile(destination);
      ShowVimError(kBoxItems, Session(), VIM_IO_ERROR);
      return false;
    }
    file.path = temporary.c_str();
    status = VimItemExtract(message, item.reference[0], item.reference[1], type.c_str(), 0, &file);
    const long copied = OemAnsiCopyFile(temporary, destination);
    // Catches a short copy: 1200 reported by VIM but 800 copied fails the item. With a reported
    // size of 0 there is nothing to compare.
    if (!Failed(status) && file.size > 0 && copied != file.size) status = VIM_IO_ERROR;
    platform::DeleteFile(temporary);
  }
  if (Failed(status)) {
    ShowVimError(kBoxItems, Session(), status);
    // The file is not in extracted_ yet, so the caller's cleanup would miss it.
    platform::DeleteFile(destination);
    return false;
  }
  // From here on the fail lambda in GetTheMessage or DropFetched deletes the file if a later step
  // goes wrong.
  extracted_.push_back(destination);
  auto* added = new CFileItem;
  added->PutItem(destination, name, "", file.size, fileType, 0);
  Message->AddFile(added);
  return true;
}

void CViaccm::SetDateTime(const VimDate& date) {
  if (Message == nullptr) return;
  // The year is in the upper 16 bits, then month and day in a byte each: 0x07CE0C1F is 1998, 12,
  // 31.
  int year = static_cast<int>(date.ymd >> 16);
  int month = static_cast<int>((date.ymd >> 8) & 0xFF);
  int day = static_cast<int>(date.ymd & 0xFF);
  // Hour, minute and second sit in the top three bytes. The signed cast turns a byte such as 0xFF
  // into -1, which the range checks for hour and minute then catch.
  int hour = static_cast<signed char>((date.hms >> 24) & 0xFF);
  int minute = static_cast<signed char>((date.hms >> 16) & 0xFF);
  int second = static_cast<signed char>((date.hms >> 8) & 0xFF);
  const platform::LocalTime now = platform::ToLocalTime(platform::CurrentClock().Now());
  // Fields from year to minute are replaced one by one with the current value, so a date with
  // month 0 keeps its own year and day and takes the present month.
  if (year < 1970 || year > 2038) year = now.year;
  if (month == 0 || month > 12) month = now.month;
  if (day == 0 || day > 31) day = now.day;
  if (hour < 0 || hour > 23) hour = now.hour;
  if (minute < 0 || minute > 59) minute = now.minute;
  const std::int64_t value = platform::FromLocalTime(year, month, day, hour, minute, second);
  // A negative result leaves Message->DateTime as it was.
  if (value >= 0) Message->DateTime = value;
}

void CViaccm::SetPriority(std::uint16_t priority) {
  // Only 1 and 2 are carried over; any other value, 5 for instance, becomes 0.
  if (Message) Message->Priority = priority == 1 ? 1 : priority == 2 ? 2 : 0;
}

int CViaccm::RemoveMessage() { return ChangeCurrentMessage(true); }

int CViaccm::MarkMessageAsRead() { return ChangeCurrentMessage(false); }

// Changes the mailbox only: the header stays in MsgList, so the walk in GetNextMessage is not
// disturbed.
int CViaccm::ChangeCurrentMessage(bool remove) {
  CMessageHeader* header = GetCurrentListMsg();
  if (header == nullptr || Container == 0) return 0;
  const VimStatus status =
      remove ? VimMessageRemove(Container, header->Reference[0], header->Reference[1])
             : VimMessageMarkRead(Container, header->Reference[0], header->Reference[1]);
  if (Failed(status)) {
    ShowVimError(kBoxHandOver, Session(), status);
    return 0;
  }
  return 1;
}
