// viaccm: CViaccm, the driver of the cc:Mail connector (libccmlink.so,
// mail-system code 1, driver tag "VIM"), and CMessageHeader, one listed
// message of the gateway's mailbox.
//
// The connector reaches the post office only through the messaging library
// libvim32.so (outside/vim/vim32.h), linked at load time.
//
//   CViaccm in(&serviceCopy, &message);   // opens the session and mailbox
//   if (in.TestLiaison() && in.GetNextMessage() == 1) ...
//   CViaccm out(&serviceCopy, &reply);
//   if (out.PutMessage() != 1) ...        // not delivered; files kept
//
// Session.  The constructor (with a service or a message) opens a session
// on the service's GatewayPath as its Account (the library's defaults for
// empty ones), the second session form when SvcValue8 is non-zero; the
// password (AccountPassword, at most 49 characters) is given only when the
// library asks for one (status 23), and never appears in a trace or a box.
// Unless SvcValue14 is 2 it opens the session user's mailbox.  LinkOk is 1
// once that worked.  The destructor closes what was opened.
//
// Fetching (GetNextMessage).  Lists up to 10 waiting messages (unread ones
// only when SvcValue9 is non-zero) into MsgList once, then takes them in
// order, one per call: the message becomes Message (sender, recipients by
// their address forms, items extracted into the service's OutPath), is
// made durable in the pass journal (msgkit/passjournal.h) and only then
// handed over (HandOverFetched: removed from the mailbox, or marked read
// when SvcValue9 is non-zero).  1 when a message was fetched; 0 when none
// waits or the walk has passed the list's end (the list is emptied, the
// next call lists again).  A listed message that the journal already holds
// (a killed pass took it, or its removal failed) is only handed over, never
// fetched again; one that the journal cannot take stays in the mailbox.
//   A message that cannot be read (it cannot be opened, a recipient or
//   item listing fails, an item cannot be extracted) does not block the
//   mailbox: it is closed, the files extracted from it are deleted, and
//   the next listed header is tried in the same call.  Its reference and a
//   count of failed tries are kept in CCMSKIP.DAT in the service directory;
//   after 3 tries it stays in the mailbox, is reported once and passed
//   over.
//
// Delivering (PutMessage).  Composes a new message: subject (at most 127
// characters), priority, receipt request, with SvcValue8 the originator and
// the date, every recipient (a refused one gets Handled 19, an accepted one
// 1), the bulletin board of [Ccmail] BulletinBoardName, every file (Mark 1
// or 18), and sends it.  1 only when the library sent it with at least one
// accepted recipient (the board does not count); the message's files are
// deleted only then (inside the gateway's work directories only,
// msgkit/workdirs.h).  On every failure the draft is discarded and the
// files stay.
//
// Boxes.  Every checked library failure shows the error box through the
// alert sink (msgkit/alarme.h): "Err: <code>", "ERROR VIM", the status's
// two texts, the second followed by " (<status>)".  From a worker thread or
// without a screen the sink traces it and returns at once, so a pass is
// never held.
//
// Address book.  DoGetCorrListLocale / DoGetCorrListGlobale list the post
// office's directories into the caller's list (which owns what is added);
// ADERecipientInAdressBook / ADEListRecipientInAdressBook add entries, and
// with [Ccmail] Alias = 1 an alias entry "LAST, First" for each.
//
// Threads: a driver is used by the thread that built it.  The alias switch
// is process-wide and atomic (the last constructor that read settings
// sets it).
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "msgkit/movdriver.h"
#include "outside/vim/vim32.h"

class CCorrespondent;
namespace msgkit {
class PassJournal;
}

// One listed message.
class CMessageHeader {
 public:
  CMessageHeader(const VimAddress& originator, const std::string& subject,
                 const std::uint32_t reference[2], std::uint16_t attr103, const VimDate& date,
                 std::uint16_t priority);

  // The second address text of the originator ("name at post office").
  std::string OriginatorText() const;
  const std::string& GetSubject() const { return Subject; }
  const std::uint32_t* GetReference() const { return Reference; }
  const VimDate& GetDate() const { return Date; }
  std::uint16_t GetPriority() const { return Priority; }
  // The text after the first " at " of the originator text when it lies
  // past the first character, otherwise the whole originator text.
  std::string PostOffice() const;

  // Members in declaration order.
  VimAddress Originator;
  std::string Subject;
  std::uint32_t Reference[2];
  std::uint16_t Attr103;
  VimDate Date;
  std::uint16_t Priority;
};

