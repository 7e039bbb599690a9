// process: start a program hidden, follow it, end it; split a stored command
// template into an argument vector.
//
// Starting.  Process::Start runs a program with an argument vector, never
// through a shell: argv[0] is the program (a path, or a bare name looked up
// in PATH) and every element reaches the child as one argument, unchanged.
// The child's standard input is /dev/null (it has no console to read), its
// standard output and error are the caller's; it may get a working directory
// and extra environment variables.  It leads a new process group, so that
// it and every process it starts can be ended together.  No descriptor of
// the caller leaks into it (every descriptor above 2 is closed in the child),
// its signal mask is empty and its signal dispositions are the defaults.
// Start fails cleanly (false, a readable reason) when the program cannot be
// run: missing, not executable, a working directory that does not exist.
//
// Following.  Wait(timeoutMillis) waits for the program to end: Exited with
// its exit code, Signalled with the signal that ended it, or TimedOut when
// the time ran out first (the program then still runs; the caller decides).
// A negative time-out waits without limit.  Waiting polls with short sleeps
// through platform::CurrentClock() and measures the time-out on that clock,
// so with a FakeClock a time-out passes in virtual time while the child
// still runs in real time.  IsRunning() asks without waiting.
//
// Ending.  Terminate(graceMillis) sends SIGTERM to the whole process group,
// waits up to the grace (on the clock) for the program to end, then sends
// SIGKILL to the group, and collects the program.  The program's exit is
// only observed, not collected, until Terminate, Release or the destructor
// collects it: so the group's id stays reserved and signalling the group can
// never hit an unrelated process that got the same number.
//
// Ownership: a Process owns its child.  Destroying (or Release-ing) a
// Process whose program still runs kills its group with SIGKILL and collects
// it; a Process that has ended is simply collected.  Movable, not copyable.
//
// RunHidden starts, waits with an optional time-out and, on a time-out,
// ends the program's group: the one call for "start it hidden and wait".
//
// SplitCommandTemplate turns a stored command line (as print verbs store
// it, e.g. `"/usr/bin/mgw-print" --verb print "%1"`) into arguments the way
// a Windows command line is read: blanks and tabs separate arguments; double
// quotes group (a quote inside a quoted part doubled, "", gives one quote);
// 2n backslashes before a quote give n backslashes and the quote groups,
// 2n+1 give n backslashes and a literal quote; other backslashes are
// literal.  The program (first argument) is read as Windows reads it: up to
// its closing quote when it starts with one, else up to the first blank, with
// no backslash rules.  "%1" is replaced by the file only AFTER splitting, so
// a file name with blanks or quotes stays inside its one argument and can
// never add arguments.  A template without "%1" gets the file (when not
// empty) as a last argument, as the shell does.  When an argument is the file alone and the
// file is a relative name starting with "-", it is passed as "./" + name so
// that the program cannot take it for an option.
//
// Thread safety: a Process object is used by one thread at a time; distinct
// objects, Start and SplitCommandTemplate are safe from any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct ProcessOptions {
  // Working directory of the child; empty keeps the caller's.
  std::string workingDirectory;
  // Variables set (or replaced) in the child's environment, on top of the
  // caller's environment.
  std::vector<std::pair<std::string, std::string>> environment;
  // The child joins the caller's process group instead of leading a new
  // one: a wrapper's helpers then end with the wrapper when its own caller
  // ends the wrapper's group.  Terminate and Release then signal the child
  // alone (its group is the caller's).
  bool sameProcessGroup = false;
};

enum class WaitStatus {
  Exited,     // the program ended by itself; code = its exit code
  Signalled,  // a signal ended it; code = the signal number
  TimedOut,   // the time-out passed first; the program still runs
  Failed,     // no program to wait for (never started, or already collected
              // by someone else); code = -1
};

class Process {
 public:
  Process() = default;
  ~Process();
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts argv[0] with the arguments argv.  On failure returns false, leaves
  // *process without a program and fills *error (when given).
  static bool Start(const std::vector<std::string>& argv,
                    const ProcessOptions& options, Process* process,
                    std::string* error = nullptr);

  // Whether a program was started and not yet released.
  bool started() const { return pid_ > 0; }
  // Process id (and process group id) of the program; -1 when none.
  pid_t pid() const { return pid_; }

  // True while the program has not ended.
  bool IsRunning();
  // Waits for the end (timeoutMillis < 0: without limit).  *code (when
  // given) receives the exit code or the signal, see WaitStatus.
  WaitStatus Wait(std::int64_t timeoutMillis, int* code = nullptr);
  // Ends the program and its group (SIGTERM, the grace, SIGKILL) and
  // collects it.  Returns true when the program is gone afterwards (also
  // when it had ended already); the end is then known to Wait.
  bool Terminate(std::int64_t graceMillis = 2000);
  // Gives the program up: kills the group when it still runs, collects it.
  void Release();

 private:
  bool Poll();          // records the end when it happened; true if ended
  void Collect();       // reaps an ended program
  pid_t pid_ = -1;
  bool ownGroup_ = true;  // the child leads its own process group
  bool ended_ = false;
  bool collected_ = false;
  WaitStatus endStatus_ = WaitStatus::Failed;
  int endCode_ = -1;
};

// Starts argv hidden and waits (timeoutMillis < 0: without limit).  On a
// time-out the program's group is ended and TimedOut is returned.  A program
// that cannot be started gives Failed and *error.
WaitStatus RunHidden(const std::vector<std::string>& argv,
                     const ProcessOptions& options, std::int64_t timeoutMillis,
                     int* code = nullptr, std::string* error = nullptr);

// The calling process's own process group, for a wrapper that starts its
// helpers with sameProcessGroup.
//
// LeadOwnProcessGroup makes the caller the leader of a new process group
// unless it leads one already (as a program started by Process::Start
// does), so that ending "its group" can never reach the program that
// started it.  False when that is refused.
bool LeadOwnProcessGroup();
// Sends SIGTERM to every other member of the caller's process group; the
// caller itself does not receive it.
void TerminateOwnProcessGroup();
// Sends SIGKILL to the caller's whole process group, the caller included:
// the last step of a wrapper whose helper did not end in time.
[[noreturn]] void KillOwnProcessGroup();
// After CatchTermination, SIGTERM and SIGINT no longer end the caller at
// once: TerminationRequested() turns true, so the caller can end its
// helpers and clean up before it ends.
void CatchTermination();
bool TerminationRequested();

// Splits a command template and puts `file` in place of "%1" (see above).
// False, with *argv empty, when the template names no program.
bool SplitCommandTemplate(const std::string& commandTemplate,
                          const std::string& file,
                          std::vector<std::string>* argv);

}  // namespace platform
