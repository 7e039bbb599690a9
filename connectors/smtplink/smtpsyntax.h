// smtpsyntax: the address and option syntax of the SMTP gateway's message
// files: options in the subject and in a recipient address, a recipient's
// display name, organisation and fax number, the send time, and the sender
// of the FROM line.
//
//   smtplink::OptionVocabulary options =
//       smtplink::OptionVocabulary::FromDriverIni(driverIni);
//   smtplink::ApplySubjectOptions(options, message, &subject);
//   smtplink::ParseRecipient(options, service.ViaOut, value, &message);
//   smtplink::ParseSender(value, message.GetSender());
//
// Vocabulary.  Seven built-in names, accepted and canonical at once:
// "cover", "letter", "after", "offpeak", "preview", "FAX", "SMS"; then one
// alias per key of Driver.ini [SMTP fields] (key = accepted name, value =
// canonical name), keys read through a 260-byte list and values through
// 260-byte buffers.  When the section has no key, or a key has an empty
// value, option handling is off: no option is recognised and a recipient's
// display name is not split off (the administrator's switch to turn the
// syntax off).  Names are compared exactly; the canonical name selects the
// option by the first of the seven words it contains.
//
// Options.  Written as an introducer, a name and optionally "=value".  In
// the subject the introducers are '\' '/' '~', a value ends at a blank or
// an introducer, and the option's text is removed from the subject.  In an
// address the introducers are also ']' and ')', a value ends at '\' '/'
// '~' '@' '<' (not at a blank), and name and value are lower-cased before
// use.  A missing value is "YES".  Effects: cover -> CoverSheet and letter
// -> Letterhead (leading blanks removed, "<None>" when empty); after ->
// DateTime (ParseSendTime); offpeak -> OffPeak 1; preview -> Preview "NO"
// when the value contains "NO" ("no" in an address), else "YES"; FAX puts
// its value in place of the option; SMS is removed without effect.  The
// first name that is not an option ends the handling and stays in the
// text.
//
// Recipients.  ParseRecipient appends one CCorrespondent: Name the display
// name (trailing blanks kept), Via `viaOut`, Address the local part (the
// fax number), Domain, Organisation (from "(...)", "[...]", "\(...\)" or
// between the first two of '/' '~' '\'), copy type 0, address type 0;
// "fax=", "sms=" and "voice=" prefixes are dropped.
//   "John Smith (ACME) <0123456@gw>" -> Name "John Smith ", Organisation
//   "ACME", Address "0123456", Domain "gw".
// An address without '@' gives a recipient with empty Address and Domain.
//
// Send time.  "yy-mm-dd-hh:mm[:ss]", either half alone; years below 50
// are 20yy; every field missing or out of range (year 1970-2999, month
// 1-12, day 1-31, hour 0-23, minute and second 0-59) takes the current
// local value (platform::CurrentClock()).  The result is local time,
// daylight saving decided by the system.
//
// Sender.  ParseSender fills the sender with Name and FullAddress the
// display name, Via 27, Address and Comment the address text, Domain;
// copy type 0, address type 0:
//   "\"Jane Doe\" <jane@x>"  -> Name "Jane Doe", Address "Jane Doe <jane@x>",
//                               Domain "x>"
//   "jane@x (Jane Doe)"      -> Name "Jane Doe", Domain "x"
//   "jane@x"                 -> Name "jane", Domain "x"
// A text without '@' makes no sender: the record is left as it was and
// the result is false.
//
// Stateless apart from the caller's objects; safe between threads with
// separate objects.  Nothing here throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CCorrespondent;
class CMessage;

namespace smtplink {

class OptionVocabulary {
 public:
  // Built-ins only, handling on.
  OptionVocabulary();
  // Built-ins plus the [SMTP fields] aliases of `driverIni` (see the top).
  static OptionVocabulary FromDriverIni(const std::string& driverIni);
  // Built-ins plus the given (accepted, canonical) pairs, with the rules of
  // the section (no pair, or an empty canonical name: handling off).
  static OptionVocabulary FromAliases(
      const std::vector<std::pair<std::string, std::string>>& aliases);

  bool enabled() const { return enabled_; }
  // The canonical name of an accepted name, or "" when it is none.
  std::string Canonical(const std::string& name) const;
  // True when `name` is accepted and its canonical name holds an option
  // word (so applying it would do something).
  bool IsOption(const std::string& name) const;

 private:
  bool enabled_ = true;
  std::vector<std::string> accepted_;
  std::vector<std::string> canonical_;
};

// Applies the options of `subject` to the message and removes them from
// the subject (see the top).
void ApplySubjectOptions(const OptionVocabulary& options, CMessage* message,
                         std::string* subject);

// Parses one TO, CC or BCC value and appends the recipient; also applies
// the address's options to the message.
void ParseRecipient(const OptionVocabulary& options, int viaOut,
                    const std::string& value, CMessage* message);

// The send time of an "after" value, seconds since 1970 (see the top).
std::int64_t ParseSendTime(const std::string& value);

// Fills `sender` from a FROM value; false (sender unchanged) when the
// value holds no '@'.
bool ParseSender(const std::string& value, CCorrespondent* sender);

}  // namespace smtplink
