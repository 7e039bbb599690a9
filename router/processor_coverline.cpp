// CMessageProcessor: the cover-page reference in the first line of a
// message's text, new file names, and the activity-line wrappers through
// which every treatment writes to its side's activity list.
#include <cctype>
#include <limits>
#include <string>

#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "platform/fs.h"
#include "router/activity.h"
#include "router/processor.h"
#include "router/settings.h"
#include "router/trace.h"

namespace {

// Lines are read whole: a long line must not come back in pieces, which
// would be written out with line ends inserted.
constexpr int kWholeLine = std::numeric_limits<int>::max();

// Position of the first `reference` (".CAS", ".OCP") in the upper-cased
// line that ends a file name: followed by the end of the line or by a
// character that cannot continue a name's extension.  ".CASE" or ".OCPX"
// are other extensions, not a cover page.  npos when there is none.
std::string::size_type FindCoverReference(const std::string& upperLine,
                                          const std::string& reference) {
  std::string::size_type pos = upperLine.find(reference);
  while (pos != std::string::npos) {
    const std::string::size_type after = pos + reference.size();
    if (after == upperLine.size() ||
        !std::isalnum(static_cast<unsigned char>(upperLine[after]))) {
      return pos;
    }
    pos = upperLine.find(reference, pos + 1);
  }
  return std::string::npos;
}

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(' ') == std::string::npos;
}

}  // namespace

void CMessageProcessor::MakeFileName(const std::string& directory,
                                     std::string* out,
                                     const std::string& extension) {
  if (!out) return;
  // The one unique-name builder: it creates the file at once, so two
  // threads drawing in the same second never get the same name.  The file
  // is left empty for the caller.
  if (!::MakeFileName(directory, *out, extension)) out->clear();
}

void CMessageProcessor::KillFistLine(CService* service, CMessage* message) {
  if (!service || !message) return;
  if (message->GetRecipientCount() == 0 || message->Recipients.empty()) {
    TraceMailLine("KillFistLine : No recipient in Message");
    return;
  }
  if (message->GetFileItemCount() == 0 || message->Files.empty()) {
    TraceMailLine("KillFistLine : No FileItem in Message ");
    return;
  }
  const std::string footer = GetDriverIniString("Pelmor", "Footer", "", "");

  CFileItem* item = message->Files.front().get();
  if (item->Type != FILE_TEXT) {
    TraceMailLine("KillFistLine : First item not Text : ", item->Path);
    return;
  }
  TraceMailLine("KillFistLine : try to open file :", item->Path);
  platform::File oldFile;
  if (OpenRead(&oldFile, item->Path) != 0) {
    TraceMailLine("KillFistLine : Unable to open file :", item->Path);
    return;
  }
  std::string line;
  if (ReadaLine(&oldFile, line, kWholeLine) < 0) {
    TraceMailLine("KillFistLine : Nothing to read in file");
    return;
  }
  const std::string upper = msgkit::AnsiUpper(line);
  TraceMailLine("KillFistLine : read a line :", upper);

  std::string::size_type pos = FindCoverReference(upper, ".CAS");
  if (pos == std::string::npos) pos = FindCoverReference(upper, ".OCP");
  if (pos == std::string::npos) return;  // no cover page named: unchanged

  const std::string kept = line.substr(pos + 4);
  TraceMailLine("KillFistLine : Buffer to replace first line in FileItem",
                kept);
  TraceMailLine("KillFistLine ->  FileItem Path :", item->Path);

  if (service->OutPath.empty()) {
    // Without the service's work directory there is no place for the new
    // file; the message keeps its text.
    TraceMailLine("KillFistLine ->  TempPath :", "");
    return;
  }
  std::string extension;
  if (!GetExtension(item->Path, extension) || extension.empty()) {
    extension = "TXT";
  }
  std::string newPath;
  MakeFileName(service->OutPath, &newPath, extension);
  TraceMailLine("KillFistLine ->  TempPath :", newPath);
  if (newPath.empty()) return;
  platform::File newFile;
  if (OpenWrite(&newFile, newPath) != 0) {
    platform::DeleteFile(newPath);
    return;
  }

  // What follows the reference stays a line of its own; a reference alone
  // on the line leaves no empty line behind.
  bool written = true;
  if (!IsBlank(kept)) written = fputline(kept, &newFile);

  // Each remaining line is written once the next one is known, so that the
  // last line can be left out when it is the footer.
  std::string pending;
  bool havePending = false;
  while (written && ReadaLine(&oldFile, line, kWholeLine) >= 0) {
    if (havePending) written = fputline(pending, &newFile);
    pending = line;
    havePending = true;
  }
  if (written && havePending) {
    const bool isFooter =
        !footer.empty() &&
        (pending.find(msgkit::AnsiUpper(footer)) != std::string::npos ||
         pending.find(msgkit::AnsiLower(footer)) != std::string::npos);
    if (!isFooter) written = fputline(pending, &newFile);
  }
  if (!written || newFile.Close() != platform::FileCause::none) {
    // A half-written text must not replace the message's file.
    oldFile.Close();
    platform::DeleteFile(newPath);
    return;
  }

  TraceMailLine("KillFistLine : Close file");
  oldFile.Close();
  const std::string oldPath = item->Path;
  item->Path = newPath;
  const std::int64_t size = platform::FileSize(newPath);
  item->Size = size < 0 ? 0 : static_cast<long>(size);
  TraceMailLine("KillFistLine : remove file");
  platform::DeleteFile(oldPath);
}

void CMessageProcessor::ShowLineIdText(CListBoxActivity* list, int id,
                                       const std::string& text, int withTime,
                                       const std::string& icon) {
  if (!list || list->WasLastLineLogged()) return;
  list->AddLineIdText(static_cast<unsigned>(id), text, withTime, icon);
}

void CMessageProcessor::ShowLineId(CListBoxActivity* list, int id,
                                   int withTime, const std::string& icon) {
  if (!list || list->WasLastLineLogged()) return;
  list->AddLineId(static_cast<unsigned>(id), withTime, icon);
}

void CMessageProcessor::LogLineIdText(CListBoxActivity* list, int id,
                                      const std::string& text, int withTime,
                                      const std::string& icon) {
  if (!list) return;
  list->AddLogLineIdText(static_cast<unsigned>(id), text, withTime, icon);
}

void CMessageProcessor::LogLineId(CListBoxActivity* list, int id, int withTime,
                                  const std::string& icon) {
  if (!list) return;
  list->AddLogLineId(static_cast<unsigned>(id), withTime, icon);
}
