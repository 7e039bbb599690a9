// CVianot: writing a message as a memo deposited in the server's "mail.box".
#include <algorithm>
#include <cstring>
#include <vector>

#include "connectors/common/gatewaycommon.h"
#include "connectors/ntslink/notesbinding.h"
#include "connectors/ntslink/vianot.h"
#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/workdirs.h"
#include "outside/notes/richtext.h"
#include "platform/dirs.h"
#include "platform/fs.h"
#include "platform/library.h"
#include "platform/profile.h"

namespace {

// A longer first file is attached to the memo instead of becoming its body.
constexpr long kLargestBody = 64000;

std::string Cut(const std::string& text, std::size_t length) { return text.substr(0, length); }

// The priority letter of a message priority.
const char* PriorityLetterOf(int priority) {
  // Both 2 and 4 count as high, and a value not listed here counts as normal.
  switch (priority) {
    case 0: return "L";
    case 2:
    case 4: return "H";
    default: return "N";
  }
}

// Recognises a list message by the tag in its remark. The numbers 1 to 3 select the row of the
// table in PutOptionList and must stay in step with it; 0 means an ordinary message.
int ListKind(const std::string& tag) {
  if (msgkit::AnsiEqualNoCase(tag, "$Cover$")) return 1;
  if (msgkit::AnsiEqualNoCase(tag, "$Letter$")) return 2;
  if (msgkit::AnsiEqualNoCase(tag, "$CorvID$")) return 3;
  return 0;
}

// Runs one of the rich-text filters of the program directory (ordinal 1,
// RtfFilterEntry), loaded for this one use.
bool RunRichTextFilter(const char* library, const std::string& richPath, std::uint32_t first,
                       const std::string& rtfPath) {
  // The path must be shorter than the field, so that at least one zero of the cleared block is
  // left to end it.
  if (richPath.size() >= sizeof(RtfFilterBlock::fileName)) return false;
  platform::Library filter;
  if (!filter.Open(platform::JoinPath(platform::ProgramDirectory(), library))) return false;
  auto entry = filter.Function<RtfFilterEntryFn>("RtfFilterEntry");
  if (entry == nullptr) return false;
  RtfFilterBlock block{};
  std::copy(richPath.begin(), richPath.end(), block.fileName);
  block.first = first;
  // The filter reports success as 0, which becomes true here and 1 in the two functions below.
  return entry(&block, 3, nullptr, nullptr, rtfPath.c_str()) == 0;
}

}  // namespace

int NotesRtfImport(const std::string& rtfPath, const std::string& richPath) {
  return RunRichTextFilter("libnirtf.so", richPath, 0x0A000001u, rtfPath) ? 1 : 0;
}

int NotesRtfExport(const std::string& richPath, const std::string& rtfPath) {
  return RunRichTextFilter("libnxrtf.so", richPath, 0, rtfPath) ? 1 : 0;
}

// Makes a relative path absolute below the start directory: "./in/a.txt" becomes "in/a.txt" and is
// then joined to it. Absolute and empty paths are returned unchanged.
std::string CVianot::LocalPath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::string rest = path;
  // Only a "." that stands alone or is followed by a slash or backslash is dropped; a name such as
  // ".hidden" keeps its dot.
  if (rest[0] == '.' && (rest.size() == 1 || rest[1] == '/' || rest[1] == '\\'))
    rest = rest.substr(std::min<std::size_t>(2, rest.size()));
  return platform::JoinPath(StartDirectory(), rest);
}

int CVianot::PutMessage() { return Message != nullptr && PutMessage(Message) != 0 ? 1 : 0; }

