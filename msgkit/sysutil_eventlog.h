// sysutil_eventlog: reporting to the event log, the operating-system
// checks, and restart requests.
//
// ReportEventText(textId) reports string textId of the string table
// (platform::Resources()) as one information event (type 4, category 0,
// event 0) through platform::ReportEvent.  The event source is string 2 of
// the table with "%s" replaced by the application's name (string 2 is "%s"
// itself, which would name no source), or the application's name when
// string 2 is missing or empty.  The event carries two strings: the
// source's name and the text.  Nothing is reported when string textId does
// not exist.  1 when the event was reported, else 0.
//
// GetWindowsPlatform() is platform's platform id (0 Win32s, 1 the Windows 95
// family, 2 Windows NT; NT unless a test selected another);
// IsWindowsBelow4() is 1 when that version's major number is below 4.
//
// RestartWindows9x(any, code) never restarts the machine.  When code is
// not -1 and the system is not Windows NT it is where the machine would
// have been restarted: the request is refused and logged
// (platform::RequestRestart).  Always 0: no restart took place.
//
// Every function may be called from any thread.  Nothing here throws.
#pragma once

#include "msgkit/message_types.h"

MSGKIT_EXPORT int ReportEventText(unsigned textId);
MSGKIT_EXPORT int GetWindowsPlatform();
MSGKIT_EXPORT int IsWindowsBelow4();
MSGKIT_EXPORT int RestartWindows9x(int any, int code);
