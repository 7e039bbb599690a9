/*
 * Builds the recipient list and the framed mail header from a message. Both public builders clear
 * Text, test their own ini switch and then share RecipientGroups for the recipient lines. Building
 * changes the message: RecipientGroups may move a company out of a recipient's FullAddress, and
 * BuildHeader also rewrites DateText and TimeText.
 */
#include "router/mailheader.h"

#include <cstdio>

#include "msgkit/inihelpers.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_dirs.h"
#include "platform/clock.h"
#include "router/context.h"
#include "router/settings.h"

namespace {

const std::string kRule = std::string(80, '_') + "\r\n";

std::string Padded(std::string label) {
  // Only short labels are padded: "TO:" gains two blanks, while one of 5 or more characters is
  // returned whole.
  if (label.size() < 5) label.append(5 - label.size(), ' ');
  return label;
}

std::string DisplayText(const CCorrespondent& address) {
  if (!address.Ext1.empty() && !address.Ext2.empty()) return address.Ext2 + " " + address.Ext1;
  if (!address.Ext1.empty()) return address.Extra1;
  if (!address.Extra1.empty()) return address.Extra1;
  return address.Address;
}

// The service's own settings file: its directory's Driver.ini (the data
// directory when the service names none, never a path relative to the
// working directory).
std::string ServiceDriverIni(const CService& service) {
  std::string dir = AddBackslash(service.ServiceDir);
  if (dir.empty()) dir = router::DataDirectory();
  return dir + "Driver.ini";
}

// A recipient without a company whose full address ends in a bracketed
// part gets that part as its company, and the full address loses it.
void TakeCompanyFromFullAddress(CCorrespondent& recipient) {
  if (!recipient.Organisation.empty()) return;
  std::string company = recipient.FullAddress;
  // EnleveAttention works on a copy; an empty or unchanged copy means no company was found, and
  // the recipient stays as it was.
  EnleveAttention(company, 1);
  if (company.empty() || company == recipient.FullAddress) return;
  // With Organisation set, a later build returns at the first test and does not strip FullAddress
  // a second time.
  recipient.Organisation = company;
  EnleveMailBox(recipient.FullAddress, 1);
}

}  // namespace

std::string CMailHeaderText::RecipientGroups(CMessage* message) {
  const std::string labels[3] = {Padded(GetString(61373)), Padded(GetString(61375)),
                                 Padded(GetString(61376))};
  const std::string companyLabel = GetString(61522);
  std::string text;
  // One pass over the list per copy type gives the grouping; a recipient whose CopyType is not 0,
  // 1 or 2 appears in no group.
  for (int copyType = 0; copyType < 3; ++copyType) {
    for (auto& recipient : message->Recipients) {
      if (recipient->CopyType != copyType) continue;
      TakeCompanyFromFullAddress(*recipient);
      std::string display = DisplayText(*recipient);
      // Without a "[" find returns npos and substr keeps the whole text; "Smith [ACME]" becomes
      // "Smith " with its trailing blank.
      display = display.substr(0, display.find('['));
      text += " " + labels[copyType] + "\t" + display + "\t\t";
      if (!recipient->Organisation.empty()) {
        text += companyLabel + " " + recipient->Organisation;
      }
      text += "\r\n";
    }
  }
  return text;
}

std::string CMailHeaderText::BuildRecipientList(std::string& out, CService* service,
                                                CMessage* message) {
  Text.clear();
  if (service && message &&
      GetIniInt("General", "MailHeader", 0, ServiceDriverIni(*service)) == 1) {
    Text = RecipientGroups(message);
  }
  // The caller's string is overwritten in every case, so a switched-off list leaves it empty
  // rather than holding earlier text.
  out = Text;
  return Text;
}

int CMailHeaderText::BuildHeader(CService* service, CMessage* message) {
  Text.clear();
  if (!service || !message) return 0;
  const std::string driverIni = ServiceDriverIni(*service);
  std::string settings = DefaultGetValIniDrv("VirudEru", "PathIniFile", "", driverIni);
  if (settings.empty()) settings = driverIni;
  if (GetIniInt("VirudEru", "MailHeader", 1, settings) != 1) return 0;

  std::string text = kRule + "\r\n";
  text += RecipientGroups(message);
  text += kRule + "\r\n";
  text += " " + GetString(61370) + "\t" + DisplayText(message->Sender) + "\r\n";

  const platform::LocalTime t = platform::ToLocalTime(message->DateTime);
  char buffer[32];
  // For 5 March 2024, a short-date format starting with "d" gives 05-03-2024 and another one
  // 2024-03-05; the precision in the format pads with zeros.
  if (router::GetShortDateFormat().starts_with("d")) {
    std::snprintf(buffer, sizeof buffer, "%2.2d-%2.2d-%4.4d", t.day, t.month, t.year);
  } else {
    std::snprintf(buffer, sizeof buffer, "%4.4d-%2.2d-%2.2d", t.year, t.month, t.day);
  }
  message->DateText = buffer;
  std::snprintf(buffer, sizeof buffer, "%2.2d:%2.2d", t.hour, t.minute);
  message->TimeText = buffer;

  text += kRule + "\r\n";
  text += " " + GetString(61371) + "\t" + message->DateText + "\r\n";
  const std::string subjectLabel = GetString(61377);
  text += " " + subjectLabel + (subjectLabel.size() < 7 ? "\t" : "") + message->Subject + "\r\n";
  text += kRule + "\r\n\r\n";
  Text = text;
  return 12;
}
