/*
 * Cuts gateway text apart and writes the pieces into a CMessage and its correspondents. Subject
 * and recipient options go through the same kind of loop: find an introducer, take the name and
 * value behind it, let ApplyOption set the message field, join the text around the gap and start
 * again. The loop ends when no introducer is left or a name is refused. A recipient first loses
 * quotes and prefixes, then its display name and organisation, then its options, and is divided at
 * '@' last. The sender is parsed on its own, without options. Nothing is kept between calls;
 * results live in the caller's objects.
 */
#include "connectors/smtplink/smtpsyntax.h"

#include <cstdlib>
#include <string_view>

#include "connectors/common/gatewaycommon.h"
#include "msgkit/correspondent.h"
#include "msgkit/message.h"
#include "msgkit/stringhelpers.h"
#include "platform/clock.h"
#include "platform/profile.h"

namespace smtplink {

namespace {

constexpr std::size_t npos = std::string::npos;

// The option words, in the order in which a canonical name is tested.
constexpr const char* kOptionWords[] = {"cover",   "letter", "after", "offpeak",
                                        "preview", "FAX",    "SMS"};

// The enumerators follow the order of kOptionWords, shifted by one because kNone takes 0. OptionOf
// casts the word's index plus 1, so "after" at index 2 becomes kAfter, 3; a word added or moved
// there must be added or moved here too.
enum class Option { kNone, kCover, kLetter, kAfter, kOffPeak, kPreview, kFax, kSms };

// The word may stand anywhere in the canonical name, and the earliest word of the array wins:
// "letter-cover" gives kCover. An empty name contains none of the words and gives kNone.
Option OptionOf(const std::string& canonical) {
  // The bound is the number of entries in kOptionWords and has to grow with the array.
  for (int i = 0; i < 7; ++i)
    if (canonical.find(kOptionWords[i]) != npos) return static_cast<Option>(i + 1);
  return Option::kNone;
}

// Characters that introduce an option in a subject and in an address.
constexpr std::string_view kSubjectIntroducers = "\\/~";
constexpr std::string_view kAddressIntroducers = "\\/~])";

std::string Lower(std::string text) { return msgkit::AnsiLower(text); }

using connectors::TrimBlanks;

// Text made of blanks alone gives "", which ApplyOption turns into "<None>". A leading tab is not
// a blank here and stays.
std::string LeadingBlanksRemoved(const std::string& text) {
  std::size_t first = text.find_first_not_of(' ');
  return first == npos ? "" : text.substr(first);
}

// The C library's atoi over a piece of text: blanks, a sign, digits.
int AtoI(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  // The limit on value is tested before each multiplication, so the largest result is 999999999,
  // which fits an int; further digits are ignored. Text without digits gives 0.
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && value < 100000000)
    value = value * 10 + (text[i++] - '0');
  return static_cast<int>(negative ? -value : value);
}

// Applies one option to the message.  `before` is the text in front of the
// option (the FAX option appends its value to it); `inAddress` selects the
// lower-case preview test.  False when the name is not an option.
bool ApplyOption(const OptionVocabulary& options, const std::string& name,
                 const std::string& value, bool inAddress, std::string* before,
                 CMessage* message) {
  // With option handling off Canonical returns "", so every name ends up as kNone and is refused.
  Option option = OptionOf(options.Canonical(name));
  switch (option) {
    case Option::kNone:
      return false;
    case Option::kCover:
    case Option::kLetter: {
      std::string text = LeadingBlanksRemoved(value);
      if (text.empty()) text = "<None>";
      (option == Option::kCover ? message->CoverSheet : message->Letterhead) = text;
      return true;
    }
    case Option::kAfter:
      // A bare "after" arrives with the value "YES", which holds neither ':' nor '-', so DateTime
      // becomes the current time.
      message->DateTime = ParseSendTime(value);
      return true;
    case Option::kOffPeak:
      message->OffPeak = 1;
      return true;
    case Option::kPreview:
      // Address values arrive lower-cased and subject values keep their case, hence the two
      // spellings of the word.
      message->Preview = value.find(inAddress ? "no" : "NO") != npos ? "NO" : "YES";
      return true;
    case Option::kFax:
      *before += value;
      return true;
    // Returning true without touching the message still makes the caller cut the option out and
    // look for the next one.
    case Option::kSms:
      return true;
  }
  return false;
}

// True when the text before the first of "([/~\<" is a name: not empty,
// and, lower-cased and trimmed, neither an option name nor "name=value"
// with an option name.  Never with option handling off.
bool BeginsWithName(const OptionVocabulary& options, const std::string& text) {
  if (!options.enabled()) return false;
  std::string head = text.substr(0, text.find_first_of("([/~\\<"));
  if (head.empty()) return false;
  // Canonical compares exactly, so the head is lower-cased and trimmed first; otherwise "Cover=x"
  // at the start of an address would pass for a display name.
  std::string word = TrimBlanks(Lower(head));
  // An alias counts as an option name here even when its canonical name holds none of the option
  // words; IsOption would answer false for it.
  if (!options.Canonical(word).empty()) return false;
  std::size_t equals = word.find('=');
  if (equals != npos && !options.Canonical(word.substr(0, equals)).empty()) return false;
  return true;
}

// The display name: the text before `at`, from behind its last '<'.
std::string NameBefore(const std::string& text, std::size_t at) {
  std::string name = text.substr(0, at);
  std::size_t open = name.rfind('<');
  return open == npos ? name : name.substr(open + 1);
}

// Splits a leading display name and organisation off the address.
void SplitNameAndOrganisation(const OptionVocabulary& options, std::string* address,
                              std::string* name, std::string* organisation) {
  // A reference to the caller's string: assigning to it shortens the address that ParseRecipient
  // goes on with.
  std::string& text = *address;
  if (!BeginsWithName(options, text)) return;
  if (text.find('@') == npos) return;
  std::size_t at = text.find_first_of("<([/~\\");
  if (at == npos) return;
  char c = text[at];
  if (c == '(' || c == '[') {
    // For "John Smith (ACME) <0123456@gw>" the opener is at 11 and the closer at 16, so the
    // organisation is the 4 characters from 12, "ACME", and the address becomes " <0123456@gw>".
    // Either kind of closer ends either kind of opener.
    std::size_t closer = text.find_first_of(")]", at + 1);
    if (closer == npos) return;
    std::size_t end = closer;
    // An escaped closer leaves its '\' as the last character of the organisation; it is dropped
    // here.
    if (end > at + 1 && text[end - 1] == '\\') --end;
    *organisation = text.substr(at + 1, end - at - 1);
    *name = NameBefore(text, at);
    text = text.substr(closer + 1);
    return;
  }
  if (c == '<') {
    *name = text.substr(0, at);
    // The '<' stays at the front of the address; ParseRecipient removes it when it takes the local
    // part.
    text = text.substr(at);
    return;
  }
  // In "\(ACME\)" the match is the '\' and the bracket follows it, so the organisation starts two
  // characters on, not one.
  if (c == '\\' && at + 1 < text.size() && (text[at + 1] == '(' || text[at + 1] == '[')) {
    std::size_t closer = text.find_first_of(")]", at + 2);
    if (closer == npos) return;
    std::size_t end = closer;
    if (end > at + 2 && text[end - 1] == '\\') --end;
    *organisation = text.substr(at + 2, end - at - 2);
    *name = NameBefore(text, at);
    text = text.substr(closer + 1);
    return;
  }
  // '/', '~', or a '\' that escapes no bracket.
  std::string rest = text.substr(at + 1);
  // A second name behind the separator is the organisation: "John/ACME <0123@gw>" gives "John",
  // "ACME " and the address "<0123@gw>". When an option follows instead, as in
  // "John/cover=x/0123@gw", the address keeps its separator so that the option loop finds
  // "/cover=x".
  if (BeginsWithName(options, rest)) {
    *name = NameBefore(text, at);
    // "a@b/c" has nothing behind the '/' that could end an organisation, so the name becomes "a@b"
    // and the address stays whole.
    std::size_t next = rest.find_first_of("/~\\@<");
    if (next == npos) return;  // the name is set; the address stays
    *organisation = rest.substr(0, next);
    text = rest.substr(next);
    return;
  }
  *name = text.substr(0, at);
  text = text.substr(at);
}

// True when the first of "[(\/~])" in the text is followed by the name of
// an option (up to '=', blank, '\', '/', '~', '@' or the end).
bool BeginsWithOption(const OptionVocabulary& options, const std::string& text) {
  std::size_t at = text.find_first_of("[(\\/~])");
  if (at == npos) return false;
  std::string rest = text.substr(at + 1);
  std::string name = rest.substr(0, rest.find_first_of("= \\/~@"));
  return options.IsOption(Lower(name));
}

// Removes every occurrence of `word` from the text.
void RemoveAll(std::string& text, std::string_view word) {
  // Each round shortens the text, which ends the loop; `word` must not be empty, since an empty
  // word would be found forever.
  for (std::size_t at = text.find(word); at != npos; at = text.find(word, at))
    text.erase(at, word.size());
}

}  // namespace

