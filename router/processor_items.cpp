// CMessageProcessor: the recipient, address and message-item helpers that
// the treatments and the mail pass share: building and splitting
// addresses, checking and cleaning recipients, default recipients of
// incoming faxes, the sender as the only recipient of a result, report
// texts as the first file, mail names of result files, and deleting a
// message's files and the fetched record file.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>

#include "msgkit/correspondent.h"
#include "msgkit/filehelpers.h"
#include "msgkit/fileitem.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_text.h"
#include "platform/fs.h"
#include "router/context.h"
#include "router/filtre.h"
#include "router/processor.h"
#include "router/settings.h"
#include "router/trace.h"

namespace {

// Ids of texts, not the texts themselves: the log and display helpers get the id together with a
// name or address, and GetString turns kReceiptNameId into the name a report file carries in the
// message.
constexpr unsigned kDeliveredToId = 33711;      // "Message delivered to: "
constexpr unsigned kFaxNumberId = 61452;        // "Fax Number: "
constexpr unsigned kRoutedToId = 61418;         // "Incoming Fax routed to: "
constexpr unsigned kReturnedToId = 61417;       // "Returned status delivered to: "
constexpr unsigned kReceiptNameId = 61389;      // "Receipt"

// False for an empty text, so a sole recipient with an empty address is rejected by
// VerifPhoneNumber. The cast is needed because isdigit is undefined for the negative values a
// plain char may hold, such as accented letters.
bool HasDigit(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
  });
}

// Edits the text in place and drops the brackets wherever they stand, paired or not;
// FormatRecipient relies on this because its split at "@" leaves "<" in one half and ">" in the
// other.
void RemoveAngleBrackets(std::string& text) {
  text.erase(std::remove_if(text.begin(), text.end(),
                            [](char c) { return c == '<' || c == '>'; }),
             text.end());
}

// The extension of the file name of `path`, from its last "." on, as
// written (".doc"); empty when the name has no ".".  A dot in a directory
// name is not an extension.
std::string NameExtension(const std::string& path) {
  const std::string name = FindFileName(path);
  const std::string::size_type dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  // The dot is part of the result, so callers append it as it is. A name that ends in a dot gives
  // "." and not an empty text.
  return name.substr(dot);
}

}  // namespace

void CMessageProcessor::RemplacePar(std::string* target,
                                    const std::string& search,
                                    const std::string& replacement) {
  // Must come before the first trace line, which already dereferences the target.
  if (!target) return;
  TraceMailLine("RemplacePar : ChaineARemplacer", *target);
  TraceMailLine("RemplacePar : ChaineAChercher", search);
  TraceMailLine("RemplacePar : Par", replacement);
  // The one token replacer: an empty value becomes "???", the inserted
  // text is not searched again, an empty search text changes nothing.
  ReplaceToken(*target, search, replacement);
  TraceMailLine("RemplacePar : Result", *target);
}

// Renames the files of a message by their place in the list: a text followed by an RTF file become
// "Fax1.txt" and "Fax2.rtf". Only Name changes; Path and the file on disk stay as they are. The
// result is 1 in every case, also for a null message.
int CMessageProcessor::RenomePage(CMessage* message) {
  if (!message) return 1;
  CFiltre filter;
  // The value used when the filter file cannot be loaded: renaming still goes on, and "FFF" files
  // then get ".tif".
  int standardHardware = 1;
  if (filter.LoadFiltre("")) {
    standardHardware = filter.StandardHardware;
  } else {
    TraceMailLine("RenomePage -> Load SYSTEM FAX File : FAILED");
  }
  int number = 0;
  for (auto& owned : message->Files) {
    CFileItem* file = owned.get();
    // Counts each file, whatever its type, so the number in a name is the file's position and no
    // two files get the same one.
    ++number;
    TraceMailLine("RenomePage -> Check File Item : ", file->Name);
    std::string name = "Fax" + std::to_string(number);
    bool named = true;
    switch (file->Type) {
      case FILE_TEXT: name += ".txt"; break;
      case FILE_FAX: name += ".fax"; break;
      case FILE_TIFFPAGE: name += ".tif"; break;
      case FILE_DCXPAGE: name += ".dcx"; break;
      case FILE_RTF: name += ".rtf"; break;
      case FILE_OTHER: {
        const std::string extension = NameExtension(file->Path);
        // Leaves the switch, not the loop: the file is then called "Fax3", say, with no extension.
        if (extension.empty()) break;
        // Upper-cased for the comparison only, so "fff" in any mix of case is found anywhere in
        // the file name. Such a file gets an extension chosen by StandardHardware; others keep
        // their own as written.
        const std::string fileName = msgkit::AnsiUpper(FindFileName(file->Path));
        if (fileName.find("FFF") != std::string::npos) {
          name += standardHardware == 1 ? ".tif" : ".dcx";
        } else {
          name += extension;
        }
        break;
      }
      default:
        // Suppresses only the first trace line. The file still loses its old name and becomes
        // "Fax" plus its number, without an extension.
        named = false;
        break;
    }
    if (named) TraceMailLine("RenomePage -> new name : ", name);
    file->Name = name;
    TraceMailLine("RenomePage -> Change File Item Name : ", name);
  }
  return 1;
}

