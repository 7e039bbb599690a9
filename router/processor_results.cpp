// CMessageProcessor: results back to mail.  A message that the fax side
// hands back (its rendering or its hand-over to the fax server failed)
// becomes a receipt for its sender through the first configured mail
// service of the sender's mail system; the result of a fax transmission
// becomes a mail message with a report for its sender.
#include <string>

#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/fs.h"
#include "router/confgen.h"
#include "router/context.h"
#include "router/processor.h"
#include "router/settings.h"
#include "router/trace.h"

namespace {

constexpr unsigned kReturnedStatusId = 61250;  // "Returned status processing"
constexpr unsigned kNoReturnedStatusId = 61251;  // "Unable to create returned status"
constexpr const char* kSentCode = "0";
constexpr const char* kPreviewCode = "PREVIEW";

// Where a returned message that no configured mail service can take is
// kept, so that it is not lost: its record, in the data directory.
constexpr const char* kKeptDirectory = "RETURNED";

// Keeps a returned message that cannot go back to mail: the record goes
// into the data directory's RETURNED/ folder and its files stay where they
// are (they lose their Temporary mark, so destroying the message does not
// delete them).  The kept record's path, or "" when it could not be
// written.
std::string KeepReturnedMessage(CMessage* message) {
  const std::string directory = router::DataDirectory() + kKeptDirectory;
  if (!platform::IsDirectory(directory)) platform::MakeDirectory(directory);
  std::string path;
  if (!MakeFileName(directory, path, "$CP")) return "";
  for (auto& file : message->Files) file->Temporary = 0;
  if (!message->SauvegardeMessage(path)) {
    platform::DeleteFile(path);
    return "";
  }
  return path;
}

}  // namespace

void CMessageProcessor::DisplayPriority(CMessage* message, int incoming) {
  if (!message) return;
  int priority = GetIniInt(incoming == 1 ? "Incoming" : "AR",
                           "DisplayPriority", 1, "");
  if (priority < 0 || priority > 5) priority = 1;
  message->Priority = priority;
}

int CMessageProcessor::ProcessStatusBackForTFax(CListBoxActivity* list,
                                                CService* service,
                                                CMessage* message) {
  TraceMailLine("ProcessStatusBackForTFax : BEGIN");
  if (!service || !message) return 0;

  CConfgen confgen(nullptr);
  CService found;
  found.ViaIn = message->Sender.Via;
  if (confgen.FindMailService(&found) < 0) {
    TraceMailLine("    ProcessStatusBackForTFax : ERROR  VIA not in the config");
    // No configured mail service of the sender's mail system: the result
    // cannot go back, but it is kept and reported, never dropped unseen.
    const std::string kept = KeepReturnedMessage(message);
    const std::string what = " : no mail service for mail system " +
                             std::to_string(message->Sender.Via) +
                             (kept.empty() ? std::string(", not kept")
                                           : ", kept in " + kept);
    TraceMailLine("    ProcessStatusBackForTFax : ", what);
    LogLineIdText(list, kNoReturnedStatusId, what, 1, "");
    return 0;
  }

  TraceMailLine("ProcessStatusBackForTFax : before egality service");
  // The copy must not take the pass's SvcText33: it names the claimed
  // conversion-queue record of this message, deleted at the end of the cycle.
  const std::string claimedRecord = service->SvcText33;
  *service = &found;
  service->SvcText33 = claimedRecord;
  TraceMailLine("ProcessStatusBackForTFax : after egality service");

  // The pass's delivering connector is now the one of the sender's mail
  // system.
  const MVIA viaIn = service->ViaIn;
  service->ViaIn = service->ViaOut;
  service->ViaOut = viaIn;
  TraceMailValue("ProcessStatusBackForTFax : change via du service :",
                 service->ViaOut);

  TraceMailLine("ProcessStatusBackForTFax : call ProcessStatusBack");
  return ProcessStatusBack(list, service, message);
}

int CMessageProcessor::ProcessStatusBack(CListBoxActivity* list,
                                         CService* service,
                                         CMessage* message) {
  if (!service || !message) return 0;
  ShowLineId(list, kReturnedStatusId, 1, "");
  TraceMailLine("ProcessStatusBack : Begin");
  TraceMailLine("ProcessStatusBack : avant file table");
  TraceMailLine("ProcessStatusBack : avant file open");
  TraceMailLine("ProcessStatusBack : avant code");

  CResultInfo& result = message->Result;
  const std::string code = result.StatusText.substr(0, 4);
  TraceMailLine("ProcessStatusBack : code ", code);
  TraceMailLine("ProcessStatusBack : avant dolmlar");
  TraceMailLine("ProcessStatusBack : dollar :  ", code.substr(0, 1));

  if (!code.empty() && code[0] == '$') {
    // A failed rendering or hand-over on the fax side: a receipt.
    KillFistLine(service, message);
    message->SetKind(2);
    result.StatusText.erase(0, 1);
    TraceMailLine("ProcessStatusBack : call ProcessAccuseReception");
    return ProcessAccuseReception(list, service, message) != 0 ? 1 : 0;
  }

  const StatusEntry entry =
      LookupStatusEntry(result.StatusText, "ProcessStatusBack");
  KillFistLine(service, message);

  if (result.Extra.empty()) {
    result.Extra = message->Subject;
    TraceMailLine("ProcessStatusBack -> SubJect result save : ", result.Extra);
  }

  const bool sent = entry.code == kSentCode;
  // The preview report is chosen by the status itself, so a table entry
  // for its first four characters cannot turn it into a rejection.
  const bool preview =
      entry.code == kPreviewCode || result.StatusText == kPreviewCode;

  if (message->RecipientCount > 1) {
    message->Subject.clear();
    TraceMailLine("ProcessStatusBack -> SubJect Construction : ",
                  message->Subject);
  } else if (sent) {
    message->SetKind(0);
    std::string subject = entry.subject;
    RemplacePar(&subject, "<NOM>",
                message->RecipientName.empty() ? result.FaxNumber
                                               : message->RecipientName);
    RemplacePar(&subject, "<DUREE>", result.Duration);
    message->Subject = subject;
    TraceMailLine("ProcessStatusBack -> SubJect Construction : ",
                  message->Subject);
    TraceMailLine("ProcessStatusBack -> Renom Page");
    if (service->SvcValue11 == 0) ClearFileItems(message);
    RenomePage(message);
  } else {
    message->SetKind(2);
    std::string subject = entry.subject;
    RemplacePar(&subject, "<NOM>", message->RecipientName);
    RemplacePar(&subject, "<NUM>", result.FaxNumber);
    message->Subject = subject;
    TraceMailLine("ProcessStatusBack -> SubJect Construction : ",
                  message->Subject);
    TraceMailLine("ProcessStatusBack -> Renom Page");
    RenomePage(message);
  }

  const int kind = sent ? 0 : (preview ? 3 : 1);
  if (!PutNewItemExtendedMessage(service, message, entry.item, kind)) return 0;

  SetFaxServerSender(service, message, "ProcessStatusBack");
  DisplayPriority(message, 0);
  return 1;
}