// ---------------------------------------------------------------- vocabulary

OptionVocabulary::OptionVocabulary() {
  // accepted_ and canonical_ are parallel: the same index in both describes one name, so they have
  // to be filled together.
  for (const char* word : kOptionWords) {
    accepted_.emplace_back(word);
    canonical_.emplace_back(word);
  }
}

// Aliases are added behind the built-in names and Canonical returns the first match, so an alias
// cannot redefine a built-in name, and of two equal keys the earlier counts. One empty canonical
// name turns handling off for the whole vocabulary, built-ins included.
OptionVocabulary OptionVocabulary::FromAliases(
    const std::vector<std::pair<std::string, std::string>>& aliases) {
  OptionVocabulary vocabulary;
  if (aliases.empty()) vocabulary.enabled_ = false;
  for (const auto& [accepted, canonical] : aliases) {
    if (canonical.empty()) vocabulary.enabled_ = false;
    vocabulary.accepted_.push_back(accepted);
    vocabulary.canonical_.push_back(canonical);
  }
  return vocabulary;
}

OptionVocabulary OptionVocabulary::FromDriverIni(const std::string& driverIni) {
  std::vector<std::pair<std::string, std::string>> aliases;
  // The default "" makes a key without a value look like an empty canonical name, which
  // FromAliases takes as the switch to turn handling off.
  for (const std::string& key : platform::ProfileKeys(driverIni, "SMTP fields", 260))
    aliases.emplace_back(key,
                         platform::ReadProfileString(driverIni, "SMTP fields", key, "", 260));
  return FromAliases(aliases);
}

