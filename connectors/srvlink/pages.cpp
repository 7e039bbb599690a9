// CViaCorv: rendered page files, page copies and numbered page files.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <vector>

#include "connectors/srvlink/viacorv.h"
#include "msgkit/filehelpers.h"
#include "msgkit/message.h"
#include "msgkit/stringhelpers.h"
#include "platform/atomic_file.h"
#include "platform/fs.h"

namespace {

constexpr int kMaxPages = 99;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True when `name` is stem + three digits + ".TIF" (any case).
bool IsPageOf(const std::string& name, const std::string& stem) {
  // Seven is three digits plus ".TIF": stem "ABCDE" (5) accepts only 12-character names such as
  // "abcde001.tif". Checking the length first also keeps the digit indexes below in range.
  if (name.size() != stem.size() + 7) return false;
  if (!msgkit::AnsiEqualNoCase(std::string_view(name).substr(0, stem.size()), stem)) return false;
  const std::size_t n = stem.size();
  return IsDigit(name[n]) && IsDigit(name[n + 1]) && IsDigit(name[n + 2]) &&
         msgkit::AnsiEqualNoCase(std::string_view(name).substr(n + 3), ".TIF");
}

}  // namespace

// Replaces each fax or TIFF document in Files by its rendered pages. FilePos is the cursor shared
// with UpdateFileItem, which inserts behind it and moves it on. A document with three pages takes
// over page one in its own item, gains two items, and raises FileCount by 2.
void CViaCorv::ExpandDocumentPages() {
  if (!Message) return;
  CMessage::FileList& files = Message->Files;
  for (auto it = files.begin(); it != files.end(); ++it) {
    Message->FilePos = it;
    CFileItem* item = it->get();
    if (item->Type != FILE_FAX && item->Type != FILE_TIFFPAGE) continue;
    // A copy, because UpdateFileItem overwrites item->Path while ConvertFileItem still needs the
    // old path to remove the document.
    const std::string path = item->Path;
    const int added = ConvertFileItem(true, item, nullptr, FILE_TIFFPAGE, path);
    if (added > 0) {
      Message->FileCount += added;
      // Resuming from here keeps the walk from visiting the inserted pages.
      it = Message->FilePos;  // the last page inserted
    }
  }
  // At end() UpdateFileItem refuses to insert, so a later call cannot add items at a stale
  // position.
  Message->FilePos = files.end();
}

// Returns how many items were added to Files. Without `submit` the item is pointed at the copies;
// with it, each copy is announced in the submission text instead, and rendered pages stay where
// they are until PutTheMessage has submitted.
int CViaCorv::ConvertFileItem(bool atPosition, CFileItem* item, std::string* submit,
                              int fileType, const std::string& path) {
  // Serves as the file extension of every copy made below.
  const std::string quality = QualityCode();
  if (fileType == FILE_FAX || fileType == FILE_TIFFPAGE) {
    const std::string* out = GetOutPath();
    if (!out) return 0;
    // Pages are matched on the first five characters of the document's name, so "ABCDE.TIF" finds
    // "ABCDE001.TIF", "ABCDE002.TIF" and so on.
    const std::string stem = FindFileName(path).substr(0, 5);
    std::vector<platform::FileEntry> found, pages;
    platform::FindFiles(*out, "*.tif", &found);
    for (platform::FileEntry& entry : found)
      if (!entry.directory && IsPageOf(entry.name, stem)) pages.push_back(std::move(entry));
    if (pages.size() > kMaxPages) pages.resize(kMaxPages);
    SortDir(pages.data(), static_cast<int>(pages.size()));

    // No rendered pages: the document itself is copied as a single page.
    if (pages.empty()) {
      const std::string copy = CopyToPageFile(submit, quality, path);
      if (!copy.empty() && !submit) {
        UpdateFileItem(false, item, 0, copy, FILE_OTHER);
        RemoveMessageFile(path);
      }
      return 0;
    }
    int inserted = 0;
    bool repointed = false;
    const std::string directory = WithTrailingBackslash(*out);
    // Index 0 takes over the existing item and later ones are inserted, so the order of `pages`
    // becomes the order in Files.
    for (std::size_t j = 0; j < pages.size(); ++j) {
      const std::string page = directory + pages[j].name;
      const std::string copy = CopyToPageFile(submit, quality, page);
      if (copy.empty() || submit) continue;
      if (UpdateFileItem(atPosition, item, static_cast<int>(j), copy, FILE_OTHER)) {
        if (j > 0) ++inserted;
        else repointed = true;
      }
      RemoveMessageFile(page);
    }
    // The document is replaced by its pages: its own file would otherwise
    // stay behind in the work directory, named by no item.
    if (repointed) RemoveMessageFile(path);
    // The number of items actually inserted after the first, so the
    // caller's count stays equal to the list's length.
    return inserted;
  }
  // Other types are repointed even with `submit`. The item then names the copy, which is why
  // PutTheMessage consults submitCopies_ before deleting a message's files.
  const std::string copy = CopyToPageFile(submit, quality, path);
  if (!copy.empty()) {
    UpdateFileItem(false, item, 0, copy, item->Type);
    RemoveMessageFile(path);
  }
  return 0;
}

