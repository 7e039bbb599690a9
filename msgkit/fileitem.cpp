/*
 * Carries the description of one message file between callers, other items and an archive; it
 * never opens or deletes the file itself. PutItem leaves Mark alone, whereas assignment and
 * Serialize include it.
 */
#include "msgkit/fileitem.h"

#include <utility>

#include "msgkit/message_archive.h"

using msgkit::detail::TextField;
using msgkit::detail::WordField;

CFileItem::CFileItem() : Size(0), Type(FILE_OTHER), Temporary(0), Mark(0) {}

CFileItem::~CFileItem() = default;

void CFileItem::PutItem(std::string path, std::string name, std::string label,
                        long size, FILETYPE type, int temporary) {
  Path = std::move(path);
  Name = std::move(name);
  Label = std::move(label);
  Size = size;
  Type = type;
  Temporary = temporary;
}

void CFileItem::GetItem(std::string* path, std::string* name,
                        std::string* label, long* size, FILETYPE* type,
                        int* temporary) const {
  if (path) *path = Path;
  if (name) *name = Name;
  if (label) *label = Label;
  if (size) *size = Size;
  if (type) *type = Type;
  if (temporary) *temporary = Temporary;
}

CFileItem& CFileItem::operator=(const CFileItem* other) {
  if (other) *this = *other;
  return *this;
}

// The call order is the stored layout for both writing and reading, with Label ahead of Path.
void CFileItem::Serialize(platform::Archive& ar) {
  TextField(ar, Label);
  TextField(ar, Path);
  TextField(ar, Name);
  // Only 16 bits survive: a Size of 70000 is read back as 4464.
  WordField(ar, Size);
  WordField(ar, Type);
  WordField(ar, Temporary);
  WordField(ar, Mark);
}
