// dialogresult: what a modal run of one of the program's dialogs returns,
// with the values its callers test (OK 1, Cancel 2).
#pragma once

namespace mgw32 {

inline constexpr int kDialogOk = 1;
inline constexpr int kDialogCancel = 2;

}  // namespace mgw32