// Page 0 rewrites `item` in place; a higher page becomes a new item behind FilePos. Returns 1 when
// the list or item changed, otherwise 0.
int CViaCorv::UpdateFileItem(bool atPosition, CFileItem* item, int page,
                             const std::string& path, int fileType) {
  if (page == 0) {
    if (!item) return 0;
    item->Path = path;
    item->Type = static_cast<FILETYPE>(fileType);
    item->Name = FindFileName(path);
    item->Size = GetSizeFile(path);
    return 1;
  }
  // std::next on end() would be undefined, so a missing position is refused here.
  if (!Message || !atPosition || Message->FilePos == Message->Files.end()) return 0;
  auto added = std::make_unique<CFileItem>();
  added->Path = path;
  added->Type = static_cast<FILETYPE>(fileType);
  added->Name = FindFileName(path);
  added->Size = GetSizeFile(path);
  // Moving FilePos to the new item makes the next page land after this one; otherwise pages 2 and
  // 3 would end up as 3, 2.
  Message->FilePos = Message->Files.insert(std::next(Message->FilePos), std::move(added));
  return 1;
}

// Returns the copy's full path, or "" on failure. ConvertFileItem does not pass a failure on, so
// with `submit` the two flags tell PutTheMessage to abandon the submission.
std::string CViaCorv::CopyToPageFile(std::string* submit, const std::string& quality,
                                     const std::string& source) {
  std::string directory;
  if (submit) {
    directory = CopyDirectory();
    if (directory.empty()) {
      copyDirectoryMissing_ = true;
      return "";
    }
  } else if (const std::string* out = GetOutPath()) {
    directory = WithTrailingBackslash(*out);
  }
  if (directory.empty()) return "";
  std::string target;
  if (!CopyToNewFileIn(directory, source, target, quality)) {
    if (submit) copyFailed_ = true;
    return "";
  }
  copies_.insert(target);
  if (submit) {
    WriteSubmitLine(submit, "%%[FILE]");
    // Library mode names the copy by its full path, a submit file by its bare name.
    WriteSubmitLine(submit, LibraryMode ? SubmitLineText(target) : SubmitLineText(FindFileName(target)));
    // A count above zero keeps PutTheMessage from adding an empty text section.
    ++dataSections_;
    submitCopies_.insert(target);
  }
  return target;
}

// Creates the file as well as choosing its name, so the caller must fill or delete it. `extension`
// comes without its dot.
bool CViaCorv::MakeFileNameIn(const std::string& directory, std::string& out,
                              const std::string& extension) {
  out.clear();
  if (directory.empty()) return false;
  std::string name;
  if (platform::CreateUniqueFile(directory, "." + extension, &name) != platform::FileCause::none)
    return false;
  out = WithTrailingBackslash(directory) + name;
  return true;
}

bool CViaCorv::CopyToNewFileIn(const std::string& directory, const std::string& source,
                               std::string& out, const std::string& extension) {
  // Cleared before `source` is read, so the two must not be the same string. It stays empty on
  // failure.
  out.clear();
  if (directory.empty()) return false;
  std::string name;
  // The message's own work file is only read and removed after this: the
  // server's file can be the same file under a second name.
  const bool ownWorkFile = Service && platform::DirectoryOf(source) == WorkDirectoryOf(*Service);
  const platform::FileCause cause =
      ownWorkFile ? platform::LinkToUniqueFile(source, directory, "." + extension, &name)
                  : platform::CopyToUniqueFile(source, directory, "." + extension, &name);
  if (cause != platform::FileCause::none) return false;
  out = WithTrailingBackslash(directory) + name;
  return true;
}

void CViaCorv::DeleteFileTif(const std::string& path) {
  const std::string name = FindFileName(path);
  // Only a page file of the numbered form: the stem is the whole name
  // before "001.TIF", and only its siblings in the same directory go.
  if (name.size() < 7 ||
      !msgkit::AnsiEqualNoCase(std::string_view(name).substr(name.size() - 7), "001.TIF"))
    return;
  const std::string base = GetPathFrom(path) + name.substr(0, name.size() - 7);
  RemoveMessageFile(base + "001.TIF");
  // Stops at the first gap: with 002 and 004 present but 003 missing, only 002 goes. Page 001 is
  // removed without a test above, since PutTheMessage may already have deleted it.
  for (int n = 2; n < 999; ++n) {
    char number[8];
    std::snprintf(number, sizeof number, "%03d", n);
    const std::string page = base + number + ".TIF";
    if (!platform::Exists(page)) break;
    RemoveMessageFile(page);
  }
}
