// message_archive: field helpers shared by the message records' Serialize
// (internal to msgkit32, not installed for callers).
//
// Each helper writes its field into a storing archive or reads it from a
// loading one, so a record's Serialize names its fields once, in image
// order, for both directions.  Every int, enumeration and size is a 16-bit
// word: its low 16 bits are stored and it is read back zero-extended.
// Reading past the end throws platform::ArchiveError.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "platform/archive.h"

namespace msgkit::detail {

inline void TextField(platform::Archive& ar, std::string& text) {
  if (ar.IsStoring()) {
    ar.WriteString(text);
  } else {
    text = ar.ReadString();
  }
}

template <typename T>
  requires(std::is_integral_v<T> || std::is_enum_v<T>)
inline void WordField(platform::Archive& ar, T& value) {
  if (ar.IsStoring()) {
    ar.WriteWord(static_cast<std::int64_t>(value));
  } else {
    value = static_cast<T>(ar.ReadWord());
  }
}

}  // namespace msgkit::detail