// Builds the memo in memory against MailFile and saves it into mail.box. Returns 1 when the
// message is dealt with and its files may go, and 0 when it was not deposited, in which case the
// files are kept.
int CVianot::PutMessage(CMessage* message) {
  const ntslink::NotesEntries* notes = ntslink::Notes();
  if (notes == nullptr || message == nullptr || MailFile == 0) return 0;
  const std::string ini = DriverIni();
  const bool integrated = platform::ReadProfileInt(ini, "Notes", "IntegratedOptions", 0) == 1;
  char server[256] = "";
  if (notes->environment("MailServer", server, sizeof server) == 0) return 0;  // mark 13063
  // Status 0 and 4 mark ordinary messages; any other value makes this the result of an earlier
  // one.
  bool resultMemo = message->Status != 0 && message->Status != 4;

  // The fax server's lists are no memos.
  if (const int kind = ListKind(message->Result.Remark); kind != 0) {
    if (integrated) return PutOptionList(message, kind);
    // Without integrated options a list message is simply used up: its files are deleted and it
    // counts as done.
    DeleteMessageFiles(message);
    return 1;
  }

  // Stays 0 as long as all goes well. After a failure it holds the number of the failed step, and
  // it decides the return value at the end.
  int mark = 0;
  NotesHandle memo = 0;
  NotesHandle lists[4] = {0, 0, 0, 0};  // routing, To, Cc, Bcc
  std::uint16_t sizes[4] = {0, 0, 0, 0};
  std::uint16_t counts[4] = {0, 0, 0, 0};
  // Set once the memo has taken a list over; the cleanup frees only the lists not marked here.
  bool owned[4] = {false, false, false, false};
  NotesHandle body = 0;
  NotesHandle box = 0;
  std::vector<std::string> consumed;  // deleted once the memo is saved
  std::string richBody;               // a rich-text file made here
  auto fail = [&](NotesStatus status, int step) {
    mark = step;
    ShowNotesError(status, step);
  };
  NotesStatus status = 0;

  // Runs once and serves as a common exit: a break at this level goes straight to the cleanup
  // below, whatever has been allocated so far.
  do {
    if ((status = notes->createMemo(MailFile, &memo)) != 0) {
      memo = 0;
      fail(status, 13066);
      break;
    }
    for (int i = 0; i < 4 && mark == 0; ++i)
      if ((status = notes->listAlloc(&lists[i], &sizes[i])) != 0) {
        // Reset so that the cleanup does not free a handle that was never allocated.
        lists[i] = 0;
        fail(status, 13067);
      }
    if (mark != 0) break;

    if (resultMemo && integrated) {
      // Must be set before the report is read, because ReadResultReport puts it in brackets into
      // the address of a single recipient.
      ReferenceText = message->Result.MessageClass;
      std::string subject, address;
      const int form = ReadResultReport(message, &subject, &address);
      // A report on several recipients goes out as a plain "Memo" without the fax items, so the
      // flag is cleared before the form is chosen.
      if (form == 2) {
        resultMemo = false;
      } else {
        // Without a report the memo still says it returns a gateway result.
        const char* receipt = form == 1 ? "TIF" : form == 3 ? "PREVIEW" : "MGW";
        if ((status = notes->appendText(memo, 0, "FAXOriginalSubject", subject.c_str(),
                                        static_cast<std::uint16_t>(subject.size()))) != 0) {
          fail(status, 13095);
          break;
        }
        if ((status = notes->appendText(memo, 0, "FAXReturnReceipt", receipt,
                                        static_cast<std::uint16_t>(std::strlen(receipt)))) != 0) {
          fail(status, 13096);
          break;
        }
        if ((status = notes->putHeaderItem(memo, kItemIntendedRecipient, address.c_str(),
                                           static_cast<std::uint16_t>(address.size()))) != 0) {
          fail(status, 13094);
          break;
        }
      }
    }
    if (platform::ReadProfileInt(ini, "VidavadOza", "ViaOut", 0) == 23 &&
        (status = notes->appendNumber(memo, 0, "_ViewIcon", 47.0)) != 0) {
      fail(status, 13094);
      break;
    }

    // Recipients: every one in the To, Cc or Bcc list, the Notes ones also
    // routed.
    for (const auto& recipient : message->Recipients) {
      std::string address = recipient->Address;
      if (recipient->Via == MVIA_NOTES) {
        // Turns "Doe, Jane" into "Jane Doe". An "@" after the comma ends the first name, so "Doe,
        // Jane@X" also gives "Jane Doe"; the recipient's Domain is appended separately below.
        const auto comma = address.find(',');
        if (comma != std::string::npos && comma > 0) {
          const std::string last = connectors::TrimBlanks(address.substr(0, comma));
          const auto at = address.find('@');
          const std::size_t end = at != std::string::npos && at > 0 && at > comma ? at : address.size();
          const std::string first = connectors::TrimBlanks(address.substr(comma + 1, end - comma - 1));
          address = first.empty() ? last : first + " " + last;
        }
      }
      if (!recipient->Domain.empty()) address += "@" + recipient->Domain;
      OemAnsiConvert(&address);
      const int copy = recipient->CopyType;
      // CopyType 0, 1 and 2 select lists 1 to 3, as list 0 is the routing list. Another value puts
      // the recipient in no visible list, though a Notes recipient is still routed.
      if (copy >= 0 && copy <= 2) {
        if ((status = notes->listAdd(lists[copy + 1], &sizes[copy + 1], counts[copy + 1], address.c_str(),
                                     static_cast<std::uint16_t>(address.size()))) != 0) {
          fail(status, 13070);
          break;
        }
        ++counts[copy + 1];
      }
      if (recipient->Via == MVIA_NOTES) {
        if ((status = notes->listAdd(lists[0], &sizes[0], counts[0], address.c_str(),
                                     static_cast<std::uint16_t>(address.size()))) != 0) {
          fail(status, 13069);
          break;
        }
        ++counts[0];
      }
    }
    // The breaks inside the loop above leave only that loop, so the mark has to carry the failure
    // on to the cleanup.
    if (mark != 0) break;
    if ((status = notes->setRecipients(memo, lists[0], sizes[0])) != 0) {
      fail(status, 13072);
      break;
    }
    // The memo holds the routing list from here on; freeing it in the cleanup as well would
    // release it twice.
    owned[0] = true;
    const std::uint16_t headerItems[3] = {kItemSendToWritten, kItemCopyTo, kItemBlindCopyTo};
    for (int i = 1; i < 4 && mark == 0; ++i) {
      // Lists of 8000 bytes or more are stored with a different flag value. A list that is refused
      // stays unowned and is freed below.
      status = notes->putHeaderList(memo, headerItems[i - 1], lists[i], sizes[i],
                                    sizes[i] < 8000 ? 0 : 32);
      if (status != 0) fail(status, i == 1 ? 13073 : 13074);
      else owned[i] = true;
    }
    if (mark != 0) break;

    auto header = [&](std::uint16_t item, const std::string& value) {
      return notes->putHeaderItem(memo, item, value.c_str(), static_cast<std::uint16_t>(value.size()));
    };
    if ((status = header(kItemForm, resultMemo && integrated ? "FaxMemo" : "Memo")) != 0) {
      fail(status, 13075);
      break;
    }
    if (header(kItemDeliveryPriority, PriorityLetterOf(message->Priority)) != 0) {
      mark = 13078;
      break;
    }
    if ((status = header(kItemDeliveryReport, "B")) != 0) {
      fail(status, 13079);
      break;
    }
    if (message->ReceiptRequest != 0 && (status = header(kItemReturnReceipt, "1")) != 0) {
      fail(status, 23);
      break;
    }
    const CCorrespondent* sender = message->GetSender();
    // With a domain the full address is the sender and the domain goes into an item of its own;
    // without one only the name is used.
    std::string from = sender->Domain.empty() ? sender->Name : sender->Address;
    OemAnsiConvert(&from);
    if ((status = header(kItemFrom, Cut(from, 99))) != 0) {
      fail(status, 13076);
      break;
    }
    if (!sender->Domain.empty()) {
      std::string domain = sender->Domain;
      OemAnsiConvert(&domain);
      if ((status = header(kItemFromDomain, Cut(domain, 99))) != 0) {
        fail(status, 19);
        break;
      }
    }
    std::string subject = message->Subject;
    OemAnsiConvert(&subject);
    if ((status = header(kItemSubject, Cut(subject, 99))) != 0) {
      fail(status, 13077);
      break;
    }
    NotesTime now{};
    notes->currentTime(&now);
    if ((status = notes->putHeaderTime(memo, kItemComposedDate, &now)) != 0) {
      fail(status, 13080);
      break;
    }

    // Files: the first, a text or RTF of at most 64000 bytes, is the body;
    // the others are attached.
    int number = 0;
    for (const auto& file : message->Files) {
      // Counted before the empty files are skipped, so an empty first file still takes the body's
      // place and the second file is attached.
      ++number;
      const std::string path = LocalPath(file->Path);
      FILETYPE type = file->Type;
      std::string ext;
      // The extension RTF, in any case, overrides the type recorded for the file.
      if (GetExtension(path, ext) != nullptr && msgkit::AnsiEqualNoCase(ext, "RTF")) type = FILE_RTF;
      // An empty file adds nothing to the memo, but it is listed for deletion with the others.
      if (file->Size < 1) {
        consumed.push_back(path);
        continue;
      }
      const bool isBody = number == 1 && file->Size <= kLargestBody &&
                          (type == FILE_TEXT || type == FILE_RTF || type == FILE_NOTESRICH);
      if (!isBody) {
        if ((status = notes->attach(memo, Cut(path, 100).c_str(), Cut(file->Name, 100).c_str())) != 0) {
          fail(status, 13081);
          break;
        }
        consumed.push_back(path);
        continue;
      }
      if (type == FILE_TEXT) {
        std::uint32_t size = 0;
        if ((status = notes->bodyCreate(&body, &size)) != 0) {
          body = 0;
          fail(status, 13081);
          break;
        }
        platform::File in;
        if (OpenRead(&in, path) != 0) {
          mark = 13093;
          break;
        }
        std::string line;
        // The text is added line by line, and size is carried from one call to the next because it
        // tracks the growing body.
        while (mark == 0 && ReadaLine(&in, line, 256) >= 0)
          if ((status = notes->bodyAppend(body, &size, line.c_str(),
                                          static_cast<std::uint16_t>(line.size()))) != 0)
            fail(status, 13082);
        in.Close();
        if (mark != 0) break;
        // The body buffer is not handed over here as the lists are; it is released in the cleanup
        // on success and failure alike.
        if ((status = notes->bodyPut(memo, body, size, nullptr)) != 0) {
          fail(status, 13083);
          break;
        }
      } else {
        std::string rich = path;
        // RTF is first converted into a temporary rich-text file, whose name is kept in richBody
        // so that the cleanup can delete it. A file that is already Notes rich text is used
        // directly.
        if (type == FILE_RTF) {
          if (!MakeFileName(richBody, "NRT")) {
            mark = 13081;
            break;
          }
          NotesRtfImport(path, richBody);
          rich = richBody;
        }
        if ((status = notes->bodyPutRich(memo, 0, rich.c_str())) != 0) {
          fail(status, 13081);
          break;
        }
      }
      // Reached only when the body went in without error; files of a failed step are never listed
      // for deletion.
      consumed.push_back(path);
    }
    if (mark != 0) break;
    notes->currentTime(&now);
    if ((status = notes->putHeaderTime(memo, kItemPostedDate, &now)) != 0) {
      fail(status, 13084);
      break;
    }

    // Deposit in the mail server's router mailbox.
    char boxPath[256] = "";
    notes->netPath(nullptr, server, "mail.box", boxPath);
    if ((status = notes->dbOpen(boxPath, &box)) != 0) {
      box = 0;
      fail(status, 13087);
      break;
    }
    // The memo was created against MailFile. Giving it the mailbox as database, a note id of 0 and
    // a fresh originator makes the update below store it as a new note in mail.box.
    std::uint32_t originator = 0;
    if ((status = notes->newOriginator(box, &originator)) != 0) {
      fail(status, 13088);
      break;
    }
    const std::uint32_t noId = 0;
    notes->setInfo(memo, kNoteInfoDatabase, &box);
    notes->setInfo(memo, kNoteInfoId, &noId);
    notes->setInfo(memo, kNoteInfoOriginator, &originator);
    if ((status = notes->noteUpdate(memo, 4)) != 0) fail(status, 13090);
  } while (false);

  for (int i = 0; i < 4; ++i)
    if (lists[i] != 0 && !owned[i]) notes->memFree(lists[i]);
  // The memo is closed before the mailbox it was saved into.
  if (memo != 0) {
    // Once saved the memo is on its way: a failing close is reported, yet
    // the message counts as delivered so that it is not deposited twice.
    status = notes->messageClose(memo);
    if (status != 0 && mark == 0) ShowNotesError(status, 13091);
  }
  if (body != 0) notes->memFree(body);
  if (box != 0) notes->dbClose(box);
  // The converted body is deleted even after a failure, since the original RTF file is still there
  // for another attempt.
  if (!richBody.empty()) platform::DeleteFile(richBody);
  if (mark != 0) return 0;
  // Saved: the files written into it are no longer needed.
  for (const std::string& path : consumed) msgkit::DeleteFileInWorkDirectory(path);
  return 1;
}

// Removes the files from disk but leaves the message's file list as it is. The message must not be
// null.
void CVianot::DeleteMessageFiles(CMessage* message) {
  for (const auto& file : message->Files) msgkit::DeleteFileInWorkDirectory(LocalPath(file->Path));
}
