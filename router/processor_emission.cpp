// CMessageProcessor: outgoing faxes.  A mail message fetched for the fax
// server is checked (attachments, recipients), rejected back to its origin,
// or made ready for the fax server (Status 0) or for rendering by the fax
// side (Status 3, delivered through the conversion queue, code 15); then
// deferred sending and the service's cover-page settings apply.
#include <sstream>
#include <string>

#include "msgkit/alarme.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/fs.h"
#include "router/filtre.h"
#include "router/processor.h"
#include "router/trace.h"

namespace {

constexpr unsigned kCaptionId = 2;              // "%s"
constexpr unsigned kFiltreUnreadableId = 33607; // "Unable to load file FILTRE.DAT."
constexpr unsigned kMessageFromId = 33698;      // "Message from: "
constexpr unsigned kRenderingId = 61415;        // "Rendering attachment files"
constexpr unsigned kSubmittingId = 61414;       // "Submitting text-only message"
constexpr unsigned kRejectedId = 61416;         // "Message rejected."

// Attachments that are never faxed, and the fax server's own page files.
constexpr const char* kExcludedExtensions =
    "OLE EXE COM DLL CCM CTL MSM NOT WPO MHS CNV $CM $SM $OT $PO $HS $TL $NV";
constexpr const char* kPageFileExtensions = "G3S G3F G3N";

// True when `extension` is one of the blank-separated words of `list`.
// Whole words only: ".c" is not ".com", ".f" is not ".g3f".
bool IsListedExtension(const std::string& extension, const char* list) {
  if (extension.empty()) return false;
  std::istringstream words(list);
  std::string word;
  while (words >> word) {
    if (word == extension) return true;
  }
  return false;
}

// The upper-cased extension of the file name of `path` (after its last
// "."); empty when the name has none or ends in ".".  A dot in a directory
// name ("/srv/mgw-7.5/MG/ABCD") is no extension.
std::string UpperExtension(const std::string& path) {
  std::string extension;
  if (!GetExtension(path, extension)) return {};
  return extension;
}

}  // namespace

