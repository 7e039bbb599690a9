// viawpo: CViawpo, the driver of the GroupWise connector (libgwlink.so,
// mail-system code 4, driver tag "wpo").
//
// The GroupWise API gateway is an outside program that works in five
// directories under the service's GatewayPath:
//   API_IN/   files for the gateway: outgoing mail, test mail, ADMIN requests
//   API_OUT/  files from the gateway: GroupWise users' mail, list responses
//   ATT_IN/   text and attachment files of outgoing mail
//   ATT_OUT/  text and attachment files of incoming mail
//   GWPROB/   API_IN/ files the gateway refused, under their API_IN/ name
// Files are keyed text: "KEY= value;" lines, address lists of "    WPD= ...;"
// field lines whose records end "; ," (another follows) or "; ;" (the
// last), attachment lists ending ";;", and "-END-".  Our own names are
// "TGW" + five capitals, without extension.
//
//   CViawpo driver(&serviceCopy, &message);    // or through CreateDriver
//   if (driver.TestLiaison() && driver.GetNextMessage() == 1) ...
//   CViawpo out(&serviceCopy, &notice);
//   if (out.PutMessage() != 1) ...             // not delivered; files kept
//
// The gateway cycle.  With Driver.ini [GrWise] NLM 0 and ApiLaunch 1 the
// gateway is the DOS API gateway, which runs only when we start it: the
// launcher MGWAPI.PIF in the gateway path is run with the arguments
// "/ph-<gateway path>" and "/sc" (connectors::RunGatewayProgram: PIF and
// program must be trusted, the wait is bounded by [General] ChildTimeOut;
// a launcher that cannot be started beeps, and the operation fails).
// Otherwise the gateway runs by itself (NLM n > 0 is its retry interval in
// seconds) and each operation waits its own way: sleeps of n / 3 + 1
// seconds, or cycles of the message pump ([App] TimeOut of them, 1000 when
// below 1; msgkit PumpCycle, 50 ms each).  After a launcher run for a
// fetch or a delivery the DOS launch counter rises.
//
// Fetching (GetNextMessage).  After the cycle, API_OUT/ files are taken
// oldest first (equal times: by name) from a listing kept between drivers
// (connectors/common/fetchorder.h), each opened once per listing
// (CheckMailMessage); the first MAIL file that reads whole is the message.  A file of another type is
// deleted, except an ADMIN list response younger than the longest list
// wait, which is left to the list request waiting for it.  A mail whose
// file or one of whose ATT_OUT/ files cannot be read or copied stays whole
// for a later cycle, and the next one is tried.  Once read, the mail is
// made durable in the pass journal with its sources (its file, unless the
// service keeps messages, SvcValue9, then its ATT_OUT/ files), and only
// then are they removed; a file that a killed pass already holds is only
// removed.  A kept mail file is fetched once until it changes: the record
// WPOKEPT.DAT in the service directory (connectors/common/keptfiles.h)
// knows it.
//
// Delivering (PutMessage).  The MAIL file is written under a temporary
// name in the gateway path, its files copied into ATT_IN/, and only then
// renamed into API_IN/, so the gateway never sees half a message.  A copy
// that fails stops the delivery: nothing is published and every file of
// the message is kept (0).  After the cycle, a file that shows up in
// GWPROB/ is a refusal (0); without the launcher a written file counts as
// delivered.  The message's own files are deleted (in work directories
// only) once the gateway has the message.  A message from the pass journal
// (CMessage::JournalEntry) has its publication noted there first, so a
// replay after a kill completes that publication, or finds the gateway
// took it, instead of writing the message twice.
//
// Values written: CR, LF and NUL become blanks; ";" is removed from
// addresses and request values (the subject keeps it, the gateway reads it
// up to the line's last ";").  Blind copies appear only under "TO-BC=".
//
// Directory requests: DoGetCorrListGlobale ("-GET-DIRECTORY-"),
// DoGetCorrListLocale (DS-USER LIST of the gateway's domain and post
// office), ADERecipientInAdressBook / ADEListRecipientInAdressBook
// (DS-USER add records).  Responses are ADMIN files of API_OUT/, read and
// deleted.
//
// A driver is used by one thread; it borrows its service and message.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "msgkit/movdriver.h"
#include "platform/fs.h"

class CViawpo : public CMovDriver {
 public:
  // With both pointers null only the tag is set (LinkOk 0).  Otherwise
  // LinkOk is 1 when API_IN and API_OUT exist, and the [GrWise] flags
  // Alias, LastNameFirstName, LAST_First and IdForAde are read.
  CViawpo(CService* service, CMessage* message);
  ~CViawpo() override;

  int GetNextMessage() override;
  int PutMessage() override;
  int TestLiaison() override;
  int TestInstall() override;
  CorrespondentList* DoGetCorrListGlobale(CorrespondentList* list) override;
  CorrespondentList* DoGetCorrListLocale(CorrespondentList* list) override;
  int ADERecipientInAdressBook(CCorrespondent* address) override;
  int ADEListRecipientInAdressBook(CorrespondentList* list) override;
  // String 5004 ("Novell GroupWise").
  std::string GetDriverName() override;

  // out = a new unused path "TGW?????" in API_IN/ (mode 0) or ATT_IN/
  // (mode 1).
  void MakeMHSPath(std::string& out, int mode);
  // 1 when API_OUT/<name> is a MAIL file.  A file of another type is
  // deleted (not a young ADMIN list response); 0 for it, for a file
  // without type and for one that cannot be opened (they stay).
  int CheckMailMessage(const std::string& name);

