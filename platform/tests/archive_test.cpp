/*
 * Pins the byte format of platform::Archive and its behaviour on bad input. The format tests store
 * values, compare the image with literal bytes, then load that same image and expect the values
 * back with nothing left over. The failure tests feed short or wrongly marked images and pass the
 * read to CauseOf, which turns the thrown ArchiveError into a comparable cause. File tests work in
 * a temporary directory and expect failures as results, not exceptions.
 */
#include "platform/archive.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace {

using platform::Archive;
using platform::ArchiveError;
using Cause = platform::ArchiveError::Cause;

// Takes ints so that values above 0x7F can be listed without a narrowing error, and appends them
// one by one so that zero bytes are kept.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps c >> 4 within 0 to 15; a negative char would index before the digits.
  // Byte 0xE9 gives "E9".
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// A text of `length` bytes that is not all one value, so misplaced bytes show.
std::string Text(std::size_t length) {
  std::string text(length, '\0');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('A' + i % 26);
  return text;
}

Archive Loading(const std::string& bytes) { return Archive(Archive::Mode::kLoad, bytes); }

// Catches ArchiveError alone, so another exception, such as a failed allocation, escapes and fails
// the test by itself.
Cause CauseOf(const std::function<void()>& read) {
  try {
    read();
  } catch (const ArchiveError& e) {
    return e.cause();
  }
  // Reached when nothing was thrown. The failure is recorded here because the value returned below
  // could equal the cause a caller expects.
  ADD_FAILURE() << "no ArchiveError";
  return Cause::kWrongMode;
}

// Only the exact field types have stream operators.
template <typename T>
concept Storable = requires(Archive& a, const T& v) { a << v; };
template <typename T>
concept Loadable = requires(Archive& a, T& v) { a >> v; };

// Checked while compiling: an operator that began to accept a neighbouring type through conversion
// would change the stored width unnoticed, so it stops the build instead.
static_assert(Storable<std::uint8_t> && Storable<std::uint16_t> && Storable<std::uint32_t> &&
              Storable<std::int32_t> && Storable<std::string>);
static_assert(!Storable<char> && !Storable<bool> && !Storable<std::int64_t> &&
              !Storable<std::size_t> && !Storable<const char*> && !Storable<double>);
static_assert(Loadable<std::uint16_t> && Loadable<std::string>);
static_assert(!Loadable<char> && !Loadable<std::int64_t> && !Loadable<bool>);

