// exchaddress: the address texts of the Exchange gateway's message files.
//
// A gateway file carries each address as one text, optionally led by an
// address type and ":" ("EX:", "SMTP:", "FAX:"):
//   Exchange name   /O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH/DN=John Smith
//   foreign address local@domain/DN=display name
//   fax address     name~number, name~company~number,
//                   name~x~company~number (each followed by "/DN=" ...)
// ParseAddress turns one into an address record: Name the shown address,
// Address the alias, domain or fax number, Domain the directory path
// ("/O=" ... "/OU=" ...) or the foreign domain, PostOffice and Network the
// site and organisation (MS format only), FullAddress the display name,
// Organisation a further part of a fax or foreign address, AddrNum the
// route (after "/RN=").  A fax or foreign address without "/DN=" ends at
// the text's end; past four "~" parts the last is the number and the
// parts from the third up to it are the further text.
//
// WrittenAddress gives the text the connector writes back for a record:
// the directory path (completed with "/CN=RECIPIENTS" when it names no
// container) + "/CN=" + the address, or the address alone without a path.
#pragma once

#include <string>

#include "msgkit/message_types.h"

class CCorrespondent;
class CMessage;

namespace exclink {

// The settings ParseAddress reads.
struct AddressSettings {
  MVIA outgoingVia = MVIA_FAXSERVER;  // the code of a recipient outside Exchange
  int msFormat = 0;                   // site and organisation in their own texts
  int nameOrder = 0;                  // display forms: last name first
  int pseudoConverter = 0;            // display names are first name first
  int noSharp = 0;                    // '#' does not cut a "WST0" name
};

// The copy type of the sender.
inline constexpr int kSenderCopy = 3;

// Fills the message's sender (copy type 3) or appends a recipient (0 TO,
// 1 CC, 2 BCC) from the address text.  False when the text yields no
// address (nothing is filled or added).  A recipient of Exchange gets its
// names split and its display form, which sets *commaFlag.
bool ParseAddress(const std::string& text, CMessage* message, int copyType,
                  const AddressSettings& settings, int* commaFlag);

// The directory path with "/CN=RECIPIENTS" appended when it holds no
// "/CN=" (letter case ignored).
std::string AddRecipientsContainer(const std::string& path);

// The address text written for a record; "" when it has no address (the
// message cannot be written).  `aliasFlag` reduces "x[alias]" to the alias.
std::string WrittenAddress(const CCorrespondent& record, int aliasFlag, int msFormat);

}  // namespace exclink
