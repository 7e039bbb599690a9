/*
 * Turns record fields into little-endian bytes and back over one in-memory string. Each write
 * checks the mode and appends to bytes_; each read goes through Take, which checks mode and range,
 * moves pos_ forward and hands back the bytes to decode. Nothing in the data marks where a field
 * starts, so reads must follow the order and widths of the writes. Disk is touched only by
 * LoadFile before reading and StoreToFile after writing.
 */
#include "platform/archive.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "platform/atomic_file.h"

namespace platform {
namespace {

constexpr std::uint8_t kLongTextByte = 0xFF;
constexpr std::uint16_t kWideTextMark = 0xFFFE;  // not a length: refused
constexpr std::uint16_t kLongerTextWord = 0xFFFF;

// Lowest byte first: 258 in 2 bytes becomes 02 01. Bits above the given width are dropped without
// an error.
void AppendLittleEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  }
}

std::uint64_t LittleEndian(const char* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) {
    // The step through unsigned char matters where char is signed: a byte of 0xFF would otherwise
    // widen to all ones and overwrite the higher bytes.
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
  }
  return value;
}

}  // namespace

Archive::Archive(Mode mode, std::string bytes)
    : mode_(mode), bytes_(mode == Mode::kLoad ? std::move(bytes) : std::string()) {}

std::optional<Archive> Archive::LoadFile(const std::string& path, std::string* error) {
  std::string data;
  if (!ReadWholeFile(path, &data)) {
    if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return Archive(Mode::kLoad, std::move(data));
}

std::size_t Archive::Remaining() const {
  // Take never moves pos_ past the end, so this subtraction cannot wrap.
  return IsLoading() ? bytes_.size() - pos_ : 0;
}

bool Archive::StoreToFile(const std::string& path, mode_t newMode,
                          std::string* error) const {
  // A wrong mode is a return value here, while the field calls throw for it.
  if (!IsStoring()) {
    if (error) *error = "the archive is not a storing archive";
    return false;
  }
  return ReplaceFileContents(path, bytes_, newMode, error);
}

void Archive::RequireStoring() const {
  if (!IsStoring()) {
    throw ArchiveError(ArchiveError::Cause::kWrongMode,
                       "write to an archive opened for loading");
  }
}

const char* Archive::Take(std::size_t count, const char* field) {
  if (!IsLoading()) {
    throw ArchiveError(ArchiveError::Cause::kWrongMode,
                       "read from an archive opened for storing");
  }
  // Compared with what is left, because pos_ + count could overflow for a huge count. A refused
  // read leaves pos_ where it was.
  if (count > bytes_.size() - pos_) {
    throw ArchiveError(ArchiveError::Cause::kEndOfFile,
                       std::string("end of archive while reading a ") + field +
                           " at offset " + std::to_string(pos_));
  }
  const char* p = bytes_.data() + pos_;
  pos_ += count;
  return p;
}

void Archive::WriteByte(std::uint8_t value) {
  RequireStoring();
  bytes_.push_back(static_cast<char>(value));
}

void Archive::WriteWord(std::int64_t value) {
  RequireStoring();
  AppendLittleEndian(bytes_, static_cast<std::uint64_t>(value) & 0xFFFF, 2);
}

void Archive::WriteDWord(std::uint32_t value) {
  RequireStoring();
  AppendLittleEndian(bytes_, value, 4);
}

void Archive::WriteLong(std::int32_t value) {
  WriteDWord(static_cast<std::uint32_t>(value));
}

void Archive::WriteString(std::string_view text) {
  RequireStoring();
  const std::size_t length = text.size();
  // The widest length field has 4 bytes; a cut-off length would make the reader take the rest of
  // the text for later fields. Thrown before anything is appended.
  if (length > std::numeric_limits<std::uint32_t>::max()) {
    throw ArchiveError(ArchiveError::Cause::kBadFormat,
                       "text too long for the archive string form");
  }
  // At the borders: 254 is written as FE, 255 as FF FF 00, 65533 as FF FD FF, and 65534 as FF FF
  // FF FE FF 00 00.
  if (length < kLongTextByte) {
    AppendLittleEndian(bytes_, length, 1);
  } else if (length < kWideTextMark) {
    AppendLittleEndian(bytes_, kLongTextByte, 1);
    AppendLittleEndian(bytes_, length, 2);
  } else {
    AppendLittleEndian(bytes_, kLongTextByte, 1);
    AppendLittleEndian(bytes_, kLongerTextWord, 2);
    AppendLittleEndian(bytes_, length, 4);
  }
  bytes_.append(text);
}

void Archive::WriteBytes(std::string_view raw) {
  RequireStoring();
  bytes_.append(raw);
}

std::uint8_t Archive::ReadByte() {
  return static_cast<std::uint8_t>(LittleEndian(Take(1, "byte"), 1));
}

std::uint16_t Archive::ReadWord() {
  return static_cast<std::uint16_t>(LittleEndian(Take(2, "word"), 2));
}

std::uint32_t Archive::ReadDWord() {
  return static_cast<std::uint32_t>(LittleEndian(Take(4, "double word"), 4));
}

std::int32_t Archive::ReadLong() {
  return static_cast<std::int32_t>(ReadDWord());
}

std::string Archive::ReadString() {
  std::uint64_t length = LittleEndian(Take(1, "text length"), 1);
  if (length == kLongTextByte) {
    length = LittleEndian(Take(2, "text length"), 2);
    if (length == kWideTextMark) {
      // Three length bytes are consumed by now, so pos_ - 3 is where the text field began.
      throw ArchiveError(ArchiveError::Cause::kBadFormat,
                         "unsupported text length form FF FE FF at offset " +
                             std::to_string(pos_ - 3));
    }
    if (length == kLongerTextWord) {
      length = LittleEndian(Take(4, "text length"), 4);
    }
  }
  // Take() checks the length against what is left before anything is
  // allocated, so a damaged length cannot ask for gigabytes.
  const char* p = Take(static_cast<std::size_t>(length), "text");
  // Built from pointer and length, so zero bytes inside the text survive.
  return std::string(p, static_cast<std::size_t>(length));
}

// The caller must know count, since WriteBytes stores none.
std::string Archive::ReadBytes(std::size_t count) {
  const char* p = Take(count, "byte block");
  return std::string(p, count);
}

}  // namespace platform
