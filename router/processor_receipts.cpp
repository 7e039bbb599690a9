// CMessageProcessor: delivery receipts, the notice that goes back to the
// sender of a message the gateway could not fax, and the two procedures
// that the result and reception treatments share with them (the status
// text lookup in the message table and the fax-server sender).
#include <string>

#include "msgkit/message.h"
#include "msgkit/movdriver.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "router/msgtable.h"
#include "router/processor.h"
#include "router/trace.h"

namespace {

constexpr const char* kStatusNonOk = "StatusNonOk";
// Status code of a processed message: its receipt subject says so.
constexpr const char* kProcessedCode = "0000";

}  // namespace

CMessageProcessor::StatusEntry CMessageProcessor::LookupStatusEntry(
    const std::string& statusText, const std::string& who) {
  CMsgCodeTable table;
  table.TableFile = MsgTablePath();

  StatusEntry entry;
  entry.code = statusText.substr(0, 4);
  table.Code = entry.code;
  TraceMailLine(who + " -> CherchedansTable : ", entry.code);
  if (table.LookupCode() == 1) {
    entry.subject = table.Subject;
    entry.item = table.Item;
    return entry;
  }

  TraceMailLine(who + " -> No Code in Table : ", entry.code);
  entry.code = statusText;
  table.Code = entry.code;
  TraceMailLine(who + " -> CherchedansTable : ", entry.code);
  if (table.LookupCode() == 1) {
    TraceMailLine(who + " -> Code In Table : ", entry.code);
    entry.subject = table.Subject;
    entry.item = table.Item;
    return entry;
  }

  TraceMailLine(who + " -> No Code in Table : ", entry.code);
  table.Code = kStatusNonOk;
  TraceMailLine(who == "ProcessStatusBack"
                    ? "ProcessStatusBack -> Now Code = 0"
                    : who + " -> Now Code = statsunon ok");
  table.LookupCode();
  entry.subject = table.Subject;
  entry.item = table.Item + " " + statusText;
  return entry;
}

void CMessageProcessor::SetFaxServerSender(CService* service,
                                           CMessage* message,
                                           const std::string& who) {
  if (!service || !message) return;
  const std::string name =
      GetString(FaxServerType() == MVIA_FAXSERVER ? 61527 : 61513);
  if (service->ViaOut == MVIA_MSMAIL) {
    // MS Mail keeps the sender's other fields: only the mailbox changes.
    message->Sender.Address = name;
  } else {
    ClearSender(message);
    message->Sender.Name = name;
  }
  TraceMailLine(who + " -> Sender Message : ", message->Sender.Address);
  message->Sender.CoverSheet = "specify";
}

int CMessageProcessor::ProcessAccuseReception(CListBoxActivity* list,
                                              CService* service,
                                              CMessage* message) {
  if (!service || !message) return 0;
  if (!message->QSMessageID.empty() && service->ViaOut == MVIA_EXCHANGE) {
    message->QSMessageStatus = "30";
    message->QSAddrNum = "-1";
    message->QSAddrStatus = "20";
  }
  const std::string rejected = GetString(61390);
  TraceMailLine("ProcessAccuseReception : Begin");

  const std::string statusText = message->Result.StatusText;
  const StatusEntry entry =
      LookupStatusEntry(statusText, "ProcessAccuseReception");

  if (message->Result.Extra.empty()) {
    message->Result.Extra = message->Subject;
    TraceMailLine("ProcessAccuseReception -> SubJect result save : ",
                  message->Result.Extra);
  }

  EpureRecipientNotViaFax(message);
  KillFistLine(service, message);

  if (message->RecipientCount > 1 || message->Recipients.empty()) {
    message->Subject = rejected;
  } else {
    const CCorrespondent& first = *message->Recipients.front();
    std::string subject = entry.subject;
    RemplacePar(&subject, "<NOM>", first.Name);
    RemplacePar(&subject, "<NUM>", first.Address);
    if (entry.code == kProcessedCode) subject += " OK.";
    message->Subject = subject;
  }
  TraceMailLine("ProcessAccuseReception -> SubJect Construction : ",
                message->Subject);

  // The text after a status code names what was refused (the attachment,
  // the fax number): the report shows it after the entry's text for every
  // code found by its four characters.  A code found whole, or the
  // "StatusNonOk" entry, already carries the whole status text.
  std::string extra;
  if (entry.code.size() == 4 && statusText.size() > 4 &&
      statusText.compare(0, 4, entry.code) == 0) {
    extra = statusText.substr(4);
    TraceMailLine(
        "ProcessAccuseReception -> Extended Code for special SubJect: ",
        statusText);
  }
  if (!PutNewItemMessage(service, message, entry.item, extra)) return 0;

  FormatRecipient(service, &message->Sender);
  PutSenderMessage(list, message);
  SetFaxServerSender(service, message, "ProcessAccuseReception");
  DisplayPriority(message, 0);
  return 1;
}

int CMessageProcessor::ProcessAccuseRecept(CListBoxActivity* list,
                                           CService* service,
                                           CMessage* message) {
  if (!service || !message) return 0;
  if (service->ViaOut != MVIA_FAXSERVER) {
    TraceMailLine(
        "ProcessAccuseRecept not pelmor, not corvfax , not faxtrobel");
    TraceMailLine("ProcessAccuseRecept return TRUE");
    return 1;
  }
  TraceMailLine("ProcessAccuseRecept corvane");

  // The receipt goes back to the mail system the message came from.
  service->ViaOut = service->ViaIn;
  if (!ProcessAccuseReception(list, service, message)) {
    // Without its report the receipt cannot go; say so where the
    // administrator looks rather than drop it without a word.
    TraceMailLine("ProcessAccuseRecept unable to build the receipt");
    LogLineId(list, 61255, 1, "");
    return 0;
  }

  CMovDriver* driver = nullptr;
  if (!GetDriverOut(&driver, service, message) || !driver) {
    TraceMailLine("ProcessAccuseRecept unable to create driverstatus bakc");
    LogLineId(list, 61251, 1, "");
    return 0;
  }
  TraceMailMessage(*message);
  const int delivered = driver->PutMessage();
  delete driver;
  // Only 1 means delivered; every other value is the connector's failure.
  if (delivered != 1) {
    TraceMailValue("ProcessAccuseRecept Putmessage failed ", delivered);
    LogLineId(list, 61255, 1, "");
    TraceMailLine("ProcessAccuseRecept End failed");
    return 0;
  }
  TraceMailLine("ProcessAccuseRecept Putmessage OK");
  LogLineId(list, 61256, 1, "");
  return 1;
}
