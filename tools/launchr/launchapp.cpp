/*
 * Turns the switch text into a LaunchSwitches record and drives one run of the helper from it.
 * InitInstance reads the server configuration, posts either a quit or a job to the frame and
 * enters the Qt event loop. The posted job comes back from that loop as a call of RunJob, and the
 * frame reports its failure through SetExitCode, so the exit code is settled only while the loop
 * runs.
 */
#include "tools/launchr/launchapp.h"

#include <QApplication>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/dirs.h"
#include "platform/resources.h"
#include "router/faxserverconfig.h"
#include "tools/launchr/gatewaylib.h"
#include "tools/launchr/mainframe.h"

LaunchSwitches ParseLaunchSwitches(const std::string& commandLine) {
  LaunchSwitches switches;
  std::size_t i = 0;
  const std::size_t n = commandLine.size();
  auto skipToBlank = [&] {
    while (i < n && commandLine[i] != ' ' && commandLine[i] != '\t') ++i;
  };
  while (i < n) {
    const char c = commandLine[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    if (c != '/' && c != '-') {
      skipToBlank();
      continue;
    }
    ++i;
    // At the end of the line the letter becomes '\0', so a lone "/" or "-" there counts as an
    // invalid switch.
    const char letter = i < n ? static_cast<char>(std::toupper(static_cast<unsigned char>(commandLine[i]))) : '\0';
    ++i;
    if (letter == 'H') {
      const std::size_t start = i;
      skipToBlank();
      switches.window = static_cast<std::uintptr_t>(std::strtoull(commandLine.substr(start, i - start).c_str(), nullptr, 16));
    } else if (letter == 'S') {
      const char which = i < n ? static_cast<char>(std::toupper(static_cast<unsigned char>(commandLine[i]))) : '\0';
      switches.quiet = true;
      if (which == 'E') {
        switches.job = 2;
      } else {
        switches.job = 1;
        // "SR" gives 3, "SS" gives 4, and "S" alone or "SC" gives -1.
        switches.variant = which == 'R' ? 3 : which == 'S' ? 4 : -1;
      }
      skipToBlank();
    } else if (letter == 'Q') {
      switches.quiet = true;
      skipToBlank();
    } else {
      switches.invalid = true;
      break;
    }
  }
  return switches;
}

int CLaunchApp::RunJob(int job, int variant) {
  const router::ServerConfig config = router::CurrentServerConfig();
  CGatewayLib gateway(config.MailArea, config.SystemArea + "C-DB/", reinterpret_cast<void*>(switches_.window));
  // 0 stands only for a library that did not load; a list that could not be written is reported
  // below and still returns 1.
  if (!gateway.Load()) return 0;
  if (job == 1) gateway.EmailConfig(variant);
  if (job == 2 && !gateway.BuildMailUserList())
    std::fprintf(stderr, "launchr: %sC-DB/MAILUSER.DAT could not be written\n", config.SystemArea.c_str());
  return 1;
}

int CLaunchApp::InitInstance(const std::string& commandLine) {
  // Must come before the frame is built, whose constructor takes the window title from these
  // resources.
  platform::Resources().Load(platform::JoinPath(platform::ProgramDirectory(), platform::kResourceLibraryName));
  CMainFrame frame(this);
  switches_ = ParseLaunchSwitches(commandLine);
  if (switches_.invalid) LaunchError("Invalid command line switch");
  if (!switches_.quiet) {
    frame.ZoomOpen();
    frame.SetStatusText(std::string("Corvane server NT setup program - version ") + kLaunchVersion, 3);
  }
  frame.SetStatusText("", 2);
  if (ReadServerConfig() != 0) {
    LaunchError("Unable to initialise LAUNCHR program - check installation");
    return 1;
  }
  if (!switches_.quiet) frame.PostQuit();
  else frame.PostJob(switches_.job, switches_.variant);
  QApplication::exec();
  return exitCode_;
}
