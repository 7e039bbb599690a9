// CViawpo: writing a message for GroupWise users into API_IN/.
#include "connectors/common/gatewaycommon.h"
#include "connectors/gwlink/viawpo.h"
#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/passjournal.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/workdirs.h"
#include "platform/clock.h"
#include "platform/dirs.h"
#include "platform/profile.h"

using msgkit::AnsiEqualNoCase;
using msgkit::AnsiLower;
using msgkit::AnsiUpper;
using platform::File;
using platform::FileCause;

namespace {

// An address value: one line, and no ";" that would end its field.
std::string AddressValue(std::string_view text) {
  std::string value = connectors::GatewayLineText(text);
  std::erase(value, ';');
  return value;
}

// The subject as written: one line; a double quote that is its first one
// and stands after the first character is removed.
std::string SubjectValue(const std::string& subject) {
  std::string value = connectors::GatewayLineText(subject);
  // Only the very first quote in the text is looked at: `Re: "Plan" now` becomes `Re: Plan" now`,
  // while `"Plan" now` stays as it is because its first quote is at position 0.
  std::size_t quote = value.find('"');
  if (quote != std::string::npos && quote > 0) value.erase(quote, 1);
  return value;
}

const char* PriorityText(int priority) {
  // 2 and 4 both give High; 1, 3 and values outside the range fall to Normal, so an unknown
  // priority still yields a valid entry.
  switch (priority) {
    case 0: return "Low";
    case 2:
    case 4: return "High";
    default: return "Normal";
  }
}

const char* SendOptionsText(int receipt) {
  return receipt == 2 || receipt == 3 ? "Notify-Accept" : "None";
}

}  // namespace

// Writes each entry into the message file and, with the header copy, into
// header.txt: converted (OemPutaline) or plain (fputline).
struct CViawpo::EntryWriter {
  CViawpo* driver;
  File* file;
  File* header;  // null without the header copy
  // Sticky: once an entry fails it stays false, and PutTheMessage hands it back as the result of
  // the whole write.
  bool ok = true;

  void Converted(const std::string& text) {
    // The write stands left of && so that later entries are still attempted after a failure. The
    // result of the header copy is ignored: a failing header.txt doesn't stop the delivery.
    ok = driver->OemPutaline(text, file) && ok;
    if (header != nullptr) driver->OemPutaline(text, header);
  }
  void Plain(const std::string& text) {
    ok = fputline(text, file) && ok;
    if (header != nullptr) fputline(text, header);
  }
};

// Builds one address without its list separator; callers append " ,\r\n" or " ;" after it. The
// keyword is asked for only on the first address of a list, and copyType 3, the default case, is
// the sender. The result is empty when no user name is left.
std::string CViawpo::FormatAddressBlock(bool all, const CCorrespondent& address, int copyType,
                                        bool keyword) {
  std::string keywordLine;
  if (keyword) {
    switch (copyType) {
      case 0: keywordLine = all ? "ALL-TO=" : "TO="; break;
      case 1: keywordLine = all ? "ALL-TO-CC=" : "TO-CC="; break;
      case 2: keywordLine = all ? "ALL-TO-CC=" : "TO-BC="; break;
      default: keywordLine = "FROM="; break;
    }
    keywordLine += "\r\n";
  }
  std::string domain = address.Domain;
  std::string postOffice = address.PostOffice;
  std::string user = address.Address;
  if (user.empty()) return "";
  if (domain.empty()) {
    // Without a domain the address itself is split at its first two dots: "D1.PO2.jo.hn" gives
    // domain D1, post office PO2 and user "jo.hn", later dots staying in the user.
    std::size_t dot = user.find('.');
    if (dot != std::string::npos) {
      domain = user.substr(0, dot);
      std::string rest = user.substr(dot + 1);
      std::size_t second = rest.find('.');
      if (second != std::string::npos) {
        postOffice = rest.substr(0, second);
        user = rest.substr(second + 1);
      } else {
        // With a single dot the part before it is dropped: "PO2.john" leaves just the user "john",
        // and no WPD= or WPPO= is written.
        domain.clear();
        postOffice.clear();
        user = rest;
      }
    }
  }
  // Tested again because the split can leave nothing, as with "D1.PO2.".
  if (user.empty()) return "";
  EnleveAttention(user, AliasFlag);
  // Applies to the sender alone; recipients keep their commas whatever the setting.
  if (copyType == 3 && GrWise("WithOutComma", 0) == 1) std::erase(user, ',');
  std::string block = keywordLine;
  // Domain and post office go out as a pair; a post office without a domain is left out.
  if (!domain.empty()) {
    block += "    WPD= " + AddressValue(domain) + ";\r\n";
    block += "    WPPO= " + AddressValue(postOffice) + ";\r\n";
  }
  block += "    WPU= " + AddressValue(user) + ";";
  return block;
}

