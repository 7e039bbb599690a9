/*
 * Turns address texts into correspondent records with ParseAddress and checks that WrittenAddress
 * builds the expected path from the same record. Each table row holds one text with its settings,
 * the record fields that should come out and the written form, so one parameterised test covers
 * both directions. Two plain tests add what the table leaves out: the comma flag with the split
 * name parts, and the container added to a path.
 */
#include "connectors/exclink/exchaddress.h"

#include <gtest/gtest.h>

#include "msgkit/correspondent.h"
#include "msgkit/message.h"

namespace {

using exclink::AddressSettings;
using exclink::ParseAddress;

// The rows below fill these members by position, so a member added or moved here has to be added
// or moved in each row too.
struct AddressCase {
  const char* text;
  int copyType;
  int msFormat;
  int nameOrder;
  // What the record holds; `via` -1 when the text yields no address.
  int via;
  const char* name;
  const char* address;
  const char* site;
  const char* path;
  const char* organisation;
  const char* display;
  const char* extra;
  const char* route;
  const char* written;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.text; }

class AddressForms : public ::testing::TestWithParam<AddressCase> {};

TEST_P(AddressForms, TextBecomesRecordAndIsWrittenBack) {
  const AddressCase& c = GetParam();
  CMessage message;
  AddressSettings settings;
  settings.msFormat = c.msFormat;
  settings.nameOrder = c.nameOrder;
  int comma = -1;
  const bool taken = ParseAddress(c.text, &message, c.copyType, settings, &comma);
  // A refused text must leave the message as it was: no recipient added and no sender address set.
  // The early return also keeps the remaining columns of such a row from being compared.
  if (c.via == -1) {
    EXPECT_FALSE(taken);
    EXPECT_EQ(message.GetRecipientCount(), 0);
    EXPECT_EQ(message.GetSender()->Address, "");
    return;
  }
  ASSERT_TRUE(taken);
  CCorrespondent* record = message.GetSender();
  // The sender copy fills the message's sender in place, while another copy type adds exactly one
  // recipient. The head has to be set before GetNextRecipient can return it.
  if (c.copyType != exclink::kSenderCopy) {
    ASSERT_EQ(message.GetRecipientCount(), 1);
    message.SetRecipientHead();
    record = message.GetNextRecipient();
  }
  EXPECT_EQ(static_cast<int>(record->Via), c.via);
  EXPECT_EQ(record->Name, c.name);
  EXPECT_EQ(record->Address, c.address);
  EXPECT_EQ(record->PostOffice, c.site);
  EXPECT_EQ(record->Domain, c.path);
  EXPECT_EQ(record->Network, c.organisation);
  EXPECT_EQ(record->FullAddress, c.display);
  EXPECT_EQ(record->Organisation, c.extra);
  EXPECT_EQ(record->AddrNum, c.route);
  EXPECT_EQ(record->AddressType, ADRESS_PLAIN);
  EXPECT_EQ(exclink::WrittenAddress(*record, 0, c.msFormat), c.written);
}

// Four rows share this text and differ only in their settings. Copy type 3 gives the bare alias
// JSMITH as name; copy type 0 gives "John Smith[JSMITH]" with name order 1 and "Smith
// John[JSMITH]" with 0. With msFormat 1 the path is split into site LONDON and organisation ACME,
// and the path field stays empty.
constexpr const char* kJohn = "EX:/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH/DN=John Smith";

INSTANTIATE_TEST_SUITE_P(
    Cases, AddressForms,
    ::testing::Values(
        AddressCase{kJohn, 3, 0, 0, 10, "JSMITH", "JSMITH", "", "/O=ACME/OU=LONDON", "",
                    "John Smith", "", "", "/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH"},
        AddressCase{kJohn, 0, 0, 1, 10, "John Smith[JSMITH]", "JSMITH", "",
                    "/O=ACME/OU=LONDON", "", "John Smith", "", "",
                    "/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH"},
        AddressCase{kJohn, 0, 0, 0, 10, "Smith John[JSMITH]", "JSMITH", "",
                    "/O=ACME/OU=LONDON", "", "John Smith", "", "",
                    "/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH"},
        AddressCase{kJohn, 3, 1, 0, 10, "JSMITH", "JSMITH", "LONDON", "", "ACME", "John Smith",
                    "", "", "/O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH"},
        AddressCase{"/o=acme/ou=london/cn=jsmith", 3, 0, 0, 10, "jsmith", "jsmith", "",
                    "/o=acme/ou=london", "", "", "", "", "/o=acme/ou=london/CN=RECIPIENTS/CN=jsmith"},
        AddressCase{"/O=A/OU=S/CN=Users/CN=kim/DN='Kim Li'", 3, 0, 0, 10, "kim", "kim", "",
                    "/O=A/OU=S/CN=Users", "", "Kim Li", "", "", "/O=A/OU=S/CN=Users/CN=kim"},
        AddressCase{"X400:/O=A/OU=S/CN=kim", 3, 0, 0, 10, "kim", "kim", "", "X400/O=A/OU=S", "",
                    "", "", "", "X400/O=A/OU=S/CN=RECIPIENTS/CN=kim"},
        AddressCase{"FAX:Ann~0123/DN=Ann", 0, 0, 0, 23, "Ann", "0123", "", "", "", "Ann", "", "",
                    "0123"},
        // Without "/DN=" the address ends at the text's end.
        AddressCase{"FAX:Ann~0123", 0, 0, 0, 23, "Ann", "0123", "", "", "", "Ann", "", "",
                    "0123"},
        AddressCase{"FAX:Ann~0123", 3, 0, 0, 10, "Ann", "0123", "", "", "", "Ann", "", "",
                    "0123"},
        AddressCase{"FAX:Bob~Acme~0123/DN=Bob", 0, 0, 0, 23, "Bob", "0123", "", "", "", "Bob",
                    "Acme", "", "0123"},
        AddressCase{"FAX:Bob~x~Acme~0123/DN=Bob", 0, 0, 0, 23, "Bob", "0123", "", "", "", "Bob",
                    "Acme", "", "0123"},
        AddressCase{"FAX:Bob~x~Acme~Sales~0123", 0, 0, 0, 23, "Bob", "0123", "", "", "", "Bob",
                    "Acme~Sales", "", "0123"},
        AddressCase{"FAX:Ann~0123/DN=Ann/RN=R1", 0, 0, 0, 23, "Ann", "0123", "", "", "", "Ann",
                    "", "R1", "0123"},
        AddressCase{"SMTP:bob@acme.com/DN=Bob", 0, 0, 0, 23, "bob", "acme.com", "", "acme.com",
                    "", "bob", "", "", "acme.com/CN=RECIPIENTS/CN=acme.com"},
        AddressCase{"SMTP:bob@acme.com", 0, 0, 0, 23, "bob", "acme.com", "", "acme.com", "",
                    "bob", "", "", "acme.com/CN=RECIPIENTS/CN=acme.com"},
        AddressCase{"SMTP:bob@acme.com [Sales]/DN=Bob", 0, 0, 0, 23, "bob", "acme.com [Sales]",
                    "", "acme.com [Sales]", "", "bob", "Sales", "",
                    "acme.com [Sales]/CN=RECIPIENTS/CN=acme.com [Sales]"},
        AddressCase{"a@b@c.com/DN=x", 0, 0, 0, 23, "a", "c.com", "", "", "", "a", "b", "",
                    "c.com"},
        AddressCase{"Nothing", 0, 0, 0, -1, "", "", "", "", "", "", "", "", ""},
        AddressCase{"FAX:", 3, 0, 0, -1, "", "", "", "", "", "", "", "", ""}));

// The part before the comma goes to Ext1 and the part after it to Ext2, without the blank between
// them. The name is then put together from both parts and the alias in brackets.
TEST(AddressForms, DisplayNameWithCommaSetsTheCommaFlag) {
  CMessage message;
  int comma = -1;
  ASSERT_TRUE(ParseAddress("/O=A/OU=S/CN=RECIPIENTS/CN=JS/DN=Smith, John", &message, 1,
                           AddressSettings{}, &comma));
  message.SetRecipientHead();
  CCorrespondent* record = message.GetNextRecipient();
  EXPECT_EQ(comma, 1);
  EXPECT_EQ(record->Ext1, "Smith");
  EXPECT_EQ(record->Ext2, "John");
  EXPECT_EQ(record->Name, "John, Smith[JS]");
  EXPECT_EQ(record->CopyType, COPY_CC);
}

TEST(AddressForms, RecipientsContainerOnlyWhereNoneIsNamed) {
  EXPECT_EQ(exclink::AddRecipientsContainer("/O=A/OU=S"), "/O=A/OU=S/CN=RECIPIENTS");
  // The lower-case "cn=" counts as a named container, so the test for one ignores case.
  EXPECT_EQ(exclink::AddRecipientsContainer("/O=A/OU=S/cn=Users"), "/O=A/OU=S/cn=Users");
  CCorrespondent record;
  record.Address = "Kim Li [KIM]";
  record.Domain = "/O=A/OU=S";
  // With 1 as second argument the alias is taken out of the brackets, so "Kim Li [KIM]" is written
  // as KIM. The table's call passes 0 and keeps "acme.com [Sales]" whole.
  EXPECT_EQ(exclink::WrittenAddress(record, 1, 0), "/O=A/OU=S/CN=RECIPIENTS/CN=KIM");
  record.Network = "A";
  EXPECT_EQ(exclink::WrittenAddress(record, 1, 1), "KIM");  // no site: no path
  record.Address.clear();
  // An empty address gives an empty text even though Domain still holds a path, so no path with a
  // bare CN= at its end is produced.
  EXPECT_EQ(exclink::WrittenAddress(record, 1, 0), "");
}

}  // namespace
