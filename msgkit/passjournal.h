// passjournal: the durable hand-over of a fetched mail, shared by every
// connector.  A mail leaves its mail system only once the gateway holds a
// copy that survives a kill or a power cut.
//
// How a connector fetches (GetNextMessage):
//
//   msgkit::PassJournal journal(*Service);
//   // 1. Pass over sources that an earlier, killed pass already holds.
//   if (journal.IsRecorded(PassJournal::FileSource(outDir + name))) ...
//   // 2. Read the mail into Message, its files copied into the work
//   //    directory (Temporary items), the sources left where they are.
//   // 3. Make it durable; on failure remove the copies, keep the sources.
//   if (!journal.Record(Message, {PassJournal::FileSource(gatewayFile),
//                                 PassJournal::FileSource(body), ...}, &error))
//     ...
//   // 4. Only now remove the sources: files through the journal, in the
//   //    order given (name the file that makes a mail first: a kill half
//   //    way leaves parts, never a mail without its parts) ...
//   journal.RemoveSources(Message->JournalEntry);
//   //    ... a mailbox message (cc:Mail, Notes) by the connector itself,
//   //    then journal.SourceRemoved(key) for its key.
//
// A source is either a file, named by FileSource(path) (path and file
// identity, so a new file under an old name is a new mail), or any other
// text the connector chooses for a mailbox message ("vim:<id>"), which
// the connector removes itself.
//
// How the router uses it: before it asks a connector for the next mail it
// takes up an entry that a killed pass left (TakeNext), exactly as if just
// fetched (its file sources still present are removed first); when the
// message is delivered, held or returned it calls Complete.  A delivering
// connector that must not publish twice names its output from the entry
// (CMessage::JournalEntry, eight capitals), so a replay finds its earlier
// result.
//
// On disk, in <first work directory>/JOURNAL/ (MG/JOURNAL/): an entry
// XXXXXXXX.JNL (a short text header, then the message's archive image,
// with its size and checksum), XXXXXXXX.001 ... the copies of its files
// (hard links of the connector's copies where the file system allows,
// otherwise copies; each flushed to disk), and XXXXXXXX.JNW while the
// entry is being written, XXXXXXXX.DLV (XXXXXXXX.DLP while prepared) the
// note of a delivery.  The .JNL is written whole into the .JNW (which
// reserved its name), flushed, renamed into place and the directory
// flushed: it exists whole or not at all.  Notes are written whole under
// a temporary name the same way.  An entry that is damaged all the same is moved to
// XXXXXXXX.BAD and reported, never replayed.  Entries carry the key of
// their service (mail system code, gateway path, type extension), so a
// journal shared by several services hands each its own.
//
// Threads and processes: one router runs per install (the instance lock),
// so only this process writes a journal; entries that this process made
// or took up are never taken up again by it (a held-back message is not
// replayed in a loop).  Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgkit/message_types.h"

class CMessage;
class CService;
namespace platform {
class File;
}

namespace msgkit {

class MSGKIT_EXPORT PassJournal {
 public:
  // The journal of `service`: JOURNAL/ in the first work directory
  // (msgkit/workdirs.h; the service's OutPath when there is none),
  // created by the first Record.
  explicit PassJournal(const CService& service);
  // A journal in `directory` for the service key `serviceKey` (tests).
  PassJournal(std::string directory, std::string serviceKey);

  const std::string& Directory() const { return directory_; }

  // "file:" + path + its identity (device, inode, size, modification
  // time); empty when the file does not exist.
  static std::string FileSource(const std::string& path);
  // The same for the regular file that `opened` holds, as its open saw
  // it (platform::File::OpenedVersion): the file read is the file
  // recorded, without another look at its name; empty for anything else.
  static std::string FileSource(const platform::File& opened);
  // From a file source: the size it recorded (-1 for a text that is no
  // file source), and whether two name the same file (device and inode),
  // so a caller that took a file's source knows these without asking the
  // disk again.
  static std::int64_t SourceSize(const std::string& source);
  static bool SameSourceFile(const std::string& a, const std::string& b);

