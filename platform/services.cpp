/*
 * Queries, starts and stops services through one of two back ends: a directory with one small text
 * file per service, or systemctl run as a child process. The free functions at the end go through
 * CurrentServiceControl(), which prefers an installed override, then the environment variable,
 * then looks for a running systemd. Both back ends check the name first and read the present state
 * before a start or stop, so a needless request gets its own error. The file table holds a
 * directory lock from lookup to replacement, while the systemd side only queues the job and does
 * not wait for its outcome.
 */
#include "platform/services.h"

#include "platform/atomic_file.h"
#include "platform/clock.h"
#include "platform/dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace platform {
namespace {

constexpr std::size_t kMaxServiceName = 256;
// Bounds the whole run of one child, 30 seconds from its spawn to its exit, not each single read.
constexpr std::int64_t kSystemctlTimeoutMillis = 30000;

// The slash is not in the set, so an accepted name cannot reach outside the table's directory.
// Explicit ranges keep the answer independent of the locale.
bool IsPlainNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_' || c == '.' || c == '@';
}

// ---------------------------------------------------------------- file table

struct ServiceEntry {
  ServiceStatus status;
  // When set, Start and Stop leave the service in the pending state, and Change then refuses
  // further requests until Install writes a new state.
  bool staysPending = false;
};

// Writes what ParseEntry reads, for example "State=4", "Type=16" and "StaysPending=0", each ended
// by CR LF. Only these three lines are written, so other lines of a file do not survive a Start or
// Stop.
std::string FormatEntry(const ServiceEntry& entry) {
  return "State=" + std::to_string(static_cast<int>(entry.status.state)) + "\r\n" +
         "Type=" + std::to_string(entry.status.serviceType) + "\r\n" +
         "StaysPending=" + (entry.staysPending ? "1" : "0") + "\r\n";
}

// Nine digits at most, so the largest value, 999999999, fits an int without overflow. Signs,
// blanks and empty text are refused, and *number is set only on success.
bool ParseNumber(const std::string& text, int* number) {
  if (text.empty() || text.size() > 9) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  *number = value;
  return true;
}

// Also removes the CR that is left when a CR LF line is split at its LF.
std::string Trim(const std::string& text) {
  std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A service file holds its state (required), its type and the StaysPending
// flag; unknown lines are ignored, a missing or bad state is an error.
bool ParseEntry(const std::string& data, ServiceEntry* entry) {
  bool haveState = false;
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\n', start);
    // A last line without a newline ends at the end of the data; start then moves past it and the
    // loop stops.
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(start, end - start);
    start = end + 1;
    std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    std::string key = Trim(line.substr(0, equals));
    std::string value = Trim(line.substr(equals + 1));
    int number = 0;
    if (::strcasecmp(key.c_str(), "State") == 0) {
      // The range is checked before the cast, so the state is one of 1 to 7; "0" and "8" make the
      // whole file corrupt. When a key is repeated, the later line wins.
      if (!ParseNumber(value, &number) || number < 1 || number > 7) return false;
      entry->status.state = static_cast<ServiceState>(number);
      haveState = true;
    } else if (::strcasecmp(key.c_str(), "Type") == 0) {
      if (!ParseNumber(value, &number)) return false;
      entry->status.serviceType = number;
    } else if (::strcasecmp(key.c_str(), "StaysPending") == 0) {
      entry->staysPending = value == "1";
    }
  }
  return haveState;
}

