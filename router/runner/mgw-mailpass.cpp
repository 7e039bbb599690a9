// mgw-mailpass: the mail side of the gateway without a window.  It runs
// mail passes on the mail side's own timers until SIGTERM or SIGINT, or
// one pass with --once, and writes every activity line to standard output.
//
//   mgw-mailpass [--install DIR] [--once]
//
// The install directory is the program's own directory unless --install
// names another; its DATA/ and MG/ directories are created when missing.
// The connectors and the language resource library always come from the
// program directory.  On a stop signal (in both modes) the side goes
// offline, the running pass ends after its current service, and the
// program exits 0.  Exit 1
// for a bad command line, 2 when the resource library cannot be loaded or
// a directory cannot be created, 3 when another router runs on the same
// install (DATA/ROUTER.LCK is held for the program's life).
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "msgkit/sysutil_dirs.h"
#include "msgkit/workdirs.h"
#include "platform/dirs.h"
#include "platform/resources.h"
#include "platform/stopsignals.h"
#include "router/activity.h"
#include "router/context.h"
#include "router/faxside.h"
#include "router/mailloop.h"
#include "router/mainhost.h"
#include "router/listservice.h"
#include "router/routerlock.h"
#include "router/startcleanup.h"
#include "router/settings.h"
#include "router/stdoutlines.h"
#include "router/timers.h"
#include "router/timers_qt.h"
#include "router/trace.h"

namespace {

// A pass that does not end within this many 100 ms polls of a stop signal
// is stuck (a read that never returns): the program leaves without it.
// Nothing is lost by that: a fetched mail is in the pass journal and is
// taken up by the next pass.
constexpr int kStopGracePolls = 100;

[[noreturn]] void LeaveStuckPass() {
  static const char text[] = "mgw-mailpass: the pass did not end after the stop signal; leaving\n";
  [[maybe_unused]] ssize_t written = ::write(2, text, sizeof text - 1);
  ::_exit(0);
}

int Usage() {
  std::fprintf(stderr, "usage: mgw-mailpass [--install DIR] [--once]\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string install;
  bool once = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--once") {
      once = true;
    } else if (arg == "--install" && i + 1 < argc) {
      install = argv[++i];
    } else {
      return Usage();
    }
  }

  router::SetInstallDirectory(install.empty() ? platform::ProgramDirectory() : install);
  std::string error;
  if (!platform::Resources().LoadDefault(&error)) {
    std::fprintf(stderr, "There is no resources in this program, Install again ! (%s)\n",
                 error.c_str());
    return 2;
  }
  for (const std::string& directory :
       {router::InstallDirectory() + "DATA/", router::InstallDirectory() + "MG/"}) {
    if (!MakeDirectory(directory)) {
      std::fprintf(stderr, "mgw-mailpass: cannot create %s\n", directory.c_str());
      return 2;
    }
  }
  // One router per install: a second one would fetch and submit the same
  // mails.
  platform::InstanceLock routerLock;
  if (!router::TakeRouterLock(&routerLock, &error)) {
    std::fprintf(stderr, "mgw-mailpass: %s\n", error.c_str());
    return 3;
  }
  msgkit::SetWorkDirectories({router::InstallDirectory() + "MG",
                              router::InstallDirectory() + "DATA",
                              msgkit::SystemTemporaryDirectory()});
  router::SetFaxServerCode(23);
  {
    // What a killed router left half written goes before the first pass.
    CListService services;
    std::vector<const CService*> listed;
    if (services.LoadService(router::DataDirectory() + "SERVMAIL.DAT"))
      for (const auto& service : services.Services) listed.push_back(service.get());
    router::CleanUpAtStart(listed);
  }
  if (GetIniInt("General", "Debug", 0, "") == 1) {
    OpenMailTrace();
    OpenFaxTrace();
  }
  bool continuous = false;
  router::SharedValues& shared = router::SharedState();
  shared.pollingValue = router::ReadPollingValue("", &continuous);
  shared.continuousCycling = continuous ? 1 : 0;
  shared.trafficLog = GetIniInt("General", "FileLog", 0, "") == 1 ? 1 : 0;
  // Without a window there is no configuration dialog to run: the
  // environment counts as checked.
  router::MailSideState().environmentOk = 1;
  router::FaxSideState().environmentOk = 1;