void CMessageProcessor::FormatAdressCorr(CCorrespondent* address) {
  TraceMailLine("FormatAdressCorr BEGIN");
  if (!address) return;
  // MS Mail routes by network and post office: the Domain its connector
  // gives every address is the service's mail domain, which MS Mail does
  // not read back (a notice to Name@Domain.PostOffice would be refused).
  if (!address->Domain.empty() && address->Via != MVIA_MSMAIL) {
    // An SMTP address keeps the form its connector gave it.
    if (address->Via != MVIA_SMTP) {
      address->Address = address->Name + "@" + address->Domain;
      if (!address->PostOffice.empty()) address->Address += "." + address->PostOffice;
    }
  } else if (!address->Network.empty()) {
    address->Address = address->Name + "@" + address->Network;
    // The "/" is the separator at which FormatRecipient splits the network from the post office,
    // so the two must stay the same.
    if (!address->PostOffice.empty()) address->Address += "/" + address->PostOffice;
  } else if (!address->PostOffice.empty()) {
    address->Address = address->Name + "@" + address->PostOffice;
  } else {
    // With no routing part at all, Address is overwritten by Name, even when Name is empty.
    address->Address = address->Name;
  }
  TraceMailLine("FormatAdressCorr END");
}

// Only reports; no recipient is changed or removed. Recipients on the outgoing route go to the
// activity list, the others to the trace. ProcessEmissionFax calls it before VerifPhoneNumber, so
// the numbers logged are those from before the clean-up.
void CMessageProcessor::CheckRecipientRout(CListBoxActivity* list,
                                           CService* service,
                                           CMessage* message) {
  TraceMailLine("CheckRecipientRout : BEGIN ");
  if (!service || !message) return;
  for (auto& owned : message->Recipients) {
    CCorrespondent* recipient = owned.get();
    TraceMailLine("CheckRecipientRout : Check Recipient : ", recipient->Name);
    TraceMailLine("CheckRecipientRout : Check Recipient : ", recipient->Address);
    if (recipient->Via == service->ViaOut) {
      TraceMailLine("CheckRecipientRout : change type correspondent to postoffice ");
      LogLineIdText(list, kDeliveredToId, recipient->Name, 1, "");
      LogLineIdText(list, kFaxNumberId, recipient->Address, 1, "");
    } else {
      TraceMailLine("CheckRecipientRout : Copy to : ", recipient->Name);
      TraceMailLine("CheckRecipientRout : Copy to : ", recipient->Address);
      TraceMailLine("CheckRecipientRout : Format Recipient annexe begin : ");
      TraceMailLine("CheckRecipientRout : Format Recipient annexe end : ");
    }
  }
  TraceMailLine("CheckRecipientRout : END ");
}

