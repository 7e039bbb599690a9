// idlehook: the application's idle operation, as connectors reach it.
//
// The resident program installs its OnIdle at start; the GroupWise and MS
// Mail connectors' waits call RunApplicationIdle(1) from their own thread
// between polls.  Without a hook (tools, tests) the call does nothing and
// answers 0.
//
//   msgkit::SetApplicationIdleHook([](int count) { return app.OnIdle(count); });
//   msgkit::RunApplicationIdle(1);   // any thread
//
// The answer is the hook's: non-zero when it wants more idle time.
//
// Thread safety: both functions may be called from any thread; the hook
// itself must then be safe between threads.  Setting a hook while another
// thread runs the old one lets that call finish.
#pragma once

#include <functional>

#include "msgkit/message_types.h"

namespace msgkit {

using IdleHook = std::function<int(int count)>;
// Installs the hook (an empty function removes it).
MSGKIT_EXPORT void SetApplicationIdleHook(IdleHook hook);
// Runs the installed hook with `count`; 0 without a hook.
MSGKIT_EXPORT int RunApplicationIdle(int count);

}  // namespace msgkit
