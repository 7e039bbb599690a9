// Message defaults of the system and of a fax user (USER.INI [OPTIONS]),
// and the two exports that hand out the default cover sheet and sender.
#include "crmail/cruserdefaults.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>

#include "crmail/crmail.h"
#include "crmail/crsession.h"
#include "crmail/crstrings.h"
#include "crmail/crtext.h"
#include "crmail/crtrace.h"
#include "platform/clock.h"

namespace crmail {
namespace {

// The value when it is one of `words` in any case (given back in the
// word's own spelling), else `fallback`.
std::string OneOf(std::string_view value, std::initializer_list<const char*> words,
                  const char* fallback) {
  // Only the value is converted, so the words passed in must be in upper case themselves. The
  // comparison is of the whole value: "Urgent" matches URGENT, but "NORMALLY" does not match
  // NORMAL and gives the fallback.
  std::string upper = UpperCase(value);
  for (const char* word : words)
    if (upper == word) return word;
  return fallback;
}

constexpr std::int64_t kUserIniWait = 5;

}  // namespace

MessageOptions LibraryDefaults(short format) {
  MessageOptions options;
  options.format = format;
  options.priority = "NORMAL";
  options.header = "NoToFrDaTi";
  options.quality = "NORMAL";
  options.preview = true;
  return options;
}

// The fallback is not the library default. A USER.INI without a Priority: line leaves NORMAL
// standing, while a line with an unknown word or an empty value turns it into BACKGROUND.
std::string UserPriority(std::string_view value) {
  return OneOf(value, {"NORMAL", "BACKGROUND", "URGENT"}, "BACKGROUND");
}

// As with the priority, a missing key keeps the quality set before, but a present key with an
// empty or unknown value gives DRAFT.
std::string UserQuality(std::string_view value) {
  return OneOf(value, {"HIGH", "NORMAL", "DRAFT"}, "DRAFT");
}

// OFFPEAK is looked for first and only in the first word; after that the first colon in the value
// decides where a time is read. Each failure returns an empty string, which ReadOptionsParagraph
// stores over the earlier send time.
std::string UserSendTime(std::string_view value, std::int64_t today) {
  std::string_view word = NextWord(value).text;
  if (UpperCase(word).rfind("OFFPEAK", 0) == 0) return "OFFPEAK";
  std::size_t colon = value.find(':');
  if (colon == std::string_view::npos) return std::string();
  // Walks back from the colon over the digits of the hour, so text before the time is skipped: "at
  // 8:05:00" is read from the 8. A date written before the time is skipped the same way and
  // today's is used.
  std::size_t start = colon;
  while (start > 0 && std::isdigit(static_cast<unsigned char>(value[start - 1]))) --start;
  if (start == colon) return std::string();
  std::string time(value.substr(start));
  int hour = -1, minute = -1, second = -1;
  // All three numbers are required: "8:30" fills only two and gives an empty result. Text after
  // the seconds is ignored.
  if (std::sscanf(time.c_str(), "%d:%d:%d", &hour, &minute, &second) != 3)
    return std::string();
  // %d also reads signed and long numbers, so the ranges are checked here. They keep each part to
  // two digits and the result to the 17 characters of kAfterLength.
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return std::string();
  std::optional<SplitTimeFields> date = SplitTime(today);
  if (!date) return std::string();
  char text[32];
  // With a local date of 1 May 2024, "8:5:0" becomes "24-05-01 08:05:00".
  std::snprintf(text, sizeof text, "%.02d-%.02d-%.02d %.02d:%.02d:%.02d",
                date->year % 100, date->month, date->day, hour, minute, second);
  return text;
}

// The order of the tests fixes the order of the result, so "TiNo" gives "NoTi". The search is
// case-sensitive, and Da and Dt together add one Da, so the result never exceeds the ten
// characters of kHeaderLength.
std::string UserHeader(std::string_view value) {
  std::string header;
  auto has = [&](const char* letters) {
    return value.find(letters) != std::string_view::npos;
  };
  if (has("No")) header += "No";
  if (has("To")) header += "To";
  if (has("Fr")) header += "Fr";
  if (has("Da") || has("Dt")) header += "Da";
  if (has("Ti")) header += "Ti";
  return header;
}

void ReadOptionsParagraph(ByteReader& in, std::int64_t today,
                          MessageOptions* options) {
  std::string line;
  in.Seek(0);
  if (!FindParagraph(in, "[OPTIONS]", &line)) return;
  // One pass over the paragraph's key lines: each key takes the first line
  // that begins with it, as a search for it from the paragraph's start
  // would (no key is the start of another).
  enum Key { from, telephone, fax, email, fromParam, coversheet, letterhead, priority, after,
             header, quality, keyCount };
  // The order must match Key, because one index serves both this table and the values array. A new
  // key goes into both at the same place, before keyCount.
  static constexpr const char* kKeys[keyCount] = {
      "From:",       "Telephone:", "Fax:",      "Email:", "FromParam:", "Coversheet:",
      "Letterhead:", "Priority:",  "After:",    "Header:", "Quality:"};
  // The optional tells a missing key, which leaves the field alone, from a key with an empty
  // value, which clears it.
  std::optional<std::string> values[keyCount];
  while (ReadKeyLine(in, "", &line)) {
    for (int k = 0; k < keyCount; ++k) {
      // The colon is part of each key, so "FromParam:" does not match "From:". A second line for a
      // key already filled matches nothing and is passed over.
      if (!values[k] && BeginsNoCase(line, kKeys[k])) {
        values[k] = std::string(ValueOf(line).value_or(std::string_view()).substr(0, kLineLength));
        break;
      }
    }
  }
  auto text = [&](Key key, std::string* field, std::size_t length) {
    if (values[key]) *field = values[key]->substr(0, length);
  };
  text(from, &options->from, kFromLength);
  text(telephone, &options->fromTelephone, kSenderFieldLength);
  text(fax, &options->fromFax, kSenderFieldLength);
  text(email, &options->fromEmail, kSenderFieldLength);
  text(fromParam, &options->fromParam, kSenderFieldLength);
  if (values[coversheet]) options->coversheet = UpperCase(values[coversheet]->substr(0, kCoversheetLength));
  if (values[letterhead]) options->letterhead = UpperCase(values[letterhead]->substr(0, kCoversheetLength));
  if (values[priority]) options->priority = UserPriority(*values[priority]);
  if (values[after]) options->after = UserSendTime(*values[after], today);
  if (values[header]) options->header = UserHeader(*values[header]);
  if (values[quality]) options->quality = UserQuality(*values[quality]);
}

CrResult ReadUserDefaults(Session& session, short format, MessageOptions* options) {
  *options = LibraryDefaults(format);
  char area[256];
  CrResult result = CrxGetSystemArea(session.handle, area, sizeof area);
  if (result != CR_OK) return result;
  // Taken once for both files, so that a midnight between the two reads cannot give them different
  // dates.
  const std::int64_t today = platform::CurrentClock().Now();
  // Each file is read as the server's writers expect (shared, with the
  // wait), whole, and kept while it stays the same: a submission reads
  // both files several times.
  auto readOptions = [&](const std::string& path) {
    std::string content;
    if (!ReadWholeShared(kUserIniWait, path, &content)) {
      ReportError(session.handle, session.callback, "Cannot open file %s", path.c_str());
      return false;
    }
    MemoryReader in(content);
    ReadOptionsParagraph(in, today, options);
    return true;
  };
  // The system file comes first so that the user's keys, read over the same options, win. If the
  // user's part then fails, *options already holds the system defaults, so callers must go by the
  // result.
  if (!readOptions(std::string(area) + "C-DB/USER.INI")) return CANT_READ_MSG_DEFAULTS;
  if (CrxGetUserArea(session.handle, area, sizeof area) != CR_OK)
    return CANT_READ_MSG_DEFAULTS;
  if (!readOptions(std::string(area) + "C-DB/USER.INI")) return CANT_READ_MSG_DEFAULTS;
  return CR_OK;
}

}  // namespace crmail

