#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"

extern char** environ;

namespace platform {
namespace {

// Polling steps of a wait: short at first so a quick program is seen at
// once, longer later so a long wait costs little.
constexpr std::int64_t kFirstPollMillis = 2;
constexpr std::int64_t kLongestPollMillis = 50;

void SetError(std::string* error, const std::string& what, int err) {
  if (error) *error = what + ": " + std::strerror(err);
}

// The caller's environment with `additions` set on top (a later addition of
// the same name wins).
std::vector<std::string> ChildEnvironment(
    const std::vector<std::pair<std::string, std::string>>& additions) {
  std::vector<std::string> result;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    bool replaced = std::any_of(additions.begin(), additions.end(),
                                [&](const auto& add) { return add.first == name; });
    if (!replaced) result.emplace_back(text);
  }
  for (std::size_t i = 0; i < additions.size(); ++i) {
    bool laterWins = false;
    for (std::size_t j = i + 1; j < additions.size(); ++j)
      if (additions[j].first == additions[i].first) laterWins = true;
    if (!laterWins) result.push_back(additions[i].first + "=" + additions[i].second);
  }
  return result;
}

std::vector<char*> PointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Owns the spawn attribute and file-action objects.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  bool attrReady = false;
  bool actionsReady = false;
  ~SpawnSetup() {
    if (attrReady) posix_spawnattr_destroy(&attr);
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
  }
};

}  // namespace

Process::~Process() { Release(); }

Process::Process(Process&& other) noexcept { *this = std::move(other); }

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = other.pid_;
    ownGroup_ = other.ownGroup_;
    ended_ = other.ended_;
    collected_ = other.collected_;
    endStatus_ = other.endStatus_;
    endCode_ = other.endCode_;
    other.pid_ = -1;
    other.ended_ = false;
    other.collected_ = false;
  }
  return *this;
}

bool Process::Start(const std::vector<std::string>& argv,
                    const ProcessOptions& options, Process* process,
                    std::string* error) {
  if (!process) return false;
  process->Release();
  if (argv.empty() || argv[0].empty()) {
    SetError(error, "no program to start", EINVAL);
    return false;
  }
  const std::string& program = argv[0];
  // posix_spawn would report a bad working directory only as a failed
  // start; say which it was.
  if (!options.workingDirectory.empty()) {
    struct stat st {};
    if (::stat(options.workingDirectory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      SetError(error, "cannot use working directory " + options.workingDirectory,
               errno ? errno : ENOTDIR);
      return false;
    }
  }

  SpawnSetup setup;
  if (posix_spawnattr_init(&setup.attr) != 0) {
    SetError(error, "cannot prepare the start of " + program, ENOMEM);
    return false;
  }
  setup.attrReady = true;
  if (posix_spawn_file_actions_init(&setup.actions) != 0) {
    SetError(error, "cannot prepare the start of " + program, ENOMEM);
    return false;
  }
  setup.actionsReady = true;

  // A new process group led by the child; an empty signal mask and default
  // dispositions (the caller may ignore SIGPIPE or block signals).
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (!options.sameProcessGroup) flags |= POSIX_SPAWN_SETPGROUP;
  int rc = posix_spawnattr_setflags(&setup.attr, flags);
  if (rc == 0 && !options.sameProcessGroup) rc = posix_spawnattr_setpgroup(&setup.attr, 0);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attr, &empty);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attr, &all);
  // Standard input from /dev/null; nothing above 2 survives into the child.
  if (rc == 0)
    rc = posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null",
                                          O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  if (rc == 0 && !options.workingDirectory.empty())
    rc = posix_spawn_file_actions_addchdir_np(&setup.actions,
                                              options.workingDirectory.c_str());
  if (rc != 0) {
    SetError(error, "cannot prepare the start of " + program, rc);
    return false;
  }

  std::vector<std::string> args = argv;
  std::vector<char*> argPointers = PointersTo(args);
  std::vector<std::string> env = ChildEnvironment(options.environment);
  std::vector<char*> envPointers = PointersTo(env);

  pid_t pid = -1;
  bool searchPath = program.find('/') == std::string::npos;
  rc = searchPath ? posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attr,
                                 argPointers.data(), envPointers.data())
                  : posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attr,
                                argPointers.data(), envPointers.data());
  if (rc != 0) {
    SetError(error, "cannot start " + program, rc);
    return false;
  }
  process->pid_ = pid;
  process->ownGroup_ = !options.sameProcessGroup;
  process->ended_ = false;
  process->collected_ = false;
  process->endStatus_ = WaitStatus::Failed;
  process->endCode_ = -1;
  return true;
}

