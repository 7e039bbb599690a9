// vianot: CVianot, the driver of the Notes connector (libntslink.so,
// mail-system code 3, driver tag "NOT", "not" once the session is open).
//
// The connector reaches Notes only through the Notes library
// (libnnotes.so in the program directory, notesbinding.h).
//
//   CVianot in(&service, &message);      // opens the session and mail file
//   if (in.TestLiaison() && in.GetNextMessage() == 1) ...
//
// Session.  The constructor (with a service or a message) starts the
// library's process session and, with [Notes] UseInitThread not 0 (the
// default), the calling thread's session, then opens the mail file
// "<server>!!<file>" (SvcText25, SvcText24; "names.nsf" in address-book mode,
// SvcValue14 2, unless the service is "emission") and probes the server's
// "Names.Nsf" for the view "CRProfileView", writing [Notes]
// IntegratedOptions "1" or "0".  The sessions are counted under a mutex,
// process-wide and per thread: every driver that opened one ends it in its
// destructor, and the library's session ends with the last one.
//
// Fetching (GetNextMessage).  Lists the mail file's undone messages,
// oldest first, and reads the first one that can be read into Message
// (subject, sender, header and routing recipients, text body, attachments
// in the service's work files).  It is made durable in the pass journal
// (msgkit/passjournal.h) and only then handed over: its routing recipients
// are taken off (unless SvcValue9 keeps messages) and it is marked done, so
// it is never offered again; then the journal is told.  A message that
// cannot be read is closed, its files removed, reported and left for the
// next cycle; the loop goes on with the next one.  1 when a message was
// fetched, else 0.
//
// Configuration memos (subject "TrobelMailConfigurationMailFax") are not
// handed over: their [UserCfg] text rewrites the sender's record of the fax
// server's user list ([CORVANE] PathMaillist), when the sender is the
// MailUser it names or one of [Notes] ConfigSenders; a memo of anyone else
// is consumed with the list unchanged and an event logged.  A memo whose
// list cannot be rewritten stays for the next cycle.
//
// Writing (PutMessage).  The message becomes a memo of the mail file,
// deposited in "mail.box" of the [Notes] MailServer: Notes recipients
// routed ("Doe, Jane" written "Jane Doe"), every recipient in To, Cc or
// Bcc, the first text or RTF file of at most 64000 bytes as the body
// (RTF through the import filter libnirtf.so), the others attached.  Its
// files (relative paths taken from the directory the first driver started
// in) are deleted, inside the work directories only, once the memo is
// saved; a failure leaves them and no memo.  With IntegratedOptions 1 a
// result memo carries the delivery report's subject and return address
// (ReadResultReport), and the fax server's lists of cover pages,
// letterheads and fax-user ids ("$Cover$", "$Letter$", "$CorvID$") become
// keyword documents of the server's address book instead of memos.
//
// Threads: a driver is used by the thread that built it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgkit/movdriver.h"
#include "outside/notes/notesapi.h"

namespace msgkit {
class PassJournal;
}
namespace ntslink {
struct NotesEntries;
}

class CVianot : public CMovDriver {
 public:
  CVianot(CService* service, CMessage* message);
  ~CVianot() override;

  int RemoveMessage() override;
  int MarkMessageAsRead() override;
  int DoPutResult() override;
  int GetNextMessage() override;
  // Writes Message as a memo: 1 deposited (or a list message), else 0.
  int PutMessage() override;
  int PutMessage(CMessage* message);
  int TestLiaison() override;
  int TestInstall() override;
  std::string GetDriverName() override;
  // The address book (address-book mode): persons of the server's
  // names.nsf, those of the foreign domain for the local list, sorted by
  // name; none on failure.
  CorrespondentList* DoGetCorrListGlobale(CorrespondentList* list) override;
  CorrespondentList* DoGetCorrListLocale(CorrespondentList* list) override;
  // Registers a fax recipient as a person: 1, 0 on failure, or the
  // replication's result (551 when nothing is configured to replicate).
  int ADERecipientInAdressBook(CCorrespondent* address) override;
  // Registers every recipient of the list (the local address book first
  // cleared of the gateway's earlier persons no longer listed): 0 when any
  // failed.
  int ADEListRecipientInAdressBook(CorrespondentList* list) override;

  // ---- own operations
  int InitNotesSession();
  // The error box: "NOTES API ERROR" with the status and the step.  0.
  int ShowNotesError(NotesStatus status, int step);
  // Reads the listed message `index`, open as `message`, into Message;
  // 1 read, 0 not (the caller drops what was made).
  using CMovDriver::GetTheMessage;
  int GetTheMessage(NotesHandle list, std::uint16_t index, NotesHandle message);
  // Fax options of the sender's person document (address book of the
  // server); 0 when the lookup failed.
  int LookUpSender(const std::string& originator, int ownOptions);
  // A sender's fax options: CROutCheck, CRProfile, CRCoversheet, CRLetterhead.
  struct FaxOptions {
    std::string outCheck, profile, cover, letterhead;
  };
  // The address book's default options document(s); 0 when the search
  // failed (reported).
  int ReadDefaultOptions(FaxOptions* options);
  void ApplyFaxOptions(const FaxOptions& options, int ownOptions);
  void SetRecipient(const std::string& address, const std::string& domain, int copyType,
                    MVIA via);
  void SetFileItem(const std::string& path, const std::string& name, long size);
  // 1 when [General] RTF_Used allows RTF bodies (the extension is not used).
  int IsRtfUsed(const std::string& extension);
  // Sets Message->DateTime from a date text in the library's date order.
  using CMovDriver::SetDateTime;
  void SetDateTime(const std::string& text);

