// CViaccm: delivering a message into cc:Mail.
#include <filesystem>
#include <string>
#include <vector>

#include "connectors/ccmlink/viaccm.h"
#include "connectors/ccmlink/vimtext.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/workdirs.h"
#include "platform/clock.h"
#include "platform/fs.h"

using ccmlink::CopyField;
using ccmlink::Failed;

namespace {

// The subject and item names go through one field of 128 bytes.
constexpr std::size_t kNameField = 128;
// Text files from this size on go as attached files.
constexpr long kTextPartLimit = 10000;

// Library priority of a message priority; anything unknown is normal.
std::uint16_t VimPriority(int priority) {
  switch (priority) {
    case 0:
      return 0;
    // Priorities 2 and 4 share the library's 2, so the difference between them is lost on
    // delivery.
    case 2:
    case 4:
      return 2;
    default:
      return 1;
  }
}

}  // namespace

void CViaccm::GetVimDate(const CMessage& message, VimDate* date) {
  const platform::LocalTime t = platform::ToLocalTime(message.DateTime);
  date->tag = 45;
  // Packs the date one field per byte, with the year in the upper 16 bits: year 2024, month 3, day
  // 15 give 0x07E8030F.
  date->ymd = static_cast<std::uint32_t>(t.year) * 65536u +
              static_cast<std::uint32_t>(t.month) * 256u + static_cast<std::uint32_t>(t.day);
  // Hour, minute and second fill the three upper bytes and the lowest stays 0: 14:30:05 gives
  // 0x0E1E0500.
  date->hms = static_cast<std::uint32_t>(t.hour) * 16777216u +
              static_cast<std::uint32_t>(t.minute) * 65536u +
              static_cast<std::uint32_t>(t.second) * 256u;
}

int CViaccm::PutMessage() { return PutMessage(Message) != 0 ? 1 : 0; }

// Writes the converted text to a new file and renames it over the original, so `path` holds either
// the old contents or the complete new ones. False leaves the original as it was.
bool CViaccm::ConvertInPlace(const std::string& path) {
  const std::int64_t size = platform::FileSize(path);
  if (size < 0) return false;
  std::string converted;
  if (!MakeFileName(converted, "TMP")) return false;
  const long copied = OemAnsiCopyFile(path, converted);
  std::error_code error;
  // The conversion keeps the length, so a copied count other than the original size means a short
  // copy, which must not replace the file.
  if (copied == size) std::filesystem::rename(converted, path, error);
  if (copied != size || error) {
    platform::DeleteFile(converted);
    return false;
  }
  return true;
}