// The file of a service: its exact name first, then any entry of the
// directory whose name matches without regard to case.  "" when none.
std::string FindServiceFile(const std::string& directory, const std::string& name) {
  std::string exact = JoinPath(directory, name);
  struct stat st {};
  // With both "Spooler" and "spooler" present, the exact spelling decides; the directory scan
  // alone would take whichever readdir gave first.
  if (::stat(exact.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return exact;
  DIR* dir = ::opendir(directory.c_str());
  if (dir == nullptr) return "";
  std::string found;
  while (struct dirent* item = ::readdir(dir)) {
    if (::strcasecmp(item->d_name, name.c_str()) == 0) {
      std::string candidate = JoinPath(directory, item->d_name);
      // A directory whose name matches is passed over and the search goes on.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        found = candidate;
        break;
      }
    }
  }
  ::closedir(dir);
  return found;
}

// A file that cannot be read counts as a missing service, which also covers one removed between
// the lookup and this read.
int LoadEntry(const std::string& path, ServiceEntry* entry) {
  std::string data;
  if (!ReadWholeFile(path, &data)) return ServiceError::ServiceDoesNotExist;
  if (!ParseEntry(data, entry)) return ServiceError::FileCorrupt;
  return ServiceError::Success;
}

// ------------------------------------------------------------------ systemd

struct RunResult {
  // True only after a normal exit; exitCode means nothing otherwise.
  bool ran = false;
  int exitCode = -1;
  std::string output;
};

// Runs systemctl with an argument vector (no shell), its output captured,
// its errors discarded, no descriptor of ours inherited; the wait is bounded
// and goes through the process clock.
RunResult RunCapture(const std::vector<std::string>& argv) {
  RunResult result;
  int fds[2];
  // Close-on-exec keeps both pipe ends out of children that other threads may spawn meanwhile. The
  // dup2 below gives the child a descriptor 1 without that flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // File actions run in the order added: closing from 3 upwards has to follow the dup2, or the
  // pipe's write end could be gone before it is copied.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<char*> args;
  // The pointers lead into argv's strings, which stay alive through the spawn.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so args[0] must be a path to the program. It returns the
  // error number instead of setting errno.
  int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  // The parent must also drop its copy of the write end; while that is open, the read end never
  // reports end of file and the loop below would run to its deadline.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return result;
  }
  Clock& clock = CurrentClock();
  const std::int64_t deadline = clock.MonotonicMillis() + kSystemctlTimeoutMillis;
  // The loop has two phases: it drains the pipe to its end, then collects the child. Waiting for
  // the exit first could block a child whose output fills the pipe.
  bool open = true;
  int status = 0;
  bool collected = false;
  while (true) {
    if (open) {
      struct pollfd pfd {fds[0], POLLIN, 0};
      // A zero timeout makes poll return at once, leaving all the waiting to the clock's Sleep. A
      // hangup also counts as ready, and the read then returns 0.
      if (::poll(&pfd, 1, 0) > 0) {
        char buffer[4096];
        ssize_t n = ::read(fds[0], buffer, sizeof(buffer));
        if (n > 0) {
          result.output.append(buffer, static_cast<std::size_t>(n));
          continue;
        }
        // An interrupted read is tried again; end of file or another error starts the second
        // phase.
        if (n == 0 || errno != EINTR) open = false;
        continue;
      }
    } else {
      pid_t done = ::waitpid(pid, &status, WNOHANG);
      // An error such as ECHILD ends the loop too, but with no exit status to trust, so the run
      // counts as not having happened.
      if (done == pid || (done < 0 && errno != EINTR)) {
        collected = done == pid;
        break;
      }
    }
    // The kill is followed by a blocking waitpid so that the child does not remain as a zombie.
    if (clock.MonotonicMillis() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ::close(fds[0]);
      return result;  // a hung systemctl counts as not run
    }
    clock.Sleep(5);
  }
  ::close(fds[0]);
  if (collected && WIFEXITED(status)) {
    result.ran = true;
    result.exitCode = WEXITSTATUS(status);
  }
  return result;
}

// "spooler" becomes "spooler.service" and "spooler.service" stays as it is. Another suffix is not
// recognised: "a.socket" becomes "a.socket.service", so only service units are addressed.
std::string UnitName(const std::string& name) {
  const std::string suffix = ".service";
  if (name.size() > suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    return name;
  }
  return name + suffix;
}

// Matches the property only at the start of a line, and gives "" both when it is absent and when
// its value is empty.
std::string PropertyOf(const std::string& output, const std::string& property) {
  std::string prefix = property + "=";
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    if (output.compare(start, prefix.size(), prefix) == 0) {
      return Trim(output.substr(start + prefix.size(), end - start - prefix.size()));
    }
    start = end + 1;
  }
  return "";
}

// Not owned: an installed object must outlive its use here. Null means the back end is chosen by
// CurrentServiceControl().
std::atomic<ServiceControl*> g_control{nullptr};

}  // namespace

bool IsActiveState(ServiceState state) {
  return state == ServiceState::StartPending || state == ServiceState::Running ||
         state == ServiceState::ContinuePending;
}

bool IsValidSystemdServiceName(const std::string& name) {
  if (name.empty() || name.size() > kMaxServiceName) return false;
  // A leading hyphen could be read as an option by systemctl.
  if (name[0] == '-' || name[0] == '.') return false;
  for (char c : name) {
    if (!IsPlainNameChar(c)) return false;
  }
  return true;
}

bool IsValidFileServiceName(const std::string& name) {
  if (name.empty() || name.size() > kMaxServiceName) return false;
  // The leading dot rules out "." and "..". Blanks are allowed inside a name but not at its ends:
  // "Mail Gateway" passes, " Mail" does not.
  if (name[0] == '.' || name[0] == ' ' || name.back() == ' ') return false;
  for (char c : name) {
    if (!IsPlainNameChar(c) && c != ' ') return false;
  }
  return true;
}

