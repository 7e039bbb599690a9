// viamgwdll: CViaMgwDll, the driver of the DOS-gateway connector
// (libapilink.so, mail-system code 14, driver tag "PEL").
//
// The router runs it for its two implicit services "cptrendu" (results of
// sent faxes; InPath = the fax server's out directory) and "reception"
// (incoming faxes; InPath = its in directory), both with TypeExtension
// "TRO".  The fax server leaves one record file per event there; this
// driver reads a record into ResultRecord or SubmitRecord and lets the
// DOS-gateway library (libmgw32.so, outside/mgw32dll/mgw32dll.h) turn it
// into a message, and on the delivering side hands the message to that
// library.
//
//   CViaMgwDll in(&serviceCopy, &message);      // or through CreateDriver
//   if (in.TestLiaison() && in.GetNextMessage() != 0) ...
//   // serviceCopy.SvcText33 names the fetched record; the router deletes
//   // it at the end of the cycle
//   CViaMgwDll out(&serviceCopy, &message);
//   if (out.PutMessage() != 1) ...              // not handed on
//
// Record files.  Text lines (LF, a CR before it dropped, converted by the
// service's OemMode); only lines 1-17 count.  At most 6 lines: a reception
// record (_tagInData); 7 or more: a result record (TRORESULT); lines 14-17
// of a result file go to the message's QSMessageID, QSMessageStatus,
// QSAddrNum and QSAddrStatus (all four set, missing ones empty, once the
// file has 14 lines).  The layouts and the conversions of each line are in
// connectors/apilink/records.h.
//
// File states, by extension: "X.TRO" waiting, "X.$RO" fetched (the first
// character of the extension replaced by '$'), "X.PB" refused.  When the
// marked or refused name is taken already, "X-1.$RO", "X-2.$RO", ... is
// used: a rename never replaces a file.  The refused name is written in
// capitals (the directory part is kept as it is).
//
// GetNextMessage:
//   1. The first "$" file (directory search order, by case-folded name) is
//      read again: a message gives SvcText33 = its path and the result.
//      When the library refuses it, it is renamed ".PB" and the search goes
//      on with step 2, so a record that fails for good blocks nothing.
//   2. Waiting files, in search order, or the oldest first (ties in search
//      order) with Driver.ini [General] FindOldestFile = 1.  Each is tried
//      in turn until one gives a message:
//        - opened with OpenRead (msgkit/filehelpers.h: up to 30 tries, a
//          second apart, while another open holds it); a file that still
//          cannot be opened is left as it is for the next cycle (a record
//          that is only briefly locked is never refused);
//        - an empty file is left as it is (its writer may not have written
//          it yet) until it has stayed empty for kEmptyRecordGraceSeconds
//          by its modification time; then it is refused;
//        - the library's answer: non-zero marks the file "$" (read-only
//          attribute cleared first), sets SvcText33 to its new path and is
//          returned; 0 refuses it (".PB") and the next file is tried.
//   Only regular files count (no directories, no symbolic links, no names
//   with control bytes), so a record name from outside never leads the
//   driver out of InPath.  An empty or blank InPath is an error: nothing is
//   searched (never the file system's root) and the result is 0.  The
//   router's message is only changed by the library (and the QS texts).
//
// PutMessage / PutTheMessage: only for a service named exactly "cptrendu"
// (flag 1) or "reception" (flag 0), else 0.  With a message:
// TransmetMessage(message, flag); when it fails, the fetched record named
// by SvcText33 (a "$" file of InPath) is renamed ".PB" and SvcText33
// emptied, so the router's clean-up deletes nothing and the record is kept.
// Without a message: libmgw32.so is opened by name (one more reference to
// the library linked at load time), TroResult2(ResultRecord) (flag 1) or
// TroSubmitToEmail2(SubmitRecord) (flag 0) is called, the library is
// released; 1 and ClearRecords when the call succeeded, else 0 (also when
// the library cannot be opened).  PutMessage returns 1 when PutTheMessage
// returned non-zero, else 0.
//
// GetDriverName: string 61434 "Receit service for DOS Gateway" for the
// service "cptrendu", otherwise (another service, or none at all) string
// 61433 "Incoming service for DOS Gateway".
//
// Letters and dates (protected): the fax-server connector's priority and
// status letter maps and date texts (connectors/common/faxletters.h);
// SetDateTime reads "dd/mm/yy hh:mm" from the date text alone
// (CMessage::SetDateTime without a time text).  Without a message the
// getters answer for priority 0 and status 0, the setters do nothing.
//
// Nothing is traced and no message is shown.  A driver is used by one
// thread; it borrows its service and message, which must outlive it.
#pragma once

#include <string>

#include "msgkit/movdriver.h"
#include "outside/mgw32dll/mgw32dll.h"

class CViaMgwDll : public CMovDriver {
 public:
  // An empty record file younger than this is left for its writer.
  static constexpr long long kEmptyRecordGraceSeconds = 300;

  // DriverTag "PEL".  With a service or a message: LinkOk 1, FindOldest
  // from Driver.ini [General] FindOldestFile (default 0) of the service's
  // directory, ClearRecords.  Both records start zeroed.
  CViaMgwDll(CService* service, CMessage* message);
  ~CViaMgwDll() override;

  int GetNextMessage() override;
  int PutMessage() override;
  int TestLiaison() override;   // LinkOk
  int TestInstall() override;   // 1
  int ADERecipientInAdressBook(CCorrespondent* address) override;      // 1
  int ADEListRecipientInAdressBook(CorrespondentList* list) override;  // 1
  std::string GetDriverName() override;
  int PutTheMessage() override;

  // Copies a record in, field by field (texts up to their NUL, within
  // their field).  SetSubmitRecord leaves `channel` (offset 560) as it is.
  // A null record changes nothing.
  void SetResultRecord(const TRORESULT* record);
  void SetSubmitRecord(const _tagInData* record);
  // Clears, in SubmitRecord, the first characters of its three texts and
  // its three 16-bit values; in ResultRecord, lastTry, duration, tries and
  // the first characters of faxNumber, station and subject.
  void ClearRecords();

 protected:
  void GetDateTime(std::string* date, std::string* time) override;
  void SetDateTime(std::string& date, std::string& time) override;
  char GetPriority() override;
  void SetPriority(char priority) override;
  char GetStatus() override;
  void SetStatus(char status) override;

 public:
  // Members in declaration order.
  TRORESULT ResultRecord;
  _tagInData SubmitRecord;
  int FindOldest;

 private:
  enum class ReadOutcome { kMessage, kRefused, kNotNow };
  // Reads one record file and asks the library; *result is its answer.
  ReadOutcome ReadRecordFile(const std::string& path, int* result);
  // The service's InPath with one trailing '/', "" when there is none.
  std::string RecordDirectory() const;
  // Renames the record to its refused name; false when it stays.
  bool Refuse(const std::string& directory, const std::string& name);
  // After a failed hand-over: the fetched record named by SvcText33 is
  // refused instead of being deleted by the router (SvcText33 emptied).
  void KeepUndeliveredRecord();
};
