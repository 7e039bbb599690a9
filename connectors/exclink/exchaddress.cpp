/*
 * Converts between the address texts of gateway message files and address records. ParseAddress
 * strips the type prefix, lets ReadDirectoryName or ReadOtherAddress split the text into
 * AddressTexts, adjusts those texts to the settings and only then fills the sender or a new
 * recipient. WrittenAddress goes the other way and puts back the RECIPIENTS container that
 * ReadDirectoryName takes out of the path.
 */
#include "connectors/exclink/exchaddress.h"

#include <vector>

#include "connectors/common/gatewaycommon.h"
#include "msgkit/correspondent.h"
#include "msgkit/message.h"
#include "msgkit/stringhelpers.h"

namespace exclink {
namespace {

// Keeps empty parts, so "a~~b" gives three. There is at least one part even for an empty text,
// which makes front() and back() valid on the result.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t at = text.find(separator); at != std::string::npos;
       at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The texts an address text yields, by their record roles.
struct AddressTexts {
  std::string name, address, site, path, organisation, display, extra, route;
};

// Splits an Exchange directory name into its path and alias.
void ReadDirectoryName(const std::string& text, const std::string& upper, AddressTexts* out) {
  // The text must hold "/CN=". With exactly two of them, the first naming RECIPIENTS, the
  // container is dropped: /O=ACME/OU=LONDON/CN=RECIPIENTS/CN=JSMITH gives the path
  // /O=ACME/OU=LONDON and the address JSMITH. Otherwise the last "/CN=" divides the text, so
  // /O=ACME/OU=LONDON/CN=SALES/CN=BOB keeps /CN=SALES in its path.
  const std::size_t first = upper.find("/CN=");
  const std::size_t second = upper.find("/CN=", first + 4);
  const bool two = second != std::string::npos && upper.find("/CN=", second + 4) == std::string::npos;
  static constexpr std::string_view kRecipients = "/CN=RECIPIENTS/CN=";
  if (two && upper.compare(first, kRecipients.size(), kRecipients) == 0) {
    out->path = text.substr(0, first);
    out->address = text.substr(first + kRecipients.size());
    return;
  }
  const std::size_t last = upper.rfind("/CN=");
  out->path = text.substr(0, last);
  out->address = text.substr(last + 4);
}

// A fax or foreign address: the text up to "/DN=", or the whole text.
void ReadOtherAddress(const std::string& text, const std::string& upper, AddressTexts* out) {
  const std::size_t dn = upper.find("/DN=");
  const std::string before = text.substr(0, dn);
  std::size_t ats = 0;
  for (char c : before) ats += c == '@';
  if (ats == 0) {
    // Bob~Acme~123 gives the name Bob, the further text Acme and the number 123. From four parts
    // on the second is left out: a~b~c~d~5 gives the further text c~d. Without a '~' nothing is
    // filled and ParseAddress returns false.
    const std::vector<std::string> parts = SplitAt(before, '~');
    if (parts.size() < 2) return;
    out->display = out->name = parts.front();
    out->address = parts.back();
    if (parts.size() == 3) {
      out->extra = parts[1];
    } else if (parts.size() >= 4) {
      for (std::size_t i = 2; i + 1 < parts.size(); ++i)
        out->extra += (i > 2 ? "~" : "") + parts[i];
    }
    return;
  }
  if (ats == 1) {
    const std::size_t at = before.find('@');
    // The name stays empty here, so ParseAddress first sets it to the address and, outside
    // Exchange, then to the display text before the '@'.
    out->path = out->address = before.substr(at + 1);
    out->display = before.substr(0, at);
    // Searched in the whole text, so the brackets may also stand after "/DN=". Their content
    // replaces the address when the path is a directory path, and is the further text otherwise.
    const std::size_t open = text.find('[');
    const std::size_t close = open == std::string::npos ? std::string::npos : text.find(']', open);
    if (close != std::string::npos) {
      const std::string inner = text.substr(open + 1, close - open - 1);
      if (out->path.find("/O=") == std::string::npos && out->path.find("/o=") == std::string::npos)
        out->extra = inner;
      else
        out->address = inner;
    }
    return;
  }
  // With several '@' the first and the last divide the text: a@b@c@5 gives the name a, the further
  // text b@c and the address 5.
  const std::size_t firstAt = before.find('@');
  const std::size_t lastAt = before.rfind('@');
  out->display = out->name = before.substr(0, firstAt);
  out->extra = before.substr(firstAt + 1, lastAt - firstAt - 1);
  out->address = before.substr(lastAt + 1);
}

}  // namespace

bool ParseAddress(const std::string& text, CMessage* message, int copyType,
                  const AddressSettings& settings, int* commaFlag) {
  std::string a = text;
  std::string type;
  const std::size_t colon = a.find(':');
  if (colon != std::string::npos) {
    type = msgkit::AnsiUpper(a.substr(0, colon));
    if (colon + 1 < a.size()) a = a.substr(colon + 1);
  }
  a = EnleveCote(a);
  // Positions found in `upper` are used to cut `a`, so both must keep the same length.
  const std::string upper = msgkit::AnsiUpper(a);

  AddressTexts t;
  MVIA via = MVIA_EXCHANGE;
  if (upper.find("/CN=") != std::string::npos) {
    ReadDirectoryName(a, upper, &t);
  } else {
    // The sender keeps MVIA_EXCHANGE whatever form its address has; only recipients take the
    // configured code.
    if (copyType != kSenderCopy) via = settings.outgoingVia;
    ReadOtherAddress(a, upper, &t);
  }
  const std::size_t route = upper.find("/RN=");
  if (route != std::string::npos) t.route = a.substr(route + 4);
  // Returns before the sender is touched or a record is created, so a failed call leaves the
  // message as it was.
  if (t.path.empty() && t.address.empty()) return false;

  // JSMITH/DN=John Smith gives JSMITH as address and name and John Smith as display name.
  const std::size_t dn = msgkit::AnsiUpper(t.address).find("/DN=");
  if (dn != std::string::npos) {
    t.display = EnleveCote(t.address.substr(dn + 4));
    t.address = t.name = t.address.substr(0, dn);
  } else if (t.name.empty()) {
    t.name = t.address;
  }
  if (settings.msFormat) {
    const std::string pathUpper = msgkit::AnsiUpper(t.path);
    const std::size_t ou = pathUpper.find("/OU=");
    if (pathUpper.find("/O=") != std::string::npos && ou != std::string::npos) {
      // The path is taken to begin with "/O=". In /O=ACME/OU=LONDON the "/OU=" stands at 7, so
      // four characters from 3 give ACME and the text from 11 gives LONDON. The test on 3 keeps
      // the length from wrapping below zero.
      t.organisation = ou >= 3 ? t.path.substr(3, ou - 3) : "";
      t.site = t.path.substr(ou + 4);
      t.path.clear();
    }
  }
  if (via == MVIA_EXCHANGE) {
    if (!type.empty() && type != "EX" && t.path.find("/O=") != std::string::npos)
      t.path = type + t.path;
  } else if (!t.display.empty()) {
    t.name = t.display;
  }

  const bool sender = copyType == kSenderCopy;
  // The sender's record already belongs to the message and is filled in place; a recipient's is
  // new and goes to AddRecipient at the end.
  CCorrespondent* record = sender ? message->GetSender() : new CCorrespondent;
  record->PutCorrespondent(t.name, via, t.address, t.site, t.path, t.organisation, "", "",
                           t.display, static_cast<COPYTYPE>(sender ? COPY_TO : copyType), "",
                           "", "", ADRESS_PLAIN);
  record->Organisation = t.extra;
  record->AddrNum = t.route;
  if (sender) return true;
  if (via == MVIA_EXCHANGE) {
    *commaFlag = connectors::SplitDisplayName(record, settings.pseudoConverter);
    connectors::MakeCorrAddress(record, settings.nameOrder, *commaFlag, settings.noSharp);
  }
  message->AddRecipient(record);
  return true;
}

std::string AddRecipientsContainer(const std::string& path) {
  if (msgkit::AnsiUpper(path).find("/CN=") != std::string::npos) return path;
  return path + "/CN=RECIPIENTS";
}

std::string WrittenAddress(const CCorrespondent& record, int aliasFlag, int msFormat) {
  std::string address = record.Address;
  EnleveAttention(address, aliasFlag);
  if (address.empty()) return "";
  std::string path = record.Domain;
  // Rebuilds the path that ParseAddress split in MS format. An organisation without a site gives
  // no path, so the address is written alone.
  if (msFormat && !record.Network.empty())
    path = record.PostOffice.empty() ? "" : "/O=" + record.Network + "/OU=" + record.PostOffice;
  if (path.empty()) return address;
  return AddRecipientsContainer(path) + "/CN=" + address;
}

}  // namespace exclink
