// sysutil_window: the message pump, window placement, dialog icons and the
// folder picker.
//
// PumpWaitingMessages(n) runs the events already waiting for the calling
// thread (QCoreApplication::processEvents) and returns 1; it never waits
// for new ones, and it stops after at most 50 ms even while events keep
// coming, so a caller's loop of pump rounds is bounded in time.  Without a
// QCoreApplication, or on a thread without an event loop, it returns 1 at
// once.  The argument is not used.
//
// PumpCycle(check) is one cycle of a connector's wait: 50 ms on platform's
// clock (platform::CurrentClock(), so a FakeClock runs it in virtual
// time), made of iterations that each run the waiting events where the
// calling thread has an event loop (as PumpWaitingMessages does), call
// `check` (when given) and then sleep a few milliseconds on the clock, so
// a worker never spins.  It returns true as soon as `check` returns true,
// false when the cycle ran out.
//
// CenterWindowOnScreen(w) moves the window to the centre of its screen,
// keeping its size, and shows it.  DrawDialogIcon(dialog, itemId, icon)
// shows the icon at the top-left corner of the dialog's child whose
// object name is the number itemId; `icon` is a Qt resource or file path,
// or a theme icon name.  Both do nothing for a null window or a missing
// child.  They are for the main thread only, as every widget is.
//
// BrowseForFolder(path, size, title, owner) shows a folder picker
// (directories only) titled `title`; when a folder is chosen its path is
// written to `path` (NUL-terminated) and the result is 1.  0, with `path`
// untouched, when the picker was cancelled, when `size` is below 260 or
// `path` is null (the picker is then not shown), when the chosen path does
// not fit in `size` bytes, and when no picker can be shown: without a
// screen (no QApplication, or the "offscreen" or "minimal" platform) or
// off the main thread.  Paths are file-system bytes (QFile::encodeName).
// The picker starts at the folder `path` holds on entry (when it is not
// empty), so the caller passes the field's text in `path`.
//
// BrowseForFile(path, size, defaultExtension, owner) is the open-file
// picker beside it: any existing file, no filter, the read-only choice not
// offered; it starts at the file `path` holds on entry (none when empty)
// and adds `defaultExtension` (without ".", may be empty) to a typed name
// without one.  Results and refusals as for BrowseForFolder.
//
// Both pickers are scriptable: SetPathPicker installs a function that
// answers in their place (on any platform, with or without a screen); it
// gets the kind, the start path and the default extension and returns the
// chosen path, or an empty text for Cancel.  nullptr restores the real
// pickers; the previous function is returned.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "msgkit/message_types.h"

class QWidget;

MSGKIT_EXPORT int PumpWaitingMessages(int unused);
MSGKIT_EXPORT bool PumpCycle(const std::function<bool()>& check);
MSGKIT_EXPORT void CenterWindowOnScreen(QWidget* window);
MSGKIT_EXPORT void DrawDialogIcon(QWidget* dialog, int itemId, const char* icon);
MSGKIT_EXPORT int BrowseForFolder(char* path, std::uint16_t size,
                                  const char* title, QWidget* owner);
MSGKIT_EXPORT int BrowseForFile(char* path, std::uint16_t size,
                                const char* defaultExtension, QWidget* owner);

enum class PathPickerKind { kFolder, kOpenFile };
using PathPicker = std::function<std::string(PathPickerKind kind, const std::string& start,
                                             const std::string& defaultExtension)>;
MSGKIT_EXPORT PathPicker SetPathPicker(PathPicker picker);
