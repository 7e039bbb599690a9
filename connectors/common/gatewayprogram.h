// gatewayprogram: starting a mail system's gateway program (GroupWise's
// API gateway launcher, the MS Mail gateway programs) and waiting for it,
// and reading the lines of the keyed-text files such gateways write.
//
// PIF files.  A connector names its gateway program by a program
// information file ("MGWAPI.PIF", "MSGET.PIF", ...).  Here a PIF is a small
// profile file:
//   [Program]
//   Path=groupwise-standin      absolute, or relative to the program
//                               directory (platform::ProgramDirectory());
//                               never looked up in PATH
//   Arguments=launch            optional; split as a command line is
//                               (platform::SplitCommandTemplate) and put
//                               before the caller's arguments
// A PIF often lies in a shared gateway directory, so the PIF and the
// program it names must both pass platform::TrustedLocation before
// anything runs.
//
// RunGatewayProgram(pif, arguments, options) starts the program hidden
// with the argument vector [program, PIF arguments..., arguments...]
// (never through a shell), in the working directory given (empty: the
// caller's), and waits for it at most msgkit::ChildTimeOutSeconds(driverIni)
// seconds (msgkit/inihelpers.h).  Its exit code is not judged: the gateway's files say how it
// went.  Results:
//   kEnded       the program ran and ended
//   kNotStarted  the PIF is missing, unreadable, untrusted or names no
//                program, the program is missing, untrusted or cannot be
//                started: the message beep sounds (msgkit::MessageBeep)
//   kTimedOut    the program was still running at the time-out: its whole
//                process group was ended; a failure like kNotStarted
// *reason (when given) says what failed.  `environment` holds variables set
// in the program's environment only (a secret it needs, never an argument).
//
// ReadGatewayLine reads one line of a keyed-text gateway file with
// ReadaLine's rules (msgkit/filehelpers.h) and at most `limit` bytes; the
// rest of a longer line is read and dropped, so that it can never pass for
// a line of its own.  -1 at the end of the file.
//
// GatewayLineReader gives the same lines as ReadGatewayLine from a file
// read in large blocks (64 KB by default) and kept in memory, so a small
// gateway file costs one read, not a read, a read and a seek per line.
// The file's position is not kept in step with the lines: the reader is
// the only one that reads the file while it is used.
//
// Thread safety: every function may be called from any thread; the caller
// waits in its own thread.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace platform {
class File;
}

namespace connectors {

enum class GatewayRun { kEnded, kNotStarted, kTimedOut };

// Starts the program that `pif` names and waits for it (see the top).
GatewayRun RunGatewayProgram(const std::string& pif,
                             const std::vector<std::string>& arguments,
                             const std::string& workingDirectory,
                             const std::string& driverIni,
                             std::string* reason = nullptr,
                             const std::vector<std::pair<std::string, std::string>>&
                                 environment = {});

// One line of at most `limit` bytes, the rest of a longer line dropped.
int ReadGatewayLine(platform::File* file, std::string& line, int limit);

class GatewayLineReader {
 public:
  explicit GatewayLineReader(platform::File* file, std::size_t blockBytes = 65536)
      : file_(file), blockBytes_(blockBytes == 0 ? 1 : blockBytes) {}
  GatewayLineReader(const GatewayLineReader&) = delete;
  GatewayLineReader& operator=(const GatewayLineReader&) = delete;

  // As ReadGatewayLine(file, line, limit).
  int Next(std::string& line, int limit);

 private:
  int Get();  // the next byte, or -1 at the end (or after a read error)

  platform::File* file_;
  std::size_t blockBytes_;
  std::string block_;
  std::size_t at_ = 0;
  bool ended_ = false;
};

}  // namespace connectors