// Removes the recipients whose Via is not the fax server's, keeping the list, its count and its
// walking cursor in step. The list may be empty afterwards, so callers cannot count on a first
// recipient.
void CMessageProcessor::EpureRecipientNotViaFax(CMessage* message) {
  TraceMailLine("EpureRecipientNotViaFax : BEGIN ");
  if (!message) return;
  const int faxServer = FaxServerType();
  auto it = message->Recipients.begin();
  while (it != message->Recipients.end()) {
    CCorrespondent* recipient = it->get();
    TraceMailLine("EpureRecipientNotViaFax : Check Recipient : ", recipient->Name);
    TraceMailLine("EpureRecipientNotViaFax : Check Recipient : ",
                  recipient->Address);
    if (recipient->Via == faxServer) {
      ++it;
      continue;
    }
    TraceMailLine("EpureRecipientNotViaFax : Copy to : ", recipient->Name);
    TraceMailLine("EpureRecipientNotViaFax : Copy to : ", recipient->Address);
    TraceMailLine("EpureRecipientNotViaFax : Format Recipient annexe begin : ");
    TraceMailLine("EpureRecipientNotViaFax : Format Recipient annexe end : ");
    // The walking cursor must not be left on the removed element.
    const bool cursorHere = message->RecipientPos == it;
    it = message->Recipients.erase(it);
    if (cursorHere) message->RecipientPos = it;
    // RecipientCount is a field of its own and does not follow the list's size by itself.
    --message->RecipientCount;
  }
  TraceMailLine("EpureRecipientNotViaFax : END ");
}

// Returns 1 when the message may go on, with its numbers cleaned. On a rejection it returns 0
// after having the notice made itself, and leaves that outcome in recipientNoticeResult_, which
// ProcessEmissionFax sets to 1 beforehand and reads afterwards. A null argument also gives 0 but
// leaves that field untouched.
int CMessageProcessor::VerifPhoneNumber(CListBoxActivity* list,
                                        CService* service, CMessage* message) {
  TraceMailLine("VerifPhoneNumber : BEGIN");
  if (!service || !message) return 0;
  if (message->GetRecipientCount() == 0 || message->Recipients.empty()) {
    message->Status = 2;
    message->Result.StatusText = "0290";
    TraceMailLine("VerifPhoneNumber : Code Rejected Message : 0290");
    // The route is turned round before the notice is made, so that the notice leaves by the way
    // the message came in.
    service->ViaOut = service->ViaIn;
    recipientNoticeResult_ = ProcessAccuseReception(list, service, message);
    return 0;
  }
  // The digit test below applies to a sole recipient only. Among several, an address without a
  // digit does not reject the message; it is cleaned like the others.
  const bool single = message->GetRecipientCount() == 1;
  for (auto& owned : message->Recipients) {
    CCorrespondent* recipient = owned.get();
    TraceMailLine("VerifPhoneNumber : Check Recipient : ", recipient->Name);
    TraceMailLine("VerifPhoneNumber : Check Recipient : ", recipient->Address);
    TraceMailLine("VerifPhoneNumber : Check Dial Number : ", recipient->Address);
    if (single && !HasDigit(recipient->Address)) {
      message->Status = 2;
      // A four-character code followed directly by the detail: the address "abc" gives "0291abc".
      // The rejection by file in ProcessEmissionFax builds its text the same way.
      message->Result.StatusText = "0291" + recipient->Address;
      TraceMailLine("VerifPhoneNumber : Bad Dial Number : ", recipient->Address);
      TraceMailLine("VerifPhoneNumber : Code Rejected Message : 0291");
      service->ViaOut = service->ViaIn;
      recipientNoticeResult_ = ProcessAccuseReception(list, service, message);
      return 0;
    }
    // Worked on as a copy and stored back once finished. Each "-" becomes ",", so "0-55512" turns
    // into "0,55512".
    std::string number = recipient->Address;
    TraceMailLine("VerifPhoneNumber : Cherch - in", number);
    for (char& c : number) {
      if (c != '-') continue;
      TraceMailLine("VerifPhoneNumber : - Found in :", number);
      // One character for one: the length stays the same, so the loop over this very string
      // remains valid.
      c = ',';
      TraceMailLine("VerifPhoneNumber : - change to , in :", number);
    }
    ClearStringSpace(number);
    TrimLeadingSpaces(number);
    recipient->Address = number;
  }
  return 1;
}

// Gives the text of one of three configured recipients when its switch is 1, and an empty text
// when it is not. For a number outside 1 to 3, *out keeps its old value, so callers should pass in
// an empty string.
void CMessageProcessor::GetDefaultRecipient(CService* service, int number,
                                            std::string* out) {
  if (!service || !out) return;
  switch (number) {
    case 1: *out = service->SvcValue5 == 1 ? service->SvcText12 : ""; break;
    case 2: *out = service->SvcValue6 == 1 ? service->SvcText14 : ""; break;
    case 3: *out = service->SvcValue7 == 1 ? service->SvcText16 : ""; break;
    default: break;
  }
}