// ---------------------------------------------------------------- file table

FileServiceTable::FileServiceTable(std::string directory)
    : directory_(std::move(directory)) {}

// Worked out at each call, so a table without a directory of its own follows WindowsDirectory().
std::string FileServiceTable::directory() const {
  return directory_.empty() ? JoinPath(WindowsDirectory(), "services") : directory_;
}

// Takes no lock, as writers replace the file whole. A null status makes this a check for
// existence, and *status is written only on success.
int FileServiceTable::Query(const std::string& name, ServiceStatus* status) {
  if (!IsValidFileServiceName(name)) return ServiceError::InvalidName;
  std::string path = FindServiceFile(directory(), name);
  if (path.empty()) return ServiceError::ServiceDoesNotExist;
  ServiceEntry entry;
  int rc = LoadEntry(path, &entry);
  if (rc == ServiceError::Success && status != nullptr) *status = entry.status;
  return rc;
}

int FileServiceTable::Start(const std::string& name) { return Change(name, true); }

int FileServiceTable::Stop(const std::string& name) { return Change(name, false); }

int FileServiceTable::Change(const std::string& name, bool start) {
  if (!IsValidFileServiceName(name)) return ServiceError::InvalidName;
  std::string dir = directory();
  // Taken before the lookup and held to the return. Of two simultaneous starts, the second
  // therefore reads the state the first one wrote and gets ServiceAlreadyRunning.
  DirectoryLock lock(JoinPath(dir, name));
  std::string path = FindServiceFile(dir, name);
  if (path.empty()) return ServiceError::ServiceDoesNotExist;
  ServiceEntry entry;
  int rc = LoadEntry(path, &entry);
  if (rc != ServiceError::Success) return rc;
  ServiceState state = entry.status.state;
  if (state == ServiceState::StartPending || state == ServiceState::StopPending) {
    return ServiceError::ServiceCannotAcceptControl;
  }
  if (start) {
    // Every state other than Stopped and the two pending ones refused above counts as running
    // here.
    if (state != ServiceState::Stopped) return ServiceError::ServiceAlreadyRunning;
    entry.status.state = entry.staysPending ? ServiceState::StartPending : ServiceState::Running;
  } else {
    if (state == ServiceState::Stopped) return ServiceError::ServiceNotActive;
    entry.status.state = entry.staysPending ? ServiceState::StopPending : ServiceState::Stopped;
  }
  // Written to the path that was found, so the file keeps its spelling even when the caller's name
  // differs in case.
  if (!ReplaceFileContents(path, FormatEntry(entry), 0600)) return ServiceError::AccessDenied;
  return ServiceError::Success;
}

int FileServiceTable::Install(const std::string& name, const ServiceStatus& status,
                              bool staysPending) {
  if (!IsValidFileServiceName(name)) return ServiceError::InvalidName;
  int state = static_cast<int>(status.state);
  // The same range as in ParseEntry, so an installed entry can be read back.
  if (state < 1 || state > 7) return ServiceError::FileCorrupt;
  std::string dir = directory();
  // Creates only the last level, so the parent must exist; a directory already there is fine.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return ServiceError::AccessDenied;
  DirectoryLock lock(JoinPath(dir, name));
  std::string path = FindServiceFile(dir, name);
  // A new file is made only when no spelling of the name exists. Installing "SPOOLER" over
  // "Spooler" rewrites the old file instead of adding a second one.
  if (path.empty()) path = JoinPath(dir, name);
  ServiceEntry entry{status, staysPending};
  if (!ReplaceFileContents(path, FormatEntry(entry), 0600)) return ServiceError::AccessDenied;
  return ServiceError::Success;
}

int FileServiceTable::Remove(const std::string& name) {
  if (!IsValidFileServiceName(name)) return ServiceError::InvalidName;
  std::string dir = directory();
  DirectoryLock lock(JoinPath(dir, name));
  std::string path = FindServiceFile(dir, name);
  if (path.empty()) return ServiceError::ServiceDoesNotExist;
  if (::unlink(path.c_str()) != 0) return ServiceError::AccessDenied;
  return ServiceError::Success;
}

// ------------------------------------------------------------------ systemd

