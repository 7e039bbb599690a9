// CViamsm: MS Mail addresses as address records.  An address whose post
// office is the gateway's own (the service's RecipientContainer) goes to
// the fax server (the service's outgoing code); all others stay MS Mail
// addresses (code 2).
#include "connectors/common/gatewaycommon.h"
#include "connectors/msmlink/viamsm.h"
#include "msgkit/correspondent.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/profile.h"

using msgkit::AnsiEqualNoCase;

namespace {

bool Has(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

std::string CutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

// Returns 1 once the address is filled. It returns 0, before anything is written to it, when the
// record's type or flags rule it out; GetTheMessage then deletes the recipient. A copyType of 3
// marks the sender, which is stored with copy type 0.
int CViamsm::SetCorrespondent(CCorrespondent* address, const std::string& group, int,
                              int copyType) {
  if (address == nullptr || Service == nullptr) return 0;
  const bool sender = copyType == 3;
  std::string text1, text3, text4, text7, text8, text9, text11, text12, text13;
  std::string text5 = Service->MailDomain;
  std::string text6 = Service->Organisation;
  MVIA code = MVIA_MSMAIL;
  std::string prefix;
  bool fax = false;
  // No break, so the last matching word wins. The test covers only the start of the TYPE value,
  // and the word with its colon later goes in front of the network.
  for (const char* word : {"PROFS", "MHS", "X400", "FAX", "SNADS", "SMTP"}) {
    if (Has(group, std::string("TYPE\r\n") + word)) {
      prefix = std::string(word) + ":";
      fax = std::string(word) == "FAX";
    }
  }
  // A record with none of these words is taken only if its type starts with CSI; such a plain
  // address has an empty prefix.
  if (prefix.empty() && !Has(group, "TYPE\r\nCSI")) return 0;
  if (Has(group, "FLAGS\r\n160")) return 0;
  const int noSharp =
      platform::ReadProfileInt(connectors::DriverIniPath(Service), "General", "NoSharp", 0) == 1;

  std::string whole;
  bool found = false;
  std::string display = GroupValue(group, "FRIENDLYNAME", &found);
  if (found) {
    if (display.size() >= 2 && display.front() == '\'' && display.back() == '\'')
      display = display.substr(1, display.size() - 2);
    whole = display;
    if (sender) {
      text9 = display;
    } else {
      // With NoSharp at 1, the first "#" cuts before any "@": "Ann#12@34" gives "Ann" and "12@34".
      // Otherwise the last "@" cuts, giving "Ann#12" and "34".
      std::size_t separator = noSharp ? display.find('#') : std::string::npos;
      if (separator == std::string::npos) separator = display.rfind('@');
      if (separator != std::string::npos) {
        text3 = display.substr(separator + 1);
        text9 = display.substr(0, separator);
      } else {
        text9 = display;
      }
    }
  }
  std::string o = GroupValue(group, "NAME", &found);
  if (found) {
    std::size_t f = o.find('/');
    std::size_t l = o.rfind('/');
    if (!sender && l != std::string::npos) {
      // This compares everything before the last slash, network included; the later test compares
      // the post office alone. Either match selects the outgoing code.
      const std::string networkPostOffice = o.substr(0, l);
      code = prefix.empty() && AnsiEqualNoCase(networkPostOffice, Service->RecipientContainer)
                 ? Service->ViaOut
                 : MVIA_MSMAIL;
    }
    // Two different slashes are needed: "NET/PO/BOX@x" gives network NET, post office PO and
    // mailbox BOX. With one slash or none the whole value becomes the mailbox, and the defaults
    // for the other two are cleared.
    if (f != std::string::npos && l > f) {
      text6 = o.substr(0, f);
      text4 = o.substr(f + 1, l - f - 1);
      text1 = o.substr(l + 1);
      std::size_t at = text1.find('@');
      if (at != std::string::npos) text1.resize(at);
    } else {
      text6.clear();
      text4.clear();
      text1 = o;
    }
  }
  // The prefix has the last word over the code chosen above: a typed address goes back to MS Mail,
  // and only a fax with MicrosoftFax set leaves it again below.
  if (prefix.empty()) {
    if (AnsiEqualNoCase(text4, Service->RecipientContainer)) code = Service->ViaOut;
  } else {
    code = MVIA_MSMAIL;
  }
  if (fax) {
    if (MicrosoftFax) {
      code = Service->ViaOut;
    } else {
      // A fax that stays an MS Mail address must fit on one line, so each carriage return in the
      // mailbox and display name becomes "|".
      for (std::string* t : {&text1, &text9})
        for (char& c : *t)
          if (c == '\r') c = '|';
    }
  }
  ADRESSTYPE type;
  if (code == 2) {
    type = ADRESS_PLAIN;
    // For MS Mail the part cut off the display name is dropped again: text3 takes the mailbox, and
    // a recipient gets back the whole display name.
    text3 = text1;
    text12 = Service->SvcText38;
    if (Message != nullptr) text7 = Message->Subject;
    if (!sender) text9 = whole;
  } else {
    type = static_cast<ADRESSTYPE>(2);
    text12 = Service->SvcText10;
    if (!MicrosoftFax && !text9.empty()) text1 = text9;
  }
  if (!prefix.empty()) text6 = prefix + text6;
  address->PutCorrespondent(text1, code, text3, text4, text5, text6, text7, text8, text9,
                            static_cast<COPYTYPE>(sender ? 0 : copyType), text11, text12, text13, type);
  address->Organisation = Service->Organisation;
  if (MicrosoftFax) SplitFaxLines(address);
  // Only recipients are split here; GetTheMessage does the same two calls for the sender.
  // SplitName must come first, because FormatAliasName builds the name from Ext1 and Ext2.
  if (!sender && code == 2) {
    SplitName(address);
    FormatAliasName(address);
  }
  return 1;
}

void CViamsm::SplitFaxLines(CCorrespondent* address) {
  if (address->Via == 2) return;
  std::string all = address->Name;
  // One closing carriage return is dropped, or the last line, which becomes Address, would be
  // empty.
  if (!all.empty() && all.back() == '\r') all.pop_back();
  if (all.find('\r') == std::string::npos) {
    address->Address = all;
    return;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = all.find('\r', start);
    lines.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // Fields are filled from the last line backwards: "A\rB\rC\rD" gives Address D, Ext8 C, Extra2 B
  // and Name A. With "A\rB" only Address B and Name A are set, since one line is kept back for the
  // name.
  address->Address = lines.back();
  lines.pop_back();
  if (lines.size() > 1) {
    address->Ext8 = lines.back();
    lines.pop_back();
    if (lines.size() > 1) {
      address->Extra2 = lines.back();
      lines.pop_back();
    }
  }
  std::string rest;
  for (std::size_t i = 0; i < lines.size(); ++i) rest += (i ? "\r" : "") + lines[i];
  if (rest.empty()) address->FullAddress = rest;
  else address->Name = rest;
}

void CViamsm::SplitName(CCorrespondent* address) {
  // Ext1 falls back to the plain name when there is no display name; Ext2 is then left as it was.
  address->Ext1 = address->Name;
  if (address->FullAddress.empty()) return;
  address->FullAddress = CutTrailingBlanks(address->FullAddress);
  const std::string& display = address->FullAddress;
  bool firstFirst = platform::ReadProfileInt(DriverIni(), "MsMail", "PseudoConverter", 0) == 1;
  // For a WST0 alias the display name itself decides and overrides the profile: no comma means
  // first name first.
  if (Has(address->Name, "WST0")) firstFirst = !Has(display, ",");
  // Comma and blank are tried before a bare comma, so the second part does not start with a blank.
  // "Lee, Ann" gives Ext1 "Lee" and Ext2 "Ann".
  std::size_t separator = display.find(", ");
  std::size_t width = 2;
  if (separator == std::string::npos) {
    separator = display.find(',');
    width = 1;
  }
  if (separator == std::string::npos) separator = display.find(' ');
  if (separator == std::string::npos) {
    address->Ext1 = display;
    address->Ext2.clear();
    return;
  }
  const std::string before = display.substr(0, separator);
  const std::string after = display.substr(separator + width);
  if (firstFirst) {
    address->Ext2 = before;
    address->Ext1 = after;
  } else {
    address->Ext1 = before;
    address->Ext2 = after;
  }
}

void CViamsm::FormatAliasName(CCorrespondent* address) {
  if (!AliasFlag) return;
  // The old name is copied because Name is rewritten from it. Each call adds another bracket, so
  // call this once per address: "alee" becomes "Ann Lee[alee]", or "Lee Ann[alee]" with
  // LastNameFirst.
  const std::string old = address->Name;
  std::string& last = address->Ext1;
  std::string& first = address->Ext2;
  const std::string display = CutTrailingBlanks(address->FullAddress);
  if (!Has(old, "WST0")) {
    if (last.empty() || first.empty()) {
      if (!display.empty()) address->Name = display + "[" + old + "]";
    } else if (LastNameFirst) {
      address->Name = last + " " + first + "[" + old + "]";
    } else {
      address->Name = first + " " + last + "[" + old + "]";
    }
    return;
  }
  const bool noSharp = platform::ReadProfileInt(DriverIni(), "General", "NoSharp", 0) == 1;
  // The names are references, so this shortens Ext1 or Ext2 in the address itself. The tail keeps
  // its separator: "Lee@34" leaves "Lee" and "@34".
  auto cut = [&](std::string& text, std::string* tail) {
    std::size_t at = noSharp ? text.find('#') : std::string::npos;
    if (at == std::string::npos) at = text.find('@');
    if (at == std::string::npos) return false;
    *tail = text.substr(at);
    text.resize(at);
    return true;
  };
  std::string tail;
  // The last name is cut only if the first name had no separator. The tail then follows both
  // names, as in "Ann Lee@34[WST0000012]".
  if (!cut(first, &tail)) cut(last, &tail);
  // The display name serves as the fallback; the next statement replaces it when both name parts
  // are present.
  if (!display.empty()) address->Name = display + "[" + old + "]";
  if (!first.empty() && !last.empty())
    address->Name = first + " " + last + tail + "[" + old + "]";
}