int CMessageProcessor::ProcessEmissionFax(CListBoxActivity* list,
                                          CService* service,
                                          CMessage* message) {
  TraceMailLine("ProcessEmissionFax : BEGIN");
  if (!service || !message) return 0;
  CFiltre filter;
  if (!filter.LoadFiltre("")) {
    TraceMailLine("ProcessEmissionFax -> Load SYSTEM FAX File : FAILED");
    ShowAlarmeIds(kCaptionId, kFiltreUnreadableId);
    return 0;
  }

  LogLineIdText(list, kMessageFromId, message->GetSender()->Address, 1, "");
  FormatAdressCorr(message->GetSender());
  CheckRecipientRout(list, service, message);
  recipientNoticeResult_ = 1;
  if (!VerifPhoneNumber(list, service, message)) {
    // Rejected and turned back to its origin.  A notice that could not be
    // built leaves nothing to send back: the message is dropped then, as
    // for a rejection by file.
    return recipientNoticeResult_ ? 1 : 0;
  }

  // Rejection by file: the message goes back to its origin with a notice.
  auto reject = [&](const std::string& code, const std::string& text,
                    const std::string& trace) {
    message->Status = 2;
    ShowLineId(list, kRejectedId, 1, "");
    message->Result.StatusText = code + text;
    TraceMailLine(trace, text);
    service->ViaOut = service->ViaIn;
    return ProcessAccuseReception(list, service, message);
  };

  bool renderingNeeded = false;
  message->SetFileItemHead();
  while (message->FilePos != message->Files.end()) {
    const auto current = message->FilePos;
    CFileItem* file = message->GetNextFile();
    TraceMailLine("ProcessEmissionFax -> FILE ITEM CHECK EXTENSION : ",
                  file->Path);

    const std::string extension = UpperExtension(file->Path);
    if (!extension.empty()) {
      TraceMailLine("ProcessEmissionFax -> EXCLUSED EXTENSION : ",
                    kExcludedExtensions);
      if (IsListedExtension(extension, kExcludedExtensions)) {
        if (message->FilePos == message->Files.end()) {
          return reject("0200", file->Name,
                        "ProcessEmissionFax -> Code Rejected Message : 0200 ");
        }
        TraceMailLine("ProcessEmissionFax -> delete File Item : ", file->Name);
        TraceMailLine("ProcessEmissionFax -> remove File : ", file->Path);
        if (platform::DeleteFile(file->Path) != platform::FileCause::none) {
          TraceMailLine("EffaceItem : FAILED");
        }
        message->FilePos = message->Files.erase(current);
        --message->FileCount;
        continue;
      }
    }

    if (service->ViaOut == FaxServerType()) {
      TraceMailLine("ProcessEmissionFax -> case corvane");
      TraceMailLine("ProcessEmissionFax -> extension file : ", extension);
      if (!extension.empty()) {
        if (IsListedExtension(extension, kPageFileExtensions)) {
          file->Type = FILE_TIFFPAGE;
          TraceMailLine(
              "ProcessEmissionFax -> extension found changed file type to tif");
        } else {
          TraceMailLine("ProcessEmissionFax -> extension not found ");
        }
      }
    }

    const int type = file->Type;
    if (filter.FileTypeFilter != 0) {
      if (type < FILE_TEXT || type > FILE_RTF) {
        return reject("0201", file->Name,
                      "ProcessEmissionFax ->  Code Rejected Message : 0201 ");
      }
      if (type == FILE_TIFFPAGE || type == FILE_DCXPAGE) {
        TraceMailLine("ProcessEmissionFax ->  Item Type Change to FAX",
                      file->Name);
      }
      if (type == FILE_OTHER || type == FILE_RTF) {
        renderingNeeded = true;
        message->Status = 3;
        TraceMailLine("ProcessEmissionFax ->  Convertion Status message");
      } else if (!renderingNeeded) {
        message->Status = 0;
        TraceMailLine("ProcessEmissionFax ->  Sending Status message");
      }
    } else {
      TraceMailLine("ProcessEmissionFax -> No Natif File : ");
      if (type != FILE_TEXT && type != FILE_TIFFPAGE && type != FILE_DCXPAGE) {
        return reject("0201", file->Name,
                      "ProcessEmissionFax ->  Code Rejected Message : 0201 ");
      }
      if (type == FILE_TIFFPAGE || type == FILE_DCXPAGE) {
        TraceMailLine("ProcessEmissionFax ->  Item Type Change to FAX",
                      file->Name);
      }
      if (!renderingNeeded) {
        TraceMailLine("ProcessEmissionFax ->  Sending Status message");
        message->Status = 0;
      }
    }
  }

  MessageDiffer(service, message);
  if (message->Status == 3) LogLineId(list, kRenderingId, 1, "");
  if (message->Status == 0) LogLineId(list, kSubmittingId, 1, "");

  if (service->AlwaysCover == 1) message->CoverSheet = "toujours";
  if (service->ViaOut == FaxServerType()) {
    message->CoverIfText = service->TextCoverOnly == 1 ? "toto" : "";
  }
  if (!service->SvcText10.empty()) {
    service->SvcText10 = msgkit::AnsiUpper(service->SvcText10);
    TraceMailLine("ProcessEmissionFax ->  test of cover cas");
    for (auto& recipient : message->Recipients) {
      recipient->CoverSheet = service->SvcText10;
      TraceMailLine("ProcessEmissionFax ->  Comment for each recipient name",
                    recipient->Name);
      TraceMailLine("ProcessEmissionFax ->  Comment for each recipient",
                    recipient->CoverSheet);
    }
  }
  if (message->Status == 3) service->ViaOut = MVIA_CONVERSION;
  return 1;
}
