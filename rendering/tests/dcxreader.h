// Test helper: a DCX reader of the tests' own, written from the format
// (the number 987654321, the offset table, 1-bit PCX pages with run-length
// encoded scanlines, a set bit white).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace renderingtest {

// One page: its bits (set = black), width, height and resolutions.
struct DcxPage {
  int width = 0, height = 0, xdpi = 0, ydpi = 0;
  std::vector<std::uint8_t> black;  // bytes a row * height, set bit black
};

inline std::uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint8_t>(b[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}
inline int U16(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8;
}

inline bool ReadDcx(const std::string& bytes, std::vector<DcxPage>* pages) {
  if (bytes.size() < 4100 || U32(bytes, 0) != 987654321u) return false;
  for (std::size_t entry = 4;; entry += 4) {
    std::uint32_t offset = U32(bytes, entry);
    if (offset == 0) break;
    if (offset + 128 > bytes.size() || bytes[offset] != 0x0A || bytes[offset + 2] != 1 ||
        bytes[offset + 3] != 1 || bytes[offset + 65] != 1)
      return false;
    DcxPage page;
    page.width = U16(bytes, offset + 8) - U16(bytes, offset + 4) + 1;
    page.height = U16(bytes, offset + 10) - U16(bytes, offset + 6) + 1;
    page.xdpi = U16(bytes, offset + 12);
    page.ydpi = U16(bytes, offset + 14);
    const int perRow = U16(bytes, offset + 66);
    const std::size_t want = static_cast<std::size_t>(perRow) * page.height;
    std::size_t at = offset + 128;
    while (page.black.size() < want && at < bytes.size()) {
      std::uint8_t c = static_cast<std::uint8_t>(bytes[at++]);
      int count = 1;
      if ((c & 0xC0) == 0xC0) {
        count = c & 0x3F;
        if (at >= bytes.size()) return false;
        c = static_cast<std::uint8_t>(bytes[at++]);
      }
      page.black.insert(page.black.end(), count, static_cast<std::uint8_t>(~c));
    }
    if (page.black.size() != want) return false;
    pages->push_back(page);
  }
  return true;
}

}  // namespace renderingtest
