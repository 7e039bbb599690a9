// CViaexch: the queue command files "cmd*.tmp" of OUT/ (commandfiles.h).
#include "connectors/exclink/viaexch.h"

#include "connectors/exclink/commandfiles.h"
#include "platform/clock.h"
#include "platform/eventlog.h"

namespace {

// A command that did not run, and why, for the administrator.
void ReportCommand(const std::string& text) {
  platform::ReportEvent("exclink", platform::EventType::Warning, 0, 0, {text});
}

}  // namespace

void CViaexch::ProcessCommandFiles() {
  const std::string out = OutDirectory();
  if (out.empty()) return;
  exclink::ProcessCommandFiles(
      out, platform::CurrentClock().Now(), ReportCommand,
      [this](const std::string& path, const std::string& why) { ReportUntrusted(path, why); });
}

void CViaexch::RunCommandFile(const std::string& path) {
  exclink::RunCommandFile(path, ReportCommand);
}