SystemdServices::SystemdServices(std::string systemctl) : systemctl_(std::move(systemctl)) {
  if (systemctl_.empty()) {
    // The fallback is not checked here; if it is missing too, the spawn fails and Query gives
    // ServiceDatabaseDoesNotExist.
    systemctl_ = ::access("/usr/bin/systemctl", X_OK) == 0 ? "/usr/bin/systemctl"
                                                           : "/bin/systemctl";
  }
}

int SystemdServices::Query(const std::string& name, ServiceStatus* status) {
  if (!IsValidSystemdServiceName(name)) return ServiceError::InvalidName;
  RunResult run = RunCapture({systemctl_, "show", "--no-pager", "--property=LoadState",
                              "--property=ActiveState", "--", UnitName(name)});
  if (!run.ran || run.exitCode != 0) return ServiceError::ServiceDatabaseDoesNotExist;
  std::string load = PropertyOf(run.output, "LoadState");
  std::string active = PropertyOf(run.output, "ActiveState");
  // systemctl show can succeed for an unknown unit, so existence is judged by LoadState and not by
  // the exit code.
  if (load.empty() || load == "not-found") return ServiceError::ServiceDoesNotExist;
  if (load == "masked") return ServiceError::ServiceDisabled;
  // Only the state is filled in; the service type keeps its default.
  ServiceStatus found;
  if (active == "active" || active == "reloading") {
    found.state = ServiceState::Running;
  } else if (active == "activating") {
    found.state = ServiceState::StartPending;
  } else if (active == "deactivating") {
    found.state = ServiceState::StopPending;
  } else {
    found.state = ServiceState::Stopped;  // inactive, failed
  }
  if (status != nullptr) *status = found;
  return ServiceError::Success;
}

int SystemdServices::Start(const std::string& name) {
  ServiceStatus status;
  int rc = Query(name, &status);
  if (rc != ServiceError::Success) return rc;
  if (status.state == ServiceState::StopPending) return ServiceError::ServiceCannotAcceptControl;
  // A unit that is still starting counts as running here, whereas the file table answers
  // ServiceCannotAcceptControl for it.
  if (status.state != ServiceState::Stopped) return ServiceError::ServiceAlreadyRunning;
  // With --no-block success means the job was queued, so a caller that needs the service up has to
  // query again. --no-ask-password prevents a prompt nobody could answer. A failure is reported as
  // AccessDenied whatever its cause.
  RunResult run = RunCapture({systemctl_, "start", "--no-block", "--no-ask-password", "--",
                              UnitName(name)});
  if (!run.ran || run.exitCode != 0) return ServiceError::AccessDenied;
  return ServiceError::Success;
}

int SystemdServices::Stop(const std::string& name) {
  ServiceStatus status;
  int rc = Query(name, &status);
  if (rc != ServiceError::Success) return rc;
  // Unlike Start, this refuses both pending states, so a unit must finish starting before it can
  // be stopped.
  if (status.state == ServiceState::StartPending || status.state == ServiceState::StopPending) {
    return ServiceError::ServiceCannotAcceptControl;
  }
  if (status.state == ServiceState::Stopped) return ServiceError::ServiceNotActive;
  RunResult run = RunCapture({systemctl_, "stop", "--no-block", "--no-ask-password", "--",
                              UnitName(name)});
  if (!run.ran || run.exitCode != 0) return ServiceError::AccessDenied;
  return ServiceError::Success;
}

// ------------------------------------------------------------------ choice

ServiceControl& CurrentServiceControl() {
  // Looked up at every call, so an override takes effect at once, and passing null to
  // SetServiceControl returns to the choice below.
  if (ServiceControl* control = g_control.load()) return *control;
  static FileServiceTable fileTable;
  static SystemdServices systemd;
  const char* choice = std::getenv("MGW_SERVICES");
  std::string wanted = choice ? choice : "";
  // The match is exact; an unset, empty or different value falls through to detection.
  if (wanted == "file") return fileTable;
  if (wanted == "systemd") return systemd;
  struct stat st {};
  // This directory exists when systemd is the running init system; having systemctl installed
  // would not prove that.
  if (::stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode)) return systemd;
  return fileTable;
}

void SetServiceControl(ServiceControl* control) { g_control.store(control); }

int QueryService(const std::string& name, ServiceStatus* status) {
  return CurrentServiceControl().Query(name, status);
}

int StartService(const std::string& name) { return CurrentServiceControl().Start(name); }

int StopService(const std::string& name) { return CurrentServiceControl().Stop(name); }

// Any failure gives false, so a masked unit or a systemctl that cannot be run looks the same as a
// missing service.
bool ServiceExists(const std::string& name) {
  return QueryService(name, nullptr) == ServiceError::Success;
}

}  // namespace platform
