#include "msgkit/message.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "msgkit/filehelpers.h"
#include "msgkit/message_archive.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/workdirs.h"
#include "platform/archive.h"
#include "platform/clock.h"
#include "platform/fs.h"

using msgkit::detail::TextField;
using msgkit::detail::WordField;

namespace {

// The message file's only doors to the disk.  Other programs share the
// message files, so a file that another open holds is waited for with the
// retry rules of OpenRead (msgkit/filehelpers.h) before it is read or
// replaced.
//
// Reading: the file is opened through OpenRead and read whole, then parsed
// from memory.  A directory is refused at once: it will not become a file
// by waiting.
std::optional<platform::Archive> ReadMessageFile(const std::string& path) {
  if (path.empty() || platform::IsDirectory(path)) return std::nullopt;
  platform::File file;
  if (OpenRead(&file, path) != 0) return std::nullopt;
  std::string bytes;
  const long long length = file.Length();
  if (length > 0) bytes.reserve(static_cast<std::size_t>(length));
  std::vector<char> buffer(65536);
  for (;;) {
    const long long got = file.Read(buffer.data(), buffer.size());
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return platform::Archive(platform::Archive::Mode::kLoad, std::move(bytes));
}

// Writing: the image is written whole to a temporary file beside the
// target and renamed over it, so a reader never finds half a message.  An
// existing target is first opened share-exclusive through OpenRead (the
// same 30 tries while another open holds it) and kept open until it has
// been replaced, so no other program is using it when it goes; when it
// stays held, nothing is written.  New message files are private to the
// gateway's user: they carry mail.
bool WriteMessageFile(const std::string& path, const platform::Archive& image) {
  platform::File holder;
  std::string existing;
  // Only the file of this exact name is replaced (a name in another
  // spelling is a different file to the rename).
  if (platform::ResolveExistingPath(path, &existing) && existing == path) {
    // (A directory would fail the rename anyway; it is not waited for.)
    if (platform::IsDirectory(path)) return false;
    // Only a denied open means another holder; any other failure leaves the
    // replacement to succeed or fail on its own.
    if (OpenRead(&holder, path) == static_cast<int>(platform::FileCause::accessDenied))
      return false;
  }
  return image.StoreToFile(path, 0600);
}

// The number that the C library's text-to-integer conversion reads from
// `length` characters of `text` at `start`.
int NumberAt(const std::string& text, std::size_t start, std::size_t length) {
  return std::atoi(text.substr(start, length).c_str());
}

// The largest list a 16-bit count word can announce.
constexpr std::size_t kMaxListLength = 0xFFFF;

template <typename List>
void CheckStorableLength(const List& list, const char* what) {
  if (list.size() > kMaxListLength) {
    throw platform::ArchiveError(platform::ArchiveError::Cause::kBadFormat,
                                 std::string("too many ") + what +
                                     " for a message image");
  }
}

}  // namespace

CMessage::CMessage()
    : Status(0), Priority(0), ReceiptRequest(0), Reserved(2),
      DateTime(platform::CurrentClock().Now()), OffPeak(0), Reserved2(1),
      RecipientPos(Recipients.end()), RecipientCount(0),
      FilePos(Files.end()), FileCount(0) {}

CMessage::~CMessage() { ClearMsg(); }

void CMessage::ClearFields() {
  DateTime = platform::CurrentClock().Now();
  for (std::string* text : {&MailRef, &Subject, &RecipientName, &SourceInfo,
                            &Letterhead, &CoverSheet, &FilePath, &QSMessageID,
                            &QSMessageStatus, &QSAddrNum, &QSAddrStatus}) {
    text->clear();
  }
  Status = 0;
  Priority = 0;
  ReceiptRequest = 0;
  Reserved = 0;
  OffPeak = 0;
  Sender.ClearCorr();
  Result.ClearResult();
}

void CMessage::DropLists() {
  Files.clear();
  Recipients.clear();
  RecipientCount = 0;
  FileCount = 0;
  RecipientPos = Recipients.end();
  FilePos = Files.end();
}

void CMessage::ClearMsg() {
  ClearFields();
  // Every element is walked, whatever FileCount says, so that no temporary
  // file is left behind by a count that a caller mis-kept.
  for (const std::unique_ptr<CFileItem>& file : Files) {
    if (file && file->Temporary != 0) {
      msgkit::DeleteFileInWorkDirectory(file->Path);  // failures ignored
    }
  }
  DropLists();
}

void CMessage::Serialize(platform::Archive& ar) {
  if (ar.IsStoring()) {
    const platform::LocalTime local = platform::ToLocalTime(DateTime);
    char text[32];
    std::snprintf(text, sizeof(text), "%2.2d/%2.2d/%2.2d", local.day,
                  local.month, local.year % 100);
    DateText = text;
    std::snprintf(text, sizeof(text), "%2.2d:%2.2d", local.hour, local.minute);
    TimeText = text;
  }
  WordField(ar, Status);
  WordField(ar, Priority);
  WordField(ar, ReceiptRequest);
  WordField(ar, Reserved);
  TextField(ar, DateText);
  TextField(ar, TimeText);
  if (ar.IsLoading()) SetDateTime(DateText, TimeText);
  WordField(ar, OffPeak);
  TextField(ar, MailRef);
  Sender.Serialize(ar);
  TextField(ar, Subject);
  TextField(ar, RecipientName);
  TextField(ar, SourceInfo);
  TextField(ar, Letterhead);
  TextField(ar, CoverSheet);
  TextField(ar, Preview);
  TextField(ar, CoverIfText);
  TextField(ar, FilePath);
  WordField(ar, Reserved2);

  if (ar.IsStoring()) {
    // The counts written are the lengths of the lists, so the image always
    // holds as many elements as it announces.
    CheckStorableLength(Recipients, "recipients");
    CheckStorableLength(Files, "files");
    ar.WriteWord(static_cast<std::int64_t>(Recipients.size()));
    ar.WriteWord(static_cast<std::int64_t>(Files.size()));
    TextField(ar, QSMessageID);
    TextField(ar, QSMessageStatus);
    TextField(ar, QSAddrNum);
    TextField(ar, QSAddrStatus);
    for (const std::unique_ptr<CCorrespondent>& recipient : Recipients) {
      recipient->Serialize(ar);
    }
    for (const std::unique_ptr<CFileItem>& file : Files) file->Serialize(ar);
  } else {
    const unsigned recipients = ar.ReadWord();
    const unsigned files = ar.ReadWord();
    // Loaded elements are appended; the counts follow the lists at every
    // step, so they agree even when the image ends early.
    RecipientCount = static_cast<int>(Recipients.size());
    FileCount = static_cast<int>(Files.size());
    TextField(ar, QSMessageID);
    TextField(ar, QSMessageStatus);
    TextField(ar, QSAddrNum);
    TextField(ar, QSAddrStatus);
    for (unsigned i = 0; i < recipients; ++i) {
      auto recipient = std::make_unique<CCorrespondent>();
      recipient->Serialize(ar);
      AddRecipient(recipient.release());
    }
    for (unsigned i = 0; i < files; ++i) {
      auto file = std::make_unique<CFileItem>();
      file->Serialize(ar);
      AddFile(file.release());
    }
  }
  Result.Serialize(ar);
}

int CMessage::ChargeMessage(std::string path) {
  std::optional<platform::Archive> image = ReadMessageFile(path);
  if (!image) return 0;
  if (image->bytes().size() > 2) {
    // Members that a cleared message keeps, restored if the image is bad.
    std::string dateText = DateText;
    std::string timeText = TimeText;
    std::string preview = Preview;
    std::string coverIfText = CoverIfText;
    const int reserved2 = Reserved2;
    // The image replaces the lists: drop their elements (their files stay
    // on disk: the loaded message may still name them).
    DropLists();
    try {
      Serialize(*image);
    } catch (const platform::ArchiveError&) {
      ClearFields();
      DropLists();
      DateText = std::move(dateText);
      TimeText = std::move(timeText);
      Preview = std::move(preview);
      CoverIfText = std::move(coverIfText);
      Reserved2 = reserved2;
      return 0;
    }
  }
  FilePath = std::move(path);
  return 1;
}

int CMessage::SauvegardeMessage(std::string path) {
  if (path.empty()) return 0;
  platform::Archive image(platform::Archive::Mode::kStore);
  try {
    Serialize(image);
  } catch (const platform::ArchiveError&) {
    return 0;
  }
  return WriteMessageFile(path, image) ? 1 : 0;
}

int CMessage::ModifPathForItem(std::string directory) {
  const bool hasSeparator =
      !directory.empty() && (directory.back() == '/' || directory.back() == '\\');
  const std::string prefix = hasSeparator ? directory : directory + "/";
  for (const std::unique_ptr<CFileItem>& file : Files) {
    const std::string name = FindFileName(file->Path);
    if (name.empty()) return 0;
    std::string moved = prefix + name;
    if (!platform::Exists(moved)) return 0;
    file->Path = std::move(moved);
  }
  return 1;
}

void CMessage::SetDateTime(std::string& date, std::string& time) {
  int day = 0;
  int month = 0;
  int year = 0;
  int hour = -1;
  int minute = -1;
  if (date.size() >= 8) {
    year = NumberAt(date, 6, 2);
    year += year < 70 ? 2000 : 1900;
    month = NumberAt(date, 3, 2);
    day = NumberAt(date, 0, 2);
  }
  const platform::LocalTime now = platform::ToLocalTime(platform::CurrentClock().Now());
  if (month < 1 || month > 12) month = now.month;
  if (day < 1 || day > 31) day = now.day;
  if (year < 1900 || year > 2038) year = now.year;
  if (date.size() >= 14) {
    hour = NumberAt(date, 9, 2);
    minute = NumberAt(date, 12, 2);
  } else if (time.size() >= 5) {
    hour = NumberAt(time, 0, 2);
    minute = NumberAt(time, 3, 2);
  }
  if (hour < 0 || hour > 23) hour = now.hour;
  if (minute < 0 || minute > 59) minute = now.minute;
  const std::int64_t value = platform::FromLocalTime(year, month, day, hour, minute, 0);
  if (value != -1) DateTime = value;
}

CFileItem* CMessage::GetNextFile() {
  if (FilePos == Files.end()) return nullptr;
  return (FilePos++)->get();
}
