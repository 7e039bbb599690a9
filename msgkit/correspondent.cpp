/*
 * Holds one message address as a flat set of texts and codes, and moves it between callers, other
 * objects and an archive. Values arrive through PutCorrespondent, assignment or a loading
 * Serialize, and each of these overwrites the members directly. The member list is written out by
 * hand in operator=, ClearCorr and Serialize, so a new member has to be added to each of them that
 * should handle it. Handled stays outside all three.
 */
#include "msgkit/correspondent.h"

#include <utility>

#include "msgkit/message_archive.h"

using msgkit::detail::TextField;
using msgkit::detail::WordField;

CCorrespondent::CCorrespondent()
    : Via(MVIA_CLEARED), CopyType(COPY_TO), AddressType(ADRESS_PLAIN),
      Handled(0), ExtValue(0) {
  // Handled is set in the initializer list because ClearCorr leaves it alone.
  ClearCorr();
}

// Runs the default constructor first, since the assignment skips Handled and would otherwise leave
// it uninitialized.
CCorrespondent::CCorrespondent(const CCorrespondent& other) : CCorrespondent() {
  *this = other;
}

CCorrespondent::~CCorrespondent() = default;

void CCorrespondent::PutCorrespondent(
    std::string name, MVIA via, std::string address, std::string postOffice,
    std::string domain, std::string network, std::string comment,
    std::string extra2, std::string fullAddress, COPYTYPE copyType,
    std::string extra1, std::string coverSheet, std::string extra3,
    ADRESSTYPE addressType) {
  Name = std::move(name);
  Via = via;
  Address = std::move(address);
  PostOffice = std::move(postOffice);
  Domain = std::move(domain);
  Network = std::move(network);
  Comment = std::move(comment);
  Extra2 = std::move(extra2);
  FullAddress = std::move(fullAddress);
  // Only the copy type is checked: a value of 5 becomes COPY_TO, while via and addressType are
  // stored as given.
  CopyType = (copyType == COPY_TO || copyType == COPY_CC || copyType == COPY_BCC)
                 ? copyType
                 : COPY_TO;
  Extra1 = std::move(extra1);
  CoverSheet = std::move(coverSheet);
  Extra3 = std::move(extra3);
  AddressType = addressType;
  // No argument carries the address number, so the old one is dropped rather than left attached to
  // a different address.
  AddrNum.clear();
}

void CCorrespondent::GetCorrespondent(
    std::string* name, MVIA* via, std::string* address, std::string* postOffice,
    std::string* domain, std::string* network, std::string* comment,
    std::string* extra2, std::string* fullAddress, COPYTYPE* copyType,
    std::string* extra1, std::string* coverSheet, std::string* extra3,
    ADRESSTYPE* addressType) const {
  if (name) *name = Name;
  if (via) *via = Via;
  if (address) *address = Address;
  if (postOffice) *postOffice = PostOffice;
  if (domain) *domain = Domain;
  if (network) *network = Network;
  if (comment) *comment = Comment;
  if (extra2) *extra2 = Extra2;
  if (fullAddress) *fullAddress = FullAddress;
  if (copyType) *copyType = CopyType;
  if (extra1) *extra1 = Extra1;
  if (coverSheet) *coverSheet = CoverSheet;
  if (extra3) *extra3 = Extra3;
  if (addressType) *addressType = AddressType;
}

CCorrespondent& CCorrespondent::operator=(const CCorrespondent& other) {
  if (this == &other) return *this;
  Extra1 = other.Extra1;
  AddrNum = other.AddrNum;
  Name = other.Name;
  Via = other.Via;
  Address = other.Address;
  PostOffice = other.PostOffice;
  Domain = other.Domain;
  Network = other.Network;
  Comment = other.Comment;
  CoverSheet = other.CoverSheet;
  Extra2 = other.Extra2;
  FullAddress = other.FullAddress;
  Extra3 = other.Extra3;
  CopyType = other.CopyType;
  AddressType = other.AddressType;
  // Handled describes this object's own progress and is not copied.
  Ext1 = other.Ext1;
  Ext2 = other.Ext2;
  Ext3 = other.Ext3;
  Ext4 = other.Ext4;
  Ext6 = other.Ext6;
  Ext5 = other.Ext5;
  Ext7 = other.Ext7;
  Organisation = other.Organisation;
  Ext8 = other.Ext8;
  FaxUser = other.FaxUser;
  ExtValue = other.ExtValue;
  return *this;
}

CCorrespondent& CCorrespondent::operator=(const CCorrespondent* other) {
  // Dereferencing selects the reference overload, which also handles an object assigned to itself.
  if (other) *this = *other;
  return *this;
}

void CCorrespondent::ClearCorr() {
  for (std::string* text :
       {&Extra1, &AddrNum, &Name, &Address, &PostOffice, &Domain, &Network,
        &Comment, &CoverSheet, &Extra2, &FullAddress, &Extra3, &Ext1, &Ext2,
        &Ext3, &Ext4, &Ext6, &Ext5, &Ext7, &Organisation, &Ext8, &FaxUser}) {
    text->clear();
  }
  Via = MVIA_CLEARED;
  AddressType = ADRESS_PLAIN;
  CopyType = COPY_TO;
  ExtValue = 0;
}

// The same calls serve both directions, so their order is the stored layout: moving one makes
// existing images load into the wrong members. It differs from the declaration order, for instance
// Ext5 comes before Ext6 and AddrNum is last. If loading throws midway, the members already read
// keep their new values.
void CCorrespondent::Serialize(platform::Archive& ar) {
  TextField(ar, Name);
  TextField(ar, Address);
  TextField(ar, PostOffice);
  TextField(ar, Domain);
  TextField(ar, Network);
  TextField(ar, Comment);
  TextField(ar, Extra2);
  TextField(ar, FullAddress);
  TextField(ar, Extra1);
  TextField(ar, CoverSheet);
  TextField(ar, Extra3);
  WordField(ar, Via);
  WordField(ar, AddressType);
  WordField(ar, CopyType);
  TextField(ar, Ext1);
  TextField(ar, Ext2);
  TextField(ar, Ext3);
  TextField(ar, Ext4);
  TextField(ar, Ext5);
  TextField(ar, Ext6);
  TextField(ar, Ext7);
  TextField(ar, Organisation);
  TextField(ar, Ext8);
  TextField(ar, FaxUser);
  WordField(ar, ExtValue);
  TextField(ar, AddrNum);
}
