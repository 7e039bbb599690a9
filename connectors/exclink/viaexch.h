// viaexch: CViaexch, the driver of the Exchange connector (libexclink.so,
// mail-system code 10, driver tag "EXCH").
//
// The connector speaks to Exchange through plain text files that an
// Exchange-side gateway service exchanges with it under the service's
// GatewayPath:
//   OUT/  written by the Exchange side: fax messages of Exchange users
//         ("*." + the service's type text, first line "X-TNEF..."),
//         fax-option requests "cfg*.tmp" (configrequests.h), queue
//         commands "cmd*.tmp", and "Version.dat"
//   IN/   written by us: results and notices for Exchange users, "TGW" +
//         five capitals + "." + type text
//
//   CViaexch driver(&serviceCopy, &message);   // or through CreateDriver
//   if (driver.TestLiaison() && driver.GetNextMessage() != 0) ...
//
// Settings, all in the service's Driver.ini, section [Exchange]: Alias
// (default 1), MsFormat (0), LastNameFirstName (1), PseudoConverter (0),
// ShareExclusive (0), Srvr and Site (the organisation and the site; they
// replace the service's values only when set and not empty); [General]
// NoSharp (0) and RTF_Used (0); [CORVANE] PathMaillist (the fax-user list).
// A driver built for a directory import (SvcValue14 2) writes the
// directory settings there instead (HideCorLine, AddType, DeleteCorLine,
// DSA, Srvr, Site; a site "Nothing", the import's placeholder for none, is
// written empty).
//
// Fetching (GetNextMessage).  The fax-option requests are applied first,
// then the queue commands run; then the oldest gateway message of OUT/ is
// read (equal times: by name), from a listing kept between drivers
// (connectors/common/fetchorder.h).  Files of OUT/ carry orders (which fax
// account a message is sent under), so a file is taken only from the
// trusted peer (platform::TrustedPeerFile); others are passed over and
// reported once in the event log.  A file that is not a gateway message is
// never deleted; one that cannot be opened is passed over for the next.
// A message read whole is made durable in the pass journal
// (msgkit/passjournal.h) before its file leaves OUT/.  With keep-messages
// (SvcValue9) the file stays and is remembered (connectors/common/
// keptfiles.h): it is fetched again only when it changes.
//
// A driver is used by one thread; it borrows its service and message.
#pragma once

#include <string>
#include <vector>

#include "connectors/exclink/exchaddress.h"
#include "msgkit/movdriver.h"
#include "platform/fs.h"

class CFileItem;

class CViaexch : public CMovDriver {
 public:
  // With both pointers null only the tag is set (LinkOk 0); otherwise
  // LinkOk is 1 and the settings above are read (or, for an import,
  // written).
  CViaexch(CService* service, CMessage* message);
  ~CViaexch() override;

  int RemoveMessage() override;
  int MarkMessageAsRead() override;
  int DoPutResult() override;
  // 0 nothing read, 1 a message was read, 61536 a message was read whose
  // RTF body is not passed on (the router shows string 61536).
  int GetNextMessage() override;
  // 1 when the router's message was written into IN/, else 0.
  int PutMessage() override;
  int TestLiaison() override;
  int TestInstall() override;
  int CreeBp() override;
  int DetruitBp(std::string name) override;
  CorrespondentList* DoGetCorrListGlobale(CorrespondentList* list) override;
  CorrespondentList* DoGetCorrListLocale(CorrespondentList* list) override;
  int ADERecipientInAdressBook(CCorrespondent* address) override;
  int ADEListRecipientInAdressBook(CorrespondentList* list) override;
  // String 5010 ("Microsoft Exchange").
  std::string GetDriverName() override;

  // ---- shared by the connector's parts ----
  // Opens `path` for reading, retried while it is held (gatewaycommon.h):
  // 0 when open, else the file-error cause.
  int OpenWithRetry(platform::File* file, const std::string& path);
  // out = a new unused path in IN/: "TGW" + five capitals + "." + ext.
  void MakeMHSPath(std::string& out, const std::string& ext);
  // 1 when OUT/<name> is an Exchange gateway message (its first line
  // begins with "X-TNEF", any case); 0 otherwise or when it cannot be
  // opened.
  int IsGatewayMessage(const std::string& name);
  // OUT/ and IN/ of the gateway path ("" without one).
  std::string OutDirectory() const;
  std::string InDirectory() const;
  // The fax-user list ([CORVANE] PathMaillist).
  std::string UserListPath() const;
  // The address settings of this driver for ParseAddress.
  exclink::AddressSettings AddressSettings() const;