bool Process::Poll() {
  if (pid_ <= 0) return true;
  if (ended_) return true;
  siginfo_t info;
  for (;;) {
    std::memset(&info, 0, sizeof(info));
    // WNOWAIT: observe the end but leave the program a zombie, which keeps
    // its process group id reserved until Collect.
    int rc = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc == 0) break;
    if (errno == EINTR) continue;
    // Someone else collected it: it has ended, how is unknown.
    ended_ = true;
    collected_ = true;
    endStatus_ = WaitStatus::Failed;
    endCode_ = -1;
    return true;
  }
  if (info.si_pid == 0) return false;  // still running
  ended_ = true;
  if (info.si_code == CLD_EXITED) {
    endStatus_ = WaitStatus::Exited;
    endCode_ = info.si_status;
  } else {
    endStatus_ = WaitStatus::Signalled;
    endCode_ = info.si_status;
  }
  return true;
}

void Process::Collect() {
  if (pid_ <= 0 || collected_ || !ended_) return;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  collected_ = true;
}

bool Process::IsRunning() { return pid_ > 0 && !Poll(); }

WaitStatus Process::Wait(std::int64_t timeoutMillis, int* code) {
  if (code) *code = -1;
  if (pid_ <= 0) return WaitStatus::Failed;
  Clock& clock = CurrentClock();
  const std::int64_t start = clock.MonotonicMillis();
  std::int64_t step = kFirstPollMillis;
  while (!Poll()) {
    std::int64_t elapsed = clock.MonotonicMillis() - start;
    if (timeoutMillis >= 0 && elapsed >= timeoutMillis) return WaitStatus::TimedOut;
    std::int64_t sleep = step;
    if (timeoutMillis >= 0) sleep = std::min(sleep, timeoutMillis - elapsed);
    clock.Sleep(sleep);
    step = std::min(step * 2, kLongestPollMillis);
  }
  if (code) *code = endCode_;
  return endStatus_;
}

bool Process::Terminate(std::int64_t graceMillis) {
  if (pid_ <= 0) return true;
  // A child in the caller's group is signalled alone.
  const pid_t target = ownGroup_ ? -pid_ : pid_;
  if (!Poll()) {
    ::kill(target, SIGTERM);
    if (Wait(std::max<std::int64_t>(graceMillis, 0)) == WaitStatus::TimedOut) {
      ::kill(target, SIGKILL);
      Wait(-1);
    }
  }
  // The leader has ended; what it left behind in its group goes too, while
  // the zombie still reserves the group id.
  if (!collected_ && ownGroup_) ::kill(-pid_, SIGKILL);
  Collect();
  return ended_;
}

void Process::Release() {
  if (pid_ <= 0) return;
  if (!Poll()) {
    ::kill(ownGroup_ ? -pid_ : pid_, SIGKILL);
    Wait(-1);
  }
  Collect();
  pid_ = -1;
  ownGroup_ = true;
  ended_ = false;
  collected_ = false;
  endStatus_ = WaitStatus::Failed;
  endCode_ = -1;
}

namespace {

volatile sig_atomic_t terminationRequested = 0;

void NoteTermination(int) { terminationRequested = 1; }

}  // namespace