  StdoutLines lines;
  platform::StopSignals stopSignals;
  router::HeadlessMainHost host;
  router::HeadlessFaxSide fax;

  // A pass clears the offline flag as it starts (and again after a
  // scheduled restart's wait), so after a stop signal the flag is set
  // again and again until the pass has ended; set once, a signal that came
  // just before the pass began would be undone and the pass would run on
  // (with continuous cycling, for ever).
  if (once) {
    std::string signalError;
    if (!stopSignals.Install(&signalError)) {
      std::fprintf(stderr, "mgw-mailpass: %s\n", signalError.c_str());
      return 2;
    }
    router::ManualTimerSource timers;
    router::ManualThreadStarter threads;
    CListBoxTMail list(timers, threads, host, fax);
    list.SetListener(&lines);
    std::atomic<bool> passEnded{false};
    // The pass's end is written into this pipe, so that the watcher wakes
    // at once instead of at its next poll (a tenth of a second at the end
    // of every run); without the pipe it only wakes later.
    int passEndPipe[2] = {-1, -1};
    if (::pipe2(passEndPipe, O_CLOEXEC) != 0) passEndPipe[0] = passEndPipe[1] = -1;
    std::thread watcher([&passEnded, &stopSignals, &lines, &passEndPipe] {
      int stoppingFor = -1;  // polls since the stop signal
      while (!passEnded.load()) {
        pollfd watched[2] = {{stopSignals.fd(), POLLIN, 0}, {passEndPipe[0], POLLIN, 0}};
        if (::poll(watched, passEndPipe[0] >= 0 ? 2 : 1, 100) > 0 &&
            (watched[0].revents & POLLIN)) {
          stopSignals.Drain();
          if (stoppingFor < 0) stoppingFor = 0;
        }
        if (stoppingFor >= 0) {
          router::MailSideState().offline = 1;
          if (++stoppingFor > kStopGracePolls) {
            lines.Flush();
            LeaveStuckPass();
          }
        }
      }
    });
    router::MailSideState().busy = 1;
    CListBoxTMail::CaptureThread(&list);
    passEnded = true;
    if (passEndPipe[1] >= 0) {
      [[maybe_unused]] const ssize_t woken = ::write(passEndPipe[1], "x", 1);  // else: next poll
    }
    watcher.join();
    for (int end : passEndPipe)
      if (end >= 0) ::close(end);
    list.SetListener(nullptr);
    lines.Flush();
    return 0;
  }

  QCoreApplication app(argc, argv);
  std::string signalError;
  if (!stopSignals.Install(&signalError)) {
    std::fprintf(stderr, "mgw-mailpass: %s\n", signalError.c_str());
    return 2;
  }

  router::QtTimerSource timers;
  router::StdThreadStarter threads;
  auto* list = new CListBoxTMail(timers, threads, host, fax);
  list->SetListener(&lines);

  QSocketNotifier notifier(stopSignals.fd(), QSocketNotifier::Read);
  QTimer idleCheck;
  QObject::connect(&notifier, &QSocketNotifier::activated, [&]() {
    stopSignals.Drain();
    notifier.setEnabled(false);
    // Offline ends a running pass after its current service.
    router::MailSideState().offline = 1;
    list->StopTimers();
    idleCheck.start(100);
  });
  int idleChecks = 0;
  QObject::connect(&idleCheck, &QTimer::timeout, [&]() {
    if (router::MailSideState().busy.load() == 0) {
      app.quit();
      return;
    }
    router::MailSideState().offline = 1;
    if (++idleChecks > kStopGracePolls) LeaveStuckPass();
  });

  list->StartCapture();
  const int result = app.exec();
  threads.JoinAll();
  list->SetListener(nullptr);
  delete list;
  return result;
}
