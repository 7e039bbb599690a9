// The expanding copy, the move built on it, and the log roll-over.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/stat.h>

#include "msgkit/sysutil_expand.h"
#include "platform/clock.h"
#include "platform/fs.h"
#include "testsupport/testsupport.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Runs the copy, move and roll-over functions on real files in temporary directories and compares
// the results byte for byte. Compressed input comes from a stored fixture and from CompressSzdd, a
// writer in this file whose output is itself held equal to that fixture. The tests look at the
// return value and at what is left on disk, because a failed call has to leave source and target
// as they were. The roll-over tests run on a fake clock, since the new log name is built from the
// local time.
const std::string kFixtureText =
    "    Setup notes\r\nHello, hello, hello world!\r\nHello, hello, hello world!\r\n";

std::string FixturePath() { return std::string(MGW_TEST_DATA_DIR) + "/README.TX_"; }

// Writes the SZDD form of `data`: the header, then groups of eight items
// behind a control byte (bit set: a literal byte; bit clear: two bytes
// naming a window position and a length of 3 to 18).  The 4096-byte window
// starts filled with blanks, written from position 4080 on.  Matches are
// found greedily, the first window position with the longest match winning.
std::string CompressSzdd(const std::string& data, char missing = '_') {
  // A reader starts from the same blanks, so spaces can be a back-reference before anything has
  // been written. The fixture's four leading blanks become one match at position 0 with length 4.
  std::string window(4096, ' ');
  // Matches name absolute window positions, so writer and reader must start at the same place. The
  // first 16 bytes land at 4080 to 4095 and the next at 0; pos itself keeps growing and is masked
  // at each use.
  unsigned pos = 4096 - 16;
  // The literal is split before the A because A is a hex digit and would otherwise join the \x33
  // escape. With the next character and the four length bytes the header comes to 14 bytes.
  std::string out("SZDD\x88\xF0\x27\x33" "A", 9);
  out += missing;
  const std::uint32_t length = static_cast<std::uint32_t>(data.size());
  // Low byte first: a length of 5003 (0x138B) is written as 8B 13 00 00.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((length >> (8 * i)) & 0xFF);

  struct Item { bool literal; unsigned value; unsigned length; };
  std::vector<Item> items;
  for (std::size_t i = 0; i < data.size();) {
    unsigned bestLength = 0, bestOffset = 0;
    for (unsigned offset = 0; offset < 4096; ++offset) {
      unsigned k = 0;
      // 18 is the longest length the four-bit field can hold, as it stores the length less 3. The
      // second condition keeps a match from running past the end of the data.
      while (k < 18 && i + k < data.size()) {
        const unsigned source = (offset + k) & 4095;
        const unsigned ahead = (source - pos) & 4095;  // a byte this match writes
        // Lets a match overlap its own output. After one literal 'z' at 4080, a match at 4080
        // reads that z from the window, and from the second byte on it reads positions the match
        // itself fills, so a run grows to 18 bytes.
        const char value = ahead < k ? data[i + ahead] : window[source];
        if (value != data[i + k]) break;
        ++k;
      }
      // Strictly greater, so the lowest position wins a tie. Taking a later one would expand to
      // the same text but could break the byte-for-byte comparison with the fixture.
      if (k > bestLength) { bestLength = k; bestOffset = offset; }
    }
    // A match costs two bytes and its length field starts at 3, so a match of one or two bytes is
    // dropped and a single literal is written instead.
    const unsigned taken = bestLength >= 3 ? bestLength : 1;
    if (bestLength >= 3) items.push_back({false, bestOffset, bestLength});
    else items.push_back({true, static_cast<unsigned char>(data[i]), 1});
    for (unsigned k = 0; k < taken; ++k) window[pos++ & 4095] = data[i + k];
    i += taken;
  }
  // The body is collected apart because the control byte goes first but is known only after its
  // items. A last group of fewer than eight leaves its upper bits clear; empty data has no group
  // at all, just the header.
  for (std::size_t g = 0; g < items.size(); g += 8) {
    unsigned char control = 0;
    std::string body;
    for (std::size_t b = 0; b < 8 && g + b < items.size(); ++b) {
      const Item& item = items[g + b];
      if (item.literal) {
        control |= static_cast<unsigned char>(1u << b);
        body += static_cast<char>(item.value);
      } else {
        body += static_cast<char>(item.value & 0xFF);
        // The upper four bits of the position share this byte with the length. Position 4080
        // (0xFF0) with length 18 gives F0 and then FF.
        body += static_cast<char>(((item.value >> 4) & 0xF0) | (item.length - 3));
      }
    }
    out += static_cast<char>(control);
    out += body;
  }
  return out;
}

