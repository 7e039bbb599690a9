// faxserver-standin: builds a fax server tree and "runs" the server by
// holding its lock file.
//
//   faxserver-standin build <root> [--ini-dir <dir>] [--trace] <user>...
//   faxserver-standin run <root>
//
// "run" takes the server's lock file of the tree under <root>, prints
// "running" and holds it until SIGTERM or SIGINT.  Exit codes: 0 done,
// 1 failure (reason on standard error), 2 usage.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "outside/faxserver/standin_server.h"
#include "outside/faxserver/standin_tree.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: faxserver-standin build <root> [--ini-dir <dir>] [--trace] <user>...\n"
               "       faxserver-standin run <root>\n");
  return 2;
}

int Build(int argc, char** argv) {
  faxserver::TreeOptions options;
  options.root = argv[2];
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ini-dir") == 0 && i + 1 < argc) {
      options.iniDirectory = argv[++i];
    } else if (std::strcmp(argv[i], "--trace") == 0) {
      options.trace = true;
    } else if (argv[i][0] == '-') {
      return Usage();
    } else {
      options.users.push_back(argv[i]);
    }
  }
  faxserver::TreeLayout layout;
  std::string error;
  if (!faxserver::BuildServerTree(options, &layout, &error)) {
    std::fprintf(stderr, "faxserver-standin: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", layout.iniPath.c_str());
  return 0;
}

int Run(const char* root) {
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // Blocked before the lock is taken, so a stop request is never lost.
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  faxserver::Server server(faxserver::LayoutFor(root, ""));
  std::string error;
  if (!server.Start(&error)) {
    std::fprintf(stderr, "faxserver-standin: %s\n", error.c_str());
    return 1;
  }
  std::printf("running\n");
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stopSignals, &signal);
  server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "build") == 0) return Build(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "run") == 0) return Run(argv[2]);
  return Usage();
}
