// The address and option syntax of gateway files: recipients, subject
// options, the send time, the sender, and the option vocabulary.
#include "connectors/smtplink/smtpsyntax.h"

#include <gtest/gtest.h>

#include "msgkit/message.h"
#include "platform/clock.h"
#include "testsupport/testsupport.h"

namespace {

using smtplink::OptionVocabulary;

// The aliases the connector list writes by default.
OptionVocabulary DefaultAliases() {
  // Each pair is an alias and the option word it stands for. The first five are also those of
  // kDefaultFields in smtpfixture.h; the fx cases below depend on the sixth.
  return OptionVocabulary::FromAliases({{"cov", "cover"},
                                        {"coversheet", "cover"},
                                        {"let", "letter"},
                                        {"letterhead", "letter"},
                                        {"time", "after"},
                                        {"fx", "FAX"},
                                        {"pv", "preview"}});
}

// A fixed "now" for send times: 2024-03-05 10:20:30 local time.
class FixedNow {
 public:
  // The clock is registered by address, so a FixedNow must stay in scope for as long as the test
  // parses times.
  FixedNow() : clock_(platform::FromLocalTime(2024, 3, 5, 10, 20, 30)) {
    platform::SetCurrentClock(&clock_);
  }
  // Clears the global pointer while clock_ still exists, since members are destroyed after this
  // body has run.
  ~FixedNow() { platform::SetCurrentClock(nullptr); }