bool LeadOwnProcessGroup() {
  if (::getpgrp() == ::getpid()) return true;
  return ::setpgid(0, 0) == 0;
}

void TerminateOwnProcessGroup() {
  // Ignore SIGTERM for the moment of the group signal, then restore what
  // the caller had (CatchTermination's handler, or the default).
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGTERM, &ignore, &previous);
  ::kill(0, SIGTERM);
  ::sigaction(SIGTERM, &previous, nullptr);
}

void KillOwnProcessGroup() {
  ::kill(0, SIGKILL);
  ::_exit(128 + SIGKILL);  // not reached
}

void CatchTermination() {
  struct sigaction action {};
  action.sa_handler = NoteTermination;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

bool TerminationRequested() { return terminationRequested != 0; }

WaitStatus RunHidden(const std::vector<std::string>& argv,
                     const ProcessOptions& options, std::int64_t timeoutMillis,
                     int* code, std::string* error) {
  if (code) *code = -1;
  Process process;
  if (!Process::Start(argv, options, &process, error)) return WaitStatus::Failed;
  WaitStatus status = process.Wait(timeoutMillis, code);
  if (status == WaitStatus::TimedOut) {
    process.Terminate();
    if (error) *error = argv[0] + " did not end in time and was ended";
  }
  return status;
}

namespace {

// Reads one argument of a Windows command line from `pos`; false at the end.
bool NextArgument(const std::string& line, std::size_t* pos, bool program,
                  std::string* argument) {
  std::size_t i = *pos;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i >= line.size()) {
    *pos = i;
    return false;
  }
  argument->clear();
  if (program) {
    // The program name: quotes only group, backslashes are path separators.
    if (line[i] == '"') {
      ++i;
      while (i < line.size() && line[i] != '"') argument->push_back(line[i++]);
      if (i < line.size()) ++i;  // the closing quote
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t')
        argument->push_back(line[i++]);
    }
    *pos = i;
    return true;
  }
  bool quoted = false;
  while (i < line.size()) {
    char c = line[i];
    if (!quoted && (c == ' ' || c == '\t')) break;
    if (c == '\\') {
      std::size_t count = 0;
      while (i < line.size() && line[i] == '\\') {
        ++count;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        argument->append(count / 2, '\\');
        if (count % 2 == 1) {
          argument->push_back('"');
          ++i;
        }
        // an even count leaves the quote to group, below
      } else {
        argument->append(count, '\\');
      }
      continue;
    }
    if (c == '"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        argument->push_back('"');
        i += 2;
        continue;
      }
      quoted = !quoted;
      ++i;
      continue;
    }
    argument->push_back(c);
    ++i;
  }
  *pos = i;
  return true;
}

}  // namespace

bool SplitCommandTemplate(const std::string& commandTemplate, const std::string& file,
                          std::vector<std::string>* argv) {
  if (!argv) return false;
  argv->clear();
  std::vector<std::string> parts;
  std::size_t pos = 0;
  std::string argument;
  while (NextArgument(commandTemplate, &pos, parts.empty(), &argument))
    parts.push_back(argument);
  if (parts.empty() || parts[0].empty()) return false;

  // A relative name that starts with "-" would read as an option.
  std::string safeFile = file;
  if (!safeFile.empty() && safeFile[0] == '-') safeFile = "./" + safeFile;

  bool substituted = false;
  for (std::string& part : parts) {
    if (part == "%1") {
      part = safeFile;
      substituted = true;
      continue;
    }
    std::string out;
    std::size_t at = 0;
    for (std::size_t found; (found = part.find("%1", at)) != std::string::npos;) {
      out.append(part, at, found - at);
      out += file;
      at = found + 2;
      substituted = true;
    }
    out.append(part, at, std::string::npos);
    part = std::move(out);
  }
  if (!substituted && !file.empty()) parts.push_back(safeFile);
  *argv = std::move(parts);
  return true;
}

}  // namespace platform
