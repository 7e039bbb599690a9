// viasmtp: CViaSMTP, the driver of the SMTP connector (libsmtplink.so,
// mail-system code 27, driver tag "SMTP").
//
// The outside SMTP gateway drops every mail that users address to fax as a
// text file into <GatewayPath>/OUT/, with its body and attachments as
// files beside it, and picks up what we write into <GatewayPath>/IN/.
//
//   CViaSMTP driver(&serviceCopy, &message);   // or through CreateDriver
//   if (driver.TestLiaison() && driver.GetNextMessage() == 1) ...
//   CViaSMTP out(&serviceCopy, &reply);
//   if (out.PutMessage() != 1) ...             // not delivered; files kept
//
// Fetching (GetNextMessage).  Takes the oldest file of OUT/ whose
// extension is the service's TypeExtension (any when empty; directories
// and names with control bytes are passed over), reads it into Message,
// stores the mail in the pass journal (msgkit/passjournal.h) and only then
// deletes it (unless the keep flag SvcValue9 is set) and then the body and
// attachment files it names.  A gateway file that a killed pass had
// already journaled is only removed (or remembered as kept): the router
// delivers its mail from the journal.  Only a regular file is a gateway
// file: it is opened without following a link and without blocking (a
// link, device, FIFO or directory is passed over); a body or attachment
// that names the gateway file itself is skipped, and a file named twice
// is taken once.  A file that cannot be
// opened now (the gateway still holds it) or does not make a message this
// cycle stays where it is, and the next older one is tried in the same
// call, so one stuck file never blocks the others.  With the keep flag the
// file stays in OUT/, and its name, size and modification time are
// remembered in SMTPKEPT.DAT in the service directory: it is passed over
// until it changes, so a kept mail is faxed once.
//
// Gateway file.  Lines of at most 265 characters (the rest of a longer
// line is skipped), tested for "SUBJECT:", "FROM:", "TO:", "CC:", "BCC:"
// (exact case, with the colon), "BEGIN BODY" and "BEGIN ATTACH"; other
// lines are ignored.  The first FROM line (before any recipient) gives the
// sender; an empty FROM value drops the mail (the file and the body and
// attachment files it names are deleted).  A FROM line after a recipient
// closes the header.  The line after BEGIN BODY names the body as
// "<<name>>"; BEGIN ATTACH is followed by "<<label:name>>" lines.  Names
// are reduced to their last component and used only inside OUT/
// (connectors::MailFileName); a missing, empty or refused name is skipped.
// The body is copied into a new "txt" file of the service's OutPath as it
// stands (tabs and long lines kept, line ends made CR LF, NUL bytes
// dropped, converted by OemMode) up to a line that begins "<HTML>" or
// "<!DOCTYPE HTML PUBLIC"; a body without a visible character gives no
// item.  Attachments are copied whole to new names with their extension
// ("TXT" for a name without one).  The body comes first among Files.  The
// sources are deleted once the whole mail was read and journaled; when a
// copy or the journal fails, the copies made so far are removed, every
// source stays, and the file is tried again in a later cycle.
//
// Delivering (PutMessage).  Writes Message into IN/ as "TGW?????.NEW" and,
// once complete, renames it to a new "TGW?????." + TypeExtension ("TMP"
// when empty); attachments are copied beside it as "TGW?????.<n>" (n the
// item's place among Files).  The message's files are deleted (inside the
// gateway's work directories only, msgkit/workdirs.h) after the final
// rename.  PutMessage returns 1 only then; 0 when nothing was delivered:
// no recipient, a first recipient without address or domain, no file
// item, a body that cannot be read, a failed copy, the file cannot be
// written.  Nothing is then left in IN/ and every file of the message is
// kept.  Only the first recipient is written.
//
// Address lists.  DoGetCorrListGlobale / DoGetCorrListLocale add three
// wildcard entries (strings 61550-61552 with the service's Site) and then
// one entry per line "first<delim>second<delim>local@domain" of the file
// SvcText24 (delimiter Driver.ini [SMTP] DelimImport, default ","; the
// local form takes only lines that contain Site, case ignored), each
// inserted before the first entry that sorts after it.  They return the
// list, or nullptr when the file is missing or cannot be opened (the
// wildcard entries are in the list all the same).  The list owns what is
// added.
//
// Messages are never shown and nothing is traced.  A driver is used by one
// thread; it borrows its service and message, which must outlive it.
#pragma once

#include <string>

#include "msgkit/movdriver.h"

class CViaSMTP : public CMovDriver {
 public:
  // With both pointers null only the tag is set.  Otherwise LinkOk 1,
  // name-order switch 0, and [SMTP] DelimImport read (at most 4
  // characters; an empty value reads as ",").
  CViaSMTP(CService* service, CMessage* message);
  ~CViaSMTP() override;

  int GetNextMessage() override;
  int PutMessage() override;
  int TestLiaison() override;
  int TestInstall() override;
  CorrespondentList* DoGetCorrListGlobale(CorrespondentList* list) override;
  CorrespondentList* DoGetCorrListLocale(CorrespondentList* list) override;
  int ADERecipientInAdressBook(CCorrespondent* address) override;
  int ADEListRecipientInAdressBook(CorrespondentList* list) override;
  // String 5027 ("SMTP Mail").
  std::string GetDriverName() override;

  // Reads the gateway file OUT/<name> into Message: 1 done, 0 no message.
  using CMovDriver::GetTheMessage;
  int GetTheMessage(const std::string& name);
  // Writes `message` into IN/: 1 delivered, 0 not (see the top).
  using CMovDriver::PutTheMessage;
  int PutTheMessage(CMessage* message);

  // Members in declaration order.
  int NameOrder;               // 0: display names first name first
  int CommaFlag;               // set by the sender's name split
  int ListScope;               // 0 local list, 1 global list
  std::string ImportDelimiter; // [SMTP] DelimImport

 private:
  enum class ReadResult { kMessage, kDropped, kNotOpened, kLeft };
  // What becomes of the gateway file once its mail is in the journal:
  // removed, kept (the keep flag) or left alone (GetTheMessage).
  enum class GatewayFile { kRemoved, kKept, kLeft };
  ReadResult ReadGatewayFile(const std::string& name, GatewayFile gateway);
  // Copies a body text file up to its HTML part (see the top) into `copy`,
  // a new file held open for writing, and closes it.
  bool CopyBodyText(const std::string& source, platform::File* copy,
                    bool* visible, long* written);
  // Appends the text file's bytes (NUL dropped, converted) and CR LF.
  bool WriteBodyText(const std::string& path, platform::File* out);
  CorrespondentList* ReadAddressList(CorrespondentList* list, int scope);

  // The last ReadGatewayFile that made a message removed all its sources
  // (the gateway file among them) from OUT/.
  bool sourcesRemoved_ = false;
};
