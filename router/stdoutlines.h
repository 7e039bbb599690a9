// stdoutlines: the activity lines of a router program without a screen,
// written to standard output.
//
//   StdoutLines out;
//   list.SetEchoListener(&out);       // or SetListener
//   out.Write("Conversion progress: event 3, value 40, 40 %");
//
// Each line is written whole with a line feed and flushed at once, so a
// program that reads the output sees it as it happens; lines of several
// threads never mix.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <mutex>
#include <string>

#include "router/activity.h"

class StdoutLines : public ActivityListener {
 public:
  void LineAdded(const std::string& line, int droppedOldest) override;
  void Cleared() override {}
  void Write(const std::string& line);

 private:
  std::mutex mutex_;
};
