#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::AnsiToOem;
using platform::AnsiToUtf8;
using platform::OemToAnsi;
using platform::Utf8ToAnsi;

std::string AllBytes() {
  std::string all(256, '\0');
  for (int b = 0; b < 256; ++b) all[b] = static_cast<char>(b);
  return all;
}

std::string Byte(int b) { return std::string(1, static_cast<char>(b)); }

// Characters that Windows-1252 and CP850 share, as (ANSI, OEM) bytes.
struct Pair {
  int ansi;
  int oem;
};
const Pair kSharedCharacters[] = {
    {0xE9, 0x82},  // é
    {0xC7, 0x80},  // Ç
    {0xA0, 0xFF},  // no-break space
    {0xFC, 0x81},  // ü
    {0xE0, 0x85},  // à
    {0xA3, 0x9C},  // £
    {0xD7, 0x9E},  // ×
    {0x83, 0x9F},  // ƒ
    {0xB0, 0xF8},  // °
    {0xFF, 0x98},  // ÿ
    {0xAD, 0xF0},  // soft hyphen
};

// Runs first, so that several threads build the tables at once.
TEST(CodepageTest, ThreadsConvertingAtFirstUseAgree) {
  const std::string all = AllBytes();
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < results.size(); ++i) {
    threads.emplace_back([&, i] { results[i] = AnsiToOem(all) + OemToAnsi(all); });
  }
  for (auto& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, results[0]);
  EXPECT_EQ(results[0].substr(0xE9, 1), Byte(0x82));
}

TEST(CodepageTest, BothCodePagesAreAvailable) {
  EXPECT_TRUE(platform::CodePagesAvailable());
}

TEST(CodepageTest, SharedCharactersMapBothWays) {
  for (const Pair& p : kSharedCharacters) {
    SCOPED_TRACE("ANSI " + std::to_string(p.ansi) + " OEM " + std::to_string(p.oem));
    EXPECT_EQ(AnsiToOem(Byte(p.ansi)), Byte(p.oem));
    EXPECT_EQ(OemToAnsi(Byte(p.oem)), Byte(p.ansi));
    EXPECT_EQ(platform::AnsiToOemChar(static_cast<char>(p.ansi)), static_cast<char>(p.oem));
    EXPECT_EQ(platform::OemToAnsiChar(static_cast<char>(p.oem)), static_cast<char>(p.ansi));
  }
}

TEST(CodepageTest, CharactersMissingFromTheOtherPageBecomeOneByte) {
  struct Case {
    bool toOem;
    int from;
    char to;
  };
  const Case cases[] = {
      {true, 0x93, '"'},   // left double quote: transliterated
      {true, 0x94, '"'},   // right double quote
      {true, 0x80, '?'},   // euro sign: "EUR" does not fit one byte
      {true, 0x85, '?'},   // ellipsis: "..." does not fit one byte
      {true, 0x81, '?'},   // undefined in Windows-1252
      {false, 0xB0, '?'},  // light shade (box drawing)
      {false, 0xDB, '?'},  // full block
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + (c.toOem ? " to OEM" : " to ANSI"));
    EXPECT_EQ(c.toOem ? AnsiToOem(Byte(c.from)) : OemToAnsi(Byte(c.from)), std::string(1, c.to));
  }
}

TEST(CodepageTest, AsciiIsUnchangedAndLengthKept) {
  const std::string all = AllBytes();
  const std::string toOem = AnsiToOem(all);
  const std::string toAnsi = OemToAnsi(all);
  ASSERT_EQ(toOem.size(), 256u);
  ASSERT_EQ(toAnsi.size(), 256u);
  EXPECT_EQ(toOem.substr(0, 128), all.substr(0, 128));  // NUL included
  EXPECT_EQ(toAnsi.substr(0, 128), all.substr(0, 128));
  // No byte from 0x80 on turns into a control byte (CR, LF, NUL...), which
  // would break a line of the files these texts go into.
  for (int b = 0x80; b < 256; ++b) {
    SCOPED_TRACE(b);
    EXPECT_GE(static_cast<unsigned char>(toOem[b]), 0x20);
    EXPECT_GE(static_cast<unsigned char>(toAnsi[b]), 0x20);
  }
}

TEST(CodepageTest, EveryAnsiCharacterWithAnOemEquivalentRoundTrips) {
  // Windows-1252 0xA0-0xFF is Latin-1, which CP850 holds entirely; of
  // 0x80-0x9F only the florin sign is in CP850.
  std::string shared = Byte(0x83);
  for (int b = 0xA0; b < 256; ++b) shared += Byte(b);
  const std::string oem = AnsiToOem(shared);
  std::set<unsigned char> distinct;
  for (unsigned char c : oem) {
    EXPECT_GE(c, 0x80);
    distinct.insert(c);
  }
  EXPECT_EQ(distinct.size(), shared.size());
  EXPECT_EQ(OemToAnsi(oem), shared);
}

TEST(CodepageTest, AnsiToUtf8AndBack) {
  EXPECT_EQ(AnsiToUtf8("caf\xE9 \x80 \x9F"), "caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8");
  // Bytes the page leaves undefined become the C1 control of that number.
  EXPECT_EQ(AnsiToUtf8(Byte(0x81)), "\xC2\x81");
  const std::string all = AllBytes();
  EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

TEST(CodepageTest, Utf8ToAnsiReplacesWhatThePageLacks) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string ansi;
  };
  const std::vector<Case> cases = {
      {"plain", "abc", "abc"},
      {"euro and e acute", "\xE2\x82\xAC\xC3\xA9", "\x80\xE9"},
      {"character outside the page", "a\xE6\x97\xA5z", "a?z"},
      {"four-byte character", "\xF0\x9F\x98\x80", "?"},
      {"truncated sequence at the end", "a\xC3", "a?"},
      {"truncated sequence before ASCII", "\xE2\x82z", "?z"},
      {"stray continuation byte", "\x80z", "?z"},
      {"overlong slash", "\xC0\xAF", "??"},
      {"overlong three-byte form", "\xE0\x80\xAF", "???"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
  }
}

}  // namespace
