// viacorv: CViaCorv, the driver of the fax-server connector
// (libsrvlink.so, mail-system code 23, driver tag "CRV").
//
// The fax side hands every outgoing message that the router prepared to
// this driver; it turns the message into one submission for the Corvane
// fax server and never supplies messages.
//
//   CViaCorv driver(&serviceCopy, &message);   // or through CreateDriver
//   int result = driver.PutMessage();
//   // 1 submitted; 0 not (message.Result.StatusText names the reason);
//   // 61528 the sender is not a fax user (string "This user is not
//   // registered")
//
// Settings.  Every setting is read from "Driver.ini" in the service's
// ServiceDir, section [Corvane], at each use: Api (1: library mode, the
// default; 0: submit-directory mode), PathMaillist (the fax-user list),
// PathUserlist (the full-name list), PathSubmit, PathFaxout, VerifUser,
// MailProfile, UserAutomaticRegistration, Crmu, FromName, ReverseName,
// Header, Quality, VerifFileSubmitted, and [ImportEmail] NoAdr.  Debug
// (error boxes) is read from <install>/DATA/Driver.ini, the install
// directory being MGW.INI [MGW32] Directory in the Windows directory.
//
// Fax-user list.  "[USER]" records of lines ending in CR LF: the short
// form "[USER]", "CorvName: " + user, "Emailname: " + address text, and
// the full form that adds "Profile: YES", "SubAddr: ", "PrintRecd: ",
// "PrintSent: " (its name line "EmailCorvName: " for a user registered
// from an e-mail).  The first line after "[USER]" gives the record's user
// (the text after "Name: "), the second its value (the text after the
// looked-up key); a record ends at the next "[USER]" line, so a record of
// fewer lines has no value and the next record is read as its own.  A
// sender is matched on its whole address: the value
// equals the address text without regard to case, or the mail address in
// the value ("smtp:Ann <ann@x.com>" holds ann@x.com) equals the sender's.
// Wildcard values: "smtp:<*@x.com>" matches every address of x.com,
// "smtp:<*@*.x.com>" every address of a sub-domain of x.com (a.x.com,
// b.a.x.com), "smtp:<*@*>" every SMTP address; an exact record wins over a
// domain, a domain over a sub-domain, a sub-domain over the catch-all.
// Domains compare without regard to case.  An "smtp:addr (Name)" text is
// read as "smtp:Name <addr>".
//
// Submission.  PutMessage first replaces every document that the fax side
// rendered (file type 2 or 3) by its page files (<OutPath> + the first 5
// characters of the document's name + three digits + ".TIF"), then finds
// the sending fax user (the list, the full-name list, registration of
// unknown senders), and writes a submit file.  Every text from the message
// written into it has CR, LF and NUL replaced by blanks and "%%[" broken
// up ("%% ["), so no text can add a line or a section.  Non-text files are
// copied under 8 capitals + "." + the quality code (Quality "Draft" and
// "Normal" give G3N, "High" G3F, empty G3N, any other value itself).
//   Library mode: copies go to [Corvane] PathFaxout (named by full path),
//   and the submission is handed to crmail in a session opened for the fax
//   user, from memory (crmail::SendSubmitText, relative names taken from
//   <OutPath>); only with VerifFileSubmitted 1, which shows the submit
//   file's path, is it written as <OutPath>XXXXXXXX.TMP, handed to
//   CrxSendSubmitFile and deleted whatever the result.  The session is
//   closed on every path.
//   Submit-directory mode: copies of every file (text bodies included) go
//   to [Corvane] PathSubmit and are named by file name only; the submit
//   file is written as XXXXXXXX.TMP there and renamed to XXXXXXXX.SUB only
//   when complete, since the server polls that directory.  The copies stay
//   for the server ("DELETE: yes").
// After a submission the message's files (and their numbered page files
// stem + "001.TIF", "002.TIF", ...) are deleted, but only inside the
// gateway's work directories (msgkit/workdirs.h) or when they are copies
// this driver made; on failure nothing of the message is deleted.
//
// Errors.  SetApiError records the first error of a message as a name in
// Result.StatusText ("UNKNOWN_USER", "INVALID_PARAMETERS", ... or the
// code in decimal) and, with Debug 1, shows it in two alert boxes.  A
// message without any fax recipient (Via 23) or with a fax recipient
// without number records "INVALID_PARAMETERS"; an empty PathSubmit (or
// PathFaxout when a file must be copied there) records "PATH_NOT_FOUND";
// a submit file that cannot be published records "CANT_SUBMIT_REQUEST".
// Boxes go through the alert sink (msgkit/alarme.h), so a worker thread is
// never blocked.  Nothing is traced.
//
// Threads: a driver is used by one thread; it borrows its service and its
// message, which must outlive it.  ListRecordCount is process-wide and
// not guarded: the router delivers one message at a time.  Nothing here
// throws.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "msgkit/movdriver.h"

