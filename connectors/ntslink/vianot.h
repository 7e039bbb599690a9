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

class CVianot : public CMovDriver {
 public:
  CVianot(CService* service, CMessage* message);
  ~CVianot() override;

  int RemoveMessage() override;
  int MarkMessageAsRead() override;
  int DoPutResult() override;
  int GetNextMessage() override;
  int PutMessage() override;
  int TestLiaison() override;
  int TestInstall() override;
  std::string GetDriverName() override;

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
  void SetRecipient(const std::string& address, const std::string& domain, int copyType,
                    MVIA via);
  void SetFileItem(const std::string& path, const std::string& name, long size);
  // Sets Message->DateTime from a date text in the library's date order.
  using CMovDriver::SetDateTime;
  void SetDateTime(const std::string& text);

  NotesHandle MailFile = 0;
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
  void DropFetched();

  bool processSession_ = false;
  bool threadSession_ = false;
  std::vector<std::string> extracted_;
};

// The attachment extension as stored: letters and digits only (else
// "ATT"), and the third character of a gateway extension made "~".
std::string NotesAttachmentExtension(const std::string& name);