std::string OptionVocabulary::Canonical(const std::string& name) const {
  if (!enabled_) return "";
  for (std::size_t i = 0; i < accepted_.size(); ++i)
    if (accepted_[i] == name) return canonical_[i];
  return "";
}

bool OptionVocabulary::IsOption(const std::string& name) const {
  return OptionOf(Canonical(name)) != Option::kNone;
}

// ---------------------------------------------------------------- subject

void ApplySubjectOptions(const OptionVocabulary& options, CMessage* message,
                         std::string* subject) {
  if (message == nullptr || subject == nullptr || !options.enabled()) return;
  std::string& text = *subject;
  // Every round that goes on removes one introducer, and an option's value cannot contain one, so
  // the loop ends. "hi \cover=Std there" has its introducer at 3 and the option's end at 13; it
  // sets CoverSheet to "Std" and leaves "hi  there" with both blanks.
  for (;;) {
    std::size_t intro = text.find_first_of(kSubjectIntroducers);
    if (intro == npos) return;
    std::string rest = text.substr(intro + 1);
    std::size_t stop = rest.find_first_of("= \\/~");
    std::string name;
    std::string value = "YES";
    std::size_t end;  // end of the option's text in `text`
    if (stop == npos) {
      name = rest;
      end = text.size();
    } else if (rest[stop] == '=') {
      name = rest.substr(0, stop);
      std::size_t valueEnd = rest.find_first_of(" \\/~", stop + 1);
      if (valueEnd == npos) valueEnd = rest.size();
      value = rest.substr(stop + 1, valueEnd - stop - 1);
      end = intro + 1 + valueEnd;
    } else {
      name = rest.substr(0, stop);
      end = intro + 1 + stop;
    }
    std::string before = text.substr(0, intro);
    // The name is passed in its own case. In "1/2 price" the name "2" is refused, so the subject
    // stays as it is, along with whatever options stand further on.
    if (!ApplyOption(options, name, value, /*inAddress=*/false, &before, message)) return;
    text = before + text.substr(end);
  }
}