class CFileItem;

// "[USER]" records passed by the last fax-user list scan (LookUpUserList or
// FindUserField).
extern std::int32_t ListRecordCount;

class CViaCorv : public CMovDriver {
 public:
  // With both pointers null only DriverTag is set (a driver that only
  // answers GetDriverName).  Otherwise LinkOk 1, UserListPath from
  // [Corvane] PathUserlist, LibraryMode 0 when [Corvane] Api reads 0.
  CViaCorv(CService* service, CMessage* message);
  ~CViaCorv() override;

  // ---- the contract ----
  int RemoveMessage() override;       // 0
  int MarkMessageAsRead() override;   // 0
  int DoPutResult() override;         // 0
  int GetNextMessage() override;      // 0: never supplies a message
  int PutMessage() override;          // PutTheMessage's result
  int TestLiaison() override;         // LinkOk
  int TestInstall() override;         // 1
  int CreeBp() override;              // 0
  int DetruitBp(std::string name) override;  // 0
  CorrespondentList* DoGetCorrListGlobale(CorrespondentList* list) override;  // null
  CorrespondentList* DoGetCorrListLocale(CorrespondentList* list) override;   // null
  int ADERecipientInAdressBook(CCorrespondent* address) override;        // 1
  int ADEListRecipientInAdressBook(CorrespondentList* list) override;    // 1
  std::string GetDriverName() override;  // string 5023
  int FrwdTheMessage() override;      // 0
  int GetTheMessage() override;       // 0
  int GetMsgList() override;          // 0
  // The submission (see the top): 1, 0 or 61528.
  int PutTheMessage() override;

  // The fax user of an e-mail address text from the fax-user list; "" when
  // none (or for an empty address).
  std::string GetFaxUserByEmail(const std::string& address);
  // The fax user of a full name (name1 or name2) from the full-name list.
  std::string GetFaxUserByFullName(const std::string& name1, const std::string& name2);

  // ---- used by the submission and by the tests ----
  // The user of the best record whose `key` line matches (see the top).
  std::string LookUpUserList(const std::string& path, std::string value1,
                             const std::string& value2, const std::string& key);
  // In the first record (its first line beginning with `marker`) whose
  // `key` value equals `value` without regard to case: the value of
  // `wantedKey` (the first line containing it), else `defaultValue`.  ""
  // when the list cannot be opened.
  std::string FindUserField(const std::string& path, const std::string& marker,
                            const std::string& key, std::string value,
                            const std::string& wantedKey,
                            const std::string& defaultValue);
  // Appends a record to the fax-user list: the short form when count is
  // -1, else the full form, its name line "CorvName: " when kindKnown,
  // else "EmailCorvName: ".  1 appended, 0 when the list cannot be opened.
  int RegisterFaxUser(std::string address, const std::string& faxUser,
                      int count, bool kindKnown);
  // Number of "[USER]" records in the whole list (0 when it cannot be
  // read).
  int CountListRecords(const std::string& path);
  // A Driver.ini value read as through an 80-byte buffer, "" by default.
  std::string ReadDriverIniValue(const std::string& section, const std::string& key);

