// stringhelpers: small text helpers shared by every module: string-table
// texts, character edits, address trimming, the parts of a path, file
// extensions, one-line texts and a date check.
//
// Texts are byte strings in the Windows ANSI code page (Windows-1252);
// "blank" means the space character.  Every function works on the caller's
// string and keeps nothing, so all may be called from any thread at once.
// Nothing here throws.
//
// String table.  GetString(id) is text `id` of the language resource
// library (platform::Resources()): when a text begins with "!", the rest of
// it is followed by text id + 1, and so on; a text without "!" ends the
// chain.  The result is cut at 215 characters.  A missing text ends the
// chain with what was joined so far (an unknown id gives "").  It returns
// the text by value, so results of earlier calls stay valid for as long as
// the caller keeps them.  msgkit::JoinStringTexts does the same joining over
// any lookup.
//
// Paths.  FindFileName, FindFileNameWithoutExtension, GetPathFrom and
// GetExtension split a path at its last separator, '/' or '\':
//   FindFileName("a/b\\c.doc")                  -> "c.doc"
//   FindFileNameWithoutExtension("/x.y/c.doc")  -> "c"   (dot of the name only)
//   GetPathFrom("/data/in/c.doc")               -> "/data/in/"
//   GetExtension("/v1.2/readme", out)           -> nullptr (no dot in the name)
//   GetExtension("a.doc", out)                  -> out = "DOC"
//
// Address trimming.
//   ClearStringSpace("Ann   ") -> "Ann"; "   " stays "   "
//   EnleveCote("'Ann'") -> "Ann"; "'" stays "'"
//   EnleveDial("0123#9@x") -> "0123"; "a@b" -> "a"
//   EnleveAttention("Ann [Sales]", 1) -> "Sales"
//   EnleveMailBox("Ann [Sales]", 1)   -> "Ann "
//
// One line.  msgkit::OneLineText makes outside text safe for one line of a
// line-oriented file (logs, traces, lists, gateway files): every CR, LF and
// NUL becomes a blank, so the text can never end the line early and start
// a line of its own.  Every other byte is kept:
//   OneLineText("a\r\nTO:x")  -> "a  TO:x"
// Callers that also need a column separator blanked do that on top.
//
// CheckFixDate(&y, &mo, &d, &h, &mi, &s) returns 1 when the six values are
// a real date and time (years 1970-9999, the day within its month's length,
// leap years counted, hour 0-23, minute and second 0-59); otherwise it sets
// all six to the current local date and time of platform::CurrentClock()
// with second 0, and returns 0.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "msgkit/message_types.h"

// out = the text after the last "." of the path's file name, in capitals,
// and returns out.c_str(), when that dot is not the name's first character;
// otherwise nullptr and `out` unchanged.  The pointer is valid while `out`
// is unchanged.
MSGKIT_EXPORT const char* GetExtension(const std::string& path, std::string& out);

// 1 when the date and time are valid, else 0 with all six set to now.
MSGKIT_EXPORT int CheckFixDate(int* year, int* month, int* day, int* hour,
                               int* minute, int* second);

// String-table text `id`, joined with its continuations, at most 215 bytes.
MSGKIT_EXPORT std::string GetString(unsigned id);

// Replaces every `from` by `to`; with `to` 0 the occurrences are removed.
MSGKIT_EXPORT void repl_chr(std::string& text, char from, char to);
// dst = at most n - 1 characters of src from index `start` (a start past
// the end gives an empty text, a negative start counts from 0; n of 0 or
// less gives an empty text); returns dst.
MSGKIT_EXPORT std::string& midx(std::string& dst, const std::string& src, int start,
                                int n);
// Looks at the character at index `len` (the end when the text is shorter)
// and those before it, and ends the text just after the last one that is
// neither a blank nor NUL.  A negative `len` changes nothing.  Returns 0.
MSGKIT_EXPORT int CleanTrailingSpace(std::string& text, int len);
// Index of the first `c` in the text, or -1.
MSGKIT_EXPORT int strcfind(std::string_view text, char c);

// Removes trailing blanks, unless the text is empty or all blanks.
MSGKIT_EXPORT void ClearStringSpace(std::string& text);
// The text between a leading and a trailing apostrophe; otherwise the text.
MSGKIT_EXPORT std::string EnleveCote(std::string text);
// Cuts before the first "#", or when there is none before the first "@".
MSGKIT_EXPORT void EnleveDial(std::string& text);
// With apply != 0, a text that contains "[" and ends with "]" becomes what
// lies between the first "[" and that last "]".
MSGKIT_EXPORT void EnleveAttention(std::string& text, int apply);
// With apply != 0, a text that ends with "]" after its last "[" becomes
// what lies before that last "[".
MSGKIT_EXPORT void EnleveMailBox(std::string& text, int apply);

// The part after the last separator; the whole path when it has none.
MSGKIT_EXPORT std::string FindFileName(std::string path);
// The file name with the text from its last "." cut off.
MSGKIT_EXPORT std::string FindFileNameWithoutExtension(std::string path);
// The path up to and including its last separator; empty when it has none.
MSGKIT_EXPORT std::string GetPathFrom(std::string path);

namespace msgkit {

// A string-table lookup: the text of a number, or nullopt when there is
// none.
using StringLookup = std::function<std::optional<std::string>(unsigned id)>;

// GetString's joining over any table: text `id`, then while a text begins
// with "!" its rest followed by the next number's text; cut at 215 bytes.
MSGKIT_EXPORT std::string JoinStringTexts(unsigned id, const StringLookup& lookup);

// Windows-1252 case mapping (ASCII letters, the accented letters, S/Z/OE
// with caron or ligature, Y with diaeresis); other bytes are kept.
MSGKIT_EXPORT std::string AnsiUpper(std::string_view text);
MSGKIT_EXPORT std::string AnsiLower(std::string_view text);
// True when the two texts are equal under AnsiLower.
MSGKIT_EXPORT bool AnsiEqualNoCase(std::string_view a, std::string_view b);

// The text with every CR, LF and NUL replaced by a blank (see the top).
MSGKIT_EXPORT std::string OneLineText(std::string_view text);

}  // namespace msgkit