  // ---- address book
  // Makes sure the certifier file (service out directory + SvcText24)
  // exists and opens with the service's password; 1 or 0.
  int PrepareCertifier();
  NotesStatus OpenCertifier(const std::string& idPath, const std::string& password);
  // Deletes the local address book's persons of the fax domain that the
  // list no longer names; records already registered leave the list.
  void ClearLocalAddressBook(CorrespondentList* list);
  int ReplicateAddressBook();
  // 1 while a cleared local address book waits to be compacted.
  static int CompactPending();
  int AddressBookChanged = 0;
  NotesHandle Certifier = 0;

  // ---- fax options and reports
  // Applies the configuration memo just read: 1 applied or refused (the
  // memo is consumed), 0 when the list could not be rewritten.
  int ApplyUserConfig();
  // Mirrors the list files of a list message into the address book; 1.
  int PutOptionList(CMessage* message, int listKind);
  void DeleteOldOptionDocuments(const std::string& form);
  void CreateOptionDocuments(const std::string& form);
  // Reads the delivery report (the message's first file): 1 one recipient,
  // processed; 3 one recipient, not processed; 2 several; 0 no report.
  int ReadResultReport(CMessage* message, std::string* subject, std::string* address);

  NotesHandle MailFile = 0;
  // Entries of the list being mirrored, each followed by "|", after a "|".
  std::string PendingList = "|";
  // The fax's reference text, put into a single recipient's return address.
  std::string ReferenceText;
  // The originator of the message just read, as Notes gave it.
  std::string Originator;
  int UserConfigMessage = 0;
  int LastNameFirst = 1;

  // The process-wide session counts, for tests.
  static int ProcessSessions();
  static int ThreadSessions();

 protected:
  char GetPriority() override;
  char GetStatus() override;
  void SetStatus(char status) override;

 private:
  std::string DriverIni() const;
  bool AddressBookMode() const;
  // Takes the message off the list for good: routing recipients removed
  // (unless messages are kept) and marked done.  1 done.
  int HandOver(NotesHandle list, std::uint16_t index);
  enum class BodyKind { text, rtfWhenNeeded, rtfAlways };
  // The body as "notepart.txt"; 0 when its copy failed.
  int ReadTextBody(const ntslink::NotesEntries& notes, NotesHandle message);
  // The body as "notepart.rtf" through the export filter: 1 added, 0 when
  // it needs no RTF (read it as text), -1 when it could not be written.
  int ReadRichBody(const ntslink::NotesEntries& notes, NotesHandle message, bool always,
                   int attachments);
  void DropFetched();
  // A file path of an outgoing message: a relative one is taken from the
  // directory the first driver was built in.
  std::string LocalPath(const std::string& path);
  void DeleteMessageFiles(CMessage* message);
  int ReadReportFile(CMessage* message, std::string* subject, std::string* address);
  CorrespondentList* ReadPersons(CorrespondentList* list, bool local);
  std::string CertifierPath() const;
  std::string CertifierIni() const;
  void FreeCertifier();
  void CompactAddressBook();
  // The current directory when the first driver was built.
  static std::string StartDirectory();

  bool processSession_ = false;
  bool threadSession_ = false;
  std::vector<std::string> extracted_;
};

// The attachment extension as stored: letters and digits only (else
// "ATT"), and the third character of a gateway extension made "~".
std::string NotesAttachmentExtension(const std::string& name);

// The comma-separated entries of a list, each without its surrounding
// blanks; empty entries are left out.
std::vector<std::string> SplitCommas(const std::string& text);

// The rich-text filters of the program directory: RTF into a Notes
// rich-text file (libnirtf.so) and back (libnxrtf.so).  1 done, else 0.
int NotesRtfImport(const std::string& rtfPath, const std::string& richPath);
int NotesRtfExport(const std::string& richPath, const std::string& rtfPath);

// The Notes connector's rewrite of the fax server's user list for one user
// (e-mail address "not:" + `emailName`): the fax-server user name serves
// both as fax-server user and e-mail fax-server name, only a direct-dial
// number "*" removes, and a record without a profile is written "NO".
// 1 rewritten, else 0.
int UpdateNotesUserList(const std::string& path, const std::string& faxUser,
                        const std::string& emailName, const std::string& didNumber,
                        const std::string& printReceived, const std::string& printSent);