  // ---- reading (the gateway's mail files) ----
  // Reads API_OUT/<name> into Message and removes the ATT_OUT/ files it
  // used: 1, or 0 (not opened, not a mail or a retraction: deleted, or a
  // part that cannot be copied: left whole).
  using CMovDriver::GetTheMessage;
  int GetTheMessage(const std::string& name);
  // Reads the address list that follows `firstLine` into `message`
  // (copy type 0 to, 1 copy, 2 blind copy, 3 the sender).
  void ReadAddressList(platform::File* file, CMessage* message,
                       const std::string& firstLine, int copyType);
  // The value of `key` in `text`: up to the first ";" after the key, as
  // written; "" when the key or the ";" is missing.  Keys match in any case.
  static std::string GetKeyValue(const std::string& text, const std::string& key);
  void SetCorrespondent(CCorrespondent* address, const std::string& domain,
                        const std::string& postOffice, const std::string& foreign,
                        int copyType);
  void FormatAliasName(CCorrespondent* address);
  // Message->DateTime from "dd/mm/yy hh:mm:ss" (out-of-range parts: now).
  void SetDateTime(const std::string& text);
  // Copies ATT_OUT/<current> into the out path and adds its file record
  // (see the .cpp); false when the part cannot be read or copied.
  bool SetFileItem(const std::string& current, const std::string& original,
                   bool messageText);
  // Copies a text file line by line, converted; an ".ATT" file without
  // copyAll from after its first empty line.  Bytes written (lines + CR
  // LF), 0 on failure.
  long CopyMsgFile(const std::string& source, const std::string& destination,
                   int copyAll);

  // ---- directory requests ----
  std::string FindListResponse();
  int IsListResponse(const std::string& name);
  CorrespondentList* ReadListResponse(const std::string& name, CorrespondentList* list);
  void ReadDsUserRecord(platform::File* file, CorrespondentList* list);
  bool WriteAdminHeader(platform::File* file);
  bool WriteDsUserAdd(CCorrespondent* address, platform::File* file);
  // The object name an add record gives `address` (before the removal of
  // ".", "," and ";").
  std::string AddObjectName(const CCorrespondent& address) const;

  // How a gateway cycle went: the launcher could not be started (or was
  // ended at its time-out), the gateway refused or did not take the input,
  // or the operation may go on.
  enum class Cycle { kLauncherFailed, kFailed, kDone };

  // ---- writing ----
  // Writes `message` into API_IN/: 1 delivered, 0 not (see the top).
  using CMovDriver::PutTheMessage;
  int PutTheMessage(CMessage* message);
  // One line writer for the message file and, with DupHeader, header.txt.
  struct EntryWriter;
  void WriteGroupWiseRecipients(CMessage* message, int copyType, EntryWriter& out);
  void WriteAllRecipients(CMessage* message, int copyType, EntryWriter& out);
  std::string FormatAddressBlock(bool all, const CCorrespondent& address,
                                 int copyType, bool keyword);
  static std::string FormatDistributeDate(std::int64_t time);

  // Members in declaration order.
  int AliasFlag;      // [GrWise] Alias is 1
  int LastNameFirst;  // [GrWise] LastNameFirstName is 1
  int LastFirst;      // [GrWise] LAST_First as read
  int IdForAde;       // [GrWise] IdForAde as read

 protected:
  using CMovDriver::SetDateTime;

 private:
  enum class Operation { kFetch, kPut, kTest, kList, kAdd };
  enum class ReadResult { kMessage, kNotMail, kNotOpened, kLeft };
  // The gateway path with one trailing '/'; "" without service.
  std::string Root() const;
  std::string Dir(const char* name) const;
  std::string DriverIni() const;
  int GrWise(const char* key, int fallback) const;
  // Runs the gateway cycle after `input` (a published API_IN/ path) was
  // written (see the top).
  Cycle GatewayCycle(Operation operation, const std::string& input);
  bool RefusedByGateway(const std::string& input) const;
  // Seconds a list request may wait for its response.
  std::int64_t ListWaitSeconds() const;
  // Writes an API_IN/ file through `write` under a temporary name and
  // publishes it; *published receives its API_IN/ path.  `beforePublish`
  // (when given) is told the temporary file's and the chosen API_IN/
  // file's names just before the rename, and may stop it (false).
  bool WriteApiInFile(
      const std::function<bool(platform::File*)>& write, std::string* published,
      const std::function<bool(const std::string&, const std::string&)>& beforePublish = nullptr);
  CorrespondentList* ListRequest(const std::vector<std::string>& lines,
                                 CorrespondentList* list);
  int AddRequest(const std::vector<CCorrespondent*>& addresses);
  // Hands a mail that was read whole over from the gateway: made durable
  // in the pass journal (msgkit/passjournal.h) with its sources, `mailFile`
  // first (with `handOverFile`; otherwise under the kept-file name, which
  // the journal does not remove), then its ATT_OUT/ files; only then are
  // they removed.  False (the sources stay) when the journal cannot hold it.
  bool HandOver(CMessage* mail, const std::string& mailFile, bool handOverFile,
                const std::vector<std::string>& sources);
  // Reads API_OUT/<name>; with `handOverFile` the mail file goes with the
  // mail, otherwise it stays.
  ReadResult ReadMailFile(const std::string& name, bool handOverFile);

  // State of the mail file being read.
  CMessage* reading_ = nullptr;
  std::vector<std::string>* readSources_ = nullptr;
  std::vector<std::string> readCopies_;
  bool readFailed_ = false;
};
