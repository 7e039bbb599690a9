// queuemanager: the stand-in's queue manager and system manager.  It takes
// the request files that clients drop into the request area and moves the
// messages they name through their states.
//
//   faxserver::QueueManager queue(layout);
//   queue.SetOutcome("~MAIL000", faxserver::Outcome::failed);
//   queue.Step();          // requests taken, queued messages "sent"
//
// TakeRequests handles every complete request (~RQSTnnn.CTL; a .TMP name
// is never touched) oldest first and deletes it once handled, valid or
// not; each is recorded in Log().  As the server does, it refuses a file
// without the "[CORVANE]" header "Type: Request", an unknown server or
// kind, a user or message name the server would not take ("MSGDIR" is the
// list, not a message), and a queue request other than SEND that names no
// directory, or one other than C-OUT (an abort may also name C-IN).  SEND queues the message ("Wa"), HOLD
// holds it ("He"), RELEASE and RUSH queue it again ("Wa"), DELETE aborts
// a message not yet completed ("Fa" with a "SentEr:" line "Aborted").
// SYSMAN SHUTDOWN and RESTART only set ShutdownRequested() /
// RestartRequested() for the caller (the run loop) to act on.
// Transmit "sends" every queued message: its list status becomes "OK" or
// "Fa" (the outcome chosen for it, "sent" by default), and its control
// file gets a [HISTORY] paragraph with "MessageID:" and one "SentOK:" or
// "SentEr:" line per addressee.  Step does both and writes STATUS.LOG.
// With a result directory (SetResultDirectory), each transmission then
// publishes its result record there (resultrecords.h), as the server does
// for the e-mail gateway; a record that cannot be published is kept and
// tried again at the next Transmit, so none is lost.
//
// Files are changed as the client library changes them: the list under
// the list directory's platform::DirectoryLock, new text renamed over the
// old (platform::ReplaceFileContents); user and message names from a
// request are checked before they touch a path.
//
// Thread safety: one QueueManager belongs to one thread.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "outside/faxserver/resultrecords.h"
#include "outside/faxserver/standin_tree.h"

namespace faxserver {

enum class Outcome { sent, failed };

struct RequestRecord {
  std::string file;       // request file name
  std::string server;     // QUEUEMAN or SYSMAN
  std::string type;       // SEND, DELETE, ...
  std::string user;
  std::string message;    // message name without ".CTL"
  std::string directory;  // C-OUT, C-IN or empty
  bool handled = false;   // false: refused (error says why)
  std::string error;
};

class QueueManager {
 public:
  explicit QueueManager(TreeLayout layout);

  // The outcome of one message's transmission, or of all without one.
  void SetOutcome(const std::string& message, Outcome outcome);
  void SetDefaultOutcome(Outcome outcome) { defaultOutcome_ = outcome; }
  // Where result records go ("" : none are written).
  void SetResultDirectory(std::string directory) { resultDirectory_ = std::move(directory); }

  // Handles the complete requests present; returns how many.
  int TakeRequests();
  // Sends the queued messages; returns how many.
  int Transmit();
  // TakeRequests, Transmit, WriteStatusLog; returns the requests handled.
  int Step();
  // <SystemArea>C-DB/STATUS.LOG from the manager's counters.
  bool WriteStatusLog();

  const std::vector<RequestRecord>& Log() const { return log_; }
  // Names of the result records published, in order; the last failure.
  const std::vector<std::string>& PublishedResults() const { return published_; }
  const std::string& ResultError() const { return resultError_; }
  bool ShutdownRequested() const { return shutdown_; }
  bool RestartRequested() const { return restart_; }
  void ClearSystemRequests() { shutdown_ = restart_ = false; }

 private:
  struct Queued {
    std::string user;
    std::string message;
    bool operator<(const Queued& o) const {
      return user != o.user ? user < o.user : message < o.message;
    }
  };
  void Handle(const std::string& path, RequestRecord* record);
  bool SetStatus(const std::string& directory, const std::string& message,
                 const std::string& status, std::string* error);
  void PublishResults();
  bool AppendHistory(const std::string& controlPath, bool sent, const std::string& text,
                     std::string* error);

  TreeLayout layout_;
  Outcome defaultOutcome_ = Outcome::sent;
  std::map<std::string, Outcome> outcomes_;
  std::vector<Queued> queue_;
  std::vector<RequestRecord> log_;
  std::string resultDirectory_;
  std::vector<ResultRecord> pendingResults_;
  std::vector<std::string> published_;
  std::string resultError_;
  std::uint32_t nextId_ = 1;
  int sentOk_ = 0;
  int failed_ = 0;
  bool shutdown_ = false;
  bool restart_ = false;
};

}  // namespace faxserver
