// commandfiles: the queue commands that Exchange users send through their
// forms.  The Exchange side drops each as a file "cmd*.tmp" in OUT/:
//   [HOLD]                                   the command word between the
//   /U=JSMITH/F=M0001234/N=000000001234      first '[' and the first ']'
//   /U=...                                   (RUSH, HOLD, RELEASE, ABORT,
//                                            letter case ignored)
// followed by one line per fax, each ended by CR LF: "/U=" fax-server user,
// "/F=" message name, "/N=" message identifier (the rest of the line).
//
// ProcessCommandFiles runs the command files of OUT/ oldest first (equal
// times in name order) through the fax server's client library and
// deletes each once it was read, whatever its commands did.  A command
// acts on another user's faxes, so a file is taken only from the trusted
// peer (platform::TrustedPeerFile); others are passed over and left.  A
// file that cannot be opened (its writer still holds it) stays for the
// next poll.  An empty file is left while the peer may still be writing
// it and deleted once it is older than 300 seconds.
//
// RunCommandFile opens one session (CrxAPIInit, no user lock) per distinct
// user of the file, at that user's first line, and closes them all before
// it returns.  Empty lines are skipped and a last line without CR LF runs.
// A line without one of the three markers ends the file's commands.  A
// line with an empty identifier is passed over: the identifier is what
// lets the client library check that the line names the fax it means, so
// no line acts on a fax by its name alone.  A session the library refuses, and a command it refuses, are
// reported with the library's code; the other lines still run.
//
// `report` receives one text per refusal (may be empty), `passedOver` the
// path and the reason of each untrusted file (may be empty: `report` gets
// it then); the driver sends them to the event log, an untrusted file once.
//
// Thread safety: call from one thread at a time per OUT/ directory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace exclink {

using CommandReport = std::function<void(const std::string&)>;
using PassedOverReport = std::function<void(const std::string& path, const std::string& why)>;

// What RunCommandFile made of a file.
enum class CommandFileRun {
  kNotOpened,  // the file could not be opened or read: it stays
  kRead,       // the file was read (whatever its lines did): delete it
};

// Runs the commands of the file at `path` (see the top).
CommandFileRun RunCommandFile(const std::string& path, const CommandReport& report);

// Runs and deletes the command files of `outDirectory` (ending in '/');
// `now` is the time in seconds since 1970.  Returns the files run.
int ProcessCommandFiles(const std::string& outDirectory, std::int64_t now,
                        const CommandReport& report, const PassedOverReport& passedOver = {});

}  // namespace exclink
