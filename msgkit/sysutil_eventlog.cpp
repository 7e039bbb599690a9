// The event log, the operating-system checks and restart requests.
#include "msgkit/sysutil_eventlog.h"

#include <string>

#include "msgkit/alarme.h"
#include "platform/eventlog.h"
#include "platform/osinfo.h"
#include "platform/resources.h"

int ReportEventText(unsigned textId) {
  const std::optional<std::string> text = platform::Resources().String(textId);
  if (!text) return 0;
  // String 2 is the application's name written as "%s": the source is the
  // name it stands for.
  std::string source =
      msgkit::WithApplicationName(platform::Resources().String(2).value_or(""));
  if (source.empty()) source = msgkit::ApplicationName();
  return platform::ReportEvent(source, platform::EventType::Information, 0, 0,
                               {source, *text})
             ? 1
             : 0;
}

int GetWindowsPlatform() { return platform::GetWindowsPlatform(); }

int IsWindowsBelow4() { return platform::WindowsVersionInfo().major < 4 ? 1 : 0; }

int RestartWindows9x(int /*any*/, int code) {
  if (code != -1 && !platform::IsWindowsNT()) {
    platform::RequestRestart(msgkit::ApplicationName());
  }
  return 0;
}