// ---------------------------------------------------------------- recipient

void ParseRecipient(const OptionVocabulary& options, int viaOut,
                    const std::string& value, CMessage* message) {
  if (message == nullptr) return;
  std::string address;
  address.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '"') continue;
    // A doubled backslash becomes a single one, so that it can act as an introducer or an escape;
    // quotes are dropped by the line above.
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
    address.push_back(value[i]);
  }

  // Six characters are enough for the longest prefix, "voice=", at the very start, or for "fax="
  // behind up to two other characters.
  std::string head = Lower(address.substr(0, 6));
  if (head.find("fax=") != npos || head.find("sms=") != npos ||
      head.find("voice=") != npos) {
    // Each prefix ends in '=', so one found within six characters has its letters in the first
    // five; lower-casing those is enough for RemoveAll, and the case of a name further on is kept.
    address = Lower(address.substr(0, 5)) + address.substr(std::min<std::size_t>(5, address.size()));
    RemoveAll(address, "fax=");
    RemoveAll(address, "sms=");
    RemoveAll(address, "voice=");
  }

  address = TrimBlanks(address);
  std::string name;
  std::string organisation;
  // The name has to go before the option loop runs, because the loop joins the text on both sides
  // of an option: "John/cover=x/0123@gw" would otherwise end as "John0123@gw".
  SplitNameAndOrganisation(options, &address, &name, &organisation);

  while (options.enabled()) {
    std::size_t intro = address.find_first_of(kAddressIntroducers);
    if (intro == npos) break;
    std::string rest = address.substr(intro + 1);
    std::size_t stop = rest.find_first_of("= \\/~@");
    if (stop == npos) break;
    std::string optionName = rest.substr(0, stop);
    std::string optionValue = "YES";
    std::size_t end;  // the character that ended the option's text
    if (rest[stop] == '=') {
      std::size_t valueEnd = rest.find_first_of("\\/~@<", stop + 1);
      if (valueEnd == npos) valueEnd = rest.size();
      optionValue = rest.substr(stop + 1, valueEnd - stop - 1);
      end = intro + 1 + valueEnd;
    } else {
      end = intro + 1 + stop;
    }
    // A copy, so that a refused option leaves the address as it was; the FAX option adds its value
    // to this copy.
    std::string before = address.substr(0, intro);
    if (!ApplyOption(options, Lower(optionName), Lower(optionValue),
                     /*inAddress=*/true, &before, message))
      break;
    std::string result = before + address.substr(end);
    // A separator left behind an option that no further option follows is
    // dropped, as long as the address keeps its '@'.
    if (before.size() < result.size() && !BeginsWithOption(options, result)) {
      // After "/cover=x" is cut from "/cover=x/0123@gw", the leftover '/' goes and "0123@gw"
      // remains. When a fax option gives "0123@gw" directly, the character behind `before` is the
      // '@' itself, and the test below keeps it.
      std::string without = result;
      without.erase(before.size(), 1);
      if (without.find('@') != npos) result = without;
    }
    address = result;
  }

  std::string local;
  std::string domain;
  std::size_t at = address.find('@');
  if (at != npos) {
    std::string after = address.substr(at + 1);
    domain = after.substr(0, after.find_first_of("> \\/~("));
    local = address.substr(0, at);
    std::size_t cut = local.rfind('<');
    // Without a '<' the local part starts behind the last blank: "John 0123@gw" gives "0123".
    if (cut == npos) cut = local.rfind(' ');
    if (cut != npos) local = local.substr(cut + 1);
  }

  auto* recipient = new CCorrespondent;
  recipient->PutCorrespondent(name, static_cast<MVIA>(viaOut), local, "", domain, "",
                              "", "", "", COPY_TO, "", "", "",
                              static_cast<ADRESSTYPE>(0));
  recipient->Organisation = organisation;
  message->AddRecipient(recipient);
}

