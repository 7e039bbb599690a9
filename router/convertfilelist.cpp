/*
 * Keeps a record of each attachment as it stood before a fax treatment, then settles the message's
 * files once the treatment ends. AddFile must run in the order of the message's items, because
 * Finish pairs records with non-null items by position and compares only their types. Depending on
 * that comparison and on the success flag, a document is deleted, restored or moved by
 * MoveIntoDirectory, while DeletePages clears the pages of a failed print.
 */
#include "router/convertfilelist.h"

#include <cctype>

#include "msgkit/fileitem.h"
#include "msgkit/message.h"
#include "msgkit/service.h"
#include "msgkit/stringhelpers.h"
#include "msgkit/sysutil_window.h"
#include "platform/fs.h"

namespace {

bool SameText(const std::string& a, const std::string& b) { return msgkit::AnsiEqualNoCase(a, b); }

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WithSlash(const std::string& directory) {
  if (directory.empty() || directory.back() == '/' || directory.back() == '\\') return directory;
  return directory + "/";
}

}  // namespace

// The length test comes first, so every substr below stays in range and exactly three digits fit.
// With prefix ABCDE and extension .TIF, abcde012.tif has 5 + 3 + 4 = 12 characters and passes.
bool IsPageFileOf(const std::string& name, const std::string& prefix, const std::string& ext) {
  if (name.size() != prefix.size() + 3 + ext.size()) return false;
  if (!SameText(name.substr(0, prefix.size()), prefix)) return false;
  for (std::size_t i = prefix.size(); i < prefix.size() + 3; ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  return SameText(name.substr(prefix.size() + 3), ext);
}

bool MoveIntoDirectory(const std::string& path, const std::string& directory,
                       std::string* moved, std::string* problem) {
  const std::string target = WithSlash(directory) + FindFileName(path);
  *moved = target;
  std::string a;
  std::string b;
  if (platform::ResolveExistingPath(path, &a) && platform::ResolveExistingPath(target, &b) &&
      a == b)
    return true;  // already there
  int osError = 0;
  if (platform::RenameFile(path, target, &osError) == platform::FileCause::none) return true;
  if (problem)
    *problem = "Cannot move " + path + " to " + target + " (error " +
               std::to_string(osError) + ")";
  return false;
}

void CConvertFileList::AddFile(const CFileItem& item) {
  records_.push_back({item.Path, item.Name, static_cast<int>(item.Type)});
}

void CConvertFileList::DeletePages(const std::string& output) {
  const std::string name = FindFileName(output);
  const std::size_t dot = name.rfind('.');
  // For ABCDE001.TIF the dot is at 8, so the prefix is the first 8 - 3 = 5 characters. Shorter
  // names are left alone, as their prefix could match too many files.
  if (name.size() < 12 || dot == std::string::npos || dot < 8) return;
  const std::string directory = DirectoryOf(output);
  const std::string prefix = name.substr(0, dot - 3);
  const std::string ext = name.substr(dot);
  std::vector<platform::FileEntry> entries;
  // The wildcard also finds names such as ABCDE0012.TIF, hence the stricter IsPageFileOf test
  // before each delete.
  platform::FindFiles(directory.empty() ? std::string(".") : directory, prefix + "*" + ext,
                      &entries);
  for (const platform::FileEntry& entry : entries)
    if (!entry.directory && IsPageFileOf(entry.name, prefix, ext))
      platform::DeleteFile(directory + entry.name);
}

void CConvertFileList::Finish(CMessage* message, const CService* service, bool success,
                              std::vector<std::string>* problems) {
  const std::string target = service ? service->OutPath : std::string();
  auto move = [&](CFileItem& item, const std::string& from) {
    std::string moved;
    std::string problem;
    if (MoveIntoDirectory(from, target, &moved, &problem)) {
      item.Path = moved;
    } else if (problems) {
      problems->push_back(problem);
    }
  };
  std::size_t index = 0;
  for (auto& file : message->Files) {
    if (!file) continue;
    CFileItem& item = *file;
    if (index < records_.size()) {
      const CConvertFileRecord& record = records_[index];
      if (record.FileType != static_cast<int>(item.Type)) {
        if (success) {
          // A failed delete is tried once more after pending messages are handled, but only if the
          // document still exists.
          if (platform::DeleteFile(record.Path) != platform::FileCause::none &&
              platform::Exists(record.Path)) {
            PumpWaitingMessages(0);
            platform::DeleteFile(record.Path);
          }
        } else {
          // The pages must go first: item.Path still names the output here and is overwritten just
          // below.
          if (item.Type != FILE_TEXT) CConvertFileList::DeletePages(item.Path);
          item.Type = static_cast<FILETYPE>(record.FileType);
          item.Name = record.Name;
          item.Path = record.Path;
          move(item, record.Path);
        }
      } else {
        item.Path = record.Path;
        move(item, record.Path);
      }
    } else {
      move(item, item.Path);
    }
    ++index;
  }
  records_.clear();
}
