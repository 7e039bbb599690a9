// A small program that the process and registry tests start as a child.
//
//   exit CODE                     ends with CODE
//   argv FILE ARGS...             writes ARGS to FILE, each followed by a NUL
//   report FILE NAME              writes facts about itself to FILE, one per
//                                 line: cwd, pgid_is_pid, stdin_bytes, fds
//                                 (open descriptors), env (value of NAME)
//   sleep SECONDS                 sleeps
//   stubborn SECONDS              ignores SIGTERM, then sleeps
//   family PIDFILE SECONDS [GRANDCHILD_SECONDS]
//                                 starts a grandchild that sleeps (SECONDS
//                                 unless given), writes its pid to PIDFILE,
//                                 then sleeps SECONDS itself
//   groupend FILE                 leads its own group, starts a sleeper in it,
//                                 ends the others of its group, writes how
//                                 the sleeper ended to FILE, starts a second
//                                 sleeper and kills the whole group
//   regget ROOT KEY NAME FILE     writes "<type>\n<data>" of a registry value
//   regset ROOT KEY PREFIX COUNT  writes COUNT values PREFIX0.. with their index
#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/registry.h"

namespace {

bool WriteText(const std::string& path, const std::string& text) {
  std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

platform::RegRoot RootOf(const std::string& name) {
  if (name == "HKCU") return platform::RegRoot::CurrentUser;
  if (name == "HKCR") return platform::RegRoot::ClassesRoot;
  return platform::RegRoot::LocalMachine;
}

std::string OpenDescriptors() {
  std::string list;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return "?";
  int own = ::dirfd(dir);
  std::vector<int> fds;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd != own) fds.push_back(fd);
  }
  ::closedir(dir);
  std::sort(fds.begin(), fds.end());
  for (int fd : fds) list += (list.empty() ? "" : ",") + std::to_string(fd);
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 100;
  std::string mode = argv[1];
  if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
  if (mode == "argv" && argc >= 3) {
    std::string text;
    for (int i = 3; i < argc; ++i) text += std::string(argv[i]) + '\0';
    return WriteText(argv[2], text) ? 0 : 101;
  }
  if (mode == "report" && argc == 4) {
    char cwd[4096] = "";
    if (!::getcwd(cwd, sizeof(cwd))) cwd[0] = '\0';
    char buffer[16];
    ssize_t got = ::read(0, buffer, sizeof(buffer));
    const char* env = std::getenv(argv[3]);
    std::string text = std::string("cwd=") + cwd + "\n" +
                       "pgid_is_pid=" + (::getpgrp() == ::getpid() ? "1" : "0") + "\n" +
                       "stdin_bytes=" + std::to_string(got) + "\n" +
                       "fds=" + OpenDescriptors() + "\n" +
                       "env=" + (env ? env : "(unset)") + "\n";
    return WriteText(argv[2], text) ? 0 : 101;
  }
  if (mode == "sleep" && argc == 3) {
    ::sleep(static_cast<unsigned>(std::atoi(argv[2])));
    return 0;
  }
  if (mode == "stubborn" && argc == 3) {
    ::signal(SIGTERM, SIG_IGN);
    ::sleep(static_cast<unsigned>(std::atoi(argv[2])));
    return 0;
  }
  if (mode == "family" && (argc == 4 || argc == 5)) {
    pid_t grandchild = ::fork();
    if (grandchild == 0) {
      ::sleep(static_cast<unsigned>(std::atoi(argv[argc == 5 ? 4 : 3])));
      ::_exit(0);
    }
    if (grandchild < 0) return 102;
    if (!WriteText(argv[2], std::to_string(grandchild))) return 101;
    ::sleep(static_cast<unsigned>(std::atoi(argv[3])));
    return 0;
  }
  if (mode == "groupend" && argc == 3) {
    if (!platform::LeadOwnProcessGroup()) return 105;
    platform::ProcessOptions options;
    options.sameProcessGroup = true;
    platform::Process first, second;
    if (!platform::Process::Start({"/proc/self/exe", "sleep", "30"}, options, &first)) return 106;
    platform::TerminateOwnProcessGroup();
    int code = -1;
    platform::WaitStatus status = first.Wait(5000, &code);
    std::string text = std::string(status == platform::WaitStatus::Signalled ? "signalled " : "other ") +
                       std::to_string(code) + "\n";
    if (!platform::Process::Start({"/proc/self/exe", "sleep", "30"}, options, &second)) return 107;
    text += "second=" + std::to_string(second.pid()) + "\n";
    if (!WriteText(argv[2], text)) return 101;
    platform::KillOwnProcessGroup();
  }
  if (mode == "regget" && argc == 6) {
    platform::RegKey key;
    platform::RegValue value;
    platform::RegResult rc = platform::RegKey::Open(RootOf(argv[2]), argv[3], &key);
    if (rc == platform::RegResult::Ok) rc = key.QueryValue(argv[4], &value);
    if (rc != platform::RegResult::Ok) return 10 + static_cast<int>(rc);
    return WriteText(argv[5], std::to_string(value.type) + "\n" + value.data) ? 0 : 101;
  }
  if (mode == "regset" && argc == 6) {
    platform::RegKey key;
    if (platform::RegKey::Create(RootOf(argv[2]), argv[3], &key) != platform::RegResult::Ok)
      return 103;
    int count = std::atoi(argv[5]);
    for (int i = 0; i < count; ++i) {
      if (key.SetDword(std::string(argv[4]) + std::to_string(i),
                       static_cast<std::uint32_t>(i)) != platform::RegResult::Ok)
        return 104;
    }
    return 0;
  }
  return 100;
}