using namespace crmail;

namespace {

// The member pointer picks the text to hand out, so both exports share one order of checks. The
// name is traced before the session is looked up, which leaves a line for refused calls too; the
// "return OK" line appears only after the copy has succeeded.
uint16_t CopyDefault(CrxSession* handle, const char* name, char* buffer, short length,
                     std::string MessageOptions::*field) {
  TraceLine(handle, "%s", name);
  Session* session = FindSession(handle);
  if (!session) return NOT_INITIALISED;
  if (session->userName.empty()) return NO_USER_IN_SESSION;
  MessageOptions options;
  // The format is passed as 0 because it only fills options.format, which is not handed out here.
  CrResult result = ReadUserDefaults(*session, 0, &options);
  if (result != CR_OK) return result;
  result = CopyToBuffer(options.*field, buffer, length);
  if (result != CR_OK) return result;
  TraceLine(handle, "...%s - return OK", name);
  return CR_OK;
}

}  // namespace

extern "C" {

CRX_API uint16_t CrxGetUserCoversheet(CrxSession* session, char* buffer,
                                      short bufferLength) {
  return CopyDefault(session, "CrxGetUserCoversheet", buffer, bufferLength,
                     &MessageOptions::coversheet);
}

CRX_API uint16_t CrxGetUserFromname(CrxSession* session, char* buffer,
                                    short bufferLength) {
  return CopyDefault(session, "CrxGetUserFromname", buffer, bufferLength,
                     &MessageOptions::from);
}

}  // extern "C"