int CMessageProcessor::PutDefaultRecipient(CListBoxActivity* list,
                                           CService* service,
                                           CMessage* message) {
  TraceMailLine("PutDefaultRecipient : BEGIN");
  if (!service || !message) return 1;
  for (int number = 1; number <= 3; ++number) {
    // Declared inside the loop so that nothing from the previous recipient is carried over.
    std::string address;
    GetDefaultRecipient(service, number, &address);
    if (address.empty()) continue;
    TraceMailLine("PutDefaultRecipient : -> Recipient from Config Reception : ",
                  address);
    const std::string wanted = msgkit::AnsiUpper(address);
    bool present = false;
    for (auto& owned : message->Recipients) {
      TraceMailLine("PutDefaultRecipient : -> Check Recipient already here : ",
                    owned->Address);
      if (msgkit::AnsiUpper(owned->Address) == wanted) {
        present = true;
        break;
      }
    }
    if (present) continue;
    auto recipient = std::make_unique<CCorrespondent>();
    recipient->Address = address;
    // Address has to be set before this call, which reads it and spreads it over Name, Address and
    // the routing fields.
    FormatRecipient(service, recipient.get());
    recipient->Via = service->ViaOut;
    recipient->CopyType = COPY_TO;
    TraceMailLine("PutDefaultRecipient : -> Add Recipient address : ",
                  recipient->Address);
    TraceMailValue("PutDefaultRecipient : -> Add Recipient via : ",
                   recipient->Via);
    // Copied first because release() on the next line hands the object over to the message; the
    // pointer held here is null from then on.
    const std::string name = recipient->Name;
    message->AddRecipient(recipient.release());
    ShowLineIdText(list, kRoutedToId, name, 1, "");
  }
  return 1;
}

