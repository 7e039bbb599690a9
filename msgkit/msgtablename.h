// msgtablename: the language codes that may name a message table, and the
// table's file name.  The router's formatter and every connector that reads
// a result report open the same "table<lang>.msg" through these.
//
//   KnownLanguageCode("FRA")  -> "fra"
//   KnownLanguageCode("xx")   -> "enu"   (anything unknown, "" included)
//   MsgTableFileName("Deu")   -> "tabledeu.msg"
//
// The code is one of deu, enu, esp, fra, ita (compared without regard to
// case), else "enu": no other text reaches a file name, so a configured
// language can never name a path.  Both functions may be called from any
// thread; nothing here throws.
#pragma once

#include <string>

#include "msgkit/message_types.h"

MSGKIT_EXPORT std::string KnownLanguageCode(const std::string& code);
MSGKIT_EXPORT std::string MsgTableFileName(const std::string& code);
