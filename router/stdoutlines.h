// stdoutlines: the activity lines of a router program without a screen,
// written to standard output.
//
//   StdoutLines out;
//   list.SetEchoListener(&out);       // or SetListener
//   out.Write("Conversion progress: event 3, value 40, 40 %");
//
// Lines are gathered and written whole, many at a time: when 16 KB wait,
// at the latest a tenth of a second after the oldest waiting one was
// added (a writer thread of the object's own sees to it), at Flush and at
// destruction.  So a program that reads the output sees each line soon
// after it happens, without a write per line; lines of several threads
// never mix.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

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

  void FlushLater();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::string pending_;
  bool stopping_ = false;
  std::thread writer_;  // started with the first line
};