// Splits Address at its "@" and lays the parts out as the service's ViaOut needs them. For MS
// Mail, "ann@NET/PO1" becomes Name and Address "ann", Network "NET", PostOffice "PO1". The result
// is 0 for a null argument or a GroupWise host without a dot, otherwise 1. The early returns in
// the switch skip the trimming and the group handling at the end.
int CMessageProcessor::FormatRecipient(CService* service,
                                       CCorrespondent* address) {
  if (!service || !address) return 0;
  TraceMailLine("FormatRecipient search @");
  // Without an "@" the whole address counts as the host and Name keeps what the caller put there.
  // The routes listed in the switch then build Address from Name.
  std::string host = address->Address;
  // The first "@" divides: "a@b@c" gives the name "a" and the host "b@c".
  const std::string::size_type at = address->Address.find('@');
  if (at != std::string::npos) {
    address->Name = address->Address.substr(0, at);
    host = address->Address.substr(at + 1);
    address->Address = host;
    TraceMailLine("FormatRecipient name:", address->Name);
    TraceMailLine("FormatRecipient name:", address->Address);
  }

  // MS Mail's form "network/postoffice"; without "/" the method ends here.
  auto splitNetwork = [&]() -> bool {
    address->Address = address->Name;
    const std::string::size_type slash = host.find('/');
    if (slash == std::string::npos) {
      address->Network = host;
      // Emptied so that a post office set earlier is not combined with the new network.
      address->PostOffice.clear();
      return false;
    }
    // Only the first "/" divides, so "NET/PO1/X" gives the post office "PO1/X".
    address->Network = host.substr(0, slash);
    address->PostOffice = host.substr(slash + 1);
    return true;
  };

  switch (service->ViaOut) {
    case MVIA_CCMAIL:
      TraceMailLine("FormatRecipient via vim");
      address->PostOffice = host;
      address->Address = address->Name;
      break;
    case MVIA_MSMAIL:
      TraceMailLine("FormatRecipient via mapi");
      if (!splitNetwork()) return 1;
      break;
    case MVIA_NOTES:
      TraceMailLine("FormatRecipient via notes");
      address->Domain = host;
      address->Address = address->Name;
      break;
    case MVIA_GROUPWISE: {
      TraceMailLine("FormatRecipient via wpo");
      address->Address = address->Name;
      const std::string::size_type dot = host.find('.');
      // Name and Address are already set at this point, but Domain and PostOffice keep their old
      // values; the 0 tells the caller that the address is incomplete.
      if (dot == std::string::npos) return 0;
      // Split at the first dot: "DOM.PO.X" gives the domain "DOM" and the post office "PO.X".
      address->Domain = host.substr(0, dot);
      address->PostOffice = host.substr(dot + 1);
      break;
    }
    case MVIA_MHS:
      TraceMailLine("FormatRecipient via mhs");
      address->Domain = host;
      address->Address = address->Name;
      break;
    case MVIA_EXCHANGE:
      TraceMailLine("FormatRecipient via exchange");
      address->Address = address->Name;
      // With MsFormat at 0, the default, the whole host is the domain; any other value selects the
      // same network and post office form as MS Mail.
      if (GetIniInt("Exchange", "MsFormat", 0, "") == 0) {
        address->Domain = host;
      } else if (!splitNetwork()) {
        return 1;
      }
      break;
    case MVIA_SMTP: {
      TraceMailLine("FormatRecipient via smtp");
      // Cuts what follows the host in the display form: "HOST> (work)" gives "HOST". If neither
      // character occurs, substr takes the whole host.
      address->Domain = host.substr(0, host.find_first_of(" >"));
      const std::string& name = address->Name;
      const std::string::size_type blank = name.rfind(' ');
      const std::string::size_type open = name.rfind('<');
      // The last blank is tried before the bracket. "Sales Desk <desk" gives " <desk", and " desk"
      // once the bracket is gone; the leading blank is left to TrimOneSpace below. "<desk" has no
      // blank and is cut at the bracket. Name itself keeps the display form.
      if (blank != std::string::npos) {
        address->Address = name.substr(blank);
      } else if (open != std::string::npos) {
        address->Address = name.substr(open);
      } else {
        address->Address = name;
      }
      // "Sales Desk <desk@HOST>" is the mailbox desk at HOST: the angle
      // brackets belong to the display form, not to the address, and the
      // connector writes its own around it.
      RemoveAngleBrackets(address->Address);
      RemoveAngleBrackets(address->Domain);
      break;
    }
    default:
      break;
  }

  TrimOneSpace(address->Name);
  TrimOneSpace(address->Address);
  TrimOneSpace(address->PostOffice);
  TrimOneSpace(address->Network);
  TrimOneSpace(address->Domain);

  // Looked for once the route has settled Address, so a "#" in the host part does not make a group
  // unless the host is still in Address.
  const std::string::size_type hash = address->Address.find('#');
  if (hash != std::string::npos) {
    address->AddressType = ADRESS_GROUP;
    TraceMailLine("FormatRecipient put type group for recipient:",
                  address->Address);
    // On these two routes the marker and whatever stands before it are cut, so "#SALES" is sent to
    // "SALES". Other routes keep the "#" in the address.
    if (service->ViaOut == MVIA_NOTES || service->ViaOut == MVIA_MSMAIL) {
      address->Address = address->Address.substr(hash + 1);
      TraceMailLine("FormatRecipient group notes cut #:", address->Address);
    }
  }
  return 1;
}

namespace {

// Which report a new report file holds.
enum class ReportKind { receipt, rejected, received, preview, sent };

}  // namespace

