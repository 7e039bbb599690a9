// fileitem: CFileItem, one file of a message (its body text or an
// attachment).
//
// All members are public.  Size keeps its full width in memory; only the
// archive image keeps its low 16 bits (as every int of the format).
//
//   CFileItem* item = new CFileItem;
//   item->PutItem(path, "report.doc", "", size, FILE_OTHER, 1);
//   message.AddFile(item);  // the message owns it from now on
//
// A Temporary item names a file that is the gateway's own copy: the
// message's ClearMsg deletes that file from disk (only inside the gateway's
// work directories, msgkit/workdirs.h).
//
// Serialize writes or reads the item's image (3 texts, 4 words); reading
// past the end throws platform::ArchiveError.
//
// Ownership and threads: a plain value object (copying copies all seven
// members); use one object from one thread at a time.
#pragma once

#include <string>

#include "msgkit/message_types.h"

namespace platform {
class Archive;
}

class MSGKIT_EXPORT CFileItem {
 public:
  // Texts empty, Size 0, Type 7, Temporary 0, Mark 0.
  CFileItem();
  CFileItem(const CFileItem& other) = default;
  virtual ~CFileItem();

  // Sets Path, Name, Label, Size, Type, Temporary.
  void PutItem(std::string path, std::string name, std::string label,
               long size, FILETYPE type, int temporary);
  // Reads them back in the same order; a null pointer skips its value.
  void GetItem(std::string* path, std::string* name, std::string* label,
               long* size, FILETYPE* type, int* temporary) const;

  int IsTempFile() const { return Temporary; }
  // The path itself: the caller may change it through the pointer.
  std::string* GetPath() { return &Path; }

  // Copy all seven members; a null pointer leaves the object unchanged.
  CFileItem& operator=(const CFileItem& other) = default;
  CFileItem& operator=(const CFileItem* other);

  virtual void Serialize(platform::Archive& ar);

  // Members in declaration order.
  std::string Label;  // connectors leave it empty; cover sheets "cover%d.rtf"
  std::string Path;   // full path of the file in the gateway's working area
  std::string Name;   // the name the mail system gave the file
  long Size;          // bytes
  FILETYPE Type;
  int Temporary;      // non-zero: deleted from disk by ClearMsg
  int Mark;           // outcome of the file's delivery, where recorded
};