// Ties the writer to a real compressed file, so that the generated inputs below can be relied on.
// The text has 73 characters, so the size check asks for fewer than 87 bytes.
TEST(SzddWriter, ReproducesTheFixtureByteForByte) {
  const std::string fixture = ReadFile(FixturePath());
  ASSERT_FALSE(fixture.empty());
  EXPECT_EQ(CompressSzdd(kFixtureText), fixture);
  // The fixture uses the blank-filled window and back-references, not only
  // literals: it is shorter than its text.
  EXPECT_LT(fixture.size(), kFixtureText.size() + 14);
}

TEST(ExpandCopyFile, ExpandsTheCompressedFixture) {
  TempDir dir;
  const std::string target = dir.file("README.TXT");
  ASSERT_EQ(ExpandCopyFile(FixturePath(), target), 1);
  EXPECT_EQ(ReadFile(target), kFixtureText);
  EXPECT_EQ(ReadFile(FixturePath()).substr(0, 4), "SZDD");  // source untouched
}

TEST(ExpandCopyFile, ExpandsGeneratedFilesOfManyShapes) {
  TempDir dir;
  std::string longRun;
  // 7 and 26 have no common factor, so the letters run a, h, o, v, c and on through all 26 before
  // the sequence repeats.
  for (int i = 0; i < 3000; ++i) longRun += static_cast<char>('a' + (i * 7) % 26);
  // The explicit count of 9 keeps the zero bytes; without it the string would end at the first one
  // and be empty.
  const std::string binary("\0\x01\xFF\xFE\0\0\0\x80 ", 9);
  const std::string cases[] = {
      "",                        // header only
      "x",                       // one literal
      std::string(40, ' '),      // only the pre-filled window
      std::string(5000, 'z'),    // long overlapping matches past the window size
      longRun + longRun,         // a repeat 3000 bytes back
      binary + binary + binary,  // every byte value kind
  };
  int n = 0;
  for (const std::string& text : cases) {
    const std::string source = dir.file("in" + std::to_string(n) + ".bi_");
    const std::string target = dir.file("out" + std::to_string(n));
    WriteFile(source, CompressSzdd(text));
    EXPECT_EQ(ExpandCopyFile(source, target), 1) << n;
    EXPECT_EQ(ReadFile(target), text) << n;
    ++n;
  }
}

TEST(ExpandCopyFile, CopiesAPlainFileAsItIs) {
  TempDir dir;
  // Begins with the first two signature bytes but not the rest, so "SZ" alone must not count as
  // compressed. The count of 21 takes in the zero byte and the 0x88 behind it.
  const std::string text("SZ not compressed\r\n\0\x88", 21);
  WriteFile(dir.file("plain.dll"), text);
  ASSERT_EQ(ExpandCopyFile(dir.file("plain.dll"), dir.file("copy.dll")), 1);
  EXPECT_EQ(ReadFile(dir.file("copy.dll")), text);
  EXPECT_EQ(ReadFile(dir.file("plain.dll")), text);
}

TEST(ExpandedSize, TheHeadersLengthOrThePlainSize) {
  TempDir dir;
  const std::string text = std::string(5000, 'x') + "end";
  WriteFile(dir.file("big.DL_"), CompressSzdd(text));
  WriteFile(dir.file("plain.DL_"), "plain");
  EXPECT_EQ(msgkit::ExpandedSize(dir.file("big.DL_")), 5003);
  // The name differs from the stored one in case only and must still find the file.
  EXPECT_EQ(msgkit::ExpandedSize(dir.file("BIG.dl_")), 5003);
  EXPECT_EQ(msgkit::ExpandedSize(dir.file("plain.DL_")), 5);
  EXPECT_EQ(msgkit::ExpandedSize(dir.file("missing.DL_")), -1);
  EXPECT_EQ(msgkit::ExpandedSize(dir.path()), -1);
}

