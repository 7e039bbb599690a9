// cruserdefaults: the options of one fax message and the message defaults
// of the system and of a fax user.
//
// MessageOptions starts from the library defaults (LibraryDefaults: the
// format given, priority "NORMAL", header "NoToFrDaTi", quality "NORMAL",
// preview on, every other text empty and every other flag off), then takes
// the system defaults <SystemArea>C-DB/USER.INI and the user's defaults
// <AllUserArea><USER>/C-DB/USER.INI, [OPTIONS] paragraph (ReadUserDefaults),
// then the submit file's option lines (crsubmit.h).
//
// [OPTIONS] keys (':' only): From: (30), Telephone:, Fax:, Email:,
// FromParam: (40 each), Coversheet:, Letterhead: (12, upper case),
// Priority: (NORMAL, BACKGROUND or URGENT in any case, kept in upper case;
// another word gives BACKGROUND), After: (a word beginning with OFFPEAK
// gives "OFFPEAK"; hh:mm:ss gives today's date with that time as
// "yy-mm-dd hh:mm:ss"; anything else empty), Header: (the letters No, To,
// Fr, Da or Dt, Ti found in the value, in that order, Dt written Da),
// Quality: (HIGH, NORMAL or DRAFT in any case, else DRAFT).  A key that is
// present replaces the value before it, an empty value included.
//
// Both files must exist; a missing one gives CANT_READ_MSG_DEFAULTS
// ("Cannot open file %s" reported).  Nothing is written.  Thread safety: as
// the session it reads for.
#pragma once

#include <cstdint>
#include <string>

#include "crmail/crerrors.h"

namespace crmail {

struct Session;
class ByteReader;

struct MessageOptions {
  short format = 0;           // format code (crtext.h table)
  std::string comment;        // 40
  std::string from;           // 30
  std::string fromTelephone;  // 40
  std::string fromFax;        // 40
  std::string fromEmail;      // 40
  std::string fromParam;      // 40
  std::string coversheet;     // 12
  std::string letterhead;     // 12
  std::string priority;       // 10
  std::string after;          // 17: "", "OFFPEAK" or "yy-mm-dd hh:mm:ss" ...
  std::string header;         // 10
  std::string quality;        // 6
  std::string chargeCode;     // 40
  std::string attach;         // 390, items separated by commas
  std::string notifyMail;     // 150
  std::string messageId;      // 256
  bool preview = false;
  bool hold = false;
  bool deleteOk = false;
  bool deleteMessage = false;
  bool abortAfterPreview = false;
};

// Field lengths.
inline constexpr std::size_t kCommentLength = 40;
inline constexpr std::size_t kFromLength = 30;
inline constexpr std::size_t kSenderFieldLength = 40;
inline constexpr std::size_t kCoversheetLength = 12;
inline constexpr std::size_t kPriorityLength = 10;
inline constexpr std::size_t kAfterLength = 17;
inline constexpr std::size_t kHeaderLength = 10;
inline constexpr std::size_t kQualityLength = 6;
inline constexpr std::size_t kChargeCodeLength = 40;
inline constexpr std::size_t kAttachLength = 390;
inline constexpr std::size_t kNotifyMailLength = 150;
inline constexpr std::size_t kMessageIdLength = 256;

MessageOptions LibraryDefaults(short format);

// Reads the [OPTIONS] paragraph of one USER.INI (open in `in`) over
// *options; a file without the paragraph changes nothing.  `today` is the
// time whose local date a "hh:mm:ss" send time takes.
void ReadOptionsParagraph(ByteReader& in, std::int64_t today,
                          MessageOptions* options);

// The normalising rules alone (see the top).
std::string UserPriority(std::string_view value);
std::string UserQuality(std::string_view value);
std::string UserSendTime(std::string_view value, std::int64_t today);
std::string UserHeader(std::string_view value);

// Library defaults, then the system and the user's USER.INI.  Results: 0,
// CANT_READ_MSG_DEFAULTS, or the code of a failed system-area read.
CrResult ReadUserDefaults(Session& session, short format,
                          MessageOptions* options);

}  // namespace crmail
