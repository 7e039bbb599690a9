// Registry readers and writers, and the copy of a key tree.
#include "msgkit/sysutil_registry.h"

namespace {

// The readers' buffer: a string value must fit in it with its terminator.
constexpr std::size_t kStringBufferSize = 128;

// Shared end of the three value writers, which encode their data into raw bytes first. The key is
// created before the value is written, and it is not removed again if that write fails.
int Write(platform::RegRoot root, const std::string& key, const std::string& value,
          std::uint32_t type, std::string_view data) {
  platform::RegKey opened;
  if (platform::RegKey::Create(root, key, &opened) != platform::RegResult::Ok) {
    return 0;
  }
  return opened.SetValue(value, type, data) == platform::RegResult::Ok ? 1 : 0;
}

}  // namespace

std::string GetRegString(platform::RegRoot root, const std::string& key,
                         const std::string& value) {
  platform::RegKey opened;
  if (platform::RegKey::Open(root, key, &opened) != platform::RegResult::Ok) {
    return {};
  }
  platform::RegValue stored;
  if (opened.QueryValue(value, &stored) != platform::RegResult::Ok) return {};
  // Text in either string type is returned as stored; nothing here expands variables in a
  // kRegExpandSz value.
  if (stored.type != platform::kRegSz && stored.type != platform::kRegExpandSz) {
    return {};
  }
  // Without a NUL, find gives npos and substr takes everything, so a value stored without its
  // terminator is still read.
  std::string text = stored.data.substr(0, stored.data.find('\0'));
  // Too long a text is refused, not cut: 127 characters pass, 128 do not. Bytes after the first
  // NUL no longer count.
  if (text.size() + 1 > kStringBufferSize) return {};
  return text;
}

// A stored 0 and a failure look the same to the caller.
std::uint32_t GetRegDword(platform::RegRoot root, const std::string& key,
                          const std::string& value) {
  platform::RegKey opened;
  if (platform::RegKey::Open(root, key, &opened) != platform::RegResult::Ok) {
    return 0;
  }
  platform::RegValue stored;
  if (opened.QueryValue(value, &stored) != platform::RegResult::Ok ||
      stored.data.size() > 4) {
    return 0;
  }
  std::uint32_t number = 0;
  for (std::size_t i = 0; i < stored.data.size(); ++i) {
    // The step through unsigned char matters where char is signed: 0xFF would otherwise widen to
    // 0xFFFFFFFF and overwrite the higher bytes. The two bytes 34 12 (hex) give 0x1234.
    number |= static_cast<std::uint32_t>(static_cast<unsigned char>(stored.data[i]))
              << (8 * i);
  }
  return number;
}

int SetRegDword(platform::RegRoot root, const std::string& key,
                const std::string& value, std::uint32_t data) {
  // Taken apart by shifts, so the stored order does not depend on the machine: 50 becomes 32 00 00
  // 00 (hex), which GetRegDword puts together again.
  const char bytes[4] = {static_cast<char>(data & 0xFF),
                         static_cast<char>((data >> 8) & 0xFF),
                         static_cast<char>((data >> 16) & 0xFF),
                         static_cast<char>((data >> 24) & 0xFF)};
  return Write(root, key, value, platform::kRegDword, std::string_view(bytes, 4));
}

int SetRegBinary(platform::RegRoot root, const std::string& key,
                 const std::string& value, const void* data, std::uint32_t size) {
  // A null pointer is accepted only with size 0, which writes an empty value.
  if (data == nullptr && size != 0) return 0;
  const std::string_view bytes =
      size == 0 ? std::string_view()
                : std::string_view(static_cast<const char*>(data), size);
  return Write(root, key, value, platform::kRegBinary, bytes);
}

int SetRegString(platform::RegRoot root, const std::string& key,
                 const std::string& value, const std::string& data) {
  // As written from a C string: up to its first NUL, then the terminator.
  std::string bytes = data.substr(0, data.find('\0'));
  // The terminator becomes part of the string's size and so is stored: "abc" is written as 4
  // bytes. Length is not limited here, though GetRegString reads back at most 127 characters.
  bytes += '\0';
  return Write(root, key, value, platform::kRegSz, bytes);
}

// All failures fold into 0, so the caller cannot tell a missing source key from a failed write.
int CopyRegTree(platform::RegRoot sourceRoot, const std::string& sourceKey,
                platform::RegRoot destinationRoot,
                const std::string& destinationKey, const std::string& className) {
  return platform::CopyKeyTree(sourceRoot, sourceKey, destinationRoot,
                               destinationKey, className) == platform::RegResult::Ok
             ? 1
             : 0;
}