TEST(ExpandCopyFile, ReplacesAnExistingTarget) {
  TempDir dir;
  WriteFile(dir.file("new.txt"), "new");
  // Longer than the new text, so a target overwritten without being cut to length would show its
  // old tail.
  WriteFile(dir.file("old.txt"), "old contents that are longer");
  ASSERT_EQ(ExpandCopyFile(dir.file("new.txt"), dir.file("old.txt")), 1);
  EXPECT_EQ(ReadFile(dir.file("old.txt")), "new");
  ASSERT_EQ(ExpandCopyFile(FixturePath(), dir.file("old.txt")), 1);
  EXPECT_EQ(ReadFile(dir.file("old.txt")), kFixtureText);
}

TEST(ExpandCopyFile, ATargetEndingInASeparatorGetsTheSourceName) {
  TempDir dir;
  ASSERT_EQ(platform::MakeDirectory(dir.file("bin")), platform::FileCause::none);
  ASSERT_EQ(platform::MakeDirectory(dir.file("lib")), platform::FileCause::none);
  // The name is taken over unchanged, README.TX_ and not README.TXT, although the contents are
  // expanded.
  ASSERT_EQ(ExpandCopyFile(FixturePath(), dir.file("bin") + "/"), 1);
  EXPECT_EQ(ReadFile(dir.file("bin/README.TX_")), kFixtureText);
  WriteFile(dir.file("a.so"), "library");
  ASSERT_EQ(ExpandCopyFile(dir.file("a.so"), dir.file("lib") + "\\"), 1);
  EXPECT_EQ(ReadFile(dir.file("lib/a.so")), "library");
}

TEST(ExpandCopyFile, TheSameFileIsLeftAlone) {
  TempDir dir;
  WriteFile(dir.file("Same.txt"), "keep me");
  EXPECT_EQ(ExpandCopyFile(dir.file("Same.txt"), dir.file("Same.txt")), 1);
  // Another spelling of the same file.
  EXPECT_EQ(ExpandCopyFile(dir.file("Same.txt"), dir.file("SAME.TXT")), 1);
  EXPECT_EQ(ExpandMoveFile(dir.file("Same.txt"), dir.file("SAME.TXT")), 1);
  // Equal as a file but not as text, so comparing the path strings would miss it. A move that
  // missed it could copy the file onto itself and then delete it.
  EXPECT_EQ(ExpandMoveFile(dir.file("Same.txt"), dir.path() + "/./Same.txt"), 1);
  EXPECT_EQ(ReadFile(dir.file("Same.txt")), "keep me");
}

