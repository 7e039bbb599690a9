// stopsignals: SIGTERM and SIGINT turned into a readable descriptor, so a
// program's event loop sees a stop request outside the signal handler.
//
//   platform::StopSignals signals;
//   if (!signals.Install(&error)) ...
//   // watch signals.fd() for reading (a QSocketNotifier), then:
//   signals.Drain();
//
// Install() creates a non-blocking pipe and sets handlers for SIGTERM and
// SIGINT that write one byte into it.  One instance per process; Install
// on a second one fails.  The handlers stay in place for the process's
// life (a signal after the instance is gone is dropped).
//
// Thread safety: Install, Drain and fd belong to the main thread.
#pragma once

#include <string>

namespace platform {

class StopSignals {
 public:
  StopSignals() = default;
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  bool Install(std::string* error = nullptr);
  // The descriptor that becomes readable on a signal; -1 before Install.
  int fd() const { return readFd_; }
  // Reads every byte waiting; true when at least one signal had come.
  bool Drain();

 private:
  int readFd_ = -1;
  int writeFd_ = -1;
};

}  // namespace platform
