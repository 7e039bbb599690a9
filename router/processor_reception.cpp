// CMessageProcessor: a fax received by the fax server turned into a mail
// message for its recipients, with the fax server as sender, a subject from
// the message table and a "Fax received" report at the head of its files.
#include <string>

#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "router/msgtable.h"
#include "router/processor.h"
#include "router/trace.h"

namespace {

constexpr unsigned kIncomingFromId = 61457;  // "Incoming fax from: "
constexpr unsigned kRoutedToId = 61458;      // "Routed to:"
constexpr const char* kReceivedKey = "Received";
constexpr const char* kStatusNonOk = "StatusNonOk";

// Receptions whose pages keep their file names.
bool IsMarker(const std::string& remark) {
  return msgkit::AnsiEqualNoCase(remark, "$Cover$") ||
         msgkit::AnsiEqualNoCase(remark, "$Letter$") ||
         msgkit::AnsiEqualNoCase(remark, "$CorvID$");
}

// The station identifier is chosen by the remote fax machine: it must not
// carry line breaks or other control bytes into a subject or a list line.
void BlankControlBytes(std::string& text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  }
}

}  // namespace

int CMessageProcessor::ProcessReceptionFax(CListBoxActivity* list,
                                           CService* service,
                                           CMessage* message) {
  TraceMailLine("ProcessReceptionFax : BEGIN ");
  TraceMailLine("ProcessReceptionFax -> RenomePage : ");
  if (!service || !message) return 0;
  if (message->FileCount == 0 || message->Files.empty()) {
    TraceMailLine("ProcessReceptionFax -> No File Item !");
    return 0;
  }
  CResultInfo& result = message->Result;
  BlankControlBytes(result.Remark);
  if (!IsMarker(result.Remark)) RenomePage(message);

  SetFaxServerSender(service, message, "ProcessReceptionFax");
  PutDefaultRecipient(list, service, message);

  CMsgCodeTable table;
  table.TableFile = MsgTablePath();
  table.Code = result.StatusText.substr(0, 4);
  if (table.Code == "0") table.Code = kReceivedKey;

  // The subject and the report come from the entry of the four-character
  // code (or "Received"); a status found only whole keeps the message's
  // subject and has no report.  A status the table does not know at all
  // still reaches the recipients, with the "StatusNonOk" entry, whose
  // <NOM> and <NUM> name the remote station and the status.
  bool buildSubject = true;
  bool unknownStatus = false;
  if (table.LookupCode() == 1) {
    TraceMailLine("ProcessReceptionFax -> Code In Table : ", table.Code);
  } else {
    TraceMailLine("ProcessReceptionFax -> CherchedansTable : ", table.Code);
    table.Code = result.StatusText;
    if (table.LookupCode() == 1) {
      TraceMailLine("ProcessReceptionFax -> CherchedansTable : ", table.Code);
      buildSubject = false;
    } else {
      TraceMailLine("ProcessReceptionFax -> No Code in Table : ", table.Code);
      table.Code = kStatusNonOk;
      table.LookupCode();
      unknownStatus = true;
    }
  }

  if (buildSubject) {
    std::string subject = table.Subject;
    ClearStringSpace(result.Remark);
    RemplacePar(&subject, "<CSID>", result.Remark);
    RemplacePar(&subject, "<NBRE>", std::to_string(result.Code));
    if (unknownStatus) {
      RemplacePar(&subject, "<NOM>", result.Remark);
      RemplacePar(&subject, "<NUM>", result.StatusText);
    }
    ShowLineIdText(list, kIncomingFromId, result.Remark, 1, "");
    message->Subject = subject;
    TraceMailLine("ProcessReceptionFax -> SubJect Construction : ",
                  message->Subject);
    std::string item = table.Item;
    if (unknownStatus) item += " " + result.StatusText;
    if (!PutNewItemExtendedMessage(service, message, item, 2)) return 0;
  }

  message->SetKind(4);
  for (const auto& recipient : message->Recipients) {
    TraceMailLine("ProcessReceptionFax : -> Recipient to routed : ",
                  recipient->Name);
    ShowLineIdText(list, kRoutedToId, recipient->Name, 1, "");
  }
  DisplayPriority(message, 1);
  return 1;
}