// Every file of the directory, for checks that nothing half-written stays.
std::vector<std::string> Names(const std::string& directory) {
  std::vector<platform::FileEntry> entries;
  platform::FindFiles(directory, "*", &entries);
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

TEST(ExpandCopyFile, AFailedExpansionLeavesNoHalfFileAndKeepsTheSource) {
  TempDir dir;
  const std::string whole = CompressSzdd(std::string(3000, 'q') + "tail of the file");
  const std::string cases[] = {
      whole.substr(0, whole.size() - 3),  // cut off: shorter than announced
      whole.substr(0, 10),                // header cut inside the length
  };
  int n = 0;
  for (const std::string& broken : cases) {
    // A directory of its own for each case, so the listing below shows this case's files and
    // nothing else.
    TempDir work;
    WriteFile(work.file("broken.tx_"), broken);
    WriteFile(work.file("target.txt"), "previous version");
    EXPECT_EQ(ExpandCopyFile(work.file("broken.tx_"), work.file("target.txt")), 0) << n;
    EXPECT_EQ(ReadFile(work.file("target.txt")), "previous version") << n;
    EXPECT_EQ(ExpandMoveFile(work.file("broken.tx_"), work.file("new.txt")), 0) << n;
    EXPECT_EQ(ReadFile(work.file("broken.tx_")), broken) << n;
    // Listing the whole directory also catches a temporary file left under some other name, which
    // checking new.txt alone would miss. The comparison depends on the order FindFiles gives.
    EXPECT_EQ(Names(work.path()),
              (std::vector<std::string>{"broken.tx_", "target.txt"})) << n;
    ++n;
  }
}

TEST(ExpandCopyFile, FailsForAMissingSourceOrAnUnwritableTarget) {
  TempDir dir;
  EXPECT_EQ(ExpandCopyFile(dir.file("missing.txt"), dir.file("x.txt")), 0);
  EXPECT_EQ(ExpandCopyFile("", dir.file("x.txt")), 0);
  EXPECT_EQ(ExpandCopyFile(dir.path(), dir.file("x.txt")), 0);  // a directory
  WriteFile(dir.file("src.txt"), "data");
  EXPECT_EQ(ExpandCopyFile(dir.file("src.txt"), dir.file("no/such/dir/x.txt")), 0);
  EXPECT_EQ(ExpandCopyFile(FixturePath(), dir.file("no/such/dir/x.txt")), 0);
  EXPECT_FALSE(platform::Exists(dir.file("x.txt")));
}

TEST(ExpandMoveFile, MovesAndExpands) {
  TempDir dir;
  // Works on a copy of the fixture, because a successful move deletes its source.
  WriteFile(dir.file("page.tx_"), ReadFile(FixturePath()));
  ASSERT_EQ(ExpandMoveFile(dir.file("page.tx_"), dir.file("page.txt")), 1);
  EXPECT_EQ(ReadFile(dir.file("page.txt")), kFixtureText);
  EXPECT_FALSE(platform::Exists(dir.file("page.tx_")));
}

TEST(ExpandMoveFile, AFailedCopyNeverDeletesTheSource) {
  TempDir dir;
  WriteFile(dir.file("page.tif"), "page image");
  EXPECT_EQ(ExpandMoveFile(dir.file("page.tif"), dir.file("gone/page.tif")), 0);
  EXPECT_EQ(ReadFile(dir.file("page.tif")), "page image");
}

class RollOverLogFileTest : public ::testing::Test {
 protected:
  // The stamp in the expected names is month, day and hour: 050314 for 3 May, 14:00. The clock
  // stands still, so several roll-overs in one test compete for the same name.
  void SetUp() override {
    // 3 May 2001, 14:00 local time.
    clock_.SetNow(platform::FromLocalTime(2001, 5, 3, 14, 0, 0));
    platform::SetCurrentClock(&clock_);
  }
  // Takes the pointer back before clock_ is destroyed, so that later tests cannot reach a dead
  // clock.
  void TearDown() override { platform::SetCurrentClock(nullptr); }
  platform::FakeClock clock_;
  TempDir dir_;
};

TEST_F(RollOverLogFileTest, ALargeLogMovesToItsTimeStampedName) {
  // 10000 bytes is the smallest size that rolls over; the next test shows that 9999 stays.
  const std::string big(10000, 'L');
  WriteFile(dir_.file("send.log"), big);
  ASSERT_EQ(RollOverLogFile(dir_.file("send.log")), 1);
  EXPECT_EQ(ReadFile(dir_.file("S-050314.LOG")), big);
  EXPECT_FALSE(platform::Exists(dir_.file("send.log")));
}

TEST_F(RollOverLogFileTest, ASmallLogStays) {
  WriteFile(dir_.file("send.log"), std::string(9999, 'L'));
  EXPECT_EQ(RollOverLogFile(dir_.file("send.log")), 0);
  EXPECT_EQ(ReadFile(dir_.file("send.log")).size(), 9999u);
  EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"send.log"});
  EXPECT_EQ(RollOverLogFile(dir_.file("missing.log")), 0);
}

TEST_F(RollOverLogFileTest, AnEarlierRollOverIsNeverOverwritten) {
  WriteFile(dir_.file("send.log"), std::string(10000, 'S'));
  // The new name does not depend on the log's own name, so receive.log collides with the rolled
  // send.log and gets -1, and the third gets -2. Different letters and lengths show which log
  // ended up where.
  WriteFile(dir_.file("receive.log"), std::string(10001, 'R'));
  ASSERT_EQ(RollOverLogFile(dir_.file("send.log")), 1);
  ASSERT_EQ(RollOverLogFile(dir_.file("receive.log")), 1);
  WriteFile(dir_.file("send.log"), std::string(10002, 'T'));
  ASSERT_EQ(RollOverLogFile(dir_.file("send.log")), 1);
  EXPECT_EQ(ReadFile(dir_.file("S-050314.LOG")), std::string(10000, 'S'));
  EXPECT_EQ(ReadFile(dir_.file("S-050314-1.LOG")), std::string(10001, 'R'));
  EXPECT_EQ(ReadFile(dir_.file("S-050314-2.LOG")), std::string(10002, 'T'));
}

}  // namespace
