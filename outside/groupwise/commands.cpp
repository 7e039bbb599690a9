// The stand-in's command line.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "outside/groupwise/gwsystem.h"

namespace groupwise {

namespace {

// Shared by the signal handler and the serve loop. It is atomic because the handler can interrupt
// the loop at any point.
std::atomic<bool> g_stop{false};

// Does no more than set the flag, as little else is allowed in a signal handler. The serve loop
// sees it between sleeps and finishes a running cycle first.
void OnStop(int) { g_stop = true; }

// Returns the exit code for wrong usage, so that callers can write "return Usage()".
int Usage() {
  std::cerr
      << "usage: groupwise-standin build <root> --gateway-path <dir> [--domain D]\n"
         "                         [--post-office PO]... [--gateway NAME]\n"
         "                         [--user PO:id:First:Last]... [--program <path>]\n"
         "       groupwise-standin send <root> --from <id> [--to A]... [--cc A]...\n"
         "                         [--bcc A]... [--subject S] [--text T] [--attach F]...\n"
         "                         [--priority Low|High] [--status-request Delivered]\n"
         "       groupwise-standin launch [--root <root>] /ph-<gateway path> /sc\n"
         "       groupwise-standin serve <root> [--interval N]\n"
         "       groupwise-standin mailbox <root> <user id>\n";
  return 2;
}

// An empty part in the middle is kept but one at the end is lost: "PO::Ann:Lee" gives four parts,
// "PO:id:Ann:" gives three.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Loads the system and prints the reason when that fails; callers then end with exit code 1.
bool Open(const std::string& root, GroupWiseSystem* system) {
  std::string error;
  if (system->Load(&error)) return true;
  std::cerr << error << "\n";
  return false;
}

}  // namespace

// Returns the process exit code: 0 when done, 1 when the work failed, 2 for wrong usage. args[0]
// is the verb, not the program name.
int RunCommand(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string& verb = args[0];
  // Gives the argument after position i, or "" when there is none. Callers pass i++, so the lookup
  // uses the option's own position and the loop then steps over the value.
  auto option = [&](std::size_t i) { return i + 1 < args.size() ? args[i + 1] : std::string(); };

  if (verb == "build") {
    if (args.size() < 2) return Usage();
    SystemOptions options;
    options.root = args[1];
    bool postOfficeGiven = false;
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (args[i] == "--gateway-path") options.gatewayPath = option(i++);
      else if (args[i] == "--domain") options.domain = option(i++);
      else if (args[i] == "--gateway") options.gateway = option(i++);
      else if (args[i] == "--program") options.program = option(i++);
      else if (args[i] == "--post-office") {
        // The first --post-office drops the default list; later ones add to it. Without the flag
        // each one would wipe those given before.
        if (!postOfficeGiven) options.postOffices.clear();
        postOfficeGiven = true;
        options.postOffices.push_back(option(i++));
      } else if (args[i] == "--user") {
        std::vector<std::string> parts = Split(option(i++), ':');
        if (parts.size() != 4) return Usage();
        options.users.push_back({parts[0], parts[1], parts[2], parts[3]});
      } else {
        return Usage();
      }
    }
    std::string error;
    if (!GroupWiseSystem::Build(options, &error)) {
      std::cerr << error << "\n";
      return 1;
    }
    return 0;
  }

  if (verb == "send") {
    if (args.size() < 2) return Usage();
    GroupWiseSystem system(args[1]);
    // Send checks the sender against the loaded users, so the load has to come first.
    if (!Open(args[1], &system)) return 1;
    OutgoingMail mail;
    for (std::size_t i = 2; i < args.size(); ++i) {
      if (args[i] == "--from") mail.from = option(i++);
      else if (args[i] == "--to") mail.to.push_back(option(i++));
      else if (args[i] == "--cc") mail.copy.push_back(option(i++));
      else if (args[i] == "--bcc") mail.blind.push_back(option(i++));
      else if (args[i] == "--subject") mail.subject = option(i++);
      else if (args[i] == "--text") mail.text = option(i++);
      else if (args[i] == "--attach") mail.files.push_back(option(i++));
      else if (args[i] == "--priority") mail.priority = option(i++);
      else if (args[i] == "--status-request") mail.statusRequest = option(i++);
      else return Usage();
    }
    std::string error;
    if (!system.Send(mail, &error)) {
      std::cerr << error << "\n";
      return 1;
    }
    return 0;
  }

