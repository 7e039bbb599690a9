// faxserver-standin: builds a fax server tree and runs the server: holds
// its lock file, takes request files and submit files.
//
//   faxserver-standin build <root> [--ini-dir <dir>] [--trace] <user>...
//   faxserver-standin run <root> [--poll <ms>] [--submit <dir>] [--fail]
//                                [--results <dir>]
//
// "run" takes the server's lock file of the tree under <root>, prints
// "running", and every poll interval (default 500 ms) consumes the submit
// files of <dir> (when given) and runs one queue-manager step (--fail:
// every transmission fails; --results: after each transmission its result
// record is published in <dir>, see resultrecords.h).  A SYSMAN SHUTDOWN request, SIGTERM or SIGINT
// stops it; RESTART releases and retakes the lock.  Exit codes: 0 done,
// 1 failure (reason on standard error), 2 usage.
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "outside/faxserver/queuemanager.h"
#include "outside/faxserver/standin_server.h"
#include "outside/faxserver/submitconsumer.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "outside/faxserver/standin_tree.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: faxserver-standin build <root> [--ini-dir <dir>] [--trace] <user>...\n"
               "       faxserver-standin run <root> [--poll <ms>] [--submit <dir>] [--fail]\n"
               "                             [--results <dir>]\n");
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

int Run(int argc, char** argv) {
  const char* root = argv[2];
  long pollMillis = 500;
  std::string submitDirectory;
  bool fail = false;
  std::string resultDirectory;
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "--poll") == 0 && i + 1 < argc) {
      char* end = nullptr;
      pollMillis = std::strtol(argv[++i], &end, 10);
      if (*end || pollMillis < 1 || pollMillis > 60000) return Usage();
    } else if (std::strcmp(argv[i], "--submit") == 0 && i + 1 < argc) {
      submitDirectory = argv[++i];
    } else if (std::strcmp(argv[i], "--results") == 0 && i + 1 < argc) {
      resultDirectory = argv[++i];
      if (!platform::IsDirectory(resultDirectory)) {
        std::fprintf(stderr, "faxserver-standin: no result directory %s\n",
                     resultDirectory.c_str());
        return 1;
      }
    } else if (std::strcmp(argv[i], "--fail") == 0) {
      fail = true;
    } else {
      return Usage();
    }
  }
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
  faxserver::QueueManager queue(server.Layout());
  if (fail) queue.SetDefaultOutcome(faxserver::Outcome::failed);
  queue.SetResultDirectory(resultDirectory);
  std::size_t reportedResults = 0;
  std::string reportedError;
  std::unique_ptr<faxserver::SubmitConsumer> consumer;
  if (!submitDirectory.empty())
    consumer = std::make_unique<faxserver::SubmitConsumer>(submitDirectory);
  std::printf("running\n");
  std::fflush(stdout);
  const timespec noWait{0, 0};
  for (;;) {
    if (consumer) consumer->Step();
    queue.Step();
    for (; reportedResults < queue.PublishedResults().size(); ++reportedResults)
      std::printf("result %s\n", queue.PublishedResults()[reportedResults].c_str());
    if (queue.ResultError() != reportedError) {
      reportedError = queue.ResultError();
      std::fprintf(stderr, "faxserver-standin: %s\n", reportedError.c_str());
    }
    std::fflush(stdout);
    if (queue.ShutdownRequested()) break;
    if (queue.RestartRequested()) {
      queue.ClearSystemRequests();
      server.Stop();
      if (!server.Start(&error)) {
        std::fprintf(stderr, "faxserver-standin: %s\n", error.c_str());
        return 1;
      }
    }
    if (sigtimedwait(&stopSignals, nullptr, &noWait) > 0) break;
    platform::CurrentClock().Sleep(pollMillis);
  }
  server.Stop();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "build") == 0) return Build(argc, argv);
  if (argc >= 3 && std::strcmp(argv[1], "run") == 0) return Run(argc, argv);
  return Usage();
}