int CViaccm::PutMessage(CMessage* message) {
  // A WorkValue of 0 means there is no session, so no draft could be created.
  if (message == nullptr || WorkValue == 0) return 0;
  VimHandle draft = 0;
  if (Failed(VimDraftCreate(Session(), "VIM_MAIL", &draft))) return 0;
  // Every failure below discards the draft; nothing is sent.
  auto discard = [&]() {
    // Closing the draft without sending drops it. The lambda returns 0 so that a failing step can
    // leave with a single return.
    VimMessageClose(draft);
    return 0;
  };
  auto setWord = [&](std::int32_t attribute, std::uint16_t value) {
    return !Failed(VimDraftSetAttribute(draft, attribute, sizeof value, &value));
  };
  if (!setWord(VIM_ATTR_NEW_MESSAGE, 1)) return discard();
  if (message->ReceiptRequest != 0 && !setWord(VIM_ATTR_RECEIPT, 1)) return discard();
  if (!setWord(VIM_ATTR_PRIORITY, VimPriority(message->Priority))) return discard();

  std::string subject = message->Subject;
  OemAnsiConvert(&subject);
  // The cut comes after the conversion, so the limit of 127 holds for the text that is really
  // handed over.
  if (subject.size() > kNameField - 1) subject.resize(kNameField - 1);
  VimDraftSetAttribute(draft, VIM_ATTR_SUBJECT, static_cast<std::int32_t>(subject.size()),
                       subject.c_str());

  // The sender's post office picks the form of the originator: with one, "ANNA at PARIS" goes into
  // address2; without one, the plain name goes into address and the kind stays VIM_KIND_PLAIN.
  if (Service != nullptr && Service->SvcValue8 != 0) {
    const CCorrespondent& sender = message->Sender;
    VimAddress originator{};
    originator.kind = VIM_KIND_PLAIN;
    originator.code1 = 55;
    originator.code2 = 55;
    if (!sender.PostOffice.empty()) {
      std::string text = sender.Address + " at " + sender.PostOffice;
      OemAnsiConvert(&text);
      CopyField(originator.address2, sizeof originator.address2, text);
      originator.kind = VIM_KIND_POSTOFFICE;
    } else {
      std::string text = sender.Name;
      OemAnsiConvert(&text);
      CopyField(originator.address, sizeof originator.address, text);
    }
    VimDraftSetAttribute(draft, VIM_ATTR_ORIGINATOR, sizeof originator, &originator);
    VimDate date;
    GetVimDate(*message, &date);
    VimDraftSetAttribute(draft, VIM_ATTR_DATE, sizeof date, &date);
  }

  int accepted = 0;
  // A refused recipient does not end the delivery: it is marked and the loop goes on, so the
  // outcome is known for each one before the message is sent.
  for (const auto& recipient : message->Recipients) {
    std::string address;
    std::string postOffice;
    MVIA via = MVIA_CCMAIL;
    COPYTYPE copyType = COPY_TO;
    ADRESSTYPE addressType = ADRESS_PLAIN;
    recipient->GetCorrespondent(nullptr, &via, &address, &postOffice, nullptr, nullptr, nullptr,
                                nullptr, nullptr, &copyType, nullptr, nullptr, nullptr,
                                &addressType);
    std::int32_t selector;
    if (via == MVIA_CCMAIL) {
      selector = copyType == COPY_CC ? VIM_CC : copyType == COPY_BCC ? VIM_BCC : VIM_TO;
    } else {
      // Commas are taken out of addresses of other mail systems only: "12,34" becomes "1234".
      std::erase(address, ',');
      selector = copyType == COPY_CC    ? VIM_FOREIGN_CC
                 : copyType == COPY_BCC ? VIM_FOREIGN_BCC
                                        : VIM_FOREIGN_TO;
    }
    VimAddress record{};
    record.kind = addressType == ADRESS_GROUP ? VIM_KIND_LIST : VIM_KIND_POSTOFFICE;
    record.code1 = 55;
    record.code2 = 55;
    bool fits;
    // An address that already holds " at " is used whole and the separate post office is ignored;
    // adding it would give a text like "ANNA at PARIS at PARIS". With no post office at all the
    // bare address goes into the other field.
    if (address.find(" at ") != std::string::npos) {
      OemAnsiConvert(&address);
      fits = CopyField(record.address2, sizeof record.address2, address);
    } else if (!postOffice.empty()) {
      std::string text = address + " at " + postOffice;
      OemAnsiConvert(&text);
      fits = CopyField(record.address2, sizeof record.address2, text);
    } else {
      OemAnsiConvert(&address);
      fits = CopyField(record.address, sizeof record.address, address);
    }
    // An address cut to its field would reach somebody else.
    if (!fits || Failed(VimDraftAddRecipient(draft, selector, &record))) {
      recipient->Handled = 19;
      continue;
    }
    recipient->Handled = 1;
    ++accepted;
  }

  if (!BulletinBoardName.empty()) {
    VimAddress board{};
    board.kind = VIM_KIND_BOARD;
    board.code1 = 55;
    board.code2 = 55;
    CopyField(board.address, sizeof board.address, BulletinBoardName);
    // The result is not tested, so a refused board does not stop delivery to the recipients.
    VimDraftAddRecipient(draft, VIM_TO, &board);
  }

  std::vector<std::string> sent;  // files deleted once the message is sent
  for (const auto& item : message->Files) {
    std::string path;
    std::string name;
    long size = 0;
    FILETYPE type = FILE_OTHER;
    item->GetItem(&path, &name, nullptr, &size, &type, nullptr);
    // Noted before the size test, so that an empty file, which is not attached, is still deleted
    // once the message is sent.
    sent.push_back(path);
    if (size < 1) continue;
    std::int32_t itemClass = VIM_ITEM_FILE;
    const char* itemType = nullptr;
    if (type == FILE_TEXT) {
      // A text of 9999 bytes goes in as a text item, one of 10000 as a file item; both keep the
      // type "VIM_TEXT" and both are converted.
      itemClass = size < kTextPartLimit ? VIM_ITEM_TEXT : VIM_ITEM_FILE;
      itemType = "VIM_TEXT";
      if (!ConvertInPlace(path)) {
        item->Mark = 18;
        return discard();
      }
    } else if (type == FILE_FAX) {
      itemClass = VIM_ITEM_TEXT;
      itemType = "VIM_FAX";
    }
    if (name.size() > kNameField - 1) name.resize(kNameField - 1);
    // The size from GetItem can still be used after ConvertInPlace, since that accepts only a copy
    // of the same length.
    VimItemFile file{static_cast<std::int32_t>(size), 0, 0, path.c_str()};
    if (Failed(VimDraftAddItem(draft, itemClass, itemType, 55, name.c_str(), &file))) {
      item->Mark = 18;
      return discard();
    }
    item->Mark = 1;
  }

  // Nobody would receive it: not delivered (the board does not count).
  if (accepted == 0) return discard();
  if (Failed(VimDraftSend(draft, 0, 0))) return discard();
  // Files go only after the send succeeded; on any earlier return they are still there for another
  // try.
  for (const std::string& path : sent) msgkit::DeleteFileInWorkDirectory(path);
  return 1;
}