  // True when a pending entry (or a completed one whose mailbox sources
  // are not confirmed removed) holds `source`: the connector must not
  // fetch it again, only remove it.
  bool IsRecorded(const std::string& source);
  // False when no entry of this service holds any source, so IsRecorded
  // is false for every one: a caller need not take a file's source only
  // to ask.
  bool HoldsSources();

  // Stores `message` and its files as a new durable entry and sets
  // message->JournalEntry.  False (nothing left in the journal, message
  // unchanged) when it cannot, with *error saying why.
  bool Record(CMessage* message, const std::vector<std::string>& sources,
              std::string* error);

  // Removes the file sources of `entry`, in their order, each only while
  // it is still the file recorded.  True when none is left.
  bool RemoveSources(const std::string& entry);
  // The connector removed the mailbox message `source`.
  void SourceRemoved(const std::string& source);

  // Takes up the oldest entry of this service that no pass of this
  // process holds: fills the (empty) `message` with it, its files under
  // working names in the work directory, sets JournalEntry, removes the
  // file sources still present.  Damaged entries met on the way are set
  // aside and described in *problems.  False when there is none.
  bool TakeNext(CMessage* message, std::vector<std::string>* problems);

  // Delivery notes, for a delivering connector whose output a peer takes
  // away (a submit file the fax server consumes): the note is written and
  // flushed just before the output is published, so a replay that finds
  // the note and no output knows the peer took it.  Gone with Complete.
  bool NoteDelivery(const std::string& entry, const std::string& what);
  bool DeliveryNoted(const std::string& entry, std::string* what = nullptr) const;
  // The publication failed after all: the note goes.
  void ForgetDelivery(const std::string& entry);
  // For a hand-over that is one call into a peer (a library that spools
  // or lists the mail itself): the note is written and flushed before the
  // call (PrepareDelivery) and put in place by one link the moment the
  // call returned success (CommitDelivery), so that between the peer's
  // success and the note there is no further step.
  bool PrepareDelivery(const std::string& entry, const std::string& what);
  bool CommitDelivery(const std::string& entry);
  // A prepared note without its commit: a pass was killed during the call
  // or between its success and the commit, so the peer may hold the mail
  // already.  The caller asks the peer (by the entry, which its output
  // carries) and then commits or forgets.  Kept by CleanUp while the
  // entry is pending.
  bool DeliveryPrepared(const std::string& entry) const;

  // The message of `entry` was delivered, held or returned: the entry and
  // its copies go.  An empty entry does nothing (true).
  bool Complete(const std::string& entry);

  // While one is open in a thread, the questions that others' changes
  // could alter (IsRecorded, TakeNext) look at each journal directory once
  // and then trust the index, which this process's own writes keep right,
  // until the scope ends.  The mail pass opens one per pass: only one
  // router runs per install, so no other process writes the journal while
  // it runs.  Scopes nest; the outermost decides.
  class MSGKIT_EXPORT LookScope {
   public:
    LookScope();
    ~LookScope();
    LookScope(const LookScope&) = delete;
    LookScope& operator=(const LookScope&) = delete;
    // A number of the outermost scope open in this thread, new for every
    // such scope (0 when none is open): other looks that once per pass
    // serves (a queue found empty) key what they remember on it.
    static std::uint64_t Current();
  };

  // Flushes `directory` (platform::SyncDirectory) through a descriptor
  // that this thread's look scope keeps for the rest of the pass: a pass
  // flushes the same few directories (a gateway's OUT/, the fax server's
  // submit directory) for every mail.  Outside a scope it opens and closes
  // the directory each time.  False when the flush failed.
  static bool SyncDirectoryInPass(const std::string& directory);

  // Removes the half-written leftovers of killed passes (entry
  // temporaries, .JNW markers, copies that no entry names) in `directory`.
  // Entries themselves are kept for TakeNext.  The first journal object of
  // a directory in a process runs it (at the router's start).
  static void CleanUp(const std::string& directory);

 private:
  std::string EntryPath(const std::string& entry, const std::string& ext) const;
  void CleanUpOnce() const;

  std::string directory_;
  std::string key_;
};

}  // namespace msgkit