  // Page files (see the top).
  void ExpandDocumentPages();
  // `submit`, when given, is the submission being gathered: each copy made
  // gets its "%%[FILE]" section there.
  int ConvertFileItem(bool atPosition, CFileItem* item, std::string* submit,
                      int fileType, const std::string& path);
  int UpdateFileItem(bool atPosition, CFileItem* item, int page,
                     const std::string& path, int fileType);
  std::string CopyToPageFile(std::string* submit, const std::string& quality,
                             const std::string& source);
  // Reserves (creates empty) directory + 8 capitals + "." + extension and
  // writes its path into `out`; false when the directory does not allow
  // it.
  bool MakeFileNameIn(const std::string& directory, std::string& out,
                      const std::string& extension);
  // Copies `source` to directory + 8 capitals + "." + extension, written
  // whole before it carries that name (no empty placeholder first), and
  // writes its path into `out`; false when it cannot be copied.  A file of
  // the message's own in the service's work directory is linked there
  // instead: such a file is only read and removed from then on.
  bool CopyToNewFileIn(const std::string& directory, const std::string& source,
                       std::string& out, const std::string& extension);
  // Deletes stem + "001.TIF", "002.TIF", ... beside `path` when its file
  // name is stem + "001.TIF" (any case), up to the first missing number.
  void DeleteFileTif(const std::string& path);
  // Records the error of `code` in the message's result (first error wins)
  // and shows it when Debug is 1.  Code 0 does nothing.
  void SetApiError(CMessage* message, std::uint16_t code);
  // The quality code of [Corvane] Quality (see the top).
  std::string QualityCode();

  // Members after the base's, in declaration order.
  std::string PathPrefix;    // put in front of PathSubmit and PathFaxout
  std::string UserListPath;  // [Corvane] PathUserlist
  int LibraryMode;           // 1 unless [Corvane] Api is 0
  std::string MailDomain;    // domain of the address of the last lookup

 protected:
  void GetDateTime(std::string* date, std::string* time) override;
  void SetDateTime(std::string& date, std::string& time) override;
  char GetPriority() override;
  void SetPriority(char priority) override;
  char GetStatus() override;
  void SetStatus(char status) override;
  int SetMsgField(int field, const char* value) override;  // 0

 private:
  class ListLines;  // the lines of a cached list file (userlist.cpp)
  // The bytes of the list at `path` (platform::ReadWholeFileCached); while
  // a submission runs, one look per list and submission: its lookups all
  // read the list as it was at the first (RegisterFaxUser starts afresh).
  // False when the list cannot be read.
  bool ListBytes(const std::string& path, std::shared_ptr<const std::string>* bytes);
  std::string DriverIni() const;
  int IniInt(const char* key, int defaultValue) const;
  // The copy directory of the current mode, "" when its setting is empty.
  std::string CopyDirectory() const;
  bool RemoveMessageFile(const std::string& path) const;
  // Appends one submit-file line, as OemPutaline writes it, to *submit.
  void WriteSubmitLine(std::string* submit, const std::string& line);

  // The lists taken during the running submission (null outside one).
  std::vector<std::pair<std::string, std::shared_ptr<const std::string>>>* takenLists_ = nullptr;
  std::set<std::string> copies_;        // copies this driver made
  std::set<std::string> submitCopies_;  // those named in the submit file
  int dataSections_ = 0;          // "%%[FILE]" sections written
  bool copyDirectoryMissing_ = false;
  // Set when a file that goes with the fax could not be copied for the
  // server while the submit file was written: the submission is abandoned
  // rather than sent without it.
  bool copyFailed_ = false;
};

// The error name of a code (see SetApiError): "UNKNOWN_USER", ... or the
// code as an unsigned decimal number; "" for 0.
std::string ApiErrorName(std::uint16_t code);
// The text with trailing blanks removed and '/' appended unless it ends in
// '/' or '\'; an empty text stays empty (callers refuse it: it never means
// the root).
std::string WithTrailingBackslash(std::string text);
// The directory a file made in the service's work directory (msgkit's
// MakeFileName) is in, as platform::DirectoryOf gives it.
std::string WorkDirectoryOf(const CService& service);
// MGW.INI [MGW32] Directory, through an 80-byte buffer; "" by default.
std::string ReadInstallDirectory();
// Shows "CORVANE API ERROR", the text, when Debug is 1; returns 0.
int ShowApiError(const std::string& text);
// The report callback given to CrxAPIInit: shows the text (null: "").
void ApiReportCallback(const char* text);
// A text from a message made safe as part of one submit-file line: CR, LF
// and NUL become blanks, and "%%[" becomes "%% [".
std::string SubmitLineText(const std::string& text);