 private:
  platform::FakeClock clock_;
};

// An address and what it must give. The fields up to domain belong to the recipient, local being
// the part kept as its Address; those from cover on are set on the message as a whole.
struct RecipientCase {
  const char* address;
  const char* name;
  const char* organisation;
  const char* local;
  const char* domain;
  const char* cover;
  const char* letterhead;
  const char* preview;
  int offPeak;
};

TEST(ParseRecipient, SplitsNameOrganisationOptionsAndNumber) {
  // Between slashes the first plain part is the name and the next the organisation, while a part
  // of digits is the number: "Ann Lee/let=Blue/555" gives Ann Lee and 555. "John
  // Smith/ACME/cover=c1" has no number, so its Address is empty. An unknown word at the start, as
  // in "/noopt/cover=x", leaves everything before the '@' whole, and the cover after it is not
  // applied. Blanks before a bracket stay in the name.
  const RecipientCase cases[] = {
      {"John Smith (ACME) <0123456@gw.example>", "John Smith ", "ACME", "0123456",
       "gw.example", "", "", "", 0},
      {"John Smith/ACME/cover=c1@gw.example", "John Smith", "ACME", "", "gw.example", "c1",
       "", "", 0},
      {"fax=0123456@gw.example", "", "", "0123456", "gw.example", "", "", "", 0},
      {"FAX=0123456@gw.example", "", "", "0123456", "gw.example", "", "", "", 0},
      {"voice=0123456@gw.example", "", "", "0123456", "gw.example", "", "", "", 0},
      {"/cov=Cover2/preview@gw.example", "", "", "", "gw.example", "cover2", "", "YES", 0},
      {"/preview=NO@gw.example", "", "", "", "gw.example", "", "", "NO", 0},
      {"/offpeak@gw.example", "", "", "", "gw.example", "", "", "", 1},
      {"/offpeak/0123@gw.example", "", "", "0123", "gw.example", "", "", "", 1},
      {"/noopt/cover=x@gw.example", "", "", "/noopt/cover=x", "gw.example", "", "", "", 0},
      {"\"Ann Lee\" [Sales] <555@gw.example>", "Ann Lee ", "Sales", "555", "gw.example", "",
       "", "", 0},
      {"Ann\\\\(Sales\\\\)@gw.example", "Ann", "Sales", "", "gw.example", "", "", "", 0},
      {"Ann <555@gw.example>", "Ann ", "", "555", "gw.example", "", "", "", 0},
      {"Ann Lee/let=Blue/555@gw.example", "Ann Lee", "", "555", "gw.example", "",
       "blue", "", 0},
      {"/fx=5551234@gw.example", "", "", "5551234", "gw.example", "", "", "", 0},
      {"Ann Lee", "", "", "", "", "", "", "", 0},  // no '@': no number
      {"  Ann <555@gw.example>  ", "Ann ", "", "555", "gw.example", "", "", "", 0},
  };
  for (const RecipientCase& c : cases) {
    CMessage message;
    smtplink::ParseRecipient(DefaultAliases(), MVIA_FAXSERVER, c.address, &message);
    // Even an address without '@' adds a recipient, with all its fields empty, so this count holds
    // for every case.
    ASSERT_EQ(message.GetRecipientCount(), 1) << c.address;
    const CCorrespondent& to = *message.Recipients.front();
    EXPECT_EQ(to.Name, c.name) << c.address;
    EXPECT_EQ(to.Organisation, c.organisation) << c.address;
    EXPECT_EQ(to.Address, c.local) << c.address;
    EXPECT_EQ(to.Domain, c.domain) << c.address;
    EXPECT_EQ(to.Via, MVIA_FAXSERVER) << c.address;
    EXPECT_EQ(to.CopyType, COPY_TO) << c.address;
    EXPECT_EQ(static_cast<int>(to.AddressType), 0) << c.address;
    // Option values from an address are put in lower case, Cover2 giving cover2. Those from a
    // subject keep their case, as the subject test shows.
    EXPECT_EQ(message.CoverSheet, c.cover) << c.address;
    EXPECT_EQ(message.Letterhead, c.letterhead) << c.address;
    EXPECT_EQ(message.Preview, c.preview) << c.address;
    EXPECT_EQ(message.OffPeak, c.offPeak) << c.address;
  }
}

TEST(ParseRecipient, SendTimeOption) {
  // Needed because the second case has no date and the first two have no seconds: 23:30 becomes
  // 2024-03-05 23:30:30. The third gives every part, and reaches the option through the alias
  // time.
  FixedNow now;
  struct Case {
    const char* address;
    std::int64_t expected;
  } cases[] = {
      {"/after=00-12-31-23:30@gw", platform::FromLocalTime(2000, 12, 31, 23, 30, 30)},
      {"/after=23:30@gw", platform::FromLocalTime(2024, 3, 5, 23, 30, 30)},
      {"/time=25-01-02-08:05:07@gw", platform::FromLocalTime(2025, 1, 2, 8, 5, 7)},
  };
  for (const Case& c : cases) {
    CMessage message;
    smtplink::ParseRecipient(DefaultAliases(), MVIA_FAXSERVER, c.address, &message);
    EXPECT_EQ(message.DateTime, c.expected) << c.address;
  }
}

TEST(ParseRecipient, OptionsOffLeaveTheAddressWhole) {
  // No key in [SMTP fields], or one key with an empty value: no option is
  // recognised, not even a built-in one, and no display name is split.
  for (const OptionVocabulary& off :
       {OptionVocabulary::FromAliases({}),
        OptionVocabulary::FromAliases({{"cov", "cover"}, {"broken", ""}})}) {
    // The second vocabulary has a good alias for cover, yet the one empty value switches off the
    // whole set.
    EXPECT_FALSE(off.enabled());
    CMessage message;
    smtplink::ParseRecipient(off, MVIA_FAXSERVER, "Ann/ACME/cover=x/555@gw", &message);
    const CCorrespondent& to = *message.Recipients.front();
    EXPECT_EQ(to.Name, "");
    EXPECT_EQ(to.Organisation, "");
    // Everything before the '@' stays in Address. With options on, the similar "John
    // Smith/ACME/cover=c1" above is split into name, organisation and cover.
    EXPECT_EQ(to.Address, "Ann/ACME/cover=x/555");
    EXPECT_EQ(message.CoverSheet, "");
  }
}

// Only the option itself is cut out, so the blanks on both sides remain: "Invoice /cover=Standard
// /letter" leaves two blanks after Invoice. Backslash and tilde start an option as well as a
// slash. Reading stops at the first unknown word, so in "Price /cover=A /x /letter" the letter
// option is neither applied nor removed. A fax option is replaced by its value instead of
// vanishing.
TEST(ApplySubjectOptions, RemovesAppliedOptions) {
  // A cover option with nothing after its equals sign gives "<None>", and a bare letter gives YES.
  // For preview only the exact value NO means no; "no" in lower case gives YES.
  struct Case {
    const char* subject;
    const char* rest;
    const char* cover;
    const char* letterhead;
    const char* preview;
  } cases[] = {
      {"Invoice /cover=Standard /letter", "Invoice  ", "Standard", "YES", ""},
      {"Report /preview=NO", "Report ", "", "", "NO"},
      {"Report /preview=no", "Report ", "", "", "YES"},
      {"Plan /cover=", "Plan ", "<None>", "", ""},
      {"Q3 \\let=Blue~cov=Red end", "Q3  end", "Red", "Blue", ""},
      {"a/b and more", "a/b and more", "", "", ""},  // "b" is no option
      {"Price /cover=A /x /letter", "Price  /x /letter", "A", "", ""},
      {"Fax /fx=0123 now", "Fax 0123 now", "", "", ""},
      {"SUBJECT:x", "SUBJECT:x", "", "", ""},
  };
  for (const Case& c : cases) {
    CMessage message;
    // The subject is changed in place, so the case's own text is kept apart for the failure
    // messages.
    std::string subject = c.subject;
    smtplink::ApplySubjectOptions(DefaultAliases(), &message, &subject);
    EXPECT_EQ(subject, c.rest) << c.subject;
    EXPECT_EQ(message.CoverSheet, c.cover) << c.subject;
    EXPECT_EQ(message.Letterhead, c.letterhead) << c.subject;
    EXPECT_EQ(message.Preview, c.preview) << c.subject;
  }
}

// Each part is judged on its own. In "03-13-40-12:00" month 13 and day 40 are out of range and
// become 3 and 5, while year 2003 and 12:00 are kept and the missing seconds become 30. Single
// digits are accepted, as in "24-7-4".
TEST(ParseSendTime, FillsMissingAndWrongPartsFromNow) {
  FixedNow now;
  struct Case {
    const char* value;
    int year, month, day, hour, minute, second;
  } cases[] = {
      {"00-12-31-23:30", 2000, 12, 31, 23, 30, 30},
      {"23:30", 2024, 3, 5, 23, 30, 30},
      {"9:05", 2024, 3, 5, 9, 5, 30},
      {"24-7-4-01:02:03", 2024, 7, 4, 1, 2, 3},
      {"99-01-02", 2024, 1, 2, 10, 20, 30},   // a year of 50 or more: this year
      {"25:61", 2024, 3, 5, 10, 20, 30},      // out of range: now
      {"", 2024, 3, 5, 10, 20, 30},
      {"03-13-40-12:00", 2003, 3, 5, 12, 0, 30},
  };
  for (const Case& c : cases)
    EXPECT_EQ(smtplink::ParseSendTime(c.value),
              platform::FromLocalTime(c.year, c.month, c.day, c.hour, c.minute, c.second))
        << c.value;
}

// The name comes from the quoted text, from the parentheses after the address, or from the part
// before the '@' when the address stands alone. A display name without quotes gives no name. The
// domain ends at a blank but not at a closing angle bracket, hence "example.org>".
TEST(ParseSender, ReadsTheThreeForms) {
  struct Case {
    const char* from;
    const char* name;
    const char* address;
    const char* domain;
  } cases[] = {
      {"\"Jane Doe\" <jane@example.org>", "Jane Doe", "Jane Doe <jane@example.org>",
       "example.org>"},
      {"jane@example.org (Jane Doe)", "Jane Doe", "jane@example.org (Jane Doe)",
       "example.org"},
      {"Jane <jane@example.org>", "", "Jane <jane@example.org>", "example.org>"},
      {"jane@example.org", "jane", "jane@example.org", "example.org"},
  };
  for (const Case& c : cases) {
    CCorrespondent sender;
    ASSERT_TRUE(smtplink::ParseSender(c.from, &sender)) << c.from;
    EXPECT_EQ(sender.Name, c.name) << c.from;
    // FullAddress repeats the name, not the address, and Comment repeats the address. In a fetched
    // mail with a subject the comment is then replaced by it.
    EXPECT_EQ(sender.FullAddress, c.name) << c.from;
    EXPECT_EQ(sender.Address, c.address) << c.from;
    EXPECT_EQ(sender.Comment, c.address) << c.from;
    EXPECT_EQ(sender.Domain, c.domain) << c.from;
    EXPECT_EQ(sender.Via, MVIA_SMTP) << c.from;
    EXPECT_EQ(sender.CopyType, COPY_TO) << c.from;
    EXPECT_EQ(static_cast<int>(sender.AddressType), 0) << c.from;
  }
}

TEST(ParseSender, WithoutAtSignLeavesTheSender) {
  for (const char* from : {"jane", "Jane Doe <jane>", "(Jane) jane"}) {
    CCorrespondent sender;
    // Set beforehand to show that a refused sender is not partly filled in. Angle brackets or
    // parentheses alone do not make an address.
    sender.Name = "before";
    EXPECT_FALSE(smtplink::ParseSender(from, &sender)) << from;
    EXPECT_EQ(sender.Name, "before") << from;
  }
}

TEST(OptionVocabulary, ReadsTheAliasesOfDriverIni) {
  testsupport::TempDir dir;
  const std::string ini = dir.file("Driver.ini");
  testsupport::WriteFile(ini, "[SMTP fields]\r\nCouv=cover\r\ndelai=after\r\n");
  OptionVocabulary read = OptionVocabulary::FromDriverIni(ini);
  EXPECT_TRUE(read.enabled());
  EXPECT_EQ(read.Canonical("Couv"), "cover");
  // A name that is neither an alias nor an option word gives an empty string.
  EXPECT_EQ(read.Canonical("couv"), "");  // names compare exactly
  // The built-in words stay valid without being listed, as long as the section has made the
  // vocabulary enabled.
  EXPECT_EQ(read.Canonical("preview"), "preview");
  EXPECT_TRUE(read.IsOption("delai"));

  testsupport::WriteFile(ini, "[SMTP fields]\r\nodd=nothing\r\n");
  OptionVocabulary odd = OptionVocabulary::FromDriverIni(ini);
  // Canonical returns the target of an alias as written, without checking it; only IsOption asks
  // whether that target is an option word.
  EXPECT_EQ(odd.Canonical("odd"), "nothing");
  EXPECT_FALSE(odd.IsOption("odd"));  // names no option word

  testsupport::WriteFile(ini, "[General]\r\nx=1\r\n");
  // An ini file without the section and a missing ini file both leave options off rather than
  // falling back to the built-in words.
  EXPECT_FALSE(OptionVocabulary::FromDriverIni(ini).enabled());
  EXPECT_FALSE(OptionVocabulary::FromDriverIni(dir.file("missing.ini")).enabled());
}

}  // namespace
