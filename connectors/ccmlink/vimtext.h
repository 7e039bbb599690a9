// vimtext: the status test and the fixed text fields of the messaging
// library's records, as every part of the connector reads and fills them.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "outside/vim/vim32.h"

namespace ccmlink {

// Only the low 16 bits of a status tell success (0).
inline bool Failed(VimStatus status) { return (status & 0xFFFF) != 0; }

// The text of a zero-terminated field (never past its size).
inline std::string Field(const char* text, std::size_t size) {
  return std::string(text, strnlen(text, size));
}

// Copies at most size - 1 characters of `text`, zero-terminated; false
// when the text had to be cut.
inline bool CopyField(char* field, std::size_t size, const std::string& text) {
  const std::size_t n = std::min(size - 1, text.size());
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
  return n == text.size();
}

}  // namespace ccmlink
