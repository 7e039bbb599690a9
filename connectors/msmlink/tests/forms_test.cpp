// MS Mail address forms: which address goes to the fax server, the texts
// an address group fills, fax address lines, and the display forms.
#include <gtest/gtest.h>

#include "connectors/msmlink/tests/msfixture.h"
#include "connectors/msmlink/viamsm.h"
#include "msgkit/correspondent.h"
#include "msgkit/message.h"

namespace {

using mstest::Address;
using mstest::Value;

// Keeps the return value of SetCorrespondent beside a copy of the address it filled, so both can
// be checked after Fill's driver, message and work tree are gone.
struct Form {
  int result = 0;
  CCorrespondent address;
};

// Runs one address group through a fresh driver. The ini text is on disk before the driver is
// built, and the message has a subject because an address that stays in MS Mail takes it as its
// comment.
Form Fill(const std::string& group, int copyType = 0, const std::string& ini = "") {
  mstest::WorkTree tree(ini);
  CMessage message;
  message.Subject = "Prices";
  CViamsm driver(&tree.service, &message);
  Form form;
  form.result = driver.SetCorrespondent(&form.address, group, static_cast<int>(group.size()),
                                        copyType);
  return form;
}

TEST(Forms, AnAddressAtTheGatewayGoesToTheFaxServer) {
  // The fixture's service sits at NET/GATE, which the first two parts of NAME match. The friendly
  // name is then split at "@" into the name and the fax number.
  Form f = Fill(Address("CSI", "NET/GATE/JSMITH", "John Smith@0123456"));
  ASSERT_EQ(f.result, 1);
  EXPECT_EQ(f.address.Via, MVIA_FAXSERVER);
  EXPECT_EQ(f.address.AddressType, 2);
  EXPECT_EQ(f.address.Address, "0123456");
  EXPECT_EQ(f.address.Name, "John Smith");
  EXPECT_EQ(f.address.FullAddress, "John Smith");
  EXPECT_EQ(f.address.PostOffice, "GATE");
  EXPECT_EQ(f.address.Network, "NET");
  EXPECT_EQ(f.address.Domain, "DOM");
  EXPECT_EQ(f.address.CoverSheet, "cover.rtf");
  EXPECT_EQ(f.address.Comment, "");
  // The qualifier is compared without regard to case; "#" separates only
  // with NoSharp.
  EXPECT_EQ(Fill(Address("CSI", "net/gate/X", "A@1")).address.Via, MVIA_FAXSERVER);
  // Without NoSharp the cut is at "@", which leaves "x". With NoSharp=1 the earlier "#" is the
  // cut, and the later "@x" stays part of the address.
  EXPECT_EQ(Fill(Address("CSI", "NET/GATE/X", "Ann#0123@x")).address.Address, "x");
  EXPECT_EQ(Fill(Address("CSI", "NET/GATE/X", "Ann#0123@x"), 0, "[General]\nNoSharp=1\n")
                .address.Address,
            "0123@x");
}

TEST(Forms, AnAddressElsewhereStaysInMsMail) {
  Form f = Fill(Address("CSI", "NET/PO2/JSMITH", "Smith, John"));
  ASSERT_EQ(f.result, 1);
  EXPECT_EQ(f.address.Via, MVIA_MSMAIL);
  EXPECT_EQ(f.address.AddressType, ADRESS_PLAIN);
  EXPECT_EQ(f.address.Address, "JSMITH");
  EXPECT_EQ(f.address.FullAddress, "Smith, John");
  EXPECT_EQ(f.address.Comment, "Prices");
  // This is the service's SvcText38; an address for the fax server gets SvcText10 instead.
  EXPECT_EQ(f.address.CoverSheet, "text38");
  EXPECT_EQ(f.address.Ext1, "Smith");
  EXPECT_EQ(f.address.Ext2, "John");
  // The display form is last name, first name and the mailbox in brackets. LastNameFirstName=0
  // swaps the two names, and Alias=0 leaves the mailbox alone.
  EXPECT_EQ(f.address.Name, "Smith John[JSMITH]");
  EXPECT_EQ(Fill(Address("CSI", "NET/PO2/JSMITH", "Smith, John"), 0,
                 "[MsMail]\nLastNameFirstName=0\n")
                .address.Name,
            "John Smith[JSMITH]");
  EXPECT_EQ(Fill(Address("CSI", "NET/PO2/JSMITH", "Smith, John"), 0, "[MsMail]\nAlias=0\n")
                .address.Name,
            "JSMITH");
  // Quotes around the display name go.
  EXPECT_EQ(Fill(Address("CSI", "NET/PO2/JSMITH", "'Smith, John'")).address.FullAddress,
            "Smith, John");
}

TEST(Forms, TypedAddresses) {
  Form smtp = Fill(Address("SMTP", "INET/GATE/ann@x.com", "Ann"));
  EXPECT_EQ(smtp.result, 1);
  EXPECT_EQ(smtp.address.Via, MVIA_MSMAIL);  // a typed address never goes to the fax server
  EXPECT_EQ(smtp.address.Network, "SMTP:INET");
  EXPECT_EQ(smtp.address.Address, "ann");
  // The last type word found wins.
  EXPECT_EQ(Fill(Value("TYPE", "PROFS") + Value("TYPE", "SMTP") + Value("NAME", "A/B/C"))
                .address.Network,
            "SMTP:A");
  // Both groups name the gateway, yet neither gives an address: the first has no TYPE, the second
  // carries FLAGS 160.
  EXPECT_EQ(Fill(Value("NAME", "NET/GATE/X") + Value("FRIENDLYNAME", "a@1")).result, 0);
  EXPECT_EQ(Fill(Address("CSI", "NET/GATE/X", "a@1") + Value("FLAGS", "160", 'I')).result, 0);
}

TEST(Forms, FaxAddressLines) {
  // With four lines the order is name, company, street, number. A single line is taken as the
  // number.
  const std::string fax = Value("TYPE", "FAX") + Value("NAME", "John Smith\rACME\r1 Main St\r0123");
  Form lines = Fill(fax, 0, "[MsMail]\nMicroSoftFax=1\n");
  ASSERT_EQ(lines.result, 1);
  EXPECT_EQ(lines.address.Via, MVIA_FAXSERVER);
  EXPECT_EQ(lines.address.Address, "0123");
  EXPECT_EQ(lines.address.Ext8, "1 Main St");
  EXPECT_EQ(lines.address.Extra2, "ACME");
  EXPECT_EQ(lines.address.Name, "John Smith");
  EXPECT_EQ(lines.address.Network, "FAX:");
  EXPECT_EQ(Fill(Value("TYPE", "FAX") + Value("NAME", "0123"), 0, "[MsMail]\nMicroSoftFax=1\n")
                .address.Address,
            "0123");
  // Outside Microsoft Fax mode the lines are kept as "|".
  Form kept = Fill(fax);
  EXPECT_EQ(kept.address.Via, MVIA_MSMAIL);
  EXPECT_EQ(kept.address.Address, "John Smith|ACME|1 Main St|0123");
}

TEST(Forms, TheSenderKeepsItsWholeDisplayName) {
  // Copy type 3 stands for the sender. Its friendly name is not cut at "@", and the copy type
  // stored is COPY_TO, not 3.
  Form f = Fill(Address("CSI", "NET/PO1/JDOE", "Jane Doe@0123"), 3);
  ASSERT_EQ(f.result, 1);
  EXPECT_EQ(f.address.CopyType, COPY_TO);
  EXPECT_EQ(f.address.FullAddress, "Jane Doe@0123");
  EXPECT_EQ(f.address.Address, "JDOE");
  EXPECT_EQ(f.address.Via, MVIA_MSMAIL);
}

TEST(Forms, NameOrders) {
  struct Case {
    const char* ini;
    std::string name, full, last, first;
  } cases[] = {
      {"", "JSMITH", "Smith John", "Smith", "John"},
      {"[MsMail]\nPseudoConverter=1\n", "JSMITH", "John Smith", "Smith", "John"},
      {"", "JSMITH", "Smith,John  ", "Smith", "John"},
      {"", "JSMITH", "Madonna", "Madonna", ""},
      {"", "JSMITH", "", "JSMITH", ""},
      // An entry the gateway added: first name first unless a comma says
      // otherwise.
      {"", "WST0000001", "John Smith", "Smith", "John"},
      {"", "WST0000001", "Smith, John", "Smith", "John"},
  };
  // SplitName reads Name and FullAddress and writes the last name to Ext1 and the first name to
  // Ext2. A comma settles the order; without one the last name comes first, unless PseudoConverter
  // or a gateway entry turns it round. One word is a last name, and an empty display name falls
  // back to the mailbox.
  for (const Case& c : cases) {
    mstest::WorkTree tree(c.ini);
    CViamsm driver(&tree.service, nullptr);
    CCorrespondent a;
    a.Name = c.name;
    a.FullAddress = c.full;
    driver.SplitName(&a);
    EXPECT_EQ(a.Ext1, c.last) << c.full;
    EXPECT_EQ(a.Ext2, c.first) << c.full;
  }
}

}  // namespace
