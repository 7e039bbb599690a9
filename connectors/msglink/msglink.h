// msglink: the conversion-queue connector (mail-system code 15,
// libmsglink.so).  The two sides of the router hand whole messages to each
// other through it: the mail side stores a message whose attachments must
// be rendered under the type "$CV", the fax side fetches it; the fax side
// stores a message it could not render or deliver under "$CP", the mail
// side fetches it.
//
//   service.OutPath = install + "MG/";      // the store: the router sets it
//   service.TypeExtension = "$CV";          // the kind of stored message
//   CViaMsgLink out(&service, &message);
//   if (out.PutMessage() != 1) ...          // not stored
//   CViaMsgLink in(&service, &other);
//   if (in.GetNextMessage()) ...            // `other` holds the message
//
// The store.  One file per message in the service's OutPath, holding the
// message's archive image (CMessage::SauvegardeMessage / ChargeMessage),
// named "<time>_<sequence>_<OWNER>.<type>": the time in seconds (12
// digits) and a sequence number of the storing process (10 digits), so
// that names sort oldest first, and the storing process's owner token
// (8 capitals, below).  Only the record is stored: the files named by the
// message's file items stay where they are and travel as their paths.
//
// Publishing.  PutMessage writes the image to "<name>.~t" and renames it
// to "<name>" (never over an existing file): a reader sees a message whole
// or not at all, and a crash while writing leaves only a ".~t" file, which
// is never handed out.  On success the message's file items lose their
// Temporary mark in memory: their files now belong to the stored message,
// so destroying the handed-over message does not delete them under the
// other side.  Results: 1 stored; 0 when the service, the message, the
// type or the directory is unusable or the file cannot be written (nothing
// is left behind then).
//
// Handing out.  GetNextMessage takes the oldest waiting message of the
// service's type (the type compared without regard to case) by renaming
// it to "<name>.~<OWNER>", with this process's owner token: a rename
// succeeds for one taker only, so two passes (threads or processes) never
// take the same message.  The claimed file is loaded into the message and
// its path is left in the service's SvcText33, the fetched backup file that
// the router deletes at the end of the service's cycle.  A claimed file
// whose owner is no longer running (a crash between fetch and the end of
// the cycle) waits again: the next GetNextMessage of any later process
// claims it anew and hands it out, in the same oldest-first order (by its
// original name).  A file that cannot be loaded is renamed to
// "<name>.~bad" (kept for inspection, never handed out) and the next one
// is tried.  Results: 1 filled; 0 when none waits or the service, the
// type or the directory is unusable.
//
// Owners.  Each process that uses a store holds an owner file
// "~msglink-<OWNER>.lck" in it, open with exclusive sharing
// (platform/fs.h) for as long as the process runs; a claim is stale when
// its owner's file is missing or can be opened.  A process that ends
// normally removes its own owner files; those of killed processes are
// removed by the next process, together with their ".~t" leftovers (and
// by the router's start clean-up in its work directory).
//
// Types.  The service's TypeExtension names the kind of stored message
// and becomes part of file names: it must be 1 to 16 characters of
// letters, digits, '$', '_' and '-'; any other text (a path, "..") is
// refused.
//
// TestLiaison is 1.  Threads: a driver belongs to one thread; any number
// of drivers in any threads and processes may use one store at once.
#pragma once

#include <string>

#include "msgkit/movdriver.h"

class CViaMsgLink : public CMovDriver {
 public:
  CViaMsgLink(CService* service, CMessage* message);
  ~CViaMsgLink() override;

  int GetNextMessage() override;
  int PutMessage() override;
  int TestLiaison() override;
};

namespace msglink {

// Whether `type` may name a kind of stored message (see the top).
bool IsValidQueueType(const std::string& type);

// Stores `message` under `type` in `directory`; 1 stored, 0 not.
int StoreMessage(const std::string& directory, const std::string& type,
                 CMessage* message);

// Fills `message` from the oldest waiting message of `type` in `directory`
// and puts the claimed file's path into *claimedPath; 1 filled, 0 none.
int FetchMessage(const std::string& directory, const std::string& type,
                 CMessage* message, std::string* claimedPath);

}  // namespace msglink
