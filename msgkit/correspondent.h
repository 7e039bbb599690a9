// correspondent: CCorrespondent, one address of a message (its sender or
// one recipient).
//
// All members are public: the router and the connectors read and write
// them directly as well as through PutCorrespondent/GetCorrespondent.
// Texts are byte strings in the Windows ANSI code page.
//
//   CCorrespondent* to = new CCorrespondent;
//   to->PutCorrespondent("Ann Smith", MVIA_FAXSERVER, "0123456789", "", "",
//                        "", "", "", "", COPY_TO, "", "", "", ADRESS_PLAIN);
//   message.AddRecipient(to);  // the message owns it from now on
//
// Assignment (from a reference or a pointer) copies every member except
// Handled, which belongs to the object; a copy-constructed address starts
// with Handled 0 and is otherwise equal to its source.
//
// Serialize writes or reads the address's archive image (22 texts and 4
// words, in the fixed order of the format; Handled is not stored); every
// int is stored as its low 16 bits and read back zero-extended, so a Via of
// -1 comes back as 65535.  Reading past the end of the data throws
// platform::ArchiveError, which the caller catches.
//
// Ownership and threads: a plain value object; use one object from one
// thread at a time.
#pragma once

#include <string>

#include "msgkit/message_types.h"

namespace platform {
class Archive;
}

class MSGKIT_EXPORT CCorrespondent {
 public:
  // All texts empty, Handled 0, then ClearCorr.
  CCorrespondent();
  CCorrespondent(const CCorrespondent& other);
  virtual ~CCorrespondent();

  // Sets, in argument order: Name, Via, Address, PostOffice, Domain,
  // Network, Comment, Extra2, FullAddress, CopyType (0, 1 and 2 kept, any
  // other value stored as 0), Extra1, CoverSheet, Extra3, AddressType; then
  // empties AddrNum.  The Ext texts, Organisation, FaxUser, ExtValue and
  // Handled are left as they are.
  void PutCorrespondent(std::string name, MVIA via, std::string address,
                        std::string postOffice, std::string domain,
                        std::string network, std::string comment,
                        std::string extra2, std::string fullAddress,
                        COPYTYPE copyType, std::string extra1,
                        std::string coverSheet, std::string extra3,
                        ADRESSTYPE addressType);

  // Reads the fourteen values of PutCorrespondent back, in the same order.
  // A null pointer skips its value.
  void GetCorrespondent(std::string* name, MVIA* via, std::string* address,
                        std::string* postOffice, std::string* domain,
                        std::string* network, std::string* comment,
                        std::string* extra2, std::string* fullAddress,
                        COPYTYPE* copyType, std::string* extra1,
                        std::string* coverSheet, std::string* extra3,
                        ADRESSTYPE* addressType) const;

  // Copies every member except Handled; returns this object.  A null
  // pointer leaves the object unchanged.
  CCorrespondent& operator=(const CCorrespondent& other);
  CCorrespondent& operator=(const CCorrespondent* other);

  // All texts empty, Via 7, AddressType 1, CopyType 0, ExtValue 0; Handled
  // unchanged.
  void ClearCorr();

  // Writes (storing archive) or reads (loading archive) the image.
  virtual void Serialize(platform::Archive& ar);

  // Members in declaration order.
  std::string Extra1;       // reference or display text (11th text)
  std::string AddrNum;      // address number inside its message
  std::string Name;         // display name
  MVIA Via;                 // mail system of this address
  std::string Address;      // mailbox, user part or fax number
  std::string PostOffice;
  std::string Domain;
  std::string Network;
  std::string Comment;
  std::string CoverSheet;   // cover sheet asked for this recipient
  std::string Extra2;       // 8th text of PutCorrespondent
  std::string FullAddress;  // the address as the mail system wrote it
  std::string Extra3;       // where the address came from (13th text)
  COPYTYPE CopyType;
  ADRESSTYPE AddressType;
  int Handled;              // set by connectors; neither copied nor stored
  std::string Ext1;         // last name
  std::string Ext2;         // first name
  std::string Ext3;
  std::string Ext4;
  std::string Ext6;         // declared before Ext5, stored after it
  std::string Ext5;
  std::string Ext7;
  std::string Organisation; // company of a fax recipient
  std::string Ext8;
  std::string FaxUser;      // for the sender: the fax-server user
  int ExtValue;
};
