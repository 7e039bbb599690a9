// stdoutlines: the activity lines of a router program without a screen,
// written to standard output.
//
//   StdoutLines out;
//   list.SetEchoListener(&out);       // or SetListener
//   out.Write("Conversion progress: event 3, value 40, 40 %");
//   out.Flush();                      // from a timer of the program
//
// Lines are gathered and written whole, many at a time: at the latest
// when the oldest one waited a tenth of a second at the next Write or
// Flush, when 16 KB wait, and at destruction.  The program calls Flush
// about every tenth of a second, so that a program that reads the output
// sees each line soon after it happens without a write per line; lines
// of several threads never mix.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <chrono>
#include <mutex>
#include <string>

#include "router/activity.h"

class StdoutLines : public ActivityListener {
 public:
  ~StdoutLines() override;
  void LineAdded(const std::string& line, int droppedOldest) override;
  void Cleared() override {}
  void Write(const std::string& line);
  // Writes what waits (nothing to do when nothing does).
  void Flush();

 private:
  void FlushLocked();

  std::mutex mutex_;
  std::string pending_;
  std::chrono::steady_clock::time_point oldest_;
};
