// message: CMessage, one mail message on its way through the gateway, and
// its message file.
//
// The router creates one message per service and cycle, lends it to a
// fetching connector (which fills it), processes it and lends it to a
// delivering connector; whoever created it deletes it.  All members are
// public and callers also use them directly.
//
// Lists and cursors.  Recipients and Files own their elements
// (std::unique_ptr).  RecipientCount and FileCount equal the lengths of
// their lists: whoever adds or removes an element adjusts the count
// (AddRecipient/AddFile do it; a caller that puts a body text at the head of
// Files itself raises FileCount by 1).  RecipientPos and FilePos are the
// walking cursors; "none" is the list's end().  The walk:
//   message.SetFileItemHead();
//   for (int i = 0; i < message.GetFileItemCount(); ++i) {
//     CFileItem* file = message.GetNextFile();  // nullptr past the end
//     ...
//   }
// A message is neither copyable nor movable (the cursors point into it).
//
// ClearMsg empties the message (see its comment) and deletes from disk the
// file of every Temporary item, but only when that file lies inside one of
// the gateway's work directories (msgkit/workdirs.h); any other path is
// left alone.  The destructor runs ClearMsg.
//
// Message file.  SauvegardeMessage stores the message's archive image as
// the whole file: the image is built in memory and then replaces the file
// at once, so a reader never finds half a message.  ChargeMessage loads it:
// a file of 2 bytes or less reads as nothing and leaves the message as it
// was (result 1, FilePath set); otherwise the message's two lists are first
// emptied (without deleting any file from disk) and the image replaces the
// message's contents.  A damaged or truncated file gives 0 and leaves the
// message as ClearMsg leaves it, yet without deleting any file and with
// DateText, TimeText, Preview, CoverIfText and Reserved2 as they were
// before the call.  Other programs share message files, so both wait while
// another open holds the file, with the rules of OpenRead
// (msgkit/filehelpers.h): up to 30 tries one second apart through
// platform::CurrentClock(), then one beep and failure (0).  ChargeMessage
// opens the file that way, share-exclusive, and reads it whole; a
// directory fails at once.  SauvegardeMessage opens an existing file of
// that exact name the same way and holds it until the new image has
// replaced it; a file still held after the tries is left as it is.
// Neither function throws.
//
// Archive image (Serialize): words Status, Priority, ReceiptRequest,
// Reserved; DateText, TimeText (rebuilt from DateTime in local time when
// storing, "%2.2d/%2.2d/%2.2d" and "%2.2d:%2.2d"; DateTime rebuilt from them
// by SetDateTime when loading); word OffPeak; MailRef; the Sender image;
// Subject, RecipientName, SourceInfo, Letterhead, CoverSheet, Preview,
// CoverIfText, FilePath; words Reserved2, RecipientCount, FileCount;
// QSMessageID, QSMessageStatus, QSAddrNum, QSAddrStatus; the recipients,
// then the files, in list order; the Result image.  Every int is stored as
// its low 16 bits and read back zero-extended; in memory they keep their
// full width.  Serialize itself appends loaded elements to the lists and
// lets platform::ArchiveError through to its caller (ChargeMessage catches
// it).
//
// Threads: one message is used by one thread at a time; no locks.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "msgkit/correspondent.h"
#include "msgkit/fileitem.h"
#include "msgkit/message_types.h"
#include "msgkit/resultinfo.h"

namespace platform {
class Archive;
}

class MSGKIT_EXPORT CMessage {
 public:
  using RecipientList = std::list<std::unique_ptr<CCorrespondent>>;
  using FileList = std::list<std::unique_ptr<CFileItem>>;

  // Status 0, Priority 0, ReceiptRequest 0, Reserved 2, OffPeak 0,
  // Reserved2 1, DateTime now, every text empty, Sender and Result cleared,
  // both lists empty.
  CMessage();
  CMessage(const CMessage&) = delete;
  CMessage& operator=(const CMessage&) = delete;
  // Runs ClearMsg.
  virtual ~CMessage();

  // DateTime = now; MailRef, Subject, RecipientName, SourceInfo, Letterhead,
  // CoverSheet, FilePath and the four QS texts emptied; Status, Priority,
  // ReceiptRequest, Reserved, OffPeak 0; Sender and Result cleared; the
  // file of every Temporary item deleted from disk when it lies in a work
  // directory (errors ignored); both lists emptied, both counts 0, both
  // cursors none.  DateText, TimeText, Preview, CoverIfText and Reserved2
  // are left as they are.
  void ClearMsg();

  virtual void Serialize(platform::Archive& ar);