// Shared body of PutNewItemMessage and PutNewItemExtendedMessage: a new
// text file with the report at the head of the message's files.
static int PutReportItem(CMessageProcessor* processor, CService* service,
                         CMessage* message, const std::string& who,
                         ReportKind kind, const std::string& text1,
                         const std::string& text2) {
  TraceMailLine(who + " -> BEGIN");
  // Emptied before the argument check, so a call that fails early does not leave the text of the
  // previous report behind.
  processor->ReportText.clear();
  if (!service || !message) return 0;

  // The first filled directory wins: the service's input path, then its output path, then the
  // router's data directory.
  std::string directory = service->InPath;
  if (directory.empty()) directory = service->OutPath;
  if (directory.empty()) directory = router::DataDirectory();
  std::string path;
  // A failed call may have left something in path; clearing it lets the single test below cover
  // both a failure and an empty name.
  if (!MakeFileName(directory, path, "txt")) path.clear();
  if (path.empty()) {
    TraceMailLine(who + "->Problem ConstructName FileItem : FAILED");
    return 0;
  }
  TraceMailLine(who + " -> New File : ", path);

  platform::File file;
  if (OpenWrite(&file, path) != 0) {
    TraceMailLine("ProcessAccuseRecept->open FileItem : FAILED");
    platform::DeleteFile(path);
    return 0;
  }

  // The builders return nothing; their text is taken from the processor's ReportText when the file
  // is written below. Only the receipt uses text2, and the preview uses neither text.
  switch (kind) {
    case ReportKind::receipt:
      processor->BuildReceiptReport(service, message, text1, text2);
      break;
    case ReportKind::rejected:
      TraceMailLine("PutNewItemExtendedMessage-> reject");
      processor->BuildRejectedReport(service, message, text1);
      break;
    case ReportKind::received:
      TraceMailLine("PutNewItemExtendedMessage-> Recept");
      processor->BuildReceivedReport(service, message, text1);
      break;
    case ReportKind::preview:
      TraceMailLine("PutNewItemExtendedMessage-> Preview");
      processor->BuildPreviewReport(service, message);
      break;
    case ReportKind::sent:
      TraceMailLine("PutNewItemExtendedMessage-> Send");
      processor->BuildSentReport(service, message, text1);
      break;
  }

  // A report that did not reach the disk whole must not travel as one.
  if (!file.Write(processor->ReportText) ||
      file.Close() != platform::FileCause::none) {
    TraceMailLine(who + " -> Write FileItem : FAILED");
    // When Write failed, the "||" skipped the Close in the test and the file is still open. It is
    // closed before the delete because some platforms refuse to delete an open file.
    file.Close();
    platform::DeleteFile(path);
    return 0;
  }

  auto item = std::make_unique<CFileItem>();
  item->Path = path;
  item->Type = FILE_TEXT;
  item->Name = GetString(kReceiptNameId);
  // Read after the file is closed, so that the whole report is counted. A size that cannot be read
  // becomes 0 and does not cost the message its report.
  const std::int64_t size = platform::FileSize(path);
  item->Size = size < 0 ? 0 : static_cast<long>(size);
  TraceMailLine(who + " -> Contains of This File : ", processor->ReportText);
  // The walking cursor keeps pointing at the element it pointed at.
  message->Files.emplace_front(item.release());
  // The list has taken over the released item; the count is kept by hand and must rise with it.
  ++message->FileCount;
  return 1;
}

// On 1 the receipt is the first file of the message; on 0 no file was added. The text stays in
// ReportText after the call.
int CMessageProcessor::PutNewItemMessage(CService* service, CMessage* message,
                                         const std::string& text1,
                                         const std::string& text2) {
  return PutReportItem(this, service, message, "PutNewItemMessage",
                       ReportKind::receipt, text1, text2);
}

int CMessageProcessor::PutNewItemExtendedMessage(CService* service,
                                                 CMessage* message,
                                                 const std::string& text,
                                                 int kind) {
  // The default for any kind other than 1, 2 or 3, so 0 and 7 alike produce the report of a sent
  // message.
  ReportKind report = ReportKind::sent;
  if (kind == 1) report = ReportKind::rejected;
  if (kind == 2) report = ReportKind::received;
  if (kind == 3) report = ReportKind::preview;
  return PutReportItem(this, service, message, "PutNewItemExtendedMessage",
                       report, text, "");
}

// Resets the sender in place, field by field, so a field added to CCorrespondent needs its own
// line here. PutSenderMessage copies the sender, so calling this first would make the result's
// recipient blank.
void CMessageProcessor::ClearSender(CMessage* message) {
  if (!message) return;
  CCorrespondent& sender = message->Sender;
  sender.Name.clear();
  sender.Address.clear();
  sender.PostOffice.clear();
  sender.Domain.clear();
  sender.Network.clear();
  sender.Comment.clear();
  sender.Extra2.clear();
  sender.FullAddress.clear();
  sender.Extra1.clear();
  sender.CoverSheet.clear();
  sender.Extra3.clear();
  sender.Via = MVIA_CLEARED;
  sender.AddressType = ADRESS_PLAIN;
  sender.CopyType = COPY_TO;
}

// Replaces the whole recipient list with a copy of the sender; later changes to one do not reach
// the other. The result is 1 in every case, also for a null message.
int CMessageProcessor::PutSenderMessage(CListBoxActivity* list,
                                        CMessage* message) {
  TraceMailLine("PutSenderMessage : BEGIN");
  if (!message) return 1;
  // Must precede the insertion: it makes the sender the only recipient. It also leaves the walking
  // cursor at the end, so a walk has to be rewound before it finds the new recipient.
  ClearRecipient(message);
  auto recipient = std::make_unique<CCorrespondent>(message->Sender);
  TraceMailLine("PutSenderMessage : Add Recipient");
  const std::string name = recipient->Name;
  message->Recipients.emplace_front(recipient.release());
  message->RecipientCount = 1;
  ShowLineIdText(list, kReturnedToId, name, 1, "");
  TraceMailLine("PutSenderMessage : OK");
  return 1;
}