class CViaccm : public CMovDriver {
 public:
  using HeaderList = std::list<std::unique_ptr<CMessageHeader>>;

  // Both null: only the tag is set (the driver answers GetDriverName).
  CViaccm(CService* service, CMessage* message);
  ~CViaccm() override;

  int RemoveMessage() override;
  int MarkMessageAsRead() override;
  int DoPutResult() override;
  int GetNextMessage() override;
  int PutMessage() override;
  int TestLiaison() override;
  int TestInstall() override;
  CorrespondentList* DoGetCorrListGlobale(CorrespondentList* list) override;
  CorrespondentList* DoGetCorrListLocale(CorrespondentList* list) override;
  int ADERecipientInAdressBook(CCorrespondent* address) override;
  int ADEListRecipientInAdressBook(CorrespondentList* list) override;
  // String 5001 ("Lotus cc:Mail").
  std::string GetDriverName() override;
  // Lists up to 10 waiting messages into MsgList; how many were added.
  int GetMsgList() override;

  // ---- own members (the library's types)
  // Opens the session and the mailbox; 1 on success.
  int InitVimSession();
  // Reads one listed message into Message; 1 on success.  On failure the
  // message is closed and the files extracted from it deleted.
  using CMovDriver::GetTheMessage;
  int GetTheMessage(CMessageHeader* header);
  // Adds one fetched recipient to Message.
  void SetRecipient(const VimAddress& record, COPYTYPE copyType);
  // Extracts one item into a file of the out directory and adds it to
  // Message; false (nothing added, no file left) when it cannot.
  bool SetFileItem(const VimItem& item, VimHandle message);
  // Message->DateTime from a date record.
  void SetDateTime(const VimDate& date);
  // Message->Priority from a library priority: 1 -> 1, 2 -> 2, else 0.
  void SetPriority(std::uint16_t priority);
  // The composing step: 1 sent, 0 not.
  int PutMessage(CMessage* message);
  // The message's DateTime as a date record (local time).
  static void GetVimDate(const CMessage& message, VimDate* date);
  // The address type of a directory entry's kind and character.
  static int SetAdrType(int kind, char character);
  // The reference text of a directory entry: "%-5.5ld/%-5.5ld)".
  static std::string DirectoryReference(std::uint32_t first, std::uint32_t second);

  // Header list.
  void AddListMsg(CMessageHeader* header);
  void SetHeadPos();
  CMessageHeader* NextListMsg();
  CMessageHeader* GetCurrentListMsg();
  int GetMessageCount() const { return MsgCount; }

  // The error box (see the top).
  void ShowVimError(int code, VimHandle session, VimStatus status);

  // The one place where a fetched message leaves the mailbox: removed, or
  // marked read with SvcValue9; once done the pass journal is told.
  // 1 done.
  int HandOverFetched(msgkit::PassJournal* journal, const std::string& source);
  // The journal's name of a listed message ("vim:<user>:<ref1>.<ref2>").
  std::string JournalSource(const CMessageHeader& header) const;

  // Members in declaration order.
  VimHandle Container;
  HeaderList MsgList;
  int MsgCount;
  HeaderList::iterator MsgPos;
  HeaderList::iterator CurrentMsgPos;
  std::string BulletinBoardName;
  int LastNameFirstName;

  // The process-wide alias switch.
  static int AliasSwitch();

 protected:
  // The two-text date members and the letter priority do nothing here.
  using CMovDriver::SetDateTime;
  using CMovDriver::SetPriority;
  char GetPriority() override;
  char GetStatus() override;
  void SetStatus(char status) override;

 private:
  VimHandle Session() const { return static_cast<VimHandle>(WorkValue); }
  std::string DriverIni() const;
  // Removes (or marks read) the message of the current header; 1 done.
  int ChangeCurrentMessage(bool remove);
  // Empties Message after a message that is not handed on, deleting the
  // files extracted for it.
  void DropFetched();
  bool ListDirectory(const std::string& name, const std::vector<int>& types, bool split,
                     CorrespondentList* list);
  void SplitName(CCorrespondent* entry) const;
  int AddAliasEntry(CCorrespondent* entry);
  // Makes a text file's contents converted by OemMode, replacing it only
  // when the converted copy is whole.
  bool ConvertInPlace(const std::string& path);

  std::vector<std::string> extracted_;  // files made for the current message
  bool listedWhole_ = false;            // the last listing reached the end
};