// ---------------------------------------------------------------- send time

std::int64_t ParseSendTime(const std::string& value) {
  // -1 lies outside every range checked below, so a field that is never set takes the current
  // value.
  int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;

  std::size_t colon = value.find(':');
  if (colon != npos) {
    // At most two characters before the first ':' are read: in "05-12-24-18:30" the colon is at 11
    // and the hour is "18". An empty piece reads as 0, so "18:" means minute 0.
    if (colon == 1) hour = AtoI(value.substr(0, 1));
    else if (colon >= 2) hour = AtoI(value.substr(colon - 2, 2));
    std::size_t colon2 = value.find(':', colon + 1);
    if (colon2 != npos) {
      minute = AtoI(value.substr(colon + 1, colon2 - colon - 1));
      second = AtoI(value.substr(colon2 + 1, 2));
    } else {
      minute = AtoI(value.substr(colon + 1, 2));
    }
  }

  std::size_t dash = value.find('-');
  if (dash != npos) {
    if (dash == 1) year = AtoI(value.substr(0, 1));
    else if (dash >= 2) year = AtoI(value.substr(dash - 2, 2));
    // "05" becomes 2005, and so does "2005", of which just the last two digits are read. A leading
    // '-' leaves the year unset.
    if (dash >= 1 && year >= 0 && year < 50) year += 2000;
    std::size_t dash2 = value.find('-', dash + 1);
    if (dash2 != npos) {
      month = AtoI(value.substr(dash + 1, dash2 - dash - 1));
      day = AtoI(value.substr(dash2 + 1, 2));
    }
  }

  // The clock is read once, so all the fields filled in come from the same moment: "18:30" means
  // today at 18:30 with the current second.
  platform::LocalTime now = platform::ToLocalTime(platform::CurrentClock().Now());
  if (year < 1970 || year > 2999) year = now.year;
  if (month < 1 || month > 12) month = now.month;
  if (day < 1 || day > 31) day = now.day;
  if (hour < 0 || hour > 23) hour = now.hour;
  if (minute < 0 || minute > 59) minute = now.minute;
  if (second < 0 || second > 59) second = now.second;
  return platform::FromLocalTime(year, month, day, hour, minute, second);
}

// ---------------------------------------------------------------- sender

bool ParseSender(const std::string& value, CCorrespondent* sender) {
  if (sender == nullptr) return false;
  std::string display;
  std::string address = value;
  std::string domain;

  std::size_t open = value.find('<');
  if (open != npos) {
    std::string head = value.substr(0, open);
    // The display name comes from the quotes alone: without any it stays empty, and with a single
    // one it runs from there to the '<'.
    std::size_t first = head.find('"');
    if (first != npos) {
      std::size_t last = head.rfind('"');
      display = last > first ? head.substr(first + 1, last - first - 1)
                             : head.substr(first + 1);
    }
    address.clear();
    for (char c : value)
      if (c != '"') address.push_back(c);
    std::size_t at = address.find('@');
    if (at == npos) return false;
    domain = address.substr(at + 1);
  } else {
    std::size_t paren = value.find('(');
    std::size_t close = value.rfind(')');
    std::size_t at = value.find('@');
    // Both brackets are needed in this order; with one missing the value is treated as a plain
    // address. In "jane@x (Jane Doe)" the domain ends at the blank, which gives "x".
    if (paren != npos && close != npos && close > paren) {
      display = value.substr(paren + 1, close - paren - 1);
      if (at == npos) return false;
      std::string after = value.substr(at + 1);
      domain = after.substr(0, after.find_first_of(" ("));
    } else {
      if (at == npos) return false;
      display = value.substr(0, at);
      domain = value.substr(at + 1);
    }
  }
  // The sender is written here and nowhere earlier, so each return of false above leaves it
  // unchanged.
  sender->PutCorrespondent(display, MVIA_SMTP, address, "", domain, "", address, "",
                           display, static_cast<COPYTYPE>(3), "", "", "",
                           static_cast<ADRESSTYPE>(0));
  return true;
}

}  // namespace smtplink
