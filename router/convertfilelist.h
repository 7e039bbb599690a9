// convertfilelist: the attachments one fax-side treatment handled, as they
// were before the treatment changed them, and the final placement of the
// message's files in the service's out directory.
//
//   CConvertFileList files;
//   files.AddFile(*item);                     // before the item is changed
//   files.Finish(&message, &service, true, &problems);
//
// Finish(message, service, success): the records pair with the first file
// items.  A printed attachment (its record's type differs from the item's):
// after a success its document is deleted; after a failure its pages are
// deleted (DeletePages, unless the item is text) and the item gets back
// its record's type, name and path, the document moved into the target
// directory (the service's OutPath).  An attachment that passed unchanged,
// and every item behind the records, is moved into the target directory.
// Moves are plain renames that never replace a file; an item is re-pointed
// only when its file is where the new path says (already there, or moved);
// a failed move keeps the item's old path and is reported in *problems.
// The list is empty afterwards.
//
// DeletePages(output): deletes the page files of one output name
// (DIR/ABCDE001.TIF): DIR/ABCDE + three digits + the output's extension.
// Page file names of another output (another prefix) are never touched.
//
// Threads: one list per treatment, used by the fax worker only.
#pragma once

#include <string>
#include <vector>

#include "msgkit/message_types.h"

class CFileItem;
class CMessage;
class CService;

class CConvertFileRecord {
 public:
  std::string Path;
  std::string Name;
  int FileType = FILE_OTHER;
};

class CConvertFileList {
 public:
  void AddFile(const CFileItem& item);
  void Finish(CMessage* message, const CService* service, bool success,
              std::vector<std::string>* problems);
  static void DeletePages(const std::string& output);
  void Clear() { records_.clear(); }
  const std::vector<CConvertFileRecord>& Records() const { return records_; }

 private:
  std::vector<CConvertFileRecord> records_;
};

// Whether `name` (a file name) has the page form of `prefix` and extension
// ext: the prefix, three digits, then ext, compared without regard to case.
bool IsPageFileOf(const std::string& name, const std::string& prefix, const std::string& ext);

// Moves `path` into `directory` under its own file name, never over a
// file; the new path in *moved.  True when the file is there afterwards.
bool MoveIntoDirectory(const std::string& path, const std::string& directory,
                       std::string* moved, std::string* problem);
