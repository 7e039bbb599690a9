// archive: the binary record format of the gateway's stored files (message
// files, service lists, filter and catalogue files).
//
// Format: little-endian, no header, no type tags, no version; a record's
// Serialize decides the order of its fields and that order is the whole
// format.
//   byte        1 byte
//   word        2 bytes, little-endian
//   dword/long  4 bytes, little-endian (long is the signed reading)
//   text        its byte length, then the bytes without terminator:
//                 length < 255            one length byte
//                 255 <= length < 0xFFFE  0xFF, then the length as a word
//                 length >= 0xFFFE        0xFF, word 0xFFFF, length as dword
//               Reading also accepts a longer form than needed (FF 05 00 is
//               a text of 5 bytes); the word 0xFFFE after 0xFF is refused
//               as a bad format.  Texts are raw bytes: no code-page change.
//
// Records store every int, enumeration, count and size as a WORD (its low
// 16 bits, read back zero-extended).  Use WriteWord/ReadWord for those; the
// stream operators exist only for the exact types below, and any other type
// (int promotions of char or bool, enums, size_t, string literals) is a
// compile error, so that no field silently takes 4 bytes.  Note that
// std::int32_t is int: `ar << someInt` writes 4 bytes (the class library's
// LONG), which is NOT how records store their ints.
//
// Usage:
//   platform::Archive out(platform::Archive::Mode::kStore);
//   record.Serialize(out);               // if (ar.IsStoring()) ar << x; ...
//   if (!out.StoreToFile(path)) ...      // whole file or nothing
//
//   platform::Archive in(platform::Archive::Mode::kLoad, bytes);
//   try { record.Serialize(in); } catch (const platform::ArchiveError& e) {
//     ... e.cause() == ArchiveError::Cause::kEndOfFile ...
//   }
//
// Storing builds the image in memory; StoreToFile then replaces the file at
// once (platform/atomic_file.h), so a failed store leaves the old file (or
// none) and never half an image.  Loading works on bytes held by the
// archive (LoadFile reads a whole file).
//
// Errors: reading past the end, a malformed text length, and using an
// archive against its mode throw ArchiveError (by design the one exception
// of the platform layer: callers catch it and turn it into their own 0
// result).  File errors of LoadFile/StoreToFile are return values.
//
// Ownership and threads: an Archive owns its bytes; it is movable, not
// copyable, and one archive is used by one thread at a time.  Distinct
// archives are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

class ArchiveError : public std::runtime_error {
 public:
  enum class Cause {
    kEndOfFile,  // a field ran past the end of the data
    kBadFormat,  // a text length form that the format does not have
    kWrongMode,  // reading a storing archive or writing a loading one
  };
  ArchiveError(Cause cause, const std::string& what)
      : std::runtime_error(what), cause_(cause) {}
  Cause cause() const { return cause_; }

 private:
  Cause cause_;
};

class Archive {
 public:
  enum class Mode { kStore, kLoad };

  // A storing archive starts empty; a loading archive reads `bytes` from the
  // start.  (Mode::kLoad without bytes loads nothing: every read throws.)
  explicit Archive(Mode mode, std::string bytes = {});

  // Reads a whole file into a loading archive; nullopt when the file cannot
  // be opened or read (then *error, when given, says why).
  static std::optional<Archive> LoadFile(const std::string& path,
                                         std::string* error = nullptr);

  Archive(Archive&&) noexcept = default;
  Archive& operator=(Archive&&) noexcept = default;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  bool IsStoring() const { return mode_ == Mode::kStore; }
  bool IsLoading() const { return mode_ == Mode::kLoad; }

  // Storing: the image written so far.  Loading: all the bytes given.
  const std::string& bytes() const { return bytes_; }
  // Loading: bytes not read yet (0 for a storing archive).
  std::size_t Remaining() const;

  // Storing: writes the image as the whole new contents of `path` (atomic
  // replacement; a new file gets `newMode`).  False on failure, with *error
  // filled when given; the old file is then untouched.
  bool StoreToFile(const std::string& path, mode_t newMode = 0644,
                   std::string* error = nullptr) const;

  // Explicit field helpers.  WriteWord stores the low 16 bits of `value`
  // (so -1 is FF FF, 70000 is 70 11); ReadWord returns it zero-extended.
  void WriteByte(std::uint8_t value);
  void WriteWord(std::int64_t value);
  void WriteDWord(std::uint32_t value);
  void WriteLong(std::int32_t value);
  void WriteString(std::string_view text);
  void WriteBytes(std::string_view raw);  // no length: raw bytes as they are

  std::uint8_t ReadByte();
  std::uint16_t ReadWord();
  std::uint32_t ReadDWord();
  std::int32_t ReadLong();
  std::string ReadString();
  std::string ReadBytes(std::size_t count);

  // Stream forms for the exact types; any other type does not compile.
  Archive& operator<<(std::uint8_t v) { WriteByte(v); return *this; }
  Archive& operator<<(std::uint16_t v) { WriteWord(v); return *this; }
  Archive& operator<<(std::uint32_t v) { WriteDWord(v); return *this; }
  Archive& operator<<(std::int32_t v) { WriteLong(v); return *this; }
  Archive& operator<<(const std::string& v) { WriteString(v); return *this; }
  template <typename T>
  Archive& operator<<(const T&) = delete;

  Archive& operator>>(std::uint8_t& v) { v = ReadByte(); return *this; }
  Archive& operator>>(std::uint16_t& v) { v = ReadWord(); return *this; }
  Archive& operator>>(std::uint32_t& v) { v = ReadDWord(); return *this; }
  Archive& operator>>(std::int32_t& v) { v = ReadLong(); return *this; }
  Archive& operator>>(std::string& v) { v = ReadString(); return *this; }
  template <typename T>
  Archive& operator>>(T&) = delete;

 private:
  void RequireStoring() const;
  // Throws kEndOfFile unless `count` more bytes can be read.
  const char* Take(std::size_t count, const char* field);

  Mode mode_;
  std::string bytes_;
  std::size_t pos_ = 0;
};

}  // namespace platform