  if (verb == "launch") {
    // The DOS gateway's command line: "/ph-<gateway path>" and "/sc" (one
    // cycle, then end).
    std::string root, gatewayPath;
    bool single = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--root") root = option(i++);
      else if (args[i].rfind("/ph-", 0) == 0) gatewayPath = args[i].substr(4);
      else if (args[i] == "/sc") single = true;
      else return Usage();
    }
    // This verb runs exactly one cycle, so it refuses to start unless /sc asks for that.
    if (gatewayPath.empty() || !single) return Usage();
    if (root.empty()) {
      // The gateway path names its system (written by build).
      std::ifstream in(std::filesystem::path(gatewayPath) / "STANDIN.INI", std::ios::binary);
      // The file is read in binary, so a line keeps its CR until the trim below: "Root=/gw" plus
      // CR ends as "/gw". A later Root line replaces an earlier one.
      std::string line;
      while (std::getline(in, line))
        if (line.rfind("Root=", 0) == 0) root = line.substr(5);
      while (!root.empty() && (root.back() == '\r' || root.back() == ' ')) root.pop_back();
    }
    if (root.empty()) {
      std::cerr << gatewayPath << ": no GroupWise system\n";
      return 1;
    }
    GroupWiseSystem system(root);
    if (!Open(root, &system)) return 1;
    // The word "hang" in FAIL.TXT keeps this process from ending, so a caller can try its timeout.
    // The pause sits in a loop because a handled signal would wake it.
    if (system.Fails("hang")) {
      system.Log("launch hangs on purpose");
      for (;;) ::pause();
    }
    // The path from the command line takes the place of the one in SYSTEM.INI. The count is
    // dropped, so exit code 0 also covers a cycle that refused files.
    system.RunCycle(gatewayPath);
    return 0;
  }

  if (verb == "serve") {
    if (args.size() < 2) return Usage();
    int interval = 1;
    for (std::size_t i = 2; i < args.size(); ++i) {
      // atoi gives 0 for text that is not a number, and max lifts that to 1, so the loop cannot
      // spin without a wait.
      if (args[i] == "--interval") interval = std::max(1, std::atoi(option(i++).c_str()));
      else return Usage();
    }
    ::signal(SIGTERM, OnStop);
    ::signal(SIGINT, OnStop);
    GroupWiseSystem system(args[1]);
    if (!Open(args[1], &system)) return 1;
    system.Log("serving every " + std::to_string(interval) + " s");
    while (!g_stop) {
      // Loading again each round picks up changed settings and users without a restart. A failed
      // load keeps the former values, because Load returns before it changes a member.
      system.Load(nullptr);
      system.RunCycle();
      // The wait is cut into steps of 100 ms so that a stop is noticed early; an interval of 2
      // gives 20 steps.
      for (int i = 0; i < interval * 10 && !g_stop; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
  }

  if (verb == "mailbox") {
    if (args.size() < 3) return Usage();
    GroupWiseSystem system(args[1]);
    // Mailbox works from the root folder alone, so no load is needed here.
    for (const std::string& path : system.Mailbox(args[2])) {
      std::ifstream in(path, std::ios::binary);
      std::cout << "==== " << std::filesystem::path(path).filename().string() << "\n"
                << in.rdbuf() << "\n";
    }
    return 0;
  }
  return Usage();
}

}  // namespace groupwise