  // Loads the message from a message file (see the manual above): 1 when
  // the file was read (or held 2 bytes or less), 0 when it cannot be opened
  // or its image is damaged.
  int ChargeMessage(std::string path);
  // Stores the message into a message file, replacing any old one: 1 on
  // success, 0 when the path is empty or the file cannot be written.
  // Refreshes DateText and TimeText.
  int SauvegardeMessage(std::string path);

  // Re-points every file into `directory`: for each file in list order the
  // file-name part of its Path is joined to `directory` (a '/' added when
  // the directory ends in neither '/' nor '\'); at the first joined path
  // that does not exist (names matched without regard to case; a Path
  // without a file-name part counts as missing), returns 0 (the files before
  // it keep their new paths); otherwise sets Path to the joined path and
  // goes on; 1 at the end.
  int ModifPathForItem(std::string directory);

  // Sets DateTime from a date text "dd/mm/yy" (when it has at least 14
  // characters, "dd/mm/yy hh:mm" carries the time too) and a time text
  // "hh:mm"; out-of-range fields are replaced by the current ones; seconds
  // are 0.
  void SetDateTime(std::string& date, std::string& time);
  void PutDateTime(std::int64_t dateTime) { DateTime = dateTime; }

  int GetFileItemCount() const { return FileCount; }
  void SetFileItemHead() { FilePos = Files.begin(); }
  // The file at FilePos, then FilePos advances; nullptr past the end.
  CFileItem* GetNextFile();

  // Operations of the record's interface used by every module.
  CCorrespondent* GetSender() { return &Sender; }
  // Appends and takes ownership; raises the count by 1.  Null is ignored.
  void AddRecipient(CCorrespondent* recipient) {
    if (!recipient) return;
    Recipients.emplace_back(recipient);
    ++RecipientCount;
  }
  void AddFile(CFileItem* file) {
    if (!file) return;
    Files.emplace_back(file);
    ++FileCount;
  }
  // Puts the file at the head of the list (a body text) and takes
  // ownership; raises the count by 1.  Null is ignored.
  void AddFileHead(CFileItem* file) {
    if (!file) return;
    Files.emplace_front(file);
    ++FileCount;
  }
  // Moves every recipient and file of `from` to the end of this message's
  // lists (ownership and counts with them); `from` keeps none.
  void TakeRecipientsAndFiles(CMessage& from) {
    RecipientCount += static_cast<int>(from.Recipients.size());
    Recipients.splice(Recipients.end(), from.Recipients);
    FileCount += static_cast<int>(from.Files.size());
    Files.splice(Files.end(), from.Files);
    from.RecipientCount = 0;
    from.FileCount = 0;
  }
  void SetRecipientHead() { RecipientPos = Recipients.begin(); }
  // The recipient at RecipientPos, then RecipientPos advances; nullptr past
  // the end.
  CCorrespondent* GetNextRecipient() {
    if (RecipientPos == Recipients.end()) return nullptr;
    return (RecipientPos++)->get();
  }
  int GetRecipientCount() const { return RecipientCount; }
  void SetKind(int status) { Status = status; }
  void SetPriority(int priority) { Priority = priority; }
  void SetReceiptRequest(int receiptRequest) { ReceiptRequest = receiptRequest; }

  // Members in declaration order.
  int Status;          // 0 send, 2 rejected, 3 to render, 4 incoming fax
  int Priority;        // 0 background, 1 normal, 2 urgent
  int ReceiptRequest;  // 0 none, 2 delivery, 3 read notification
  int Reserved;
  std::int64_t DateTime;  // seconds since 1970-01-01 UTC
  int OffPeak;
  std::string DateText;   // "dd/mm/yy", refreshed when stored
  std::string TimeText;   // "hh:mm", refreshed when stored
  std::string MailRef;
  CCorrespondent Sender;
  std::string Subject;
  std::string RecipientName;
  std::string SourceInfo;
  std::string Letterhead;
  std::string CoverSheet;
  std::string QSMessageID;
  std::string QSMessageStatus;
  std::string QSAddrNum;
  std::string QSAddrStatus;
  std::string Preview;      // "YES", "NO", "NO_OUT"
  std::string CoverIfText;
  std::string FilePath;     // the message file it was loaded from
  int Reserved2;
  RecipientList Recipients;
  RecipientList::iterator RecipientPos;
  int RecipientCount;
  FileList Files;
  FileList::iterator FilePos;
  int FileCount;
  CResultInfo Result;
  // The pass-journal entry the message was fetched into (eight capitals,
  // msgkit/passjournal.h), empty when none.  Not part of the archive image
  // and left alone by ClearMsg: it follows the message to its delivery.
  std::string JournalEntry;

 private:
  // Step one of ClearMsg: the scalar members, texts, Sender and Result.
  void ClearFields();
  // Deletes every element of both lists (never a file on disk), sets the
  // counts to 0 and the cursors to none.
  void DropLists();
};