void CViawpo::WriteGroupWiseRecipients(CMessage* message, int copyType, EntryWriter& out) {
  // Collected first so that the loop below knows which address is the last and can close the list.
  // The pointers are borrowed from the message, which must keep its recipients meanwhile.
  std::vector<const CCorrespondent*> chosen;
  for (const auto& recipient : message->Recipients)
    if (recipient && recipient->Via == MVIA_GROUPWISE && recipient->CopyType == copyType)
      chosen.push_back(recipient.get());
  std::string text;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    text += FormatAddressBlock(false, *chosen[k], copyType, k == 0);
    text += k + 1 < chosen.size() ? " ,\r\n" : " ;";
  }
  if (!chosen.empty() && !text.empty()) out.Converted(text);
}

// Unlike WriteGroupWiseRecipients this takes recipients of every Via, so readers see the whole
// distribution. Two entries result: the structured addresses and a plain text list of the same
// people.
void CViawpo::WriteAllRecipients(CMessage* message, int copyType, EntryWriter& out) {
  std::vector<const CCorrespondent*> chosen;
  for (const auto& recipient : message->Recipients)
    if (recipient && recipient->CopyType == copyType) chosen.push_back(recipient.get());
  std::string text;
  std::string textLine;
  for (std::size_t k = 0; k < chosen.size(); ++k) {
    const bool last = k + 1 == chosen.size();
    text += FormatAddressBlock(true, *chosen[k], copyType, k == 0);
    text += last ? " ;" : " ,\r\n";
    const std::string name = AddressValue(chosen[k]->Address);
    if (name.empty()) continue;
    // Continuation lines of the text list start with a space: recipients a and b give
    // "TO-TEXT=a,\r\n b;".
    if (k == 0) textLine += copyType == 0 ? "TO-TEXT=" : "TO-CC-TEXT=";
    else textLine += " ";
    textLine += name + (last ? ";" : ",\r\n");
  }
  if (chosen.empty()) return;
  if (!text.empty()) out.Converted(text);
  if (!textLine.empty()) out.Converted(textLine);
}

std::string CViawpo::FormatDistributeDate(std::int64_t time) {
  const platform::LocalTime local = platform::ToLocalTime(time);
  char buffer[32];
  // Day before month, two-digit year, local time: 5 March 2024 at 9:07 becomes "05/03/24 09:07".
  std::snprintf(buffer, sizeof buffer, "%02d/%02d/%02d %02d:%02d", local.day, local.month,
                local.year % 100, local.hour, local.minute);
  return buffer;
}

