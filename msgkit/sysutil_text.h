// sysutil_text: token replacement and trimming of texts, and the text of a
// C library error.
//
//   std::string t = "%s - %s";
//   ReplaceToken(t, "%s", "");        // "??? - ???"  (an empty value is "???")
//   ReplaceToken(t, "a", "aa");       // the inserted value is not searched
//   RemoveToken(t, "-");
//   ContainsNoCase("Mail Rendering", "RENDER")  -> 1
//   SystemErrorText(ENOENT) -> "System Error: No such file or directory\n"
//                              "Error Number :2"
//
// Texts are Windows-1252 byte strings; ContainsNoCase folds the case of the
// letters of that code page.  An empty token is never searched for (the
// text is left as it is).  Every function may be called from any thread.
// Nothing here throws.
#pragma once

#include <string>

#include "msgkit/message_types.h"

// 1 when the shorter text occurs in the longer one, without regard to case.
MSGKIT_EXPORT int ContainsNoCase(const std::string& a, const std::string& b);
// Replaces every occurrence of `token` by `value` ("???" when empty).
MSGKIT_EXPORT void ReplaceToken(std::string& text, const std::string& token,
                                const std::string& value);
// Removes every occurrence of `token` (one pass from the left).
MSGKIT_EXPORT void RemoveToken(std::string& text, const std::string& token);
// For a text longer than one character: removes one leading blank, then
// one trailing blank, each when present.
MSGKIT_EXPORT void TrimOneSpace(std::string& text);
// Removes all leading blanks.
MSGKIT_EXPORT void TrimLeadingSpaces(std::string& text);
// "System Error: <strerror text>\nError Number :<err>".
MSGKIT_EXPORT std::string SystemErrorText(int err);