void CMessageProcessor::ClearRecipient(CMessage* message) {
  TraceMailLine("ClearRecipient : BEGIN");
  if (!message) return;
  message->Recipients.clear();
  message->RecipientCount = 0;
  // clear() invalidates iterators to the removed elements, so the cursor is set to the end of the
  // now empty list.
  message->RecipientPos = message->Recipients.end();
  TraceMailLine("ClearRecipient : OK");
}

// Deletes the files on disk but leaves their entries in the message; ClearFileItems removes those
// as well. Having nothing to delete counts as success.
int CMessageProcessor::EffaceItem(CMessage* message) {
  TraceMailLine("EffaceItem ");
  if (!message || message->Files.empty()) {
    TraceMailLine("EffaceItem : No FileItem to deleted :");
    return 1;
  }
  bool allDeleted = true;
  for (auto& owned : message->Files) {
    TraceMailLine("EffaceItem :", owned->Path);
    if (platform::DeleteFile(owned->Path) != platform::FileCause::none) {
      TraceMailLine("EffaceItem : FAILED");
      // Only noted, so that one file that cannot be deleted does not keep the others on disk; the
      // result is then 0.
      allDeleted = false;
    }
  }
  if (!allDeleted) return 0;
  TraceMailLine("EffaceItem : OK");
  return 1;
}

int CMessageProcessor::ClearFileItems(CMessage* message) {
  if (!message) return 1;
  // Has to run before the list is cleared, because the paths are held by its items. The result is
  // not used: a file that could not be deleted stays on disk while its entry goes.
  EffaceItem(message);
  message->Files.clear();
  message->FileCount = 0;
  message->FilePos = message->Files.end();
  return 1;
}

// Deletes the file whose path is in SvcText33. The caller learns nothing of a failure, which goes
// to the trace only, and SvcText33 keeps the path afterwards.
void CMessageProcessor::EffaceFichierSauvagarde(CService* service) {
  TraceMailLine("EffaceFichierSauvagarde ");
  if (!service) return;
  TraceMailLine("EffaceFichierSauvagarde :", service->SvcText33);
  // The empty test comes first so that DeleteFile is not called without a path; the case is traced
  // as a failure all the same.
  if (service->SvcText33.empty() ||
      platform::DeleteFile(service->SvcText33) != platform::FileCause::none) {
    TraceMailLine("EffaceItem : FAILED");
  }
}

// Sets only the name under which the file travels; Path and the contents stay as they are. Unlike
// RenomePage it starts from the file's own name: a FILE_TIFFPAGE at "a1b2.g3f" becomes "a1b2.DCX".
// A null item or an empty path gives 0 and changes nothing.
int CMessageProcessor::PutFileNameItem(CFileItem* item) {
  TraceMailLine("PutFileNameItem : BEGIN");
  if (!item || item->Path.empty()) {
    TraceMailLine("PutFileNameItem -> FAILED");
    return 0;
  }
  // The file's own name with the extension of its kind; the fax server's
  // page formats travel as DCX.
  std::string extension;
  switch (item->Type) {
    case FILE_TEXT: extension = ".TXT"; break;
    case FILE_FAX:
    case FILE_TIFFPAGE:
    case FILE_DCXPAGE: extension = ".DCX"; break;
    case FILE_POSTSCRIPT: extension = ".PS"; break;
    case FILE_PCL: extension = ".PCL"; break;
    case FILE_RTF: extension = ".RTF"; break;
    // Other types keep the extension of the path as written, or get none if the path has none.
    default: extension = NameExtension(item->Path); break;
  }
  item->Name = FindFileNameWithoutExtension(item->Path) + extension;
  TraceMailLine("PutFileNameItem-> Item Name : ", item->Name);
  return 1;
}

// Gives the prefix "Fax:" for the fax server route and an empty text for any other, so the result
// can be put before an address without a test.
std::string CMessageProcessor::CatchVia(int via) {
  TraceMailLine("CatchVia : BEGIN");
  if (via == MVIA_FAXSERVER) {
    TraceMailLine("CatchVia : Fin Via In: FAX");
    return "Fax:";
  }
  return {};
}