// Returns 1 only once the gateway cycle is done or a noted publication is judged delivered, and
// only then deletes the message's own files. Each return of 0 leaves them in place, so the message
// can be tried again.
int CViawpo::PutTheMessage(CMessage* message) {
  if (message == nullptr || Service == nullptr || Root().empty()) return 0;
  const std::string attIn = Dir("ATT_IN");
  auto consumeFiles = [&] {
    for (const auto& item : message->Files)
      if (item) msgkit::DeleteFileInWorkDirectory(item->Path);
  };

  // A replay of a message whose publication an earlier pass noted: that
  // publication is completed, or judged, instead of writing it again.
  msgkit::PassJournal journal(*Service);
  const std::string& entry = message->JournalEntry;
  std::string noted;
  if (!entry.empty() && journal.DeliveryNoted(entry, &noted)) {
    // The note has the form "temporary|target", as written by the note lambda below: the first
    // part is relative to Root(), the second to API_IN/.
    const std::size_t bar = noted.find('|');
    const std::string temporary = Root() + noted.substr(0, bar);
    const std::string target =
        Dir("API_IN") + (bar == std::string::npos ? "" : noted.substr(bar + 1));
    // A temporary file that still exists means the earlier pass stopped before its rename, which
    // is made up for here. If that fails, the note stays for the next attempt.
    if (platform::Exists(temporary) &&
        platform::RenameFile(temporary, target) != FileCause::none)
      return 0;
    if (RefusedByGateway(target)) return 0;
    // A target still present has not been taken yet, so a cycle is run for it; one that is gone
    // and was not refused counts as delivered.
    if (platform::Exists(target) && GatewayCycle(Operation::kPut, target) != Cycle::kDone) return 0;
    consumeFiles();
    return 1;
  }

  // The message's files are copied into ATT_IN/ first: a copy that fails
  // stops the delivery before anything is published.
  struct Part {
    const CFileItem* item;
    std::string copyName;
  };
  std::vector<Part> parts;
  std::vector<std::string> copies;
  auto dropCopies = [&] {
    for (const std::string& copy : copies) platform::DeleteFile(copy);
  };
  for (const auto& item : message->Files) {
    if (!item || item->Size <= 0) continue;
    File reserve;
    std::string copy;
    if (connectors::CreateMHSFile(attIn, "", &reserve, &copy) != 0) {
      dropCopies();
      return 0;
    }
    reserve.Close();
    // Recorded before the copying, so that dropCopies also removes the file of a copy that fails.
    copies.push_back(copy);
    long copied = item->Type == FILE_TEXT ? OemAnsiCopyFile(item->Path, copy)
                                              : CopyFileA(item->Path, copy);
    // Zero is a failure too, since files without content were skipped above.
    if (copied <= 0) {
      dropCopies();
      return 0;
    }
    parts.push_back({item.get(), FindFileName(copy)});
  }

  File header;
  bool withHeader = false;
  if (GrWise("DupHeader", 0) == 1) {
    std::string headerPath = platform::JoinPath(
        Service->ServiceDir.empty() ? "." : Service->ServiceDir, "header.txt");
    // If header.txt can't be opened, the message is simply written without the header copy.
    withHeader = OpenWrite(&header, headerPath) == 0;
  }

  std::string published;
  bool notedNow = false;
  auto note = [&](const std::string& temporary, const std::string& target) {
    // Without a journal entry there is nothing to note and writing goes on; otherwise a note that
    // can't be stored is reported as false.
    if (entry.empty()) return true;
    // A further call replaces the note of the previous one, so the entry refers to the latest pair
    // of names.
    if (notedNow) journal.ForgetDelivery(entry);
    notedNow = journal.NoteDelivery(entry, temporary + "|" + target);
    return notedNow;
  };
  auto forget = [&] {
    if (notedNow) journal.ForgetDelivery(entry);
  };
  bool written = WriteApiInFile(
      [&](File* file) {
        EntryWriter out{this, file, withHeader ? &header : nullptr};
        out.Converted("WPC-API=1.0;");
        out.Converted("MSG-TYPE=MAIL;");
        for (int type = 0; type <= 2; ++type) WriteGroupWiseRecipients(message, type, out);
        // Blind copies are named only under TO-BC=: a copy list would show
        // them to every recipient.
        for (int type = 0; type <= 1; ++type) WriteAllRecipients(message, type, out);

        const CCorrespondent& sender = message->Sender;
        const bool fullSender = !sender.CoverSheet.empty() && !sender.Address.empty() &&
                                !sender.PostOffice.empty() && !sender.Domain.empty();
        const bool localSender = sender.CoverSheet.empty() && !Service->Site.empty() &&
                                 !Service->MailDomain.empty() && !sender.Address.empty();
        // In other cases no FROM= block is written and the sender appears in FROM-TEXT= alone.
        if (fullSender || localSender) {
          std::string block = FormatAddressBlock(false, sender, 3, true);
          if (!block.empty()) out.Converted(block + " ;");
        }
        const std::string fromText =
            AddressValue(sender.FullAddress.empty() ? sender.Name : sender.FullAddress);
        if (!fromText.empty()) out.Converted("FROM-TEXT=" + fromText + ";");
        if (GrWise("EmitDateLine", 0) == 1)
          out.Plain("DISTRIBUTE-DATE=" + FormatDistributeDate(message->DateTime) + ";");
        if (!message->Subject.empty()) out.Converted("SUBJECT=" + SubjectValue(message->Subject) + ";");
        out.Converted(std::string("MSG-PRIORITY=") + PriorityText(message->Priority) + ";");
        out.Converted("SECURITY=Normal;");
        out.Converted(std::string("SEND-OPTIONS=") + SendOptionsText(message->ReceiptRequest) + ";");

        std::size_t first = 0;
        // The body must be the message's first file, not merely the first one copied: if that file
        // is empty and was skipped, a text file after it goes out as an attachment.
        if (!parts.empty() && parts[0].item == message->Files.front().get() &&
            parts[0].item->Type == FILE_TEXT) {
          out.Plain("MSG-FILE=" + parts[0].copyName + ";");
          first = 1;
        }
        for (std::size_t i = first; i < parts.size(); ++i) {
          const bool last = i + 1 == parts.size();
          out.Plain((i == first ? "ATTACH-FILE=Current-File=" : "            Current-File=") +
                    parts[i].copyName + ";");
          out.Plain("            Original-File=" + AddressValue(parts[i].item->Name) + ";");
          // All attachments form one entry: ";," continues it and ";;" ends it, so two files give
          // ";," after the first size and ";;" after the second.
          out.Plain("            Size=" + std::to_string(parts[i].item->Size) + (last ? ";;" : ";,"));
        }
        out.Plain("-END-");
        return out.ok;
      },
      &published, note);
  if (withHeader) header.Close();
  if (!written) {
    // Forgotten so that a replay writes the message anew instead of trying to complete this one.
    forget();
    dropCopies();
    return 0;
  }

  Cycle cycle = GatewayCycle(Operation::kPut, published);
  if (cycle == Cycle::kLauncherFailed) {
    // The gateway never had it: withdrawn, so that a later run cannot
    // deliver what the router counts as not delivered.
    if (platform::DeleteFile(published) == FileCause::none) {
      // Copies and note go only if the withdrawal worked. Otherwise the published file may still
      // be picked up: it needs its copies, and the note lets a replay judge it instead of
      // publishing twice.
      dropCopies();
      forget();
    }
    return 0;
  }
  if (cycle != Cycle::kDone) {
    // The copies stay in ATT_IN/ here, unlike in the failures above; only the note goes, so a
    // replay publishes again.
    forget();
    return 0;
  }
  // The gateway has the message: its own files go.
  consumeFiles();
  // The note is kept on success, so a replay of this entry ends in the branch at the top and
  // doesn't write a second message.
  return 1;
}