  // ---- requests and commands of OUT/ ----
  // Applies the fax-option requests "cfg*.tmp" to the fax-user list.
  void ProcessConfigRequests();
  // Runs and deletes the queue command files "cmd*.tmp".
  void ProcessCommandFiles();
  // Passes the command lines of one command file to the fax server.
  void RunCommandFile(const std::string& path);

  // ---- reading a gateway message ----
  using CMovDriver::GetTheMessage;
  // Reads OUT/<name> into the router's message: 0 nothing read (the file
  // could not be opened, or the message was dropped for want of a
  // sender), 1 read, 61536 read with an RTF body that is not passed on.
  int GetTheMessage(const std::string& name);
  // 1 when [General] RTF_Used is not 0.
  int IsRtfUsed();
  // Sets the priority of the message being read from its text.
  void ParsePriority(const std::string& text);
  // Copies the block of `count` bytes that follows in `file` into the new
  // work file made for it, and records it in the message being read
  // (kind 0 the body, 1 an attachment, 2 the RTF body).
  void ReadFilePart(platform::File* file, const std::string& marker, int kind);
  // Copies up to `count` bytes of `file` into `target`, the text
  // converted: the bytes written, 0 when the target cannot be written
  // (*failed set, when given).
  long CopyMsgFile(platform::File* file, const std::string& target, long count, bool text,
                   bool* failed = nullptr);
  // Adds the text of an Exchange report line (kind 1 not delivered, 2
  // delivered, 3 read, 4 not read) as a "NOTE" file at the head of the
  // message being read; kinds 1 and 2 read the detail from the next line.
  void AddReportNote(int kind, platform::File* file, const std::string& line, bool readNext);
  // Sets the send time of the message being read ("OFFPEAK",
  // "DD-MM-YYYY HH:MM" or "YYYY/MM/DD HH:MM").
  void SetSendTime(const std::string& value);

  // ---- writing a gateway message ----
  using CMovDriver::PutTheMessage;
  // Writes `message` into IN/: 1, or 0 when it could not be written.
  int PutTheMessage(CMessage* message);

  // Members in declaration order.
  int AliasFlag;       // [Exchange] Alias is 1
  int MsFormat;        // [Exchange] MsFormat is 1
  int LastNameFirst;   // [Exchange] LastNameFirstName is 1
  int CommaFlag;       // the last display name split at a comma
  int BodyFormat;      // 0 plain text, 1 RTF replaces it, 2 RTF when needed
  // Request files of one scan of OUT/, oldest first; empty between scans.
  std::vector<platform::FileEntry> RequestList;
  platform::FileEntry* CurrentEntry;
  // Addresses waiting while the recipient lines of one message are
  // written; empty between messages.
  std::string AddressQueue;

 private:
  // Journal source prefix of a gateway file that stays in OUT/ (the keep
  // flag): the journal must not remove it, only know it until the record
  // of kept files holds it (connectors/common/keptfiles.h).
  static constexpr const char* kKeptSource = "exchkept:";

  std::string DriverIni() const;
  int ExchangeFlag(const char* key, int fallback) const;
  // Reports a file of OUT/ that is passed over as untrusted, once per
  // file in this process.
  void ReportUntrusted(const std::string& path, const std::string& why);

  enum class ReadOutcome { kNotOpened, kRead, kDropped, kAbandoned };
  // Reads the gateway file at `path` into `mail`; *result 1 or 61536 when
  // read.  Dropped: no sender (the caller deletes the file); abandoned: a
  // block could not be copied (the file stays).  Work files of a message
  // not read are removed.
  ReadOutcome ReadGatewayFile(const std::string& path, CMessage* mail, int* result);
  // Reads OUT/<name> and hands it over to the router's message through
  // the pass journal; 0 when nothing was taken.
  int FetchGatewayFile(const std::string& name, bool keep);

  // State of the message being read.
  CMessage* reading_ = nullptr;
  CFileItem* readBody_ = nullptr;  // the text body's record, while in the message
  std::vector<std::string> readCopies_;
  bool readAbandoned_ = false;
};