// The length takes the smallest of three forms. Up to 254 it is one byte; from 255 it is FF and a
// little-endian word, so 300 (0x012C) gives FF 2C 01. The word form ends at 65533, since FFFE in
// the word marks wide text and FFFF announces a dword: 70000 (0x00011170) gives FF FF FF 70 11 01
// 00.
TEST(ArchiveTest, TextLengthFormsAreGolden) {
  struct Case {
    std::size_t length;
    std::string prefix;
  };
  const std::vector<Case> cases = {
      {0, Bytes({0x00})},
      {2, Bytes({0x02})},
      {254, Bytes({0xFE})},
      {255, Bytes({0xFF, 0xFF, 0x00})},
      {300, Bytes({0xFF, 0x2C, 0x01})},
      {65533, Bytes({0xFF, 0xFD, 0xFF})},
      {65534, Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
      {70000, Bytes({0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("length " + std::to_string(c.length));
    const std::string text = Text(c.length);
    Archive out(Archive::Mode::kStore);
    out << text;
    // Must stop the test on a mismatch, as the prefix and text comparisons below rely on this
    // size.
    ASSERT_EQ(out.bytes().size(), c.prefix.size() + c.length);
    EXPECT_EQ(Hex(out.bytes().substr(0, c.prefix.size())), Hex(c.prefix));
    EXPECT_TRUE(out.bytes().compare(c.prefix.size(), c.length, text) == 0);

    Archive in = Loading(out.bytes());
    std::string back;
    in >> back;
    EXPECT_EQ(back, text);
    EXPECT_EQ(in.Remaining(), 0u);
  }
}

// Neither the zero byte nor CR LF is translated or ends the text, and an FF inside the body is not
// taken for a length mark.
TEST(ArchiveTest, TextsAreRawBytes) {
  const std::string text = Bytes({0x00, 0xE9, 0x0D, 0x0A, 0xFF});
  Archive out(Archive::Mode::kStore);
  out.WriteString(text);
  EXPECT_EQ(out.bytes(), Bytes({0x05}) + text);
  Archive in = Loading(out.bytes());
  EXPECT_EQ(in.ReadString(), text);
}

// A value outside 16 bits is cut without an error: 70000 - 65536 = 4464, stored as 70 11. The sign
// is lost too, so -1 comes back as 65535.
TEST(ArchiveTest, WordsKeepLowSixteenBitsAndReadZeroExtended) {
  struct Case {
    std::int64_t value;
    std::string bytes;
    std::uint16_t back;
  };
  const std::vector<Case> cases = {
      {0, Bytes({0x00, 0x00}), 0},
      {7, Bytes({0x07, 0x00}), 7},
      {0x1234, Bytes({0x34, 0x12}), 0x1234},
      {-1, Bytes({0xFF, 0xFF}), 65535},
      {70000, Bytes({0x70, 0x11}), 4464},
      {65536, Bytes({0x00, 0x00}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("value " + std::to_string(c.value));
    Archive out(Archive::Mode::kStore);
    out.WriteWord(c.value);
    EXPECT_EQ(Hex(out.bytes()), Hex(c.bytes));
    Archive in = Loading(out.bytes());
    EXPECT_EQ(in.ReadWord(), c.back);
  }
}

TEST(ArchiveTest, StreamOperatorsWriteEachTypeAtItsWidth) {
  Archive out(Archive::Mode::kStore);
  out << std::uint8_t{0xAB} << std::uint16_t{0x1234} << std::uint32_t{0x89ABCDEF}
      << std::int32_t{-2} << std::string("hi");
  // 1 + 2 + 4 + 4 bytes for the numbers, low byte first and without padding, then one length byte
  // and two of text: 14 in all. -2 is FE FF FF FF.
  EXPECT_EQ(Hex(out.bytes()), Hex(Bytes({0xAB, 0x34, 0x12, 0xEF, 0xCD, 0xAB, 0x89, 0xFE,
                                         0xFF, 0xFF, 0xFF, 0x02, 'h', 'i'})));

  Archive in = Loading(out.bytes());
  std::uint8_t b = 0;
  std::uint16_t w = 0;
  std::uint32_t d = 0;
  std::int32_t l = 0;
  std::string s;
  in >> b >> w >> d >> l >> s;
  EXPECT_EQ(b, 0xAB);
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(d, 0x89ABCDEFu);
  EXPECT_EQ(l, -2);
  EXPECT_EQ(s, "hi");
  EXPECT_EQ(in.Remaining(), 0u);
}

TEST(ArchiveTest, ReadingPastTheEndThrowsEndOfFileForEveryField) {
  struct Case {
    const char* name;
    std::string bytes;
    std::function<void(Archive&)> read;
  };
  // Each image ends inside a field, at a different stage of reading it. The four-gigabyte case
  // claims 0xFFFFFFFF bytes while one is left, and must still end as kEndOfFile, not as an
  // allocation failure. In the last case the first word reads well and one byte remains for the
  // second.
  const std::vector<Case> cases = {
      {"byte of nothing", "", [](Archive& a) { a.ReadByte(); }},
      {"word of one byte", Bytes({0x01}), [](Archive& a) { a.ReadWord(); }},
      {"dword of three bytes", Bytes({1, 2, 3}), [](Archive& a) { a.ReadDWord(); }},
      {"long of three bytes", Bytes({1, 2, 3}), [](Archive& a) { a.ReadLong(); }},
      {"text without length", "", [](Archive& a) { a.ReadString(); }},
      {"text short of its length", Bytes({0x05, 'a', 'b'}), [](Archive& a) { a.ReadString(); }},
      {"text cut in its word length", Bytes({0xFF, 0x2C}), [](Archive& a) { a.ReadString(); }},
      {"text cut after its word length", Bytes({0xFF, 0x2C, 0x01, 'a'}),
       [](Archive& a) { a.ReadString(); }},
      {"text cut in its dword length", Bytes({0xFF, 0xFF, 0xFF, 0x01, 0x00}),
       [](Archive& a) { a.ReadString(); }},
      {"text claiming four gigabytes", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'x'}),
       [](Archive& a) { a.ReadString(); }},
      {"raw block", Bytes({1, 2}), [](Archive& a) { a.ReadBytes(3); }},
      {"second field after a good one", Bytes({0x01, 0x00, 0x02}),
       [](Archive& a) { a.ReadWord(); a.ReadWord(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Archive in = Loading(c.bytes);
    EXPECT_EQ(CauseOf([&] { c.read(in); }), Cause::kEndOfFile);
  }
}

// A reader must not insist on the shortest form: 5 may come as 05, as FF 05 00 or with a dword,
// and all give the same text.
TEST(ArchiveTest, LongerThanNeededLengthFormsAreRead) {
  const std::string text300 = Text(300);
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"word form of 5", Bytes({0xFF, 0x05, 0x00}) + "hello", "hello"},
      {"word form of 0", Bytes({0xFF, 0x00, 0x00}), ""},
      {"dword form of 5", Bytes({0xFF, 0xFF, 0xFF, 0x05, 0x00, 0x00, 0x00}) + "hello", "hello"},
      {"dword form of 300", Bytes({0xFF, 0xFF, 0xFF, 0x2C, 0x01, 0x00, 0x00}) + text300, text300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Archive in = Loading(c.bytes + "Z");
    EXPECT_EQ(in.ReadString(), c.text);
    EXPECT_EQ(in.ReadByte(), 'Z');  // the reader stopped right after the text
  }
}

TEST(ArchiveTest, WideTextMarkIsABadFormat) {
  // After FF the word reads FFFE, which is no length but the wide text mark. The bytes after it
  // would be enough for a text, so the cause is the format and not the end of the data.
  Archive in = Loading(Bytes({0xFF, 0xFE, 0xFF, 0x02, 'a', 0x00, 'b', 0x00}));
  EXPECT_EQ(CauseOf([&] { in.ReadString(); }), Cause::kBadFormat);
}

TEST(ArchiveTest, UsingAnArchiveAgainstItsModeThrows) {
  Archive out(Archive::Mode::kStore);
  EXPECT_EQ(CauseOf([&] { out.ReadWord(); }), Cause::kWrongMode);
  Archive in = Loading(Bytes({1, 2, 3, 4}));
  EXPECT_EQ(CauseOf([&] { in.WriteWord(1); }), Cause::kWrongMode);
  EXPECT_EQ(CauseOf([&] { in << std::string("x"); }), Cause::kWrongMode);
  // The refused writes neither consumed nor added bytes. StoreToFile differs from the field
  // methods here: it answers false instead of throwing.
  EXPECT_EQ(in.Remaining(), 4u);
  EXPECT_FALSE(in.StoreToFile("/nonexistent/never"));
}

TEST(ArchiveTest, StoreToFileWritesTheWholeImageAndLoadFileReadsIt) {
  testsupport::TempDir dir;
  const std::string path = dir.file("SERVMAIL.DAT");
  // The new image has 10 bytes (a word, a length byte and 7 of text), so a tail left from these
  // 5000 would show in the comparison.
  testsupport::WriteFile(path, std::string(5000, 'o'));  // an older, longer file

  Archive out(Archive::Mode::kStore);
  out.WriteWord(1);
  out << std::string("Service");
  std::string error;
  ASSERT_TRUE(out.StoreToFile(path, 0600, &error)) << error;
  EXPECT_EQ(testsupport::ReadFile(path), out.bytes());

  std::optional<Archive> in = Archive::LoadFile(path);
  ASSERT_TRUE(in.has_value());
  EXPECT_TRUE(in->IsLoading());
  EXPECT_EQ(in->ReadWord(), 1);
  EXPECT_EQ(in->ReadString(), "Service");
  EXPECT_EQ(in->Remaining(), 0u);

  // Nothing but the target is left in the directory.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(ArchiveTest, FileErrorsAreResults) {
  testsupport::TempDir dir;
  Archive out(Archive::Mode::kStore);
  out << std::string("x");
  std::string error;
  EXPECT_FALSE(out.StoreToFile(dir.file("missing/SERVMAIL.DAT"), 0644, &error));
  EXPECT_FALSE(error.empty());

  // Cleared so that the check below sees the message of LoadFile and not the one left by
  // StoreToFile.
  error.clear();
  EXPECT_FALSE(Archive::LoadFile(dir.file("absent.dat"), &error).has_value());
  EXPECT_NE(error.find("absent.dat"), std::string::npos);
}

// Without bytes the archive is valid but already at its end, so the first read gives kEndOfFile
// and not kWrongMode.
TEST(ArchiveTest, EmptyLoadingArchiveHasNothingToRead) {
  Archive in(Archive::Mode::kLoad);
  EXPECT_EQ(in.Remaining(), 0u);
  EXPECT_EQ(CauseOf([&] { in.ReadByte(); }), Cause::kEndOfFile);
}

}  // namespace
