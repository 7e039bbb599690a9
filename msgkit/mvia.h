// mvia: mail-system codes (MVIA) as texts, and back.
//
// Without a settings file a code is written as a number of at least two
// digits ("01", "27"); 0 and negative codes give "".  With a settings file
// (the gateway passes its Driver.ini) the [Via] section may rename codes:
//   [Via]
//   Format=1        ; 0 switches names off: codes are numbers both ways
//   01=lotus        ; name written for code 1 (an empty value writes "")
//   lotus=1         ; code read for the name "lotus"
// Built-in names: ccm 1, msm 2, not 3, grw 4, mhs 5, ex 10, smtp 27; "unk"
// stands for -1 and for any code that has no name.  The DOS gateway (14),
// the conversion queue (15) and the fax server (23) have no built-in name:
// with names on they are written as their number (or as their [Via] name
// when the file gives one, e.g. "23=fax" and "fax=23"), so that StrToVia
// reads back every code ViaToStr writes.
//
//   ViaToStr(27)                  -> "27"
//   ViaToStr(27, driverIni)       -> "smtp"
//   StrToVia("SMTP", driverIni)   -> 27     (names match without case)
//   StrToVia("7")                 -> 7      StrToVia("0") -> -1
//
// Settings are read at each call (platform/profile.h).  Stateless; safe
// between threads.  Nothing here throws.
#pragma once

#include <string>

#include "msgkit/message_types.h"

// The code as decimal text, at least two digits; "" for 0 and below.
MSGKIT_EXPORT std::string ViaToStr(int code);
// The code's name by the [Via] section of `ini` (see the top).
MSGKIT_EXPORT std::string ViaToStr(int code, const std::string& ini);
// The decimal number at the start of the text (after blanks, C's atoi
// rule) when it is above 0, else -1.
MSGKIT_EXPORT int StrToVia(const std::string& text);
// The code of a name or number by the [Via] section of `ini`; -1 when
// unknown.
MSGKIT_EXPORT int StrToVia(const std::string& name, const std::string& ini);
