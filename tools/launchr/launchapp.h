// launchapp: CLaunchApp, the start and end of the installation helper.
//
//   CLaunchApp app;
//   return app.InitInstance(commandLine);   // 1 after a message that ended it
//
// The command line (case ignored; switches begin with "/" or "-" and are
// separated by blanks): H<hex> the caller's window, passed on to the
// gateway library unchanged; SE job 2 (the mail user list); SR job 1 with
// variant 3; SS job 1 with variant 4; SC or S and any other character job 1
// with variant -1; Q quiet without a job.  A job switch makes the program
// quiet.  Any other letter shows "Invalid command line switch" and the rest
// of the line is not read.
//
// InitInstance: parse; when not quiet, show the status window and zoom it
// open and set the title line "Corvane server NT setup program - version
// 7.5.0.65"; read the fax server's configuration (failure: "Unable to
// initialise LAUNCHR program - check installation", exit 1); not quiet, the
// program ends at once; quiet, it runs its job from the event loop.  The
// job's library comes from the mail area; a job whose library could not be
// loaded ends with exit 1.  (Raising an already running helper and handing
// the foreground back to the caller's window have no counterpart here.)
// One GUI thread.
#pragma once

#include <cstdint>
#include <string>

inline constexpr const char* kLaunchVersion = "7.5.0.65";

struct LaunchSwitches {
  int job = 0;        // 0 none, 1 configure e-mail, 2 build the mail user list
  int variant = -1;
  std::uintptr_t window = 0;
  bool quiet = false;
  bool invalid = false;  // "Invalid command line switch" was due
};

// Reads a command line as described above.
LaunchSwitches ParseLaunchSwitches(const std::string& commandLine);

class CLaunchApp {
 public:
  int InitInstance(const std::string& commandLine);

  // The job (called by the frame): 1 when done, 0 when its library could
  // not be loaded.
  int RunJob(int job, int variant);
  bool Quiet() const { return switches_.quiet; }
  const LaunchSwitches& Switches() const { return switches_; }
  void SetExitCode(int code) { exitCode_ = code; }

 private:
  LaunchSwitches switches_;
  int exitCode_ = 0;
};
